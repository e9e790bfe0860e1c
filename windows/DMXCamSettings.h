#pragma once
#include "platform/vcl/Vcl.h"

class TDMXCamSettingsForm : public TForm {
public:
    explicit TDMXCamSettingsForm(TComponent* Owner);
};

extern TDMXCamSettingsForm* DMXCamSettingsForm;
