/*
 * Runs the record window, building its controls in code and driving an AVI recording through the
 * global Capture, which every handler dereferences and so must exist. Panel1 toggles between
 * StartRecording and StopRecording. FrameTimer adds one frame per tick and counts it, and
 * MaxLengthTimer checks once a second whether the time of day has passed Capture's end time.
 * ShowIdle is the single way back to the idle look, and it is used both after a stop here and when
 * the recording ended elsewhere.
 */
#include "windows/RecordFrm.h"

#include <cmath>
#include <cstdio>

#include "app/digitallumora.h"
#include "windows/FormBuilding.h"
#include "platform/win/WinApi.h"
#include "windows/SetupAltForm.h"

TRecordForm* RecordForm = nullptr;

namespace {

// Shared by the constructor and ShowIdle, so the idle caption after a recording matches the first
// one.
constexpr const char* kBegin = "Begin Recording";

TStaticText* MakeText(TRecordForm* form, TWinControl* parent, const char* caption, int left, int top)
{
    auto* t = MakeControl<TStaticText>(form, parent, left, top, 60, 17);
    t->SetCaption(caption);
    return t;
}

TPanel* MakeButtonPanel(TRecordForm* form, const char* caption, int top)
{
    auto* p = MakeControl<TPanel>(form, form, 0, top, 186, 41);
    p->SetCaption(caption);
    p->SetColor(clInactiveCaption);
    p->SetParentFont(false);
    p->Font()->SetName("Tahoma");
    p->Font()->SetHeight(-17);
    p->Font()->SetStyle(TFontStyles{fsBold});
    p->Font()->SetColor(clWindowText);
    return p;
}

// Scales TimeOfDay() by 86400, so 0.5 gives 43200, the unit that RecordStartTime and RecordEndTime
// are compared in.
double SecondsOfDay()
{
    return TimeOfDay() * 24 * 60 * 60;
}

}  // namespace

TRecordForm::TRecordForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Record Control");
    SetBounds(0, 0, 202, 271);
    Constraints()->SetMinWidth(202);
    Constraints()->SetMaxWidth(202);
    Constraints()->SetMinHeight(271);
    Constraints()->SetMaxHeight(271);
    SetFormStyle(fsStayOnTop);
    SetKeyPreview(true);
    SetPosition(poMainFormCenter);

    Panel3 = MakeControl<TPanel>(this, this, 0, 1, 185, 32);
    StaticText2 = MakeText(this, Panel3, "Frames:", 8, 8);
    FrameText = MakeText(this, Panel3, "0", 56, 8);
    StaticText1 = MakeText(this, Panel3, "Length:", 96, 8);
    LengthText = MakeText(this, Panel3, "00:00:0", 136, 8);
    // Only the frame count shows, although UpdateRecordCounters still fills the length text.
    StaticText1->SetVisible(false);
    LengthText->SetVisible(false);

    Panel4 = MakeControl<TPanel>(this, this, 0, 34, 185, 117);
    StaticText3 = MakeText(this, Panel4, "Region of Interest", 8, 6);
    Button1 = MakeControl<TButton>(this, Panel4, 8, 28, 75, 25);
    Button1->SetCaption("Select");
    Button2 = MakeControl<TButton>(this, Panel4, 96, 28, 75, 25);
    Button2->SetCaption("Clear");
    StaticText4 = MakeText(this, Panel4, "Width:", 8, 66);
    WidthText = MakeText(this, Panel4, "1024", 64, 66);
    StaticText5 = MakeText(this, Panel4, "Height:", 8, 90);
    HeightText = MakeText(this, Panel4, "1024", 64, 90);

    Panel1 = MakeButtonPanel(this, kBegin, 152);
    Panel2 = MakeButtonPanel(this, "Close", 194);

    // The 125 ms interval is also the time base of the length text, where each frame written
    // counts as one interval.
    FrameTimer = new TTimer(this);
    FrameTimer->SetEnabled(false);
    FrameTimer->SetInterval(125);
    MaxLengthTimer = new TTimer(this);
    MaxLengthTimer->SetEnabled(false);
    MaxLengthTimer->SetInterval(1000);

    Panel1->OnClick = [this](TObject* s) { Panel1Click(s); };
    Panel2->OnClick = [this](TObject* s) { Panel2Click(s); };
    FrameTimer->OnTimer = [this](TObject* s) { FrameTimerTimer(s); };
    MaxLengthTimer->OnTimer = [this](TObject* s) { MaxLengthTimerTimer(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    OnHide = [this](TObject* s) { FormHide(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    OnKeyPress = [this](TObject* s, char& k) { FormKeyPress(s, k); };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
}

void TRecordForm::Panel1Click(TObject*)
{
    if (Capture->Recording)
        StopRecording();
    else
        StartRecording();
}

// When the AVI file cannot be opened, this returns false and the window stays idle. The
// maximum-length timer starts only when the preferences enforce a maximum.
bool TRecordForm::StartRecording()
{
    TCapture& c = *Capture;
    if (!c.OpenAviRecording())
        return false;
    Panel1->SetColor(clRed);
    Panel1->SetCaption("Stop Recording");
    if (c.EnforceMaxRecordTime)
        MaxLengthTimer->SetEnabled(true);
    FrameTimer->SetEnabled(true);
    return true;
}

void TRecordForm::FrameTimerTimer(TObject*)
{
    TCapture& c = *Capture;
    if (!c.Recording) {
        // Ended elsewhere (the debug window, the exit): this window shows it.
        ShowIdle();
        return;
    }
    // A false result counts no frame. The recording may still be running, or it may have ended on
    // this frame.
    if (c.AddAviFrame()) {
        ++FramesWritten;
        UpdateRecordCounters();
    } else if (!c.Recording) {
        // The recording ended on this frame (the file's limit, a failed
        // write); the main window has said why.
        ShowIdle();
    }
}

void TRecordForm::UpdateRecordCounters()
{
    // For example, 500 frames give t = 62500 ms, which prints as "01:02:50": 1 minute, 2 seconds
    // and 50 hundredths. The last field uses %2d, so 5 shows as " 5".
    const unsigned t = FrameTimer->Interval() * static_cast<unsigned>(FramesWritten);
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%2d", static_cast<int>(t / 60000), static_cast<int>((t / 1000) % 60),
                  static_cast<int>((t % 1000) / 10));
    LengthText->SetCaption(text);
    FrameText->SetCaption(IntToStr(FramesWritten));
}

void TRecordForm::StopRecording()
{
    // The timers go off before StopAviRecording, so no tick can add a frame while the file is
    // finished.
    FrameTimer->SetEnabled(false);
    // A stopped recording has no maximum left to check.
    MaxLengthTimer->SetEnabled(false);
    Capture->StopAviRecording();
    Panel1->SetColor(clYellow);
    Panel1->Font()->SetColor(clBlue);
    Panel1->SetCaption("Saving as .avi");
    // Repaint makes the yellow "Saving as .avi" visible before Sleep blocks the window for a
    // second.
    Panel1->Repaint();
    Sleep(1000);
    ShowIdle();
}

void TRecordForm::ShowIdle()
{
    FrameTimer->SetEnabled(false);
    MaxLengthTimer->SetEnabled(false);
    Panel1->Font()->SetColor(clWindowText);
    Panel1->SetColor(clInactiveCaption);
    Panel1->SetCaption(kBegin);
    FramesWritten = 0;
}

void TRecordForm::MaxLengthTimerTimer(TObject*)
{
    const TCapture& c = *Capture;
    // A negative start or end time means there is nothing to check, so the timer switches itself
    // off.
    if (!c.EnforceMaxRecordTime || c.RecordStartTime < 0 || c.RecordEndTime < 0) {
        MaxLengthTimer->SetEnabled(false);
        return;
    }
    const double now = SecondsOfDay();
    bool due = false;
    // Take start 82800 (23:00) and end 3600 (01:00). The end is below floor(start), so the last
    // branch runs: 1800 is not due, and 3600 is. An end such as 36000 against a start of 36000.4
    // lies in the same whole second and is due at once.
    if (c.RecordEndTime > c.RecordStartTime) {
        due = now >= c.RecordEndTime;
    } else if (c.RecordEndTime >= std::floor(c.RecordStartTime)) {
        // The end is the start itself: a maximum of 0 seconds, reached now
        // rather than a day later.
        due = true;
    } else {
        // The end lies after midnight: before midnight the recording goes
        // on, after it until the end.
        due = now >= c.RecordEndTime && now < c.RecordStartTime;
    }
    if (due) {
        MaxLengthTimer->SetEnabled(false);
        StopRecording();
    }
}

void TRecordForm::Panel2Click(TObject*)
{
    if (Capture->Recording)
        StopRecording();
    // Any running recording is stopped and saved before the window hides.
    Hide();
}

void TRecordForm::FormClose(TObject*, TCloseAction& Action)
{
    (void)Action;  // the window hides
    if (Capture->Recording)
        StopRecording();
}

void TRecordForm::FormShow(TObject*)
{
    if (SetupAlt)
        SetupAlt->SetVideoExposureLimit(1);
    Panel4->SetVisible(false);
    Panel4->SetEnabled(false);
    // The region panel is hidden, so the buttons move up under the counter strip. Panel3 at 1 with
    // height 32 puts Panel1 at 34 and Panel2 at 76, giving a height of 155.
    Panel1->SetTop(Panel3->Top() + Panel3->Height() + 1);
    Panel2->SetTop(Panel1->Top() + Panel1->Height() + 1);
    const int height = Panel2->Top() + Panel1->Height() + 38;
    // The minimum is lowered before SetHeight, because the constructor's minimum of 271 would
    // otherwise stop the shrink. Setting the maximum afterwards fixes the new height.
    Constraints()->SetMinHeight(height);
    SetHeight(height);
    Constraints()->SetMaxHeight(Height());
}

void TRecordForm::FormHide(TObject*)
{
    // Undoes the SetVideoExposureLimit(1) made on show.
    if (SetupAlt)
        SetupAlt->SetVideoExposureLimit(0);
}

void TRecordForm::FormKeyPress(TObject*, char&) {}

void TRecordForm::Button1Click(TObject*)
{
    TCapture& c = *Capture;
    // The overlay takes the camera panel's size and is made opaque, enabled and frontmost before
    // RoiSelectMode is set.
    c.Overlay->SetBounds(c.Overlay->Left(), c.Overlay->Top(), c.DMXPanel->Width(), c.DMXPanel->Height());
    c.Overlay->SetTransparent(false);
    c.Overlay->SetEnabled(true);
    c.Overlay->SetVisible(true);
    c.Overlay->BringToFront();
    RoiSelectMode = 1;
}

void TRecordForm::Button2Click(TObject*)
{
    // Clears the selection flags, shows zero size and calls EnableTISOverlay(0).
    RoiReady = 0;
    RoiSelectMode = 0;
    Capture->Overlay->BringToFront();
    WidthText->SetCaption("0");
    HeightText->SetCaption("0");
    Capture->EnableTISOverlay(0);
}
