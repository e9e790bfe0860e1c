// The camera-mode switch of the control panel. Until it is built, choosing
// a mode changes nothing on the camera.
#include "windows/SetupAltForm.h"

void TSetupAlt::RadioGroup1Click(TObject*) {}

void TSetupAlt::SwitchTISCameraMode(std::int32_t) {}

bool TSetupAlt::TradeExposureForGain(float, bool)
{
    return true;
}

bool TSetupAlt::TradeGainForExposure()
{
    return true;
}

void TSetupAlt::RescaleForScanMode(std::int32_t) {}
