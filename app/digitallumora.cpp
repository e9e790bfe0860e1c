/*
 * Builds and runs the main capture window. The constructor lays out the menu, the view and the
 * timers, routes each event to a member handler, sets built-in defaults, derives the image and
 * start folders, prepares the gamma table, palettes and view bitmaps, and only then loads the
 * preferences file, so stored values replace the defaults. FormShow clears leftovers and opens a
 * camera, trying the current family first. The connect, exit and close paths stop the grab thread
 * before the device it uses is closed. The destructor finishes any recording and resets the global
 * pointer when it points at this window.
 */
#include "app/digitallumora.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>

#include "app/DebugForm.h"
#include "app/ImageFolder.h"
#include "app/Lifecycle.h"
#include "camera/FilterFrm.h"
#include "camera/TISCamera.h"
#include "camera/PixelOps.h"
#include "output/AVIGenerator.h"
#include "output/Leftovers.h"
#include "windows/AboutFrm.h"
#include "windows/ExpFrm.h"
#include "windows/HDRFrm.h"
#include "windows/HistogramFrm.h"
#include "windows/IntegrationFrm.h"
#include "windows/PrefFrm.h"
#include "windows/PreviewFrm.h"
#include "windows/RecordFrm.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

// Program-wide; the destructor sets it back to null, so a null test tells whether the main window
// exists.
TCapture* Capture = nullptr;
// These view bitmaps are never freed; the constructor reuses any that already exist.
TBitmap* BMFull = nullptr;
TBitmap* BMBinned = nullptr;
TBitmap* BMFastROI = nullptr;

namespace {

// The item's owner frees it; a shortcut of 0 leaves the item without a key.
TMenuItem* AddMenuItem(TComponent* owner, TMenuItem* parent, const char* caption, TShortCut shortcut = 0)
{
    auto* item = new TMenuItem(owner);
    item->SetCaption(caption);
    if (shortcut)
        item->SetShortCut(shortcut);
    parent->Add(item);
    return item;
}

// The current folder whole, whatever its length: asked for its length
// first (it may also change between the two asks). Empty when it cannot be
// had.
String CurrentFolder()
{
    // A call with an empty buffer returns the size needed including the terminating NUL, or 0 on
    // failure, which ends the loop at once.
    DWORD needed = GetCurrentDirectoryA(0, nullptr);
    while (needed > 0) {
        String folder(needed, '\0');
        const DWORD got = GetCurrentDirectoryA(needed, folder.data());
        if (got == 0)
            break;
        // On success the length returned excludes the NUL and is smaller than the buffer; a larger
        // value means the folder changed between the two calls, so the loop tries again with that
        // size.
        if (got < needed) {
            folder.resize(got);
            return folder;
        }
        needed = got;
    }
    // An empty result makes the constructor log that the start folder is unknown.
    return {};
}

TTimer* AddTimer(TComponent* owner, unsigned interval, bool enabled)
{
    auto* timer = new TTimer(owner);
    // The timer stays disabled while its interval is set and is then enabled only if asked.
    timer->SetEnabled(false);
    timer->SetInterval(interval);
    timer->SetEnabled(enabled);
    return timer;
}

}  // namespace

TCapture::TCapture(TComponent* Owner) : TForm(Owner)
{
    // 1. The window layout.
    SetCaption("Halvorn");
    SetBounds(238, 111, 1148, 728);
    SetBorderWidth(5);
    SetColor(clBtnFace);
    Font()->SetHeight(-11);
    // Key presses reach the form before the focused control, which FormKeyPress needs for the 's'
    // snapshot key.
    SetKeyPreview(true);

    MainMenu1 = new TMainMenu(this);
    File1 = AddMenuItem(this, MainMenu1->Items(), "Actions");
    ConnecttoCamera1 = AddMenuItem(this, File1, "Connect to Camera");
    DebugWindow1 = AddMenuItem(this, File1, "Debug Window");
    // Some entries are built hidden and disabled: their click handlers are still connected below,
    // but the menu does not offer them.
    DebugWindow1->SetVisible(false);
    DebugWindow1->SetEnabled(false);
    Exit1 = AddMenuItem(this, File1, "Exit");
    Setup1 = AddMenuItem(this, MainMenu1->Items(), "Setup");
    ShowSetupWindow1 = AddMenuItem(this, Setup1, "Show Setup Window...");
    RecordVideo1 = AddMenuItem(this, Setup1, "Record Video...", ShortCut('R', TShiftState{ssCtrl}));
    RecordVideo1->SetVisible(false);
    RecordVideo1->SetEnabled(false);
    EnableGammaAdjustment1 = AddMenuItem(this, Setup1, "Enable Gamma Adjustment");
    EnableGammaAdjustment1->SetChecked(true);
    EnableGammaAdjustment1->SetVisible(false);
    EnableGammaAdjustment1->SetEnabled(false);
    Calibration1 = AddMenuItem(this, Setup1, "Calibration...");
    Calibration1->SetVisible(false);
    Calibration1->SetEnabled(false);
    HD1 = AddMenuItem(this, Setup1, "HDR Controls...");
    Histogram1 = AddMenuItem(this, Setup1, "Histogram...", ShortCut('H', TShiftState{ssCtrl}));
    HDRCapture1 = AddMenuItem(this, Setup1, "HDR Capture...", ShortCut('D', TShiftState{ssCtrl}));
    HDRCapture1->SetVisible(false);
    HDRCapture1->SetEnabled(false);
    Color1 = AddMenuItem(this, Setup1, "Color");
    ColorCapture1 = AddMenuItem(this, Setup1, "Color Capture");
    ColorCapture1->SetVisible(false);
    Integration1 = AddMenuItem(this, Setup1, "Integration...", ShortCut('I', TShiftState{ssCtrl}));
    Preferences1 = AddMenuItem(this, Setup1, "Preferences...", ShortCut('P', TShiftState{ssCtrl}));
    MenuExperimental1 = AddMenuItem(this, Setup1, "Experimental...");
    Help1 = AddMenuItem(this, MainMenu1->Items(), "Help");
    About1 = AddMenuItem(this, Help1, "About...");
    ShowDebug1 = AddMenuItem(this, Help1, "Show Debug...");
    SetMenu(MainMenu1);

    ScrollBox1 = new TScrollBox(this);
    ScrollBox1->SetParent(this);
    ScrollBox1->SetAlign(alClient);
    ScrollBox1->HorzScrollBar()->SetColor(clActiveCaption);
    ScrollBox1->HorzScrollBar()->SetTracking(true);
    ScrollBox1->VertScrollBar()->SetSize(20);
    ScrollBox1->VertScrollBar()->SetTracking(true);

    Image1 = new TImage(this);
    Image1->SetParent(ScrollBox1);
    Image1->SetBounds(0, 0, 853, 643);
    Image1->SetCursor(crCross);
    Image1->SetStretch(true);

    // Hidden until a camera start sizes it through ResizeDMXPanel; dragging on it pans the scroll
    // box.
    DMXPanel = new TPanel(this);
    DMXPanel->SetParent(ScrollBox1);
    DMXPanel->SetBounds(0, 0, 57, 41);
    DMXPanel->SetCursor(crCross);
    DMXPanel->SetVisible(false);
    Overlay = new TImage(this);
    Overlay->SetParent(DMXPanel);
    Overlay->SetBounds(0, 0, 33, 33);
    Overlay->SetEnabled(false);
    Overlay->SetVisible(false);

    // The long-exposure warning is built hidden and disabled.
    NotePanel = new TPanel(this);
    NotePanel->SetParent(ScrollBox1);
    NotePanel->SetBounds(40, 512, 785, 81);
    NotePanel->SetEnabled(false);
    NotePanel->SetVisible(false);
    NoteText1 = new TLabel(this);
    NoteText1->SetParent(NotePanel);
    NoteText1->SetCaption("Capturing long exposure - maintain lighting!");
    NoteText1->Font()->SetHeight(-19);
    NoteText1->Font()->SetStyle(TFontStyles{fsBold});
    NoteText1->Font()->SetColor(clRed);
    NoteText1->SetBounds(8, 24, 769, 33);

    StatusBar1 = new TStatusBar(this);
    StatusBar1->SetParent(this);
    StatusBar1->Panels()->Add()->SetWidth(125);
    StatusBar1->Panels()->Add()->SetWidth(125);

    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->SetDefaultExt("TIF");
    // Filter 1 is TIFF and filter 2 is BMP; with no extension typed, ".TIF" is added.
    SaveDialog1->SetFilter("Uncompressed TIFF (*.TIF)|*.tif|Windows Bitmap (*.BMP)|*.bmp");
    SaveDialog1->SetOptions({ofOverwritePrompt, ofHideReadOnly, ofEnableSizing});

    // Only the FPS, filter-wheel and COM-port timers run from the start; the other timers start
    // disabled.
    Timer1 = AddTimer(this, 100, false);
    ScreenTimer = AddTimer(this, 2000, false);
    FrameTimer = AddTimer(this, 1000, false);
    FrameProgressTick = AddTimer(this, 100, false);
    FPSTimer = AddTimer(this, 2000, true);
    FilterWheelTimer = AddTimer(this, 100, true);
    AutoComPortTimer = AddTimer(this, 200, true);
    TISfpsTimer = AddTimer(this, 500, false);
    TISFrameTimer = AddTimer(this, 55, false);

    SetWindowState(wsMaximized);

    // Each event goes through a lambda to the member handler of the same name, so every handler
    // keeps the VCL event signature.
    OnShow = [this](TObject* s) { FormShow(s); };
    OnActivate = [this](TObject* s) { FormActivate(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    OnKeyPress = [this](TObject* s, char& k) { FormKeyPress(s, k); };
    OnPaint = [this](TObject* s) { FormPaint(s); };
    Image1->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        Image1MouseDown(s, b, sh, x, y);
    };
    Image1->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Image1MouseMove(s, sh, x, y); };
    Image1->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        Image1MouseUp(s, b, sh, x, y);
    };
    ConnecttoCamera1->OnClick = [this](TObject* s) { ConnecttoCamera1Click(s); };
    DebugWindow1->OnClick = [this](TObject* s) { DebugWindow1Click(s); };
    Exit1->OnClick = [this](TObject* s) { Exit1Click(s); };
    ShowSetupWindow1->OnClick = [this](TObject* s) { ShowSetupWindow1Click(s); };
    RecordVideo1->OnClick = [this](TObject* s) { RecordVideo1Click(s); };
    EnableGammaAdjustment1->OnClick = [this](TObject* s) { EnableGammaAdjustment1Click(s); };
    HD1->OnClick = [this](TObject* s) { HD1Click(s); };
    Histogram1->OnClick = [this](TObject* s) { Histogram1Click(s); };
    HDRCapture1->OnClick = [this](TObject* s) { HDRCapture1Click(s); };
    Color1->OnClick = [this](TObject* s) { Color1Click(s); };
    ColorCapture1->OnClick = [this](TObject* s) { ColorCapture1Click(s); };
    Integration1->OnClick = [this](TObject* s) { Integration1Click(s); };
    Preferences1->OnClick = [this](TObject* s) { Preferences1Click(s); };
    MenuExperimental1->OnClick = [this](TObject* s) { MenuExperimental1Click(s); };
    About1->OnClick = [this](TObject* s) { About1Click(s); };
    ShowDebug1->OnClick = [this](TObject* s) { ShowDebug1Click(s); };
    ScrollBox1->OnResize = [this](TObject* s) { ScrollBox1Resize(s); };
    DMXPanel->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        DMXPanelMouseDown(s, b, sh, x, y);
    };
    DMXPanel->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { DMXPanelMouseMove(s, sh, x, y); };
    DMXPanel->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        DMXPanelMouseUp(s, b, sh, x, y);
    };
    Overlay->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        OverlayMouseDown(s, b, sh, x, y);
    };
    Overlay->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { OverlayMouseMove(s, sh, x, y); };
    Overlay->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        OverlayMouseUp(s, b, sh, x, y);
    };
    ScreenTimer->OnTimer = [this](TObject* s) { ScreenTimerTimer(s); };
    FrameTimer->OnTimer = [this](TObject* s) { FrameTimerTimer(s); };
    FrameProgressTick->OnTimer = [this](TObject* s) { FrameProgressTickTimer(s); };
    AutoComPortTimer->OnTimer = [this](TObject* s) { AutoComPortTimerTimer(s); };
    WireAcquisitionTimers();

    // 2. Engineering-test input and the colour module's object (built closed
    //    by its member initialiser).
    GdiplusInput.GdiplusVersion = 1;
    GdiplusInput.DebugEventCallback = nullptr;
    GdiplusInput.SuppressBackgroundThread = false;
    GdiplusInput.SuppressExternalCodecs = false;

    // 3. Built-in defaults.
    PrefsFileName = "preferences.ini";
    // Frame records start zeroed with their size field set, as the Ximea API expects of an XI_IMG
    // before it is filled.
    FrameImage = XI_IMG{};
    FrameImage.size = XI_IMG_RECORD_SIZE;
    DisplayImage = XI_IMG{};
    DisplayImage.size = XI_IMG_RECORD_SIZE;
    HDRFrames = nullptr;
    HDRStep = -1;
    HDRFrameCount = 0;
    HDRActive = 0;
    HDRSavedExposure = 1.0f;
    DeviceSerialNumber = 0;
    GdiplusToken = 0;
    TISFrameBusy = 0;
    IntegrationName = "Integration";
    UseUVExposureValues = 0;
    ToneMappingEnabled = 0;
    ToneMappingAuto = 0;
    ShowToneMappingWindow = 0;
    ToneMappingIntensity = 1;
    ShowPreviewAfterSave = 1;
    ColorGainRed = 100;
    ColorGainGreen = 100;
    ColorGainBlue = 100;
    PreviewAutoCloseMs = 0;
    TISSixteenBit = 0;
    TISFrameCount = 0;
    WheelKeepAliveCounter = 999;
    ColorComPort = 4;
    ColorBaudRate = 9600;
    ColorModuleEnabled = 0;
    // The preferences reader also forces this to 1, whatever the file holds.
    MaskComposite = 1;
    IntegrationHold = 0;
    IntegratedImagePresent = 0;
    ArchiveExportAvailable = 1;
    Recording = 0;
    AviWriter = nullptr;
    ExposureHighlight = 0;
    HighlightHigh = 224;
    HighlightLow = 32;
    IntegrationClip = 255;
    ExportOnSave = 0;
    SaveType = 0;
    ImageFormat = 0;
    FastFocusMode = 0;
    SaveRawCopy = 0;
    BitDepth = 8;
    FilePrefix = "Halvorn_";
    FileNumber = 0;
    AutoIncrement = 1;
    FlipVertical = 0;
    ShowSaveDialog = 1;
    PauseLiveOnSave = 1;
    FlipHorizontal = 0;
    ExpandExposureRange = 0;
    HotPixelCorrection = 1;
    Integrating = 0;
    SingleFrameRequest = 0;
    RotateView = 0;
    ShowQuickPrefs = 0;
    FastScanColorSave = 0;
    // Stored in microseconds: 400000 is 0.4 s on the exposure slider. Gain is kept in tenths (20
    // is 2.0) and gamma in thousandths.
    SavedExposure = 400000;
    SavedGain = 20;
    SavedGamma = 0;
    // 45 ms lies inside the 25 to 200 ms range that reading the file clamps to.
    FastScanExposureMs = 45;
    FastScanExposure = 45;
    ScanModeActive = 0;
    ViewGamma = 1;
    PreRecordFrames = 0;
    // 600 s lies inside the 0 to 86399 s range that reading the file clamps to.
    MaxRecordSeconds = 600;
    RecordStartTime = -1.0;
    RecordEndTime = -1.0;
    EnforceMaxRecordTime = 0;
    TimeLapseSkip = 0;
    TimeLapseCounter = 0;
    XimeaHandle = nullptr;
    // FormShow tries this family first. With type 2, a first start without a preferences file also
    // gets the stored values of an Imaging Source camera.
    CameraType = 2;
    ImageShown = 0;
    ZoomMode = 4;
    // No grab thread has been started yet (FormShow starts one), so relaxed stores are enough for
    // these atomics.
    XimeaExposure.store(400000, std::memory_order_relaxed);
    XimeaGain = 20.0f;
    Live = 0;
    CameraRunning = 0;
    LivePaused = 0;
    // Full resolution. BMFull and the grab record are sized from these two values.
    ImageHeight = 3648;
    ImageWidth = 5472;
    ResolutionMode.store(1, std::memory_order_relaxed);
    RefreshPending = 1;
    DragStartX = 0;
    DragStartY = 0;
    Dragging = 0;
    ViewScale = 1.0;
    DisplayGain = 1;
    FastScanGain = 6;
    TISFramesTaken = 0;
    TISFramesMissed.store(0, std::memory_order_relaxed);
    TISIntegrationMode.store(0, std::memory_order_relaxed);
    FPSPrevious = 1.0f;
    FPSSmoothed = 1.0f;

    GrabThreadData.GrabImage = XI_IMG{};
    GrabThreadData.GrabImage.size = XI_IMG_RECORD_SIZE;
    GrabThreadData.GrabImage.bp = GrabBuffer.data();
    // 3648 x 5472 gives 19,961,856 bytes for the grab record.
    GrabThreadData.GrabImage.bp_size = ImageHeight * ImageWidth;
    GrabThreadData.NewFrame.store(0, std::memory_order_release);
    GrabThreadData.GrabErrors.store(0, std::memory_order_relaxed);

    // 4. Image folder, from the system drive when there is one.
    const char* systemRoot = std::getenv("systemroot");
    const char* home = std::getenv("HOME");
    ImageFolder = ImageFolderFromSystemRoot(systemRoot ? std::optional<String>(systemRoot) : std::nullopt,
                                            home ? String(home) : String());
    SaveDialog1->SetInitialDir(ImageFolder);

    // 5. Start folder.
    StartDirectory = CurrentFolder();
    if (StartDirectory.empty())
        Log("Start folder unknown: the preferences file is kept in the current folder");

    // 6. Integration buffers.
    ResetIntegration();

    // 7. Identity gamma table.
    for (std::uint32_t i = 0; i < 256; ++i)
        GammaLUT[i] = i;

    // 8. Display palettes.
    {
        // The highlight palette is built from the default limits 32 and 224; when the preferences
        // file has been read, the highlightLimitsRead effect hands the stored limits to
        // SetExposureHighlightLimits.
        std::array<PixelOps::PaletteColor, 256> colors{};
        PixelOps::BuildGreyPaletteEntries(colors);
        GreyPalette = CreateDisplayPalette(colors);
        PixelOps::BuildHighlightPaletteEntries(static_cast<std::int32_t>(HighlightLow),
                                               static_cast<std::int32_t>(HighlightHigh), colors);
        HighlightPalette = CreateDisplayPalette(colors);
    }

    // 9. View bitmaps: program-wide and never freed, so a main window built
    //    again (only ever in tests) takes over the ones that exist.
    for (auto [bitmap, height, width] : {std::tuple{&BMFull, int(ImageHeight), int(ImageWidth)},
                                         std::tuple{&BMBinned, 1092, 1632}, std::tuple{&BMFastROI, 820, 1224}}) {
        // A bitmap is created only when missing; every bitmap is then set to 8 bits per pixel and
        // to its size: 3648 x 5472 (the full image height and width), 1092 x 1632 or 820 x 1224.
        if (!*bitmap)
            *bitmap = new TBitmap();
        (*bitmap)->SetPixelFormat(pf8bit);
        (*bitmap)->SetHeight(height);
        (*bitmap)->SetWidth(width);
    }
    // The view shows the full-resolution bitmap first.
    Image1->Picture()->SetBitmap(BMFull);

    // 10. Stored preferences.
    LoadPreferences();

    // 11. The save dialog proposes the next file.
    SaveDialog1->SetFileName(FilePrefix + std::to_string(FileNumber));

    // 12. The colour module; a module that cannot be reached stays closed,
    // silently, and one that is switched off is not reached at all.
    OpenColorCameraPort();
    // The wheel timer gets its handler only after the colour port has been opened above.
    FilterWheelTimer->OnTimer = [this](TObject* s) { FilterWheelTimerTimer(s); };
}

TCapture::~TCapture()
{
    // Noted first, so that a test listener sees this event before anything the teardown below
    // causes.
    NoteLifecycle("TCapture destroyed");
    // A recording whose window was never closed still leaves a complete file.
    if (AviWriter) {
        // The file is closed before the writer is deleted, and Recording is cleared after it, so
        // nothing sees a recording without a writer.
        AviWriter->CloseAviFile();
        delete AviWriter;
        AviWriter = nullptr;
        Recording = 0;
    }
    // Nothing may reach the main window through its pointer once it is gone.
    if (Capture == this)
        Capture = nullptr;
    // The view's picture keeps its pixels in DisplayBuffer, which goes with
    // this object, before the picture.
    Image1->Picture()->Bitmap()->UsePixelsAt(nullptr, 0);
    FilePrefix.clear();
    StartDirectory.clear();
    ImageFolder.clear();
    // The filter-wheel connection closes together with the window.
    FilterWheel.Close();
    IntegrationName.clear();
    PrefsFileName.clear();
}

// ---- First show, activation and docking ----------------------------------------

void TCapture::FormShow(TObject* Sender)
{
    (void)Sender;
    // Give the other windows a moment to settle before a camera is opened.
    Sleep(1000);

    // The debug and experimental entries are hidden on every show.
    ShowDebug1->SetVisible(false);
    ShowDebug1->SetEnabled(false);
    MenuExperimental1->SetVisible(false);
    MenuExperimental1->SetEnabled(false);

    // What a station ended in the middle of writing: a recording is kept
    // as far as it got, a save's half file goes.
    ClearLeftovers(ImageFolder);

    // This branch returns without trying the other camera family.
    if (CameraRunning) {
        // Shown again with a camera already open.
        if (CameraType == 1) {
            StartXimeaGrabThread(XimeaHandle);
            LivePaused = 0;
            if (SetupAlt)
                SetupAlt->Panel4->SetCaption("Pause Live");
            ZoomMode = 4;
            if (SetupAlt)
                SetupAlt->Show();
        } else if (CameraType == 2) {
            LivePaused = 0;
            if (SetupAlt)
                SetupAlt->Panel4->SetCaption("Pause");
            ZoomMode = 4;
            // The panel is sized only after a successful start.
            if (StartTISCamera())
                ResizeDMXPanel(0, 0, true);
            if (SetupAlt)
                SetupAlt->Show();
        }
        return;
    }

    // Try the current family first, then the other; the family tried last
    // stays in CameraType so that "Connect to Camera" retries it.
    if (CameraType == 2) {
        // For example, with no Imaging Source camera the type becomes 1 and Ximea is tried; if
        // that also fails, the type stays 1.
        if (StartTISCamera()) {
            ResizeDMXPanel(0, 0, true);
        } else {
            CameraType = 1;
            StartXimeaCamera();
        }
    } else if (CameraType == 1) {
        if (!StartXimeaCamera()) {
            CameraType = 2;
            if (StartTISCamera())
                ResizeDMXPanel(0, 0, true);
        }
    }

    // On a first start, both families get the "Pause Live" caption, while the re-show path above
    // gives an Imaging Source camera "Pause".
    if (CameraRunning) {
        LivePaused = 0;
        if (SetupAlt)
            SetupAlt->Panel4->SetCaption("Pause Live");
        ZoomMode = 4;
        if (SetupAlt)
            SetupAlt->Show();
    }
}

void TCapture::FormActivate(TObject* Sender)
{
    // Cleared at the end, so the setup below runs only on the first activation.
    if (!FirstActivation)
        return;
    // Let the view take the scroll box's client size once, then leave it free.
    Image1->SetAlign(alClient);
    // Set back to alNone at once, so that later resizes of the scroll box no longer change the
    // view's size.
    Image1->SetAlign(alNone);
    // The area around the image is mid grey from now on.
    ScrollBox1->SetDoubleBuffered(true);
    ScrollBox1->Brush()->SetStyle(bsClear);
    ScrollBox1->Repaint();
    ScrollBox1->Brush()->SetStyle(bsSolid);
    ScrollBox1->Brush()->SetColor(TColorRGB(128, 128, 128));
    // The setup window is shown and docked on the first activation.
    ShowSetupWindow1Click(Sender);
    FirstActivation = 0;
}

void TCapture::ShowSetupWindow1Click(TObject* Sender)
{
    (void)Sender;
    if (!SetupAlt)
        return;
    SetupAlt->Show();
    // The setup window docks through its GroupBox1.
    SetupAlt->DockAtMainWindow(SetupAlt->GroupBox1);
}

// ---- Camera connection, exit and close -----------------------------------------

bool TCapture::GrabThreadActive() const
{
    // A thread counts as active while its handle is joinable, even after it has finished, or while
    // its running flag is set; either condition makes the stop run, so the handle gets joined.
    return GrabThreadData.GrabThreadHandle.joinable() || GrabThreadData.GrabRunning.load() != 0;
}

void TCapture::StopActiveGrabThread()
{
    // Returns at once when nothing runs, so every caller can call it without checking first.
    if (!GrabThreadActive())
        return;
    if (CameraType == 1) {
        StopXimeaGrabThread(XimeaHandle);
    } else {
        // No snap may reach the grabber once the thread is told to end.
        TISIntegrationMode.store(0, std::memory_order_relaxed);
        StopTISGrabThread();
    }
}

void TCapture::ConnecttoCamera1Click(TObject* Sender)
{
    (void)Sender;
    // The view stays hidden while the camera is reconnected.
    Image1->Hide();
    if (CameraType == 1) {
        // The old grab thread holds a device of its own: it ends before the
        // device is closed and before a new start creates the next one.
        StopActiveGrabThread();
        // A running Ximea camera is closed, followed by a one-second wait before the new start.
        if (XimeaHandle && CameraRunning) {
            StopXimeaCamera();
            Sleep(1000);
        }
        StartXimeaCamera();
    } else if (CameraType == 2) {
        // An Imaging Source camera that is running or live is left alone; only an idle one is
        // restarted.
        if (!CameraRunning && !Live) {
            StopActiveGrabThread();
            StartTISCamera();
        }
    }
}

void TCapture::Exit1Click(TObject* Sender)
{
    (void)Sender;
    ExitProgram();
}

void TCapture::ExitProgram()
{
    // A paused camera keeps its grab thread: stop it whatever Live says.
    if (CameraType == 1)
        StopActiveGrabThread();
    // The Imaging Source camera is stopped only while running; Close then leads to FormClose
    // through OnClose.
    if (CameraType == 2 && CameraRunning)
        StopDMXCamera();
    Close();
}

void TCapture::FormClose(TObject* Sender, TCloseAction& Action)
{
    (void)Sender;
    (void)Action;  // the default: the window closes and the program ends
    // A recording running at exit is completed before anything else goes.
    StopAviRecording();
    SetTISToneMappingEnable(false);
    // With false, the preferences dialog's controls are not taken over; only the panel values and
    // the members are saved.
    SavePreferences(false);

    // Whichever way the window is closed, the grab thread ends before its
    // device, grabber or buffers go away.
    StopActiveGrabThread();

    if (CameraType == 2) {
        // The progress timers stop before live mode ends, so no tick updates the bar during the
        // stop.
        if (Live && CameraRunning && TISGrabber) {
            FrameTimer->SetEnabled(false);
            FrameProgressTick->SetEnabled(false);
            IC_StopLive(TISGrabber);
            Live = 0;
        }
        if (CameraRunning) {
            // The grabber is released before the library closes. Clearing CameraRunning means a
            // second close skips this block.
            ReleaseTISGrabber(*this);
            IC_CloseLibrary();
            CameraRunning = 0;
        }
    }
    // The Ximea path stops its camera unconditionally here.
    if (CameraType == 1)
        StopXimeaCamera();
}

// ---- Keyboard ----------------------------------------------------------------------

void TCapture::FormKeyPress(TObject* Sender, char& Key)
{
    (void)Sender;
    // Only lowercase 's' is handled; 'S' and every other key are left to the control.
    if (Key != 's')
        return;  // the key goes on to the focused control unchanged
    // Priority order: an open preview saves first, then the colour window's enabled button, and
    // only then the setup window's snapshot.
    if (Preview && Preview->Visible()) {
        Preview->Button1Click(this);
        return;
    }
    const bool colourWindowShown = FilterForm && FilterForm->Visible();
    if (CameraRunning && colourWindowShown && FilterForm->Button7->Enabled()) {
        FilterForm->Button7Click(this);
        return;
    }
    // The snapshot needs radio item 0, a free snap lock and a hidden colour window, so a held-down
    // key cannot start a second save during the first.
    if (CameraRunning && SetupAlt && !SetupAlt->SnapLock && SetupAlt->RadioGroup1->ItemIndex() == 0 &&
        !colourWindowShown) {
        // Sets the snap lock, saves, and releases the lock 500 ms after the
        // save has returned, also when the save ends in an exception.
        SetupAlt->KeySnapshot();
    }
}

// ---- Exposure progress ---------------------------------------------------------------

void TCapture::FrameTimerTimer(TObject* Sender)
{
    (void)Sender;
    // A Ximea camera restarts the bar with each frame instead.
    if (CameraType != 2 || !SetupAlt)
        return;
    // The bar restarts from 0 on each frame period.
    SetupAlt->FrameProgress->SetPosition(0);
    // Disabling and then enabling the tick timer restarts its 100 ms period, so the steps count
    // from the frame start.
    FrameProgressTick->SetEnabled(false);
    FrameProgressTick->SetEnabled(true);
}

void TCapture::FrameProgressTickTimer(TObject* Sender)
{
    (void)Sender;
    // Each 100 ms tick moves the bar one step.
    if (SetupAlt)
        SetupAlt->FrameProgress->StepIt();
}

void TCapture::ScreenTimerTimer(TObject* Sender)
{
    (void)Sender;
    // One-shot: the timer disables itself first, so the restart runs once per enabling.
    ScreenTimer->SetEnabled(false);
    if (CameraType == 1) {
        StopActiveGrabThread();
        if (XimeaHandle && CameraRunning) {
            StopXimeaCamera();
            Sleep(1000);
        }
        StartXimeaCamera();
    } else if (CameraType == 2) {
        if (!(CameraRunning && Live)) {
            // A failed Imaging Source start is reported in a message box.
            if (!StartTISCamera())
                ShowMessage("Camera Failure");
        }
    }
}

// ---- Panning the camera panel and centring the view ---------------------------------

void TCapture::DMXPanelMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)
{
    (void)Sender;
    (void)Button;
    (void)Shift;
    DragStartX = X;
    DragStartY = Y;
    Dragging = 1;
    Screen->SetCursor(crSizeAll);
}

void TCapture::DMXPanelMouseMove(TObject* Sender, TShiftState Shift, int X, int Y)
{
    (void)Sender;
    (void)Shift;
    if (!Dragging)
        return;
    // The panel moves with the scroll position, so the grabbed point stays
    // under the cursor without moving the start point.
    TControlScrollBar* horz = ScrollBox1->HorzScrollBar();
    TControlScrollBar* vert = ScrollBox1->VertScrollBar();
    // For example, grabbing at X 100 and moving to X 90 scrolls the box 10 pixels right.
    horz->SetPosition(horz->Position() + DragStartX - X);
    vert->SetPosition(vert->Position() + DragStartY - Y);
}

void TCapture::DMXPanelMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)
{
    (void)Sender;
    (void)Button;
    (void)Shift;
    (void)X;
    (void)Y;
    Dragging = 0;
    // Ending a drag restores the cursor, whichever button was released.
    Screen->SetCursor(crDefault);
}

void TCapture::ScrollBox1Resize(TObject* Sender)
{
    (void)Sender;
    TControlScrollBar* horz = ScrollBox1->HorzScrollBar();
    TControlScrollBar* vert = ScrollBox1->VertScrollBar();
    // Centres the content when it is larger than the box: a range of 1600 and a width of 1000 set
    // the position to 300. Smaller content is left where it is.
    if (horz->Range() > ScrollBox1->Width())
        horz->SetPosition((horz->Range() - ScrollBox1->Width()) / 2);
    if (vert->Range() > ScrollBox1->Height())
        vert->SetPosition((vert->Range() - ScrollBox1->Height()) / 2);
}

// ---- Other menu entries ------------------------------------------------------------

namespace {

// A window that has not been created, and is still null, is skipped without an error.
void ShowToolWindow(TForm* form)
{
    if (form)
        form->Show();
}

}  // namespace

void TCapture::DebugWindow1Click(TObject* Sender)
{
    (void)Sender;
    ShowToolWindow(Debug);
}

void TCapture::ShowDebug1Click(TObject* Sender)
{
    (void)Sender;
    ShowToolWindow(Debug);
}

void TCapture::RecordVideo1Click(TObject* Sender)
{
    (void)Sender;
    ShowToolWindow(RecordForm);
}

// Each click toggles the menu tick and sets the gamma slider's visibility and enabled state to
// match.
void TCapture::EnableGammaAdjustment1Click(TObject* Sender)
{
    (void)Sender;
    if (!SetupAlt)
        return;
    if (EnableGammaAdjustment1->Checked()) {
        SetupAlt->GammaVSlider->SetEnabled(false);
        SetupAlt->GammaVSlider->SetVisible(false);
        EnableGammaAdjustment1->SetChecked(false);
    } else {
        SetupAlt->GammaVSlider->SetEnabled(true);
        SetupAlt->GammaVSlider->SetVisible(true);
        EnableGammaAdjustment1->SetChecked(true);
    }
}

void TCapture::HD1Click(TObject* Sender)
{
    (void)Sender;
    ShowToolWindow(WDRForm);
}

void TCapture::Histogram1Click(TObject* Sender)
{
    (void)Sender;
    ShowToolWindow(HistogramForm);
}

void TCapture::HDRCapture1Click(TObject* Sender)
{
    (void)Sender;
    ShowMessage("Warning - feature not fully implemented");
    if (HDRForm)
        HDRForm->ShowModal();
}

void TCapture::Color1Click(TObject* Sender)
{
    (void)Sender;
    ShowToolWindow(FilterForm);
}

// Opens the same colour window as the Color entry.
void TCapture::ColorCapture1Click(TObject* Sender)
{
    Color1Click(Sender);
}

void TCapture::Integration1Click(TObject* Sender)
{
    (void)Sender;
    ShowToolWindow(Integration);
}

void TCapture::Preferences1Click(TObject* Sender)
{
    (void)Sender;
    // The preferences dialog is modal, so the main window waits until it closes.
    if (PrefForm)
        PrefForm->ShowModal();
}

void TCapture::MenuExperimental1Click(TObject* Sender)
{
    (void)Sender;
    ShowToolWindow(ExpForm);
}

void TCapture::About1Click(TObject* Sender)
{
    (void)Sender;
    if (AboutForm)
        AboutForm->ShowModal();
}
