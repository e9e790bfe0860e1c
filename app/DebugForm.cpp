/*
 * Builds the engineering window in code, wires each control to a handler and implements the
 * handlers, most of which pass a typed or chosen value to the global Capture object, often only
 * while TISOpen() is true. Log is the program's log sink: until Debug points at a window with a
 * memo, lines queue in a function-local vector, which the constructor empties into Memo1 as its
 * last step. The unit also owns DebugLink, created by InitializeDebugFormUnit and deleted by
 * FinalizeDebugFormUnit. The connect button opens and closes it, four buttons write one letter
 * each, and ComPortTimer polls it every 100 ms. Typed numbers are read by Decimal::Atoi and then
 * range-checked or clamped before use.
 */
#include "app/DebugForm.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/Decimal.h"
#include "app/Lifecycle.h"
#include "app/digitallumora.h"
#include "camera/TISCamera.h"
#include "windows/FormBuilding.h"
#include "windows/SetupAltForm.h"

// Never pointed at a window in this unit. Log reads it, and the destructor resets it only when it
// still points at the window being destroyed.
TDebug* Debug = nullptr;
CSimpleLink* DebugLink = nullptr;

namespace {

// The test link's state, kept by the unit beside DebugLink.
std::uint8_t DebugLinkConnected = 0;
// Written by Button12Click before it opens or closes the link. After the range check there, the
// port is always 0..65535.
std::int32_t DebugLinkPort = 0;
std::uint32_t DebugLinkBaud = 0;

// Largest side ForceDisplaySize will send. A side at 65535 stepped up becomes 65536 and the whole
// request is dropped.
constexpr int kMaxDisplaySide = 65535;
// Button19Click sends a typed format name only up to this length. A longer name is ignored, with
// nothing logged.
constexpr std::size_t kMaxFormatName = 128;

// A function-local static is built on first use, so Log can queue lines even when it is called
// during another unit's static initialisation. The order of such initialisation across units is
// unspecified.
std::vector<String>& PendingLines()
{
    static std::vector<String> lines;
    return lines;
}

bool MirrorToStderr()
{
    // Evaluated once, on the first call, and the C++ language makes that first evaluation
    // thread-safe. Changing the variable afterwards has no effect. Only the exact text "1" turns
    // mirroring on; "true" or "01" do not.
    static const bool mirror = [] {
        const char* v = std::getenv("HALVORN_LOG_STDERR");
        return v && std::strcmp(v, "1") == 0;
    }();
    return mirror;
}

template <class T>
T* Make(TDebug* form, int left, int top, int width, int height)
{
    return MakeControl<T>(form, form, left, top, width, height);
}

// The default width of 169 is used by the button columns at x=768 and x=1000.
TButton* AddButton(TDebug* form, const char* caption, int left, int top, int width = 169, int height = 25)
{
    return MakeCaptioned<TButton>(form, form, caption, left, top, width, height);
}

TEdit* AddEdit(TDebug* form, const char* text, int left, int top, int width = 57)
{
    auto* edit = Make<TEdit>(form, left, top, width, 21);
    edit->SetText(text);
    return edit;
}

// Items are added in the order given, so an item's index is its position in the list.
// Button12Click relies on this: index 0 of ComboBox2 is "9600".
TComboBox* AddList(TDebug* form, std::initializer_list<const char*> items, int left, int top, int width)
{
    auto* box = Make<TComboBox>(form, left, top, width, 21);
    box->SetStyle(csDropDownList);
    for (const char* item : items)
        box->Items()->Add(item);
    return box;
}

TCheckBox* AddCheck(TDebug* form, const char* caption, int left, int top, int width = 150)
{
    return MakeCaptioned<TCheckBox>(form, form, caption, left, top, width, 17);
}

// Range 0..100, starting at 100, to match the "100" caption built beside each bar. Moving the bar
// is the only thing that writes a gain, so building it writes none.
TTrackBar* AddGainBar(TDebug* form, int left, int top)
{
    auto* bar = Make<TTrackBar>(form, left, top, 150, 25);
    bar->SetMin(0);
    bar->SetMax(100);
    bar->SetPosition(100);
    bar->SetFrequency(10);
    return bar;
}

// An edit's text as atoi reads it, saturating at the limits of 32 bits.
std::int32_t EditNumber(const TEdit* edit)
{
    // For example, "12abc" gives 12, "abc" gives 0 and "99999999999" gives 2147483647.
    return Decimal::Atoi<std::int32_t>(edit->Text());
}

}  // namespace

void InitializeDebugFormUnit()
{
    // Calling it again keeps the existing link instead of replacing it.
    if (!DebugLink)
        DebugLink = new CSimpleLink();
}

void FinalizeDebugFormUnit()
{
    delete DebugLink;  // closes its port if a test left it open
    DebugLink = nullptr;
    // Reset so that, if the unit is initialised again, the next press of Button12 opens the new
    // link instead of trying to close it.
    DebugLinkConnected = 0;
    NoteLifecycle("DebugLink destroyed");
}

// The constructor runs in a fixed order: it builds every control at fixed pixel positions, sets
// the initial selections, attaches the handlers, and only then drains the queued log lines.
TDebug::TDebug(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Debug Window");
    SetBounds(459, 260, 1294, 771);
    SetColor(clAqua);
    SetFormStyle(fsStayOnTop);
    Font()->SetHeight(-11);

    Memo1 = new TMemo(this);
    Memo1->SetParent(this);
    Memo1->SetBounds(8, 24, 353, 309);
    // A vertical scroll bar is added because the log only ever grows.
    Memo1->SetScrollBars(ssVertical);

    Chart1 = Make<TChart>(this, 8, 344, 353, 209);
    Chart1->SetTitleVisible(false);
    Chart1->SetLegendVisible(false);
    Chart1->SetView3D(false);
    Chart1->SetBackWallTransparent(true);
    // Filled by PlotGammaCurve. SetParentChart attaches the series to Chart1.
    Series1 = new TLineSeries(this);
    Series1->SetSeriesColor(clRed);
    Series1->SetMarksVisible(false);
    Series1->SetPointerVisible(false);
    Series1->SetParentChart(Chart1);

    // Live figures written by the acquisition, each beside its caption,
    // clear of the longest one.
    MakeLabel(this, this, "FPS:", 376, 24);
    FPSLabel = MakeLabel(this, this, "000FPS", 488, 24);
    MakeLabel(this, this, "TIS Grabbed Frames:", 376, 48);
    Label24 = MakeLabel(this, this, "---", 488, 48);
    MakeLabel(this, this, "TIS Failed Frames:", 376, 72);
    Label26 = MakeLabel(this, this, "0", 488, 72);
    MakeLabel(this, this, "DMX Panel Height:", 376, 96);
    DMXHeightLabel = MakeLabel(this, this, "------", 488, 96);
    MakeLabel(this, this, "DMX Panel Width:", 376, 120);
    DMXWidthLabel = MakeLabel(this, this, "------", 488, 120);
    MakeLabel(this, this, "ScrollBox1 Height:", 376, 144);
    Label20 = MakeLabel(this, this, "-----", 488, 144);
    MakeLabel(this, this, "ScrollBox1 Width:", 376, 168);
    Label21 = MakeLabel(this, this, "-----", 488, 168);

    // The camera panel's size, typed beside the figures it changes.
    Edit6 = AddEdit(this, "5472", 536, 92);
    Button21 = AddButton(this, "Force UP", 600, 92, 65, 21);
    Button22 = AddButton(this, "Force DOWN", 669, 92, 75, 21);
    Edit7 = AddEdit(this, "3648", 536, 116);
    Button23 = AddButton(this, "Force UP", 600, 116, 65, 21);
    Button24 = AddButton(this, "Force DOWN", 669, 116, 75, 21);
    Button20 = AddButton(this, "Force Change", 600, 140, 144, 21);
    MakeLabel(this, this, "Fit to Window Scale Step Percentage:", 376, 196);
    Edit8 = AddEdit(this, "25", 576, 192, 41);

    // Modes, tone mapping and integration.
    MakeLabel(this, this, "Mode:", 376, 228);
    // ComboBox1Change sends the selected index as the mode number, which works only because the
    // items are "0".."7" in order.
    ComboBox1 = AddList(this, {"0", "1", "2", "3", "4", "5", "6", "7"}, 416, 224, 57);
    MakeLabel(this, this, "Tone Map:", 488, 228);
    ToneMapBox = AddList(this,
                         {"Default", "Histogram cutoff", "Average", "color stacking", "color stacking (weighted)",
                          "color stacking (clip bias)"},
                         544, 224, 161);
    // The panel acts as a toggle button. IntHoldPanelClick switches its caption between "Mask" and
    // "Masked".
    IntHoldPanel = Make<TPanel>(this, 376, 260, 73, 25);
    IntHoldPanel->SetCaption("Mask");
    MakeLabel(this, this, "Integrated Clip Limit:", 376, 296);
    IntClipEdit = AddEdit(this, "250", 544, 292);
    MakeLabel(this, this, "Integrate Min Black Level:", 376, 320);
    IntMinBlackEdit = AddEdit(this, "20", 544, 316);
    MakeLabel(this, this, "Center Contrast:", 376, 344);
    EnableContrastCheck = AddCheck(this, "Enable", 544, 344, 73);
    GammaCurveCheck = AddCheck(this, "Render Gamma Curve", 376, 368);
    TrackBar1 = Make<TTrackBar>(this, 376, 392, 241, 25);
    TrackBar1->SetMin(1);
    TrackBar1->SetMax(99);
    TrackBar1->SetPosition(50);
    MakeLabel(this, this, "Integration Brightness Mulitplier:", 376, 432);
    Edit9 = AddEdit(this, "1", 544, 428, 41);
    Button30 = AddButton(this, "Override", 592, 428, 65, 21);
    Label28 = MakeLabel(this, this, "1", 664, 432);
    MakeLabel(this, this, "Override Frame Timer:", 376, 460);
    Edit10 = AddEdit(this, "10", 544, 456, 41);
    Button31 = AddButton(this, "Update", 592, 456, 65, 21);

    // Colour-composite gains.
    MakeLabel(this, this, "Red:", 376, 500);
    TrackBar2 = AddGainBar(this, 408, 496);
    Label35 = MakeLabel(this, this, "100", 568, 500);
    MakeLabel(this, this, "Grn:", 376, 532);
    TrackBar3 = AddGainBar(this, 408, 528);
    Label37 = MakeLabel(this, this, "100", 568, 532);
    MakeLabel(this, this, "Blu:", 376, 564);
    TrackBar4 = AddGainBar(this, 408, 560);
    Label39 = MakeLabel(this, this, "100", 568, 564);
    WDRCheck = AddCheck(this, "WDR (auto)", 376, 600, 97);
    WDRCheck->SetEnabled(false);

    // Tests of other parts of the station.
    Vexaexport = AddCheck(this, "Export to Vexa on Save", 8, 560);
    Button1 = AddButton(this, "Test HDR", 8, 584, 81);
    Button2 = AddButton(this, "Open AVI", 96, 584, 81);
    Button4 = AddButton(this, "StopRecord", 184, 584, 81);
    Button5 = AddButton(this, "AddFrame", 272, 584, 81);
    Button3 = AddButton(this, "save PNG", 8, 616, 81);
    Button6 = AddButton(this, "Print Time", 96, 616, 81);
    Button9 = AddButton(this, "EXIF test", 184, 616, 81);
    Button29 = AddButton(this, "DebugInspectorFlag", 8, 648, 169);
    Button29->SetHint("Add to Flag count to trigger in-process one-time debug messages");
    Button29->SetShowHint(true);

    // The filter wheel's line, driven by hand.
    MakeLabel(this, this, "Com Port:", 768, 28);
    Edit4 = AddEdit(this, "3", 840, 24, 41);
    MakeLabel(this, this, "Baud Rate:", 768, 56);
    ComboBox2 = AddList(this, {"9600", "115200"}, 840, 52, 81);
    Button12 = AddButton(this, "Connect to Filter Wheel", 768, 80);
    Button12->SetVisible(false);
    // The link's state and last bytes after its port, before the column
    // of buttons at 1000.
    Label13 = MakeLabel(this, this, "-Disconnected-", 888, 28);
    Label14 = MakeLabel(this, this, "00", 968, 28);
    Button13 = AddButton(this, "Clear", 768, 112, 57);
    Button14 = AddButton(this, "Green", 829, 112, 57);
    Button15 = AddButton(this, "Red", 890, 112, 57);
    Button16 = AddButton(this, "Blue", 951, 112, 57);
    for (TButton* b : {Button13, Button14, Button15, Button16})
        b->SetVisible(false);
    // The timer ticks from the moment it is created. Each tick returns at once while the link is
    // closed.
    ComPortTimer = new TTimer(this);
    ComPortTimer->SetInterval(100);
    FPSTimer = new TTimer(this);
    // A 10 s interval, created disabled, with no handler attached in this unit.
    FPSTimer->SetInterval(10000);
    FPSTimer->SetEnabled(false);

    // Video formats and the library's dialogs of The Imaging Source.
    RadioGroup1 = Make<TRadioGroup>(this, 768, 152, 185, 105);
    RadioGroup1->SetCaption("Binning Select");
    for (const char* item : {"Binning Disabled", "Binning 2", "Binning 3", "Binning 4"})
        RadioGroup1->Items()->Add(item);
    RadioGroup1->SetItemIndex(0);
    // Built with Make rather than AddList, so it keeps the default style instead of a drop-down
    // list.
    ComboBox3 = Make<TComboBox>(this, 768, 268, 185, 21);
    for (const char* item : {"Y800 (5472x3648)", "Y800 (2736x1824)", "Y800 (1824x1216)", "Y800 (1280x1024)",
                             "Y800 (640x480)", "Y16 (5472x3648)", "Y16 (2736x1824)", "Y16 (1824x1216)",
                             "Y16 (1280x1024)", "Y16 (640x480)", "FAIL TEST"})
        ComboBox3->Items()->Add(item);
    ComboBox3->SetText("Y800 (5472x3648)");
    Button17 = AddButton(this, "Update Camera Mode", 768, 296);
    Button18 = AddButton(this, "Print Available Camera Formats", 768, 328);
    Edit5 = AddEdit(this, "Y800 (2736x1824) [Binning 2x]", 768, 368, 185);
    Button19 = AddButton(this, "Override Mode", 768, 396);
    Button25 = AddButton(this, "Show Device Property Dlg", 1000, 24);
    Button26 = AddButton(this, "Show Internal Property Page", 1000, 56);
    Button27 = AddButton(this, "Show Video Properties", 1000, 88);
    Button28 = AddButton(this, "Save Device Settings", 1000, 120);
    Button32 = AddButton(this, "Show Frame Filters", 1000, 152);
    AbVSlider1 = Make<TAbVSlider>(this, 1200, 24, 73, 329);
    AbVSlider1->SetDigitalFrom(1);
    AbVSlider1->SetDigitalTo(121);
    AbVSlider1->SetValueFrom(0.000001);
    AbVSlider1->SetValueTo(1.0);
    // Starts at the bottom of the value range, 0.000001 s.
    AbVSlider1->SetValue(0.000001);
    AbVSlider1->SetUnit("Sec");

    // As the layout's constructor leaves them.
    ComboBox1->SetItemIndex(0);
    ToneMapBox->SetItemIndex(1);
    // Edit4 ends up at "5", not the "3" it was built with.
    Edit4->SetText("5");
    ComboBox2->SetItemIndex(1);

    // The handlers are attached only after every initial value is set, so none of the
    // SetItemIndex, SetText or SetPosition calls above can run a handler or reach Capture.
    ComboBox1->OnChange = [this](TObject* s) { ComboBox1Change(s); };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    Button4->OnClick = [this](TObject* s) { Button4Click(s); };
    Button5->OnClick = [this](TObject* s) { Button5Click(s); };
    Button6->OnClick = [this](TObject* s) { Button6Click(s); };
    Button9->OnClick = [this](TObject* s) { Button9Click(s); };
    IntHoldPanel->OnClick = [this](TObject* s) { IntHoldPanelClick(s); };
    Button12->OnClick = [this](TObject* s) { Button12Click(s); };
    Button13->OnClick = [this](TObject* s) { Button13Click(s); };
    Button14->OnClick = [this](TObject* s) { Button14Click(s); };
    Button15->OnClick = [this](TObject* s) { Button15Click(s); };
    Button16->OnClick = [this](TObject* s) { Button16Click(s); };
    ComPortTimer->OnTimer = [this](TObject* s) { ComPortTimerTimer(s); };
    Button17->OnClick = [this](TObject* s) { Button17Click(s); };
    Button18->OnClick = [this](TObject* s) { Button18Click(s); };
    AbVSlider1->OnValueChange = [this](TObject* s) { AbVSlider1ValueChange(s); };
    Button19->OnClick = [this](TObject* s) { Button19Click(s); };
    Button20->OnClick = [this](TObject* s) { Button20Click(s); };
    Button21->OnClick = [this](TObject* s) { Button21Click(s); };
    Button22->OnClick = [this](TObject* s) { Button22Click(s); };
    Button23->OnClick = [this](TObject* s) { Button23Click(s); };
    Button24->OnClick = [this](TObject* s) { Button24Click(s); };
    Button25->OnClick = [this](TObject* s) { Button25Click(s); };
    Button26->OnClick = [this](TObject* s) { Button26Click(s); };
    Button27->OnClick = [this](TObject* s) { Button27Click(s); };
    Button28->OnClick = [this](TObject* s) { Button28Click(s); };
    Button32->OnClick = [this](TObject* s) { Button32Click(s); };
    Button30->OnClick = [this](TObject* s) { Button30Click(s); };
    Button31->OnClick = [this](TObject* s) { Button31Click(s); };
    TrackBar2->OnChange = [this](TObject* s) { TrackBar2Change(s); };
    TrackBar3->OnChange = [this](TObject* s) { TrackBar3Change(s); };
    TrackBar4->OnChange = [this](TObject* s) { TrackBar4Change(s); };

    // Lines are drained in the order they were logged. The vector is then cleared so that another
    // window does not show them again. A line logged before Debug points at this window still
    // queues and is not drained here.
    for (const String& line : PendingLines())
        Memo1->Lines()->Add(line);
    PendingLines().clear();
}

TDebug::~TDebug()
{
    NoteLifecycle("TDebug destroyed");
    // Destroying a window that Debug does not point at leaves Debug unchanged. Once Debug is
    // cleared, Log queues lines again.
    if (Debug == this)
        Debug = nullptr;
}

// ---- Modes, formats and dialogs --------------------------------------------------

void TDebug::ComboBox1Change(TObject*)
{
    Capture->SetCameraModeIndex(ComboBox1->ItemIndex());
}

void TDebug::Button17Click(TObject*)
{
    // With no item selected, the full-size Y800 name is sent instead of the box's text.
    String name = ComboBox3->ItemIndex() < 0 ? String("Y800 (5472x3648)") : ComboBox3->Text();
    // Index 0, or any index outside 1..3, adds no suffix. For example, "Y16 (2736x1824)" with
    // "Binning 2" selected becomes "Y16 (2736x1824) [Binning 2x]", the same form as Edit5's
    // default text.
    switch (RadioGroup1->ItemIndex()) {
    case 1: name += " [Binning 2x]"; break;
    case 2: name += " [Binning 3x]"; break;
    case 3: name += " [Binning 4x]"; break;
    default: break;
    }
    Capture->SetTISVideoFormat(name);
}

void TDebug::Button18Click(TObject*)
{
    // Without a camera of The Imaging Source the list says so in the log.
    Capture->ListTISFormats();
}

void TDebug::Button19Click(TObject*)
{
    const String name = Edit5->Text();
    if (name.size() <= kMaxFormatName)
        Capture->SetTISVideoFormat(name);
}

// Indices 0..4 match the five buttons in the column at x=1000, from top to bottom.
void TDebug::ShowLibraryDialog(std::int32_t index)
{
    if (TISOpen())
        Capture->ShowTISDialog(index);
}

void TDebug::Button25Click(TObject*)
{
    ShowLibraryDialog(0);
}

void TDebug::Button26Click(TObject*)
{
    ShowLibraryDialog(1);
}

void TDebug::Button27Click(TObject*)
{
    ShowLibraryDialog(2);
}

void TDebug::Button28Click(TObject*)
{
    ShowLibraryDialog(3);
}

void TDebug::Button32Click(TObject*)
{
    ShowLibraryDialog(4);
}

void TDebug::AbVSlider1ValueChange(TObject*)
{
    // Skipped when SetupAlt is null. The value is raised to at least 0.001 s, so every slider
    // value from 0.000001 up to 0.001 sends 0.001.
    if (SetupAlt)
        SetupAlt->AbVExposureSlider->SetValue(std::max(AbVSlider1->Value(), 0.001));
}

// ---- Display size ------------------------------------------------------------------

void TDebug::ForceDisplaySize(TEdit* stepped, int step)
{
    // Each side is checked as it will be sent, after the step: 65535 stepped
    // up and 1 stepped down go nowhere.
    const std::int64_t height = std::int64_t{EditNumber(Edit6)} + (stepped == Edit6 ? step : 0);
    const std::int64_t width = std::int64_t{EditNumber(Edit7)} + (stepped == Edit7 ? step : 0);
    if (height < 1 || height > kMaxDisplaySide || width < 1 || width > kMaxDisplaySide)
        return;
    // Only the stepped edit is rewritten, in plain digits. For example, " 0042x" stepped up reads
    // as 42 and becomes "43".
    if (stepped)
        stepped->SetText(IntToStr(stepped == Edit6 ? height : width));
    // The edit is updated even with no camera open; only the send is skipped. The arguments are
    // passed height first, then width.
    if (TISOpen())
        Capture->ForceDisplaySize(static_cast<int>(height), static_cast<int>(width));
}

void TDebug::Button20Click(TObject*)
{
    ForceDisplaySize(nullptr, 0);
}

void TDebug::Button21Click(TObject*)
{
    ForceDisplaySize(Edit6, 1);
}

void TDebug::Button22Click(TObject*)
{
    ForceDisplaySize(Edit6, -1);
}

void TDebug::Button23Click(TObject*)
{
    ForceDisplaySize(Edit7, 1);
}

void TDebug::Button24Click(TObject*)
{
    ForceDisplaySize(Edit7, -1);
}

// ---- Tests of other parts ------------------------------------------------------------

void TDebug::Button1Click(TObject*)
{
    // Unlike the recording buttons, this one does not check TISOpen().
    Capture->CaptureHDR();
}

void TDebug::Button2Click(TObject*)
{
    if (TISOpen())
        Capture->OpenAviRecording();
}

void TDebug::Button4Click(TObject*)
{
    // A recording is ended whatever became of its camera.
    Capture->StopAviRecording();
}

void TDebug::Button5Click(TObject*)
{
    // A frame is added only when a recording is in progress and the camera is open.
    if (Capture->Recording && TISOpen())
        Capture->AddAviFrame();
}

void TDebug::Button6Click(TObject*)
{
    // The time of day is scaled by 86400 seconds per day. For example, 0.5 gives 43200 s, which is
    // logged as "12:00:00" and then as "43200".
    const double seconds = TimeOfDay() * 24 * 60 * 60;
    // The clamp keeps the hours within 0..23 even if the value reaches a full day.
    const long whole = std::clamp(static_cast<long>(seconds), 0L, 86399L);
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    Log(text);
    Log(Decimal::General(seconds));
}

void TDebug::Button9Click(TObject*)
{
    Capture->ExifTest();
}

void TDebug::IntHoldPanelClick(TObject*)
{
    TCapture* c = Capture;
    // A press while not held and integrating holds the integration. Any other press, whether
    // already held or not integrating, clears the flag and restores the caption. HoldIntegration
    // runs before the flag is set.
    if (!c->IntegrationHold && c->Integrating) {
        c->HoldIntegration();
        c->IntegrationHold = 1;
        IntHoldPanel->SetCaption("Masked");
        IntHoldPanel->Font()->SetColor(clRed);
    } else {
        c->IntegrationHold = 0;
        IntHoldPanel->SetCaption("Mask");
        IntHoldPanel->Font()->SetColor(clWindowText);
    }
}

void TDebug::Button30Click(TObject*)
{
    // "0" gives 1, "300" gives 255 and "abc" reads as 0 and gives 1. The label shows the clamped
    // value, not the typed one.
    const std::int32_t gain = std::clamp(EditNumber(Edit9), 1, 255);
    Capture->FastScanGain = gain;
    Label28->SetCaption(IntToStr(gain));
}

void TDebug::Button31Click(TObject*)
{
    // Clamped to 1..1000 ms. For example, "5000" sets 1000.
    Capture->TISFrameTimer->SetInterval(static_cast<unsigned>(std::clamp(EditNumber(Edit10), 1, 1000)));
}

void TDebug::SetColorGain(const TTrackBar* bar, TLabel* label, std::int32_t& gain)
{
    // The gain is written straight into the Capture field passed by reference. It is always
    // 0..100, the range of the bar.
    gain = bar->Position();
    label->SetCaption(IntToStr(gain));
}

void TDebug::TrackBar2Change(TObject*)
{
    SetColorGain(TrackBar2, Label35, Capture->ColorGainRed);
}

void TDebug::TrackBar3Change(TObject*)
{
    SetColorGain(TrackBar3, Label37, Capture->ColorGainGreen);
}

void TDebug::TrackBar4Change(TObject*)
{
    SetColorGain(TrackBar4, Label39, Capture->ColorGainBlue);
}

void TDebug::PlotGammaCurve()
{
    // The series is cleared first so that repeated calls replace the curve instead of adding to
    // it. The loop reads GammaLUT[0] to GammaLUT[255].
    Series1->Clear();
    for (int i = 0; i < 256; ++i)
        Series1->AddXY(i, Capture->GammaLUT[i], "", clRed);
}

// ---- Filter-wheel test link ---------------------------------------------------------------

void TDebug::Button12Click(TObject*)
{
    // The magnitude is taken in 64 bits: the most negative number has none
    // in 32.
    const std::int64_t port = std::abs(std::int64_t{EditNumber(Edit4)});
    // A minus sign is ignored, so "-3" selects port 3. A port of 65536 or more ends the press with
    // no change at all.
    if (port >= 65536)
        return;
    DebugLinkPort = static_cast<std::int32_t>(port);
    DebugLinkBaud = ComboBox2->ItemIndex() == 0 ? 9600 : 115200;
    // When the link is connected, a press always disconnects, whatever port or baud rate is now
    // selected. The new values are stored before that happens.
    if (DebugLinkConnected) {
        DebugLink->Close();
        Button12->SetCaption("Connect to Filter Wheel");
        Label13->SetCaption("-Disconnected-");
        DebugLinkConnected = 0;
        return;
    }
    DebugLink->Open(DebugLinkPort, DebugLinkBaud);
    // Success is judged by IsOpen after Open, not by anything Open returns.
    if (DebugLink->IsOpen()) {
        Button12->SetCaption("Disconnect Filter Wheel");
        Label13->SetCaption("+Connected+");
        DebugLinkConnected = 1;
    } else {
        DebugLinkConnected = 0;
    }
}

void TDebug::SendToDebugLink(char letter)
{
    // Writes one byte: 'C', 'G', 'R' or 'B' for Clear, Green, Red and Blue. Nothing is sent while
    // the link is closed.
    if (DebugLink && DebugLink->IsOpen())
        DebugLink->Write(&letter, 1);
}

void TDebug::Button13Click(TObject*)
{
    SendToDebugLink('C');
}

void TDebug::Button14Click(TObject*)
{
    SendToDebugLink('G');
}

void TDebug::Button15Click(TObject*)
{
    SendToDebugLink('R');
}

void TDebug::Button16Click(TObject*)
{
    SendToDebugLink('B');
}

void TDebug::ComPortTimerTimer(TObject*)
{
    if (!DebugLink || !DebugLink->IsOpen())
        return;
    // The last non-zero byte before the final one, then the last non-zero
    // byte of all: two characters, or nothing when the first is missing.
    char shown[2] = {0, 0};
    bool readDriver = false;
    while (DebugLink->BytesAvailable() != 0) {
        // The driver is read once per tick (a buffer's worth, more than the
        // fastest line brings in 100 ms): a line that never stops talking
        // must not hold the user interface here.
        if (DebugLink->Buffered() == 0) {
            if (readDriver)
                break;
            readDriver = true;
        }
        std::uint8_t byte = 0;
        if (!DebugLink->TakeByte(byte))
            break;
        // Every byte shifts the pair, but only a non-zero byte replaces the second character. For
        // example, 'A' followed by a zero byte gives "AA", while 'A' alone leaves the first
        // character empty and shows nothing.
        shown[0] = shown[1];
        if (byte != 0)
            shown[1] = static_cast<char>(byte);
    }
    // The caption is rewritten on every tick while the link is open, so a tick that receives no
    // bytes clears it.
    Label14->SetCaption(shown[0] != 0 ? String(shown, 2) : String());
}

void Log(const String& line)
{
    // The stderr copy is written first, whether or not a window exists.
    if (MirrorToStderr()) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
    // Without a window and its memo, lines queue with no limit until a TDebug is constructed.
    if (Debug && Debug->Memo1)
        Debug->Memo1->Lines()->Add(line);
    else
        PendingLines().push_back(line);
}
