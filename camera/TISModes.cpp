// Changing an open camera of The Imaging Source: its camera modes (video
// format, sink, frame rate, view bitmap, frame-timer interval and display
// gain, and the choice between the library's display and software
// grabbing), a free video format, the 180-degree rotation through the
// library's "Rotate Flip" filter, and the library's dialogs, settings files
// and lists for engineering use.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/DebugForm.h"
#include "app/digitallumora.h"
#include "camera/FilterFrm.h"
#include "camera/TISCamera.h"

namespace {

constexpr float kFreeFormatRate = 140.0f;

struct ModeRow {
    std::int32_t code;
    const char* format;
    const char* logLine;
    int sink;
    // The binned modes set the 8-bit sink before the format, so that a
    // 16-bit full-resolution stream never meets a binned format.
    bool sinkFirst;
    float rate;
    TBitmap** bitmap;
    unsigned interval;
};

const ModeRow kModes[] = {
    {1, "Y800 (5472x3648)", "Setting TIS video to Y800 (5472x3648) format...", TIS_SINK_Y800, false, kTISFullRate,
     &BMFull, 100},
    {2, "Y800 (2736x1824) [Binning 2x]", "Setting TIS video to Y800 (2736x1824) [Binning 2x] format...",
     TIS_SINK_Y800, false, 50.0f, &BMFull, 100},
    {3, "Y800 (1824x1216) [Binning 3x]", "Setting TIS video to Y800 (1824x1216) [Binning 3x]...", TIS_SINK_Y800, true,
     70.0f, &BMBinned, 13},
    {13, "Y800 (1824x1216) [Binning 3x]", "Setting TIS video to Y800 (1824x1216) [Binning 3x]...", TIS_SINK_Y800,
     true, 70.0f, &BMBinned, 13},
    {9, "Y800 (640x480) [Binning 3x]", "Setting TIS video to Y800 (640x480) [Binning 3x]...", TIS_SINK_Y800, true,
     140.0f, &BMFastROI, 20},
};
const ModeRow kSixteenBitFull = {
    1, "Y16 (5472x3648)", "Setting TIS video to Y16 (5472x3648) format...", TIS_SINK_Y16, false, kTISFullRate, &BMFull,
    100};

const ModeRow* FindMode(std::int32_t code, bool sixteenBit)
{
    if (code == 1 && sixteenBit)
        return &kSixteenBitFull;
    for (const ModeRow& row : kModes)
        if (row.code == code)
            return &row;
    return nullptr;
}

// The row's video format and sink, in the row's order, and the bit depth
// the camera then reports; the row's log line when `announce`.
void ApplyModeFormat(TCapture& c, const ModeRow& row, bool announce)
{
    if (row.sinkFirst)
        IC_SetFormat(c.TISGrabber, row.sink);
    if (announce)
        Log(row.logLine);
    IC_SetVideoFormat(c.TISGrabber, row.format);
    if (!row.sinkFirst)
        IC_SetFormat(c.TISGrabber, row.sink);
    // What the camera took, not what was asked: a refused 16-bit format
    // leaves 8-bit frames.
    c.BitDepth = TISFormatBits(c.TISGrabber, row.sink == TIS_SINK_Y16 ? 16 : 8);
}

// printf's "%2d. %s" and a line feed: one entry of a numbered list.
String ListEntry(int number, const char* name)
{
    char line[128];
    std::snprintf(line, sizeof line, "%2d. %s\n", number, name);
    return line;
}

}  // namespace

void SetFullSizeFormat(TCapture& c, bool sixteenBit, bool announce)
{
    ApplyModeFormat(c, *FindMode(1, sixteenBit), announce);
}

void ReadFormatSize(TCapture& c)
{
    c.ImageHeight = static_cast<std::uint32_t>(std::max(IC_GetVideoFormatHeight(c.TISGrabber), 0));
    c.ImageWidth = static_cast<std::uint32_t>(std::max(IC_GetVideoFormatWidth(c.TISGrabber), 0));
}

bool TISCameraOpen(const TCapture& c)
{
    return c.TISGrabber != nullptr && c.CameraRunning && c.CameraType == 2;
}

bool TISOpen()
{
    return Capture && TISCameraOpen(*Capture);
}

bool TCapture::SetTISMode(std::int32_t mode)
{
    if (!TISGrabber || !CameraRunning)
        return false;
    IC_StopLive(TISGrabber);

    if (const ModeRow* row = FindMode(mode, TISSixteenBit != 0)) {
        ApplyModeFormat(*this, *row, true);
        IC_SetFrameRate(TISGrabber, row->rate);

        TBitmap* picture = Image1->Picture()->Bitmap();
        picture->FreeImage();
        picture->Assign(*row->bitmap);
        TISFrameTimer->SetInterval(row->interval);
        if (mode == 3)
            DisplayGain = ToneMappingEnabled ? 1 : FastScanGain;
        else if (mode != 2)
            DisplayGain = 1;
    }

    ResolutionMode.store(static_cast<std::uint32_t>(mode), std::memory_order_relaxed);
    ReadFormatSize(*this);
    DisplayImage.width = ImageWidth;
    DisplayImage.height = ImageHeight;
    ResizeDMXPanel(0, 0, true);

    const bool libraryDisplay = mode == 1 || mode == 9 || mode == 13;
    if (libraryDisplay && !(FilterForm && FilterForm->Visible()))
        TIS_StopIntegration();
    else
        TIS_StartIntegration();
    return true;
}

bool TCapture::SetTISVideoFormat(const String& name)
{
    // A Ximea camera's size must not be overwritten from a grabber without
    // a device.
    if (!TISCameraOpen(*this))
        return false;
    IC_StopLive(TISGrabber);
    Log("Setting TIS video to format:");
    Log(name);
    IC_SetVideoFormat(TISGrabber, name.c_str());
    BitDepth = TISFormatBits(TISGrabber, BitDepth);
    IC_SetFrameRate(TISGrabber, kFreeFormatRate);
    ReadFormatSize(*this);
    ResizeDMXPanel(0, 0, true);
    IC_StartLive(TISGrabber, 1);
    return true;
}

void TCapture::ListTISFormats()
{
    if (!TISCameraOpen(*this)) {
        Log("Failed to get formats; camera not connected.");
        return;
    }
    const int count = IC_GetVideoFormatCount(TISGrabber);
    Log("Available Formats:");
    for (int i = 0; i < count; ++i) {
        char name[64] = {};
        IC_ListVideoFormatbyIndex(TISGrabber, name, 63, i);
        name[63] = '\0';
        Log(ListEntry(i + 1, name));
    }
}

bool TCapture::SetCameraModeIndex(std::int32_t index)
{
    (void)index;
    return true;
}

// ---------------------------------------------------------------------------
// Rotation

void TCapture::SetTISRotation180(bool on)
{
    if (!TISGrabber)
        return;
    // A paused camera stays paused, and software grabbing keeps the
    // library's display off.
    const bool running = Live && CameraRunning;
    IC_StopLive(TISGrabber);
    if (RotateFlipFilter.Handle != nullptr)
        IC_FrameFilterSetParameterInt(RotateFlipFilter, "Rotation Angle", on ? 180 : 0);
    if (running)
        IC_StartLive(TISGrabber, TISIntegrationMode.load(std::memory_order_relaxed) ? 0 : 1);
}

void TCapture::ShowTISRotateFlipDialog(std::int32_t index)
{
    // Without a filter there is nothing to show.
    if (index == 0 && RotateFlipFilter.Handle != nullptr)
        IC_FrameFilterShowDialog(RotateFlipFilter);
}

// ---------------------------------------------------------------------------
// Dialogs, settings files and lists

void TCapture::ShowTISDialog(std::int32_t index)
{
    switch (index) {
    case 0: {
        // The choice is not used: the grabber the dialog opens goes again.
        HGRABBER chosen = IC_ShowDeviceSelectionDialog(nullptr);
        if (chosen)
            IC_ReleaseGrabber(&chosen);
        break;
    }
    case 1:
        IC_ShowInternalPropertyPage(TISGrabber);
        break;
    case 2:
        IC_ShowPropertyDialog(TISGrabber);
        break;
    case 3:
        IC_SaveDeviceSettings(TISGrabber, (StartDirectory + "/TISDeviceSettings.txt").c_str());
        IC_SaveDeviceStateToFile(TISGrabber, (StartDirectory + "/TISDeviceState.txt").c_str());
        break;
    case 4:
        ListTISFrameFilters();
        break;
    default:
        break;
    }
}

void TCapture::ListTISFrameFilters()
{
    constexpr std::size_t kNameBytes = 50;
    const int count = IC_GetAvailableFrameFilterCount();
    Log("Getting Frame Filters, found:");
    Log(IntToStr(count));
    if (count > 0) {
        std::vector<std::vector<char>> names(static_cast<std::size_t>(count), std::vector<char>(kNameBytes, '\0'));
        std::vector<char*> list;
        list.reserve(names.size());
        for (std::vector<char>& name : names)
            list.push_back(name.data());
        IC_GetAvailableFrameFilters(list.data(), count);
        for (int i = 0; i < count; ++i) {
            names[static_cast<std::size_t>(i)][kNameBytes - 1] = '\0';
            Log(ListEntry(i + 1, names[static_cast<std::size_t>(i)].data()));
        }
    }

    Log("---- Parameters for Rotate Flip:----");
    if (RotateFlipFilter.Parameters == nullptr)
        return;
    for (int i = 0; i < RotateFlipFilter.ParameterCount; ++i) {
        const HFRAMEFILTER_PARAM& p = RotateFlipFilter.Parameters[i];
        // The name fills its 32 characters when it is that long.
        const String name(p.Name, strnlen(p.Name, sizeof p.Name));
        Log("Parameter \"" + name + "\", Type : \"" + IntToStr(p.Type) + "\"");
    }
}
