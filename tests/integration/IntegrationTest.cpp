// Frame integration through the live view, with the integration window and
// the control panel as start-up builds them: the methods on first and later
// frames, preview against commit, undo, the life of IntegratedImagePresent,
// frames of another size, the view switch and its guard, the window's
// captions, colours and counters, the clip limit, and the start of
// software grabbing on a camera of The Imaging Source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../acquisition/AcquisitionFixture.h"
#include "app/digitallumora.h"
#include "platform/vcl/Testing.h"
#include "support/ImageRecord.h"
#include "windows/IntegrationFrm.h"
#include "windows/SetupAltForm.h"

namespace {

constexpr TColor kRed = TColorRGB(255, 0, 0);
constexpr TColor kGreen = TColorRGB(0, 128, 0);
constexpr TColor kGrey = TColorRGB(128, 128, 128);

class IntegrationTest : public AcquisitionFixture {
protected:
    void SetUp() override
    {
        AcquisitionFixture::SetUp();
        c = Capture;
        w = Integration;
        panel = SetupAlt;
        // A Ximea camera as far as the view and the panels can tell; the
        // display shows the frame bytes as they are.
        c->CameraType = 1;
        c->CameraRunning = 1;
        c->Live = 1;
        c->ViewGamma = 0;
        SetExposureSeconds(0.5);
    }

    // The exposure slider at exactly `seconds`, without sending it to a camera.
    void SetExposureSeconds(double seconds)
    {
        TAbVSlider* s = panel->AbVExposureSlider;
        const auto handler = s->OnValueChange;
        s->OnValueChange = nullptr;
        s->SetDigitalFrom(0);
        s->SetDigitalTo(8);
        s->SetValueFrom(0.0);
        s->SetValueTo(4.0);
        s->SetValue(seconds);
        s->OnValueChange = handler;
        ASSERT_EQ(s->Value(), seconds);
    }

    // An 8-bit Ximea frame of the usual size, every pixel `value`.
    void Frame(std::uint8_t value) { ShowFrame(kWidth, kHeight, value); }

    // Every byte of the first n of a buffer equals value.
    static bool Holds(const std::uint8_t* p, std::size_t n, std::uint8_t value) { return AllBytes(p, n, value); }
    bool DisplayHolds(std::uint8_t value) const { return Holds(c->DisplayBuffer.data(), kSamples, value); }
    bool SumHolds(std::uint8_t value) const { return Holds(c->IntegrationSum.data(), kSamples, value); }
    bool UndoHolds(std::uint8_t value) const { return Holds(c->IntegrationPrevious.data(), kSamples, value); }

    void ChooseMethod(int index) { vcl::testing::UserChoose(w->ComboBox1, index); }

    static constexpr std::uint32_t kWidth = 40;
    static constexpr std::uint32_t kHeight = 3;
    static constexpr std::size_t kSamples = kWidth * kHeight;

    TCapture* c = nullptr;
    TIntegration* w = nullptr;
    TSetupAlt* panel = nullptr;
};

// ---------------------------------------------------------------------------
// Methods and commits

TEST_F(IntegrationTest, StartOnThePanelSumsFramesIntoTheDisplayKeepingTheUndoCopy)
{
    panel->Panel2Click(nullptr);
    ASSERT_TRUE(c->Integrating);
    EXPECT_EQ(w->ComboBox1->ItemIndex(), 2);  // the panel starts "Average (Positive Only)"
    ChooseMethod(0);                          // "Sum"
    Frame(100);
    Frame(50);
    EXPECT_TRUE(DisplayHolds(150));
    EXPECT_TRUE(SumHolds(150));
    EXPECT_TRUE(UndoHolds(100));
    EXPECT_EQ(w->FrameCount, 2);
    EXPECT_EQ(w->StaticText2->Caption(), "2");
    EXPECT_EQ(w->StaticText4->Caption(), "1.000");
    EXPECT_TRUE(c->IntegratedImagePresent);
    EXPECT_TRUE(w->HasData);
    EXPECT_EQ(c->DisplayImage.width, kWidth);
}

TEST_F(IntegrationTest, MethodsOnFirstAndLaterFrames)
{
    struct Case {
        const char* what;
        int method;  // -1: a typed name, no item chosen
        std::vector<std::uint8_t> frames;
        std::vector<std::uint8_t> results;  // after each frame
    };
    const Case cases[] = {
        {"Sum saturates", 0, {200, 100, 1}, {200, 255, 255}},
        {"Average: the first frame, then halves", 1, {40, 80, 81}, {40, 60, 70}},
        {"Average (Positive Only) never lowers", 2, {200, 10, 250}, {200, 200, 225}},
        {"typed text sums", -1, {10, 20}, {10, 30}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        w->Panel4Click(nullptr);  // reset
        if (k.method < 0)
            vcl::testing::UserEdit(w->ComboBox1, "Median");
        else
            ChooseMethod(k.method);
        w->Panel1Click(nullptr);  // start
        for (std::size_t i = 0; i < k.frames.size(); ++i) {
            Frame(k.frames[i]);
            EXPECT_TRUE(DisplayHolds(k.results[i])) << "frame " << i;
            EXPECT_TRUE(SumHolds(k.results[i])) << "frame " << i;
        }
        EXPECT_EQ(w->FrameCount, static_cast<std::int32_t>(k.frames.size()));
    }
}

TEST_F(IntegrationTest, FastScanMultiplierReachesTheSumOnceNotTwice)
{
    // The Imaging Source's Fast Scan multiplies the display bytes; the sum
    // takes them as they are.
    c->CameraType = 2;
    c->DisplayGain = 6;
    ChooseMethod(0);
    w->Panel1Click(nullptr);
    c->BitDepth = 8;
    std::memset(c->FrameBuffer.data(), 40, kSamples);
    const XI_IMG r = ImageRecord(c->FrameBuffer.data(), kSamples, XI_MONO8, kWidth, kHeight);
    c->FrameImage = r;
    c->DisplayImage = r;
    c->TIS_refreshView(false);
    EXPECT_TRUE(DisplayHolds(240));
    EXPECT_TRUE(SumHolds(240));  // 40 x 6 once; twice would saturate at 255
}

// ---------------------------------------------------------------------------
// Preview and IntegratedImagePresent

TEST_F(IntegrationTest, PreviewShowsSumPlusFrameAndMarksAnIntegratedImageOnlyOverCommittedFrames)
{
    ChooseMethod(0);
    w->ColorOverlay->SetChecked(true);  // "Overlay Sum" on "Live Image"

    // Nothing committed since the reset: the preview is the live frame and
    // a save must still take the camera's own frame.
    Frame(30);
    EXPECT_TRUE(DisplayHolds(30));
    EXPECT_FALSE(c->IntegratedImagePresent);

    w->Panel1Click(nullptr);
    Frame(30);
    EXPECT_TRUE(c->IntegratedImagePresent);
    EXPECT_EQ(w->ViewSelect->ItemIndex(), 0);  // the overlay keeps the live view
    w->Panel1Click(nullptr);                   // pause

    Frame(20);  // previewed, not committed
    EXPECT_TRUE(DisplayHolds(50));
    EXPECT_TRUE(SumHolds(30));
    EXPECT_EQ(w->FrameCount, 1);
    EXPECT_TRUE(c->IntegratedImagePresent);

    w->Panel4Click(nullptr);  // reset
    EXPECT_FALSE(c->IntegratedImagePresent);
    EXPECT_TRUE(SumHolds(0));
    EXPECT_TRUE(UndoHolds(0));
    Frame(20);
    EXPECT_TRUE(DisplayHolds(20));
    EXPECT_FALSE(c->IntegratedImagePresent);
}

// ---------------------------------------------------------------------------
// Undo

TEST_F(IntegrationTest, SubtractAfterTwoFramesGivesTheFirstOnceUntilTheNextFrame)
{
    ChooseMethod(0);
    w->Panel1Click(nullptr);
    Frame(10);
    Frame(20);
    w->Panel3Click(nullptr);
    EXPECT_TRUE(DisplayHolds(10));
    EXPECT_TRUE(SumHolds(10));
    EXPECT_EQ(w->FrameCount, 1);
    EXPECT_EQ(w->StaticText4->Caption(), "0.500");
    EXPECT_TRUE(c->Integrating);  // integration goes on

    w->Panel3Click(nullptr);  // no frame since: refused
    EXPECT_EQ(w->FrameCount, 1);
    EXPECT_TRUE(SumHolds(10));

    Frame(5);
    EXPECT_TRUE(SumHolds(15));
    w->Panel3Click(nullptr);
    EXPECT_TRUE(SumHolds(10));

    // Down to no frame: counters at zero, the display shows the empty sum.
    w->Panel4Click(nullptr);
    w->Panel1Click(nullptr);
    Frame(7);
    w->Panel3Click(nullptr);
    EXPECT_EQ(w->FrameCount, 0);
    EXPECT_EQ(w->TotalTime, 0.0f);
    EXPECT_EQ(w->StaticText2->Caption(), "0");
    EXPECT_TRUE(DisplayHolds(0));
}

// ---------------------------------------------------------------------------
// Frames of another size

TEST_F(IntegrationTest, FramesOfAnotherSizeThanTheSumAreSkippedAndLoggedOnce)
{
    ChooseMethod(0);
    w->Panel1Click(nullptr);
    Frame(10);
    const std::size_t mark = LogMark();
    ShowFrame(2 * kWidth, kHeight, 20);
    ShowFrame(2 * kWidth, kHeight, 20);
    const std::vector<String> lines = LogSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Integration: 80 x 3 frame skipped, the sum is 40 x 3");
    EXPECT_EQ(w->FrameCount, 1);
    EXPECT_TRUE(SumHolds(10));
    EXPECT_TRUE(Holds(c->IntegrationSum.data() + kSamples, kSamples, 0));  // never summed index by index

    // The integrated view shows the sum at its own size.
    ASSERT_EQ(w->ViewSelect->ItemIndex(), 1);
    vcl::testing::UserChoose(w->ViewSelect, 0);
    vcl::testing::UserChoose(w->ViewSelect, 1);
    EXPECT_EQ(c->DisplayImage.width, kWidth);
    EXPECT_EQ(c->DisplayImage.height, kHeight);
    EXPECT_EQ(c->DisplayImage.bp_size, kSamples);
    EXPECT_TRUE(DisplayHolds(10));

    // Frames of the sum's size go on being added; after a reset any size starts a sum.
    vcl::testing::UserChoose(w->ViewSelect, 0);
    w->Panel1Click(nullptr);
    ASSERT_TRUE(c->Integrating);
    Frame(5);
    EXPECT_TRUE(SumHolds(15));
    w->Panel4Click(nullptr);
    w->Panel1Click(nullptr);
    ShowFrame(2 * kWidth, kHeight, 20);
    EXPECT_TRUE(Holds(c->IntegrationSum.data(), 2 * kSamples, 20));
}

// ---------------------------------------------------------------------------
// The view selector

TEST_F(IntegrationTest, ViewSelectorMovedByCodeSwitchesNothingAndAChoiceSwitchesTheView)
{
    ChooseMethod(0);
    w->Panel1Click(nullptr);
    Frame(60);
    // The commit moved the selector to "Integrated Image" without the view
    // switch, which would have paused live view.
    EXPECT_EQ(w->ViewSelect->ItemIndex(), 1);
    EXPECT_FALSE(c->LivePaused);
    EXPECT_TRUE(w->ViewClickEnabled);

    // A frame while not integrating moves it back, again without a switch.
    w->Panel1Click(nullptr);
    Frame(9);
    EXPECT_EQ(w->ViewSelect->ItemIndex(), 0);
    EXPECT_FALSE(c->LivePaused);

    // The operator's choice switches: the integrated image with live view
    // paused, and back.
    vcl::testing::UserChoose(w->ViewSelect, 1);
    EXPECT_TRUE(c->LivePaused);
    EXPECT_TRUE(DisplayHolds(60));
    EXPECT_FALSE(c->Integrating);
    vcl::testing::UserChoose(w->ViewSelect, 0);
    EXPECT_FALSE(c->LivePaused);
    EXPECT_TRUE(w->ViewClickEnabled);
}

TEST_F(IntegrationTest, ShowingTheLiveImageStopsAnIntegrationAndResumesLive)
{
    w->Panel1Click(nullptr);
    panel->ToggleLive();  // paused
    c->ShowLiveImage();
    EXPECT_FALSE(c->Integrating);
    EXPECT_EQ(w->Panel1->Caption(), "Start Integration");
    EXPECT_FALSE(c->LivePaused);
}

// ---------------------------------------------------------------------------
// The window's buttons, captions and counters

TEST_F(IntegrationTest, StartPauseAndResetSetCaptionsStatusAndCounters)
{
    c->IntegrationName = "Stacking";
    struct Step {
        const char* button;
        const char* windowCaption;
        const char* panelCaption;
        const char* status;
        TColor colour;
        bool integrating;
    };
    const Step steps[] = {
        {"start", "Pause Integration", "Pause Integration", "Now Integrating", kGreen, true},
        {"pause", "Start Integration", "Start Integration", "Paused Integrating", kRed, false},
        {"start", "Pause Integration", "Pause Integration", "Now Integrating", kGreen, true},
        {"reset", "Start Integration", "Start Stacking", "Not Integrating", kGrey, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.button);
        if (std::string(s.button) == "reset")
            w->Panel4Click(nullptr);
        else
            w->Panel1Click(nullptr);
        EXPECT_EQ(w->Panel1->Caption(), s.windowCaption);
        EXPECT_EQ(panel->Panel2->Caption(), s.panelCaption);
        EXPECT_EQ(panel->GroupBox1->Caption(), s.status);
        EXPECT_EQ(ColorToRGB(panel->GroupBox1->Font()->Color()), s.colour);
        EXPECT_EQ(c->Integrating != 0, s.integrating);
    }
}

TEST_F(IntegrationTest, CountersShowFramesAndSecondsHereAndOnThePanelWhileItShowsThem)
{
    w->Panel1Click(nullptr);
    for (int i = 0; i < 3; ++i)
        Frame(1);
    EXPECT_EQ(w->StaticText2->Caption(), "3");
    EXPECT_EQ(w->StaticText4->Caption(), "1.500");
    EXPECT_EQ(panel->Label1->Caption(), "3");
    EXPECT_EQ(panel->Label2->Caption(), "1.500");
    EXPECT_EQ(w->LastExposure, 0.5f);

    panel->Label1->SetVisible(false);
    Frame(1);
    EXPECT_EQ(w->StaticText2->Caption(), "4");
    EXPECT_EQ(panel->Label1->Caption(), "3");

    w->Panel4Click(nullptr);
    EXPECT_EQ(w->StaticText2->Caption(), "0");
    EXPECT_EQ(w->StaticText4->Caption(), "0.000");
    EXPECT_EQ(w->LastExposure, 0.5f);  // the reset leaves it
}

TEST_F(IntegrationTest, StartResumesPausedLive)
{
    panel->ToggleLive();
    ASSERT_TRUE(c->LivePaused);
    w->Panel1Click(nullptr);
    EXPECT_FALSE(c->LivePaused);
    EXPECT_TRUE(c->Integrating);
}

TEST_F(IntegrationTest, SingleFrameRequestTakesOneFrameAndASecondClickWaitsForIt)
{
    ChooseMethod(0);
    w->Panel2Click(nullptr);
    EXPECT_FALSE(w->Panel2->Enabled());
    EXPECT_TRUE(c->SingleFrameRequest);
    EXPECT_EQ(w->Panel1->Caption(), "Pause Integration");
    w->Panel2Click(nullptr);  // ignored
    Frame(25);
    EXPECT_TRUE(SumHolds(25));
    EXPECT_EQ(w->FrameCount, 1);
    EXPECT_FALSE(c->SingleFrameRequest);
    EXPECT_TRUE(w->Panel2->Enabled());
    EXPECT_TRUE(c->LivePaused);   // one frame, then live pauses
    EXPECT_TRUE(c->Integrating);  // and integration goes on when it resumes
}

TEST_F(IntegrationTest, WindowLayoutStartsAsStored)
{
    EXPECT_EQ(w->Caption(), "Integration");
    EXPECT_EQ(w->ClientWidth(), 260);
    EXPECT_EQ(w->ClientHeight(), 414);
    EXPECT_EQ(w->FormStyle(), fsStayOnTop);
    EXPECT_EQ(w->Position(), poScreenCenter);
    EXPECT_EQ(w->ViewSelect->ItemIndex(), 0);
    EXPECT_EQ(w->ComboBox1->ItemIndex(), 0);
    EXPECT_EQ(w->ComboBox1->Items()->Count(), 3);
    EXPECT_EQ(w->ComboBox1->Items()->Strings(2), "Average (Positive Only)");
    for (TControl* hidden : {static_cast<TControl*>(w->ClipFinal), static_cast<TControl*>(w->ClipNew),
                             static_cast<TControl*>(w->StaticText5), static_cast<TControl*>(w->Edit1),
                             static_cast<TControl*>(w->Button1)}) {
        EXPECT_FALSE(hidden->Visible());
        EXPECT_FALSE(hidden->Enabled());
    }
    EXPECT_EQ(w->FrameCount, 0);
    EXPECT_TRUE(w->ViewClickEnabled);
    EXPECT_FALSE(w->HasData);
}

TEST_F(IntegrationTest, ClipLimitReadsTheTypedNumberSaturatingAndCapsItsSize)
{
    struct Case {
        const char* typed;
        std::int32_t limit;
    };
    const Case cases[] = {
        {"", 0},          {"17", 17},         {"-300", 255},         {"abc", 0},
        {" 12x", 12},     {"-2147483648", 255}, {"99999999999999", 255}, {"-99999999999999", 255},
    };
    for (const Case& k : cases) {
        w->Edit1->SetText(k.typed);
        w->Button1Click(nullptr);
        EXPECT_EQ(c->IntegrationClip, k.limit) << '"' << k.typed << '"';
        EXPECT_EQ(w->Edit1->Text(), std::to_string(k.limit)) << '"' << k.typed << '"';
    }
}

// ---------------------------------------------------------------------------
// The Imaging Source

TEST_F(IntegrationTest, ImagingSourceStartFromTheWindowGrabsInSoftwareAndTheResetLeavesIt)
{
    OpenTISByHand();
    ASSERT_FALSE(c->TISIntegrationMode.load());
    w->Panel1Click(nullptr);
    EXPECT_TRUE(c->TISIntegrationMode.load());
    EXPECT_TRUE(c->TISFrameTimer->Enabled());
    w->Panel1Click(nullptr);  // pause: frames go on arriving for the view
    EXPECT_TRUE(c->TISIntegrationMode.load());
    w->Panel1Click(nullptr);
    w->Panel4Click(nullptr);
    EXPECT_FALSE(c->TISIntegrationMode.load());
    EXPECT_FALSE(c->TISFrameTimer->Enabled());

    // Fast Scan grabs in software anyway: the reset leaves it so.
    c->ResolutionMode.store(3);
    c->TIS_StartIntegration();
    w->Panel2Click(nullptr);  // a single frame
    w->Panel4Click(nullptr);
    EXPECT_TRUE(c->TISIntegrationMode.load());
}

}  // namespace
