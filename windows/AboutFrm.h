#pragma once
#include "platform/vcl/Vcl.h"

class TAboutForm : public TForm {
public:
    explicit TAboutForm(TComponent* Owner);
};

extern TAboutForm* AboutForm;
