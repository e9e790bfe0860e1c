#pragma once
#include <functional>

#include "camera/Simplelink.h"
#include "platform/vcl/Vcl.h"

// The engineering window. Its memo is the program-wide log; the window is
// never shown in normal operation but receives every line, its labels are
// written and its serial test link's timer ticks. Beside them it carries a
// board of test controls that drive the cameras, the display size, the
// filter wheel's line and a few tuning values directly. Those that act on
// The Imaging Source do so only while a camera of that family is open, and
// every typed number is read by the saturating parser.
class TDebug : public TForm {
public:
    explicit TDebug(TComponent* Owner);
    ~TDebug() override;

    TMemo* Memo1;
    TChart* Chart1;
    TLineSeries* Series1;
    TLabel* FPSLabel;  // the Ximea camera's frame rate
    TLabel* Label24;   // frames taken by the frame timer of The Imaging Source
    TLabel* Label26;   // frames it missed
    TLabel* DMXHeightLabel;  // the camera panel of The Imaging Source, as last sized
    TLabel* DMXWidthLabel;
    TLabel* Label20;  // the main window's scroll box, height and width
    TLabel* Label21;

    // ---- Camera formats, modes and dialogs of The Imaging Source ----
    TComboBox* ComboBox1;  // "Mode:" "0".."7"
    TComboBox* ToneMapBox;
    TRadioGroup* RadioGroup1;  // "Binning Select"
    TComboBox* ComboBox3;      // video formats
    TButton* Button17;         // "Update Camera Mode"
    TButton* Button18;         // "Print Available Camera Formats"
    TEdit* Edit5;              // a video format by name
    TButton* Button19;         // "Override Mode"
    TButton* Button25;         // "Show Device Property Dlg"
    TButton* Button26;         // "Show Internal Property Page"
    TButton* Button27;         // "Show Video Properties"
    TButton* Button28;         // "Save Device Settings"
    TButton* Button32;         // "Show Frame Filters"
    TAbVSlider* AbVSlider1;    // exposure, seconds

    // ---- Display size of the camera panel ----
    TEdit* Edit6;  // height
    TEdit* Edit7;  // width
    TButton* Button20;  // "Force Change"
    TButton* Button21;  // "Force UP" (height)
    TButton* Button22;  // "Force DOWN" (height)
    TButton* Button23;  // "Force UP" (width)
    TButton* Button24;  // "Force DOWN" (width)
    TEdit* Edit8;

    // ---- Tests of other parts ----
    TButton* Button1;  // "Test HDR"
    TButton* Button2;  // "Open AVI"
    TButton* Button4;  // "StopRecord"
    TButton* Button5;  // "AddFrame"
    TCheckBox* Vexaexport;
    TButton* Button3;  // "save PNG"
    TButton* Button6;  // "Print Time"
    TButton* Button9;  // "EXIF test"
    TButton* Button29;  // "DebugInspectorFlag"

    // ---- Integration ----
    TPanel* IntHoldPanel;  // "Mask" / "Masked"
    TEdit* IntClipEdit;
    TEdit* IntMinBlackEdit;
    TCheckBox* EnableContrastCheck;
    TCheckBox* GammaCurveCheck;
    TTrackBar* TrackBar1;
    TEdit* Edit9;      // brightness multiplier of Fast Scan
    TButton* Button30;  // "Override"
    TLabel* Label28;   // the multiplier in force
    TEdit* Edit10;     // frame-timer interval of The Imaging Source, ms
    TButton* Button31;  // "Update"

    // ---- Filter-wheel test link ----
    TEdit* Edit4;       // port
    TComboBox* ComboBox2;  // baud: "9600", "115200"
    TButton* Button12;  // "Connect to Filter Wheel" / "Disconnect Filter Wheel"
    TLabel* Label13;    // "-Disconnected-" / "+Connected+"
    TLabel* Label14;    // the last two bytes received
    TButton* Button13;  // "Clear"
    TButton* Button14;  // "Green"
    TButton* Button15;  // "Red"
    TButton* Button16;  // "Blue"
    TTimer* ComPortTimer;
    TTimer* FPSTimer;

    // ---- Colour-composite gains, percent ----
    TTrackBar* TrackBar2;  // red
    TTrackBar* TrackBar3;  // green
    TTrackBar* TrackBar4;  // blue
    TLabel* Label35;
    TLabel* Label37;
    TLabel* Label39;
    TCheckBox* WDRCheck;

    void ComboBox1Change(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);
    void Button6Click(TObject* Sender);
    void Button9Click(TObject* Sender);
    void IntHoldPanelClick(TObject* Sender);
    void Button12Click(TObject* Sender);
    void Button13Click(TObject* Sender);
    void Button14Click(TObject* Sender);
    void Button15Click(TObject* Sender);
    void Button16Click(TObject* Sender);
    void ComPortTimerTimer(TObject* Sender);
    void Button17Click(TObject* Sender);
    void Button18Click(TObject* Sender);
    void AbVSlider1ValueChange(TObject* Sender);
    void Button19Click(TObject* Sender);
    void Button20Click(TObject* Sender);
    void Button21Click(TObject* Sender);
    void Button22Click(TObject* Sender);
    void Button23Click(TObject* Sender);
    void Button24Click(TObject* Sender);
    void Button25Click(TObject* Sender);
    void Button26Click(TObject* Sender);
    void Button27Click(TObject* Sender);
    void Button28Click(TObject* Sender);
    void Button32Click(TObject* Sender);
    void Button30Click(TObject* Sender);
    void Button31Click(TObject* Sender);
    void TrackBar2Change(TObject* Sender);
    void TrackBar3Change(TObject* Sender);
    void TrackBar4Change(TObject* Sender);

    // The main window's 8-bit gamma table as a curve in the chart.
    void PlotGammaCurve();

private:
    // The camera panel at the size in the two edits, one of them first
    // stepped by `step` and written back.
    void ForceDisplaySize(TEdit* stepped, int step);
    void SendToDebugLink(char letter);
    // One of the library's dialogs or settings files, while a camera of
    // The Imaging Source is open.
    void ShowLibraryDialog(std::int32_t index);
    // A colour gain from its bar, shown in the label below it.
    void SetColorGain(const TTrackBar* bar, TLabel* label, std::int32_t& gain);
};

extern TDebug* Debug;

// The debug unit's own serial link: built by the unit's initialisation
// before any window exists, destroyed by its finalisation after the last.
extern CSimpleLink* DebugLink;
void InitializeDebugFormUnit();
void FinalizeDebugFormUnit();

// Appends one line, exactly as the caller formed it, to the program log.
// Lines logged before the debug window exists are kept and handed to its
// memo when it is created. With HALVORN_LOG_STDERR=1 each line is also
// written to standard error.
void Log(const String& line);
