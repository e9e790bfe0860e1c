// The record window: its layout when shown, start and stop from its panel,
// the frame and length counters, and the maximum-length check against a
// time of day the test sets; a recording that ends anywhere else leaves the
// window idle.
#include <gtest/gtest.h>

#include <algorithm>

#include "VideoFixture.h"
#include "windows/RecordFrm.h"
#include "windows/SetupAltForm.h"

using vcl::ModalKind;
using vcl::ModalSeam;

namespace {

// Each test starts from the record window as the fixture creates it; tests that record open the
// camera themselves.
class RecordWindowTest : public VideoFixture {
protected:
    void SetUp() override
    {
        VideoFixture::SetUp();
        r_ = RecordForm;
    }

    // One tick of the frame timer with a frame waiting in the camera.
    void Tick()
    {
        // TriggerFrame is expected to report one frame waiting, so the timer handler has a frame
        // to store.
        EXPECT_EQ(tissim::TriggerFrame(), 1);
        r_->FrameTimerTimer(r_->FrameTimer);
    }

    // The maximum-length timer's tick at a time of day (seconds), if it runs.
    void CheckAt(double seconds)
    {
        // The time of day is fixed before the check; a disabled timer is not fired, just as a
        // stopped timer would not tick.
        win::SetTimeOfDaySource([seconds] { return seconds; });
        if (r_->MaxLengthTimer->Enabled())
            r_->MaxLengthTimerTimer(r_->MaxLengthTimer);
    }

    std::size_t OneSecondWaits() const
    {
        // A stop shows "Saving as .avi" with one wait of 1000 ms, so counting those waits counts
        // completed stops.
        const std::vector<DWORD> sleeps = clock_.Sleeps();
        return std::size_t(std::count(sleeps.begin(), sleeps.end(), 1000u));
    }

    void ExpectIdle() const
    {
        EXPECT_EQ(r_->Panel1->Caption(), "Begin Recording");
        EXPECT_EQ(r_->Panel1->Color(), clInactiveCaption);
        EXPECT_FALSE(r_->FrameTimer->Enabled());
        EXPECT_FALSE(r_->MaxLengthTimer->Enabled());
    }

    TRecordForm* r_ = nullptr;
};

TEST_F(RecordWindowTest, ShownItFixesItsHeightHidesTheRegionAndLimitsTheExposure)
{
    EXPECT_EQ(r_->Caption(), "Record Control");
    EXPECT_EQ(r_->Width(), 202);
    EXPECT_EQ(r_->FormStyle(), fsStayOnTop);
    // At 125 ms a tick the frame timer runs at 8 frames a second, which the length counter relies
    // on.
    EXPECT_EQ(r_->FrameTimer->Interval(), 125u);
    EXPECT_EQ(r_->MaxLengthTimer->Interval(), 1000u);
    ExpectIdle();
    r_->Show();
    // Showing the window lays out the panels, pins its height at 155 through the maximum
    // constraint, hides and disables Panel4 and caps the exposure slider at 0.2 until Hide sets it
    // back to 1.0.
    EXPECT_EQ(r_->Panel1->Top(), 34);
    EXPECT_EQ(r_->Panel2->Top(), 76);
    EXPECT_EQ(r_->Height(), 155);
    EXPECT_EQ(r_->Constraints()->MaxHeight(), 155);
    EXPECT_FALSE(r_->Panel4->Visible());
    EXPECT_FALSE(r_->Panel4->Enabled());
    EXPECT_DOUBLE_EQ(SetupAlt->AbVExposureSlider->ValueTo(), 0.2);
    r_->Hide();
    EXPECT_DOUBLE_EQ(SetupAlt->AbVExposureSlider->ValueTo(), 1.0);
}

TEST_F(RecordWindowTest, BeginCountsStoredFramesAndStopSavesTheFile)
{
    OpenCamera();
    r_->Panel1Click(r_->Panel1);
    EXPECT_TRUE(Capture->Recording);
    EXPECT_EQ(r_->Panel1->Caption(), "Stop Recording");
    EXPECT_EQ(r_->Panel1->Color(), clRed);
    EXPECT_TRUE(r_->FrameTimer->Enabled());
    // EnforceMaxRecordTime is not set here, so the maximum-length check stays off.
    EXPECT_FALSE(r_->MaxLengthTimer->Enabled()) << "no maximum enforced";
    Tick();
    Tick();
    // A tick without a frame from the camera stores nothing and counts nothing.
    tissim::FailCall("IC_SnapImage", IC_ERROR, 1);
    Tick();
    Tick();
    EXPECT_EQ(r_->FramesWritten, 3);
    EXPECT_EQ(r_->FrameText->Caption(), "3");
    r_->Panel1Click(r_->Panel1);
    EXPECT_FALSE(Capture->Recording);
    EXPECT_EQ(OneSecondWaits(), 1u) << "\"Saving as .avi\" for one second";
    ExpectIdle();
    EXPECT_EQ(r_->Panel1->Font()->Color(), clWindowText);
    EXPECT_EQ(r_->FramesWritten, 0);
    // Stopping zeroes FramesWritten without touching the frame caption.
    EXPECT_EQ(r_->FrameText->Caption(), "3") << "the last count stays until the next frame";
    EXPECT_EQ(riff::Read(In("Clip_5.avi")).totalFrames, 3u);
}

TEST_F(RecordWindowTest, TheLengthIsCountedInWrittenFrames)
{
    struct Case {
        int frames;
        const char* length;
    };
    // The length reads minutes:seconds:hundredths at 8 frames a second: 1 frame is 0.125 s, shown
    // "00:00:12", and 481 frames are 60.125 s, shown "01:00:12". A hundredths field of 0 shows as
    // " 0".
    for (const Case& k : {Case{80, "00:10: 0"}, Case{1, "00:00:12"}, Case{481, "01:00:12"}, Case{0, "00:00: 0"}}) {
        r_->FramesWritten = k.frames;
        r_->UpdateRecordCounters();
        EXPECT_EQ(r_->LengthText->Caption(), k.length) << k.frames;
        EXPECT_EQ(r_->FrameText->Caption(), std::to_string(k.frames));
    }
}

TEST_F(RecordWindowTest, TheMaximumLengthStopsAtTheFirstCheckAtOrAfterItsEnd)
{
    OpenCamera();
    Capture->EnforceMaxRecordTime = 1;
    struct Check {
        double at;
        bool stops;
    };
    struct Case {
        const char* what;
        double start;
        std::int32_t maximum;
        std::vector<Check> checks;
    };
    // The end is start + maximum, taken modulo a day of 86400 s: 36000 + 600 = 36600, and 86100 +
    // 600 = 86700 wraps to 300, so checks at 10 and 299.9, though numerically below the start, do
    // not stop. A maximum of 0 stops at the first check.
    const std::vector<Case> cases = {
        {"10:00 for 600 s", 36000.0, 600, {{36300.0, false}, {36599.9, false}, {36600.0, true}}},
        {"23:55 for 600 s, past midnight", 86100.0, 600, {{86399.0, false}, {10.0, false}, {299.9, false}, {300.0, true}}},
        {"a maximum of 0", 500.5, 0, {{500.6, true}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Capture->MaxRecordSeconds = k.maximum;
        win::SetTimeOfDaySource([&k] { return k.start; });
        // Starting with enforcement on enables the maximum-length timer.
        ASSERT_TRUE(r_->StartRecording());
        EXPECT_TRUE(r_->MaxLengthTimer->Enabled());
        // One tick per case, so each case's file holds exactly one frame.
        Tick();
        for (const Check& c : k.checks) {
            CheckAt(c.at);
            EXPECT_EQ(Capture->Recording, c.stops ? 0 : 1) << "at " << c.at;
            if (c.stops)
                ExpectIdle();
        }
        // Each case records into its own file, named from Capture->FileNumber.
        EXPECT_EQ(riff::Read(In("Clip_" + std::to_string(Capture->FileNumber) + ".avi")).totalFrames, 1u);
    }
}

TEST_F(RecordWindowTest, AStoppedRecordingLeavesNoMaximumToCheck)
{
    OpenCamera();
    Capture->EnforceMaxRecordTime = 1;
    Capture->MaxRecordSeconds = 600;
    win::SetTimeOfDaySource([] { return 36000.0; });
    ASSERT_TRUE(r_->StartRecording());
    // The stop disables the check, so the late check at the old end adds no second "Saving" wait.
    r_->Panel1Click(r_->Panel1);
    EXPECT_FALSE(r_->MaxLengthTimer->Enabled());
    // A check that still came at the old end stops nothing a second time.
    CheckAt(36600.0);
    EXPECT_EQ(OneSecondWaits(), 1u);
    ExpectIdle();

    // Enforcement switched off while recording: the check ends, the recording goes on.
    ASSERT_TRUE(r_->StartRecording());
    // With enforcement switched off, the next check disables its own timer and leaves the
    // recording and the frame timer running.
    Capture->EnforceMaxRecordTime = 0;
    CheckAt(36700.0);
    EXPECT_FALSE(r_->MaxLengthTimer->Enabled());
    EXPECT_TRUE(Capture->Recording);
    EXPECT_TRUE(r_->FrameTimer->Enabled());
}

TEST_F(RecordWindowTest, ARecordingEndedElsewhereLeavesTheWindowIdle)
{
    OpenCamera();
    struct Case {
        const char* what;
        std::function<void()> end;
    };
    // The size limit of 1 makes the tick's write end the recording with one message; vfwsim::Reset
    // lifts the limit for the next case.
    const std::vector<Case> cases = {
        {"the debug window's StopRecord", [] { Debug->Button4->OnClick(Debug->Button4); }},
        {"the size limit on this tick", [this] {
             vfwsim::SetFileSizeLimit(1);
             ModalSeam::Push(MessageBoxOk());
             Tick();
             vfwsim::Reset();
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(r_->StartRecording());
        Tick();
        k.end();
        EXPECT_FALSE(Capture->Recording);
        // One more frame-timer tick after the outside stop is what returns the window to idle and
        // zeroes FramesWritten.
        r_->FrameTimerTimer(r_->FrameTimer);
        ExpectIdle();
        EXPECT_EQ(r_->FramesWritten, 0);
    }
}

TEST_F(RecordWindowTest, AStartThatFailsLeavesTheWindowIdle)
{
    // A Y16 sink makes the start fail with a single message, and the window never leaves idle.
    OpenCamera("Y16 (5472x3648)", TIS_SINK_Y16);
    ModalSeam::Push(MessageBoxOk());
    r_->Panel1Click(r_->Panel1);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message), 1u);
    EXPECT_FALSE(Capture->Recording);
    ExpectIdle();
}

TEST_F(RecordWindowTest, CloseAndTheCloseBoxStopTheRecordingBeforeTheWindowHides)
{
    OpenCamera();
    struct Case {
        const char* what;
        std::function<void()> close;
    };
    // Panel2 and the close box both stop and save the recording, costing one more 1 s wait, and
    // hide the window.
    const std::vector<Case> cases = {
        {"Close", [this] { r_->Panel2Click(r_->Panel2); }},
        {"close box", [this] { r_->Close(); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Waits pile up across the cases, so each one is compared with the count taken before it.
        const std::size_t waits = OneSecondWaits();
        r_->Show();
        ASSERT_TRUE(r_->StartRecording());
        Tick();
        k.close();
        EXPECT_FALSE(Capture->Recording);
        EXPECT_FALSE(r_->Visible());
        EXPECT_EQ(OneSecondWaits(), waits + 1);
        EXPECT_EQ(riff::Read(In("Clip_" + std::to_string(Capture->FileNumber) + ".avi")).totalFrames, 1u);
    }
}

}  // namespace
