#include "app/digitallumora.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/ImageFolder.h"
#include "app/Lifecycle.h"
#include "camera/PixelOps.h"

TCapture* Capture = nullptr;
TBitmap* BMFull = nullptr;
TBitmap* BMBinned = nullptr;
TBitmap* BMFastROI = nullptr;

namespace {

TMenuItem* AddMenuItem(TComponent* owner, TMenuItem* parent, const char* caption, TShortCut shortcut = 0)
{
    auto* item = new TMenuItem(owner);
    item->SetCaption(caption);
    if (shortcut)
        item->SetShortCut(shortcut);
    parent->Add(item);
    return item;
}

TTimer* AddTimer(TComponent* owner, unsigned interval, bool enabled)
{
    auto* timer = new TTimer(owner);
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
    SetKeyPreview(true);

    MainMenu1 = new TMainMenu(this);
    File1 = AddMenuItem(this, MainMenu1->Items(), "Actions");
    ConnecttoCamera1 = AddMenuItem(this, File1, "Connect to Camera");
    DebugWindow1 = AddMenuItem(this, File1, "Debug Window");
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
    SaveDialog1->SetFilter("Uncompressed TIFF (*.TIF)|*.tif|Windows Bitmap (*.BMP)|*.bmp");
    SaveDialog1->SetOptions({ofOverwritePrompt, ofHideReadOnly, ofEnableSizing});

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

    // 2. Engineering-test input and the colour module's object (built closed
    //    by its member initialiser).
    GdiplusInput.GdiplusVersion = 1;
    GdiplusInput.DebugEventCallback = nullptr;
    GdiplusInput.SuppressBackgroundThread = false;
    GdiplusInput.SuppressExternalCodecs = false;

    // 3. Built-in defaults.
    PrefsFileName = "preferences.ini";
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
    SavedExposure = 400000;
    SavedGain = 20;
    SavedGamma = 0;
    FastScanExposureMs = 45;
    FastScanExposure = 45;
    ScanModeActive = 0;
    ViewGamma = 1;
    PreRecordFrames = 0;
    MaxRecordSeconds = 600;
    RecordStartTime = -1.0;
    RecordEndTime = -1.0;
    EnforceMaxRecordTime = 0;
    TimeLapseSkip = 0;
    TimeLapseCounter = 0;
    XimeaHandle = nullptr;
    CameraType = 2;
    ImageShown = 0;
    ZoomMode = 4;
    XimeaExposure.store(400000, std::memory_order_relaxed);
    XimeaGain = 20.0f;
    Live = 0;
    CameraRunning = 0;
    LivePaused = 0;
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
    char directory[260] = {};
    GetCurrentDirectoryA(sizeof directory, directory);
    StartDirectory = directory;

    // 6. Integration buffers.
    ResetIntegration();

    // 7. Identity gamma table.
    for (std::uint32_t i = 0; i < 256; ++i)
        GammaLUT[i] = i;

    // 8. Display palettes.
    {
        std::array<PixelOps::PaletteColor, 256> colors{};
        PixelOps::BuildGreyPaletteEntries(colors);
        GreyPalette = CreateDisplayPalette(colors);
        PixelOps::BuildHighlightPaletteEntries(static_cast<std::int32_t>(HighlightLow),
                                               static_cast<std::int32_t>(HighlightHigh), colors);
        HighlightPalette = CreateDisplayPalette(colors);
    }

    // 9. View bitmaps, program-wide.
    BMFull = new TBitmap();
    BMFull->SetPixelFormat(pf8bit);
    BMFull->SetHeight(static_cast<int>(ImageHeight));
    BMFull->SetWidth(static_cast<int>(ImageWidth));
    BMBinned = new TBitmap();
    BMBinned->SetPixelFormat(pf8bit);
    BMBinned->SetHeight(1092);
    BMBinned->SetWidth(1632);
    BMFastROI = new TBitmap();
    BMFastROI->SetPixelFormat(pf8bit);
    BMFastROI->SetHeight(820);
    BMFastROI->SetWidth(1224);
    Image1->Picture()->SetBitmap(BMFull);

    // 10. Stored preferences.
    LoadPreferences();

    // 11. The save dialog proposes the next file.
    SaveDialog1->SetFileName(FilePrefix + std::to_string(FileNumber));

    // 12. The colour module; a module that cannot be reached stays closed, silently.
    OpenColorCameraPort();
}

TCapture::~TCapture()
{
    NoteLifecycle("TCapture destroyed");
    FilePrefix.clear();
    StartDirectory.clear();
    ImageFolder.clear();
    FilterWheel.Close();
    IntegrationName.clear();
    PrefsFileName.clear();
}
