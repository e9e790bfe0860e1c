/*
 * Builds the HDR Control window in code, wires its events and keeps its controls in step with the
 * camera's tone-mapping settings. On show, the two boxes and the track bar take the camera's
 * current values, and the boxes' handlers send them back to the camera. While both "Enable HDR"
 * and "Auto Intensity" are checked, IntensityTimer polls the camera's intensity into Label3. "End
 * HDR" clears the enable box, so its handler switches tone mapping off, and then hides the window;
 * the control panel's mode switch calls it for that. The window's place comes from the control
 * panel's frame through PlaceByPanel.
 */
#include "windows/wdrfrm.h"

#include <algorithm>

#include "app/Decimal.h"
#include "app/digitallumora.h"
#include "windows/FormBuilding.h"
#include "windows/SetupAltForm.h"

// Stays null until the window is created; the control panel's mode switch checks it before calling
// Button1Click.
TWDRForm* WDRForm = nullptr;

namespace {

template <class T>
T* Make(TWDRForm* form, TWinControl* parent, int left, int top, int width, int height)
{
    return MakeControl<T>(form, parent, left, top, width, height);
}

// Laid out at 40 x 13 before its caption sizes it, unlike the shared MakeLabel.
TLabel* MakeSizedLabel(TWDRForm* form, TWinControl* parent, const char* caption, int left, int top)
{
    auto* label = Make<TLabel>(form, parent, left, top, 40, 13);
    label->SetAutoSize(true);
    label->SetCaption(caption);
    return label;
}

}  // namespace

TWDRForm::TWDRForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("HDR Control");
    SetBorderStyle(bsSingle);
    SetBorderIcons(TBorderIcons{});
    SetColor(clSilver);
    SetFormStyle(fsStayOnTop);
    SetKeyPreview(true);
    // The starting place is used for the first show only; every later show calls PlaceUnderPanel.
    SetBounds(1598, 765, 332 + FrameWidth, 205 + FrameHeight);

    Panel1 = Make<TPanel>(this, this, 5, 5, 322, 161);
    Panel1->SetColor(clInactiveCaption);
    Label1 = MakeSizedLabel(this, Panel1, "HDR Control", 8, 6);
    Label1->SetParentFont(false);
    Label1->Font()->SetHeight(-16);
    Label1->Font()->SetStyle(TFontStyles{fsBold});
    CheckBox1 = Make<TCheckBox>(this, Panel1, 8, 34, 140, 17);
    CheckBox1->SetCaption("Enable HDR");
    CheckBox3 = Make<TCheckBox>(this, Panel1, 160, 34, 140, 17);
    CheckBox3->SetCaption("Auto Intensity");
    Label2 = MakeSizedLabel(this, Panel1, "HDR Intensity:", 8, 64);
    Label3 = MakeSizedLabel(this, Panel1, "1.0", 100, 64);
    HDRTrackBar = Make<TTrackBar>(this, Panel1, 8, 86, 306, 33);
    // The range matches the "-8", "0" and "8" labels below the bar, and HDRTrackBarChange sends
    // the position to the camera as the manual intensity.
    HDRTrackBar->SetMin(-8);
    HDRTrackBar->SetMax(8);
    HDRTrackBar->SetPosition(1);
    HDRTrackBar->SetFrequency(1);
    HDRTrackBar->SetTickMarks(tmBottomRight);
    Label6 = MakeSizedLabel(this, Panel1, "-8", 12, 124);
    Label4 = MakeSizedLabel(this, Panel1, "0", 157, 124);
    Label5 = MakeSizedLabel(this, Panel1, "8", 300, 124);
    Button1 = Make<TButton>(this, this, 124, 172, 85, 25);
    Button1->SetCaption("End HDR");
    Button1->SetHint("Stop HDR Processing");
    Button1->SetShowHint(true);

    // Starts off; the handlers enable it only while both boxes are checked.
    IntensityTimer = new TTimer(this);
    IntensityTimer->SetEnabled(false);
    IntensityTimer->SetInterval(500);

    OnShow = [this](TObject* s) { FormShow(s); };
    OnKeyPress = [this](TObject* s, char& k) { FormKeyPress(s, k); };
    CheckBox1->OnClick = [this](TObject* s) { CheckBox1Click(s); };
    CheckBox3->OnClick = [this](TObject* s) { CheckBox3Click(s); };
    HDRTrackBar->OnChange = [this](TObject* s) { HDRTrackBarChange(s); };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    IntensityTimer->OnTimer = [this](TObject* s) { IntensityTimerTimer(s); };
}

// Example: a panel with left 1600 and bottom 900, a 320 x 205 window, gap 4 and a work area ending
// at 1040. Below would end at 1109, so the window goes beside the panel at left 1280 and top 695.
TRect PlaceByPanel(const TRect& panel, int width, int height, int gap, const TRect& workArea)
{
    const int below = panel.Bottom + gap;
    if (below + height <= workArea.Bottom)
        return Bounds(panel.Left, below, width, height);
    // A panel that reaches past the work area's bottom aligns the window to the work area's bottom
    // instead.
    const int bottom = std::min(panel.Bottom, workArea.Bottom);
    const int left = std::max(panel.Left - width, workArea.Left);
    const int top = std::max(bottom - height, workArea.Top);
    return Bounds(left, top, width, height);
}

void TWDRForm::PlaceUnderPanel(int gap)
{
    if (!SetupAlt)
        return;
    // Only the position changes; the window keeps its current width and height.
    const TRect r = PlaceByPanel(SetupAlt->BoundsRect(), Width(), Height(), gap, Screen->WorkAreaRect());
    SetBounds(r.Left, r.Top, r.Width(), r.Height());
}

void TWDRForm::FormShow(TObject*)
{
    // The first show keeps the place the window was given; later ones put
    // it just under the control panel, or beside it where there is no room
    // under it.
    if (!FirstShow)
        PlaceUnderPanel(4);
    FirstShow = 0;
    // A box whose state changes runs its handler, which tells the camera.
    CheckBox1->SetChecked(Capture->ToneMappingEnabled != 0);
    CheckBox3->SetChecked(Capture->ToneMappingAuto != 0);
    // An intensity outside the bar's range leaves the bar where it is, and an unchanged one is not
    // set again.
    const std::int32_t intensity = Capture->ToneMappingIntensity;
    if (intensity >= HDRTrackBar->Min() && intensity <= HDRTrackBar->Max() && intensity != HDRTrackBar->Position())
        HDRTrackBar->SetPosition(intensity);
}

void TWDRForm::FormKeyPress(TObject* Sender, char& Key)
{
    // The control panel's own 's' rules, on its snap lock.
    if (SetupAlt)
        SetupAlt->FormKeyPress(Sender, Key);
}

void TWDRForm::CheckBox1Click(TObject*)
{
    TCapture* c = Capture;
    // The brightness of the frames belongs to the running camera of The
    // Imaging Source; with a Ximea camera, or none, it stays as it is.
    const bool tisRunning = c->CameraType == 2 && c->CameraRunning;
    if (CheckBox1->Checked()) {
        if (tisRunning)
            c->DisplayGain = 1;
        c->SetTISToneMappingEnable(true);
        // The same test in CheckBox3Click means the timer is enabled only when both boxes end up
        // checked, whichever is ticked last.
        if (CheckBox3->Checked())
            IntensityTimer->SetEnabled(true);
    } else {
        // Fast Scan brightens its frames again once tone mapping is off.
        if (tisRunning && SetupAlt && SetupAlt->RadioGroup1->ItemIndex() == 1)
            c->DisplayGain = c->FastScanGain;
        c->SetTISToneMappingEnable(false);
        IntensityTimer->SetEnabled(false);
    }
}

void TWDRForm::CheckBox3Click(TObject*)
{
    if (CheckBox3->Checked()) {
        Capture->SetTISToneMappingAuto(true);
        if (CheckBox1->Checked())
            IntensityTimer->SetEnabled(true);
    } else {
        Capture->SetTISToneMappingAuto(false);
        // Turning auto off makes the manual bar and its labels usable again and stops the polling.
        HDRTrackBar->SetEnabled(true);
        HDRTrackBar->Show();
        for (TLabel* label : {Label2, Label3, Label6, Label4, Label5})
            label->Show();
        IntensityTimer->SetEnabled(false);
    }
}

void TWDRForm::HDRTrackBarChange(TObject*)
{
    // The whole-number position goes to the camera as a float; Label3 shows it with two decimals.
    const float v = static_cast<float>(HDRTrackBar->Position());
    Label3->SetCaption(Decimal::Fixed(v, 2));
    Capture->SetTISToneMappingIntensity(v);
}

void TWDRForm::IntensityTimerTimer(TObject*)
{
    // The timer stops itself once either box is cleared, so it never keeps polling with auto
    // intensity off.
    if (CheckBox1->Checked() && CheckBox3->Checked())
        Label3->SetCaption(Decimal::Fixed(Capture->GetTISToneMappingIntensity(), 2));
    else
        IntensityTimer->SetEnabled(false);
}

void TWDRForm::Button1Click(TObject*)
{
    // Clearing the box runs CheckBox1Click, which turns tone mapping off in the camera before the
    // window hides.
    CheckBox1->SetChecked(false);
    Hide();
}
