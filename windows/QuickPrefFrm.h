#pragma once
#include "platform/vcl/Vcl.h"

class TQuickPref : public TForm {
public:
    explicit TQuickPref(TComponent* Owner);
};

extern TQuickPref* QuickPref;
