/*
 * Builds and runs a stay-on-top camera control panel whose controls all drive the global Capture
 * object. The constructor places every control at fixed client coordinates and wires each event to
 * a member handler through lambdas. Exposure, gain and gamma sliders push their values to the
 * camera as they move. Each value box has an "=" button that parses the box's text in the C locale
 * and moves its slider. The button panels pause or resume live view, save images, and start, pause
 * or reset integration, also updating the integration window while it exists. Range check boxes
 * and the UV, HDR and video modes rewrite the exposure slider's digit and value ranges, and
 * DockAtMainWindow fixes the panel's place and height, which Button1Click later uses to collapse
 * and expand it.
 */
#include "windows/SetupAltForm.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "app/Decimal.h"
#include "app/digitallumora.h"
#include "camera/FilterFrm.h"
#include "windows/IntegrationFrm.h"
#include "windows/FormBuilding.h"
#include "windows/PreviewFrm.h"
#include "windows/QuickPrefFrm.h"
#include "windows/wdrfrm.h"

TSetupAlt* SetupAlt = nullptr;

namespace {

// Status and slider colours; kGrey, kRed and kGreen mark the integration states shown by
// ShowIntegrationStatus.
constexpr TColor kGrey = TColorRGB(128, 128, 128);
constexpr TColor kLime = TColorRGB(0, 255, 0);
constexpr TColor kRed = TColorRGB(255, 0, 0);
constexpr TColor kGreen = TColorRGB(0, 128, 0);
constexpr TColor kAqua = TColorRGB(0, 255, 255);
constexpr TColor kNavy = TColorRGB(0, 0, 128);
constexpr TColor kSilver = TColorRGB(192, 192, 192);

// Panel4's two captions: kResumeLive is shown while live view is paused and kPauseLive while it
// runs, and ToggleLive swaps them.
constexpr const char* kPauseLive = "Pause Live";
constexpr const char* kResumeLive = "Resume Live";

// atof of the C library, in the C locale whatever the user's locale is:
// leading blanks, a sign, the longest number prefix; no number gives 0.
// Text that reads as "not a number" counts as no number.
double AtofC(const String& text)
{
    // Created once, on the first call, so every later parse reuses it; strtod_l then always reads
    // '.' as the decimal point whatever the user's locale says.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    const double v = strtod_l(text.c_str(), nullptr, cLocale);
    // Infinity is not caught here; every caller clamps the result to its slider's range
    // afterwards.
    return std::isnan(v) ? 0.0 : v;
}

using Decimal::Fixed;

// Requires Capture to be set. Every branch on this treats any other CameraType as the second
// camera family, which some handlers below hold in a local flag named ximea.
bool IsTIS()
{
    return Capture->CameraType == 2;
}

template <class T>
T* Make(TSetupAlt* form, TWinControl* parent, int left, int top, int width, int height)
{
    return MakeControl<T>(form, parent, left, top, width, height);
}

// A panel used as a button: bold text and a hand cursor. The hint is only set for a non-empty
// string, so passing "" leaves ShowHint off.
TPanel* MakePanel(TSetupAlt* form, int left, int top, int width, int height, const char* caption, const char* hint)
{
    auto* p = Make<TPanel>(form, form, left, top, width, height);
    p->SetCaption(caption);
    p->SetColor(clInactiveCaption);
    p->SetParentFont(false);
    p->Font()->SetHeight(-12);
    p->Font()->SetStyle(TFontStyles{fsBold});
    p->Font()->SetColor(clWindowText);
    p->SetCursor(crHandPoint);
    if (hint && *hint) {
        p->SetHint(hint);
        p->SetShowHint(true);
    }
    return p;
}

// Black box with bold yellow text, 72 x 21, showing "0" until a change handler or SyncSliderEdits
// writes the slider's value into it.
TEdit* MakeValueEdit(TSetupAlt* form, int left, int top)
{
    auto* e = Make<TEdit>(form, form, left, top, 72, 21);
    e->SetText("0");
    e->SetColor(clBlack);
    e->SetParentFont(false);
    e->Font()->SetHeight(-12);
    e->Font()->SetColor(clYellow);
    e->Font()->SetStyle(TFontStyles{fsBold});
    return e;
}

// The "=" button sits just right of its value box, and its click handler reads that box.
TButton* MakeSetButton(TSetupAlt* form, int left, int top, const char* hint)
{
    auto* b = Make<TButton>(form, form, left, top, 24, 21);
    b->SetCaption("=");
    b->SetHint(hint);
    b->SetShowHint(true);
    return b;
}

// Sets both the slider's integer digit range and its value range, plus the navy and lime scheme
// that UseNormalExposureColours restores later. ApplyTallLayout raises the 5 scale steps to 10 at
// large scales.
void SetupSlider(TAbVSlider* s, int digitalFrom, int digitalTo, double valueFrom, double valueTo, double value,
                 const char* name, const char* unit, const char* valueFormat, const char* scaleFormat,
                 const char* hint)
{
    s->SetDigitalFrom(digitalFrom);
    s->SetDigitalTo(digitalTo);
    s->SetValueFrom(valueFrom);
    s->SetValueTo(valueTo);
    s->SetValue(value);
    s->SetSignalName(name);
    s->SetUnit(unit);
    s->SetValueFormat(valueFormat);
    s->SetScaleFormat(scaleFormat);
    s->SetScaleSteps(5);
    s->SetScaleSubSteps(5);
    s->SetHint(hint);
    s->SetShowHint(true);
    s->SetColor(clInactiveCaption);
    s->SetBevelOuterColor(clInactiveCaption);
    s->SetTrenchColor(kNavy);
    s->SetScaleColor(kNavy);
    s->SetScaleFontColor(kNavy);
    s->SetPointerColor(kLime);
    s->SetFocusColor(clBlue);
    s->SetNonFocusColor(clYellow);
    s->SetParentFont(false);
    s->Font()->SetHeight(-11);
    s->Font()->SetColor(clWindowText);
}

// The integration window's controls, while that window exists.
void SetIntegrationStartCaption(const char* caption)
{
    // Each of these helpers does nothing while the Integration window is null, so the panel's
    // buttons work whether or not that window exists.
    if (Integration)
        Integration->Panel1->SetCaption(caption);
}

void SetIntegrationView(int index)
{
    if (Integration)
        Integration->ViewSelect->SetItemIndex(index);
}

void SetIntegrationOverlay(bool on)
{
    if (Integration)
        Integration->ColorOverlay->SetChecked(on);
}

void SetIntegrationMethod(int index)
{
    if (Integration)
        Integration->ComboBox1->SetItemIndex(index);
}

void RefreshIntegrationCounters()
{
    if (Integration)
        Integration->UpdateIntegrationCounters();
}

// The reset of the integration buttons; `toneMappingBack` gives the
// automatic tone-mapping intensity back afterwards (The Imaging Source).
void ResetIntegrationPanels(TSetupAlt& w, bool toneMappingBack)
{
    // Order matters: the view goes back to live (index 0) before the counters are zeroed and
    // refreshed. Integrating is also cleared before ResetIntegration is called.
    TCapture* c = Capture;
    SetIntegrationView(0);
    c->ShowLiveImage();
    if (Integration) {
        Integration->FrameCount = 0;
        Integration->TotalTime = 0;
    }
    RefreshIntegrationCounters();
    w.ShowIntegrationStatus("Not Integrating", kGrey);
    SetIntegrationStartCaption("Start Integration");
    // Same caption form as Panel2Click uses, so the button reads "Start <name>" again.
    w.Panel2->SetCaption("Start " + c->IntegrationName);
    c->Integrating = 0;
    c->ResetIntegration();
    SetIntegrationOverlay(false);
    if (Integration)
        Integration->Panel2->SetEnabled(true);
    // The reset button's text is dimmed until BeginIntegrating runs again and restores
    // clWindowText.
    w.Panel5->Font()->SetColor(clActiveBorder);
    if (IsTIS()) {
        c->TIS_StopIntegration();
        if (toneMappingBack)
            c->SetTISToneMapping(true);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

TSetupAlt::TSetupAlt(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Camera Control");
    SetBorderStyle(bsSingle);
    // With no border icons the window has no system menu or close button, so the program is closed
    // through Panel1.
    SetBorderIcons(TBorderIcons{});
    SetBorderWidth(5);
    SetColor(clSilver);
    Font()->SetHeight(-11);
    SetFormStyle(fsStayOnTop);
    // KeyPreview sends key presses to FormKeyPress before the focused control, so 's' takes a
    // snapshot whichever control has focus.
    SetKeyPreview(true);
    SetBounds(1597, 68, 348, 695);  // client area 322 x 647

    // The frame covers the whole client area; ApplyTallLayout stretches it with the sliders.
    Bevel1 = Make<TBevel>(this, this, 0, 0, 322, 647);
    Bevel1->SetShape(bsFrame);

    // Status strip; collapsing keeps only this.
    StaticTextCamConnected = Make<TStaticText>(this, this, 4, 3, 288, 19);
    StaticTextCamNotConnected = Make<TStaticText>(this, this, 4, 3, 288, 19);
    for (TStaticText* t : {StaticTextCamConnected, StaticTextCamNotConnected}) {
        t->SetAutoSize(false);
        t->SetAlignment(taCenter);
        t->SetColor(clNavy);
        t->SetParentFont(false);
        t->Font()->SetHeight(-13);
        t->Font()->SetStyle(TFontStyles{fsBold});
    }
    StaticTextCamConnected->SetCaption("Camera Connected");
    StaticTextCamConnected->Font()->SetColor(kLime);
    StaticTextCamConnected->SetVisible(false);
    StaticTextCamNotConnected->SetCaption("Camera Not Connected");
    StaticTextCamNotConnected->Font()->SetColor(kRed);

    // Button1 (^) and Button2 (v) overlap, and both call Button1Click. Whichever one is visible
    // shows whether the next click collapses or expands the panel.
    Button1 = Make<TButton>(this, this, 296, 2, 22, 21);
    Button1->SetCaption("^");
    Button2 = Make<TButton>(this, this, 296, 2, 22, 21);
    Button2->SetCaption("v");
    Button2->SetHint("Shrink/Expand window");
    Button2->SetShowHint(true);
    Button2->SetVisible(false);

    // The three sliders, each with its value box and "=" button on top.
    ExpEdit = MakeValueEdit(this, 4, 26);
    ExpEditButton = MakeSetButton(this, 78, 26, "Set exposure");
    GainEdit = MakeValueEdit(this, 110, 26);
    GainEditButton = MakeSetButton(this, 184, 26, "Set gain");
    GammaEdit = MakeValueEdit(this, 216, 26);
    GammaEditButton = MakeSetButton(this, 290, 26, "Set gamma");

    AbVExposureSlider = Make<TAbVSlider>(this, this, 4, 50, 100, 280);
    // Exposure starts at 0.4 s over 10..2000 digits. CheckBox2Click, CheckBox1Click,
    // UVExpValsCheckBoxClick, SetExposureSliderScale and SetVideoExposureLimit rewrite its upper
    // range later.
    SetupSlider(AbVExposureSlider, 10, 2000, 0.000001, 2.0, 0.4, "Exposure(s)", "Sec  ", "#0.000", "##0.00",
                "Exposure time (seconds)");
    AbVGainSlider = Make<TAbVSlider>(this, this, 110, 50, 100, 280);
    // Gain starts at 20 dB out of 36. For the non-TIS camera, AbVGainSliderValueChange adds 3.6 dB
    // before sending it.
    SetupSlider(AbVGainSlider, 0, 360, 0.000001, 36.0, 20.0, "Gain(dB)", "dB", "#0.0", "####0.0 ",
                "Image sensor gain (dB)");
    GammaVSlider = Make<TAbVSlider>(this, this, 216, 50, 102, 280);
    // Gamma spans 0.3..1.0 over digits 30..100 and stays disabled until EnableGammaControls turns
    // it on.
    SetupSlider(GammaVSlider, 30, 100, 0.3, 1.0, 1.0, "Gamma", "%", "##0.00", "##0.0", "Gamma level adjustment");
    GammaVSlider->SetEnabled(false);

    // Range boxes at the exposure slider's foot.
    CheckBox2 = Make<TCheckBox>(this, this, 10, 332, 44, 17);
    CheckBox2->SetCaption("x30");
    CheckBox2->SetHint("Expand exposure slider range");
    CheckBox2->SetShowHint(true);
    CheckBox2->SetColor(clInactiveCaption);
    CheckBox1 = Make<TCheckBox>(this, this, 56, 332, 40, 17);
    CheckBox1->SetCaption("x5");
    CheckBox1->SetColor(clInactiveCaption);
    CheckBox1->SetVisible(false);
    CheckBox1->SetEnabled(false);
    // Starts hidden, overlapping the range boxes; ApplyTallLayout moves it below the exposure
    // slider and shows it.
    UVExpValsCheckBox = Make<TCheckBox>(this, this, 4, 333, 314, 17);
    UVExpValsCheckBox->SetCaption("Use UV Exposure Values");
    UVExpValsCheckBox->SetColor(kSilver);
    UVExpValsCheckBox->SetParentFont(false);
    UVExpValsCheckBox->Font()->SetHeight(-11);
    UVExpValsCheckBox->Font()->SetStyle(TFontStyles{fsBold});
    UVExpValsCheckBox->Font()->SetColor(kNavy);
    UVExpValsCheckBox->SetVisible(false);
    UVExpValsCheckBox->SetEnabled(false);

    // Index 0 (Full Resolution) is the only mode in which the 's' key in FormKeyPress takes a
    // snapshot.
    RadioGroup1 = Make<TRadioGroup>(this, this, 4, 352, 314, 78);
    RadioGroup1->SetCaption("Camera Mode ");
    RadioGroup1->SetParentFont(false);
    RadioGroup1->Font()->SetHeight(-15);
    RadioGroup1->Font()->SetStyle(TFontStyles{fsBold});
    RadioGroup1->Items()->Add("Full Resolution");
    RadioGroup1->Items()->Add("Fast Scan");
    RadioGroup1->Items()->Add("HDR Scan");
    RadioGroup1->SetItemIndex(0);

    // Hidden until ApplyTallLayout shows it; a click turns on automatic tone mapping and opens the
    // WDR window.
    HDRButton = Make<TButton>(this, this, 236, 374, 74, 24);
    HDRButton->SetCaption("HDR...");
    HDRButton->SetVisible(false);

    StaticText1 = Make<TStaticText>(this, this, 4, 433, 314, 16);
    StaticText1->SetAutoSize(false);
    StaticText1->SetCaption("Zoom");
    StaticText1->SetParentFont(false);
    StaticText1->Font()->SetHeight(-12);
    StaticText1->Font()->SetStyle(TFontStyles{fsBold});
    // The item index is written straight into Capture->ZoomMode, so the item order must match the
    // zoom modes Capture expects.
    ComboBox1 = Make<TComboBox>(this, this, 4, 449, 314, 22);
    ComboBox1->SetStyle(csDropDownList);
    ComboBox1->SetHint("Set on-screen zoom");
    ComboBox1->SetShowHint(true);
    for (const char* item : {"Zoom 25%", "Zoom 50%", "Zoom 100%", "Zoom 200%", "Fit to Window"})
        ComboBox1->Items()->Add(item);

    // Button panels, two to a row.
    Panel3 = MakePanel(this, 2, 475, 157, 30, "Save...", "Save current image");
    Panel6 = MakePanel(this, 163, 475, 157, 30, "Save Color", "");
    Panel6->SetVisible(false);  // only with the colour module
    Panel6->SetEnabled(false);
    // Starts as "Resume Live", in step with LiveText's "Camera Paused".
    Panel4 = MakePanel(this, 2, 508, 157, 30, kResumeLive, "Pause/Resume live image");
    Panel1 = MakePanel(this, 163, 508, 157, 30, "Exit", "Close program");
    // Once integration is used, this caption becomes "Start " or "Pause " followed by
    // Capture->IntegrationName.
    Panel2 = MakePanel(this, 2, 541, 157, 30, "Start Integration", "");
    Panel2->Font()->SetHeight(-13);
    Panel5 = MakePanel(this, 163, 541, 157, 30, "Reset Integration", "");
    Panel5->Font()->SetColor(clActiveBorder);

    // Live state and exposure progress on the left, integration on the right.
    LiveText = Make<TStaticText>(this, this, 4, 586, 155, 19);
    LiveText->SetAutoSize(false);
    LiveText->SetCaption("Camera Paused");
    LiveText->SetParentFont(false);
    LiveText->Font()->SetHeight(-13);
    LiveText->Font()->SetStyle(TFontStyles{fsBold});
    LiveText->Font()->SetColor(kRed);
    LiveText->SetVisible(false);
    // AbVExposureSliderValueChange resets the maximum for each camera type and sets the step per
    // progress tick.
    FrameProgress = Make<TProgressBar>(this, this, 2, 616, 161, 24);
    FrameProgress->SetSmooth(true);
    FrameProgress->SetMax(80000);

    // Its caption and font colour are the integration status; they change only through
    // ShowIntegrationStatus.
    GroupBox1 = Make<TGroupBox>(this, this, 167, 575, 153, 65);
    GroupBox1->SetCaption("Not Integrating");
    GroupBox1->SetParentFont(false);
    GroupBox1->Font()->SetHeight(-12);
    GroupBox1->Font()->SetStyle(TFontStyles{fsBold});
    GroupBox1->Font()->SetColor(kGrey);
    StaticText2 = Make<TStaticText>(this, GroupBox1, 5, 20, 108, 16);
    StaticText2->SetCaption("Integrated Frames:");
    Label1 = Make<TLabel>(this, GroupBox1, 118, 20, 32, 16);
    Label1->SetCaption("0");
    StaticText3 = Make<TStaticText>(this, GroupBox1, 5, 40, 108, 16);
    StaticText3->SetCaption("Integrated Seconds:");
    Label2 = Make<TLabel>(this, GroupBox1, 118, 40, 32, 16);
    Label2->SetCaption("0.0");
    for (TControl* c : std::initializer_list<TControl*>{StaticText2, Label1, StaticText3, Label2}) {
        c->SetParentFont(false);
        c->Font()->SetHeight(-10);
        c->Font()->SetColor(clWindowText);
    }

    // Releases SnapLock 500 ms after a key snapshot: KeySnapshot enables it, and
    // SnapLockTimerTimer disables it again after one tick.
    SnapLockTimer = new TTimer(this);
    SnapLockTimer->SetEnabled(false);
    SnapLockTimer->SetInterval(500);

    // State.
    RangeX5Guard = 0;
    RangeX30Guard = 0;
    TradeSteps = 0;
    PrevCameraMode = 0;
    // 4 is the "Fit to Window" index in ComboBox1.
    FullZoom = 4;
    FastZoom = 4;
    HDRZoom = 4;
    HDRExposureScale = 0;
    ToneMappingBeforeHDR = 0;
    GammaRemap = 0;
    SnapLock = 0;
    // Set before OnChange is attached below, so ComboBox1Change does not run for this initial
    // choice.
    ComboBox1->SetItemIndex(4);

    // Events.
    OnShow = [this](TObject* s) { FormShow(s); };
    OnKeyPress = [this](TObject* s, char& key) { FormKeyPress(s, key); };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    // Button2 shares Button1's handler; Button1Click chooses collapse or expand from the current
    // height.
    Button2->OnClick = [this](TObject* s) { Button1Click(s); };
    AbVExposureSlider->OnValueChange = [this](TObject* s) { AbVExposureSliderValueChange(s); };
    // The ValueChanged handlers are empty; all slider work happens in ValueChange.
    AbVExposureSlider->OnValueChanged = [this](TObject* s) { AbVExposureSliderValueChanged(s); };
    AbVGainSlider->OnValueChange = [this](TObject* s) { AbVGainSliderValueChange(s); };
    AbVGainSlider->OnValueChanged = [this](TObject* s) { AbVGainSliderValueChanged(s); };
    GammaVSlider->OnValueChange = [this](TObject* s) { GammaVSliderValueChange(s); };
    GammaVSlider->OnKeyUp = [this](TObject* s, WORD& key, TShiftState shift) { GammaVSliderKeyUp(s, key, shift); };
    ExpEditButton->OnClick = [this](TObject* s) { ExpEditButtonClick(s); };
    GainEditButton->OnClick = [this](TObject* s) { GainEditButtonClick(s); };
    GammaEditButton->OnClick = [this](TObject* s) { GammaEditButtonClick(s); };
    CheckBox2->OnClick = [this](TObject* s) { CheckBox2Click(s); };
    CheckBox1->OnClick = [this](TObject* s) { CheckBox1Click(s); };
    UVExpValsCheckBox->OnClick = [this](TObject* s) { UVExpValsCheckBoxClick(s); };
    HDRButton->OnClick = [this](TObject* s) { HDRButtonClick(s); };
    RadioGroup1->OnClick = [this](TObject* s) { RadioGroup1Click(s); };
    ComboBox1->OnChange = [this](TObject* s) { ComboBox1Change(s); };
    Panel1->OnClick = [this](TObject* s) { Panel1Click(s); };
    Panel2->OnClick = [this](TObject* s) { Panel2Click(s); };
    Panel3->OnClick = [this](TObject* s) { Panel3Click(s); };
    Panel4->OnClick = [this](TObject* s) { Panel4Click(s); };
    Panel5->OnClick = [this](TObject* s) { Panel5Click(s); };
    Panel6->OnClick = [this](TObject* s) { Panel6Click(s); };
    SnapLockTimer->OnTimer = [this](TObject* s) { SnapLockTimerTimer(s); };

    // Stored aligned to the right; the main window docks it from there.
    SetAlign(alRight);
}

TSetupAlt::~TSetupAlt() = default;

// ---------------------------------------------------------------------------
// Live, save and the snap lock
// ---------------------------------------------------------------------------

void TSetupAlt::ToggleLive()
{
    // Flips LivePaused and keeps Panel4's caption and LiveText in step with it. The flag is
    // cleared before ResumeLive and set before PauseLive.
    TCapture* c = Capture;
    if (c->LivePaused) {
        c->LivePaused = 0;
        Panel4->SetCaption(kPauseLive);
        c->ResumeLive();
        LiveText->SetCaption("Camera Running");
        LiveText->Font()->SetColor(kLime);
    } else {
        c->LivePaused = 1;
        c->PauseLive();
        Panel4->SetCaption(kResumeLive);
        LiveText->SetCaption("Camera Paused");
        LiveText->Font()->SetColor(kRed);
    }
}

void TSetupAlt::Panel4Click(TObject*)
{
    ToggleLive();
}

void TSetupAlt::Panel3Click(TObject*)
{
    // The save goes through SaveAction when one is set, and through Capture->SaveImage otherwise.
    TCapture* c = Capture;
    const auto save = [this] {
        if (SaveAction)
            SaveAction();
        else
            Capture->SaveImage();
    };
    // On a TIS camera with an integrated image present, live state is flipped before the save,
    // whichever way it stood. Afterwards the panel pauses again only if PauseLiveOnSave is set and
    // no integrated image is present, and resumes if PauseLiveOnSave is clear.
    if (c->CameraType == 2) {
        if (c->LivePaused && !c->IntegratedImagePresent)
            ToggleLive();  // resume: the snapshot needs the stream
        else if (c->IntegratedImagePresent)
            ToggleLive();
        save();
        if (c->PauseLiveOnSave && !c->LivePaused && !c->IntegratedImagePresent)
            ToggleLive();
        else if (!c->PauseLiveOnSave && c->LivePaused)
            ToggleLive();
    } else {
        // Other cameras are always paused for the save. Live view resumes afterwards only when
        // PauseLiveOnSave is clear, so with it set the image stays frozen after saving.
        if (!c->LivePaused)
            ToggleLive();
        save();
        if (!c->PauseLiveOnSave && c->LivePaused)
            ToggleLive();
    }
}

// The lock is set before the save and cleared 500 ms after the save returns, so key snapshots come
// at least half a second apart.
void TSetupAlt::KeySnapshot()
{
    // However the save ends, the timer runs, so the lock cannot stick and
    // block every later key snapshot.
    struct ReleaseLater {
        TTimer* timer;
        ~ReleaseLater() { timer->SetEnabled(true); }
    };
    SnapLock = 1;
    ReleaseLater release{SnapLockTimer};
    Panel3Click(this);
}

void TSetupAlt::FormKeyPress(TObject*, char& Key)
{
    // Only lowercase 's' counts; Shift+S gives 'S' here and is ignored.
    if (Key != 's')
        return;
    TCapture* c = Capture;
    // Priority: a visible preview window takes the key first. Next comes the colour window's
    // Button7, which needs a running camera, a visible colour window and an enabled button. A
    // plain key snapshot is the last resort.
    if (Preview && Preview->Visible()) {
        Preview->Button1Click(this);
        return;
    }
    const bool colourWindowShown = FilterForm && FilterForm->Visible();
    if (c->CameraRunning && colourWindowShown && FilterForm->Button7 && FilterForm->Button7->Enabled()) {
        FilterForm->Button7Click(this);
        return;
    }
    // A visible colour window with Button7 disabled blocks the snapshot, so the key then does
    // nothing.
    if (c->CameraRunning && !SnapLock && RadioGroup1->ItemIndex() == 0 && !colourWindowShown)
        KeySnapshot();
}

void TSetupAlt::GammaVSliderKeyUp(TObject*, WORD& Key, TShiftState)
{
    // 0x53 is the virtual-key code of the S key, with or without Shift.
    if (Key != 0x53)
        return;
    TCapture* c = Capture;
    // Checks ScanModeActive instead of the camera-mode index and the colour window. If
    // FormKeyPress already took a snapshot for the same press, the lock it set stops a second one
    // here.
    if (c->CameraRunning && !SnapLock && !c->ScanModeActive)
        KeySnapshot();
}

void TSetupAlt::SnapLockTimerTimer(TObject*)
{
    // One-shot: clearing the lock also stops the timer until the next KeySnapshot.
    SnapLock = 0;
    SnapLockTimer->SetEnabled(false);
}

// ---------------------------------------------------------------------------
// Zoom, integration, window
// ---------------------------------------------------------------------------

void TSetupAlt::ComboBox1Change(TObject*)
{
    TCapture* c = Capture;
    c->ZoomMode = ComboBox1->ItemIndex();
    // RefreshPending is cleared only around the Repaint, then set again.
    c->RefreshPending = 0;
    c->Repaint();
    c->RefreshPending = 1;
    // Only CameraType 1 with an image on screen gets an explicit refreshView.
    if (c->ImageShown && c->CameraType == 1)
        c->refreshView(true);
    // The view is centred as the main window centres it when its scroll box is resized.
    c->ScrollBox1Resize(c->ScrollBox1);
}

void TSetupAlt::Panel2Click(TObject*)
{
    TCapture* c = Capture;
    // For TIS cameras, pausing keeps the summed data; only Panel5 or a mode change clears it.
    // Starting turns automatic tone mapping off and enables the reset panel. TIS_StartIntegration
    // is called only after BeginIntegrating has set Integrating.
    if (IsTIS()) {
        if (c->Integrating) {
            Panel2->SetCaption("Start " + c->IntegrationName);
            c->Integrating = 0;
            RefreshIntegrationCounters();
            ShowIntegrationStatus("Paused Integrating", kRed);
        } else {
            c->SetTISToneMapping(false);
            Panel5->Font()->SetColor(clWindowText);
            Panel5->SetEnabled(true);
            BeginIntegrating();
            c->TIS_StartIntegration();
        }
        return;
    }
    // For other cameras, pausing also restores the integration window's start caption, and
    // starting first switches that window's view to index 1.
    if (c->Integrating) {
        Panel2->SetCaption("Start " + c->IntegrationName);
        SetIntegrationStartCaption("Start Integration");
        c->Integrating = 0;
        RefreshIntegrationCounters();
        ShowIntegrationStatus("Paused Integrating", kRed);
    } else {
        SetIntegrationView(1);
        Panel5->Font()->SetColor(clWindowText);
        BeginIntegrating();
    }
}

// What starting integration does for both camera families: the summed view
// with its overlay and method, the captions, and live view running.
void TSetupAlt::BeginIntegrating()
{
    // Selects integration method index 2 and shows the summed image. Integrating is set before
    // live view is resumed if it was paused, and the counters are then refreshed.
    TCapture* c = Capture;
    SetIntegrationOverlay(true);
    SetIntegrationMethod(2);
    c->ShowIntegratedImage();
    Panel2->SetCaption("Pause " + c->IntegrationName);
    SetIntegrationStartCaption("Pause Integration");
    c->Integrating = 1;
    if (c->LivePaused)
        ToggleLive();
    RefreshIntegrationCounters();
    ShowIntegrationStatus("Now Integrating", kGreen);
}

void TSetupAlt::Panel5Click(TObject*)
{
    // true: a TIS camera gets automatic tone mapping back after the reset.
    // ResetIntegrationForModeChange passes false and leaves it off.
    ResetIntegrationPanels(*this, true);
}

void TSetupAlt::ResetIntegrationForModeChange()
{
    ResetIntegrationPanels(*this, false);
}

void TSetupAlt::ShowIntegrationStatus(const char* caption, TColor colour)
{
    GroupBox1->SetCaption(caption);
    GroupBox1->Font()->SetColor(colour);
}

void TSetupAlt::EnableGammaControls(bool enable)
{
    // Enabling shows all three gamma controls and puts the full-width layout back (window width
    // 348). Save is 157 wide with the colour module and 318 without it.
    if (enable) {
        for (TControl* c : std::initializer_list<TControl*>{GammaVSlider, GammaEdit, GammaEditButton}) {
            c->SetEnabled(true);
            c->SetVisible(true);
        }
        RadioGroup1->SetWidth(314);
        StaticText1->SetWidth(314);
        ComboBox1->SetWidth(314);
        Panel3->SetWidth(Capture->ColorModuleEnabled ? 157 : 318);
        Bevel1->SetWidth(322);
        FrameProgress->SetWidth(161);
        SetWidth(348);
    } else {
        // Disabling sets gamma back to 1.0 and greys the three controls, but leaves them visible
        // and the layout as it is.
        GammaVSlider->SetValue(1.0);
        GammaEdit->SetText("1.00");
        GammaVSlider->SetEnabled(false);
        GammaEdit->SetEnabled(false);
        GammaEditButton->SetEnabled(false);
    }
}

void TSetupAlt::ShowSaveColorButton(bool show)
{
    // Save Color shares Save's row, so Save spans the whole 318-pixel row when Save Color is
    // hidden.
    Panel3->SetWidth(show ? 157 : 318);
    Panel6->SetVisible(show);
    Panel6->SetEnabled(show);
}

void TSetupAlt::SyncSliderEdits()
{
    // Uses the same decimal counts the change handlers write: 3 for exposure, 2 for gain and
    // gamma.
    ExpEdit->SetText(Fixed(AbVExposureSlider->Value(), 3));
    GainEdit->SetText(Fixed(AbVGainSlider->Value(), 2));
    GammaEdit->SetText(Fixed(GammaVSlider->Value(), 2));
}

void TSetupAlt::FormShow(TObject*)
{
    // Runs on every show, so a change of Capture->ViewGamma takes effect the next time the panel
    // is shown.
    EnableGammaControls(Capture->ViewGamma != 0);
}

void TSetupAlt::Button1Click(TObject*)
{
    TSizeConstraints* k = Constraints();
    // Above 100 pixels counts as expanded. Collapsed height is the frame plus the exposure
    // slider's top: frame 695 - 647 = 48, plus top 50, gives 98, which stays under 100 so the next
    // click expands.
    if (Height() > 100) {
        // Only the strip above the sliders stays.
        const int collapsed = Height() - ClientHeight() + AbVExposureSlider->Top();
        // MinHeight is dropped first so a MaxHeight below the current height is accepted.
        // MinHeight is then set to the height just clamped by that maximum, pinning the panel.
        k->SetMinHeight(0);
        k->SetMaxHeight(collapsed);
        k->SetMinHeight(Height());
        Button1->SetVisible(false);
        Button2->SetVisible(true);
    } else {
        // FullHeight comes from DockAtMainWindow. Max is set before Min so the pair never crosses
        // while the panel grows.
        k->SetMaxHeight(FullHeight);
        k->SetMinHeight(FullHeight);
        SetHeight(FullHeight);
        Button1->SetVisible(true);
        Button2->SetVisible(false);
    }
}

void TSetupAlt::Panel1Click(TObject*)
{
    Capture->ExitProgram();
}

void TSetupAlt::Panel6Click(TObject*)
{
    FilterForm->Show();
}

void TSetupAlt::HDRButtonClick(TObject*)
{
    // Both tone-mapping flags are set before the WDR window opens.
    Capture->ToneMappingEnabled = 1;
    Capture->ToneMappingAuto = 1;
    WDRForm->Show();
}

// ---------------------------------------------------------------------------
// Exposure, gain and gamma
// ---------------------------------------------------------------------------

void TSetupAlt::AbVExposureSliderValueChange(TObject*)
{
    TCapture* c = Capture;
    const double value = AbVExposureSlider->Value();
    // Exposure is floored at 1 ms: slider 0.000001 becomes 0.001 s and 1000 us, and 0.4 becomes
    // 400000 us.
    const double seconds = std::max(value, 0.001);
    // The camera is never asked for 0 us: the microseconds come from the
    // exposure already raised to the 1 ms floor.
    const auto us = static_cast<std::uint32_t>(seconds * 1000000.0);
    c->SetExposure(us, static_cast<float>(seconds));

    // Both timers are stopped while they are reconfigured and restarted only when Capture->Live is
    // set.
    c->FrameTimer->SetEnabled(false);
    c->FrameProgressTick->SetEnabled(false);
    FrameProgress->SetMax(c->CameraType == 1 ? 93000 : 80000);
    // The frame timer uses the raw slider value, not the floored one, and saturates at the
    // unsigned maximum; a tiny exposure gives 0 ms, which the 50 ms floor below raises.
    const double ms = value * 1000.0;
    unsigned interval = ms >= 4294967295.0 ? 4294967295u : static_cast<unsigned>(ms);
    c->FrameTimer->SetInterval(interval);
    c->FrameProgressTick->SetInterval(100);
    if (c->FrameTimer->Interval() < 50)
        c->FrameTimer->SetInterval(50);
    // Step per 100 ms tick in bar units: 0.4 s gives interval 400 and step 100 / 400 * 100000 =
    // 25000. A 50 ms interval would give 200000, so the step is capped at 100000.
    const double step = double(c->FrameProgressTick->Interval()) / double(c->FrameTimer->Interval()) * 100000.0;
    FrameProgress->SetStep(static_cast<int>(std::min(step, 100000.0)));
    FrameProgress->SetPosition(0);
    // The bar is shown only for frame intervals of 1000 ms or more, i.e. exposures of at least one
    // second.
    FrameProgress->SetVisible(c->FrameTimer->Interval() > 999);
    if (c->Live) {
        c->FrameProgressTick->SetEnabled(true);
        c->FrameTimer->SetEnabled(true);
    }
    // The box shows the floored exposure, so 0.000001 reads as 0.001.
    ExpEdit->SetText(Fixed(static_cast<float>(seconds), 3));
}

void TSetupAlt::AbVExposureSliderValueChanged(TObject*) {}

void TSetupAlt::AbVGainSliderValueChange(TObject*)
{
    TCapture* c = Capture;
    const double value = AbVGainSlider->Value();
    // TIS gain is sent as is; other cameras get 3.6 dB added. The slider digit is sent in both
    // cases.
    if (IsTIS())
        c->SetGain(static_cast<float>(value), AbVGainSlider->Digit());
    else
        c->SetGain(static_cast<float>(value) + 3.6f, AbVGainSlider->Digit());
    FrameProgress->SetPosition(0);
    GainEdit->SetText(Fixed(value, 2));
}

void TSetupAlt::AbVGainSliderValueChanged(TObject*) {}

void TSetupAlt::GammaVSliderValueChange(TObject*)
{
    ApplyGamma();
}

std::int32_t TSetupAlt::RemapGammaStep(std::int32_t d)
{
    // Clamps the digit to 30..200, then halves the distance to 100 below it and fifths it above.
    // Integer division truncates: 30 gives 65, 31 gives 66, 150 gives 110 and 200 gives 120.
    d = std::clamp(d, 30, 200);
    if (d > 100)
        return 100 + (d - 100) / 5;
    if (d < 100)
        return 100 - (100 - d) / 2;
    return d;
}

void TSetupAlt::ApplyGamma()
{
    std::int32_t d = GammaVSlider->Digit();
    const double v = GammaVSlider->Value();
    // Only the digit is remapped, and only on TIS cameras with GammaRemap set; the value passed
    // and the one shown are the slider's own.
    if (IsTIS() && GammaRemap)
        d = RemapGammaStep(d);
    Capture->SetGamma(d, static_cast<float>(v));
    GammaEdit->SetText(Fixed(v, 2));
}

void TSetupAlt::EnableGammaRemap()
{
    // Re-applies right away so the camera follows the new flag without waiting for the slider to
    // move.
    GammaRemap = 1;
    ApplyGamma();
}

void TSetupAlt::DisableGammaRemap()
{
    GammaRemap = 0;
    ApplyGamma();
}

void TSetupAlt::ExpEditButtonClick(TObject*)
{
    double v = AtofC(ExpEdit->Text());
    // Text with no number parses as 0 and is raised to the slider's lower bound.
    if (v < AbVExposureSlider->ValueFrom())
        v = AbVExposureSlider->ValueFrom();
    if (v > AbVExposureSlider->ValueTo()) {
        if (!CheckBox2->Checked())
            CheckBox2->SetChecked(true);  // its handler widens the range
        // Checked again because the range may have grown to 30 or 60 s: 10 on a TIS camera is
        // kept, but 100 on the other camera is cut to 60.
        if (v > AbVExposureSlider->ValueTo())
            v = AbVExposureSlider->ValueTo();
    }
    AbVExposureSlider->SetValue(v);
}

void TSetupAlt::GainEditButtonClick(TObject*)
{
    const double v = AtofC(GainEdit->Text());
    // Gain and gamma have no range boxes, so their text is simply clamped into the slider's
    // current range.
    AbVGainSlider->SetValue(std::clamp(v, AbVGainSlider->ValueFrom(), AbVGainSlider->ValueTo()));
}

void TSetupAlt::GammaEditButtonClick(TObject*)
{
    const double v = AtofC(GammaEdit->Text());
    GammaVSlider->SetValue(std::clamp(v, GammaVSlider->ValueFrom(), GammaVSlider->ValueTo()));
}

void TSetupAlt::CheckBox2Click(TObject*)
{
    // Set while CheckBox1Click unchecks this box, so that uncheck leaves the range to
    // CheckBox1Click.
    if (RangeX5Guard)
        return;
    const bool uv = UVExpValsCheckBox->Checked();
    const bool ximea = !IsTIS();
    if (CheckBox2->Checked()) {
        if (CheckBox1->Checked()) {
            // x5 is unchecked under RangeX30Guard, so CheckBox1Click returns early instead of
            // narrowing the range again.
            RangeX30Guard = 1;
            CheckBox1->SetChecked(false);
            RangeX30Guard = 0;
        }
        // The upper range grows to 60 s on the non-TIS camera and 30 s on TIS. In UV mode the
        // digit count shrinks, to 7201 and 3601 instead of 60001 and 30001.
        AbVExposureSlider->SetDigitalTo(ximea ? (uv ? 7201 : 60001) : (uv ? 3601 : 30001));
        AbVExposureSlider->SetValueTo(ximea ? 60.0 : 30.0);
    } else {
        // Unchecked, the range goes back to 2 s on the non-TIS camera and 1 s on TIS, with digit
        // counts chosen by the UV state as above.
        AbVExposureSlider->SetDigitalTo(ximea ? (uv ? 241 : 2001) : (uv ? 121 : 1001));
        AbVExposureSlider->SetValueTo(ximea ? 2.0 : 1.0);
    }
}

void TSetupAlt::CheckBox1Click(TObject*)
{
    if (RangeX30Guard)
        return;
    const bool ximea = !IsTIS();
    if (CheckBox1->Checked()) {
        if (CheckBox2->Checked()) {
            RangeX5Guard = 1;
            CheckBox2->SetChecked(false);
            RangeX5Guard = 0;
        }
        // x5 has no UV variant: 10 s over 10000 digits on the non-TIS camera and 5 s over 5000 on
        // TIS.
        AbVExposureSlider->SetDigitalTo(ximea ? 10000 : 5000);
        AbVExposureSlider->SetValueTo(ximea ? 10.0 : 5.0);
    } else {
        AbVExposureSlider->SetDigitalTo(ximea ? 2000 : 1000);
        AbVExposureSlider->SetValueTo(ximea ? 2.0 : 1.0);
    }
}

void TSetupAlt::UVExpValsCheckBoxClick(TObject*)
{
    const bool ximea = !IsTIS();
    const bool x30 = CheckBox2->Checked();
    // Only the digit counts change here, never the value range; HDR scale in UV mode leaves just 7
    // digits.
    if (UVExpValsCheckBox->Checked()) {
        UseUVExposureColours();
        AbVExposureSlider->SetDigitalFrom(1);
        if (HDRExposureScale)
            AbVExposureSlider->SetDigitalTo(7);
        else
            AbVExposureSlider->SetDigitalTo(ximea ? (x30 ? 7201 : 241) : (x30 ? 3601 : 121));
    } else {
        UseNormalExposureColours();
        // Turning UV off leaves DigitalFrom at 1. On the non-TIS camera the HDR scale is ignored.
        if (ximea)
            AbVExposureSlider->SetDigitalTo(x30 ? 60001 : 2001);
        else
            AbVExposureSlider->SetDigitalTo(HDRExposureScale ? 51 : (x30 ? 30001 : 1001));
    }
}

void TSetupAlt::UseUVExposureColours()
{
    TAbVSlider* s = AbVExposureSlider;
    // The slider's body is its outer bevel: dark under the UV scheme, so
    // the white caption and the aqua scale stand out.
    s->SetColor(clInactiveCaptionText);
    // Also sets Capture->UseUVExposureValues. UseNormalExposureColours restores the SetupSlider
    // scheme and clears that flag.
    s->SetBevelOuterColor(clInactiveCaptionText);
    s->Font()->SetColor(clWhite);
    s->SetTrenchColor(kAqua);
    s->SetScaleColor(kAqua);
    s->SetScaleFontColor(kAqua);
    s->SetPointerColor(kLime);
    s->SetFocusColor(clBlue);
    s->SetNonFocusColor(clYellow);
    CheckBox2->SetColor(clInactiveCaptionText);
    CheckBox2->Font()->SetColor(clWhite);
    UVExpValsCheckBox->SetColor(clBlack);
    UVExpValsCheckBox->Font()->SetColor(kAqua);
    Capture->UseUVExposureValues = 1;
}

void TSetupAlt::UseNormalExposureColours()
{
    TAbVSlider* s = AbVExposureSlider;
    s->SetColor(clInactiveCaption);
    s->SetBevelOuterColor(clInactiveCaption);
    s->Font()->SetColor(clWindowText);
    s->SetTrenchColor(kNavy);
    s->SetScaleColor(kNavy);
    s->SetScaleFontColor(kNavy);
    s->SetPointerColor(kLime);
    s->SetFocusColor(clBlue);
    s->SetNonFocusColor(clYellow);
    CheckBox2->SetColor(clInactiveCaption);
    CheckBox2->Font()->SetColor(clWindowText);
    UVExpValsCheckBox->SetColor(kSilver);
    UVExpValsCheckBox->Font()->SetColor(kNavy);
    Capture->UseUVExposureValues = 0;
}

void TSetupAlt::SetExposureSliderScale(bool hdr)
{
    const bool uv = UVExpValsCheckBox->Checked();
    if (hdr) {
        AbVExposureSlider->SetScaleFormat("##0.000");
        // Unchecking x30 comes before the new ranges, so whatever its click handler sets is then
        // overwritten by the 0.05 s HDR range.
        CheckBox2->SetChecked(false);
        CheckBox2->SetEnabled(false);
        CheckBox2->SetVisible(false);
        AbVExposureSlider->SetValueTo(0.05);
        AbVExposureSlider->SetDigitalTo(uv ? 7 : 51);
        CheckBox2->SetEnabled(false);
    } else {
        AbVExposureSlider->SetScaleFormat("##0.00");
        // Leaving HDR always gives the 1 s range with 1001 or 121 digits, whichever camera family
        // is in use.
        AbVExposureSlider->SetValueTo(1.0);
        AbVExposureSlider->SetDigitalTo(uv ? 121 : 1001);
        CheckBox2->SetEnabled(true);
        CheckBox2->SetVisible(true);
    }
}

void TSetupAlt::SetVideoExposureLimit(std::int32_t n)
{
    // A positive n caps exposure at 0.2 s over 200 digits. The digit is lowered first so it is
    // already inside the new range; x30 is disabled meanwhile.
    if (n > 0) {
        if (AbVExposureSlider->Digit() > 200)
            AbVExposureSlider->SetDigit(200);
        AbVExposureSlider->SetDigitalTo(200);
        AbVExposureSlider->SetValueTo(0.2);
        CheckBox2->SetEnabled(false);
    } else {
        // Zero or negative n restores 1 s over 1000 digits and re-enables x30.
        AbVExposureSlider->SetDigitalTo(1000);
        AbVExposureSlider->SetValueTo(1.0);
        CheckBox2->SetEnabled(true);
    }
}

void TSetupAlt::DockAtMainWindow(TControl* lowest)
{
    TCapture* c = Capture;
    // Aligned right, a top-level window goes to the right edge of the work
    // area; back to no alignment it stays there but can be moved.
    SetAlign(alRight);
    SetAlign(alNone);
    // Level with the main window's client area, and over its vertical
    // scroll bar so that the panel covers no part of the view.
    SetTop(c->Top() + (c->Height() - c->ClientHeight()) - c->BorderWidth());
    SetLeft(DockedLeft());
    // The panel ends a border width plus 2 pixels below `lowest`.
    const int full = (Height() - ClientHeight()) + lowest->Top() + lowest->Height() + BorderWidth() + 2;
    Constraints()->SetMinHeight(full);
    Constraints()->SetMaxHeight(full);
    FullHeight = full;
    // A strip placed before the panel came here (a start that shows the
    // strip first, or one that found the panel elsewhere) keeps clear of it.
    if (QuickPref && QuickPref->Visible())
        QuickPref->FitPlace();
}

int TSetupAlt::DockedLeft() const
{
    const TCapture* c = Capture;
    // The work area's right edge less the panel's width, both windows' border widths and the width
    // of the main view's vertical scroll bar.
    return Screen->WorkAreaRect().Right - Width() -
           (c->BorderWidth() + BorderWidth() + c->ScrollBox1->VertScrollBar()->Size());
}

void TSetupAlt::ApplyTallLayout(float scale)
{
    // Scales outside 1..5, and NaN, leave the layout untouched.
    if (!(scale >= 1.0f && scale <= 5.0f))
        return;
    TCapture* c = Capture;
    const int h = AbVExposureSlider->Height();
    // Extra slider height: scale 1.5 with sliders 280 high gives 420 - 280 = 140. du is the extra
    // row taken by the UV box.
    const int dh = static_cast<int>(h * scale) - h;
    const int du = UVExpValsCheckBox->Height() + 6;
    if (scale >= 2.0f) {
        for (TAbVSlider* s : {AbVExposureSlider, AbVGainSlider, GammaVSlider})
            s->SetScaleSteps(10);
    }
    // Limits are raised to six times the current size first, so the new height is not clipped by
    // the equal min and max set when docking.
    Constraints()->SetMaxHeight(6 * Height());
    Constraints()->SetMaxWidth(6 * Width());
    SetHeight(static_cast<int>(Height() * scale));

    // Each call adds to the current heights and positions, so the layout grows from wherever it
    // stands.
    for (TControl* ctl : std::initializer_list<TControl*>{Bevel1, AbVExposureSlider, AbVGainSlider, GammaVSlider})
        ctl->SetHeight(ctl->Height() + dh);
    CheckBox2->SetTop(CheckBox2->Top() + dh);

    // Just below the exposure slider's foot, which in this layout includes
    // the strip of the range boxes.
    const int foot = AbVExposureSlider->Top() + AbVExposureSlider->Height() + CheckBox2->Height() + 2;
    UVExpValsCheckBox->SetBounds(RadioGroup1->Left(), foot + 3, RadioGroup1->Width(), UVExpValsCheckBox->Height());
    UVExpValsCheckBox->SetVisible(true);
    UVExpValsCheckBox->SetEnabled(true);

    HDRButton->SetVisible(true);
    for (TControl* ctl : std::initializer_list<TControl*>{RadioGroup1, HDRButton, ComboBox1, StaticText1, Panel1, Panel2,
                                                          Panel3, Panel4, Panel5, Panel6, LiveText, FrameProgress,
                                                          GroupBox1})
        ctl->SetTop(ctl->Top() + dh + du);
    // The integrated-seconds counter is hidden in this layout; only the frame count stays.
    StaticText3->SetVisible(false);
    Label2->SetVisible(false);

    // Docking recomputes and pins the full height from the moved progress bar, replacing the
    // scaled height set above.
    DockAtMainWindow(FrameProgress);
    Repaint();

    WDRForm->PlaceUnderPanel(68);
    // The WDR window is placed under the panel every time, but shown only when the tone-mapping
    // window is wanted or tone mapping is on.
    if (c->ShowToneMappingWindow || c->ToneMappingEnabled)
        WDRForm->Show();
}
