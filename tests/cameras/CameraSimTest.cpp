// The simulator's shared parts: the choice of attached cameras and the
// frame clock.
#include <cstdlib>
#include <optional>
#include <string>

#include "cameras/CameraTestSupport.h"
#include "platform/tisgrabber/tisgrabber.h"
#include "platform/xiapi/xiApi.h"

namespace {

// One value of HALVORN_CAMERAS and the cameras it should attach; a null value stands for the
// variable being unset.
struct CamerasCase {
    const char* value;  // null: unset
    bool tis;
    bool ximea;
};

TEST(CamerasVariable, ParsesTheCommaList)
{
    // Unset attaches both cameras, while empty, none, bare commas or unknown names attach nothing.
    // Names match regardless of case and surrounding spaces. An unknown name beside a known one is
    // skipped, and none does not cancel a later tis.
    const CamerasCase cases[] = {
        {nullptr, true, true},     {"", false, false},         {"none", false, false},
        {"tis", true, false},      {"ximea", false, true},     {"tis,ximea", true, true},
        {" TIS , Ximea ", true, true}, {"ximea,bogus", false, true}, {"none,tis", true, false},
        {",,", false, false},
    };
    for (const CamerasCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        camsim::AttachedCameras parsed = camsim::ParseCamerasVariable(c.value);
        EXPECT_EQ(parsed.tis, c.tis);
        EXPECT_EQ(parsed.ximea, c.ximea);
    }
}

// Sets HALVORN_CAMERAS for one test and puts the old value back.
class CamerasEnvironment : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        // Only a set variable is saved, so TearDown knows whether to restore it or unset it.
        if (const char* old = std::getenv("HALVORN_CAMERAS"))
            saved_ = old;
    }
    void TearDown() override
    {
        if (saved_)
            setenv("HALVORN_CAMERAS", saved_->c_str(), 1);
        else
            unsetenv("HALVORN_CAMERAS");
        CameraTest::TearDown();
    }
    std::optional<std::string> saved_;
};

TEST_F(CamerasEnvironment, ChoosesTheAttachedCameras)
{
    setenv("HALVORN_CAMERAS", "ximea", 1);
    DWORD count = 0;
    // The Ximea library reads the variable on each device count: 1 with ximea, 0 with tis, and 1
    // again once unset.
    EXPECT_EQ(xiGetNumberDevices(&count), XI_OK);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(IC_InitLibrary(nullptr), IC_SUCCESS);
    HGRABBER g = IC_CreateGrabber();
    ASSERT_NE(g, nullptr);
    // The TIS library was initialised with only ximea chosen, so its camera does not open.
    EXPECT_NE(IC_OpenVideoCaptureDevice(g, "Halvorn Camera v2.0"), IC_SUCCESS);

    setenv("HALVORN_CAMERAS", "tis", 1);
    EXPECT_EQ(xiGetNumberDevices(&count), XI_OK);
    EXPECT_EQ(count, 0u);
    // The library reads the choice when it is initialised.
    EXPECT_NE(IC_OpenVideoCaptureDevice(g, "Halvorn Camera v2.0"), IC_SUCCESS);
    ASSERT_EQ(IC_InitLibrary(nullptr), IC_SUCCESS);
    EXPECT_EQ(IC_OpenVideoCaptureDevice(g, "Halvorn Camera v2.0"), IC_SUCCESS);
    EXPECT_NE(IC_OpenVideoCaptureDevice(g, "DMx 41BU02"), IC_SUCCESS);  // only tests attach it
    IC_ReleaseGrabber(&g);

    unsetenv("HALVORN_CAMERAS");
    EXPECT_EQ(xiGetNumberDevices(&count), XI_OK);
    EXPECT_EQ(count, 1u);
}

TEST(FrameClock, HandsOutOnlyFramesCompletedSinceTheLastStart)
{
    camsim::FrameClock clock;
    camsim::Frame frame;
    // Frames complete every 100 units from 1000, so frame 1 is at 1100, frame 2 at 1200 and frame
    // 3 at 1300, and at 1350 the newest is frame 3.
    clock.Start(1000, 100);
    EXPECT_FALSE(clock.Newest(1099, 0, &frame));
    EXPECT_EQ(clock.NextCompletion(1099), 1100);
    ASSERT_TRUE(clock.Newest(1350, 0, &frame));
    EXPECT_EQ(frame.number, 3u);
    EXPECT_EQ(frame.timeUs, 1300);
    // The second argument is the last frame number already taken; with frame 3 taken, nothing
    // newer exists.
    EXPECT_FALSE(clock.Newest(1350, 3, &frame));
    clock.Restart(1350, 200);  // frames in flight and frame 3 are gone
    // After the restart at 1350 with period 200, the next frame, numbered 4, completes at 1550.
    EXPECT_FALSE(clock.Newest(1549, 0, &frame));
    ASSERT_TRUE(clock.Newest(1550, 0, &frame));
    EXPECT_EQ(frame.number, 4u);
    clock.Stop(1600);
    EXPECT_FALSE(clock.Newest(5000, 0, &frame));
    EXPECT_EQ(clock.NextCompletion(5000), camsim::kForever);
}

TEST(FrameClock, ManualFramesCompleteOnlyWhenTriggered)
{
    camsim::FrameClock clock;
    clock.SetManual(true);
    camsim::Frame frame;
    // Trigger fails before Start, and a manual clock completes no frame from time alone, not even
    // at 1000000.
    EXPECT_FALSE(clock.Trigger(0, 7u));  // not running
    clock.Start(0, 100);
    EXPECT_FALSE(clock.Newest(1000000, 0, &frame));
    ASSERT_TRUE(clock.Trigger(50, 7u));
    // The triggered frame carries trigger time 50 and stamp 7, and Restart at 70 drops it unread.
    ASSERT_TRUE(clock.Newest(60, 0, &frame));
    EXPECT_EQ(frame.timeUs, 50);
    EXPECT_EQ(frame.stamp, 7u);
    clock.Restart(70, 100);
    EXPECT_FALSE(clock.Newest(80, 0, &frame));
}

}  // namespace
