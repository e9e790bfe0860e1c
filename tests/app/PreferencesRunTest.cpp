// The preferences file through whole runs of the program: started as main
// starts it, in a start folder holding a file the test wrote, with the
// simulated Ximea camera live and its grab thread delivering frames, and
// ended by the close box or by a termination request. The file is read
// back as bytes.
#include <QTimer>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AppFixture.h"
#include "app/WinMain.h"
#include "app/digitallumora.h"
#include "platform/xiapi/xiSim.h"

namespace {

using Lines = std::vector<std::string>;

std::string JoinCrLf(const Lines& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\r\n";
    return out;
}

class PreferencesRunTest : public AppFixture {
protected:
    PreferencesRunTest() { xisim::SetDevicePresent(true); }
    ~PreferencesRunTest() override { xisim::Reset(); }

    std::string PrefsPath() const { return (dir_ / "preferences.ini").string(); }
    void WritePrefs(const std::string& bytes) const { std::ofstream(PrefsPath(), std::ios::binary) << bytes; }
    std::string ReadPrefs() const
    {
        std::ifstream in(PrefsPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Runs the program until the camera is live and frames have reached
    // the main window, then calls `end`, which must make the program end
    // by itself. Returns the exit status.
    int Run(const std::function<void()>& end)
    {
        live_ = false;
        QTimer start;
        start.setSingleShot(true);
        QObject::connect(&start, &QTimer::timeout, [this, end] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!(Capture && Capture->CameraRunning && Capture->CameraType == 1 && xisim::FramesDelivered() >= 3 &&
                     Capture->FrameImage.width > 0) &&
                   std::chrono::steady_clock::now() < deadline)
                vcl::ModalSeam::RunLoop(10);
            live_ = Capture && Capture->CameraRunning && Capture->FrameImage.width > 0;
            end();
        });
        start.start(0);
        // Should the run not end, the test fails rather than hangs.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "the program did not end";
            if (Capture)
                Capture->Close();
        });
        watchdog.start(30000);
        char name[] = "halvorn";
        char* argv[] = {name, nullptr};
        return HalvornMain(1, argv);
    }

    // What every ended run leaves: the camera and the grab thread's own
    // device closed, the thread ended, the main window gone.
    void ExpectClosedDown() const
    {
        EXPECT_TRUE(live_) << "the camera never delivered frames";
        EXPECT_EQ(xisim::OpenHandles(), 0);
        EXPECT_EQ(GrabThreadData.GrabRunning.load(), 0);
        EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
        EXPECT_EQ(Capture, nullptr);
        EXPECT_NE(std::find(events_.begin(), events_.end(), "TCapture destroyed"), events_.end());
    }

    bool live_ = false;
};

TEST_F(PreferencesRunTest, ATerminationRequestClosesTheStationAsTheCloseBoxDoes)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::filesystem::remove(PrefsPath());
        events_.clear();
        // The handler only notes the request: the close runs afterwards,
        // from the message loop.
        const int status = Run([signal] { ASSERT_EQ(::raise(signal), 0); });
        EXPECT_EQ(status, 0);
        ExpectClosedDown();
        const std::string written = ReadPrefs();
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 41) << written;
    }
    // The program's end gives the signals back their previous handling.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(PreferencesRunTest, GarbageOnOneLineSurvivesARunWithEveryOtherLineIntact)
{
    // Values away from the defaults on every line a run does not change
    // by itself; 11 to 13 lie on the control panel's slider steps, so the
    // camera takes them and the exit save gives them back unchanged.
    Lines lines = {
        (dir_ / "images").string(), "1", "Run 7_", "4000000000", "0",
        "garbage",  // line 6
        "0",  "1",    "1",   "1",    "250038", "60", "800", "0",    "1",           "0",    "1", "1", "200", "10", "1",
        "12", "3600", "1",   "5",    "1",      "Vexa", "0",  "1",   "7",           "1",    "0", "120", "0", "5000",
        "0",  "0",    "0",   "0",    "Integration", "0",
    };
    ASSERT_EQ(lines.size(), 41u);
    WritePrefs(JoinCrLf(lines));

    // Ended by a termination request, which saves as the close box does.
    ASSERT_EQ(Run([] { ::raise(SIGTERM); }), 0);
    ExpectClosedDown();

    // Line 6 holds the built-in value (the save dialog shown); every other
    // line is as it was.
    lines[5] = "1";
    EXPECT_EQ(ReadPrefs(), JoinCrLf(lines));
}

}  // namespace
