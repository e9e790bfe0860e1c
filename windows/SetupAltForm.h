#pragma once
#include "platform/vcl/Vcl.h"

class TSetupAlt : public TForm {
public:
    explicit TSetupAlt(TComponent* Owner);
};

extern TSetupAlt* SetupAlt;
