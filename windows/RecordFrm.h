#pragma once
#include "platform/vcl/Vcl.h"

class TRecordForm : public TForm {
public:
    explicit TRecordForm(TComponent* Owner);
};

extern TRecordForm* RecordForm;
