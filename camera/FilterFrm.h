#pragma once
// The colour-composite window ("Color Image Creator"): three monochrome
// captures through the green, blue and red filters of the colour module's
// wheel become one 24-bit image, shown here and saved through the save
// path. The window grabs nothing itself: the live view hands it the display
// image of a frame when a channel is asked for and runs its capture
// sequencer once per displayed frame while it is shown.
#include <cstdint>

#include "app/FixedBuffer.h"
#include "platform/vcl/Vcl.h"
#include "platform/xiapi/xiApi.h"

// Capacities of the channel planes and of the composite: the largest image
// (5472 x 3648) fits.
constexpr std::uint32_t kColorPlanePixels = 20000000;
constexpr std::size_t kColorCompositeBytes = 3 * std::size_t{kColorPlanePixels};

// The sequencer's state (0 at start-up).
extern std::int32_t ColorSequenceState;

class TFilterForm : public TForm {
public:
    explicit TFilterForm(TComponent* Owner);
    ~TFilterForm() override;

    // ---- Layout components ------------------------------------------------
    // The three channel panels (kept hidden and disabled by both layouts).
    TPanel* Panel1;  // red
    TImage* Image1;
    TStaticText* StaticText5;  // "Filter 1 (Red)"
    TButton* Button1;          // "Capture 1"
    TPanel* Panel2;            // green
    TImage* Image2;
    TStaticText* StaticText2;  // "Filter 2 (Green)"
    TButton* Button2;          // "Capture 2"
    TPanel* Panel3;            // blue
    TImage* Image3;
    TStaticText* StaticText3;  // "Filter 3 (Blue)"
    TButton* Button3;          // "Capture 3"
    // The main panel with the composite.
    TPanel* Panel4;
    TImage* Image4;
    TStaticText* StaticText4;  // "Combined Image"
    TLabel* Label1;            // the instruction
    TButton* Button7;          // "Begin Capture" / "Re-capture"
    TButton* Button6;          // "Preview Fullscreen"
    TButton* Button5;          // "Save"
    TButton* Button4;          // "Exit"
    TPanel* ProgressPanel;
    TLabel* Label2;  // "Capturing Color Image..."
    TProgressBar* ProgressBar1;
    // What keeps the capture from going on: a wheel that is not connected
    // or does not answer. Hidden while all is well.
    TLabel* WheelText;

    // ---- State ------------------------------------------------------------
    std::uint32_t PlaneCapacity = kColorPlanePixels;
    std::int32_t SettleCount = 0;
    HPALETTE RedPalette = nullptr;
    HPALETTE GreenPalette = nullptr;
    HPALETTE BluePalette = nullptr;
    TBitmap* LargeBitmaps[4] = {};  // 4904 x 3280: "Full Resolution"
    TBitmap* SmallBitmaps[4] = {};  // 1632 x 1092: "Fast Scan", "HDR Scan"
    XI_IMG CompositeImage{};
    FixedBuffer RedPlane{kColorPlanePixels};
    FixedBuffer GreenPlane{kColorPlanePixels};
    FixedBuffer BluePlane{kColorPlanePixels};
    FixedBuffer CompositePlane{kColorCompositeBytes};  // blue, green, red per pixel
    // 0 none, 1 red, 2 green, 3 blue: the channel the next displayed frame becomes.
    std::int32_t CaptureRequest = 0;
    // The capture switched the camera's automatic tone mapping off and has
    // not yet given it back.
    std::uint8_t ToneMappingHeld = 0;
    // When the sequencer began waiting for the wheel (GetTickCount).
    std::uint32_t WheelWaitStart = 0;
    // A channel arrived since CompositePlane was last made from the planes.
    std::uint8_t CompositeStale = 0;

    // ---- Reached by the live view ----
    // The hand-off of one channel: byteCount bytes of bitsPerPixel-bit
    // pixels, a frame of width x height (0 x 0: the composite's own size).
    void StoreFilter1Image(std::uint8_t* data, std::int32_t byteCount, std::int32_t bitsPerPixel,
                           std::uint32_t width = 0, std::uint32_t height = 0);
    void StoreFilter2Image(std::uint8_t* data, std::int32_t byteCount, std::int32_t bitsPerPixel,
                           std::uint32_t width = 0, std::uint32_t height = 0);
    void StoreFilter3Image(std::uint8_t* data, std::int32_t byteCount, std::int32_t bitsPerPixel,
                           std::uint32_t width = 0, std::uint32_t height = 0);
    void StepColorSequence();

    // ---- Members ----
    void PrepareCapture();
    void ClearCapture();
    void ShowFilterImage1();
    void ShowFilterImage2();
    void ShowFilterImage3();
    // CompositePlane made from the three planes, when a channel arrived
    // since; everything that shows or saves the composite asks first.
    void BuildComposite();
    void ShowComposite();
    void ShowProgress(std::int32_t percent, bool visible);
    void ApplyStartLayout();
    void ApplyCaptureLayout();
    void StartColorSequence();
    void DisableCaptureButtons();
    void EnableResultButtons();
    void CreateBitmaps();
    void InitImageRecord();
    // The wheel's trouble, if any, in WheelText while the sequencer waits
    // for the wheel (waiting), hidden otherwise.
    void ShowWheelState(bool waiting);

    // ---- Event handlers ----
    void FormShow(TObject* Sender);
    void FormHide(TObject* Sender);
    void FormKeyPress(TObject* Sender, char& Key);
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button3Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);
    void Button6Click(TObject* Sender);
    // "Begin Capture" / "Re-capture"; also run by the 's' keys of the other windows.
    void Button7Click(TObject* Sender);

private:
    void ZeroPlanes();
    void StoreChannel(std::int32_t channel, std::uint8_t* data, std::int32_t byteCount, std::int32_t bitsPerPixel,
                      std::uint32_t width, std::uint32_t height);
    void ShowPlane(TPanel* panel, TImage* image, HPALETTE palette, const std::uint8_t* plane);
    void ManualCapture(std::int32_t channel);
};

extern TFilterForm* FilterForm;
