// The whole program's latency on the operator's first road: the time from
// process start until the live view has drawn the first frame of the
// simulated Ximea camera, and until the first 's' save is on disk. Each
// measurement is a process of its own (this program run again with
// --child), started from a preferences file in a fresh start folder; the
// table gives the median, the fastest and the slowest of the runs.
//
//   program_probe [--runs N]     (default 5 runs per image format)
//
// The first show's deliberate one-second pause is left out, as in
// startup_probe; every other wait of the program is real. Headless
// (offscreen) unless QT_QPA_PLATFORM says otherwise.
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProbeStation.h"
#include "ProcessClock.h"
#include "app/digitallumora.h"
#include "camera/GrabThreads.h"
#include "platform/vcl/Testing.h"
#include "platform/win/WinApi.h"
#include "tests/program/PrefsFile.h"

extern char** environ;

namespace {

struct Figures {
    double firstFrameMs = -1;
    double firstSaveMs = -1;
    double residentMB = -1;
};

// One run of the station: writes the preferences, starts the program as
// main does, waits for the first frame drawn, types 's', closes the window.
int Child(std::uint32_t imageFormat)
{
    const double started = probe::ProcessStartSeconds();
    char pattern[] = "/tmp/halvorn-probe-XXXXXX";
    if (!::mkdtemp(pattern))
        return 2;
    const std::filesystem::path root = pattern;
    const std::filesystem::path images = root / "images";
    std::filesystem::create_directories(images);
    {
        const std::string prefs =
            program::PrefsFile::WellExposed(images.string()).ShowSaveDialog(false).ImageFormat(imageFormat).Bytes();
        std::ofstream((root / "preferences.ini").string(), std::ios::binary) << prefs;
    }
    const std::string start = root.string();
    win::SetCurrentDirectorySource([start] { return start; });
    win::SetSleepHook([](DWORD ms) {
        if (ms != 1000)
            ::usleep(ms * 1000);
    });

    Figures f;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!Capture || GrabThreadData.Ximea.Taken() == 0 || !Capture->ImageShown)
            return;
        poll.stop();
        f.firstFrameMs = (probe::SecondsSinceBoot() - started) * 1000.0;
        vcl::testing::UserType(Capture, 's');  // the save runs inside the key's handler
        if (std::filesystem::exists(images / "Halvorn_0.tif"))
            f.firstSaveMs = (probe::SecondsSinceBoot() - started) * 1000.0;
        f.residentMB = probe::StatusKiB("VmRSS") / 1024.0;
        Capture->Close();
    });
    // A run that never sees a frame ends after a minute.
    const int status = probe::RunStation(poll, 60000);
    std::filesystem::remove_all(root);
    std::printf("%.1f %.1f %.1f\n", f.firstFrameMs, f.firstSaveMs, f.residentMB);
    return status;
}

bool RunChild(std::uint32_t imageFormat, Figures& out)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string format = std::to_string(imageFormat);
    char childFlag[] = "--child";
    char* argv[] = {self.data(), childFlag, format.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::sscanf(text.c_str(), "%lf %lf %lf", &out.firstFrameMs, &out.firstSaveMs, &out.residentMB) == 3 &&
           out.firstFrameMs >= 0 && out.firstSaveMs >= 0;
}

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

Spread SpreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {};
    const std::size_t m = v.size() / 2;
    const double median = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2.0;
    return {median, v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("HALVORN_CAMERAS", "ximea", 1);
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return Child(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));

    int runs = 5;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0)
        runs = std::max(1, std::atoi(argv[2]));

    std::printf("Ximea 4904 x 3280, 0.1 s exposure; %d runs each; first-show pause (1000 ms) left out\n", runs);
    std::printf("%-10s %-34s %10s %10s %10s\n", "format", "measure", "median", "min", "max");
    for (const auto& [label, format] : {std::pair<const char*, std::uint32_t>{"Mono 8", 0}, {"Mono 16", 1}}) {
        std::vector<double> frame, save, resident;
        for (int i = 0; i < runs; ++i) {
            Figures f;
            if (!RunChild(format, f)) {
                std::fprintf(stderr, "%s: run %d failed\n", label, i + 1);
                continue;
            }
            frame.push_back(f.firstFrameMs);
            save.push_back(f.firstSaveMs);
            resident.push_back(f.residentMB);
        }
        const Spread a = SpreadOf(frame);
        const Spread b = SpreadOf(save);
        const Spread c = SpreadOf(resident);
        std::printf("%-10s %-34s %7.0f ms %7.0f ms %7.0f ms\n", label, "process start -> first frame shown", a.median,
                    a.low, a.high);
        std::printf("%-10s %-34s %7.0f ms %7.0f ms %7.0f ms\n", label, "process start -> first file saved", b.median,
                    b.low, b.high);
        std::printf("%-10s %-34s %7.0f MB %7.0f MB %7.0f MB\n", label, "resident memory after the save", c.median,
                    c.low, c.high);
    }
    return 0;
}
