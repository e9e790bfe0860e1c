/*
 * Builds the camera settings window in code and ties each control to the grabber library. Moving a
 * track bar logs its position, sends it as an exposure or video property and mirrors it into the
 * up-down beside it. An up-down click moves its track bar and so reaches the same handler. Auto
 * boxes switch a property's automatic mode and lock the manual controls once the library accepts
 * it. SuppressTrackEvent is raised around each mirroring step, so the handlers that read it skip
 * their library calls meanwhile, and every result goes through Outcome into the memo.
 */
#include "windows/DMXCamSettings.h"

#include "windows/FormBuilding.h"

TDMXCamSettingsForm* DMXCamSettingsForm = nullptr;

namespace {

template <class T>
T* Make(TDMXCamSettingsForm* form, int left, int top, int width, int height)
{
    // Every control is owned by the window and placed directly on it, never inside a panel.
    return MakeControl<T>(form, form, left, top, width, height);
}

TStaticText* MakeText(TDMXCamSettingsForm* form, const char* caption, int left, int top)
{
    // All captions share one 80 by 17 box; the caption is set after placement.
    auto* t = Make<TStaticText>(form, left, top, 80, 17);
    t->SetCaption(caption);
    return t;
}

TCheckBox* MakeAutoBox(TDMXCamSettingsForm* form, int left, int top)
{
    auto* box = Make<TCheckBox>(form, left, top, 60, 17);
    box->SetCaption("Auto");
    return box;
}

TUpDown* MakeUpDown(TDMXCamSettingsForm* form, int left, int top)
{
    // Every up-down runs 0..100 and starts at 0, whatever range the track bar it steps uses; the
    // exposure bar, for one, spans -13..4.
    auto* updown = Make<TUpDown>(form, left, top, 17, 25);
    updown->SetMin(0);
    updown->SetMax(100);
    updown->SetPosition(0);
    return updown;
}

TTrackBar* MakeTrackBar(TDMXCamSettingsForm* form, TTrackBarOrientation orientation, int left, int top, int width,
                        int height, int min, int max)
{
    auto* bar = Make<TTrackBar>(form, left, top, width, height);
    bar->SetOrientation(orientation);
    bar->SetMin(min);
    bar->SetMax(max);
    // Position starts at 0 after the range is set, which lies inside both the exposure range
    // -13..4 and the video ranges 0..10.
    bar->SetPosition(0);
    return bar;
}

}  // namespace

// Builds the label from a power of two: a negative position gives a fraction, so -3 gives 1 << 3 =
// 8 and "1/8 sec", while 2 gives 1 << 2 = 4 and "4 sec"; 0 takes the last branch and gives "1
// sec".
String ExposureStepLabel(int position)
{
    if (position < -13 || position > 4)
        return "1 sec";
    if (position < 0)
        return "1/" + IntToStr(1LL << -position) + " sec";
    return IntToStr(1LL << position) + " sec";
}

TDMXCamSettingsForm::TDMXCamSettingsForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("Camera Settings");
    SetBounds(0, 0, 914, 894);

    StaticText1 = MakeText(this, "Exposure", 16, 8);
    // Shows the label of position 0, where the track bar starts.
    StaticText2 = MakeText(this, "1 sec", 16, 28);
    TrackBar1 = MakeTrackBar(this, trVertical, 16, 48, 45, 400, -13, 4);
    TrackBar1->SetTickMarks(tmBoth);
    ExposureAutoBox = MakeAutoBox(this, 16, 456);
    UpDown1 = MakeUpDown(this, 64, 48);

    StaticText4 = MakeText(this, "Gain", 120, 8);
    StaticText3 = MakeText(this, "0 dB", 120, 28);
    TrackBar2 = MakeTrackBar(this, trVertical, 120, 48, 45, 400, 0, 10);
    CheckBox1 = MakeAutoBox(this, 120, 456);
    UpDown2 = MakeUpDown(this, 168, 48);

    StaticText5 = MakeText(this, "Brightness", 240, 8);
    StaticText6 = MakeText(this, "0", 340, 8);
    TrackBar3 = MakeTrackBar(this, trHorizontal, 240, 28, 300, 30, 0, 10);
    TrackBar3->SetTickStyle(tsNone);
    CheckBox2 = MakeAutoBox(this, 560, 28);
    // Brightness and gamma get an auto box like the others, but it is hidden and disabled from the
    // start.
    CheckBox2->SetVisible(false);
    CheckBox2->SetEnabled(false);
    UpDown3 = MakeUpDown(this, 540, 28);

    Label1 = Make<TLabel>(this, 240, 80, 80, 17);
    Label1->SetCaption("Gamma");
    StaticText7 = MakeText(this, "0", 340, 80);
    TrackBar4 = MakeTrackBar(this, trHorizontal, 240, 100, 300, 30, 0, 10);
    TrackBar4->SetTickStyle(tsNone);
    CheckBox3 = MakeAutoBox(this, 560, 100);
    CheckBox3->SetVisible(false);
    CheckBox3->SetEnabled(false);
    UpDown4 = MakeUpDown(this, 540, 100);

    Memo1 = Make<TMemo>(this, 240, 160, 640, 640);
    // The memo starts with one placeholder line, and every later line is appended below it.
    Memo1->Lines()->Add("Memo1");
    Button1 = Make<TButton>(this, 800, 820, 75, 25);
    Button1->SetCaption("Close");

    // Handlers are attached only after every initial position is set, so building the window sends
    // nothing to the grabber.
    TrackBar1->OnChange = [this](TObject* s) { TrackBar1Change(s); };
    TrackBar2->OnChange = [this](TObject* s) { TrackBar2Change(s); };
    TrackBar3->OnChange = [this](TObject* s) { TrackBar3Change(s); };
    TrackBar4->OnChange = [this](TObject* s) { TrackBar4Change(s); };
    UpDown1->OnClick = [this](TObject* s, TUDBtnType b) { UpDown1Click(s, b); };
    UpDown2->OnClick = [this](TObject* s, TUDBtnType b) { UpDown2Click(s, b); };
    UpDown3->OnClick = [this](TObject* s, TUDBtnType b) { UpDown3Click(s, b); };
    UpDown4->OnClick = [this](TObject* s, TUDBtnType b) { UpDown4Click(s, b); };
    ExposureAutoBox->OnClick = [this](TObject* s) { ExposureAutoBoxClick(s); };
    CheckBox1->OnClick = [this](TObject* s) { CheckBox1Click(s); };
    CheckBox2->OnClick = [this](TObject* s) { CheckBox2Click(s); };
    CheckBox3->OnClick = [this](TObject* s) { CheckBox3Click(s); };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
}

void TDMXCamSettingsForm::Outcome(int result)
{
    // Any code other than IC_SUCCESS, IC_ERROR included, is logged as "fail".
    Memo1->Lines()->Add(result == IC_SUCCESS ? "success" : "fail");
}

void TDMXCamSettingsForm::TrackBar1Change(TObject*)
{
    // Skipped while a mirroring step is running; the label below is refreshed either way.
    if (!SuppressTrackEvent) {
        const int position = TrackBar1->Position();
        Memo1->Lines()->Add(IntToStr(position));
        Outcome(IC_SetCameraProperty(Grabber, TIS_CAMERA_EXPOSURE, position));
        // The flag is raised while the up-down follows the bar, so any handler of this form that
        // checks it skips its library call in the meantime.
        SuppressTrackEvent = 1;
        UpDown1->SetPosition(position);
        SuppressTrackEvent = 0;
    }
    // Computed from the position again, so the caption matches the bar even when the property call
    // was skipped.
    StaticText2->SetCaption(ExposureStepLabel(TrackBar1->Position()));
}

// Shared by the gain, brightness and gamma bars: the same log, send, mirror and label steps as the
// exposure handler, but through the video-property call and with a plain number as label, so
// position 7 gives "7".
void TDMXCamSettingsForm::VideoTrackBarChange(TTrackBar* bar, int property, TUpDown* updown, TStaticText* label)
{
    if (!SuppressTrackEvent) {
        Memo1->Lines()->Add(IntToStr(bar->Position()));
        Outcome(IC_SetVideoProperty(Grabber, property, bar->Position()));
        SuppressTrackEvent = 1;
        updown->SetPosition(bar->Position());
        SuppressTrackEvent = 0;
    }
    label->SetCaption(IntToStr(bar->Position()));
}

void TDMXCamSettingsForm::TrackBar2Change(TObject*)
{
    VideoTrackBarChange(TrackBar2, TIS_VIDEO_GAIN, UpDown2, StaticText3);
}

void TDMXCamSettingsForm::TrackBar3Change(TObject*)
{
    VideoTrackBarChange(TrackBar3, TIS_VIDEO_BRIGHTNESS, UpDown3, StaticText6);
}

void TDMXCamSettingsForm::TrackBar4Change(TObject*)
{
    VideoTrackBarChange(TrackBar4, TIS_VIDEO_GAMMA, UpDown4, StaticText7);
}

// The track bar clamps what the up-down asks for; when its position moves,
// its own handler runs.
void TDMXCamSettingsForm::UpDown1Click(TObject*, TUDBtnType)
{
    TrackBar1->SetPosition(UpDown1->Position());
}

void TDMXCamSettingsForm::UpDown2Click(TObject*, TUDBtnType)
{
    TrackBar2->SetPosition(UpDown2->Position());
}

void TDMXCamSettingsForm::UpDown3Click(TObject*, TUDBtnType)
{
    TrackBar3->SetPosition(UpDown3->Position());
}

void TDMXCamSettingsForm::UpDown4Click(TObject*, TUDBtnType)
{
    TrackBar4->SetPosition(UpDown4->Position());
}

void TDMXCamSettingsForm::ExposureAutoBoxClick(TObject*)
{
    // Returns at once while SuppressTrackEvent is raised, before any library call.
    if (SuppressTrackEvent)
        return;
    // Only logs whether automatic exposure is available; the switch below is tried either way.
    const bool available = IC_IsCameraPropertyAutoAvailable(Grabber, TIS_CAMERA_EXPOSURE) == IC_SUCCESS;
    Memo1->Lines()->Add(available ? "exp is avail" : "exp not avail");
    const bool on = ExposureAutoBox->Checked();
    // Turning auto off unlocks the manual controls before the call, so they are usable even if the
    // library refuses.
    if (!on) {
        TrackBar1->SetEnabled(true);
        UpDown1->SetEnabled(true);
    }
    // On a refused switch the result is logged as failed, and the state query and locking below
    // are skipped.
    if (IC_EnableAutoCameraProperty(Grabber, TIS_CAMERA_EXPOSURE, on ? 1 : 0) != IC_SUCCESS) {
        Outcome(IC_ERROR);
        return;
    }
    Outcome(IC_SUCCESS);
    int state = 0;
    // The query's return value is not checked; state starts at 0, and whatever it holds afterwards
    // is logged.
    IC_GetAutoCameraProperty(Grabber, TIS_CAMERA_EXPOSURE, &state);
    Memo1->Lines()->Add(IntToStr(state));
    // The manual controls are locked only after the library has accepted auto mode.
    if (on) {
        TrackBar1->SetEnabled(false);
        UpDown1->SetEnabled(false);
    }
}

void TDMXCamSettingsForm::AutoVideoClick(TCheckBox* box, int property, TTrackBar* bar, TUpDown* updown)
{
    if (SuppressTrackEvent)
        return;
    // Same order as the exposure box: locking waits for success and unlocking comes before the
    // call; there is no availability check or state readback here.
    if (box->Checked()) {
        const int result = IC_EnableAutoVideoProperty(Grabber, property, 1);
        Outcome(result);
        if (result == IC_SUCCESS) {
            bar->SetEnabled(false);
            updown->SetEnabled(false);
        }
    } else {
        bar->SetEnabled(true);
        updown->SetEnabled(true);
        Outcome(IC_EnableAutoVideoProperty(Grabber, property, 0));
    }
}

void TDMXCamSettingsForm::CheckBox1Click(TObject*)
{
    // Gain's auto box drives the gain bar and its up-down.
    AutoVideoClick(CheckBox1, TIS_VIDEO_GAIN, TrackBar2, UpDown2);
}

void TDMXCamSettingsForm::CheckBox2Click(TObject*)
{
    AutoVideoClick(CheckBox2, TIS_VIDEO_BRIGHTNESS, TrackBar3, UpDown3);
}

void TDMXCamSettingsForm::CheckBox3Click(TObject*)
{
    AutoVideoClick(CheckBox3, TIS_VIDEO_GAMMA, TrackBar4, UpDown4);
}

void TDMXCamSettingsForm::Button1Click(TObject*)
{
    Close();
}
