// The main window's side of the colour module: the module switch (nothing
// reaches any port while it is off), the start-up connect, the port probe
// and the port search against simulated devices, the status poll and the
// camera-mode selector the colour window locks.
#include "ColourFixture.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/vcl/Testing.h"

namespace {

using namespace std::chrono_literals;

SimWheelOptions Babbling(const std::string& text)
{
    SimWheelOptions options;
    options.babble = text;
    return options;
}

class ColourModuleTest : public ColourFixture {
protected:
    // The probe and the search wait for real devices.
    void UseRealClock() { clock_.Restore(); }
};

// Made before the main window: devices on COM 2 and COM 4 (the default port).
class ColourModuleOffTest : public ColourModuleTest {
protected:
    SimWheel other_{2};
    SimWheel wheel_{4};
};

TEST_F(ColourModuleOffTest, SwitchedOffTheStationWritesToNoPort)
{
    ASSERT_TRUE(other_.Ok() && wheel_.Ok());
    ASSERT_FALSE(Capture->ColorModuleEnabled);
    EXPECT_FALSE(Capture->FilterWheel.connected);  // no start-up connect

    // The start-up search, the keep-alive of the live view and the colour
    // window's wheel commands pass every port by.
    UseRealClock();
    Capture->AutoComPortTimerTimer(Capture->AutoComPortTimer);
    EXPECT_FALSE(Capture->AutoComPortTimer->Enabled());
    Capture->WheelKeepAliveCounter = 999;
    ShowFrame(10);
    Capture->ViewWindows.SelectClearFilter();
    FilterForm->Show();
    FilterForm->Hide();

    EXPECT_FALSE(wheel_.WaitPeer(true, 100ms));
    EXPECT_FALSE(other_.WaitPeer(true, 1ms));
    EXPECT_EQ(wheel_.Received(), "");
    EXPECT_EQ(other_.Received(), "");
    EXPECT_FALSE(Capture->FilterWheel.connected);
}

TEST_F(ColourModuleOffTest, KeepAliveReachesTheWheelOnlyWhileTheModuleIsOn)
{
    ASSERT_TRUE(wheel_.Ok());
    Capture->EnableColorModule(true);
    EXPECT_TRUE(Capture->Color1->Enabled());
    EXPECT_TRUE(SetupAlt->Panel6->Visible());
    ASSERT_TRUE(Capture->OpenColorCameraPort());
    EXPECT_TRUE(wheel_.WaitPeer(true, kArrival));
    Capture->ViewWindows.SelectClearFilter();
    ExpectSent(wheel_, "OC");

    // Switched off with the port still open: the keep-alive stays home.
    Capture->EnableColorModule(false);
    EXPECT_FALSE(Capture->Color1->Enabled());
    EXPECT_FALSE(SetupAlt->Panel6->Visible());
    Capture->ViewWindows.SelectClearFilter();
    Capture->WheelKeepAliveCounter = 999;
    ShowFrame(10);
    EXPECT_FALSE(wheel_.WaitReceived(1, 100ms));
    EXPECT_TRUE(Capture->FilterWheel.connected);
}

TEST_F(ColourModuleOffTest, SwitchedOnInThePreferencesTheStationConnectsAtStart)
{
    ASSERT_TRUE(wheel_.Ok());
    RestartWithModule(true, 4);
    EXPECT_TRUE(Capture->FilterWheel.connected);
    EXPECT_TRUE(wheel_.WaitPeer(true, kArrival));
    EXPECT_FALSE(other_.WaitPeer(true, 50ms));

    // The 100 ms poll reads what the wheel reports.
    ASSERT_TRUE(WaitUntil([&] {
        vcl::testing::Pump(20);
        return Capture->FilterWheel.position == 1 && !Capture->FilterWheel.moving;
    }));
}

struct ProbeCase {
    const char* name;
    SimWheelOptions options;
    const char* queuedBefore;  // what the device said before the probe
    bool found;
};

SimWheelOptions Wheel(char start, bool waitForCommand)
{
    SimWheelOptions options;
    options.start = start;
    options.waitForCommand = waitForCommand;
    return options;
}

TEST_F(ColourModuleTest, ProbeTakesOnlyAnAnswerToItsOwnCommandForTheWheel)
{
    UseRealClock();
    const ProbeCase cases[] = {
        {"answers when asked", Wheel('R', true), "", true},
        {"reports all along", Wheel('G', false), "", true},
        {"stands at clear", Wheel('C', true), "", true},
        {"text with GG in it", Babbling("EGGS, GGA and BB\r\n"), "", false},
        {"silent", SimWheelOptions::Silent(), "", false},
        {"silent, with an old status queued", SimWheelOptions::Silent(), "CCCC", false},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A wheel that a busy machine let answer only after the probe's
        // while cannot tell a probe that missed it from a faulty one: the
        // case is tried again.
        bool answeredLate = true;
        for (int attempt = 0; attempt < 5 && answeredLate; ++attempt) {
            SimWheel device(6, c.options);
            ASSERT_TRUE(device.Ok());
            Capture->ColorComPort = 4;
            int holder = -1;
            if (*c.queuedBefore) {
                // Someone else holds the line open, so what the device said
                // stays queued until the probe opens the port.
                holder = ::open(device.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                ASSERT_GE(holder, 0);
                ASSERT_TRUE(device.WaitPeer(true, kArrival));
                const std::string queued = c.queuedBefore;
                device.Send(queued);
                ASSERT_TRUE(WaitUntil([&] {
                    int n = 0;
                    return ::ioctl(holder, FIONREAD, &n) == 0 && n == int(queued.size());
                }));
            }
            const bool found = Capture->ProbeColorCameraPort(6);
            answeredLate = c.found && !found && !AnsweredWithinAProbe(device);
            if (!answeredLate) {
                EXPECT_EQ(found, c.found);
                EXPECT_EQ(Capture->ColorComPort, c.found ? 6u : 4u);
                EXPECT_TRUE(Capture->FilterWheel.link.IsOpen());  // the link stays on the probed port
                EXPECT_TRUE(device.WaitReceived(2, kArrival));
                EXPECT_EQ(device.Received().substr(0, 2), "OC");
            }
            Capture->FilterWheel.Close();
            if (holder >= 0)
                ::close(holder);
        }
        EXPECT_FALSE(answeredLate) << "the machine never let the wheel answer the probe in time";
    }
}

TEST_F(ColourModuleTest, ProbeOfASilentPortHoldsTheWindowTenTimesTwentyMilliseconds)
{
    SimWheel silent(6, SimWheelOptions::Silent());
    ASSERT_TRUE(silent.Ok());
    const std::size_t before = clock_.Sleeps().size();
    EXPECT_FALSE(Capture->ProbeColorCameraPort(6));
    const std::vector<DWORD> sleeps = clock_.Sleeps();
    EXPECT_EQ(std::vector<DWORD>(sleeps.begin() + std::ptrdiff_t(before), sleeps.end()), std::vector<DWORD>(10, 20));
    // A port that cannot be opened is passed over just as quietly.
    EXPECT_FALSE(Capture->ProbeColorCameraPort(9));
    EXPECT_FALSE(Capture->FilterWheel.connected);
}

// The search itself is the Preferences window's; the start-up runs it silently.
TEST_F(ColourModuleTest, StartUpSearchFindsTheWheelBehindOtherDevices)
{
    UseRealClock();
    // A search that missed a wheel a busy machine let answer late is made
    // again (see above).
    bool answeredLate = true;
    for (int attempt = 0; attempt < 5 && answeredLate; ++attempt) {
        SimWheel babbler(1, Babbling("GGGG"));
        SimWheel silent(3, SimWheelOptions::Silent());
        SimWheel wheel(5, Wheel('B', true));
        ASSERT_TRUE(babbler.Ok() && silent.Ok() && wheel.Ok());
        Capture->ColorModuleEnabled = 1;
        Capture->ColorComPort = 9;

        Capture->AutoComPortTimerTimer(Capture->AutoComPortTimer);
        answeredLate = Capture->ColorComPort != 5u && !AnsweredWithinAProbe(wheel);
        if (answeredLate) {
            Capture->FilterWheel.Close();
            continue;
        }
        EXPECT_FALSE(Capture->AutoComPortTimer->Enabled());
        EXPECT_EQ(Capture->ColorComPort, 5u);
        EXPECT_TRUE(Capture->FilterWheel.connected);
        EXPECT_TRUE(wheel.PeerPresent());
        // Every port before the wheel was asked once, in order.
        EXPECT_EQ(babbler.Received(), "OC");
        EXPECT_EQ(silent.Received(), "OC");
        EXPECT_TRUE(wheel.WaitReceived(2, kArrival));
        EXPECT_EQ(wheel.Received(), "OC");
    }
    EXPECT_FALSE(answeredLate) << "the machine never let the wheel answer the search in time";
}

TEST_F(ColourModuleTest, SearchWithoutAWheelReturnsTheLinkToTheConfiguredPort)
{
    UseRealClock();
    SimWheel babbler(1, Babbling("GG"));
    SimWheel configured(3, SimWheelOptions::Silent());
    ASSERT_TRUE(babbler.Ok() && configured.Ok());
    Capture->ColorModuleEnabled = 1;
    Capture->ColorComPort = 3;

    Capture->AutoComPortTimerTimer(Capture->AutoComPortTimer);
    EXPECT_EQ(Capture->ColorComPort, 3u);
    EXPECT_TRUE(Capture->FilterWheel.connected);
    EXPECT_TRUE(configured.WaitPeer(true, kArrival));
    EXPECT_TRUE(babbler.WaitPeer(false, kArrival));
}

struct ModeCase {
    int index;
    int captureMode;
};

TEST_F(ColourModuleTest, CaptureModeFollowsTheCameraModeSelector)
{
    const ModeCase cases[] = {{0, 1}, {1, 2}, {2, 2}, {-1, 0}};
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.index);
        SetupAlt->RadioGroup1->SetItemIndex(c.index);
        EXPECT_EQ(Capture->GetCaptureMode(), c.captureMode);
    }
    Capture->LockCaptureModeSelector(true);
    EXPECT_FALSE(SetupAlt->RadioGroup1->Enabled());
    Capture->LockCaptureModeSelector(false);
    EXPECT_TRUE(SetupAlt->RadioGroup1->Enabled());
}

}  // namespace
