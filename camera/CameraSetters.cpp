// The camera-neutral setters the control panel's sliders call, and the
// per-family steps they dispatch to.
#include <algorithm>
#include <cmath>

#include "app/DebugForm.h"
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

// The Ximea camera hears a value only while it runs; the stored exposure
// and gain reach it at the next start, and the grab thread applies the
// exposure when it opens its device.
void TCapture::SetXimeaExposure(std::uint32_t microseconds)
{
    // The camera refuses 0 us and would keep its old exposure.
    microseconds = std::clamp<std::uint32_t>(microseconds, 1, 0x7fffffff);
    XimeaExposure.store(microseconds, std::memory_order_relaxed);
    if (XimeaHandle && CameraRunning)
        xiSetParamInt(XimeaHandle, "exposure", static_cast<int>(microseconds));
}

void TCapture::SetXimeaGain(float dB)
{
    XimeaGain = dB;
    if (XimeaHandle && CameraRunning)
        xiSetParamFloat(XimeaHandle, "gain", dB);
}

// Gamma lives only in the camera; nothing is kept on this side.
void TCapture::SetXimeaGamma(float gamma)
{
    if (XimeaHandle)
        xiSetParamFloat(XimeaHandle, "gammaY", gamma);
}

// The camera of The Imaging Source keeps its own exposure, gain and gamma;
// of the three only a refused exposure is worth a line in the log.
void TCapture::SetTISExposure(float seconds)
{
    if (IC_SetExpAbsVal(TISGrabber, seconds) != IC_SUCCESS)
        Log("Failed");
}

void TCapture::SetTISGain(std::int32_t propertyValue)
{
    IC_SetVideoProperty(TISGrabber, TIS_VIDEO_GAIN, propertyValue);
}

void TCapture::SetTISGamma(std::int32_t propertyValue)
{
    IC_SetVideoProperty(TISGrabber, TIS_VIDEO_GAMMA, propertyValue);
}
