// The colour-composite window with a scripted wheel (a simulated wheel that
// says only what the test makes it say) and frames handed over by the live
// view: the sequencer's states, the channel hand-off with its gains and
// checks, the layouts, the composite as drawn and saved, and what the
// window does when the wheel is missing or silent.
#include "ColourFixture.h"
#include "support/PreviewLayout.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/DebugForm.h"
#include "camera/FilterFrm.h"
#include "platform/vcl/Testing.h"
#include "support/RgbTiff.h"
#include "support/ScopedScreen.h"

namespace {

using namespace std::chrono_literals;
using vcl::ModalAnswer;
using vcl::ModalKind;
using vcl::ModalSeam;

constexpr const char* kFastScanSaveOff = "Saving Fast-Scan color images is currently disabled - check Preferences!";
constexpr const char* kBitDepth = "Color Composite not supported for this bit depth";
constexpr const char* kMismatch = "Error: image size mismatch";

// Three channels anyone can tell apart, pixel by pixel.
std::uint8_t GreenAt(std::uint64_t i) { return static_cast<std::uint8_t>(i % 200 + 1); }
std::uint8_t BlueAt(std::uint64_t i) { return static_cast<std::uint8_t>((i * 3) % 251); }
std::uint8_t RedAt(std::uint64_t i) { return static_cast<std::uint8_t>(255 - i % 256); }

class FilterFormTest : public ColourFixture {
protected:
    void SetUp() override
    {
        ColourFixture::SetUp();
        ASSERT_TRUE(wheel_.Ok());
        Capture->EnableColorModule(true);
        ASSERT_TRUE(Capture->OpenColorCameraPort());
    }

    void TearDown() override
    {
        ModalSeam::ClearAnswers();
        ColourFixture::TearDown();
    }

    // The window shown and the wheel standing at green: "Begin Capture" is
    // available after the third frame.
    void ShowReadyWindow()
    {
        FilterForm->Show();
        ExpectSent(wheel_, "OG");
        EXPECT_EQ(ColorSequenceState, 1);
        EXPECT_FALSE(FilterForm->Button7->Enabled());
        Report(wheel_, "GG");
        ShowFrame(9);
        EXPECT_EQ(ColorSequenceState, 3);
        ShowFrame(9);
        EXPECT_EQ(ColorSequenceState, 2);
        EXPECT_FALSE(FilterForm->Button7->Enabled());
        ShowFrame(9);
        EXPECT_TRUE(FilterForm->Button7->Enabled());
    }

    std::vector<String> Log() const { return Debug->Memo1->Lines()->Items(); }

    // From now on the wheel says nothing: the window names it as not
    // answering once three seconds have passed, not a millisecond before.
    void ExpectNamedSilentAfterThreeSeconds()
    {
        clock_.Advance(2999);
        ShowFrame(9);
        EXPECT_FALSE(FilterForm->WheelText->Visible());
        clock_.Advance(1);
        ShowFrame(9);
        EXPECT_TRUE(FilterForm->WheelText->Visible());
        EXPECT_EQ(FilterForm->WheelText->Caption(), "Filter wheel not answering on COM4");
    }

    // One step of a capture: what the wheel says first, the frame shown,
    // then the state, progress and command that follow.
    struct Step {
        const char* report;
        std::uint8_t (*pattern)(std::uint64_t);
        std::int32_t state;
        std::int32_t progress;  // -1: the progress panel hidden
        const char* sent;
    };

    void RunCapture(const std::vector<Step>& steps)
    {
        int n = 0;
        for (const Step& s : steps) {
            SCOPED_TRACE(testing::Message() << "step " << ++n);
            if (*s.report)
                Report(wheel_, s.report);
            auto pattern = s.pattern ? s.pattern : [](std::uint64_t) -> std::uint8_t { return 7; };
            ShowFrame(kWidth, kHeight, pattern);
            EXPECT_EQ(ColorSequenceState, s.state);
            if (s.progress < 0) {
                EXPECT_FALSE(FilterForm->ProgressPanel->Visible());
            } else {
                EXPECT_TRUE(FilterForm->ProgressPanel->Visible());
                EXPECT_EQ(FilterForm->ProgressBar1->Position(), s.progress);
            }
            if (*s.sent)
                ExpectSent(wheel_, s.sent);
        }
    }

    // The usual capture from "Begin Capture" on, the wheel answering at once.
    std::vector<Step> CaptureSteps(bool masked) const
    {
        auto p = [masked](std::int32_t percent) { return masked ? percent : -1; };
        return {
            {"", GreenAt, 6, p(15), "OB"},   // green stored, wheel to blue
            {"BM", nullptr, 6, p(25), ""},  // turning
            {"BB", nullptr, 7, p(25), ""},  // standing at blue
            {"", nullptr, 8, p(40), ""},    // one frame to settle
            {"", nullptr, 9, p(45), ""},    // blue asked for
            {"", BlueAt, 10, p(55), "OR"},  // blue stored, wheel to red
            {"RR", nullptr, 11, p(75), ""},
            {"", nullptr, 12, p(80), ""},
            {"", nullptr, 13, p(95), ""},       // red asked for
            {"", RedAt, 1, -1, "OG"},           // red stored, composite shown, back to green
        };
    }

    // What the window shows, and the composite it saves, hold the three
    // channels in blue, green, red order at the frame's size.
    void ExpectComposite()
    {
        // Shown through a picture of the composite's own size: nothing cut off.
        TBitmap* shown = FilterForm->Image4->Picture()->Bitmap();
        EXPECT_EQ(shown->Width(), int(kWidth));
        EXPECT_EQ(shown->Height(), int(kHeight));
        ASSERT_NE(shown->Pixels(), nullptr);
        EXPECT_EQ(shown->Pixels()->BitsPerPixel(), 24);
        std::uint64_t wrongShown = 0;
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            const std::uint8_t* row = shown->Pixels()->Row(int(y));
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const std::uint64_t i = std::uint64_t(y) * kWidth + x;
                wrongShown += row[3 * x] != BlueAt(i) || row[3 * x + 1] != GreenAt(i) || row[3 * x + 2] != RedAt(i);
            }
        }
        EXPECT_EQ(wrongShown, 0u);

        FilterForm->BuildComposite();
        const XI_IMG& composite = FilterForm->CompositeImage;
        EXPECT_EQ(composite.width, kWidth);
        EXPECT_EQ(composite.height, kHeight);
        EXPECT_EQ(composite.bp_size, 3 * kWidth * kHeight);
        EXPECT_EQ(composite.frm, XI_RGB24);
        const std::uint8_t* c = FilterForm->CompositePlane.data();
        std::uint64_t wrong = 0;
        for (std::uint64_t i = 0; i < std::uint64_t{kWidth} * kHeight; ++i) {
            wrong += c[3 * i] != BlueAt(i) || c[3 * i + 1] != GreenAt(i) || c[3 * i + 2] != RedAt(i);
            wrong += FilterForm->RedPlane.data()[i] != RedAt(i) || FilterForm->GreenPlane.data()[i] != GreenAt(i) ||
                     FilterForm->BluePlane.data()[i] != BlueAt(i);
        }
        EXPECT_EQ(wrong, 0u);
    }

    SimWheel wheel_{4, SimWheelOptions::Silent()};
};

TEST_F(FilterFormTest, MaskedCaptureShowsProgressThenTheComposite)
{
    ASSERT_TRUE(Capture->MaskComposite);
    ShowReadyWindow();
    EXPECT_EQ(FilterForm->Button7->Caption(), "Begin Capture");
    const int startWidth = FilterForm->ClientWidth();

    FilterForm->Button7Click(FilterForm->Button7);
    EXPECT_EQ(ColorSequenceState, 5);
    EXPECT_EQ(FilterForm->CaptureRequest, 2);
    EXPECT_FALSE(SetupAlt->RadioGroup1->Enabled());
    EXPECT_EQ(FilterForm->Button7->Caption(), "Re-capture");
    EXPECT_NE(FilterForm->ClientWidth(), startWidth);
    for (TButton* b : {FilterForm->Button7, FilterForm->Button6, FilterForm->Button5})
        EXPECT_FALSE(b->Enabled());

    RunCapture(CaptureSteps(true));
    ExpectComposite();
    // On screen: the first pixel is pure red and green 1, no blue.
    const QImage seen = vcl::testing::Grab(FilterForm->Image4);
    ASSERT_FALSE(seen.isNull());
    EXPECT_EQ(vcl::testing::PixelAt(seen, 0, 0), TColorRGB(RedAt(0), GreenAt(0), BlueAt(0)));
    // Masked, the channels are not drawn one by one.
    for (TImage* image : {FilterForm->Image1, FilterForm->Image2, FilterForm->Image3}) {
        const win::Dib* pixels = image->Picture()->Bitmap()->Pixels();
        EXPECT_TRUE(pixels == nullptr || pixels->Row(0)[1] == 0);
    }
    EXPECT_TRUE(SetupAlt->RadioGroup1->Enabled());
    EXPECT_TRUE(FilterForm->Button5->Enabled());
    EXPECT_TRUE(FilterForm->Button6->Enabled());
    EXPECT_FALSE(FilterForm->Button7->Enabled());
    // The frames themselves were shown as they came, at the usual gain of 100.
    EXPECT_EQ(Capture->DisplayBuffer.data()[5], RedAt(5));

    // "Re-capture" once the wheel stands at green again.
    Report(wheel_, "GG");
    for (int frame = 0; frame < 3; ++frame)
        ShowFrame(9);
    EXPECT_TRUE(FilterForm->Button7->Enabled());
    FilterForm->Hide();
}

TEST_F(FilterFormTest, UnmaskedCaptureDrawsEachChannelAsItArrives)
{
    Capture->MaskComposite = 0;
    ShowReadyWindow();
    FilterForm->Button7Click(FilterForm->Button7);
    std::vector<Step> steps = CaptureSteps(false);
    RunCapture({steps[0]});
    // Green arrived: its picture and the composite show it at once.
    const win::Dib* green = FilterForm->Image2->Picture()->Bitmap()->Pixels();
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(green->Row(0)[3], GreenAt(3));
    EXPECT_EQ(FilterForm->Image4->Picture()->Bitmap()->Pixels()->Row(0)[3 * 3 + 1], GreenAt(3));
    steps.erase(steps.begin());
    RunCapture(steps);
    ExpectComposite();
    FilterForm->Hide();
}

struct GainCase {
    std::int32_t gain;
    std::array<std::uint8_t, 5> expected;  // of 0, 1, 100, 200, 255
};

TEST_F(FilterFormTest, ChannelGainsScaleTheChannelAndTheShownFrameWithinZeroTo255)
{
    Capture->MaskComposite = 1;
    const GainCase cases[] = {
        {100, {0, 1, 100, 200, 255}},
        {50, {0, 0, 50, 100, 127}},
        {0, {0, 0, 0, 0, 0}},
        {-5, {0, 0, 0, 0, 0}},             // below 0: 0
        {200, {0, 2, 200, 255, 255}},      // saturates at 255
        {1000, {0, 2, 255, 255, 255}},     // above 255: 255
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.gain);
        for (int channel = 1; channel <= 3; ++channel) {
            SCOPED_TRACE(channel);
            Capture->ColorGainRed = channel == 1 ? c.gain : 100;
            Capture->ColorGainGreen = channel == 2 ? c.gain : 100;
            Capture->ColorGainBlue = channel == 3 ? c.gain : 100;
            std::array<std::uint8_t, 5> frame = {0, 1, 100, 200, 255};
            FixedBuffer* plane = &FilterForm->RedPlane;
            int k = 2;
            if (channel == 1) {
                FilterForm->StoreFilter1Image(frame.data(), 5, 8, 5, 1);
            } else if (channel == 2) {
                FilterForm->StoreFilter2Image(frame.data(), 5, 8, 5, 1);
                plane = &FilterForm->GreenPlane;
                k = 1;
            } else {
                FilterForm->StoreFilter3Image(frame.data(), 5, 8, 5, 1);
                plane = &FilterForm->BluePlane;
                k = 0;
            }
            EXPECT_EQ(frame, c.expected);  // the shown frame itself
            FilterForm->BuildComposite();
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(plane->data()[i], c.expected[i]);
                EXPECT_EQ(FilterForm->CompositePlane.data()[3 * i + k], c.expected[i]);
            }
        }
    }
}

struct HandOffCase {
    const char* name;
    std::int32_t bytes;
    std::int32_t bits;
    std::uint32_t width;
    std::uint32_t height;
    const char* message;  // nullptr: none
    bool stored;
};

TEST_F(FilterFormTest, HandOffRefusesWhatItCannotStoreWithoutDividingByZero)
{
    const HandOffCase cases[] = {
        {"stored", 32, 8, 8, 4, nullptr, true},
        {"no bits", 32, 0, 8, 4, kBitDepth, false},
        {"four bits", 32, 4, 8, 4, kBitDepth, false},
        {"negative bits", 32, -8, 8, 4, kBitDepth, false},
        {"sixteen bits", 64, 16, 8, 4, kBitDepth, false},
        {"more than the planes hold", 20000001, 8, 0, 0, kMismatch, false},
        {"shape and count disagree", 32, 8, 8, 8, kMismatch, false},
        {"nothing", 0, 8, 0, 0, nullptr, false},
        {"negative count", -5, 8, 0, 0, nullptr, false},
    };
    std::vector<std::uint8_t> frame(64, 0x5A);
    for (const HandOffCase& c : cases) {
        SCOPED_TRACE(c.name);
        FilterForm->GreenPlane.Zero();
        FilterForm->CaptureRequest = 2;
        ModalSeam::ClearRecords();
        if (c.message)
            ModalSeam::Push(ModalAnswer::Button(IDOK));
        FilterForm->StoreFilter2Image(frame.data(), c.bytes, c.bits, c.width, c.height);
        EXPECT_EQ(FilterForm->CaptureRequest, 0);
        EXPECT_EQ(ModalSeam::Count(ModalKind::Message), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(ModalSeam::Count(ModalKind::Message, c.message), 1u);
        }
        EXPECT_EQ(FilterForm->GreenPlane.data()[0], c.stored ? 0x5A : 0);
    }
}

TEST_F(FilterFormTest, FullSensorXimeaFrameGivesTheCompositeItsOwnSize)
{
    // After start the image size is the largest camera's; the Ximea sensor
    // delivers 4904 x 3280.
    ASSERT_EQ(Capture->ImageWidth, 5472u);
    ASSERT_EQ(Capture->ImageHeight, 3648u);
    FilterForm->Show();
    EXPECT_EQ(FilterForm->PlaneCapacity, 5472u * 3648u);
    FilterForm->CaptureRequest = 3;
    ShowFrame(4904, 3280, BlueAt);
    const XI_IMG& composite = FilterForm->CompositeImage;
    EXPECT_EQ(composite.width, 4904u);
    EXPECT_EQ(composite.height, 3280u);
    EXPECT_EQ(composite.bp_size, 3u * 4904u * 3280u);
    const std::uint64_t last = 4904ull * 3280ull - 1;
    EXPECT_EQ(FilterForm->BluePlane.data()[last], BlueAt(last));
    FilterForm->BuildComposite();
    EXPECT_EQ(FilterForm->CompositePlane.data()[3 * last], BlueAt(last));
    FilterForm->Hide();

    // An image size beyond the planes is held to what they hold.
    Capture->ImageWidth = 6000;
    Capture->ImageHeight = 4000;
    FilterForm->PrepareCapture();
    EXPECT_EQ(FilterForm->PlaneCapacity, kColorPlanePixels);
    EXPECT_EQ(FilterForm->CompositeImage.bp_size, 3 * kColorPlanePixels);
}

TEST_F(FilterFormTest, BeginCaptureThatCannotStartLeavesTheWindowAsItWas)
{
    struct Case {
        const char* name;
        bool connected;
        std::int32_t state;
        const char* logged;
    };
    const Case cases[] = {
        {"wheel not connected", false, 2, "Color capture not started: filter wheel not connected"},
        {"wheel not standing at green yet", true, 1, "Color capture not started: filter wheel not ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!Capture->FilterWheel.connected) {
            ASSERT_TRUE(Capture->OpenColorCameraPort());
        }
        FilterForm->Show();
        ExpectSent(wheel_, "OG");
        if (!c.connected)
            Capture->FilterWheel.Close();
        ColorSequenceState = c.state;
        FilterForm->Button7->SetEnabled(true);
        const int width = FilterForm->ClientWidth();
        const int height = FilterForm->ClientHeight();

        FilterForm->Button7Click(FilterForm->Button7);
        EXPECT_EQ(FilterForm->Button7->Caption(), "Begin Capture");
        EXPECT_EQ(FilterForm->ClientWidth(), width);
        EXPECT_EQ(FilterForm->ClientHeight(), height);
        EXPECT_FALSE(FilterForm->Button5->Enabled());
        EXPECT_FALSE(FilterForm->Button5->Visible());
        EXPECT_TRUE(SetupAlt->RadioGroup1->Enabled());
        EXPECT_EQ(ColorSequenceState, c.state);
        EXPECT_EQ(FilterForm->CaptureRequest, 0);
        ASSERT_FALSE(Log().empty());
        EXPECT_EQ(Log().back(), c.logged);
        FilterForm->Hide();
        wheel_.ClearReceived();
    }
}

TEST_F(FilterFormTest, HidingMidCaptureTurnsTheWheelToClearAndForgetsEverything)
{
    ShowReadyWindow();
    FilterForm->Button7Click(FilterForm->Button7);
    RunCapture({CaptureSteps(true)[0]});
    ASSERT_EQ(ColorSequenceState, 6);
    ASSERT_NE(FilterForm->GreenPlane.data()[3], 0);
    Capture->WheelKeepAliveCounter = 5;

    FilterForm->Hide();
    ExpectSent(wheel_, "OC");
    EXPECT_EQ(ColorSequenceState, 0);
    EXPECT_EQ(FilterForm->CaptureRequest, 0);
    EXPECT_EQ(FilterForm->GreenPlane.data()[3], 0);
    EXPECT_EQ(FilterForm->CompositePlane.data()[3 * 3 + 1], 0);
    EXPECT_TRUE(SetupAlt->RadioGroup1->Enabled());
    EXPECT_EQ(Capture->WheelKeepAliveCounter, 999);
    // The next frame keeps the wheel alive at clear.
    ShowFrame(9);
    ExpectSent(wheel_, "OC");
}

TEST_F(FilterFormTest, WindowSaysWhenTheWheelIsMissingOrSilent)
{
    FilterForm->Show();
    ExpectSent(wheel_, "OG");
    ShowFrame(9);
    EXPECT_FALSE(FilterForm->WheelText->Visible());

    // No report for three seconds: the wheel does not answer.
    ExpectNamedSilentAfterThreeSeconds();
    EXPECT_FALSE(FilterForm->Button7->Enabled());

    Report(wheel_, "GG");
    ShowFrame(9);
    EXPECT_FALSE(FilterForm->WheelText->Visible());

    Capture->FilterWheel.Close();
    ColorSequenceState = 1;
    ShowFrame(9);
    EXPECT_TRUE(FilterForm->WheelText->Visible());
    EXPECT_EQ(FilterForm->WheelText->Caption(), "Filter wheel not connected on COM4");
    FilterForm->Hide();
    EXPECT_FALSE(FilterForm->WheelText->Visible());
}

// A wheel that reports turning answers, however long the turn: the window
// names it only once no status at all has come for three seconds.
TEST_F(FilterFormTest, ATurningWheelIsAnsweringUntilItFallsSilent)
{
    FilterForm->Show();
    ExpectSent(wheel_, "OG");
    clock_.Advance(2000);
    Report(wheel_, "CM");
    ShowFrame(9);
    clock_.Advance(2999);  // five seconds into the turn
    Report(wheel_, "CM");
    ShowFrame(9);
    EXPECT_FALSE(FilterForm->WheelText->Visible());
    EXPECT_EQ(ColorSequenceState, 1);

    // Silent from here on.
    ExpectNamedSilentAfterThreeSeconds();

    // Heard again, still turning.
    Report(wheel_, "CM");
    ShowFrame(9);
    EXPECT_FALSE(FilterForm->WheelText->Visible());
    FilterForm->Hide();
}

TEST_F(FilterFormTest, KeySInTheWindowBeginsTheCaptureOnlyWhileItIsOffered)
{
    FilterForm->Show();
    char key = 's';
    FilterForm->FormKeyPress(FilterForm, key);
    EXPECT_EQ(ColorSequenceState, 1);  // "Begin Capture" not yet offered

    FilterForm->Hide();
    ExpectSent(wheel_, "OGOC");
    ShowReadyWindow();
    key = 'S';
    FilterForm->FormKeyPress(FilterForm, key);
    EXPECT_EQ(ColorSequenceState, 2);
    key = 's';
    FilterForm->FormKeyPress(FilterForm, key);
    EXPECT_EQ(ColorSequenceState, 5);
    FilterForm->Hide();
}

TEST_F(FilterFormTest, ManualCaptureWhileOneIsPendingIsRefused)
{
    FilterForm->Button3Click(FilterForm->Button3);
    EXPECT_EQ(FilterForm->CaptureRequest, 3);
    ModalSeam::Push(ModalAnswer::Button(IDOK));
    FilterForm->Button1Click(FilterForm->Button1);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "Previous capture still processing..."), 1u);
    EXPECT_EQ(FilterForm->CaptureRequest, 3);
}

TEST_F(FilterFormTest, SaveWritesTheCompositeAsRgbAndKeepsItsOrder)
{
    ShowReadyWindow();
    FilterForm->Button7Click(FilterForm->Button7);
    RunCapture(CaptureSteps(true));

    // A composite this small is a Fast Scan one: refused unless allowed.
    Capture->FastScanColorSave = 0;
    ModalSeam::Push(ModalAnswer::Button(IDOK));
    FilterForm->Button5Click(FilterForm->Button5);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, kFastScanSaveOff), 1u);
    EXPECT_EQ(ModalSeam::Count(ModalKind::SaveDialog), 0u);

    Capture->FastScanColorSave = 1;
    Capture->AutoIncrement = 1;
    const std::uint32_t number = Capture->FileNumber;
    const std::string file = (dir_ / "colour.tif").string();
    ModalSeam::Push(ModalAnswer::File(file));
    FilterForm->Button5Click(FilterForm->Button5);
    EXPECT_EQ(Capture->FileNumber, number + 1);

    const RgbTiff saved = ReadRgbTiff(file);
    ASSERT_TRUE(saved.ok);
    ASSERT_EQ(saved.width, kWidth);
    ASSERT_EQ(saved.height, kHeight);
    std::uint64_t wrong = 0;
    for (std::uint64_t i = 0; i < std::uint64_t{kWidth} * kHeight; ++i)
        wrong += saved.channels[0][i] != RedAt(i) || saved.channels[1][i] != GreenAt(i) ||
                 saved.channels[2][i] != BlueAt(i);
    EXPECT_EQ(wrong, 0u);
    ExpectComposite();  // still blue, green, red in the window

    // Cancelled: nothing written, the number kept.
    ModalSeam::Push(ModalAnswer::Cancel());
    FilterForm->Button5Click(FilterForm->Button5);
    EXPECT_EQ(Capture->FileNumber, number + 1);
    FilterForm->Hide();
}

// On a full-HD screen and on one wider for its height than the picture
// (where the picture as high as the window would cover "Exit Preview"):
// the whole composite, the buttons clear of it.
TEST_F(FilterFormTest, PreviewFullscreenShowsTheWholeComposite)
{
    ShowReadyWindow();
    FilterForm->Button7Click(FilterForm->Button7);
    RunCapture(CaptureSteps(true));
    struct Desktop {
        const char* name;
        ScopedScreen (*make)();
        bool fullHeight;
    };
    for (const Desktop d : {Desktop{"1920 x 1080", &ScopedScreen::FullHd, true},
                            Desktop{"1280 x 1024", &ScopedScreen::Sxga, false}}) {
        SCOPED_TRACE(d.name);
        const ScopedScreen screen = d.make();
        FilterForm->Button6Click(FilterForm->Button6);
        ASSERT_TRUE(Preview->Visible());
        TBitmap* shown = Preview->Image1->Picture()->Bitmap();
        EXPECT_EQ(shown->Width(), int(kWidth));
        EXPECT_EQ(shown->Height(), int(kHeight));
        ASSERT_NE(shown->Pixels(), nullptr);
        const std::uint8_t* last = shown->Pixels()->Row(kHeight - 1) + 3 * (kWidth - 1);
        const std::uint64_t i = std::uint64_t{kWidth} * kHeight - 1;
        EXPECT_EQ(last[0], BlueAt(i));
        EXPECT_EQ(last[1], GreenAt(i));
        EXPECT_EQ(last[2], RedAt(i));
        ExpectColumnClearOfThePicture(1.495122, kHeight);
        EXPECT_EQ(Preview->Image1->Height() == Preview->ClientHeight() - 6, d.fullHeight);
        Preview->Button1Click(Preview->Button1);
    }
    FilterForm->Hide();
}

}  // namespace
