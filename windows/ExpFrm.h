#pragma once
#include "platform/vcl/Vcl.h"

class TExpForm : public TForm {
public:
    explicit TExpForm(TComponent* Owner);
};

extern TExpForm* ExpForm;
