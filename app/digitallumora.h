#pragma once
// The main window: the frame of the station and the owner of all camera
// state, frame buffers, palettes and preference values. One instance,
// created first and reached everywhere through `Capture`.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "app/FixedBuffer.h"
#include "camera/FilterWheel.h"
#include "camera/GrabThreads.h"
#include "camera/LiveView.h"
#include "camera/PixelOps.h"
#include "output/SavePath.h"
#include "platform/tisgrabber/tisgrabber.h"
#include "platform/vcl/Vcl.h"
#include "platform/xiapi/xiApi.h"

// Capacities of the frame buffers, from the largest sensor frame
// (5472 x 3648 = 19,961,856 samples).
constexpr std::size_t kMaxImageWidth = 5472;
constexpr std::size_t kMaxImageHeight = 3648;
constexpr std::size_t kFrameBufferBytes = 64340480;
constexpr std::size_t kDisplayBufferBytes = 19961856;
constexpr std::size_t kIntegrationBufferBytes = 39923712;
constexpr std::size_t kPreviewBufferBytes = 59885568;
// The snapshot of The Imaging Source, copied out of the library's image
// (the largest frame: 5472 x 3648 x 2 bytes).
constexpr std::size_t kSnapshotBufferBytes = 39923712;

// Start-up input of the GDI+ engineering test.
struct TGdiplusStartupInput {
    std::uint32_t GdiplusVersion = 0;
    void* DebugEventCallback = nullptr;
    bool SuppressBackgroundThread = false;
    bool SuppressExternalCodecs = false;
};

class CAVIGenerator;

class TCapture : public TForm {
public:
    explicit TCapture(TComponent* Owner);
    ~TCapture() override;

    // ---- Layout components ------------------------------------------------
    TMainMenu* MainMenu1;
    TMenuItem* File1;
    TMenuItem* ConnecttoCamera1;
    TMenuItem* DebugWindow1;
    TMenuItem* Exit1;
    TMenuItem* Setup1;
    TMenuItem* ShowSetupWindow1;
    TMenuItem* RecordVideo1;
    TMenuItem* EnableGammaAdjustment1;
    TMenuItem* Calibration1;
    TMenuItem* HD1;
    TMenuItem* Histogram1;
    TMenuItem* HDRCapture1;
    TMenuItem* Color1;
    TMenuItem* ColorCapture1;
    TMenuItem* Integration1;
    TMenuItem* Preferences1;
    TMenuItem* MenuExperimental1;
    TMenuItem* Help1;
    TMenuItem* About1;
    TMenuItem* ShowDebug1;

    TScrollBox* ScrollBox1;
    TImage* Image1;
    TPanel* DMXPanel;
    TImage* Overlay;
    TPanel* NotePanel;
    TLabel* NoteText1;
    TStatusBar* StatusBar1;
    TSaveDialog* SaveDialog1;

    TTimer* Timer1;
    TTimer* ScreenTimer;
    TTimer* FrameTimer;
    TTimer* FrameProgressTick;
    TTimer* FPSTimer;
    TTimer* FilterWheelTimer;
    TTimer* AutoComPortTimer;
    TTimer* TISfpsTimer;
    TTimer* TISFrameTimer;

    // ---- View, records and handles -------------------------------------------
    // The "Rotate Flip" frame filter of The Imaging Source library, attached
    // to the open device; empty while none exists.
    HFRAMEFILTER RotateFlipFilter{};
    std::uint8_t PanelResizing = 0;
    String PrefsFileName;
    XI_IMG FrameImage{};
    XI_IMG DisplayImage{};
    HPALETTE HighlightPalette = nullptr;
    HGRABBER TISGrabber = nullptr;

    // ---- Frame buffers -------------------------------------------------------
    FixedBuffer GrabBuffer{kFrameBufferBytes};
    FixedBuffer FrameBuffer{kFrameBufferBytes};
    FixedBuffer DisplayBuffer{kDisplayBufferBytes};
    FixedBuffer IntegrationSum{kIntegrationBufferBytes};
    FixedBuffer IntegrationPrevious{kIntegrationBufferBytes};

    // ---- HDR bracketing ------------------------------------------------------
    std::uint8_t** HDRFrames = nullptr;
    std::int32_t HDRStep = 0;
    std::uint32_t HDRFrameCount = 0;
    std::uint8_t HDRActive = 0;
    float HDRSavedExposure = 0;

    // ---- Camera identity, engineering test, tone mapping, preview ------------
    std::uint32_t DeviceSerialNumber = 0;
    TGdiplusStartupInput GdiplusInput{};
    std::uintptr_t GdiplusToken = 0;
    std::uint8_t TISFrameBusy = 0;
    String IntegrationName;
    std::uint8_t UseUVExposureValues = 0;
    std::uint8_t ToneMappingEnabled = 0;
    std::uint8_t ToneMappingAuto = 0;
    std::uint8_t ShowToneMappingWindow = 0;
    std::int32_t ToneMappingIntensity = 0;
    std::uint8_t ShowPreviewAfterSave = 0;
    std::int32_t ColorGainRed = 0;
    std::int32_t ColorGainGreen = 0;
    std::int32_t ColorGainBlue = 0;
    std::int32_t PreviewAutoCloseMs = 0;
    FixedBuffer TISFrameBuffer{kFrameBufferBytes};
    FixedBuffer PreviewBuffer{kPreviewBufferBytes};
    std::uint8_t TISSixteenBit = 0;
    std::uint32_t TISFrameCount = 0;

    // ---- Colour module -------------------------------------------------------
    std::int32_t WheelKeepAliveCounter = 0;
    std::uint32_t ColorComPort = 0;
    std::uint32_t ColorBaudRate = 0;
    CFilterWheel FilterWheel;
    std::uint8_t ColorModuleEnabled = 0;
    std::uint8_t MaskComposite = 0;
    std::uint8_t IntegrationHold = 0;
    std::uint8_t IntegratedImagePresent = 0;
    std::uint8_t ArchiveExportAvailable = 0;
    std::uint8_t Recording = 0;
    CAVIGenerator* AviWriter = nullptr;

    // ---- View ----------------------------------------------------------------
    std::uint32_t GammaLUT[256] = {};
    HPALETTE GreyPalette = nullptr;
    std::uint8_t ExposureHighlight = 0;
    std::uint32_t HighlightHigh = 0;
    std::uint32_t HighlightLow = 0;
    std::int32_t IntegrationClip = 0;

    // ---- Preference values and save settings ---------------------------------
    String ImageFolder;
    String StartDirectory;
    std::uint8_t ExportOnSave = 0;
    std::int32_t SaveType = 0;
    std::uint32_t ImageFormat = 0;
    std::uint32_t FastFocusMode = 0;
    std::uint8_t SaveRawCopy = 0;
    std::uint32_t BitDepth = 0;
    String FilePrefix;
    std::uint32_t FileNumber = 0;
    std::uint8_t AutoIncrement = 0;
    std::uint8_t FlipVertical = 0;
    std::uint8_t ShowSaveDialog = 0;
    std::uint8_t PauseLiveOnSave = 0;
    std::uint8_t FlipHorizontal = 0;
    std::uint8_t ExpandExposureRange = 0;
    std::uint8_t HotPixelCorrection = 0;
    std::uint8_t Integrating = 0;
    std::uint8_t SingleFrameRequest = 0;
    std::uint8_t RotateView = 0;
    std::uint8_t ShowQuickPrefs = 0;
    std::uint8_t FastScanColorSave = 0;
    std::uint32_t SavedExposure = 0;  // microseconds
    std::uint32_t SavedGain = 0;      // tenths
    std::uint32_t SavedGamma = 0;     // thousandths
    // The control panel's exposure, gain, gamma and "x30" box hold the
    // stored values (put there at a camera start) or the operator's since:
    // only then are they what a save of the preferences stores.
    std::uint8_t CameraSettingsOnPanel = 0;
    std::uint32_t FastScanExposureMs = 0;
    std::int32_t FastScanExposure = 0;
    std::uint8_t ScanModeActive = 0;
    std::uint8_t ViewGamma = 0;
    std::int32_t PreRecordFrames = 0;
    std::int32_t MaxRecordSeconds = 0;
    double RecordStartTime = 0;
    double RecordEndTime = 0;
    std::uint8_t EnforceMaxRecordTime = 0;
    std::int32_t TimeLapseSkip = 0;
    std::int32_t TimeLapseCounter = 0;

    // ---- Camera and view state -----------------------------------------------
    HANDLE_XI XimeaHandle = nullptr;
    std::int32_t CameraType = 0;
    std::uint8_t ImageShown = 0;
    std::int32_t ZoomMode = 0;
    // Read by the Ximea grab thread when it opens its device.
    std::atomic<std::uint32_t> XimeaExposure{0};
    float XimeaGain = 0;
    std::uint8_t Live = 0;
    std::uint8_t CameraRunning = 0;
    std::uint8_t LivePaused = 0;
    std::uint32_t ImageHeight = 0;
    std::uint32_t ImageWidth = 0;
    // Read by the Ximea grab thread when it opens its device.
    std::atomic<std::uint32_t> ResolutionMode{0};
    std::uint8_t RefreshPending = 0;
    std::int32_t DragStartX = 0;
    std::int32_t DragStartY = 0;
    std::uint8_t Dragging = 0;
    double ViewScale = 0;
    std::int32_t DisplayGain = 0;
    std::int32_t FastScanGain = 0;
    std::int32_t TISFramesTaken = 0;
    // Both threads count here.
    std::atomic<std::int32_t> TISFramesMissed{0};
    // Read by the grab thread of The Imaging Source.
    std::atomic<std::uint8_t> TISIntegrationMode{0};
    float FPSPrevious = 0;
    float FPSSmoothed = 0;

    // ---- Operations ------------------------------------------------------------
    void ResetIntegration();
    bool LoadPreferences();
    bool OpenColorCameraPort();
    bool SetExposureHighlightLimits(std::int32_t low, std::int32_t high);
    void ApplyImageFormatSelection();

    // ---- Live view ----
    // The windows around the view as a refresh reaches them; a test may
    // point ViewNeighbours at its own.
    TLiveViewWindows ViewWindows{*this};
    TLiveViewNeighbours* ViewNeighbours = &ViewWindows;
    float LastGammaValue = 0;  // the gamma GammaLUT was last built for; 0 until the first Ximea frame
    void refreshView(bool repaintOnly);
    void TIS_refreshView(bool repaintOnly);
    bool ConvertToDisplay8(std::uint32_t byteCount, bool useLUT);
    void BuildGammaLUT();
    // In place over byteCount bytes of a buffer holding at least `capacity`;
    // a larger count does nothing and returns false.
    bool ApplyGamma16(std::uint32_t byteCount, std::uint8_t* samples, std::uint64_t capacity = kFrameBufferBytes);
    bool ShiftSamples16(std::uint32_t byteCount, std::uint32_t shift, std::uint8_t* samples,
                        std::uint64_t capacity = kFrameBufferBytes);
    bool Convert16To8HighByte(std::uint8_t* buffer, std::uint32_t byteCount, std::uint64_t capacity = kFrameBufferBytes);
    void ImportImageToView(const XI_IMG* image);
    void FormPaint(TObject* Sender);
    void Image1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Image1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Image1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);

    // ---- Integration ----
    void IntegrateFrame();
    void PreviewIntegrationSum();
    void SubtractLastFrame();
    void HoldIntegration();  // the debug window's "Mask": holds nothing
    // The size of the frames being integrated: that of the first frame
    // committed after a reset (0 x 0 until then). Frames of another size are
    // skipped, and the first of each run of them is logged.
    std::uint32_t IntegratedWidth = 0;
    std::uint32_t IntegratedHeight = 0;
    std::uint32_t IntegratedSamples = 0;
    std::uint8_t IntegrationSkipLogged = 0;

    // ---- Colour module ----
    // The "Color" menu entry and the control panel's "Save Color" button
    // follow the switch, which is kept in ColorModuleEnabled. While the
    // module is off nothing is written to any port.
    void EnableColorModule(bool on);
    // Connects the wheel at `port`, drops what the device sent before,
    // asks for the clear filter and waits up to 10 x 20 ms for the answer:
    // the wheel standing at clear or turning. An answer makes `port`
    // ColorComPort. The link stays on the probed port either way.
    bool ProbeColorCameraPort(std::uint32_t port);
    // Once, 200 ms after start-up, with the module on: the port list and a
    // silent search through the Preferences window.
    void AutoComPortTimerTimer(TObject* Sender);
    // Every 100 ms: the wheel's status.
    void FilterWheelTimerTimer(TObject* Sender);
    // The control panel's camera mode: 1 "Full Resolution", 2 "Fast Scan"
    // or "HDR Scan", 0 otherwise.
    int GetCaptureMode();
    // The camera-mode selector disabled (lock) or enabled.
    void LockCaptureModeSelector(bool lock);

    // ---- Saved-image preview ----
    // Copies the record's pixels into PreviewBuffer and shows the preview;
    // false, with nothing copied or shown, when they do not fit or are missing.
    bool ShowSavedImagePreview(const XI_IMG& record);

    // ---- Main window frame ----------------------------------------------------
    // 1 until the window's first activation has docked the control panel.
    std::uint8_t FirstActivation = 1;
    void FormShow(TObject* Sender);
    void FormActivate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormKeyPress(TObject* Sender, char& Key);
    void ConnecttoCamera1Click(TObject* Sender);
    void DebugWindow1Click(TObject* Sender);
    void Exit1Click(TObject* Sender);
    void ExitProgram();
    void ShowSetupWindow1Click(TObject* Sender);
    void RecordVideo1Click(TObject* Sender);
    void EnableGammaAdjustment1Click(TObject* Sender);
    void HD1Click(TObject* Sender);
    void Histogram1Click(TObject* Sender);
    void HDRCapture1Click(TObject* Sender);
    void Color1Click(TObject* Sender);
    void ColorCapture1Click(TObject* Sender);
    void Integration1Click(TObject* Sender);
    void Preferences1Click(TObject* Sender);
    void MenuExperimental1Click(TObject* Sender);
    void About1Click(TObject* Sender);
    void ShowDebug1Click(TObject* Sender);
    void FrameTimerTimer(TObject* Sender);
    void FrameProgressTickTimer(TObject* Sender);
    void ScreenTimerTimer(TObject* Sender);
    void DMXPanelMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void DMXPanelMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void DMXPanelMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void ScrollBox1Resize(TObject* Sender);
    // A grab thread of either family exists (running, or ended and not yet joined).
    bool GrabThreadActive() const;
    // Stops the grab thread of the current family, if one exists, before its
    // device or the buffers it writes go away.
    void StopActiveGrabThread();

    // ---- Preferences file and stored settings ---------------------------------
    bool SavePreferences(bool fromDialog);
    bool ApplyQuickPrefs();
    // Makes `folder` the image folder; a folder new to it is tidied of what
    // a station left unfinished there.
    void UseImageFolder(const String& folder);
    void LoadSavedCameraSettings();

    // ---- Camera start and stop ------------------------------------------------
    bool StartTISCamera();
    bool StartXimeaCamera();
    bool StopXimeaCamera();
    bool StopDMXCamera();
    bool StartXimeaGrabThread(HANDLE_XI handle);
    bool StopXimeaGrabThread(HANDLE_XI handle);
    bool StopTISGrabThread();
    bool ResizeDMXPanel(int width, int height, bool byZoom);
    bool ForceDisplaySize(int height, int width);
    HGRABBER GetTISGrabber() const { return TISGrabber; }
    bool OpenTISCamera();
    bool OpenTISDevice(const String& name);
    void ApplyTISDefaults();
    // The preferences window's controls as a camera of The Imaging Source
    // wants them.
    void AdaptPreferencesToTIS();
    // The quick-preferences strip beside the main window, or hidden, as
    // ShowQuickPrefs says.
    void PlaceQuickPrefs();
    // Only with live on, a camera running and a grabber: the stream is
    // suspended and the frame timers stop. False, with nothing changed, otherwise.
    bool PauseTISLive();
    // With a camera running and a grabber: live with display again. False
    // (timers off, Live clear) when the stream does not start.
    bool ResumeTISLive();

    // ---- Camera setters ----------------------------------------------------------
    // Camera-neutral: each dispatches on CameraType and returns true. The
    // control panel's sliders are their callers.
    bool SetExposure(std::uint32_t microseconds, float seconds);
    bool SetGain(float dB, std::int32_t propertyValue);
    bool SetGamma(std::int32_t propertyValue, float gamma);
    void SetXimeaExposure(std::uint32_t microseconds);
    void SetXimeaGain(float dB);
    void SetXimeaGamma(float gamma);
    void SetTISExposure(float seconds);
    void SetTISGain(std::int32_t propertyValue);
    void SetTISGamma(std::int32_t propertyValue);

    // ---- Ximea camera ----
    // A non-zero status with `stop` set stops the camera; nothing else.
    void CheckXimeaResult(int status, bool stop);
    // The camera's frame rate to the debug window, once per run.
    void FPSTimerTimer(TObject* Sender);
    // 1 full sensor, 8 the fast region of interest, any other n downsampled
    // by n; false, with nothing done, unless a Ximea camera runs.
    bool SetXimeaResolutionMode(std::int32_t mode);
    // Format index 0 Mono 8, 1 Mono 16, 2 Raw 8, 3 Raw 16, and the grab
    // capacity that goes with it; false when no Ximea device was opened.
    bool SetXimeaImageFormat(std::int32_t format);

    // ---- Grab threads ----
    bool StartTISGrabThread();
    void PauseXimeaLive();
    void ResumeXimeaLive();
    // The Ximea frame consumer (Timer1): takes the newest frame and hands it
    // to the live view.
    void Timer1Timer(TObject* Sender);
    // Takes the newest Ximea frame off the hand-off and publishes its record
    // as is (pixels left in the taken slot) in PublishedImage, raising
    // NewFrame; a frame too large for its slot or the view's work buffer is
    // dropped with NewFrame cleared. False when no frame was published.
    bool TakeXimeaFrame();
    void TISFrameTimerTimer(TObject* Sender);
    void GrabTISFrameGuarded();
    bool TIS_GrabFrame();
    void TISfpsTimerTimer(TObject* Sender);
    // Connects Timer1, FPSTimer, TISFrameTimer and TISfpsTimer to their
    // handlers; the main window's construction does it once.
    void WireAcquisitionTimers();

    // ---- Live pause, integration views, tone mapping and save, as the control panel calls them ----
    void PauseLive();                 // grab threads
    void ResumeLive();                // grab threads
    void TIS_StartIntegration();      // grab threads: software-grab mode on
    void TIS_StopIntegration();       // grab threads: software-grab mode off
    void ShowLiveImage();             // integration
    void ShowIntegratedImage();       // integration
    void SetTISToneMapping(bool on);  // camera properties of The Imaging Source
    void SetTISToneMappingEnable(bool on);
    void SetTISToneMappingAuto(bool on);
    void SetTISToneMappingIntensity(float value);
    float GetTISToneMappingIntensity();

    // ---- Modes, formats, rotation and dialogs of The Imaging Source ----
    // 1 full resolution (8 or 16 bits as TISSixteenBit says), 2 binned 2x,
    // 3 Fast Scan, 13 HDR Scan, 9 the 640 x 480 region; false, with nothing
    // done, without a grabber or an open device.
    bool SetTISMode(std::int32_t mode);
    bool SetTISVideoFormat(const String& name);
    void ListTISFormats();
    void SetTISRotation180(bool on);
    void ShowTISRotateFlipDialog(std::int32_t index);
    void ShowTISDialog(std::int32_t index);
    void ListTISFrameFilters();
    // The debug window's "Mode:" choice; nothing is switched by it.
    bool SetCameraModeIndex(std::int32_t index);
    void SaveImage();                 // save path

    // ---- Save path ----
    // The windows a save reaches after writing; a test may point
    // SaveNeighbours at its own.
    TSaveWindows SaveWindows{*this};
    TSaveNeighbours* SaveNeighbours = &SaveWindows;
    // The last snapshot, out of the library's image, which the grab thread's
    // next snap would rewrite.
    FixedBuffer SnapshotBuffer{kSnapshotBufferBytes};
    // One snapshot of The Imaging Source saved (or handed to Vexa); false
    // when there is no camera, no snapshot or no image to describe.
    bool CaptureDMXImage();
    // The colour composite (24 bits, blue-green-red) as TIFF through the
    // dialog; its pixels are back in their order when this returns.
    void SaveColorImage(XI_IMG& record);
    void FillImageMeta(ImageMeta& meta);
    // Something is at this path already (a file, a folder, a link).
    bool ImageFileExists(const String& name);
    // ImageFolder + "/" + FilePrefix + FileNumber: the name every save starts from.
    String SaveBaseName() const;
    // The TIFF writer: 1 for a refused format code, else 0. A failed save
    // shows one message with everything the encoder had to say.
    int SaveTIFF(const String& name, const XI_IMG& image, bool flipVertical, bool flipHorizontal,
                 const ImageMeta& meta);
    // SaveTIFF telling whether the file is complete on disk.
    bool SaveTIFFFile(const String& name, const XI_IMG& image, bool flipVertical, bool flipHorizontal,
                      const ImageMeta& meta);
    // The BMP writer: 1 written or format refused, 0 not written. A failed
    // file shows one message with the reason.
    int SaveBMP(const String& name, const XI_IMG& image);
    int ExportToVexa(const XI_IMG& image);                 // archive hand-over: 0 sent, -1 not
    void ExifTest();                                       // the debug window's EXIF trial

    // ---- AVI recording ----
    // A folder is at the path.
    bool FolderExists(const String& path);
    // Starts a recording of the camera of The Imaging Source into the next
    // numbered ".avi" file; true once the file is open and Recording set.
    bool OpenAviRecording();
    // One frame (or a time-lapse skip): true when a frame was stored.
    bool AddAviFrame();
    // Completes the file and ends the recording; nothing without one.
    void StopAviRecording();

    // ---- Overlay region (the record window's selection) ----
    void OverlayMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void OverlayMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void OverlayMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void EnableTISOverlay(std::int32_t on);

    // ---- HDR bracket capture (the HDR window) ----
    bool CaptureHDR();
    void CombineHDRFrames();
};

extern TCapture* Capture;

// A 256-entry display palette (every entry reserved and not collapsed).
HPALETTE CreateDisplayPalette(std::span<const PixelOps::PaletteColor, 256> colors);

// View bitmaps: program-wide, created with the main window, never freed.
extern TBitmap* BMFull;
extern TBitmap* BMBinned;
extern TBitmap* BMFastROI;
