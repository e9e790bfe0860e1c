// The tone mapping built into cameras of The Imaging Source: on or off,
// automatic or manual intensity, and the intensity itself. Without a
// grabber nothing is sent and nothing is remembered.
#include <cmath>

#include "app/digitallumora.h"
#include "windows/wdrfrm.h"

void TCapture::SetTISToneMappingEnable(bool on)
{
    if (!TISGrabber)
        return;
    IC_SetPropertySwitch(TISGrabber, "Tone Mapping", "Enable", on ? 1 : 0);
    ToneMappingEnabled = on ? 1 : 0;
}

void TCapture::SetTISToneMappingAuto(bool on)
{
    if (!TISGrabber)
        return;
    IC_SetPropertySwitch(TISGrabber, "Tone Mapping", "Auto", on ? 1 : 0);
    ToneMappingAuto = on ? 1 : 0;
}

// Integration and colour captures need a steady picture: the automatic
// intensity is off while they run and comes back as the operator left it.
void TCapture::SetTISToneMapping(bool on)
{
    if (!TISGrabber)
        return;
    if (WDRForm)
        WDRForm->CheckBox3->SetEnabled(on);
    IC_SetPropertySwitch(TISGrabber, "Tone Mapping", "Auto", on && ToneMappingAuto ? 1 : 0);
}

void TCapture::SetTISToneMappingIntensity(float value)
{
    if (!TISGrabber)
        return;
    // Also false for a value that is not a number.
    if (!(value >= -8.0f && value <= 8.0f))
        return;
    IC_SetPropertyAbsoluteValue(TISGrabber, "Tone Mapping", "Intensity", value);
    ToneMappingIntensity = static_cast<std::int32_t>(std::trunc(value));
}

float TCapture::GetTISToneMappingIntensity()
{
    float value = 0.0f;
    if (TISGrabber)
        IC_GetPropertyAbsoluteValue(TISGrabber, "Tone Mapping", "Intensity", &value);
    return value;
}
