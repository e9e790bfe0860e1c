// Start-up figures of the station: the time from process start until the
// main window is shown (the deliberate one-second pause of the first show
// left out) and the resident memory right after, with every frame buffer
// allocated. Prints a small table and exits. It opens the real main window,
// so it needs a display; without one it says so and exits with status 2.
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "ProcessClock.h"
#include "app/WinMain.h"
#include "app/digitallumora.h"
#include "platform/win/WinApi.h"

using probe::ProcessStartSeconds;
using probe::SecondsSinceBoot;
using probe::StatusKiB;

namespace {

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
        residentKiB = StatusKiB("VmRSS");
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
