// The station's end from outside: a termination request (SIGTERM) while a
// modal thing is up, and the display going away under a running station.
//
// A request while a dialog, a box or a modal window is up ends it as
// cancelled, and the station closes as the close box closes it: the
// scripted answer of each modal thing would come only after a minute, so a
// request that waited for it would be seen in what was saved and recorded.
//
// The display going away is the end of the X server a station in a child
// process runs on (this test program again, for its one child road, told by
// its environment what to do): the test starts a server of its own for the
// child, waits until the child says it is where the road wants it (live,
// recording, a real dialog up), takes the preferences file away and ends
// the server. The child must then close as at a termination request, with
// one log line saying why, and end with a non-zero status of its own, never
// by a signal.
#include "ChildProgram.h"
#include "Players.h"
#include "ProgramFixture.h"

#include <QTimer>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Lifecycle.h"
#include "app/digitallumora.h"
#include "camera/GrabThreads.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/vcl/Testing.h"
#include "platform/xiapi/xiSim.h"
#include "support/ModalAnswers.h"
#include "support/TerminationRequest.h"
#include "support/XvfbDisplay.h"
#include "video/RiffWalker.h"
#include "windows/PrefFrm.h"
#include "windows/QuickPrefFrm.h"
#include "windows/RecordFrm.h"
#include "windows/SetupAltForm.h"

namespace {

namespace fs = std::filesystem;
using program::ProgramFixture;
using testsupport::kLongMs;
using testsupport::Long;
using testsupport::SignalWhenModalUp;
using vcl::ModalAnswer;
using vcl::ModalKind;
using vcl::ModalSeam;

constexpr const char* kLostLine = "The display went away: the station closes";

// The first record of a modal thing of this kind, ended as cancelled.
::testing::AssertionResult EndedAsCancelled(ModalKind kind)
{
    for (const vcl::ModalRecord& r : ModalSeam::Records()) {
        if (r.request.kind != kind)
            continue;
        if (r.cancel || r.result == mrCancel || r.result == IDCANCEL)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << ModalKindName(kind) << " ended with " << r.result;
    }
    return ::testing::AssertionFailure() << "no " << ModalKindName(kind) << " came up";
}

class TerminationRoadsTest : public ProgramFixture {};

// Each modal thing the operator can have up, in script mode: the request
// ends it as cancelled, nothing it would have done is done, and the
// station writes its preferences and closes its camera.
TEST_F(TerminationRoadsTest, ARequestWhileAModalThingIsUpEndsItAndClosesTheStation)
{
    struct Case {
        const char* what;
        ModalKind kind;
        int depth;  // modal things up when the request comes
        std::function<void()> open;
    };
    const fs::path elsewhere = StartFolder() / "elsewhere";
    fs::create_directories(elsewhere);
    const Case cases[] = {
        {"the save dialog", ModalKind::SaveDialog, 1,
         [&] {
             ModalSeam::Push(ModalAnswer::File((ImageFolder() / "shot.tif").string(), 0, kLongMs));
             PressS();
         }},
        {"a message box", ModalKind::Message, 1,
         [&] {
             // The file the save would write is there: the box says so, and
             // the save dialog would come next.
             std::ofstream(ImageFolder() / "Halvorn_7.tif") << "kept";
             ModalSeam::Push(Long(MessageBoxOk()));
             PressS();
         }},
        {"Preferences", ModalKind::ShowModal, 1,
         [&] {
             ModalAnswer save = ModalAnswer::Modal(mrNone, kLongMs);
             save.during = [] { vcl::testing::UserClick(PrefForm->SaveButton); };
             ModalSeam::Push(save);
             PressCtrlKey('P');
         }},
        {"About", ModalKind::ShowModal, 1,
         [&] {
             ModalSeam::Push(ModalAnswer::Modal(mrOk, kLongMs));
             Choose(Capture->About1);
         }},
        {"the folder chooser", ModalKind::FolderChooser, 1,
         [&] {
             ModalSeam::Push(ModalAnswer::Folder(elsewhere.string(), kLongMs));
             Click(QuickPref->ChangeSaveBtn);
         }},
        {"the folder chooser over Preferences", ModalKind::FolderChooser, 2,
         [&] {
             ModalAnswer browse = ModalAnswer::Modal(mrNone);
             browse.during = [] { vcl::testing::UserClick(PrefForm->Button1); };  // "Browse"
             ModalSeam::Push(browse);
             ModalSeam::Push(ModalAnswer::Folder(elsewhere.string(), kLongMs));
             PressCtrlKey('P');
         }},
        {"the exception box", ModalKind::Exception, 1,
         [&] {
             ModalSeam::Push(Long(ModalAnswer::Button(IDOK)));
             // As the message dispatch shows an exception a handler let out.
             vcl::Guard([] { throw Exception("Access violation at address 00000000"); });
         }},
    };
    AllowExceptionBoxes();
    UseCameras("ximea");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const program::PrefsFile prefs =
            DefaultPrefs().FileNumber(7).ShowSaveDialog(c.kind == ModalKind::SaveDialog).ShowQuickPrefs(true);
        WritePrefs(prefs);
        ASSERT_EQ(Run([&] {
                      ASSERT_TRUE(WaitForFrameShown());
                      fs::remove(PrefsPath());  // the close writes it anew
                      SignalWhenModalUp signal(c.depth);
                      c.open();
                      EXPECT_TRUE(signal.Fired());
                      EXPECT_EQ(ModalSeam::Depth(), 0);
                      EXPECT_TRUE(EndedAsCancelled(c.kind));
                      ASSERT_TRUE(WaitUntil([] { return Application->Terminated(); }));
                      EXPECT_EQ(xisim::OpenHandles(), 0);
                      EXPECT_EQ(GrabThreadData.GrabRunning.load(), 0);
                      EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
                  }),
                  0);
        ASSERT_TRUE(fs::exists(PrefsPath())) << "the close wrote the preferences";
        // The stored exposure, gain and gamma come back on the control
        // panel's slider steps, as from any close.
        program::PrefsFile expected = prefs;
        for (const int line : {11, 12, 13})
            expected.SetLine(line, WrittenPrefs().Line(line));
        EXPECT_EQ(PrefsBytes(), expected.Bytes()) << "nothing the modal thing would have done was done";
        if (c.kind == ModalKind::Message) {
            // The save dialog that came after the box was not shown either.
            EXPECT_TRUE(EndedAsCancelled(ModalKind::SaveDialog));
            EXPECT_EQ(program::ChildProgram::ReadText(ImageFolder() / "Halvorn_7.tif"), "kept");
            fs::remove(ImageFolder() / "Halvorn_7.tif");
        }
        EXPECT_TRUE(SavedFiles().empty());
        EXPECT_TRUE(FilesIn(elsewhere).empty());
        ModalSeam::ClearRecords();
    }
}

// ---- The display going away ----------------------------------------------------------

constexpr const char* kChildRoad = "HALVORN_TEST_CHILD_ROAD";
constexpr const char* kChildStart = "HALVORN_TEST_CHILD_START";
constexpr const char* kChildCameras = "HALVORN_TEST_CHILD_CAMERAS";
// The child's word that it stands where its road wants it.
constexpr const char* kReadyFile = "child-ready";

// A bare X server of the test's own (no window manager): enough for the
// station's windows, and ended by the test.
class XServer {
public:
    XServer()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::dup2(fds[1], 3);  // not close-on-exec
            const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
            ::execvp(argv[0], const_cast<char**>(argv));
            ::_exit(127);
        }
        ::close(fds[1]);
        display_ = testsupport::ReadXvfbDisplay(fds[0]);
        ::close(fds[0]);
    }
    ~XServer() { End(SIGKILL); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Ok() const { return !display_.empty(); }
    const std::string& Display() const { return display_; }
    void End(int signal)
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// This test program again, running the child road on `display`, its output
// in a file beside the start folder.
class ChildStation : public program::ChildProgram {
public:
    ChildStation(const std::string& road, const std::string& cameras, const fs::path& start,
                 const std::string& display)
        : ChildProgram("DisplayLossRoadsTest",
                       {std::string(kChildRoad) + "=" + road, std::string(kChildStart) + "=" + start.string(),
                        std::string(kChildCameras) + "=" + cameras, "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                        "HALVORN_LOG_STDERR=1"},
                       start.parent_path() / ("child-" + road + ".log"))
    {
    }

    // Waits until `file` exists; false when the child ended first or the
    // time is up.
    bool WaitForFile(const fs::path& file, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (fs::exists(file))
                return true;
            if (pid_ <= 0 || ::waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Waits for the child's end; false when it is still running after
    // `timeoutMs` (it is then killed).
    bool WaitEnded(int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (pid_ > 0) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) {
                Kill();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    int Status() const { return status_; }

private:
    int status_ = 0;
};

class DisplayLossRoadsTest : public ProgramFixture {
protected:
    // A child starts a whole station (under the sanitizers) before it is ready.
    static constexpr int kChildWaitMs = 4 * kWaitMs;
};

// Says to the parent, by a file that appears whole, that the road stands
// where it wants; `what` goes into the file.
void SayReady(const fs::path& start, const std::string& what)
{
    const fs::path ready = start / kReadyFile;
    const fs::path temporary = start / (std::string(kReadyFile) + ".tmp");
    std::ofstream(temporary) << what;
    fs::rename(temporary, ready);
}

// The station whose display the other road takes away; on its own it has
// nothing to do.
TEST_F(DisplayLossRoadsTest, ChildStation)
{
    const char* road = std::getenv(kChildRoad);
    if (road == nullptr)
        GTEST_SKIP() << "runs only in the child process of another road of this suite";
    const fs::path start = std::getenv(kChildStart);
    UseStartFolder(start);
    UseCameras(std::getenv(kChildCameras));
    const std::string what = road;
    // The end of the program, as it happens, for the parent to read.
    SetLifecycleListener([](const std::string& event) {
        if (event.find("destroyed") != std::string::npos)
            std::fprintf(stderr, "lifecycle: %s\n", event.c_str());
    });
    Run([&] {
        if (Capture->CameraType == 2)
            ASSERT_TRUE(WaitForPainting());
        else
            ASSERT_TRUE(WaitForFrameShown());
        if (what == "recording") {
            vcl::testing::UserChoose(SetupAlt->RadioGroup1, 1);  // Fast Scan
            ASSERT_TRUE(WaitForFrameShown());
            ASSERT_NO_FATAL_FAILURE(StartRecording(2));
            SayReady(start, std::to_string(RecordForm->FramesWritten));
        } else if (what == "save dialog" || what == "folder chooser over Preferences") {
            // The real dialogs, on the server, as the operator has them.
            const bool nested = what != "save dialog";
            ModalSeam::SetMode(ModalSeam::Mode::Dialogs);
            QTimer up;
            up.setInterval(10);
            QObject::connect(&up, &QTimer::timeout, [&] {
                if (ModalSeam::Depth() < (nested ? 2 : 1))
                    return;
                up.stop();
                SayReady(start, "up");
            });
            up.start();
            // A timer is not run again inside its own handler: the chooser,
            // whose loop runs inside the click, is opened from another.
            QTimer browse;
            browse.setInterval(10);
            QObject::connect(&browse, &QTimer::timeout, [&] {
                if (ModalSeam::Depth() != 1 || !PrefForm->Visible())
                    return;
                browse.stop();
                vcl::testing::UserClick(PrefForm->Button1);  // "Browse"
            });
            if (nested)
                browse.start();
            if (nested)
                PressCtrlKey('P');
            else
                PressKey('s');
        } else {
            SayReady(start, "live");
        }
        WaitUntil([] { return false; }, 4 * kWaitMs);
    });
    ADD_FAILURE() << "the display never went away";
}

TEST_F(DisplayLossRoadsTest, TheStationClosesAsAtATerminationRequestAndEndsWithAStatusOfItsOwn)
{
    struct Case {
        const char* road;
        const char* cameras;
        int serverSignal;  // how the server ends
    };
    const Case cases[] = {
        {"live", "ximea", SIGTERM},
        {"live", "tis", SIGINT},
        {"recording", "tis", SIGKILL},
        {"save dialog", "ximea", SIGTERM},
        {"folder chooser over Preferences", "tis", SIGTERM},
    };
    std::uint32_t number = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.road) + ", " + c.cameras);
        const bool recording = std::string(c.road) == "recording";
        const program::PrefsFile prefs =
            DefaultPrefs().FileNumber(number).ShowSaveDialog(std::string(c.road) == "save dialog");
        WritePrefs(prefs);
        fs::remove(StartFolder() / kReadyFile);
        XServer server;
        ASSERT_TRUE(server.Ok()) << "Xvfb did not start (tools/deps.sh installs it)";
        ChildStation child(c.road, c.cameras, StartFolder(), server.Display());
        ASSERT_TRUE(child.WaitForFile(StartFolder() / kReadyFile, kChildWaitMs))
            << "the child never got ready; its report:\n"
            << child.Report();
        const std::string ready = program::ChildProgram::ReadText(StartFolder() / kReadyFile);
        fs::remove(PrefsPath());  // the close writes it anew
        // A write to the display whose server has gone raises SIGPIPE; it
        // may come before the broken connection is read, and must not end
        // the station without its close.
        child.Signal(SIGPIPE);
        server.End(c.serverSignal);
        ASSERT_TRUE(child.WaitEnded(kChildWaitMs)) << "the child outlived its display; its report:\n" << child.Report();
        const std::string report = child.Report();
        const int status = child.Status();
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ":\n"
                                       << report;
        EXPECT_NE(WEXITSTATUS(status), 0);
        for (const char* fault : {"terminate called", "AddressSanitizer", "runtime error", "ThreadSanitizer"})
            EXPECT_EQ(report.find(fault), std::string::npos) << fault << ":\n" << report;
        std::size_t said = 0;
        for (std::size_t at = report.find(kLostLine); at != std::string::npos; at = report.find(kLostLine, at + 1))
            ++said;
        EXPECT_EQ(said, 1u) << report;
        // Then every window went, the main window last, and the debug unit
        // was finalised, as after a close from the message loop.
        const std::size_t lost = report.find(kLostLine);
        const std::size_t main = report.find("lifecycle: TCapture destroyed");
        const std::size_t link = report.find("lifecycle: DebugLink destroyed");
        EXPECT_NE(main, std::string::npos) << report;
        EXPECT_NE(link, std::string::npos) << report;
        EXPECT_TRUE(lost < main && main < link) << report;
        EXPECT_LT(report.find("lifecycle: TDebug destroyed"), main) << report;
        EXPECT_EQ(report.find("the display never went away"), std::string::npos) << report;

        ASSERT_TRUE(fs::exists(PrefsPath())) << "the close wrote the preferences:\n" << report;
        const std::uint32_t stored = recording ? number + 1 : number;  // a recording's start takes a number
        EXPECT_EQ(WrittenPrefs().Line(4), std::to_string(stored));
        if (recording) {
            const std::string name = "Halvorn_" + std::to_string(number + 1) + ".avi";
            EXPECT_EQ(SavedFiles(), std::vector<std::string>{name}) << "complete, under its name";
            const riff::AviFile f = riff::Read(ImageFolder() / name);
            ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
            EXPECT_EQ(f.biWidth, 1824);
            EXPECT_EQ(f.biHeight, 1216);
            EXPECT_EQ(f.totalFrames, f.index.size());
            EXPECT_GE(f.index.size(), std::size_t(std::stoi(ready)));
            if (program::HavePlayers()) {
                const auto probe = program::Probe(ImageFolder() / name);
                EXPECT_EQ(probe.count("error"), 0u) << probe.at("error");
                EXPECT_EQ(probe.count("nb_read_frames") ? probe.at("nb_read_frames") : "",
                          std::to_string(f.index.size()));
            } else {
                std::printf("[ SKIPPED  ] ffprobe is not installed (tools/deps.sh installs it)\n");
            }
            fs::remove(ImageFolder() / name);
        } else {
            EXPECT_TRUE(SavedFiles().empty());
        }
        ++number;
    }
}

}  // namespace
