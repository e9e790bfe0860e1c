// The contracts of our tisgrabber that the Imaging Source driver, the mode
// setters, the grab thread, the snapshot and the overlay rely on.
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "cameras/CameraTestSupport.h"
#include "platform/tisgrabber/tisgrabber.h"

namespace {

// OpenCamera opens this model, which the tests treat as the second group with five formats.
// kFirstGroup offers only Y800 1280x960 at 15 frames/s.
constexpr const char* kCamera = "Halvorn Camera v2.0";
constexpr const char* kFirstGroup = "DMx 41BU02";
// Any distinct handle value serves here; the tests only compare it as it comes back through the
// display hooks.
const HWND kPanel = reinterpret_cast<HWND>(std::uintptr_t(0x4D58));

// SetUp attaches both models and initialises the library before it creates g_, because creating a
// grabber fails until the library is initialised.
class TisTest : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        tissim::SetAttachedModels({kCamera, kFirstGroup});
        ASSERT_EQ(IC_InitLibrary(nullptr), IC_SUCCESS);
        g_ = IC_CreateGrabber();
        ASSERT_NE(g_, nullptr);
    }

    // The second-group camera with automatic exposure and gain off.
    void OpenCamera(HGRABBER g = nullptr)
    {
        // A null argument stands for the fixture's g_, so the helpers serve both g_ and grabbers
        // made inside a test.
        g = g ? g : g_;
        ASSERT_EQ(IC_OpenVideoCaptureDevice(g, kCamera), IC_SUCCESS);
        // With automatic exposure and gain off, image brightness follows only the values each test
        // sets.
        ASSERT_EQ(IC_EnableExpRegValAuto(g, 0), IC_SUCCESS);
        ASSERT_EQ(IC_EnableAutoVideoProperty(g, TIS_VIDEO_GAIN, 0), IC_SUCCESS);
    }

    // One frame, made on demand at the current (manual) time.
    int SnapNow(HGRABBER g = nullptr)
    {
        g = g ? g : g_;
        // TriggerFrame returns how many frames it made, and at least one must arrive. The snap
        // uses timeout 0, so it must find that frame already complete rather than wait for one.
        EXPECT_GE(tissim::TriggerFrame(), 1);
        return IC_SnapImage(g, 0);
    }

    std::vector<std::uint8_t> Image(std::size_t bytes, HGRABBER g = nullptr)
    {
        // Copies the first bytes of the grabber's image, so the caller must pass the size that the
        // format implies. On a null pointer it records a failure and returns zeros of that size.
        const unsigned char* p = IC_GetImagePtr(g ? g : g_);
        EXPECT_NE(p, nullptr);
        return p ? std::vector<std::uint8_t>(p, p + bytes) : std::vector<std::uint8_t>(bytes);
    }

    HGRABBER g_ = nullptr;
};

// Each model is tried in the caller's order until one opens. With only kCamera attached, the two
// earlier names fail and kCamera is chosen.
TEST_F(TisTest, OpensTheFirstAttachedModelOfTheCallersList)
{
    tissim::SetAttachedModels({kCamera});
    const char* models[] = {"DMx 41BU02", "DMx 41AU02",          "DFK 33UX183c", "DMK 33UX183c", "DFK 33UX183",
                            "DMK 33UX183", "Halvorn Camera v2.0", "20MP CMOS",    "Vantorq"};
    const char* opened = nullptr;
    for (const char* model : models) {
        if (IC_OpenVideoCaptureDevice(g_, model) == IC_SUCCESS) {
            opened = model;
            break;
        }
    }
    ASSERT_NE(opened, nullptr);
    EXPECT_STREQ(opened, kCamera);
    EXPECT_EQ(tissim::OpenDevices(), 1);

    // One camera, one grabber at a time.
    HGRABBER other = IC_CreateGrabber();
    // A second grabber cannot open a device that g_ holds. Closing g_ frees it, and releasing
    // other closes its device and nulls the handle, leaving no device open.
    EXPECT_NE(IC_OpenVideoCaptureDevice(other, kCamera), IC_SUCCESS);
    EXPECT_EQ(IC_CloseVideoCaptureDevice(g_), IC_SUCCESS);
    EXPECT_EQ(IC_OpenVideoCaptureDevice(other, kCamera), IC_SUCCESS);
    IC_ReleaseGrabber(&other);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(tissim::OpenDevices(), 0);
}

TEST_F(TisTest, TheLibraryComesBeforeItsGrabbers)
{
    // Reset undoes the fixture's IC_InitLibrary, so IC_CreateGrabber must fail until the library
    // is initialised again.
    tissim::Reset();
    EXPECT_EQ(IC_CreateGrabber(), nullptr);
    // Only the next IC_InitLibrary call is made to fail. The retry then succeeds, so a failed init
    // leaves nothing that blocks a later one.
    tissim::FailCall("IC_InitLibrary", IC_ERROR, 1);
    EXPECT_EQ(IC_InitLibrary(nullptr), IC_ERROR);
    EXPECT_EQ(IC_InitLibrary(nullptr), IC_SUCCESS);
    HGRABBER g = IC_CreateGrabber();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(tissim::LiveGrabbers(), 1);
    IC_ReleaseGrabber(&g);
    EXPECT_EQ(tissim::LiveGrabbers(), 0);
}

TEST_F(TisTest, TheFirstGroupRefusesSixteenBitsAndTheLargeFormats)
{
    ASSERT_EQ(IC_OpenVideoCaptureDevice(g_, kFirstGroup), IC_SUCCESS);
    // The refused requests are the 16-bit and large formats, the 16-bit sink, sink 1, and a rate
    // above the group's 15 frames/s.
    const std::function<int()> refused[] = {
        [&] { return IC_SetVideoFormat(g_, "Y16 (5472x3648)"); },
        [&] { return IC_SetVideoFormat(g_, "Y800 (5472x3648)"); },
        [&] { return IC_SetVideoFormat(g_, "Y800 (1824x1216) [Binning 3x]"); },
        [&] { return IC_SetFormat(g_, TIS_SINK_Y16); },
        [&] { return IC_SetFormat(g_, 1); },
        [&] { return IC_SetFrameRate(g_, 19.0f); },
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(refused[i](), IC_SUCCESS);
        // After each refusal the grabber must still be in the group's only mode: Y800 1280x960,
        // 8-bit sink, 15 frames/s.
        tissim::GrabberState s = tissim::State(g_);
        EXPECT_EQ(s.videoFormat, "Y800 (1280x960)");
        EXPECT_EQ(s.sink, TIS_SINK_Y800);
        EXPECT_EQ(s.frameRate, 15.0f);
        EXPECT_EQ(IC_GetVideoFormatWidth(g_), 1280);
        EXPECT_EQ(IC_GetVideoFormatHeight(g_), 960);
    }
    EXPECT_EQ(IC_GetVideoFormatCount(g_), 1);
}

TEST_F(TisTest, TheSecondGroupOffersItsFiveFormats)
{
    OpenCamera();
    struct Format {
        const char* name;
        int width;
        int height;
        float topRate;
    };
    const Format formats[] = {
        {"Y800 (5472x3648)", 5472, 3648, 19.0f},
        {"Y16 (5472x3648)", 5472, 3648, 19.0f},
        {"Y800 (2736x1824) [Binning 2x]", 2736, 1824, 50.0f},
        {"Y800 (1824x1216) [Binning 3x]", 1824, 1216, 70.0f},
        {"Y800 (640x480) [Binning 3x]", 640, 480, 140.0f},
    };
    ASSERT_EQ(IC_GetVideoFormatCount(g_), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(formats[i].name);
        char name[64];
        // A size of 63 leaves room for the terminator in the 64-byte name.
        ASSERT_EQ(IC_ListVideoFormatbyIndex(g_, name, 63, i), IC_SUCCESS);
        EXPECT_STREQ(name, formats[i].name);
        ASSERT_EQ(IC_SetVideoFormat(g_, name), IC_SUCCESS);
        EXPECT_EQ(IC_GetVideoFormatWidth(g_), formats[i].width);
        EXPECT_EQ(IC_GetVideoFormatHeight(g_), formats[i].height);
        EXPECT_EQ(IC_SetFrameRate(g_, formats[i].topRate), IC_SUCCESS);
        // Each format's top rate is accepted and one frame/s more is refused, so the limit is
        // exact.
        EXPECT_NE(IC_SetFrameRate(g_, formats[i].topRate + 1.0f), IC_SUCCESS);
        EXPECT_EQ(IC_GetFrameRate(g_), formats[i].topRate);
    }
    // From 140 frames/s back to full resolution: the rate comes down to 19.
    ASSERT_EQ(IC_SetVideoFormat(g_, "Y800 (5472x3648)"), IC_SUCCESS);
    // A rate above the new format's top rate is lowered to that top rate instead of making the
    // format change fail.
    EXPECT_EQ(IC_GetFrameRate(g_), 19.0f);

    char cut[10] = "untouched";
    // With size 9 the name is cut to 8 characters plus the terminator.
    EXPECT_EQ(IC_ListVideoFormatbyIndex(g_, cut, 9, 0), IC_SUCCESS);
    EXPECT_STREQ(cut, "Y800 (54");
    char keep[10] = "untouched";
    // An index past the fifth format fails without writing to the buffer.
    EXPECT_NE(IC_ListVideoFormatbyIndex(g_, keep, 9, 5), IC_SUCCESS);
    EXPECT_STREQ(keep, "untouched");
    // 1280x960 belongs only to the first group.
    EXPECT_NE(IC_SetVideoFormat(g_, "Y800 (1280x960)"), IC_SUCCESS);
}

TEST_F(TisTest, TheDescriptionIsValidBeforeAnySnap)
{
    OpenCamera();
    // No image exists before the first snap, yet the description already follows the chosen format
    // and sink.
    EXPECT_EQ(IC_GetImagePtr(g_), nullptr);
    LONG width = 0, height = 0;
    int bits = 0, format = -1;
    ASSERT_EQ(IC_GetImageDescription(g_, &width, &height, &bits, &format), IC_SUCCESS);
    EXPECT_EQ(width, 5472);
    EXPECT_EQ(height, 3648);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(format, TIS_SINK_Y800);
    // Changing the sink changes bits and format in the description without a snap.
    ASSERT_EQ(IC_SetFormat(g_, TIS_SINK_Y16), IC_SUCCESS);
    ASSERT_EQ(IC_GetImageDescription(g_, &width, &height, &bits, &format), IC_SUCCESS);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(format, TIS_SINK_Y16);
    // A failing description call leaves its outputs as they were.
    tissim::FailCall("IC_GetImageDescription", IC_ERROR, 1);
    width = height = 0;
    EXPECT_EQ(IC_GetImageDescription(g_, &width, &height, &bits, &format), IC_ERROR);
    EXPECT_EQ(width, 0);
}

TEST_F(TisTest, ASnapWithoutAStreamFailsAtOnce)
{
    camsim::UseManualClock(0);  // a wait would never end
    OpenCamera();
    // With no stream, a snap returns TIS_NOT_LIVE at once whatever the timeout, rather than
    // waiting on the clock.
    EXPECT_EQ(IC_SnapImage(g_, -1), TIS_NOT_LIVE);
    ASSERT_EQ(IC_StartLive(g_, 0), IC_SUCCESS);
    ASSERT_EQ(IC_StopLive(g_), IC_SUCCESS);
    EXPECT_EQ(IC_SnapImage(g_, -1), TIS_NOT_LIVE);
    ASSERT_EQ(IC_StartLive(g_, 0), IC_SUCCESS);
    // A suspended stream also counts as not live, and suspending it a second time is refused;
    // StartLive resumes it.
    ASSERT_EQ(IC_SuspendLive(g_), IC_SUCCESS);
    EXPECT_EQ(IC_SnapImage(g_, 2000), TIS_NOT_LIVE);
    EXPECT_EQ(IC_SuspendLive(g_), TIS_NOT_LIVE);
    EXPECT_EQ(IC_StartLive(g_, 0), IC_SUCCESS);  // resumes
    EXPECT_EQ(tissim::State(g_).live, 1);
}

// Pairs a label for SCOPED_TRACE with an action that ends a waiting snap. The action takes the
// handle by reference because releasing it sets it to null.
struct Interruption {
    const char* what;
    std::function<void(HGRABBER&)> act;
};

TEST_F(TisTest, StopSuspendFormatChangeCloseAndReleaseFailAWaitingSnap)
{
    const Interruption interruptions[] = {
        {"stop", [](HGRABBER& g) { IC_StopLive(g); }},
        {"suspend", [](HGRABBER& g) { IC_SuspendLive(g); }},
        {"format change", [](HGRABBER& g) { IC_SetVideoFormat(g, "Y800 (1824x1216) [Binning 3x]"); }},
        {"device closed", [](HGRABBER& g) { IC_CloseVideoCaptureDevice(g); }},
        {"release", [](HGRABBER& g) { IC_ReleaseGrabber(&g); }},
        {"camera lost", [](HGRABBER&) { tissim::LoseDevices(); }},
    };
    camsim::UseManualClock(0);  // no frame ever completes
    for (const Interruption& i : interruptions) {
        SCOPED_TRACE(i.what);
        // Each case starts from a fresh simulator and grabber, because several actions close or
        // release it.
        tissim::Reset();
        tissim::SetAttachedModels({kCamera});
        ASSERT_EQ(IC_InitLibrary(nullptr), IC_SUCCESS);
        HGRABBER g = IC_CreateGrabber();
        OpenCamera(g);
        ASSERT_EQ(IC_StartLive(g, 0), IC_SUCCESS);
        std::atomic<int> result{99};
        HGRABBER snapping = g;
        // The worker reads the separate variable snapping, so a release that nulls g leaves the
        // handle the snap was given unchanged.
        std::thread worker([&] { result = IC_SnapImage(snapping, -1); });
        // The action runs only once the simulator reports the snap blocked, so it hits a snap that
        // is really waiting.
        ASSERT_TRUE(Eventually([] { return tissim::WaitingSnaps() == 1; }));
        i.act(g);
        worker.join();
        // Any failure code is accepted; that the join returns shows the snap ended.
        EXPECT_NE(result.load(), IC_SUCCESS);
    }
}

TEST_F(TisTest, ASnapOfTwoSecondsFailsAfterTwoSecondsWithoutAFrame)
{
    camsim::UseManualClock(0);
    OpenCamera();
    ASSERT_EQ(IC_StartLive(g_, 0), IC_SUCCESS);
    // Blocked snaps find no frame, so only the timeout can end this one.
    tissim::SetSnapsBlocked(true);
    std::atomic<int> result{99};
    std::thread worker([&] { result = IC_SnapImage(g_, 2000); });
    ASSERT_TRUE(Eventually([] { return tissim::WaitingSnaps() == 1; }));
    // At 1.999 s of manual time the snap must still be waiting. The short real sleep gives the
    // worker time to return if it ended too early.
    camsim::AdvanceClockUs(1999000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), 99);
    // The last 1 ms reaches exactly 2000 ms, and the snap fails with IC_ERROR.
    camsim::AdvanceClockUs(1000);
    worker.join();
    EXPECT_EQ(result.load(), IC_ERROR);
}

TEST_F(TisTest, ASnapTakesTheNewestFrameThenWaitsForTheNext)
{
    camsim::UseManualClock(0);
    OpenCamera();
    ASSERT_EQ(IC_SetVideoFormat(g_, "Y800 (640x480) [Binning 3x]"), IC_SUCCESS);
    ASSERT_EQ(IC_SetExpAbsVal(g_, 0.02f), IC_SUCCESS);  // 19 frames/s: one frame each 52.6 ms
    ASSERT_EQ(IC_StartLive(g_, 0), IC_SUCCESS);
    // After 200 ms frames 1 to 3 are complete: the third ends at 3 × 52.6 = 157.9 ms and the
    // fourth at 210.5 ms.
    camsim::AdvanceClockUs(200000);
    // A zero-timeout snap takes the newest finished frame. The second finds nothing newer and
    // fails rather than reuse that frame.
    EXPECT_EQ(IC_SnapImage(g_, 0), IC_SUCCESS);
    EXPECT_EQ(IC_SnapImage(g_, 0), IC_ERROR);  // frame 3 is taken, 4 is not complete
    std::atomic<int> result{99};
    std::thread worker([&] { result = IC_SnapImage(g_, 2000); });
    ASSERT_TRUE(Eventually([] { return tissim::WaitingSnaps() == 1; }));
    // 20 ms more reaches 220 ms, past the fourth frame's 210.5 ms, so the waiting snap gets it.
    camsim::AdvanceClockUs(20000);
    worker.join();
    EXPECT_EQ(result.load(), IC_SUCCESS);
}

TEST_F(TisTest, TheImageBufferStaysPutAcrossSnapsAndFormats)
{
    camsim::UseManualClock(0);
    // With manual frames, frames come only from TriggerFrame, which SnapNow calls.
    tissim::SetManualFrames(true);
    OpenCamera();
    ASSERT_EQ(IC_SetVideoFormat(g_, "Y16 (5472x3648)"), IC_SUCCESS);
    ASSERT_EQ(IC_SetFormat(g_, TIS_SINK_Y16), IC_SUCCESS);
    ASSERT_EQ(IC_StartLive(g_, 0), IC_SUCCESS);
    ASSERT_EQ(SnapNow(), IC_SUCCESS);
    const unsigned char* buffer = IC_GetImagePtr(g_);
    ASSERT_NE(buffer, nullptr);
    // The pointer handed out is the grabber's own image buffer.
    EXPECT_EQ(tissim::State(g_).imageBuffer, buffer);
    // The 16-bit sink fills each word from the top: the two bits below the
    // sensor's 14 stay clear.
    FrameStats wide = Stats16(buffer, 5472 * 3648);
    // 14-bit samples shifted up by two bits reach at most 16383 << 2 = 65532.
    EXPECT_LE(wide.max, 16383 << 2);
    EXPECT_GT(wide.mean, 0);
    std::uint16_t lowBits = 0;
    for (std::size_t i = 0; i < std::size_t{5472} * 3648; ++i)
        lowBits |= static_cast<std::uint16_t>(Sample16(buffer, i) & 3);
    EXPECT_EQ(lowBits, 0);

    // Smaller Y800 formats and the 8-bit sink must keep the same buffer address, so a caller may
    // hold on to the pointer.
    for (const char* format : {"Y800 (640x480) [Binning 3x]", "Y800 (1824x1216) [Binning 3x]", "Y800 (5472x3648)"}) {
        ASSERT_EQ(IC_SetFormat(g_, TIS_SINK_Y800), IC_SUCCESS);
        ASSERT_EQ(IC_SetVideoFormat(g_, format), IC_SUCCESS);
        ASSERT_EQ(SnapNow(), IC_SUCCESS);
        EXPECT_EQ(IC_GetImagePtr(g_), buffer) << format;
    }
    // A failed snap keeps the image; a failing pointer call gives null.
    EXPECT_NE(IC_SnapImage(g_, 0), IC_SUCCESS);
    EXPECT_EQ(IC_GetImagePtr(g_), buffer);
    tissim::FailCall("IC_GetImagePtr", IC_ERROR, 1);
    EXPECT_EQ(IC_GetImagePtr(g_), nullptr);
}

TEST_F(TisTest, SixteenAndEightBitImagesOfOneMomentAgree)
{
    // The manual clock stays at 3 s and frames come only on trigger, so every snap here captures
    // the same moment.
    camsim::UseManualClock(3000000);
    tissim::SetManualFrames(true);
    OpenCamera();
    ASSERT_EQ(IC_SetVideoFormat(g_, "Y16 (5472x3648)"), IC_SUCCESS);
    ASSERT_EQ(IC_SetFormat(g_, TIS_SINK_Y16), IC_SUCCESS);
    ASSERT_EQ(IC_StartLive(g_, 0), IC_SUCCESS);
    ASSERT_EQ(SnapNow(), IC_SUCCESS);
    const std::size_t pixels = 5472 * 3648;
    std::vector<std::uint8_t> wide = Image(pixels * 2);

    ASSERT_EQ(IC_SetVideoFormat(g_, "Y800 (5472x3648)"), IC_SUCCESS);
    ASSERT_EQ(SnapNow(), IC_SUCCESS);  // Y800 data in the 16-bit sink: 8 significant bits, the high byte
    const unsigned char* image = IC_GetImagePtr(g_);
    // Checking every 1009th pixel spreads the samples across the frame at a small part of the
    // cost.
    for (std::size_t i = 0; i < pixels; i += 1009)
        ASSERT_EQ(Sample16(image, i), Sample16(wide.data(), i) & 0xFF00) << i;

    // With the 8-bit sink, each byte equals the high byte of the 16-bit sample of the same moment.
    ASSERT_EQ(IC_SetFormat(g_, TIS_SINK_Y800), IC_SUCCESS);
    ASSERT_EQ(SnapNow(), IC_SUCCESS);
    for (std::size_t i = 0; i < pixels; i += 1009)
        ASSERT_EQ(image[i], Sample16(wide.data(), i) >> 8) << i;
}

TEST_F(TisTest, DeadGrabbersFailAndChangeNothing)
{
    OpenCamera();
    HGRABBER released = IC_CreateGrabber();
    HGRABBER copy = released;
    IC_ReleaseGrabber(&released);
    EXPECT_EQ(released, nullptr);
    HGRABBER empty = IC_CreateGrabber();  // no device
    // This record of g_'s state shows later that calls on dead handles do not touch another
    // grabber.
    const tissim::GrabberState before = tissim::State(g_);
    // Three kinds of dead handle: null, the stale copy of a released grabber, and a grabber with
    // no device.
    for (HGRABBER dead : {HGRABBER(nullptr), copy, empty}) {
        // Sentinels that the failing getters must leave unchanged.
        LONG width = 77;
        float value = 1.5f;
        EXPECT_NE(IC_StartLive(dead, 1), IC_SUCCESS);
        EXPECT_NE(IC_SnapImage(dead, -1), IC_SUCCESS);
        EXPECT_EQ(IC_GetImagePtr(dead), nullptr);
        EXPECT_NE(IC_GetImageDescription(dead, &width, nullptr, nullptr, nullptr), IC_SUCCESS);
        EXPECT_NE(IC_SetVideoFormat(dead, "Y800 (5472x3648)"), IC_SUCCESS);
        EXPECT_NE(IC_SetHWnd(dead, kPanel), IC_SUCCESS);
        EXPECT_NE(IC_SetExpAbsVal(dead, 0.1f), IC_SUCCESS);
        EXPECT_NE(IC_GetPropertyAbsoluteValue(dead, "Tone Mapping", "Intensity", &value), IC_SUCCESS);
        EXPECT_EQ(IC_GetVideoFormatWidth(dead), 0);
        EXPECT_EQ(width, 77);
        EXPECT_EQ(value, 1.5f);
    }
    // The nine calls are those in the loop body, from IC_StartLive to IC_GetVideoFormatWidth, so
    // adding a call there changes this count.
    EXPECT_EQ(camsim::DeadHandleCalls(), 3u * 9u);  // nine calls on each
    HGRABBER stale = copy;
    IC_ReleaseGrabber(&stale);  // a second release: nothing happens
    // Releasing a dead handle leaves the caller's variable as it was, unlike the first release,
    // which set it to null.
    EXPECT_EQ(stale, copy);
    // A null pointer to a handle is accepted as well.
    IC_ReleaseGrabber(nullptr);
    const tissim::GrabberState after = tissim::State(g_);
    EXPECT_EQ(after.videoFormat, before.videoFormat);
    EXPECT_EQ(after.exposureSeconds, before.exposureSeconds);
    EXPECT_EQ(after.live, before.live);
}

TEST_F(TisTest, ExposureAndGainBrightenTheImage)
{
    camsim::UseManualClock(0);
    tissim::SetManualFrames(true);
    OpenCamera();
    ASSERT_EQ(IC_SetVideoFormat(g_, "Y800 (1824x1216) [Binning 3x]"), IC_SUCCESS);
    ASSERT_EQ(IC_StartLive(g_, 0), IC_SUCCESS);
    const std::size_t pixels = 1824 * 1216;
    // Each call triggers and snaps one frame, then returns that frame's 8-bit statistics.
    auto mean = [&] {
        EXPECT_EQ(SnapNow(), IC_SUCCESS);
        return Stats8(IC_GetImagePtr(g_), pixels);
    };
    // Gain stays at step 1 while exposure is swept, so only exposure moves the mean.
    ASSERT_EQ(IC_SetVideoProperty(g_, TIS_VIDEO_GAIN, 1), IC_SUCCESS);
    double previous = -1;
    for (float seconds : {0.001f, 0.01f, 0.1f, 0.5f}) {
        ASSERT_EQ(IC_SetExpAbsVal(g_, seconds), IC_SUCCESS);
        FrameStats s = mean();
        EXPECT_GT(s.mean, previous) << seconds;
        previous = s.mean;
    }
    ASSERT_EQ(IC_SetExpAbsVal(g_, 0.01f), IC_SUCCESS);
    previous = -1;
    // The steps cover the accepted range 1 to 1957, which the range test confirms; the top step
    // gives 24 dB.
    for (int step : {1, 500, 1000, 1957}) {
        ASSERT_EQ(IC_SetVideoProperty(g_, TIS_VIDEO_GAIN, step), IC_SUCCESS);
        FrameStats s = mean();
        EXPECT_GT(s.mean, previous) << step;
        previous = s.mean;
    }
    EXPECT_NEAR(tissim::State(g_).gainDb, 24.0, 1e-9);

    // The stored first-start values: 0.1 s and 20 dB.
    ASSERT_EQ(IC_SetExpAbsVal(g_, 0.1f), IC_SUCCESS);
    // As computed here, steps run from 1 to 1957 over 0 to 24 dB, so 20 dB is step 1 + 20 × 1956 /
    // 24 = 1631 in integer arithmetic.
    ASSERT_EQ(IC_SetVideoProperty(g_, TIS_VIDEO_GAIN, 1 + 20 * 1956 / 24), IC_SUCCESS);
    FrameStats start = mean();
    // The start settings must give a mid-range picture with some pixels at 255, but fewer than 2
    // %.
    EXPECT_GT(start.mean, 0.15 * 255);
    EXPECT_LT(start.mean, 0.6 * 255);
    EXPECT_GT(start.saturatedShare, 0.0);
    EXPECT_LT(start.saturatedShare, 0.02);

    // Tone mapping brings the highlights back below full scale.
    ASSERT_EQ(IC_SetPropertySwitch(g_, "Tone Mapping", "Enable", 1), IC_SUCCESS);
    ASSERT_EQ(IC_SetPropertyAbsoluteValue(g_, "Tone Mapping", "Intensity", 8.0f), IC_SUCCESS);
    FrameStats mapped = mean();
    // Full tone-mapping intensity must cut the saturated share below half of its value without
    // tone mapping.
    EXPECT_LT(mapped.saturatedShare, start.saturatedShare / 2);
}

// One refused call for the range test: a label, the call on a grabber, and the result code it must
// return.
struct Setting {
    const char* what;
    std::function<int(HGRABBER)> call;
    int result;
};

TEST_F(TisTest, PropertiesAcceptTheirRangesOnly)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each entry lies just outside a range that the accepted calls below or in other tests bound.
    // Out-of-range values must give IC_ERROR, and an unknown property or element must give
    // TIS_NOT_AVAILABLE.
    const Setting settings[] = {
        {"gain step 0", [](HGRABBER g) { return IC_SetVideoProperty(g, TIS_VIDEO_GAIN, 0); }, IC_ERROR},
        {"gain step 1958", [](HGRABBER g) { return IC_SetVideoProperty(g, TIS_VIDEO_GAIN, 1958); }, IC_ERROR},
        {"gamma 0", [](HGRABBER g) { return IC_SetVideoProperty(g, TIS_VIDEO_GAMMA, 0); }, IC_ERROR},
        {"gamma 501", [](HGRABBER g) { return IC_SetVideoProperty(g, TIS_VIDEO_GAMMA, 501); }, IC_ERROR},
        {"brightness -1", [](HGRABBER g) { return IC_SetVideoProperty(g, TIS_VIDEO_BRIGHTNESS, -1); }, IC_ERROR},
        {"video property 1", [](HGRABBER g) { return IC_SetVideoProperty(g, 1, 5); }, TIS_NOT_AVAILABLE},
        {"exposure 2^-14", [](HGRABBER g) { return IC_SetCameraProperty(g, TIS_CAMERA_EXPOSURE, -14); }, IC_ERROR},
        {"exposure 2^5", [](HGRABBER g) { return IC_SetCameraProperty(g, TIS_CAMERA_EXPOSURE, 5); }, IC_ERROR},
        {"camera property 0", [](HGRABBER g) { return IC_SetCameraProperty(g, 0, 1); }, TIS_NOT_AVAILABLE},
        {"exposure 0 s", [](HGRABBER g) { return IC_SetExpAbsVal(g, 0.0f); }, IC_ERROR},
        {"exposure 31 s", [](HGRABBER g) { return IC_SetExpAbsVal(g, 31.0f); }, IC_ERROR},
        {"exposure NaN", [=](HGRABBER g) { return IC_SetExpAbsVal(g, nan); }, IC_ERROR},
        {"intensity 8.5",
         [](HGRABBER g) { return IC_SetPropertyAbsoluteValue(g, "Tone Mapping", "Intensity", 8.5f); }, IC_ERROR},
        {"intensity NaN",
         [=](HGRABBER g) { return IC_SetPropertyAbsoluteValue(g, "Tone Mapping", "Intensity", nan); }, IC_ERROR},
        {"no such element",
         [](HGRABBER g) { return IC_SetPropertySwitch(g, "Tone Mapping", "Colour", 1); }, TIS_NOT_AVAILABLE},
    };
    OpenCamera();
    // A distinct intensity set first lets the check after the loop show that no refused value
    // overwrote it.
    ASSERT_EQ(IC_SetPropertyAbsoluteValue(g_, "Tone Mapping", "Intensity", -3.0f), IC_SUCCESS);
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.what);
        // Every refused call must leave all five checked values unchanged.
        const tissim::GrabberState before = tissim::State(g_);
        EXPECT_EQ(s.call(g_), s.result);
        const tissim::GrabberState after = tissim::State(g_);
        EXPECT_EQ(after.gainDb, before.gainDb);
        EXPECT_EQ(after.gamma, before.gamma);
        EXPECT_EQ(after.brightness, before.brightness);
        EXPECT_EQ(after.exposureSeconds, before.exposureSeconds);
        EXPECT_EQ(after.toneIntensity, before.toneIntensity);
    }
    float intensity = 0;
    EXPECT_EQ(IC_GetPropertyAbsoluteValue(g_, "Tone Mapping", "Intensity", &intensity), IC_SUCCESS);
    EXPECT_EQ(intensity, -3.0f);

    // Exposure values of the camera property are powers of two in seconds: -13 gives 2^-13 =
    // 1/8192 s.
    EXPECT_EQ(IC_SetCameraProperty(g_, TIS_CAMERA_EXPOSURE, -13), IC_SUCCESS);
    EXPECT_DOUBLE_EQ(tissim::State(g_).exposureSeconds, 1.0 / 8192);
    EXPECT_EQ(IC_SetVideoProperty(g_, TIS_VIDEO_GAMMA, 100), IC_SUCCESS);
    // Automatic mode exists for exposure and gain only; enabling or disabling it on brightness is
    // refused.
    EXPECT_EQ(IC_IsCameraPropertyAutoAvailable(g_, TIS_CAMERA_EXPOSURE), 1);
    EXPECT_EQ(IC_IsVideoPropertyAutoAvailable(g_, TIS_VIDEO_GAIN), 1);
    EXPECT_NE(IC_IsVideoPropertyAutoAvailable(g_, TIS_VIDEO_BRIGHTNESS), 1);
    EXPECT_NE(IC_IsVideoPropertyAutoAvailable(g_, TIS_VIDEO_GAMMA), 1);
    int automatic = 5;
    EXPECT_EQ(IC_EnableAutoCameraProperty(g_, TIS_CAMERA_EXPOSURE, 1), IC_SUCCESS);
    EXPECT_EQ(IC_GetAutoCameraProperty(g_, TIS_CAMERA_EXPOSURE, &automatic), IC_SUCCESS);
    EXPECT_EQ(automatic, 1);
    EXPECT_NE(IC_EnableAutoVideoProperty(g_, TIS_VIDEO_BRIGHTNESS, 0), IC_SUCCESS);
}

TEST_F(TisTest, TheRotateFlipFilterTurnsTheImage)
{
    // The filter list holds one entry, and the caller supplies the name buffers.
    EXPECT_EQ(IC_GetAvailableFrameFilterCount(), 1);
    char name[50] = "";
    char* names[] = {name};
    EXPECT_EQ(IC_GetAvailableFrameFilters(names, 1), 1);
    EXPECT_STREQ(name, "Rotate Flip");

    HFRAMEFILTER missing;
    // An unknown filter name fails and leaves a null handle.
    EXPECT_NE(TIS_CreateFrameFilter("Deinterlace", &missing), IC_SUCCESS);
    EXPECT_EQ(missing.Handle, nullptr);
    HFRAMEFILTER filter;
    ASSERT_EQ(TIS_CreateFrameFilter("Rotate Flip", &filter), IC_SUCCESS);
    EXPECT_NE(filter.Handle, nullptr);
    EXPECT_EQ(filter.HasDialog, 1);
    ASSERT_EQ(filter.ParameterCount, 1);
    EXPECT_STREQ(filter.Parameters[0].Name, "Rotation Angle");
    EXPECT_EQ(filter.Parameters[0].Type, TIS_FILTERPARAM_INTEGER);

    camsim::UseManualClock(7000000);
    tissim::SetManualFrames(true);
    OpenCamera();
    ASSERT_EQ(IC_SetVideoFormat(g_, "Y800 (640x480) [Binning 3x]"), IC_SUCCESS);
    ASSERT_EQ(IC_StartLive(g_, 0), IC_SUCCESS);
    ASSERT_EQ(SnapNow(), IC_SUCCESS);
    const std::vector<std::uint8_t> upright = Image(640 * 480);

    // Not attached: no effect on the device.
    ASSERT_EQ(IC_FrameFilterSetParameterInt(filter, "Rotation Angle", 180), IC_SUCCESS);
    ASSERT_EQ(SnapNow(), IC_SUCCESS);
    EXPECT_EQ(Image(640 * 480), upright);

    // Attaching applies the angle already set, so the grabber's rotation is 180 at once.
    ASSERT_EQ(TIS_AttachFrameFilter(g_, filter), IC_SUCCESS);
    EXPECT_EQ(tissim::State(g_).rotation, 180);
    ASSERT_EQ(SnapNow(), IC_SUCCESS);
    std::vector<std::uint8_t> turned = Image(640 * 480);
    // A 180-degree turn of a row-major image is its byte order reversed, so reversing the snap
    // must give back the upright image.
    std::reverse(turned.begin(), turned.end());
    EXPECT_EQ(turned, upright);

    // 90 degrees and unknown parameters are refused, and the angle stays 180.
    EXPECT_NE(IC_FrameFilterSetParameterInt(filter, "Rotation Angle", 90), IC_SUCCESS);
    EXPECT_NE(IC_FrameFilterSetParameterInt(filter, "Flip", 1), IC_SUCCESS);
    int angle = 0;
    EXPECT_EQ(IC_FrameFilterGetParameterInt(filter, "Rotation Angle", &angle), IC_SUCCESS);
    EXPECT_EQ(angle, 180);

    // A copy keeps the old handle value. Since calls through it fail after the delete, the handle
    // itself is invalid, not just the struct cleared.
    const HFRAMEFILTER copy = filter;
    ASSERT_EQ(TIS_DeleteFrameFilter(&filter), IC_SUCCESS);
    EXPECT_EQ(filter.Handle, nullptr);
    EXPECT_EQ(filter.ParameterCount, 0);
    EXPECT_NE(IC_FrameFilterSetParameterInt(copy, "Rotation Angle", 0), IC_SUCCESS);
    EXPECT_EQ(tissim::LiveFilters(), 0);
    // Deleting the attached filter also stops the turning: the next snap is upright again.
    ASSERT_EQ(SnapNow(), IC_SUCCESS);
    EXPECT_EQ(Image(640 * 480), upright);
}

// Records what the library paints, as the form layer would take it over.
struct PaintLog {
    struct Painted {
        HWND window;
        int width;
        int height;
        std::size_t overlayCount;
        // The rectangle of the first overlay shape, or all zero when the frame carried none.
        RECT firstShape;
    };
    std::mutex mutex;
    std::vector<Painted> frames;
    std::vector<HWND> cleared;

    std::size_t Count()
    {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    // Calls frames.back(), so a caller waits until Count is at least one.
    Painted Last()
    {
        std::lock_guard lock(mutex);
        return frames.back();
    }
};

TEST_F(TisTest, LiveDisplayPaintsEachFrameIntoTheWindow)
{
    PaintLog log;
    TIS_DisplayHooks hooks;
    hooks.paint = [&log](HWND window, const win::CameraFrame& frame) {
        std::lock_guard lock(log.mutex);
        RECT first{};
        if (frame.overlayCount)
            first = frame.overlay[0].rect;
        log.frames.push_back({window, frame.width, frame.height, frame.overlayCount, first});
    };
    hooks.clear = [&log](HWND window) {
        std::lock_guard lock(log.mutex);
        log.cleared.push_back(window);
    };
    // Reports a 684x456 window; the library picks the drawn size from it.
    hooks.windowSize = [](HWND, int* width, int* height) {
        *width = 684;
        *height = 456;
        return true;
    };
    TIS_SetDisplayHooks(hooks);
    tissim::SetManualFrames(true);
    OpenCamera();
    // IC_SetHWnd names the target window, and StartLive with 1 turns the display on.
    ASSERT_EQ(IC_SetHWnd(g_, kPanel), IC_SUCCESS);
    ASSERT_EQ(IC_StartLive(g_, 1), IC_SUCCESS);
    ASSERT_EQ(tissim::TriggerFrame(), 1);
    ASSERT_TRUE(Eventually([&] { return log.Count() == 1; }));
    PaintLog::Painted painted = log.Last();
    EXPECT_EQ(painted.window, kPanel);
    // 5472 / 8 = 684 and 3648 / 8 = 456, the window's size exactly.
    EXPECT_EQ(painted.width, 684);  // drawn at an eighth: enough for the window
    EXPECT_EQ(painted.height, 456);

    // Display off: the stream runs and snaps work, nothing is painted.
    ASSERT_EQ(IC_StartLive(g_, 0), IC_SUCCESS);
    ASSERT_EQ(tissim::TriggerFrame(), 1);
    EXPECT_EQ(IC_SnapImage(g_, 0), IC_SUCCESS);
    // Suspended: no frames at all.
    ASSERT_EQ(IC_StartLive(g_, 1), IC_SUCCESS);
    ASSERT_EQ(IC_SuspendLive(g_), IC_SUCCESS);
    // While suspended the simulator makes no frame, and 30 ms later the paint count is still one.
    EXPECT_EQ(tissim::TriggerFrame(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(log.Count(), 1u);

    ASSERT_EQ(IC_StartLive(g_, 1), IC_SUCCESS);
    ASSERT_EQ(tissim::TriggerFrame(), 1);
    ASSERT_TRUE(Eventually([&] { return log.Count() == 2; }));
    // Closing the device clears the window through the clear hook exactly once.
    ASSERT_EQ(IC_CloseVideoCaptureDevice(g_), IC_SUCCESS);
    ASSERT_EQ(log.cleared.size(), 1u);
    EXPECT_EQ(log.cleared[0], kPanel);
}

// The live display shows what a snap of the same frame holds: upright
// without the filter, turned by 180 degrees with it.
TEST_F(TisTest, PaintedFramesAreTurnedLikeSnappedOnes)
{
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> painted;
    TIS_DisplayHooks hooks;
    // Copies width bytes of each row and skips any stride padding, so the painted picture compares
    // with the tightly packed snap.
    hooks.paint = [&](HWND, const win::CameraFrame& frame) {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < frame.height; ++y)
            pixels.insert(pixels.end(), frame.pixels + std::size_t(y) * std::size_t(frame.stride),
                          frame.pixels + std::size_t(y) * std::size_t(frame.stride) + std::size_t(frame.width));
        std::lock_guard lock(mutex);
        painted.push_back(std::move(pixels));
    };
    TIS_SetDisplayHooks(hooks);
    camsim::UseManualClock(5000000);
    tissim::SetManualFrames(true);
    OpenCamera();
    ASSERT_EQ(IC_SetVideoFormat(g_, "Y800 (640x480) [Binning 3x]"), IC_SUCCESS);
    ASSERT_EQ(IC_SetHWnd(g_, kPanel), IC_SUCCESS);
    ASSERT_EQ(IC_StartLive(g_, 1), IC_SUCCESS);
    // Triggers one frame, waits until it is painted, then snaps it with timeout 0, so both copies
    // come from that frame.
    const auto paintAndSnap = [&](std::vector<std::uint8_t>& shown, std::vector<std::uint8_t>& snapped) {
        // The paint count taken before the trigger tells a new paint from an old one.
        std::size_t before = 0;
        {
            std::lock_guard lock(mutex);
            before = painted.size();
        }
        ASSERT_EQ(tissim::TriggerFrame(), 1);
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard lock(mutex);
            return painted.size() > before;
        }));
        ASSERT_EQ(IC_SnapImage(g_, 0), IC_SUCCESS);
        snapped = Image(640 * 480);
        std::lock_guard lock(mutex);
        shown = painted.back();
    };

    std::vector<std::uint8_t> upright, uprightSnap;
    paintAndSnap(upright, uprightSnap);
    ASSERT_EQ(upright.size(), 640u * 480u);
    EXPECT_EQ(upright, uprightSnap);

    HFRAMEFILTER filter;
    ASSERT_EQ(TIS_CreateFrameFilter("Rotate Flip", &filter), IC_SUCCESS);
    ASSERT_EQ(TIS_AttachFrameFilter(g_, filter), IC_SUCCESS);
    // Here the angle is set after attaching, and the attached filter still applies it.
    ASSERT_EQ(IC_FrameFilterSetParameterInt(filter, "Rotation Angle", 180), IC_SUCCESS);
    std::vector<std::uint8_t> turned, turnedSnap;
    paintAndSnap(turned, turnedSnap);
    EXPECT_EQ(turned, turnedSnap);
    std::reverse(turned.begin(), turned.end());
    EXPECT_EQ(turned, upright) << "the frame is the same moment's, turned";
    // The snaps must differ, so the equal comparisons above are not of a picture that looks the
    // same turned.
    EXPECT_NE(turnedSnap, uprightSnap);
    TIS_DeleteFrameFilter(&filter);
}

TEST_F(TisTest, TheOverlayIsDrawnOverThePaintedFrames)
{
    PaintLog log;
    std::vector<win::GdiShape> drawn(1);
    // Shape coordinates are in full-image pixels. In a picture drawn at a quarter, 800, 400, 1600,
    // 1200 become 200, 100, 400, 300.
    drawn[0].rect = RECT{800, 400, 1600, 1200};
    int contexts = 0;
    TIS_DisplayHooks hooks;
    hooks.paint = [&log](HWND window, const win::CameraFrame& frame) {
        std::lock_guard lock(log.mutex);
        RECT first{};
        if (frame.overlayCount)
            first = frame.overlay[0].rect;
        log.frames.push_back({window, frame.width, frame.height, frame.overlayCount, first});
    };
    hooks.windowSize = [](HWND, int* width, int* height) {
        *width = 1368;
        *height = 912;
        return true;
    };
    // Counts contexts created minus those deleted; zero after EndPaint shows that the context from
    // BeginPaint was deleted.
    hooks.createOverlayContext = [&contexts] {
        ++contexts;
        return reinterpret_cast<HDC>(std::uintptr_t(0xDC));
    };
    hooks.overlayShapes = [&drawn](HDC) { return drawn; };
    hooks.deleteOverlayContext = [&contexts](HDC) { --contexts; };

    OpenCamera();
    EXPECT_EQ(IC_BeginPaint(g_), nullptr);  // no contexts installed yet
    EXPECT_NE(IC_EndPaint(g_), IC_SUCCESS);
    TIS_SetDisplayHooks(hooks);
    tissim::SetManualFrames(true);
    ASSERT_EQ(IC_SetHWnd(g_, kPanel), IC_SUCCESS);
    ASSERT_EQ(IC_StartLive(g_, 1), IC_SUCCESS);
    ASSERT_EQ(IC_EnableOverlay(g_, 1), IC_SUCCESS);
    HDC dc = IC_BeginPaint(g_);
    ASSERT_NE(dc, nullptr);
    // A second BeginPaint before EndPaint returns the same context rather than a new one.
    EXPECT_EQ(IC_BeginPaint(g_), dc);
    ASSERT_EQ(IC_EndPaint(g_), IC_SUCCESS);
    EXPECT_EQ(contexts, 0);
    // EndPaint stores the shapes returned by overlayShapes on the grabber.
    EXPECT_EQ(tissim::State(g_).overlayShapes, 1);

    ASSERT_EQ(tissim::TriggerFrame(), 1);
    ASSERT_TRUE(Eventually([&] { return log.Count() >= 1; }));
    PaintLog::Painted painted = log.Last();
    EXPECT_EQ(painted.overlayCount, 1u);
    EXPECT_EQ(painted.width, 1368);  // a quarter of the image
    // 800 / 4 = 200 and 1200 / 4 = 300.
    EXPECT_EQ(painted.firstShape.left, 200);
    EXPECT_EQ(painted.firstShape.bottom, 300);

    // A new drawing shows at once, also on a frozen picture.
    ASSERT_EQ(IC_StopLive(g_), IC_SUCCESS);
    const std::size_t before = log.Count();
    drawn[0].rect = RECT{0, 0, 4, 4};
    ASSERT_NE(IC_BeginPaint(g_), nullptr);
    ASSERT_EQ(IC_EndPaint(g_), IC_SUCCESS);
    // With the stream stopped, EndPaint repaints the last frame itself, adding exactly one paint.
    ASSERT_EQ(log.Count(), before + 1);
    // The new right edge 4 drawn at a quarter gives 1.
    EXPECT_EQ(log.Last().firstShape.right, 1);
}

TEST_F(TisTest, DialogsGoThroughTheHook)
{
    struct Shown {
        TIS_Dialog dialog;
        std::string title;
        std::string text;
    };
    std::vector<Shown> shown;
    int answer = 1;
    // The hook records each dialog and returns answer: 1 confirms and 2 cancels in this test.
    TIS_SetDialogHook([&shown, &answer](TIS_Dialog dialog, const std::string& title, const std::string& text) {
        shown.push_back({dialog, title, text});
        return answer;
    });
    // Confirmed, the selection hands over a grabber with the camera open;
    // cancelled, none.
    HGRABBER chosen = IC_ShowDeviceSelectionDialog(nullptr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(tissim::State(chosen).model, kCamera);
    // Two grabbers are live: the fixture's g_ and the one the dialog made.
    EXPECT_EQ(tissim::LiveGrabbers(), 2);
    IC_ReleaseGrabber(&chosen);
    answer = 2;
    EXPECT_EQ(IC_ShowDeviceSelectionDialog(nullptr), nullptr);
    // After the cancel only g_ is live.
    EXPECT_EQ(tissim::LiveGrabbers(), 1);
    answer = 1;
    // Drops the cancelled selection's record, so the checks below see the first selection, the two
    // property pages and the filter dialog.
    shown.erase(shown.begin() + 1);
    EXPECT_NE(IC_ShowPropertyDialog(g_), IC_SUCCESS);  // no device yet
    OpenCamera();
    EXPECT_EQ(IC_ShowPropertyDialog(g_), IC_SUCCESS);
    EXPECT_EQ(IC_ShowInternalPropertyPage(g_), IC_SUCCESS);
    HFRAMEFILTER filter;
    ASSERT_EQ(TIS_CreateFrameFilter("Rotate Flip", &filter), IC_SUCCESS);
    EXPECT_EQ(IC_FrameFilterShowDialog(filter), IC_SUCCESS);
    EXPECT_NE(IC_FrameFilterShowDialog(HFRAMEFILTER{}), IC_SUCCESS);

    // Four records, so the property dialog refused without a device and the empty filter handle
    // showed nothing.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].dialog, TIS_Dialog::DeviceSelection);
    EXPECT_NE(shown[0].text.find(kCamera), std::string::npos);
    EXPECT_EQ(shown[1].dialog, TIS_Dialog::PropertyDialog);
    EXPECT_NE(shown[1].text.find("Device=Halvorn Camera v2.0"), std::string::npos);
    EXPECT_EQ(shown[2].dialog, TIS_Dialog::InternalPropertyPage);
    EXPECT_EQ(shown[3].dialog, TIS_Dialog::FrameFilter);
    // The filter dialog lists its parameter with the default angle 0.
    EXPECT_EQ(shown[3].text, "Rotation Angle: 0");
}

TEST_F(TisTest, SettingsFilesArePlainTextWithCrLf)
{
    OpenCamera();
    // The process id in the folder name keeps runs in other processes from sharing the files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("halvorn-tis-settings-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string settings = (folder / "TISDeviceSettings.txt").string();
    const std::string state = (folder / "TISDeviceState.txt").string();
    ASSERT_EQ(IC_SaveDeviceSettings(g_, settings.c_str()), IC_SUCCESS);
    ASSERT_EQ(IC_SaveDeviceStateToFile(g_, state.c_str()), IC_SUCCESS);
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string text = read(settings);
    EXPECT_NE(text.find("VideoFormat=Y800 (5472x3648)\r\n"), std::string::npos);
    EXPECT_NE(text.find("ExposureAuto=0\r\n"), std::string::npos);
    // The first line feed directly follows the first carriage return, so the first line ends in CR
    // LF, not a bare LF.
    EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1);
    EXPECT_NE(read(state).find("Live=Stopped\r\n"), std::string::npos);
    // A path in a missing folder fails rather than creating the folder.
    EXPECT_NE(IC_SaveDeviceSettings(g_, "/nonexistent-folder/settings.txt"), IC_SUCCESS);
    // Saved again over the older files: written under a temporary name and
    // moved into place, so the folder holds the two files and nothing else.
    ASSERT_EQ(IC_SaveDeviceSettings(g_, settings.c_str()), IC_SUCCESS);
    ASSERT_EQ(IC_SaveDeviceStateToFile(g_, state.c_str()), IC_SUCCESS);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"TISDeviceSettings.txt", "TISDeviceState.txt"}));
    std::filesystem::remove_all(folder);
}

// The grab thread snaps with a time-out while the user-interface thread
// stops, reformats and restarts the stream on the same grabber; at the end
// the grabber is released under a waiting snap. Nothing hangs or breaks.
TEST_F(TisTest, SnappingWhileTheStreamIsReshapedNeverHangs)
{
    OpenCamera();
    // A 1 ms exposure keeps frames short, so the worker gets snaps between format changes.
    ASSERT_EQ(IC_SetExpAbsVal(g_, 0.001f), IC_SUCCESS);
    ASSERT_EQ(IC_SetVideoFormat(g_, "Y800 (640x480) [Binning 3x]"), IC_SUCCESS);
    ASSERT_EQ(IC_StartLive(g_, 0), IC_SUCCESS);
    HGRABBER shared = g_;
    std::atomic<bool> running{true};
    std::atomic<int> snaps{0}, oversized{0};
    std::thread worker([&] {
        while (running) {
            // Failed snaps are retried; failures are expected while the stream is stopped or
            // reshaped.
            if (IC_SnapImage(shared, 2000) != IC_SUCCESS)
                continue;
            ++snaps;
            LONG w = 0, h = 0;
            int bits = 0, format = 0;
            // 39923712 is 5472 × 3648 × 2 bytes, the largest image of any format here. A larger
            // description would mix the width, height and bits of different formats.
            if (IC_GetImageDescription(shared, &w, &h, &bits, &format) == IC_SUCCESS && w * h * bits / 8 > 39923712)
                ++oversized;
        }
    });
    const char* formats[] = {"Y800 (1824x1216) [Binning 3x]", "Y800 (640x480) [Binning 3x]",
                             "Y800 (2736x1824) [Binning 2x]", "Y800 (640x480) [Binning 3x]"};
    // Return codes are not checked; the test looks only for hangs and oversized descriptions.
    for (const char* format : formats) {
        IC_StopLive(g_);
        IC_SetVideoFormat(g_, format);
        IC_SetFrameRate(g_, 50.0f);
        IC_StartLive(g_, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // Allows up to 20 s of real time for a first successful snap.
    EXPECT_TRUE(Eventually([&] { return snaps.load() > 0; }, 20000));
    tissim::SetSnapsBlocked(true);  // certain to catch the worker waiting
    EXPECT_TRUE(Eventually([] { return tissim::WaitingSnaps() == 1; }));
    // Releasing g_ must end the blocked snap. running is cleared only afterwards, so any further
    // snap gets the dead handle and fails at once. IC_ReleaseGrabber also nulls g_ for TearDown.
    IC_ReleaseGrabber(&g_);
    running = false;
    worker.join();
    EXPECT_EQ(oversized.load(), 0);
}

}  // namespace
