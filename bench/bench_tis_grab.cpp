// The frame path of software grabbing on a camera of The Imaging Source,
// through the real grab thread and the frame timer's consumer: the worker's
// snap and copy into TISFrameBuffer, the consumer's take (TIS_GrabFrame)
// and the live view's pass over the frame (TIS_refreshView), at the camera
// mode's own frame rate and timer interval:
//
// - Fast Scan: 1824 x 1216, 70 frames/s, frame timer 13 ms;
// - full size: 5472 x 3648 at 8 bits, 19 frames/s, frame timer 100 ms
//   (the road an integration takes in Full Resolution), and the same with
//   the timer at 40 ms, so that every frame of the stream is taken.
//
// Reported per second of video:
// - station_core_share: CPU time of the whole process while the station
//   takes the frames, less that of the simulated camera alone delivering
//   the same stream to a bare snapping loop (its drawing stands for the
//   camera driver's transfer), as a share of one core;
// - consumer_core_share: the user-interface thread's own share;
// - camera_fps, snapped_fps, delivered_fps, and dropped_fps: frames the
//   worker snapped but had to drop because the previous one had not been
//   taken yet, plus frames the camera made that were never snapped.
// Target: full size at 19 frames/s under half a core.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "app/digitallumora.h"
#include "camera/GrabThreads.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/win/WinApi.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kWarmUpSeconds = 1.0;
constexpr double kSeconds = 5.0;

void SetUpWindow()
{
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("halvorn-bench-tis-" + std::to_string(::getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    win::SetCurrentDirectorySource([dir] { return dir; });
    new TApplication();
    Application->Initialize();
    Application->CreateForm(Capture);
    Capture->OnShow = nullptr;  // the camera is opened below
    Capture->OnActivate = nullptr;
    Capture->SetWindowState(wsNormal);
    Capture->SetBounds(0, 0, 1148, 728);
    Capture->Show();
    Capture->FPSTimer->SetEnabled(false);
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double ThreadCpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Runs `tick` every `intervalMs` for `seconds`, as a timer would (a late
// tick does not queue others); the wall time spent.
template <class Tick>
double RunTicks(int intervalMs, double seconds, Tick tick)
{
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    auto next = start;
    while (Clock::now() < end) {
        tick();
        next += std::chrono::milliseconds(intervalMs);
        const auto now = Clock::now();
        if (next > now)
            std::this_thread::sleep_for(next - now);
        else
            next = now;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The camera alone: the same stream snapped by a bare loop for `seconds`;
// the process's CPU seconds per second.
double CameraOnlyCoreShare(HGRABBER grabber, double seconds)
{
    std::atomic<bool> running{true};
    std::thread snapper([&] {
        while (running.load())
            IC_SnapImage(grabber, 2000);
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    running.store(false);
    IC_StopLive(grabber);  // ends a waiting snap
    snapper.join();
    IC_StartLive(grabber, 0);
    return cpu / wall;
}

// Arguments: the camera mode (3 Fast Scan, 1 Full Resolution at 8 bits),
// and a frame-timer interval in ms to use instead of the mode's own (0:
// the mode's). The mode's 100 ms at full size takes at most 10 of the 19
// frames a second; 40 ms takes every one, which is the cost of the whole
// stream.
void BM_TISSoftwareGrabbing(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const int interval = static_cast<int>(state.range(1));
    tissim::Reset();
    tissim::SetAttachedModels({"Halvorn Camera v2.0"});
    IC_InitLibrary();
    Capture->TISGrabber = IC_CreateGrabber();
    IC_OpenVideoCaptureDevice(Capture->TISGrabber, "Halvorn Camera v2.0");
    IC_EnableExpRegValAuto(Capture->TISGrabber, 0);
    IC_SetExpAbsVal(Capture->TISGrabber, 0.005f);  // the read-out sets the pace
    Capture->CameraType = 2;
    Capture->CameraRunning = 1;
    Capture->Live = 1;
    Capture->TISSixteenBit = 0;
    IC_StartLive(Capture->TISGrabber, 0);

    for (auto _ : state) {
        Capture->SetTISMode(mode);  // Fast Scan switches software grabbing on itself
        if (mode == 1)
            Capture->TIS_StartIntegration();
        Capture->TISFrameTimer->SetEnabled(false);  // ticked by hand below
        const int intervalMs = interval > 0 ? interval : static_cast<int>(Capture->TISFrameTimer->Interval());
        const float cameraRate = IC_GetFrameRate(Capture->TISGrabber);

        const double cameraOnly = CameraOnlyCoreShare(Capture->TISGrabber, kSeconds);

        Capture->StartTISGrabThread();
        clockid_t workerClock{};
        pthread_getcpuclockid(GrabThreadData.GrabThreadHandle.native_handle(), &workerClock);
        RunTicks(intervalMs, kWarmUpSeconds, [] { Capture->GrabTISFrameGuarded(); });

        Capture->TISFramesTaken = 0;
        Capture->TISFramesMissed.store(0);
        const std::uint32_t snapped0 = GrabThreadData.GrabFrames.load();
        const double process0 = ProcessCpuSeconds();
        const double ui0 = ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double worker0 = ThreadCpuSeconds(workerClock);
        int ticks = 0;
        const double seconds = RunTicks(intervalMs, kSeconds, [&] {
            ++ticks;
            Capture->GrabTISFrameGuarded();
        });
        const double process = ProcessCpuSeconds() - process0;
        const double ui = ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - ui0;
        const double worker = ThreadCpuSeconds(workerClock) - worker0;
        const double snapped = GrabThreadData.GrabFrames.load() - snapped0;

        Capture->TIS_StopIntegration();
        IC_StopLive(Capture->TISGrabber);
        Capture->StopTISGrabThread();
        IC_StartLive(Capture->TISGrabber, 0);
        state.SetIterationTime(seconds);

        const double taken = Capture->TISFramesTaken;
        const double emptyTicks = ticks - taken;
        const double droppedByWorker = Capture->TISFramesMissed.load() - emptyTicks;
        const double neverSnapped = std::max(0.0, cameraRate * seconds - snapped);
        state.counters["camera_fps"] = cameraRate;
        state.counters["snapped_fps"] = snapped / seconds;
        state.counters["delivered_fps"] = taken / seconds;
        state.counters["dropped_fps"] = (droppedByWorker + neverSnapped) / seconds;
        state.counters["process_core_share"] = process / seconds;
        state.counters["camera_only_core_share"] = cameraOnly;
        state.counters["station_core_share"] = process / seconds - cameraOnly;
        state.counters["consumer_core_share"] = ui / seconds;
        state.counters["worker_core_share"] = worker / seconds;
    }
    IC_StopLive(Capture->TISGrabber);
    IC_CloseVideoCaptureDevice(Capture->TISGrabber);
    IC_ReleaseGrabber(&Capture->TISGrabber);
    Capture->CameraRunning = 0;
    tissim::Reset();
}
BENCHMARK(BM_TISSoftwareGrabbing)
    ->Args({3, 0})
    ->Args({1, 0})
    ->Args({1, 40})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetUpWindow();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
