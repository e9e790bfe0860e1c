// The receiver program that stands in for Vexa: it takes the station's
// hand-overs, checks each against the layout, stores it, and says which
// messages were not hand-overs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../mainwindow/MainWindowFixture.h"
#include "output/VexaExport.h"
#include "platform/win/WinMessage.h"
#include "support/ImageRecord.h"
#include "support/RuntimeDir.h"

// Lets the spawned program inherit this test's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ReceiverProgramTest : public MainWindowFixture {
protected:
    // Starts the program with `options`, its output going to `out`, and
    // waits until it serves its window. 0 when it did not start.
    pid_t StartReceiver(const std::vector<std::string>& options, const fs::path& out)
    {
        // The program's standard output (descriptor 1) goes to out, created or truncated.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> args = {HALVORN_VEXA_RECEIVER};
        args.insert(args.end(), options.begin(), options.end());
        // argv points into args, which must stay alive until posix_spawn has run.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, HALVORN_VEXA_RECEIVER, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // A failed spawn is reported as pid 0.
        if (spawned != 0)
            return 0;
        // Until the program serves its window (or has ended).
        for (int i = 0; i < 500; ++i) {
            // Up to 500 rounds of 20 ms, about 10 s, waiting for the receiver's window to appear.
            // A nonzero waitpid means the child has ended (or cannot be waited on), so its output
            // is shown as the failure. After the bound, the child is killed and reaped.
            if (FindWindowA(nullptr, "Vexa") != nullptr)
                return pid;
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) != 0) {
                ADD_FAILURE() << ReadText(out);
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return 0;
    }

    // A scoped runtime directory, so the socket check at the end looks only at this test's
    // directory.
    ScopedRuntimeDir runtime_;
};

TEST_F(ReceiverProgramTest, ChecksAndStoresWhatTheStationSends)
{
    const fs::path store = dir_ / "store";
    fs::create_directories(store);
    const fs::path out = dir_ / "receiver.out";

    // With --count 3 the test expects the receiver to exit after its third message.
    const pid_t pid = StartReceiver({"--count", "3", "--store", store.string()}, out);
    ASSERT_NE(pid, 0);
    const HWND vexa = FindWindowA(nullptr, "Vexa");
    ASSERT_NE(vexa, nullptr);
    int status = 0;

    TCapture* c = Capture;
    c->DeviceSerialNumber = 43400123;
    // A 4 x 2 8-bit image over bytes 1 to 16. The second hand-over reuses the same buffer as
    // 16-bit, with bp_size 16.
    XI_IMG r = ImageRecord(c->FrameBuffer.data(), 8, XI_MONO8, 4, 2);
    for (int i = 0; i < 16; ++i)
        c->FrameBuffer[i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(c->ExportToVexa(r), 0);
    r.frm = XI_MONO16;
    r.bp_size = 16;
    EXPECT_EQ(c->ExportToVexa(r), 0);
    // Not a hand-over: too short for its header.
    std::vector<std::uint8_t> junk(100, 1);
    // A 100-byte message with dwData 501; SendMessage is still expected to return 1.
    COPYDATASTRUCT data;
    data.dwData = 501;
    data.cbData = static_cast<DWORD>(junk.size());
    data.lpData = junk.data();
    EXPECT_EQ(SendMessageA(vexa, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1);

    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);  // one message was not a hand-over
    const std::string lines = ReadText(out);
    EXPECT_NE(lines.find("message 1: ok: 4 x 2 x 8 bits, 8 bytes"), std::string::npos) << lines;
    EXPECT_NE(lines.find("message 2: ok: 4 x 2 x 16 bits, 16 bytes"), std::string::npos) << lines;
    EXPECT_NE(lines.find("serial 43400123"), std::string::npos) << lines;
    EXPECT_NE(lines.find("message 3: bad: only 100 bytes"), std::string::npos) << lines;

    // The stored .bin is 8 bytes longer than 2868, those 8 being the 8-bit image's pixels.
    EXPECT_EQ(fs::file_size(store / "vexa_1.bin"), 2868u + 8u);
    EXPECT_EQ(ReadText(store / "vexa_1.pgm"), std::string("P5\n4 2\n255\n") + "\x01\x02\x03\x04\x05\x06\x07\x08");
    const std::string wide = ReadText(store / "vexa_2.pgm");
    EXPECT_EQ(wide.substr(0, 13), "P5\n4 2\n65535\n");
    // The first 16-bit pixel comes from buffer bytes 01 02 and is stored as 02 01.
    EXPECT_EQ(wide.substr(13, 2), std::string("\x02\x01"));  // most significant byte first
    EXPECT_FALSE(fs::exists(store / "vexa_3.bin"));
    EXPECT_FALSE(fs::exists(runtime_.Path() / "halvorn" / "Vexa.sock"));
}

// The broken Vexas the program stands in for, as the station's operator
// meets them.
TEST_F(ReceiverProgramTest, StandsInForABrokenVexa)
{
    struct Case {
        const char* option;
        const char* shown;
    };
    const Case cases[] = {
        {"--close-at-once",
         "Error: Vexa software closed the connection! The image was not received - please check Vexa and save again."},
        {"--junk-at-once",
         "Error: Vexa software answered with something unreadable! The image was not received - please check Vexa "
         "and save again."},
        {"--never-accept",
         "Error: Vexa software could not be reached in time! The image was not sent - please check Vexa and save "
         "again."},
        {"--junk-reply",
         "Error: Vexa software answered with something unreadable! The image may have been received - please check "
         "Vexa before saving again."},
        {"--never-reply",
         "Error: Vexa software did not answer in time! The image may have been received - please check Vexa before "
         "saving again."},
    };
    // A short reply timeout keeps the no-accept and no-reply cases brief; the default is restored
    // after the loop.
    VexaMessage::SetReplyTimeout(std::chrono::milliseconds(500));
    const XI_IMG r = ImageRecord(Capture->FrameBuffer.data(), 8, XI_MONO8, 4, 2);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.option);
        const fs::path out = dir_ / "receiver.out";
        const pid_t pid = StartReceiver({k.option, "--quiet"}, out);
        ASSERT_NE(pid, 0);
        vcl::ModalSeam::ClearRecords();
        // One OK answer is pushed; PendingAnswers being 0 afterwards shows exactly one box took
        // it.
        vcl::ModalSeam::Push(vcl::ModalAnswer::Button(IDOK));
        EXPECT_EQ(Capture->ExportToVexa(r), -1);
        EXPECT_EQ(vcl::ModalSeam::PendingAnswers(), 0u);
        EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Message, k.shown), 1u);
        ::kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << status;
    }
    VexaMessage::SetReplyTimeout(VexaMessage::kDefaultReplyTimeout);
}

}  // namespace
