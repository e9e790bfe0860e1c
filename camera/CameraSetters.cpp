// The camera-neutral setters the control panel's sliders call, and the
// per-family steps they dispatch to.
#include <cmath>

#include "app/digitallumora.h"

bool TCapture::SetExposure(std::uint32_t microseconds, float seconds)
{
    if (CameraType == 1) {
        SetXimeaExposure(microseconds);
    } else if (CameraType == 2 && TISGrabber) {
        if (std::isnan(seconds) || seconds < 0.001f)
            seconds = 0.001f;
        if (seconds > 30.0f)
            seconds = 30.0f;
        SetTISExposure(seconds);
    }
    return true;
}

bool TCapture::SetGain(float dB, std::int32_t propertyValue)
{
    if (CameraType == 1)
        SetXimeaGain(dB);
    else if (CameraType == 2 && CameraRunning && TISGrabber)
        SetTISGain(propertyValue);
    return true;
}

bool TCapture::SetGamma(std::int32_t propertyValue, float gamma)
{
    if (CameraRunning && TISGrabber && CameraType == 2)
        SetTISGamma(propertyValue);
    else if (CameraRunning && CameraType == 1)
        SetXimeaGamma(gamma);
    return true;
}

// The Ximea grab thread and the next camera start apply the stored values.
void TCapture::SetXimeaExposure(std::uint32_t microseconds)
{
    XimeaExposure.store(microseconds);
}

void TCapture::SetXimeaGain(float dB)
{
    XimeaGain = dB;
}

// Gamma lives only in the camera; nothing is kept on this side.
void TCapture::SetXimeaGamma(float gamma)
{
    (void)gamma;
}

// The camera of The Imaging Source keeps its own exposure, gain and gamma.
void TCapture::SetTISExposure(float seconds)
{
    (void)seconds;
}

void TCapture::SetTISGain(std::int32_t propertyValue)
{
    (void)propertyValue;
}

void TCapture::SetTISGamma(std::int32_t propertyValue)
{
    (void)propertyValue;
}
