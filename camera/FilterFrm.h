#pragma once
#include "platform/vcl/Vcl.h"

class TFilterForm : public TForm {
public:
    explicit TFilterForm(TComponent* Owner);
};

extern TFilterForm* FilterForm;
