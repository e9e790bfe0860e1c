#pragma once
#include "platform/vcl/Vcl.h"

class TPrefForm : public TForm {
public:
    explicit TPrefForm(TComponent* Owner);
};

extern TPrefForm* PrefForm;
