#include "windows/DMXCamSettings.h"

TDMXCamSettingsForm* DMXCamSettingsForm = nullptr;

TDMXCamSettingsForm::TDMXCamSettingsForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Camera Settings");
}
