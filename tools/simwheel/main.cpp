// halvorn_simwheel: the simulated colour module for a station without the
// filter wheel. It makes a pseudo-terminal, links it as COM<port> in
// $HALVORN_SERIAL_DIR (or the folder given with --dir) and answers the
// station's commands there until interrupted. Start the station with the
// same HALVORN_SERIAL_DIR, the colour module enabled and its port set.
//
//   halvorn_simwheel --dir /tmp/halvorn-com --port 4
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <sys/stat.h>

#include "platform/serial/SimWheel.h"

namespace {

// Set by OnSignal and polled by the main loop every 20 ms; it is atomic so the store made inside
// the handler is seen by the loop without a data race.
std::atomic<bool> Stop{false};

// Only raises the flag, so the loop ends its current pass, leaves and main returns 0.
void OnSignal(int)
{
    Stop.store(true);
}

void Usage(std::FILE* out)
{
    std::fputs(
        "usage: halvorn_simwheel [options]\n"
        "  --dir DIR         folder standing for the COM ports (default: $HALVORN_SERIAL_DIR)\n"
        "  --port N          the wheel answers as COM N (default 4)\n"
        "  --start LETTER    filter in place at start: C, G, B or R (default C)\n"
        "  --move-ms N       how long a turn reports moving (default 600)\n"
        "  --interval-ms N   time between status reports (default 50)\n"
        "  --silent          never report (a wheel that does not answer)\n"
        "  --wait            report only after the first command\n"
        "  --split           send the two letters of a pair one interval apart\n"
        "  --stray TEXT      bytes sent before every pair\n",
        out);
}

// Passes only when the whole text is a base-10 number in [low, high]. For 0..65535, "4" passes,
// "4x" fails because end stops before the 'x', and "-1" fails the range test. On a failure `value`
// may still hold a partial result, so callers read n only when this returns true.
bool ParseCount(std::string_view text, long long low, long long high, long long& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv)
{
    // COM 4, a 600 ms turn and a 50 ms interval are the defaults Usage prints; the start letter
    // keeps SimWheelOptions' own default.
    long long port = 4;
    std::string dir;
    SimWheelOptions options;
    options.moveTime = std::chrono::milliseconds(600);
    options.interval = std::chrono::milliseconds(50);

    // For --start, --port, --move-ms and --interval-ms the value is checked in the condition
    // before it is consumed. A missing or bad value, such as "--port" given last or "--start X",
    // falls through to the final else and exits with 2.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        long long n = 0;
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (arg == "--silent") {
            options.silent = true;
        } else if (arg == "--wait") {
            options.waitForCommand = true;
        } else if (arg == "--split") {
            options.splitPairs = true;
        } else if (arg == "--dir" && hasValue) {
            dir = argv[++i];
        } else if (arg == "--stray" && hasValue) {
            options.stray = argv[++i];
        } else if (arg == "--start" && hasValue && std::strlen(argv[i + 1]) == 1 &&
                   std::strchr("CGBR", argv[i + 1][0]) != nullptr) {
            // Only a single letter among C, G, B and R reaches this line, so character 0 is the
            // whole value.
            options.start = argv[++i][0];
        } else if (arg == "--port" && hasValue && ParseCount(argv[i + 1], 0, 65535, n)) {
            // ParseCount read argv[i + 1] in the condition without advancing, so the value is
            // stepped over here.
            port = n;
            ++i;
        } else if (arg == "--move-ms" && hasValue && ParseCount(argv[i + 1], 0, 60000, n)) {
            options.moveTime = std::chrono::milliseconds(n);
            ++i;
        } else if (arg == "--interval-ms" && hasValue && ParseCount(argv[i + 1], 1, 60000, n)) {
            // The lower bound of 1 keeps the interval between reports above zero; a turn may take
            // 0 ms.
            options.interval = std::chrono::milliseconds(n);
            ++i;
        } else {
            std::fprintf(stderr, "halvorn_simwheel: bad or incomplete option: %s\n", argv[i]);
            Usage(stderr);
            return 2;
        }
    }

    // The folder reaches the rest of the process only through HALVORN_SERIAL_DIR. After this, the
    // check below and the error message read the same value whether it came from --dir or from the
    // environment.
    if (!dir.empty()) {
        ::mkdir(dir.c_str(), 0700);  // an existing folder is fine
        ::setenv("HALVORN_SERIAL_DIR", dir.c_str(), 1);
    }
    const char* serialDir = std::getenv("HALVORN_SERIAL_DIR");
    // Unset and empty both fail, since an empty value names no folder.
    if (!serialDir || !*serialDir) {
        std::fputs("halvorn_simwheel: set HALVORN_SERIAL_DIR or give --dir\n", stderr);
        return 2;
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    SimWheel wheel(static_cast<int>(port), options);
    // A wheel that cannot be made exits with 1, apart from the 2 used for usage errors.
    if (!wheel.Ok()) {
        std::fprintf(stderr, "halvorn_simwheel: cannot make COM%lld in %s\n", port, serialDir);
        return 1;
    }
    std::printf("Filter wheel on COM%lld (%s), at %c; Ctrl+C ends it.\n", port, wheel.Path().c_str(),
                wheel.Position());
    std::fflush(stdout);

    // What the operator sees: each command and each arrival.
    std::size_t commands = 0;
    // Keeps the state from the previous poll, so "standing at" prints once, on the poll where
    // Moving turns false. A turn that starts and ends between two polls is never reported as an
    // arrival.
    bool wasMoving = false;
    while (!Stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::size_t now = wheel.Commands();
        const bool moving = wheel.Moving();
        // Compares counts rather than watching events. When two commands land within one 20 ms
        // poll, a single line is printed with the newest count and target, so the output jumps,
        // for example, from command 2 to command 4.
        if (now != commands) {
            commands = now;
            std::printf("command %zu: to %c\n", commands, wheel.Target());
        }
        if (wasMoving && !moving)
            std::printf("standing at %c\n", wheel.Position());
        wasMoving = moving;
        std::fflush(stdout);
    }
    return 0;
}
