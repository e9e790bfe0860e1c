// Reshaping the running Ximea camera: the full sensor, a downsampled
// read-out or the fast region of interest, and the pixel format with the
// grab capacity that goes with it.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "app/DebugForm.h"
#include "app/digitallumora.h"

namespace {

// The fast region of interest: centred on a 4904 x 3280 frame.
constexpr int MR16000MU_ROI_STARTX = 1840;
constexpr int MR16000MU_ROI_STARTY = 1230;
// Sensor feature 4: the read-out timing mode of downsampled frames.
constexpr int XI_SENSOR_FEATURE_TIMING_MODE = 4;

bool Downsampled(std::uint32_t mode)
{
    return mode >= 2 && mode <= 7;
}

void SetTimingMode(HANDLE_XI h, bool on)
{
    xiSetParamInt(h, "sensor_feature_selector", XI_SENSOR_FEATURE_TIMING_MODE);
    xiSetParamInt(h, "sensor_feature_value", on ? 1 : 0);
}

void ShowViewBitmap(TCapture& c, const TBitmap* bitmap)
{
    TBitmap* picture = c.Image1->Picture()->Bitmap();
    picture->FreeImage();
    picture->Assign(bitmap);
}

// "width" or "height" of the full sensor, or what the camera can give: a
// region larger than the sensor is refused, and the full mode then takes
// the largest the camera offers instead of keeping the old region.
void SetRegionSide(HANDLE_XI h, const char* name, int wanted)
{
    if (xiSetParamInt(h, name, wanted) == XI_OK)
        return;
    int largest = 0;
    const std::string limit = std::string(name) + ":max";
    if (xiGetParamInt(h, limit.c_str(), &largest) == XI_OK && largest > 0)
        xiSetParamInt(h, name, largest);
}

struct FormatRow {
    const char* log;
    int dataFormat;
    int imageDataBitDepth;
    std::uint32_t grabCapacity;
    std::uint32_t bitDepth;  // bits per sample of the frames the camera then delivers
};

// By format index, in the order of the preferences' format list.
constexpr FormatRow kFormats[] = {
    {"Setting Mono 8", XI_MONO8, 8, kXimeaGrabCapacity8, 8},
    {"Setting Mono 16", XI_MONO16, 14, kXimeaGrabCapacity16, 16},
    {"Setting Raw 8", XI_RAW8, 8, kXimeaGrabCapacity8, 8},
    {"Setting Raw 16", XI_RAW16, 14, kXimeaGrabCapacity16, 16},
};

}  // namespace

bool TCapture::SetXimeaResolutionMode(std::int32_t mode)
{
    if (!XimeaHandle || !CameraRunning)
        return false;
    CameraRunning = 0;
    xiStopAcquisition(XimeaHandle);

    const std::uint32_t previous = ResolutionMode.load(std::memory_order_relaxed);
    if (mode == 1) {
        if (previous != 1) {
            ShowViewBitmap(*this, BMFull);
            xiSetParamInt(XimeaHandle, "offsetX", 0);
            xiSetParamInt(XimeaHandle, "offsetY", 0);
            if (Downsampled(previous)) {
                // Back to downsampling 1 the camera resets its region to the
                // full sensor anyway.
                xiSetParamInt(XimeaHandle, "width", BMFull->Width());
                xiSetParamInt(XimeaHandle, "height", BMFull->Height());
                Log("Trying Sensor feature: timing mode off");
                SetTimingMode(XimeaHandle, false);
                xiSetParamInt(XimeaHandle, "downsampling", 1);
            } else {
                SetRegionSide(XimeaHandle, "width", BMFull->Width());
                SetRegionSide(XimeaHandle, "height", BMFull->Height());
            }
        }
    } else if (mode == 8) {
        ShowViewBitmap(*this, BMFastROI);
        if (Downsampled(previous)) {
            Log("Trying Sensor feature: timing mode off");
            SetTimingMode(XimeaHandle, false);
            xiSetParamInt(XimeaHandle, "downsampling", 1);
        }
        // The size first: the offsets must fit the region they move.
        xiSetParamInt(XimeaHandle, "width", BMFastROI->Width());
        xiSetParamInt(XimeaHandle, "height", BMFastROI->Height());
        xiSetParamInt(XimeaHandle, "offsetX", MR16000MU_ROI_STARTX);
        xiSetParamInt(XimeaHandle, "offsetY", MR16000MU_ROI_STARTY);
    } else {
        ShowViewBitmap(*this, BMBinned);
        xiSetParamInt(XimeaHandle, "downsampling", mode);
        Log("Trying Sensor feature: timing mode on");
        SetTimingMode(XimeaHandle, true);
    }

    // The size is always the one the camera reports.
    ResolutionMode.store(static_cast<std::uint32_t>(mode), std::memory_order_relaxed);
    int width = static_cast<int>(ImageWidth);
    int height = static_cast<int>(ImageHeight);
    xiGetParamInt(XimeaHandle, "width", &width);
    xiGetParamInt(XimeaHandle, "height", &height);
    ImageWidth = static_cast<std::uint32_t>(width);
    ImageHeight = static_cast<std::uint32_t>(height);
    {
        char line[128];
        std::snprintf(line, sizeof line, "Downsampling set to %d, image resolution %dx%d.", mode,
                      static_cast<int>(ImageWidth), static_cast<int>(ImageHeight));
        Log(line);
    }

    // Repaint the window without redrawing the camera image.
    RefreshPending = 0;
    Repaint();
    RefreshPending = 1;

    int dataFormat = 0;
    xiGetParamInt(XimeaHandle, "imgdataformat", &dataFormat);
    std::int32_t index = 0;
    switch (dataFormat) {
    case XI_MONO8:
        Log("Mono 8 is set");
        index = 0;
        break;
    case XI_MONO16:
        Log("Mono 16 is set");
        index = 1;
        break;
    case XI_RGB24:
        Log("RGB 24 is set");
        index = 4;
        break;
    case XI_RGB32:
        Log("RGB 32 is set");
        index = 5;
        break;
    case XI_RAW8:
        Log("Raw 8 is set");
        index = 2;
        break;
    case XI_RAW16:
        Log("Raw 16 is set");
        index = 3;
        break;
    default:
        Log("something else is set");
        Log(std::to_string(dataFormat));
        index = 0;
        break;
    }

    SetXimeaImageFormat(index);
    xiStartAcquisition(XimeaHandle);
    CameraRunning = 1;
    return true;
}

bool TCapture::SetXimeaImageFormat(std::int32_t format)
{
    if (!XimeaHandle)
        return false;
    std::uint32_t capacity = kXimeaGrabCapacity8;
    std::uint32_t bitDepth = 8;
    if (format >= 0 && format < static_cast<std::int32_t>(std::size(kFormats))) {
        const FormatRow& row = kFormats[format];
        Log(row.log);
        xiSetParamInt(XimeaHandle, "imgdataformat", row.dataFormat);
        xiSetParamInt(XimeaHandle, "output_bit_depth", 14);
        xiSetParamInt(XimeaHandle, "image_data_bit_depth", row.imageDataBitDepth);
        capacity = row.grabCapacity;
        bitDepth = row.bitDepth;
    } else {
        Log("Error: Color Format not supported");
    }
    // The live view and the save read frames at BitDepth: it follows the
    // format the camera is set to here, at every start and mode change,
    // whichever family the preferences were read for. Left at 8 with a
    // 16-bit format, the view would copy half of each frame and the save
    // would write the rest as zeros.
    if (CameraType != 2)
        BitDepth = bitDepth;
    // The grab thread hands the library this much room from its next grab on.
    GrabThreadData.GrabCapacity.store(capacity, std::memory_order_relaxed);
    if (!GrabThreadData.GrabThreadHandle.joinable())
        GrabThreadData.GrabImage.bp_size = capacity;
    return true;
}
