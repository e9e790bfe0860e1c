// halvorn_simwheel run as an operator runs it: it answers as COM<n> in the
// folder it is given, turns when told, and removes its port when ended.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "WaitUntil.h"
#include "camera/Simplelink.h"
#include "support/SimWheel.h"

namespace {

using namespace std::chrono_literals;

// The child runs the program with fork and execl and exits with 127 if execl fails; the parent
// waits up to five seconds for COM7 to appear, and start letter B reads as filter 3.
TEST(SimWheelProgram, AnswersAsItsPortUntilEnded)
{
    ScopedSerialDir dir;  // the station's HALVORN_SERIAL_DIR
    const std::string com = dir.Path() + "/COM7";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(HALVORN_SIMWHEEL_PROGRAM, HALVORN_SIMWHEEL_PROGRAM, "--dir", dir.Path().c_str(), "--port", "7",
                "--start", "B", "--move-ms", "30", "--interval-ms", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(com); }, 5000ms));

    CFilterWheel wheel;
    ASSERT_TRUE(wheel.Connect(7, 9600));
    EXPECT_TRUE(WaitUntil([&] { wheel.PollStatus(); return wheel.position == 3 && !wheel.moving; }, 5000ms));
    ASSERT_TRUE(wheel.SelectFilter(4));
    EXPECT_TRUE(WaitUntil([&] { wheel.PollStatus(); return wheel.moving != 0; }, 5000ms));
    EXPECT_TRUE(WaitUntil([&] { wheel.PollStatus(); return wheel.position == 4 && !wheel.moving; }, 5000ms));
    wheel.Close();

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // symlink_status checks the entry itself, so even a dangling link left behind at COM7 would
    // fail the test.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(com)));
}

// Each option string must make the program exit with status 2: an option joined by "=", a missing
// value, an unusable start letter, port 70000, and a zero interval.
TEST(SimWheelProgram, RefusesOptionsItCannotUse)
{
    for (const char* bad : {"--port=4", "--start", "--start X", "--port 70000", "--interval-ms 0"}) {
        SCOPED_TRACE(bad);
        // The command goes through the shell, so the option strings split on their spaces, and
        // output is discarded to keep the test log clean.
        const std::string command = std::string(HALVORN_SIMWHEEL_PROGRAM) + " --dir /nonexistent-halvorn " + bad +
                                    " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

}  // namespace
