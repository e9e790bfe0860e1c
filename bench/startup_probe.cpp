// Start-up figures of the station: the time from process start until the
// main window is shown (the deliberate one-second pause of the first show
// left out) and the resident memory right after, with every frame buffer
// allocated. Prints a small table and exits. It opens the real main window,
// so it needs a display; without one it says so and exits with status 2.
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "app/WinMain.h"
#include "app/digitallumora.h"
#include "platform/win/WinApi.h"

namespace {

// Seconds since boot at which this process started, from /proc.
double ProcessStartSeconds()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Field 22 (starttime) counts after the command name's closing parenthesis.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        rest >> field;
    return std::strtod(field.c_str(), nullptr) / double(::sysconf(_SC_CLK_TCK));
}

double SecondsSinceBoot()
{
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Qt picks a platform from these; with none the program would abort deep in
// its start-up with a message about plugins.
bool HaveDisplay()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!HaveDisplay()) {
        std::fprintf(stderr,
                     "%s opens the main window and needs a display; none is set (DISPLAY, WAYLAND_DISPLAY).\n"
                     "Run it under a virtual one: xvfb-run -a %s\n",
                     argv[0], argv[0]);
        return 2;
    }
    const double started = ProcessStartSeconds();
    DWORD pausesSkipped = 0;
    // The first show's one-second wait is the program's own choice, not
    // start-up cost: skip it, keep every other wait.
    win::SetSleepHook([&](DWORD ms) {
        if (ms == 1000) {
            pausesSkipped += ms;
            return;
        }
        ::usleep(ms * 1000);
    });
    double shownAfter = -1;
    long residentKiB = -1;
    QTimer::singleShot(0, [&] {
        shownAfter = SecondsSinceBoot() - started;
        residentKiB = ResidentKiB();
        if (Capture)
            Capture->Close();
    });
    const int status = HalvornMain(argc, argv);
    const char* cameras = std::getenv("HALVORN_CAMERAS");
    std::printf("%-40s %12s\n", "measure", "value");
    std::printf("%-40s %12s\n", "attached cameras (HALVORN_CAMERAS)", cameras ? cameras : "(both)");
    std::printf("%-40s %9.0f ms\n", "process start -> main window shown", shownAfter * 1000.0);
    std::printf("%-40s %9lu ms\n", "first-show pause left out", static_cast<unsigned long>(pausesSkipped));
    std::printf("%-40s %9.1f MB\n", "resident memory after start", residentKiB / 1024.0);
    return status;
}
