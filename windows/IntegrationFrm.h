#pragma once
#include "platform/vcl/Vcl.h"

class TIntegration : public TForm {
public:
    explicit TIntegration(TComponent* Owner);
};

extern TIntegration* Integration;
