#pragma once
#include "platform/vcl/Vcl.h"

class THDRForm : public TForm {
public:
    explicit THDRForm(TComponent* Owner);
};

extern THDRForm* HDRForm;
