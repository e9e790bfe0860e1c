// The camera of The Imaging Source: opening it by model name, starting the
// library's own live display inside DMXPanel, adapting the windows to this
// family, pausing and resuming the stream, sizing the panel for the zoom,
// and stopping and closing it again.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "app/DebugForm.h"
#include "app/digitallumora.h"
#include "camera/TISCamera.h"
#include "windows/FormSnapshot.h"
#include "windows/PrefFrm.h"
#include "windows/QuickPrefFrm.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

namespace {

// The models tried, in this order; the first group keeps its own format.
constexpr std::array<const char*, 2> kFirstGroup = {"DMx 41BU02", "DMx 41AU02"};
constexpr std::array<const char*, 7> kSecondGroup = {
    "DFK 33UX183c", "DMK 33UX183c", "DFK 33UX183", "DMK 33UX183", "Halvorn Camera v2.0", "20MP CMOS", "Vantorq"};

// Automatic exposure, brightness, gamma and gain off wherever the camera
// has them; with `zeroBrightness` the black level goes to 0 as well.
void ManualProperties(HGRABBER g, bool zeroBrightness)
{
    if (IC_IsCameraPropertyAutoAvailable(g, TIS_CAMERA_EXPOSURE) == IC_SUCCESS)
        IC_EnableExpRegValAuto(g, 0);
    if (IC_IsVideoPropertyAutoAvailable(g, TIS_VIDEO_BRIGHTNESS) == IC_SUCCESS)
        IC_EnableAutoVideoProperty(g, TIS_VIDEO_BRIGHTNESS, 0);
    if (zeroBrightness)
        IC_SetVideoProperty(g, TIS_VIDEO_BRIGHTNESS, 0);
    if (IC_IsVideoPropertyAutoAvailable(g, TIS_VIDEO_GAMMA) == IC_SUCCESS)
        IC_EnableAutoVideoProperty(g, TIS_VIDEO_GAMMA, 0);
    if (IC_IsVideoPropertyAutoAvailable(g, TIS_VIDEO_GAIN) == IC_SUCCESS)
        IC_EnableAutoVideoProperty(g, TIS_VIDEO_GAIN, 0);
}

// The rotation filter, made once and attached to every device opened, so
// that rotation and its dialog act on this camera.
void AttachRotateFlipFilter(TCapture& c)
{
    if (c.RotateFlipFilter.Handle == nullptr)
        TIS_CreateFrameFilter("Rotate Flip", &c.RotateFlipFilter);
    if (c.RotateFlipFilter.Handle != nullptr)
        TIS_AttachFrameFilter(c.TISGrabber, c.RotateFlipFilter);
}

void ShowConnected(bool connected)
{
    if (!SetupAlt)
        return;
    SetupAlt->StaticTextCamConnected->SetVisible(connected);
    SetupAlt->StaticTextCamNotConnected->SetVisible(!connected);
}

// Everything a start of The Imaging Source arranges outside its camera, as
// the start found it: the control panel (its tall layout, the UV box and
// "HDR...", the sliders with this family's ranges and the stored values,
// "x30"), the Preferences window and the strip as this family adapts them,
// the HDR Control window the tall layout places, the menu entries it hides,
// the view's bitmaps and sizes, and the settings it forces. A start that
// fails at any step puts all of it back, so that the other family's start
// (which keeps what it finds: the exposure range, a ticked "x30") and the
// preferences written at the close find no trace of it.
class StartUndo {
public:
    explicit StartUndo(TCapture& c)
        : c_(c),
          panel_(SetupAlt),
          preferences_(PrefForm),
          settingsOnPanel_(c.CameraSettingsOnPanel),
          pauseLiveOnSave_(c.PauseLiveOnSave),
          imageFormat_(c.ImageFormat),
          bitDepth_(c.BitDepth),
          useUV_(c.UseUVExposureValues),
          imageWidth_(c.ImageWidth),
          imageHeight_(c.ImageHeight),
          displayWidth_(c.DisplayImage.width),
          displayHeight_(c.DisplayImage.height),
          histogram_(MenuState::Of(c.Histogram1)),
          integration_(MenuState::Of(c.Integration1)),
          gammaMenuEnabled_(c.EnableGammaAdjustment1->Enabled()),
          image1Visible_(c.Image1->Visible()),
          dmxVisible_(c.DMXPanel->Visible()),
          dmxBounds_{c.DMXPanel->Left(), c.DMXPanel->Top(), c.DMXPanel->Width(), c.DMXPanel->Height()},
          picture_{c.Image1->Picture()->Width(), c.Image1->Picture()->Height()}
    {
        for (TBitmap* b : {BMFull, BMBinned, BMFastROI})
            bitmaps_.push_back({b, b ? b->Width() : 0, b ? b->Height() : 0});
        if (QuickPref) {
            stripPauseVisible_ = QuickPref->PauseLiveCheck->Visible();
            stripRotateVisible_ = QuickPref->RotateViewCheck->Visible();
        }
        if (WDRForm)
            toneWindow_ = {WDRForm->Left(), WDRForm->Top(), WDRForm->Visible()};
    }

    // Always false: the start's result.
    bool Restore() const
    {
        panel_.Restore();
        preferences_.Restore();
        // What the panel's handlers set as the ticks went back.
        c_.UseUVExposureValues = useUV_;
        c_.CameraSettingsOnPanel = settingsOnPanel_;
        c_.PauseLiveOnSave = pauseLiveOnSave_;
        c_.ImageFormat = imageFormat_;
        c_.BitDepth = bitDepth_;
        c_.ImageWidth = imageWidth_;
        c_.ImageHeight = imageHeight_;
        c_.DisplayImage.width = displayWidth_;
        c_.DisplayImage.height = displayHeight_;
        histogram_.PutOn(c_.Histogram1);
        integration_.PutOn(c_.Integration1);
        c_.EnableGammaAdjustment1->SetEnabled(gammaMenuEnabled_);

        bool resized = false;
        for (const BitmapSize& b : bitmaps_) {
            if (b.bitmap && (b.bitmap->Width() != b.width || b.bitmap->Height() != b.height)) {
                b.bitmap->SetHeight(b.height);
                b.bitmap->SetWidth(b.width);
                resized = true;
            }
        }
        TPicture* picture = c_.Image1->Picture();
        if (resized || picture->Width() != picture_.width || picture->Height() != picture_.height)
            picture->SetBitmap(BMFull);  // as the main window was built
        c_.Image1->SetVisible(image1Visible_);
        c_.DMXPanel->SetBounds(dmxBounds_.left, dmxBounds_.top, dmxBounds_.width, dmxBounds_.height);
        c_.DMXPanel->SetVisible(dmxVisible_);

        if (QuickPref) {
            QuickPref->PauseLiveCheck->SetVisible(stripPauseVisible_);
            QuickPref->RotateViewCheck->SetVisible(stripRotateVisible_);
            QuickPref->RefreshQuickPref();
        }
        if (WDRForm) {
            WDRForm->SetLeft(toneWindow_.left);
            WDRForm->SetTop(toneWindow_.top);
            if (WDRForm->Visible() != toneWindow_.visible)
                WDRForm->SetVisible(toneWindow_.visible);
        }
        return false;
    }

private:
    struct MenuState {
        bool visible = false, enabled = false;
        static MenuState Of(const TMenuItem* m) { return {m->Visible(), m->Enabled()}; }
        void PutOn(TMenuItem* m) const
        {
            m->SetVisible(visible);
            m->SetEnabled(enabled);
        }
    };
    struct BitmapSize {
        TBitmap* bitmap;
        int width, height;
    };
    struct Size {
        int width, height;
    };
    struct Bounds {
        int left, top, width, height;
    };
    struct Placed {
        int left = 0, top = 0;
        bool visible = false;
    };

    TCapture& c_;
    FormSnapshot panel_;
    FormSnapshot preferences_;
    std::uint8_t settingsOnPanel_;
    std::uint8_t pauseLiveOnSave_;
    std::uint32_t imageFormat_;
    std::uint32_t bitDepth_;
    std::uint8_t useUV_;
    std::uint32_t imageWidth_, imageHeight_;
    DWORD displayWidth_, displayHeight_;
    MenuState histogram_, integration_;
    bool gammaMenuEnabled_;
    bool image1Visible_;
    bool dmxVisible_;
    Bounds dmxBounds_;
    Size picture_;
    std::vector<BitmapSize> bitmaps_;
    bool stripPauseVisible_ = false, stripRotateVisible_ = false;
    Placed toneWindow_;
};

// A start that fails once the device is open leaves nothing of this camera
// behind: the thread, stream, device and grabber go as a stop takes them,
// so that the Ximea attempt that may follow, and the close, find no camera
// of this family.
bool AbandonStart(TCapture& c, const StartUndo& undo)
{
    c.StopDMXCamera();
    c.FrameTimer->SetEnabled(false);
    c.FrameProgressTick->SetEnabled(false);
    c.TISfpsTimer->SetEnabled(false);
    c.TISFrameTimer->SetEnabled(false);
    ShowConnected(false);
    return undo.Restore();
}

}  // namespace

std::uint32_t TISFormatBits(HGRABBER grabber, std::uint32_t fallback)
{
    int bits = 0;
    if (IC_GetImageDescription(grabber, nullptr, nullptr, &bits, nullptr) == IC_SUCCESS && (bits == 8 || bits == 16))
        return static_cast<std::uint32_t>(bits);
    return fallback;
}

void ReleaseTISGrabber(TCapture& c)
{
    if (c.TISGrabber == nullptr)
        return;
    if (c.CameraRunning)
        IC_CloseVideoCaptureDevice(c.TISGrabber);
    if (c.RotateFlipFilter.Handle != nullptr)
        TIS_DeleteFrameFilter(&c.RotateFlipFilter);
    IC_ReleaseGrabber(&c.TISGrabber);
    c.TISGrabber = nullptr;
}

// ---------------------------------------------------------------------------
// Start

bool TCapture::StartTISCamera()
{
    const StartUndo undo(*this);
    if (!OpenTISCamera()) {
        FrameTimer->SetEnabled(false);
        FrameProgressTick->SetEnabled(false);
        CameraRunning = 0;
        Live = 0;
        return undo.Restore();
    }
    if (!TISGrabber)
        return false;

    IC_SetHWnd(TISGrabber, DMXPanel->Handle());
    Image1->Hide();
    if (IC_StartLive(TISGrabber, 1) != IC_SUCCESS)
        return AbandonStart(*this, undo);
    FrameTimer->SetEnabled(true);
    FrameProgressTick->SetEnabled(true);
    Live = 1;

    if (SetupAlt)
        SetupAlt->ApplyTallLayout(2.0f);
    SetTISRotation180(RotateView != 0);
    // Taking the overlay's drawing context once readies it for region drawing.
    IC_BeginPaint(TISGrabber);
    IC_EndPaint(TISGrabber);
    ApplyTISDefaults();
    LoadSavedCameraSettings();
    TISfpsTimer->SetEnabled(true);
    if (!StartTISGrabThread())
        return AbandonStart(*this, undo);
    return true;
}

void TCapture::PlaceQuickPrefs()
{
    if (!QuickPref)
        return;
    if (ShowQuickPrefs) {
        QuickPref->SetTop(Top() + 10);
        QuickPref->SetLeft(Left() + 300);
        // Its show fits it there (layout, menu bar, control panel); one
        // already up is fitted at once.
        if (QuickPref->Visible())
            QuickPref->FitPlace();
        QuickPref->Show();
        QuickPref->RefreshQuickPref();
    } else {
        QuickPref->Hide();
    }
}

bool TCapture::OpenTISCamera()
{
    if (CameraRunning)
        return CameraType == 2;

    // The windows as for a camera not yet connected.
    if (SetupAlt) {
        SetupAlt->RadioGroup1->SetEnabled(true);
        SetupAlt->RadioGroup1->Show();
        SetupAlt->Panel6->SetEnabled(false);
        SetupAlt->Panel6->Hide();
        ShowConnected(false);
    }
    EnableGammaAdjustment1->SetEnabled(true);
    DMXPanel->Show();
    PlaceQuickPrefs();
    EnableColorModule(ColorModuleEnabled != 0);

    // Slider ranges before any device is open: the handlers reach no camera.
    if (SetupAlt) {
        TAbVSlider* exposure = SetupAlt->AbVExposureSlider;
        exposure->SetDigitalFrom(1);
        exposure->SetDigitalTo(1001);
        exposure->SetValueTo(1.0);
        TAbVSlider* gain = SetupAlt->AbVGainSlider;
        gain->SetDigitalFrom(1);
        gain->SetDigitalTo(1957);
        gain->SetDigit(2);
        TAbVSlider* gamma = SetupAlt->GammaVSlider;
        gamma->SetDigitalFrom(1);
        gamma->SetDigitalTo(500);
        gamma->SetDigit(100);

        SetupAlt->Show();
        SetupAlt->DockAtMainWindow(SetupAlt->FrameProgress);
        SetupAlt->Panel2->Show();
        SetupAlt->Panel5->Show();
    }

    if (IC_InitLibrary(nullptr) != IC_SUCCESS)
        return false;
    // A grabber left from an earlier attempt would be lost with the handle.
    ReleaseTISGrabber(*this);
    TISGrabber = IC_CreateGrabber();
    if (!TISGrabber)
        return false;

    for (const char* name : kFirstGroup) {
        if (IC_OpenVideoCaptureDevice(TISGrabber, name) != IC_SUCCESS)
            continue;
        AttachRotateFlipFilter(*this);
        // These cameras keep their own video format and frame rate.
        IC_SetFormat(TISGrabber, TIS_SINK_Y800);
        BitDepth = TISFormatBits(TISGrabber, 8);
        IC_SetHWnd(TISGrabber, DMXPanel->Handle());
        ManualProperties(TISGrabber, false);
        CameraRunning = 1;
        CameraType = 2;
        if (SetupAlt && String(name) == "DMx 41BU02")
            SetupAlt->ComboBox1->SetItemIndex(4);
        ReadFormatSize(*this);
        ResizeDMXPanel(0, 0, true);
        if (SetupAlt)
            SetupAlt->SetEnabled(true);
        ShowConnected(true);
        return true;
    }
    for (const char* name : kSecondGroup)
        if (OpenTISDevice(name))
            return true;

    // No model answered: the grabber goes; the library stays initialised.
    ReleaseTISGrabber(*this);
    return false;
}

bool TCapture::OpenTISDevice(const String& name)
{
    if (IC_OpenVideoCaptureDevice(TISGrabber, name.c_str()) != IC_SUCCESS)
        return false;
    AttachRotateFlipFilter(*this);

    SetFullSizeFormat(*this, TISSixteenBit != 0, false);
    IC_SetHWnd(TISGrabber, DMXPanel->Handle());
    IC_SetFrameRate(TISGrabber, kTISFullRate);
    ManualProperties(TISGrabber, true);

    CameraRunning = 1;
    CameraType = 2;
    ReadFormatSize(*this);
    DisplayImage.width = ImageWidth;
    DisplayImage.height = ImageHeight;

    // The view bitmaps of this family's modes.
    TBitmap* picture = Image1->Picture()->Bitmap();
    picture->FreeImage();
    BMFull->SetHeight(static_cast<int>(ImageHeight));
    BMFull->SetWidth(static_cast<int>(ImageWidth));
    BMBinned->SetHeight(1216);
    BMBinned->SetWidth(1824);
    BMFastROI->SetHeight(480);
    BMFastROI->SetWidth(640);
    picture->Assign(BMFull);

    ResizeDMXPanel(0, 0, true);
    if (SetupAlt)
        SetupAlt->SetEnabled(true);
    ShowConnected(true);
    if (SetupAlt)
        SetupAlt->SyncSliderEdits();
    return true;
}

void TCapture::ApplyTISDefaults()
{
    if (!TISGrabber)
        return;
    IC_EnableExpRegValAuto(TISGrabber, 0);

    if (SetupAlt) {
        // Gamma: the step is 100 x gamma.
        TAbVSlider* gamma = SetupAlt->GammaVSlider;
        gamma->SetValueFrom(0.3);
        gamma->SetValueTo(2.0);
        gamma->SetDigitalFrom(30);
        gamma->SetDigitalTo(200);
        gamma->SetValue(1.0);
    }
    IC_SetVideoProperty(TISGrabber, TIS_VIDEO_GAMMA, 100);

    if (SetupAlt) {
        // Exposure in 1 ms steps up to 1 s, at 0.2 s.
        TAbVSlider* exposure = SetupAlt->AbVExposureSlider;
        exposure->SetDigitalFrom(1);
        exposure->SetDigitalTo(1000);
        exposure->SetValueFrom(0.000001);
        exposure->SetValueTo(1.0);
        exposure->SetDigit(201);
    }
    IC_SetExpAbsVal(TISGrabber, 0.2f);

    if (SetupAlt) {
        TAbVSlider* gain = SetupAlt->AbVGainSlider;
        gain->SetDigitalFrom(1);
        gain->SetDigitalTo(1957);
        gain->SetValueFrom(0.0);
        gain->SetValueTo(24.0);
        gain->SetDigit(2);
    }
    IC_SetVideoProperty(TISGrabber, TIS_VIDEO_GAIN, 2);

    // Neither window works with this camera's frames.
    Histogram1->SetEnabled(false);
    Histogram1->SetVisible(false);
    Integration1->SetEnabled(false);
    Integration1->SetVisible(false);

    // The library saves snapshots with live running: pausing on save is off.
    PauseLiveOnSave = 0;
    if (QuickPref) {
        QuickPref->PauseLiveCheck->Hide();
        QuickPref->RotateViewCheck->Hide();
    }
    // This camera saves 8 or 16 bits only.
    if (ImageFormat != 0 && ImageFormat != 1) {
        ImageFormat = 0;
        ApplyImageFormatSelection();
    }
    AdaptPreferencesToTIS();

    if (SetupAlt) {
        SetupAlt->Panel2->SetCaption("Start " + IntegrationName);
        SetupAlt->Panel5->SetCaption("Reset " + IntegrationName);
        if (UseUVExposureValues)
            SetupAlt->UVExpValsCheckBox->SetChecked(true);
    }
}

// ---------------------------------------------------------------------------
// Pause, resume, stop

bool TCapture::PauseTISLive()
{
    if (!Live || !CameraRunning || !TISGrabber)
        return false;
    FrameTimer->SetEnabled(false);
    FrameProgressTick->SetEnabled(false);
    IC_SuspendLive(TISGrabber);
    Live = 0;
    return true;
}

bool TCapture::ResumeTISLive()
{
    if (!CameraRunning || !TISGrabber)
        return false;
    IC_SetHWnd(TISGrabber, DMXPanel->Handle());
    // Display on, also while software grabbing is on.
    if (IC_StartLive(TISGrabber, 1) == IC_SUCCESS) {
        FrameTimer->SetEnabled(true);
        FrameProgressTick->SetEnabled(true);
        Live = 1;
        return true;
    }
    FrameTimer->SetEnabled(false);
    FrameProgressTick->SetEnabled(false);
    Live = 0;
    return false;
}

bool TCapture::StopDMXCamera()
{
    Log("StopDMXCamera 0");
    if (Live && CameraRunning && TISGrabber) {
        Log("StopDMXCamera 1");
        TISIntegrationMode.store(0, std::memory_order_relaxed);
        StopTISGrabThread();
        IC_StopLive(TISGrabber);
        Live = 0;
    }
    // No frame consumer outlives the camera.
    TISFrameTimer->SetEnabled(false);
    if (!CameraRunning) {
        // A thread of this family left from a start that never opened a
        // device ends before anything it could use goes.
        if (CameraType == 2)
            StopActiveGrabThread();
        return true;
    }
    if (TISGrabber) {
        Log("StopDMXCamera 4");
        if (GrabThreadActive()) {
            // Live was paused: the thread still runs, and no snap may reach
            // the grabber after its release.
            TISIntegrationMode.store(0, std::memory_order_relaxed);
            StopTISGrabThread();
        }
        ReleaseTISGrabber(*this);
    }
    Log("StopDMXCamera 5");
    CameraRunning = 0;
    return true;
}

// ---------------------------------------------------------------------------
// The camera panel's size

bool TCapture::ResizeDMXPanel(int width, int height, bool byZoom)
{
    if (!CameraRunning)
        return true;
    if (byZoom) {
        const int w = static_cast<int>(std::min<std::uint32_t>(ImageWidth, 1u << 20));
        const int h = static_cast<int>(std::min<std::uint32_t>(ImageHeight, 1u << 20));
        int pw = w;
        int ph = h;
        switch (ZoomMode) {
        case 0:
            pw = static_cast<int>(w * 0.25);
            ph = static_cast<int>(h * 0.25);
            break;
        case 1:
            pw = w / 2;
            ph = h / 2;
            break;
        case 3:
            pw = 2 * w;
            ph = 2 * h;
            break;
        case 4: {
            // The whole frame inside the box: the tighter of the two sides
            // decides. A refused format reads back 0 x 0 and must not divide.
            // The box's room is inside its frame and without the bars a
            // larger zoom left, so the fitted panel needs no scrolling.
            TControlScrollBar* horz = ScrollBox1->HorzScrollBar();
            TControlScrollBar* vert = ScrollBox1->VertScrollBar();
            const int roomWidth = ScrollBox1->ClientWidth() + (vert->IsScrollBarVisible() ? vert->Size() : 0);
            const int roomHeight = ScrollBox1->ClientHeight() + (horz->IsScrollBarVisible() ? horz->Size() : 0);
            const float byHeight = static_cast<float>(roomHeight) / static_cast<float>(std::max(h, 1));
            const float byWidth = static_cast<float>(roomWidth) / static_cast<float>(std::max(w, 1));
            const float s = std::min(byHeight, byWidth);
            pw = static_cast<int>(static_cast<float>(w) * s - 2.0f);
            ph = static_cast<int>(static_cast<float>(h) * s - 2.0f);
            break;
        }
        default:
            break;
        }
        DMXPanel->SetWidth(std::max(pw, 1));
        DMXPanel->SetHeight(std::max(ph, 1));
        if (CameraRunning && TISGrabber)
            IC_SetHWnd(TISGrabber, DMXPanel->Handle());
    } else {
        if (width < 1 || height < 1)
            return false;
        DMXPanel->SetWidth(width);
        DMXPanel->SetHeight(height);
        if (CameraRunning && Live && TISGrabber)
            IC_SetHWnd(TISGrabber, DMXPanel->Handle());
    }

    // Centred as the scroll box centres its content when resized.
    ScrollBox1Resize(ScrollBox1);

    if (Debug) {
        Debug->DMXHeightLabel->SetCaption(IntToStr(DMXPanel->Height()));
        Debug->DMXWidthLabel->SetCaption(IntToStr(DMXPanel->Width()));
        Debug->Label20->SetCaption(IntToStr(ScrollBox1->Height()));
        Debug->Label21->SetCaption(IntToStr(ScrollBox1->Width()));
    }

    PanelResizing = 1;
    ScrollBox1->Repaint();
    PanelResizing = 0;
    return true;
}

bool TCapture::ForceDisplaySize(int height, int width)
{
    return ResizeDMXPanel(width, height, false);
}

void TCapture::AdaptPreferencesToTIS()
{
    if (PrefForm)
        PrefForm->AdaptToImagingSource();
}
