#pragma once
#include "platform/vcl/Vcl.h"

class TWDRForm : public TForm {
public:
    explicit TWDRForm(TComponent* Owner);
};

extern TWDRForm* WDRForm;
