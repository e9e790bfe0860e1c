// Stations that end in the middle of writing a file, and folders taken away
// under a recording. A station cut short runs in a child process (this test
// program again, for its one child road, told by its environment what to
// do): the kernel stops it inside the write that first crosses a file-size
// limit, the most exact moment inside a save or a recording there is, and
// the test kills it there with SIGKILL. The test's own station then starts
// (or saves) in the same folders.
#include "ChildProgram.h"
#include "Players.h"
#include "ProgramFixture.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/digitallumora.h"
#include "platform/vcl/Testing.h"
#include "support/ModalAnswers.h"
#include "support/WithoutRootsRights.h"
#include "video/RiffWalker.h"
#include "windows/PrefFrm.h"
#include "windows/RecordFrm.h"
#include "windows/SetupAltForm.h"

namespace {

namespace fs = std::filesystem;
using program::GreyPicture;
using program::ProgramFixture;
using program::Turn;
using vcl::ModalKind;
using vcl::ModalSeam;

// What the child station does ("save" or "record"), the start folder it
// runs in and the file size at which it stops.
constexpr const char* kChildRoad = "HALVORN_TEST_CHILD_ROAD";
constexpr const char* kChildStart = "HALVORN_TEST_CHILD_START";
constexpr const char* kChildLimit = "HALVORN_TEST_CHILD_LIMIT";

// Fast Scan frames of the camera of The Imaging Source.
constexpr std::uint32_t kScanWidth = 1824;
constexpr std::uint32_t kScanHeight = 1216;
constexpr std::uint64_t kScanFrame = std::uint64_t{kScanWidth} * kScanHeight;

// A quarter of an 8-bit Ximea frame: the save is cut off well inside its file.
constexpr std::uint64_t kSaveLimit = std::uint64_t{program::kXimeaWidth} * program::kXimeaHeight / 4;
// Three frames of a recording whole and the fourth cut in half (the
// headers take far less than half a frame).
constexpr std::uint64_t kRecordLimit = 3 * kScanFrame + kScanFrame / 2;

void StopWhereTheWriteIs(int)
{
    ::kill(::getpid(), SIGSTOP);
}

// From now on the first write of this process that would take a file past
// `bytes` stops the whole process inside that write.
void StopAtFileSize(std::uint64_t bytes)
{
    struct sigaction action {};
    action.sa_handler = StopWhereTheWriteIs;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// A station in a child process that stops inside a save or a recording.
// Its report goes beside the start folder, for a failure to show.
class ChildStation : public program::ChildProgram {
public:
    ChildStation(const std::string& road, const fs::path& start, std::uint64_t limit)
        : ChildProgram("CrashRoadsTest",
                       {std::string(kChildRoad) + "=" + road, std::string(kChildStart) + "=" + start.string(),
                        std::string(kChildLimit) + "=" + std::to_string(limit)},
                       start.parent_path() / ("child-" + road + ".log"))
    {
    }

    // Waits until the child has stopped inside its write. False when it
    // ended instead, or took longer than `timeoutMs`; its report says why.
    bool WaitStopped(int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WUNTRACED | WNOHANG);
            if (r == pid_ && WIFSTOPPED(status))
                return true;
            if (r == pid_ || r < 0) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the child station did not stop inside its write; its report:\n" << Report();
        return false;
    }
};

class CrashRoadsTest : public ProgramFixture {
protected:
    // A child starts a whole station before it reaches its write.
    static constexpr int kChildWaitMs = 3 * kWaitMs;

    // The hidden files in the image folder: temporary files.
    std::vector<std::string> Hidden() const { return HiddenIn(ImageFolder()); }
};

// The station that the other roads run in a child process and kill; on its
// own it has nothing to do.
TEST_F(CrashRoadsTest, ChildStation)
{
    const char* road = std::getenv(kChildRoad);
    if (road == nullptr)
        GTEST_SKIP() << "runs only in the child process of another road of this suite";
    UseStartFolder(std::getenv(kChildStart));
    const std::uint64_t limit = std::stoull(std::getenv(kChildLimit));
    const bool record = std::string(road) == "record";
    UseCameras(record ? "tis" : "ximea");
    Run([&] {
        if (record) {
            ASSERT_TRUE(WaitForPainting());
            vcl::testing::UserChoose(SetupAlt->RadioGroup1, 1);  // Fast Scan
            ASSERT_TRUE(WaitForFrameShown());
            RecordForm->Show();
            StopAtFileSize(limit);
            Click(RecordForm->Panel1);
        } else {
            ASSERT_TRUE(WaitForFrameShown());
            StopAtFileSize(limit);
            PressKey('s');
        }
        // The recording's frames come on the window's timer.
        WaitUntil([] { return false; }, 4 * kWaitMs);
    });
    ADD_FAILURE() << "the station never reached its file-size limit";
}

// A save killed half-way leaves a hidden temporary file. While the killed
// station still runs (stopped) its file stays; once it is gone, a station
// that turns to the folder (a new image folder in Preferences) removes it,
// and so does the next start. A save does not look for it: the folder is
// tidied once, not at every file.
TEST_F(CrashRoadsTest, ASaveKilledHalfWayLeavesNothingOnceAStationStartsOrTurnsToTheFolder)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().FileNumber(5).ShowSaveDialog(false).SaveRawCopy(false).PauseLiveOnSave(false));
    ChildStation first("save", StartFolder(), kSaveLimit);
    ASSERT_TRUE(first.WaitStopped(kChildWaitMs));
    const std::vector<std::string> cut = Hidden();
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].rfind(".Halvorn_5.tif.", 0), 0u) << cut[0];
    EXPECT_EQ(fs::file_size(ImageFolder() / cut[0]), kSaveLimit) << "stopped where the write was";
    EXPECT_EQ(SavedFiles(), cut) << "nothing under the image's name";
    const std::string removed = "Removed " + (ImageFolder() / cut[0]).string();

    const fs::path elsewhere = StartFolder() / "elsewhere";
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  ASSERT_TRUE(PressS());
                  EXPECT_EQ(SavedFiles(), (std::vector<std::string>{cut[0], "Halvorn_5.tif"}))
                      << "a file that a running station holds is not removed";
                  first.Kill();
                  ASSERT_TRUE(PressS());
                  EXPECT_EQ(SavedFiles(), (std::vector<std::string>{cut[0], "Halvorn_5.tif", "Halvorn_6.tif"}))
                      << "a save does not tidy the folder";
                  EXPECT_EQ(LogLinesContaining(removed), 0u);
                  ASSERT_NO_FATAL_FAILURE(TurnToFolder(elsewhere));
                  ASSERT_NO_FATAL_FAILURE(TurnToFolder(ImageFolder()));
                  EXPECT_EQ(SavedFiles(), (std::vector<std::string>{"Halvorn_5.tif", "Halvorn_6.tif"}));
                  EXPECT_EQ(LogLinesContaining(removed + ", a temporary file that no running station held"), 1u);
                  CloseBox();
              }),
              0);

    ChildStation second("save", StartFolder(), kSaveLimit);
    ASSERT_TRUE(second.WaitStopped(kChildWaitMs));
    second.Kill();
    const std::vector<std::string> again = Hidden();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].rfind(".Halvorn_7.tif.", 0), 0u) << again[0];
    ASSERT_EQ(Run([&] {
                  EXPECT_EQ(SavedFiles(), (std::vector<std::string>{"Halvorn_5.tif", "Halvorn_6.tif"}))
                      << "removed at the start";
                  EXPECT_EQ(LogLinesContaining("Removed " + (ImageFolder() / again[0]).string()), 1u);
                  CloseBox();
              }),
              0);
    ExpectLit(ReadImage("Halvorn_5.tif"), "Halvorn_5.tif");
    ExpectLit(ReadImage("Halvorn_6.tif"), "Halvorn_6.tif");
}

// A recording killed in its fourth frame: a station started beside the
// killed one while it still runs leaves its file alone; the next start
// after it is gone completes the video from its three whole frames and
// moves it under its name, and every player opens it.
TEST_F(CrashRoadsTest, ARecordingKilledHalfWayIsCompletedAtTheNextStart)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs().FileNumber(10));
    ChildStation child("record", StartFolder(), kRecordLimit);
    ASSERT_TRUE(child.WaitStopped(kChildWaitMs));
    const std::vector<std::string> cut = Hidden();
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].rfind(".Halvorn_11.avi.", 0), 0u) << cut[0];
    EXPECT_EQ(SavedFiles(), cut) << "nothing under the video's name";
    const fs::path leftover = ImageFolder() / cut[0];
    EXPECT_EQ(fs::file_size(leftover), kRecordLimit);
    EXPECT_FALSE(riff::Read(leftover).Ok()) << "as the killed station left it, no player takes it";

    ASSERT_EQ(Run([&] {
                  EXPECT_EQ(SavedFiles(), cut) << "a file that a running station holds is left alone";
                  EXPECT_EQ(LogLinesContaining("Recovered"), 0u);
                  CloseBox();
              }),
              0);
    EXPECT_EQ(fs::file_size(leftover), kRecordLimit);

    child.Kill();
    const fs::path video = ImageFolder() / "Halvorn_11.avi";
    ASSERT_EQ(Run([&] {
                  EXPECT_EQ(SavedFiles(), std::vector<std::string>{"Halvorn_11.avi"});
                  EXPECT_EQ(LogLinesContaining("Recovered " + video.string() + " (3 frames)"), 1u);
                  CloseBox();
              }),
              0);
    const riff::AviFile f = riff::Read(video);
    ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
    EXPECT_EQ(f.biWidth, std::int32_t(kScanWidth));
    EXPECT_EQ(f.biHeight, std::int32_t(kScanHeight));
    EXPECT_EQ(f.rate, 8u);
    EXPECT_EQ(f.totalFrames, 3u);
    ASSERT_EQ(f.index.size(), 3u);
    for (std::size_t k = 0; k < f.index.size(); ++k) {
        // The camera's picture, upright, whole to its last row.
        const program::Picture frame = GreyPicture(f.TopDownFrame(k), kScanWidth, kScanHeight);
        ASSERT_TRUE(frame.Ok()) << frame.error;
        const program::SceneMatch match = MatchScene(frame, camsim::Sensor::TisLarge, 3);
        EXPECT_EQ(match.turn, Turn::None) << "frame " << k;
        EXPECT_GT(match.correlation, 0.9) << "frame " << k;
    }
    if (!program::HavePlayers()) {
        std::printf("[ SKIPPED  ] ffprobe is not installed (tools/deps.sh installs it)\n");
        return;
    }
    const std::map<std::string, std::string> probe = program::Probe(video);
    EXPECT_EQ(probe.count("error"), 0u) << probe.at("error");
    EXPECT_EQ(probe.count("nb_read_frames") ? probe.at("nb_read_frames") : "", "3");
    EXPECT_EQ(probe.count("width") ? probe.at("width") : "", std::to_string(kScanWidth));
    EXPECT_EQ(probe.count("codec_name") ? probe.at("codec_name") : "", "rawvideo");
}

// The image folder removed, or made read-only, while a recording runs: the
// stop says why the video could not be saved, in the system's words. A
// video that was complete but could not take its name in a read-only
// folder is kept under its temporary name and takes it at the next start.
TEST_F(CrashRoadsTest, AFolderGoneOrReadOnlyUnderARecordingIsNamedAsTheReason)
{
    struct Case {
        const char* what;
        int error;
        bool keepsTheVideo;
    };
    const Case cases[] = {{"folder removed", ENOENT, false}, {"folder made read-only", EACCES, true}};
    UseCameras("tis");
    std::uint32_t number = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WritePrefs(DefaultPrefs().FileNumber(number));
        const fs::path video = ImageFolder() / ("Halvorn_" + std::to_string(number + 1) + ".avi");
        bool shown = true;
        ASSERT_EQ(Run([&] {
                      ASSERT_TRUE(WaitForPainting());
                      vcl::testing::UserChoose(SetupAlt->RadioGroup1, 1);  // Fast Scan
                      ASSERT_NO_FATAL_FAILURE(StartRecording(1));
                      if (c.error == ENOENT) {
                          fs::remove_all(ImageFolder());
                          ModalSeam::Push(MessageBoxOk());
                          Click(RecordForm->Panel1);
                          fs::create_directories(ImageFolder());
                      } else {
                          fs::permissions(ImageFolder(), fs::perms::owner_read | fs::perms::owner_exec |
                                                             fs::perms::group_read | fs::perms::group_exec |
                                                             fs::perms::others_read | fs::perms::others_exec);
                          {
                              WithoutRootsRights user;
                              // Some sandboxes keep every right: nothing to show there.
                              shown = !WithoutRootsRights::CanWriteIn(ImageFolder());
                              if (shown)
                                  ModalSeam::Push(MessageBoxOk());
                              Click(RecordForm->Panel1);
                          }
                          fs::permissions(ImageFolder(), fs::perms::owner_all, fs::perm_options::add);
                      }
                      EXPECT_EQ(Capture->Recording, 0);
                      CloseBox();
                  }),
                  0);
        if (!shown) {
            std::printf("[ SKIPPED  ] %s: the folder stays writable here\n", c.what);
            fs::remove(video);
            ++number;
            continue;
        }
        // Frames that stay under their temporary name are not lost: the
        // operator is told where they are and that they come back.
        const std::vector<std::string> kept = Hidden();
        ASSERT_EQ(kept.size(), c.keepsTheVideo ? 1u : 0u);
        const std::string keptNote = c.keepsTheVideo ? " Its frames are kept in " +
                                                           (ImageFolder() / kept[0]).string() + " and are recovered as " +
                                                           video.string() + " at the next start."
                                                     : "";
        EXPECT_EQ(ModalSeam::Count(ModalKind::Message,
                                   "The video could not be saved as " + video.string() + " (" +
                                       std::strerror(c.error) + ")." + keptNote),
                  1u);
        EXPECT_FALSE(fs::exists(video)) << "never under its name unless complete there";
        if (c.keepsTheVideo) {
            ASSERT_EQ(Run([&] {
                          EXPECT_EQ(LogLinesContaining("Recovered " + video.string()), 1u);
                          CloseBox();
                      }),
                      0);
            const riff::AviFile f = riff::Read(video);
            ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
            EXPECT_GE(f.index.size(), 1u);
        }
        EXPECT_TRUE(Hidden().empty());
        ++number;
    }
}

}  // namespace
