// The camera control panel: live pause and resume, the save with its
// pause/resume rules, the snap lock, the integration buttons, the window's
// collapse, and the exposure, gain and gamma controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../app/AppFixture.h"
#include "app/digitallumora.h"
#include "camera/FilterFrm.h"
#include "platform/vcl/Testing.h"
#include "support/ScopedScreen.h"
#include "windows/IntegrationFrm.h"
#include "windows/PreviewFrm.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

namespace {

constexpr int kXimea = 1;
constexpr int kTIS = 2;
constexpr TColor kLimeRGB = TColorRGB(0, 255, 0);
constexpr TColor kRedRGB = TColorRGB(255, 0, 0);
constexpr TColor kGreenRGB = TColorRGB(0, 128, 0);
constexpr TColor kGreyRGB = TColorRGB(128, 128, 128);

// The panel with the windows it talks to, built as start-up builds them.
class SetupAltTest : public AppFixture {
protected:
    void SetUp() override
    {
        // Forms are created in the start-up order, Capture first, because the later windows refer
        // to it; each CreateForm also sets the matching global pointer that the tests reach
        // through.
        app_ = std::make_unique<TApplication>();
        app_->Initialize();
        app_->CreateForm(Capture);
        app_->CreateForm(SetupAlt);
        app_->CreateForm(Integration);
        app_->CreateForm(FilterForm);
        app_->CreateForm(Preview);
        app_->CreateForm(WDRForm);
        // The tests reach the panel through panel_, which holds the same form as the SetupAlt
        // global.
        panel_ = SetupAlt;
        // The save itself is another window's business; here it is counted
        // and tells in which live state it ran.
        panel_->SaveAction = [this] {
            ++saves_;
            pausedDuringSave_.push_back(Capture->LivePaused != 0);
        };
    }
    void TearDown() override
    {
        // DestroyForms frees every form, so the globals below are cleared; otherwise they would
        // point at freed forms when the next test's SetUp runs, and also when a test calls
        // TearDown and SetUp itself.
        app_->DestroyForms();
        app_.reset();
        Capture = nullptr;
        SetupAlt = nullptr;
        Integration = nullptr;
        FilterForm = nullptr;
        Preview = nullptr;
        WDRForm = nullptr;
    }

    // Ranges as each family's camera start leaves them.
    void UseXimea() { Capture->CameraType = kXimea; }
    // Gives the exposure slider 1000 steps from DigitalFrom 1 to DigitalTo 1001 over the range
    // ending at 1.0, so one step is 1 ms, and starts it at step 201. UseXimea keeps the ranges the
    // form was designed with.
    void UseTIS()
    {
        Capture->CameraType = kTIS;
        TAbVSlider* s = panel_->AbVExposureSlider;
        s->SetDigitalFrom(1);
        s->SetDigitalTo(1001);
        s->SetValueTo(1.0);
        s->SetDigit(201);
    }

    // Sets a slider so that its change handler surely runs: from a step far
    // away to the one of v.
    static void MoveTo(TAbVSlider* s, double v)
    {
        // Setting a slider in code fires its handler only when the step changes, so the slider
        // first goes to the end of its range that is far from v. Example: range 0..1 and v = 0.4
        // give mid 0.5, so the value goes to 1.0 and then to 0.4. That is two step changes, and
        // the last one runs the handler with v.
        const double mid = s->ValueFrom() + (s->ValueTo() - s->ValueFrom()) * 0.5;
        s->SetValue(v < mid ? s->ValueTo() : s->ValueFrom());
        s->SetValue(v);
    }

    void PressKey(char ch)
    {
        // key is a local copy because FormKeyPress takes it by reference; after the call the copy
        // shows whether the handler altered or swallowed the key.
        char key = ch;
        panel_->FormKeyPress(panel_, key);
        EXPECT_EQ(key, ch) << "the key goes on unchanged";
    }

    std::unique_ptr<TApplication> app_;
    TSetupAlt* panel_ = nullptr;
    int saves_ = 0;
    std::vector<bool> pausedDuringSave_;
};

// ---------------------------------------------------------------------------
// The slider rule the panel relies on
// ---------------------------------------------------------------------------

TEST_F(SetupAltTest, ASliderSetByCodeRunsItsHandlerOnAStepChangeOnly)
{
    // With 1 ms steps, adding 0.0002 s stays inside the current step.
    UseTIS();  // 1 ms per step
    TAbVSlider* s = panel_->AbVExposureSlider;
    int runs = 0;
    // The wrapper counts runs and still calls the panel's own handler, so the exposure edit keeps
    // updating as it would with no wrapper.
    const TNotifyEvent handler = s->OnValueChange;
    s->OnValueChange = [&](TObject* sender) {
        ++runs;
        handler(sender);
    };
    const double start = s->Value();
    const String shown = panel_->ExpEdit->Text();

    // The value moves by less than one step, so no handler runs and the edit keeps its old text
    // even though Value() has changed.
    s->SetValue(start + 0.0002);  // within the current step
    EXPECT_EQ(runs, 0);
    EXPECT_DOUBLE_EQ(s->Value(), start + 0.0002) << "kept as set, not snapped";
    EXPECT_EQ(panel_->ExpEdit->Text(), shown);

    s->SetValue(0.5);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(panel_->ExpEdit->Text(), "0.500");

    // Widening the range to 30 s keeps the value at 0.5 and sends no event; the run count stays at
    // 1.
    s->SetDigitalTo(30001);  // a new range keeps the value and sends nothing
    s->SetValueTo(30.0);
    EXPECT_EQ(runs, 1);
    EXPECT_NEAR(s->Value(), 0.5, 1e-6);

    // 100 s lies outside the 30 s range and is clamped to 30. That clamped value is a new step, so
    // the handler runs a second time.
    s->SetValue(100.0);  // clamped to the range's end
    EXPECT_EQ(runs, 2);
    EXPECT_NEAR(s->Value(), 30.0, 1e-6);
}

// ---------------------------------------------------------------------------
// Live, save, snap lock
// ---------------------------------------------------------------------------

TEST_F(SetupAltTest, ToggleLiveKeepsFlagCaptionAndStatusTextInStep)
{
    // Each toggle must flip three things together: the LivePaused flag, the caption of the Panel4
    // button and the colour of the LiveText status.
    Capture->LivePaused = 0;
    panel_->ToggleLive();
    EXPECT_EQ(Capture->LivePaused, 1);
    EXPECT_EQ(panel_->Panel4->Caption(), "Resume Live");
    EXPECT_EQ(panel_->LiveText->Caption(), "Camera Paused");
    EXPECT_EQ(ColorToRGB(panel_->LiveText->Font()->Color()), kRedRGB);

    panel_->ToggleLive();
    EXPECT_EQ(Capture->LivePaused, 0);
    EXPECT_EQ(panel_->Panel4->Caption(), "Pause Live");
    EXPECT_EQ(panel_->LiveText->Caption(), "Camera Running");
    EXPECT_EQ(ColorToRGB(panel_->LiveText->Font()->Color()), kLimeRGB);

    panel_->Panel4Click(nullptr);  // the panel itself toggles too
    EXPECT_EQ(Capture->LivePaused, 1);
}

// Each row gives the camera family, the live state before the save, whether an integrated image is
// present and the pause-on-save preference. It then gives the live state seen inside SaveAction
// and the state left after the save.
TEST_F(SetupAltTest, SavePausesAndResumesLiveByFamilyAndPreference)
{
    struct Row {
        const char* what;
        int family;
        bool pausedBefore;
        bool integrated;
        bool pauseOnSave;
        bool pausedDuring;
        bool pausedAfter;
    };
    const Row rows[] = {
        {"Ximea, live, pause on save off: pause, save, resume", kXimea, false, false, false, true, false},
        {"Ximea, live, pause on save on: stays paused", kXimea, false, false, true, true, true},
        {"Ximea, paused, pause on save off: resumes after", kXimea, true, false, false, true, false},
        {"Ximea, paused, pause on save on: stays paused", kXimea, true, false, true, true, true},
        {"TIS, paused, no integration: resumes and stays live", kTIS, true, false, false, false, false},
        {"TIS, live, no integration: stays live", kTIS, false, false, false, false, false},
        {"TIS, live, pause on save on: paused after", kTIS, false, false, true, false, true},
        {"TIS, live, integrated image: paused for the save", kTIS, false, true, false, true, false},
        {"TIS, paused, integrated image: resumed for the save", kTIS, true, true, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Capture->CameraType = r.family;
        // LivePaused is set to the opposite of the row's state so that the ToggleLive below
        // reaches that state and sets the captions too. Example: pausedBefore true gives 0, and
        // the toggle makes it 1.
        Capture->LivePaused = r.pausedBefore ? 0 : 1;
        panel_->ToggleLive();  // into the state of the row, captions included
        Capture->IntegratedImagePresent = r.integrated ? 1 : 0;
        Capture->PauseLiveOnSave = r.pauseOnSave ? 1 : 0;
        saves_ = 0;
        pausedDuringSave_.clear();

        panel_->Panel3Click(nullptr);

        // ASSERT rather than EXPECT, because pausedDuringSave_[0] below would read past the end of
        // the vector if no save ran.
        ASSERT_EQ(saves_, 1);
        EXPECT_EQ(pausedDuringSave_[0], r.pausedDuring);
        EXPECT_EQ(Capture->LivePaused != 0, r.pausedAfter);
        // The Panel4 caption must match the live state left after the save, not the state inside
        // it.
        EXPECT_EQ(panel_->Panel4->Caption(), r.pausedAfter ? "Resume Live" : "Pause Live");
    }
}

// A lower-case s saves once and holds SnapLock, with a 500 ms timer running. Further presses are
// ignored until the timer clears the lock, and the 700 ms pump runs past that timer.
TEST_F(SetupAltTest, KeySnapshotSavesOnceUntilTheLockIsReleased)
{
    Capture->CameraRunning = 1;
    PressKey('s');
    EXPECT_EQ(saves_, 1);
    EXPECT_EQ(panel_->SnapLock, 1);
    EXPECT_TRUE(panel_->SnapLockTimer->Enabled());
    EXPECT_EQ(panel_->SnapLockTimer->Interval(), 500u);

    PressKey('s');  // within the 500 ms
    EXPECT_EQ(saves_, 1);

    vcl::testing::Pump(700);
    EXPECT_EQ(panel_->SnapLock, 0);
    EXPECT_FALSE(panel_->SnapLockTimer->Enabled());

    PressKey('s');
    EXPECT_EQ(saves_, 2);
}

TEST_F(SetupAltTest, KeySnapshotReleasesTheLockAfterAFailedSave)
{
    Capture->CameraRunning = 1;
    // A save that throws must still leave the lock timer armed. Otherwise SnapLock would stay at 1
    // and every later s would be ignored.
    panel_->SaveAction = [] { throw Exception("disk gone"); };

    // The exception passes out of FormKeyPress to the caller. The lock is already set when it
    // leaves.
    EXPECT_THROW(PressKey('s'), Exception);
    EXPECT_EQ(panel_->SnapLock, 1);
    EXPECT_TRUE(panel_->SnapLockTimer->Enabled()) << "the lock would never be released";

    vcl::testing::Pump(700);
    EXPECT_EQ(panel_->SnapLock, 0);

    // Once the timer has run, the same key saves again with a save that works.
    panel_->SaveAction = [this] { ++saves_; };
    PressKey('s');
    EXPECT_EQ(saves_, 1);
}

// Typed through the edit, the key goes the same way a user's key goes, so the thrown exception
// ends up in the exception dialog and not in the test.
TEST_F(SetupAltTest, TypedKeyWhoseSaveFailsShowsTheErrorAndFreesTheLock)
{
    Capture->CameraRunning = 1;
    panel_->SaveAction = [] { throw Exception("disk gone"); };
    panel_->Show();
    // The standing answer clicks OK on every exception dialog, so the typed key does not block
    // waiting for a person.
    vcl::ModalSeam::SetStandingAnswer(vcl::ModalKind::Exception, vcl::ModalAnswer::Button(IDOK));

    vcl::testing::UserType(panel_->ExpEdit, 's');

    // The count checks that the dialog came up once with the save's message. The pump below then
    // shows that the lock is still freed.
    EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Exception, "disk gone"), 1u);
    vcl::testing::Pump(700);
    EXPECT_EQ(panel_->SnapLock, 0);
}

// Each block adds one reason to skip the snapshot and then removes it. The last press, with every
// condition cleared, proves that the earlier zeros came from those reasons and not from a broken
// key path.
TEST_F(SetupAltTest, KeyRulesThatTakeNoSnapshot)
{
    Capture->CameraRunning = 1;
    PressKey('S');
    PressKey('x');
    EXPECT_EQ(saves_, 0) << "only a lower-case s";

    Capture->CameraRunning = 0;
    PressKey('s');
    EXPECT_EQ(saves_, 0) << "no camera";

    Capture->CameraRunning = 1;
    panel_->SnapLock = 1;
    PressKey('s');
    EXPECT_EQ(saves_, 0) << "lock held";
    panel_->SnapLock = 0;

    // The radio group's click handler is detached for the duration of the change, so that setting
    // item 1 only changes the selection and runs no mode switch. The handler is put back
    // afterwards.
    const TNotifyEvent modeSwitch = panel_->RadioGroup1->OnClick;
    panel_->RadioGroup1->OnClick = nullptr;
    panel_->RadioGroup1->SetItemIndex(1);
    PressKey('s');
    EXPECT_EQ(saves_, 0) << "Fast Scan";
    panel_->RadioGroup1->SetItemIndex(0);
    panel_->RadioGroup1->OnClick = modeSwitch;

    FilterForm->Show();
    PressKey('s');
    EXPECT_EQ(saves_, 0) << "colour window up";
    FilterForm->Hide();

    PressKey('s');
    EXPECT_EQ(saves_, 1);
}

// With the preview window up, the key only closes the preview: no save runs and no lock is taken.
TEST_F(SetupAltTest, KeyWithThePreviewUpOnlyClosesThePreview)
{
    Capture->CameraRunning = 1;
    Preview->Show();
    PressKey('s');
    EXPECT_FALSE(Preview->Visible());
    EXPECT_EQ(saves_, 0);
    EXPECT_EQ(panel_->SnapLock, 0);
}

TEST_F(SetupAltTest, SKeyReleasedOnTheGammaSliderSavesOutsideScanMode)
{
    Capture->CameraRunning = 1;
    // Scan mode blocks the save on key up. With scan mode off, a held Shift does not stop it, and
    // the save takes the lock and starts the timer just as the typed key does.
    WORD key = 0x53;
    Capture->ScanModeActive = 1;
    panel_->GammaVSliderKeyUp(panel_->GammaVSlider, key, TShiftState{});
    EXPECT_EQ(saves_, 0);

    Capture->ScanModeActive = 0;
    panel_->GammaVSliderKeyUp(panel_->GammaVSlider, key, TShiftState{ssShift});
    EXPECT_EQ(saves_, 1);
    EXPECT_EQ(panel_->SnapLock, 1);
    EXPECT_TRUE(panel_->SnapLockTimer->Enabled());
}

// ---------------------------------------------------------------------------
// Integration buttons
// ---------------------------------------------------------------------------

TEST_F(SetupAltTest, IntegrationButtonsFollowTheStateMachine)
{
    // Start stands for a click on Panel2 and Reset for a click on Panel5. Each step lists the
    // group caption and colour, the Panel2 caption, the Integrating flag and the colour of the
    // Panel5 font expected after that click.
    enum Action { Start, Reset };
    struct Step {
        Action action;
        const char* group;
        TColor groupColour;
        const char* panel2;
        int integrating;
        TColor panel5Colour;
    };
    // Start alternates between integrating and paused; Reset always returns to "Not Integrating",
    // even when given twice in a row. Panel5 shows clActiveBorder after a reset and clWindowText
    // otherwise, and stays enabled throughout.
    const Step steps[] = {
        {Start, "Now Integrating", kGreenRGB, "Pause Integration", 1, clWindowText},
        {Start, "Paused Integrating", kRedRGB, "Start Integration", 0, clWindowText},
        {Start, "Now Integrating", kGreenRGB, "Pause Integration", 1, clWindowText},
        {Reset, "Not Integrating", kGreyRGB, "Start Integration", 0, clActiveBorder},
        {Reset, "Not Integrating", kGreyRGB, "Start Integration", 0, clActiveBorder},
        {Start, "Now Integrating", kGreenRGB, "Pause Integration", 1, clWindowText},
        {Start, "Paused Integrating", kRedRGB, "Start Integration", 0, clWindowText},
        {Reset, "Not Integrating", kGreyRGB, "Start Integration", 0, clActiveBorder},
    };
    // The same sequence runs for both families without a reset between them; the last step is a
    // Reset, so the second family starts from "Not Integrating".
    for (int family : {kXimea, kTIS}) {
        SCOPED_TRACE(family == kXimea ? "Ximea" : "The Imaging Source");
        Capture->CameraType = family;
        int n = 0;
        for (const Step& s : steps) {
            SCOPED_TRACE(n++);
            if (s.action == Start)
                panel_->Panel2Click(nullptr);
            else
                panel_->Panel5Click(nullptr);
            EXPECT_EQ(panel_->GroupBox1->Caption(), s.group);
            EXPECT_EQ(ColorToRGB(panel_->GroupBox1->Font()->Color()), s.groupColour);
            EXPECT_EQ(panel_->Panel2->Caption(), s.panel2);
            EXPECT_EQ(Capture->Integrating, s.integrating);
            // Both sides go through ColorToRGB because the expected colours here are system colour
            // constants, not RGB values.
            EXPECT_EQ(ColorToRGB(panel_->Panel5->Font()->Color()), ColorToRGB(s.panel5Colour));
            EXPECT_TRUE(panel_->Panel5->Enabled());
        }
    }
}

TEST_F(SetupAltTest, StartingIntegrationResumesPausedLive)
{
    // Each pass ends with a reset, so the next family starts integrating from the same state.
    for (int family : {kXimea, kTIS}) {
        Capture->CameraType = family;
        Capture->LivePaused = 1;
        panel_->Panel2Click(nullptr);
        EXPECT_EQ(Capture->LivePaused, 0);
        EXPECT_EQ(panel_->Panel4->Caption(), "Pause Live");
        panel_->Panel5Click(nullptr);
    }
}

TEST_F(SetupAltTest, IntegrationCaptionsUseTheIntegrationName)
{
    // The captions are built from IntegrationName and not from fixed text.
    Capture->IntegrationName = "Stacking";
    panel_->Panel2Click(nullptr);
    EXPECT_EQ(panel_->Panel2->Caption(), "Pause Stacking");
    panel_->Panel5Click(nullptr);
    EXPECT_EQ(panel_->Panel2->Caption(), "Start Stacking");
}

// ---------------------------------------------------------------------------
// Window: collapse, gamma controls, save colour, zoom
// ---------------------------------------------------------------------------

TEST_F(SetupAltTest, CollapseLeavesTheStripAboveTheSlidersAndExpandRestoresFullHeight)
{
    // Docking the panel through the capture window's menu handler fills in FullHeight, which the
    // collapse and expand steps below go back to.
    Capture->ShowSetupWindow1Click(nullptr);  // docks and sets FullHeight
    const int full = panel_->FullHeight;
    ASSERT_GT(full, 100);
    EXPECT_EQ(panel_->Height(), full);
    EXPECT_EQ(panel_->ClientHeight(), 647) << "the client area ends 7 pixels below the integration group";

    // The same handler serves both buttons; the sender decides whether the window collapses or
    // expands.
    panel_->Button1Click(panel_->Button1);
    // The collapsed height is the non-client height plus the exposure slider's top, so only the
    // strip above the sliders stays in view.
    const int strip = panel_->Height() - panel_->ClientHeight() + panel_->AbVExposureSlider->Top();
    EXPECT_EQ(panel_->Height(), strip);
    EXPECT_LE(panel_->Height(), 100);
    EXPECT_FALSE(panel_->Button1->Visible());
    EXPECT_TRUE(panel_->Button2->Visible());

    panel_->Button1Click(panel_->Button2);
    EXPECT_EQ(panel_->Height(), full);
    // After expanding, the minimum and maximum height constraints are both FullHeight, so the user
    // cannot resize the window.
    EXPECT_EQ(panel_->Constraints()->MinHeight(), full);
    EXPECT_EQ(panel_->Constraints()->MaxHeight(), full);
    EXPECT_TRUE(panel_->Button1->Visible());
    EXPECT_FALSE(panel_->Button2->Visible());
}

TEST_F(SetupAltTest, GammaControlsDisabledForceGammaOne)
{
    UseXimea();
    // Gamma 0.5 is set first so that forcing it back to 1.0 is visible.
    panel_->GammaVSlider->SetValue(0.5);
    panel_->EnableGammaControls(false);
    EXPECT_NEAR(panel_->GammaVSlider->Value(), 1.0, 1e-9);
    EXPECT_EQ(panel_->GammaEdit->Text(), "1.00");
    EXPECT_FALSE(panel_->GammaVSlider->Enabled());
    EXPECT_FALSE(panel_->GammaEdit->Enabled());
    EXPECT_FALSE(panel_->GammaEditButton->Enabled());
    EXPECT_TRUE(panel_->GammaVSlider->Visible());

    // With the colour module off, enabling the gamma controls also sets the widths of the save
    // row, the mode group, the progress bar and the window.
    Capture->ColorModuleEnabled = 0;
    panel_->EnableGammaControls(true);
    EXPECT_TRUE(panel_->GammaVSlider->Enabled());
    EXPECT_TRUE(panel_->GammaEditButton->Enabled());
    EXPECT_EQ(panel_->Panel3->Width(), 318);
    EXPECT_EQ(panel_->RadioGroup1->Width(), 314);
    EXPECT_EQ(panel_->FrameProgress->Width(), 161);
    EXPECT_EQ(panel_->Width(), 348);
}

TEST_F(SetupAltTest, EveryShowSetsTheGammaControlsFromTheViewGamma)
{
    // Every Show reapplies ViewGamma: 0 disables the gamma controls and shows 1.00, and 1 enables
    // them.
    Capture->ViewGamma = 0;
    panel_->Show();
    EXPECT_FALSE(panel_->GammaVSlider->Enabled());
    EXPECT_EQ(panel_->GammaEdit->Text(), "1.00");
    panel_->Hide();

    Capture->ViewGamma = 1;
    panel_->Show();
    EXPECT_TRUE(panel_->GammaVSlider->Enabled());
    EXPECT_TRUE(panel_->GammaEdit->Enabled());
}

TEST_F(SetupAltTest, SaveColorButtonSharesTheRowWithSave)
{
    // Alone, the Save button Panel3 spans the row at 318 pixels. With the colour-save button
    // Panel6 shown, it shrinks to 157 and shares the row.
    panel_->ShowSaveColorButton(false);
    EXPECT_EQ(panel_->Panel3->Width(), 318);
    EXPECT_FALSE(panel_->Panel6->Visible());
    EXPECT_FALSE(panel_->Panel6->Enabled());
    panel_->ShowSaveColorButton(true);
    EXPECT_EQ(panel_->Panel3->Width(), 157);
    EXPECT_TRUE(panel_->Panel6->Visible());
    EXPECT_TRUE(panel_->Panel6->Enabled());
}

TEST_F(SetupAltTest, ZoomChoiceSetsTheModeAndCentresTheView)
{
    TScrollBox* box = Capture->ScrollBox1;
    // The horizontal range is 501 pixels wider than the box, so centring sets the position to 501
    // / 2 = 250 under integer division.
    box->HorzScrollBar()->SetRange(box->Width() + 501);
    box->VertScrollBar()->SetRange(box->Height() / 2);  // narrower than the box: left alone
    box->VertScrollBar()->SetPosition(0);

    // UserChoose picks item 2 the way a user would, so the combo box's change handler runs; the
    // test checks the zoom mode and the refresh flag it sets.
    vcl::testing::UserChoose(panel_->ComboBox1, 2);

    EXPECT_EQ(Capture->ZoomMode, 2);
    EXPECT_EQ(Capture->RefreshPending, 1);
    EXPECT_EQ(box->HorzScrollBar()->Position(), 250);
    EXPECT_EQ(box->VertScrollBar()->Position(), 0);
}

TEST_F(SetupAltTest, SyncSliderEditsWritesTheThreeValues)
{
    // The edit is emptied first, so its text afterwards can only have come from SyncSliderEdits.
    panel_->ExpEdit->SetText("");
    panel_->SyncSliderEdits();
    EXPECT_EQ(panel_->ExpEdit->Text(), "0.400");
    EXPECT_EQ(panel_->GainEdit->Text(), "20.00");
    EXPECT_EQ(panel_->GammaEdit->Text(), "1.00");
}

// ---------------------------------------------------------------------------
// Exposure handler: camera call, frame timer and progress bar
// ---------------------------------------------------------------------------

TEST_F(SetupAltTest, ExposureHandlerProgramsTimersAndProgressBar)
{
    // Each row moves the exposure slider and checks what the handler sets: the frame timer
    // interval in ms, the 100 ms progress tick, the bar's step, maximum and visibility, and the
    // edit text.
    struct Row {
        const char* what;
        int family;
        bool x30;
        bool live;
        double value;
        unsigned interval;
        int step;
        int max;
        bool barVisible;
        const char* shown;
    };
    // In the rows from 0.4 s up, the step is 10,000,000 divided by the interval in ms; for example
    // 10,000,000 / 400 = 25000 and 10,000,000 / 1500 = 6666. The minimum row has a 50 ms interval,
    // the bar is hidden at 999 ms and shown at 1.5 s, and the maximum depends on the family.
    const Row rows[] = {
        {"range minimum", kXimea, false, false, 0.0, 50, 100000, 93000, false, "0.001"},
        {"0.4 s live", kXimea, false, true, 0.4, 400, 25000, 93000, false, "0.400"},
        {"999 ms hides the bar", kTIS, false, true, 0.999, 999, 10010, 80000, false, "0.999"},
        {"1.5 s shows it", kTIS, true, false, 1.5, 1500, 6666, 80000, true, "1.500"},
        {"30 s", kTIS, true, true, 30.0, 30000, 333, 80000, true, "30.000"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.family == kTIS)
            UseTIS();
        else
            UseXimea();
        // The box is cleared first, so that checking it in the next line runs its click handler
        // and sets the 30 s range whatever the state left by the previous row.
        panel_->CheckBox2->SetChecked(false);
        panel_->CheckBox2->SetChecked(r.x30);
        Capture->Live = r.live ? 1 : 0;

        MoveTo(panel_->AbVExposureSlider, r.value);

        EXPECT_EQ(Capture->FrameTimer->Interval(), r.interval);
        EXPECT_EQ(Capture->FrameProgressTick->Interval(), 100u);
        EXPECT_EQ(panel_->FrameProgress->Step(), r.step);
        EXPECT_EQ(panel_->FrameProgress->Max(), r.max);
        EXPECT_EQ(panel_->FrameProgress->Position(), 0);
        EXPECT_EQ(panel_->FrameProgress->Visible(), r.barVisible);
        // Both timers run only while Capture->Live is set; setting the exposure with live off
        // programs them but leaves them stopped.
        EXPECT_EQ(Capture->FrameTimer->Enabled(), r.live);
        EXPECT_EQ(Capture->FrameProgressTick->Enabled(), r.live);
        EXPECT_EQ(panel_->ExpEdit->Text(), r.shown);
    }
}

TEST_F(SetupAltTest, XimeaExposureSentIsNeverZeroMicroseconds)
{
    UseXimea();
    // At the slider minimum the exposure sent to the camera is 1000, in the same units as the
    // 400000 sent for 0.4 s, so 1000 is 1 ms.
    MoveTo(panel_->AbVExposureSlider, 0.0);  // the range minimum, 1 us
    EXPECT_EQ(Capture->XimeaExposure.load(), 1000u) << "floored at 1 ms like the seconds";

    MoveTo(panel_->AbVExposureSlider, 0.4);
    // 0.4 s is sent as about 400000; the 1000 margin allows for the slider snapping to a step.
    EXPECT_NEAR(double(Capture->XimeaExposure.load()), 400000.0, 1000.0);
}

// ---------------------------------------------------------------------------
// Gain and gamma
// ---------------------------------------------------------------------------

TEST_F(SetupAltTest, XimeaGainReachesTheCamera3Point6DbAboveTheSlider)
{
    UseXimea();
    // For kXimea the camera gets 3.6 dB more than the slider shows: 20 becomes 23.6.
    MoveTo(panel_->AbVGainSlider, 20.0);
    EXPECT_NEAR(Capture->XimeaGain, 23.6f, 1e-4);
    EXPECT_EQ(panel_->GainEdit->Text(), "20.00");

    // XimeaGain is cleared first, so that a value of 0 after the kTIS move shows nothing was
    // written to it.
    Capture->XimeaGain = 0;
    UseTIS();
    MoveTo(panel_->AbVGainSlider, 12.0);
    EXPECT_EQ(Capture->XimeaGain, 0.0f) << "The Imaging Source gets the gain as shown, elsewhere";
    EXPECT_EQ(panel_->GainEdit->Text(), "12.00");
}

TEST_F(SetupAltTest, GammaRemapFoldsTheSliderStepsOntoTheFastScanRange)
{
    // Rows of slider step and step sent. Steps 10 and 30 both give 65, so lower steps go to a
    // floor of 65; 99, 100 and 101 all give 100; 150 gives 110; and 200 and 250 both give 120, so
    // 120 is the cap.
    const struct {
        int step;
        int sent;
    } rows[] = {{30, 65}, {98, 99}, {99, 100}, {100, 100}, {101, 100}, {150, 110}, {200, 120}, {10, 65}, {250, 120}};
    for (const auto& r : rows)
        EXPECT_EQ(TSetupAlt::RemapGammaStep(r.step), r.sent) << "step " << r.step;
}

TEST_F(SetupAltTest, GammaRemapSwitchesReapplyTheGamma)
{
    UseTIS();
    // The edit is emptied so that the 1.00 afterwards shows that turning the remap on reapplied
    // the gamma.
    panel_->GammaEdit->SetText("");
    panel_->EnableGammaRemap();
    EXPECT_EQ(panel_->GammaRemap, 1);
    EXPECT_EQ(panel_->GammaEdit->Text(), "1.00");
    panel_->DisableGammaRemap();
    EXPECT_EQ(panel_->GammaRemap, 0);
}

// ---------------------------------------------------------------------------
// Typed values
// ---------------------------------------------------------------------------

TEST_F(SetupAltTest, TypedValuesAreReadInTheCLocaleClampedAndSetThroughTheSlider)
{
    // Each row types text into one edit, clicks its button and checks three things: the slider
    // value, whether the 30 s box ends up checked, and the end of the exposure range.
    struct Row {
        const char* text;
        int family;
        TEdit* TSetupAlt::*edit;
        TButton* TSetupAlt::*button;
        TAbVSlider* TSetupAlt::*slider;
        double value;
        bool x30After;
        double valueToAfter;
    };
    auto E = &TSetupAlt::ExpEdit;
    auto EB = &TSetupAlt::ExpEditButton;
    auto ES = &TSetupAlt::AbVExposureSlider;
    auto G = &TSetupAlt::GainEdit;
    auto GB = &TSetupAlt::GainEditButton;
    auto GS = &TSetupAlt::AbVGainSlider;
    auto M = &TSetupAlt::GammaEdit;
    auto MB = &TSetupAlt::GammaEditButton;
    auto MS = &TSetupAlt::GammaVSlider;
    // The edit is read in the C locale. "1,5" stops at the comma and gives 1.0, and "  0.5xyz"
    // gives 0.5. Negative, empty, "nan" and unparsable text all give the range minimum. "45" ticks
    // the 30 s box and is then clamped to 30 s for kTIS, but is kept as 45 for kXimea, whose range
    // ends at 60 s. Gain clamps to 36 and gamma to 0.3..1.0.
    const Row rows[] = {
        {"45", kTIS, E, EB, ES, 30.0, true, 30.0},
        {"45", kXimea, E, EB, ES, 45.0, true, 60.0},
        {"1e9", kTIS, E, EB, ES, 30.0, true, 30.0},
        {"0.25", kTIS, E, EB, ES, 0.25, false, 1.0},
        {"  0.5xyz", kTIS, E, EB, ES, 0.5, false, 1.0},
        {"1,5", kTIS, E, EB, ES, 1.0, false, 1.0},
        {"-3", kTIS, E, EB, ES, 0.000001, false, 1.0},
        {"", kTIS, E, EB, ES, 0.000001, false, 1.0},
        {"nan", kTIS, E, EB, ES, 0.000001, false, 1.0},
        {"abc", kTIS, G, GB, GS, 0.000001, false, 1.0},
        {"50", kTIS, G, GB, GS, 36.0, false, 1.0},
        {"12.5", kTIS, G, GB, GS, 12.5, false, 1.0},
        {"2", kTIS, M, MB, MS, 1.0, false, 1.0},
        {"0.1", kTIS, M, MB, MS, 0.3, false, 1.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("\"") + r.text + "\"");
        if (r.family == kTIS)
            UseTIS();
        else
            UseXimea();
        // Every row starts with the short range and the slider at mid-range, so the typed value
        // always shows up as a change.
        panel_->CheckBox2->SetChecked(false);
        TAbVSlider* s = panel_->*r.slider;
        const double mid = (s->ValueFrom() + s->ValueTo()) / 2;
        s->SetValue(mid);

        (panel_->*r.edit)->SetText(r.text);
        (panel_->*r.button)->Click();

        // The typed value may snap to the nearest step, so the tolerance is half a step; with 1000
        // steps over 1 s, that is 0.5 ms.
        const double stepSize = (s->ValueTo() - s->ValueFrom()) / (s->DigitalTo() - s->DigitalFrom());
        EXPECT_NEAR(s->Value(), r.value, stepSize / 2 + 1e-9);
        EXPECT_EQ(panel_->CheckBox2->Checked(), r.x30After);
        EXPECT_NEAR(panel_->AbVExposureSlider->ValueTo(), r.valueToAfter, 1e-9);
    }
}

TEST_F(SetupAltTest, TypedExposureReachesTheCameraLikeADraggedOne)
{
    UseXimea();
    // A typed value takes the same path as a dragged one: 1.25 s reaches the camera as about
    // 1250000 and the frame timer as 1250 ms.
    panel_->ExpEdit->SetText("1.25");
    panel_->ExpEditButton->Click();
    EXPECT_NEAR(double(Capture->XimeaExposure.load()), 1250000.0, 1000.0);
    EXPECT_EQ(Capture->FrameTimer->Interval(), 1250u);
}

// ---------------------------------------------------------------------------
// Range boxes, UV option, HDR scale, recording limit
// ---------------------------------------------------------------------------

TEST_F(SetupAltTest, RangeBoxesSetTheExposureRangeByFamilyAndUVOption)
{
    // X30Off and X5Off check the box and then clear it, so the test checks the range that
    // unchecking restores, not only the initial one.
    enum Box { X30On, X30Off, X5On, X5Off };
    struct Row {
        int family;
        bool uv;
        Box box;
        int digitalTo;
        double valueTo;
    };
    // The 30 s box with its unchecked state gives one step per ms plus one (60 s is 60001 steps, 1
    // s is 1001). With the UV option the steps are 1/120 s plus one, so 60 s is 60 × 120 + 1 =
    // 7201. The 5 s box has no extra step: 10 s is 10000.
    const Row rows[] = {
        {kXimea, false, X30On, 60001, 60.0}, {kXimea, true, X30On, 7201, 60.0},  {kXimea, false, X30Off, 2001, 2.0},
        {kXimea, true, X30Off, 241, 2.0},    {kTIS, false, X30On, 30001, 30.0},  {kTIS, true, X30On, 3601, 30.0},
        {kTIS, false, X30Off, 1001, 1.0},    {kTIS, true, X30Off, 121, 1.0},     {kXimea, false, X5On, 10000, 10.0},
        {kTIS, false, X5On, 5000, 5.0},      {kXimea, false, X5Off, 2000, 2.0},  {kTIS, false, X5Off, 1000, 1.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "family " << r.family << " uv " << r.uv << " box " << r.box);
        if (r.family == kTIS)
            UseTIS();
        else
            UseXimea();
        panel_->UVExpValsCheckBox->SetChecked(r.uv);
        panel_->CheckBox1->SetChecked(false);
        panel_->CheckBox2->SetChecked(false);
        switch (r.box) {
        case X30On: panel_->CheckBox2->SetChecked(true); break;
        case X30Off:
            panel_->CheckBox2->SetChecked(true);
            panel_->CheckBox2->SetChecked(false);
            break;
        case X5On: panel_->CheckBox1->SetChecked(true); break;
        case X5Off:
            panel_->CheckBox1->SetChecked(true);
            panel_->CheckBox1->SetChecked(false);
            break;
        }
        EXPECT_EQ(panel_->AbVExposureSlider->DigitalTo(), r.digitalTo);
        EXPECT_DOUBLE_EQ(panel_->AbVExposureSlider->ValueTo(), r.valueTo);
    }
}

TEST_F(SetupAltTest, RangeBoxesExcludeEachOtherUnderTheirGuards)
{
    UseXimea();
    int digitalToAfterX30Handler = 0;
    const TNotifyEvent x30 = panel_->CheckBox2->OnClick;
    // The wrapper notes the end of the range just after the x30 handler has run, and so shows what
    // that handler did while the other box held its guard.
    panel_->CheckBox2->OnClick = [&](TObject* s) {
        x30(s);
        digitalToAfterX30Handler = panel_->AbVExposureSlider->DigitalTo();
    };

    panel_->CheckBox2->SetChecked(true);
    // Checking x5 clears x30. The guard is held while that happens, so the x30 handler leaves the
    // 60001 range alone; only the x5 handler then sets 10000.
    panel_->CheckBox1->SetChecked(true);  // unchecks "x30" under its guard
    EXPECT_FALSE(panel_->CheckBox2->Checked());
    EXPECT_EQ(digitalToAfterX30Handler, 60001) << "the guarded x30 handler left the range alone";
    EXPECT_EQ(panel_->AbVExposureSlider->DigitalTo(), 10000);
    EXPECT_EQ(panel_->RangeX5Guard, 0);

    panel_->CheckBox2->SetChecked(true);  // unchecks "x5" under the other guard
    EXPECT_FALSE(panel_->CheckBox1->Checked());
    EXPECT_EQ(panel_->AbVExposureSlider->DigitalTo(), 60001);
    EXPECT_DOUBLE_EQ(panel_->AbVExposureSlider->ValueTo(), 60.0);
    EXPECT_EQ(panel_->RangeX30Guard, 0);

    // A guard left raised makes the x30 handler skip its work, so unchecking keeps the 60 s range.
    panel_->RangeX5Guard = 1;
    panel_->CheckBox2->SetChecked(false);
    EXPECT_EQ(panel_->AbVExposureSlider->DigitalTo(), 60001) << "a raised guard stops the handler";
    panel_->RangeX5Guard = 0;
}

TEST_F(SetupAltTest, UncheckingX30KeepsALongExposureUntilTheSliderMoves)
{
    UseXimea();
    panel_->CheckBox2->SetChecked(true);
    // Unchecking x30 shortens the range, but the 10 s value stays on the slider and the camera
    // exposure is not resent until the slider moves again.
    MoveTo(panel_->AbVExposureSlider, 10.0);
    const std::uint32_t sent = Capture->XimeaExposure.load();
    panel_->CheckBox2->SetChecked(false);
    EXPECT_NEAR(panel_->AbVExposureSlider->Value(), 10.0, 0.002);
    EXPECT_EQ(Capture->XimeaExposure.load(), sent);
}

TEST_F(SetupAltTest, UVOptionGivesExposureStepsOf1Over120Second)
{
    struct Row {
        int family;
        bool x30;
        int digitalTo;
    };
    const Row rows[] = {{kXimea, false, 241}, {kXimea, true, 7201}, {kTIS, false, 121}, {kTIS, true, 3601}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "family " << r.family << " x30 " << r.x30);
        if (r.family == kTIS)
            UseTIS();
        else
            UseXimea();
        // The UV option is cleared first, so that checking it again runs its handler on top of the
        // range set by the x30 box.
        panel_->UVExpValsCheckBox->SetChecked(false);
        panel_->CheckBox2->SetChecked(r.x30);
        panel_->UVExpValsCheckBox->SetChecked(true);
        TAbVSlider* s = panel_->AbVExposureSlider;
        EXPECT_EQ(s->DigitalFrom(), 1);
        EXPECT_EQ(s->DigitalTo(), r.digitalTo);
        // Neighbouring steps are 1/120 s apart. 0.105 s lies nearest 13/120 ≈ 0.1083 s, and the
        // slider snaps to that step.
        EXPECT_NEAR(s->ValueOfStep(3) - s->ValueOfStep(2), 1.0 / 120, 1e-6);
        MoveTo(s, 0.105);  // lands on 13/120 s
        EXPECT_NEAR(s->Value(), 13.0 / 120, 1e-5);
    }
}

TEST_F(SetupAltTest, UVOptionSwitchesColoursAndThePreference)
{
    UseTIS();
    panel_->UVExpValsCheckBox->SetChecked(true);
    EXPECT_EQ(Capture->UseUVExposureValues, 1);
    // The UV option uses a cyan trench and a black box with cyan text; clearing it brings back the
    // navy and grey set below and the 1..1001 range for 1 s.
    EXPECT_EQ(panel_->AbVExposureSlider->TrenchColor(), TColorRGB(0, 255, 255));
    EXPECT_EQ(panel_->AbVExposureSlider->BevelOuterColor(), clInactiveCaptionText);
    EXPECT_EQ(panel_->UVExpValsCheckBox->Color(), clBlack);
    EXPECT_EQ(panel_->UVExpValsCheckBox->Font()->Color(), TColorRGB(0, 255, 255));
    EXPECT_EQ(panel_->CheckBox2->Color(), clInactiveCaptionText);

    panel_->UVExpValsCheckBox->SetChecked(false);
    EXPECT_EQ(Capture->UseUVExposureValues, 0);
    EXPECT_EQ(panel_->AbVExposureSlider->TrenchColor(), TColorRGB(0, 0, 128));
    EXPECT_EQ(panel_->AbVExposureSlider->BevelOuterColor(), clInactiveCaption);
    EXPECT_EQ(panel_->UVExpValsCheckBox->Color(), TColorRGB(192, 192, 192));
    EXPECT_EQ(panel_->UVExpValsCheckBox->Font()->Color(), TColorRGB(0, 0, 128));
    EXPECT_EQ(panel_->AbVExposureSlider->DigitalFrom(), 1) << "stays at 1";
    EXPECT_EQ(panel_->AbVExposureSlider->DigitalTo(), 1001);
}

TEST_F(SetupAltTest, HDRScanScaleWithAndWithoutTheUVOption)
{
    UseTIS();
    panel_->CheckBox2->SetChecked(true);
    // The HDR scale hides and disables the x30 box and unchecks it, shows three decimals and
    // limits the range to 0.05 s in 1 ms steps, which is 51 steps.
    panel_->HDRExposureScale = 1;
    panel_->SetExposureSliderScale(true);
    TAbVSlider* s = panel_->AbVExposureSlider;
    EXPECT_FALSE(panel_->CheckBox2->Checked());
    EXPECT_FALSE(panel_->CheckBox2->Enabled());
    EXPECT_FALSE(panel_->CheckBox2->Visible());
    EXPECT_EQ(s->ScaleFormat(), "##0.000");
    EXPECT_DOUBLE_EQ(s->ValueTo(), 0.05);
    EXPECT_EQ(s->DigitalTo(), 51);

    // With the UV option the range is 1/120 s steps: 0.05 s × 120 = 6 steps plus one, so 7.
    panel_->UVExpValsCheckBox->SetChecked(true);
    EXPECT_EQ(s->DigitalFrom(), 1);
    EXPECT_EQ(s->DigitalTo(), 7);
    EXPECT_NEAR(s->ValueOfStep(7), 0.05, 1e-9);
    EXPECT_NEAR(s->ValueOfStep(2) - s->ValueOfStep(1), 1.0 / 120, 1e-3 / 120);

    panel_->UVExpValsCheckBox->SetChecked(false);
    EXPECT_EQ(s->DigitalTo(), 51);

    // Turning the HDR scale off restores two decimals, the 1 s range with 1001 steps and the x30
    // box.
    panel_->HDRExposureScale = 0;
    panel_->SetExposureSliderScale(false);
    EXPECT_EQ(s->ScaleFormat(), "##0.00");
    EXPECT_DOUBLE_EQ(s->ValueTo(), 1.0);
    EXPECT_EQ(s->DigitalTo(), 1001);
    EXPECT_TRUE(panel_->CheckBox2->Enabled());
    EXPECT_TRUE(panel_->CheckBox2->Visible());
}

TEST_F(SetupAltTest, RecordingLimitCapsTheExposureAt200Steps)
{
    UseTIS();
    // Step 600 lies above the recording limit, so the test can check that the value is pulled down
    // into the new range.
    panel_->AbVExposureSlider->SetDigit(600);
    // While recording, the exposure is capped at 200 steps, which is 0.2 s here, and the x30 box
    // is disabled.
    panel_->SetVideoExposureLimit(1);
    EXPECT_EQ(panel_->AbVExposureSlider->DigitalTo(), 200);
    EXPECT_DOUBLE_EQ(panel_->AbVExposureSlider->ValueTo(), 0.2);
    EXPECT_LE(panel_->AbVExposureSlider->Digit(), 200);
    EXPECT_FALSE(panel_->CheckBox2->Enabled());

    // Releasing the limit gives 1000 steps for 1 s, not the 1001 that UseTIS set.
    panel_->SetVideoExposureLimit(0);
    EXPECT_EQ(panel_->AbVExposureSlider->DigitalTo(), 1000);
    EXPECT_DOUBLE_EQ(panel_->AbVExposureSlider->ValueTo(), 1.0);
    EXPECT_TRUE(panel_->CheckBox2->Enabled());
}

// ---------------------------------------------------------------------------
// Tall layout
// ---------------------------------------------------------------------------

TEST_F(SetupAltTest, TallLayoutGrowsTheSlidersAndShowsTheUVOption)
{
    // Room for the HDR Control window under the tall panel.
    const ScopedScreen screen(Rect(0, 0, 2560, 1600), Rect(0, 0, 2560, 1560));
    // Docking first gives the panel its normal heights and tops, which serve as the baseline for
    // the tall layout's shifts.
    UseTIS();
    Capture->ShowSetupWindow1Click(nullptr);
    const int sliderHeight = panel_->AbVExposureSlider->Height();
    const int radioTop = panel_->RadioGroup1->Top();
    const int x30Top = panel_->CheckBox2->Top();

    // Scale factors below 1 are ignored and leave the layout as it was.
    panel_->ApplyTallLayout(0.5f);  // out of range: nothing
    EXPECT_EQ(panel_->AbVExposureSlider->Height(), sliderHeight);

    panel_->ApplyTallLayout(2.0f);
    // At scale 2 every slider grows by its own height, so the boxes under the slider move down by
    // dh. The UV option also appears, with its height plus 6 pixels of spacing, so the mode group
    // moves down by dh + du.
    const int dh = sliderHeight;
    const int du = panel_->UVExpValsCheckBox->Height() + 6;
    EXPECT_EQ(panel_->AbVExposureSlider->Height(), 2 * sliderHeight);
    EXPECT_EQ(panel_->GammaVSlider->Height(), 2 * sliderHeight);
    EXPECT_EQ(panel_->AbVExposureSlider->ScaleSteps(), 10);
    EXPECT_EQ(panel_->CheckBox2->Top(), x30Top + dh);
    EXPECT_EQ(panel_->RadioGroup1->Top(), radioTop + dh + du);
    EXPECT_TRUE(panel_->UVExpValsCheckBox->Visible());
    EXPECT_EQ(panel_->UVExpValsCheckBox->Top(), panel_->CheckBox2->Top() + panel_->CheckBox2->Height() + 3)
        << "below the range boxes at the slider's foot";
    EXPECT_LT(panel_->UVExpValsCheckBox->Top() + panel_->UVExpValsCheckBox->Height(), panel_->RadioGroup1->Top());
    EXPECT_TRUE(panel_->HDRButton->Visible());
    EXPECT_FALSE(panel_->StaticText3->Visible());
    EXPECT_FALSE(panel_->Label2->Visible());
    // The full height runs from the window's top edge to the foot of the progress bar, plus the
    // border width and 2 pixels.
    const int full = (panel_->Height() - panel_->ClientHeight()) + panel_->FrameProgress->Top() +
                     panel_->FrameProgress->Height() + panel_->BorderWidth() + 2;
    EXPECT_EQ(panel_->FullHeight, full);
    EXPECT_EQ(panel_->Height(), full);
    // The HDR Control window is placed 68 pixels under the panel even while it is hidden, so it
    // appears there when asked for.
    EXPECT_EQ(WDRForm->Top(), panel_->Top() + panel_->Height() + 68);
    EXPECT_FALSE(WDRForm->Visible()) << "no tone mapping asked for";
}

// Where the HDR Control window goes, by the numbers: under the panel where
// that fits the work area, else beside it, bottom edges aligned.
TEST(PlaceByPanel, UnderThePanelOrBesideIt)
{
    struct Case {
        const char* what;
        TRect panel;
        int gap;
        TRect workArea;
        TRect place;
    };
    // Each case places a 348 × 243 window. "A short panel": under it is 55 + 700 + 4 = 759, and
    // 759 + 243 = 1002 fits within 1040. "One pixel short": 55 + 675 + 68 + 243 = 1041 is past
    // 1040, so the window goes beside: 1542 − 348 = 1194 across and 55 + 675 − 243 = 487 down. If
    // the panel ends past the work area, the bottom is the work area's (984 − 243 = 741). A
    // negative left (200 − 348) is clamped to 0.
    const TRect fullHd = Rect(0, 0, 1920, 1040);
    const Case cases[] = {
        {"a short panel: under it", Bounds(1542, 55, 348, 700), 4, fullHd, Bounds(1542, 759, 348, 243)},
        {"just room under it", Bounds(1542, 55, 348, 674), 68, fullHd, Bounds(1542, 797, 348, 243)},
        {"one pixel short of room: beside it", Bounds(1542, 55, 348, 675), 68, fullHd, Bounds(1194, 487, 348, 243)},
        {"the tall panel on 1920 x 1080", Bounds(1542, 55, 348, 984), 68, fullHd, Bounds(1194, 796, 348, 243)},
        {"a panel past the work area's bottom: level with that bottom", Bounds(902, 42, 348, 1008), 4,
         Rect(0, 0, 1280, 984), Bounds(554, 741, 348, 243)},
        {"no room on the left: at the work area's edge", Bounds(200, 55, 348, 984), 4, fullHd,
         Bounds(0, 796, 348, 243)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TRect r = PlaceByPanel(c.panel, 348, 243, c.gap, c.workArea);
        EXPECT_EQ(r.Left, c.place.Left);
        EXPECT_EQ(r.Top, c.place.Top);
        EXPECT_EQ(r.Width(), 348);
        EXPECT_EQ(r.Height(), 243);
    }
}

// The tall layout on desktops too low for the HDR Control window under the
// panel: asked for at start, it shows beside the panel, inside the work
// area, clear of the panel's controls.
TEST_F(SetupAltTest, TallLayoutPutsTheHDRWindowBesideThePanelWhereItHasNoRoomUnder)
{
    // Each desktop is set before the forms are rebuilt, so the panel and the HDR window take their
    // positions from that screen.
    for (ScopedScreen (*desktop)() : {&ScopedScreen::FullHd, &ScopedScreen::Sxga}) {
        const ScopedScreen screen = desktop();
        // The fixture's own TearDown and SetUp rebuild every form under the desktop just set; the
        // fixture's final TearDown still runs after the test.
        TearDown();
        SetUp();
        SCOPED_TRACE(Screen->Height());
        UseTIS();
        Capture->ShowSetupWindow1Click(nullptr);
        // Asking for the tone-mapping window here makes the tall layout show the HDR window, so
        // its position can be checked.
        Capture->ShowToneMappingWindow = 1;
        panel_->ApplyTallLayout(2.0f);
        vcl::testing::Flush();  // the form layer keeps the panel on the screen
        ASSERT_TRUE(WDRForm->Visible());
        const TRect area = Screen->WorkAreaRect();
        EXPECT_EQ(WDRForm->Left() + WDRForm->Width(), panel_->Left()) << "beside the panel";
        // The HDR window's bottom edge meets the panel's bottom, or the work area's bottom where
        // the panel reaches past it.
        EXPECT_EQ(WDRForm->Top() + WDRForm->Height(), std::min(area.Bottom, panel_->Top() + panel_->Height()))
            << "bottom edges aligned";
        EXPECT_GE(WDRForm->Left(), area.Left);
        EXPECT_GE(WDRForm->Top(), area.Top);
        EXPECT_LE(WDRForm->Top() + WDRForm->Height(), area.Bottom);
        // The panel's client origin lies right of its left border, so staying left of it keeps the
        // window off every control of the panel.
        EXPECT_LE(WDRForm->Left() + WDRForm->Width(), panel_->ClientOrigin().X) << "over no control of the panel";
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// What a person sees (HALVORN_SCREENSHOT_DIR set: the panel goes to PNG files)
// ---------------------------------------------------------------------------

namespace {

void SaveShot(TControl* c, const char* name)
{
    // Without the variable, or with it empty, no file is written; the test still runs its checks.
    const char* dir = std::getenv("HALVORN_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return;
    // The grabbed image is saved under the directory as name; the file format follows the name's
    // .png extension.
    vcl::testing::Grab(c).save(QString::fromStdString(std::string(dir) + "/" + name));
}

TEST_F(SetupAltTest, PanelLooksLikeAnInstrumentPanel)
{
    // The panel is set up as a user would see it running: docked, gamma on, connected, live
    // running, and a 1.2 s exposure with the edits in step.
    UseXimea();
    Capture->ShowSetupWindow1Click(nullptr);
    panel_->EnableGammaControls(true);
    panel_->StaticTextCamNotConnected->Hide();
    panel_->StaticTextCamConnected->Show();
    panel_->LiveText->Show();
    Capture->LivePaused = 1;
    panel_->ToggleLive();
    Capture->Live = 1;
    MoveTo(panel_->AbVExposureSlider, 1.2);
    panel_->SyncSliderEdits();
    // The short pump lets the panel finish painting before the grab.
    vcl::testing::Pump(50);
    const QImage shot = vcl::testing::Grab(panel_);
    // The grab covers the client area, so its width must match ClientWidth.
    EXPECT_EQ(shot.width(), panel_->ClientWidth());
    SaveShot(panel_, "setupalt-ximea.png");

    // The second shot shows the kTIS ranges with the UV option and the tall layout; the third
    // shows the collapsed strip.
    UseTIS();
    panel_->UVExpValsCheckBox->SetChecked(true);
    panel_->ApplyTallLayout(2.0f);
    vcl::testing::Pump(50);
    SaveShot(panel_, "setupalt-tis-tall.png");

    panel_->Button1Click(panel_->Button1);
    vcl::testing::Pump(50);
    SaveShot(panel_, "setupalt-collapsed.png");
}

}  // namespace
