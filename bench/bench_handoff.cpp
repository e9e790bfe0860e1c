// The frame hand-off from the grab threads to the user-interface thread.
//
// - The Ximea hand-off itself at full resolution, 16 bits (4904 x 3280,
//   32,170,240 bytes): the worker's publish and the consumer's take, which
//   publishes the taken slot without copying it, and its letting go of the
//   slot, the simulator's drawing
//   excluded; separately the live view's one copy of that frame out of the
//   slot into its work buffer; beside a plain memcpy of the same bytes in
//   the same run.
// - Delivery from the simulated cameras through the real grab threads to
//   the consumers at their timer intervals (Timer1 100 ms for Ximea; the
//   frame timer of The Imaging Source at 100 ms in Full Resolution and
//   13 ms in Fast Scan): frames per second grabbed and delivered, and the
//   share of frames dropped (Ximea: replaced before a tick took them; The
//   Imaging Source: snapped while the previous one still waited).
// - The share of a core that software grabbing of The Imaging Source costs
//   per second of video, at Fast Scan and at full size (below).
#include <QApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include "BenchWindow.h"
#include "app/digitallumora.h"
#include "camera/GrabThreads.h"
#include "camera/PixelOps.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/win/WinApi.h"
#include "platform/xiapi/CameraSim.h"
#include "platform/xiapi/xiSim.h"
#include "tests/support/ImageRecord.h"

namespace {

constexpr std::uint32_t kWidth = 4904;
constexpr std::uint32_t kHeight = 3280;
constexpr std::uint64_t kBytes16 = std::uint64_t{kWidth} * kHeight * 2;

using Clock = std::chrono::steady_clock;

void SetUpWindow()
{
    CreateMainWindow("halvorn-bench-handoff");
    ShowMainWindowWithoutCamera();
    Capture->FPSTimer->SetEnabled(false);
}

// A full 16-bit frame's record; each use points it at the slot drawn into.
XI_IMG FullRecord16()
{
    return ImageRecord(nullptr, kBytes16, XI_MONO16, kWidth, kHeight);
}

// Every slot, GrabBuffer and FrameBuffer written once, so that no page is
// touched for the first time inside the measurement.
void TouchBuffers()
{
    TXimeaHandOff& handOff = GrabThreadData.Ximea;
    handOff.Reset();
    Capture->BitDepth = 16;
    XI_IMG r = FullRecord16();
    for (int i = 0; i < 2 * TXimeaHandOff::kSlots; ++i) {
        std::memset(handOff.WorkerBuffer(), 0x11 * (i + 1), kBytes16);
        r.bp = handOff.WorkerBuffer();
        handOff.Publish(r);
        Capture->TakeXimeaFrame();
        handOff.Release();
    }
    std::memset(Capture->GrabBuffer.data(), 0x77, kBytes16);
    std::memset(Capture->FrameBuffer.data(), 0x77, kBytes16);
    GrabThreadData.NewFrame.store(0, std::memory_order_release);
}

void BM_XimeaHandOffFull16(benchmark::State& state)
{
    TouchBuffers();
    TXimeaHandOff& handOff = GrabThreadData.Ximea;
    XI_IMG r = FullRecord16();
    for (auto _ : state) {
        r.bp = handOff.WorkerBuffer();  // the library has drawn into it
        handOff.Publish(r);
        if (!Capture->TakeXimeaFrame())
            state.SkipWithError("no frame taken");
        GrabThreadData.NewFrame.store(0, std::memory_order_release);
        handOff.Release();
        benchmark::ClobberMemory();
    }
}
// Microseconds: no pixel moves, so milliseconds would read as zero.
BENCHMARK(BM_XimeaHandOffFull16)->Unit(benchmark::kMicrosecond);

// The live view's one copy of the published frame, out of the taken slot
// into FrameBuffer, bounded as the view bounds it.
void BM_ViewCopyFull16(benchmark::State& state)
{
    TouchBuffers();
    TXimeaHandOff& handOff = GrabThreadData.Ximea;
    XI_IMG r = FullRecord16();
    r.bp = handOff.WorkerBuffer();
    handOff.Publish(r);
    if (!Capture->TakeXimeaFrame()) {
        state.SkipWithError("no frame taken");
        return;
    }
    const auto* source = static_cast<const std::uint8_t*>(GrabThreadData.PublishedImage.bp);
    const std::uint64_t room = handOff.SlotCapacityFor(source);
    for (auto _ : state) {
        if (!PixelOps::CopyFrame(Capture->FrameBuffer.data(), Capture->FrameBuffer.capacity(), source, room,
                                 kBytes16))
            state.SkipWithError("copy refused");
        benchmark::ClobberMemory();
    }
    GrabThreadData.NewFrame.store(0, std::memory_order_release);
    handOff.Release();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes16));
}
BENCHMARK(BM_ViewCopyFull16)->Unit(benchmark::kMillisecond);

void BM_MemcpyFull16(benchmark::State& state)
{
    TouchBuffers();
    const std::uint8_t* source = GrabThreadData.Ximea.WorkerBuffer();
    for (auto _ : state) {
        std::memcpy(Capture->FrameBuffer.data(), source, kBytes16);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes16));
}
BENCHMARK(BM_MemcpyFull16)->Unit(benchmark::kMillisecond);

// Runs the consumer every `intervalMs` for `seconds`, as a timer would,
// and returns the wall time spent.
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
            next = now;  // a late tick does not queue up others
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Argument: the Ximea camera mode (1 full sensor, 3 Fast Scan).
void BM_XimeaDelivery16(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    xisim::Reset();
    xisim::SetDevicePresent(true);
    xiOpenDevice(0, &Capture->XimeaHandle);
    Capture->CameraType = 1;
    Capture->CameraRunning = 1;
    Capture->ImageFormat = 1;
    Capture->BitDepth = 16;
    Capture->ResolutionMode.store(1);
    Capture->SetXimeaImageFormat(1);
    Capture->SetXimeaExposure(10000);  // the read-out, not the exposure, sets the pace
    xiStartAcquisition(Capture->XimeaHandle);
    if (mode != 1)
        Capture->SetXimeaResolutionMode(mode);
    float cameraRate = 0;
    xiGetParamFloat(Capture->XimeaHandle, "framerate", &cameraRate);

    for (auto _ : state) {
        Capture->StartXimeaGrabThread(Capture->XimeaHandle);
        const double seconds = RunTicks(100, 5.0, [] {
            Capture->TakeXimeaFrame();
            GrabThreadData.NewFrame.store(0, std::memory_order_release);  // as the view does after its copy
            GrabThreadData.Ximea.Release();
        });
        Capture->StopXimeaGrabThread(Capture->XimeaHandle);
        state.SetIterationTime(seconds);
        const TXimeaHandOff& handOff = GrabThreadData.Ximea;
        state.counters["camera_fps"] = cameraRate;
        state.counters["grabbed_fps"] = GrabThreadData.GrabFrames.load() / seconds;
        state.counters["delivered_fps"] = double(handOff.Taken()) / seconds;
        state.counters["dropped_share"] =
            handOff.Published() ? double(handOff.Replaced()) / double(handOff.Published()) : 0.0;
    }
    Capture->StopXimeaCamera();
    xisim::Reset();
}
BENCHMARK(BM_XimeaDelivery16)->Arg(1)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Arguments: the video format's index below, the frame timer's interval and
// the frame rate the camera mode sets (Full Resolution: 19 frames/s, 100 ms;
// Fast Scan: 70 frames/s, 13 ms).
void BM_TISDelivery8(benchmark::State& state)
{
    static const char* const kFormats[] = {"Y800 (5472x3648)", "Y800 (1824x1216) [Binning 3x]"};
    const char* format = kFormats[state.range(0)];
    const int intervalMs = static_cast<int>(state.range(1));
    const float frameRate = static_cast<float>(state.range(2));
    tissim::Reset();
    tissim::SetAttachedModels({"Halvorn Camera v2.0"});
    IC_InitLibrary();
    Capture->TISGrabber = IC_CreateGrabber();
    IC_OpenVideoCaptureDevice(Capture->TISGrabber, "Halvorn Camera v2.0");
    IC_SetVideoFormat(Capture->TISGrabber, format);
    IC_SetFrameRate(Capture->TISGrabber, frameRate);
    IC_SetExpAbsVal(Capture->TISGrabber, 0.005f);
    IC_StartLive(Capture->TISGrabber, 0);
    Capture->CameraType = 2;
    Capture->CameraRunning = 1;
    Capture->Live = 1;
    Capture->BitDepth = 8;
    Capture->TISSixteenBit = 0;
    const float cameraRate = IC_GetFrameRate(Capture->TISGrabber);

    for (auto _ : state) {
        Capture->StartTISGrabThread();
        Capture->TIS_StartIntegration();
        Capture->TISFrameTimer->SetEnabled(false);  // ticked by hand below
        Capture->TISFramesTaken = 0;
        Capture->TISFramesMissed.store(0);
        int ticks = 0;
        const double seconds = RunTicks(intervalMs, 5.0, [&] {
            ++ticks;
            Capture->GrabTISFrameGuarded();
        });
        Capture->TIS_StopIntegration();
        IC_StopLive(Capture->TISGrabber);
        Capture->StopTISGrabThread();
        state.SetIterationTime(seconds);
        const double taken = Capture->TISFramesTaken;
        const double emptyTicks = ticks - taken;
        const double dropped = Capture->TISFramesMissed.load() - emptyTicks;  // by the worker
        state.counters["camera_fps"] = cameraRate;
        state.counters["snapped_fps"] = GrabThreadData.GrabFrames.load() / seconds;
        state.counters["delivered_fps"] = taken / seconds;
        state.counters["dropped_share"] = (taken + dropped) > 0 ? dropped / (taken + dropped) : 0.0;
    }
    IC_CloseVideoCaptureDevice(Capture->TISGrabber);
    IC_ReleaseGrabber(&Capture->TISGrabber);
    tissim::Reset();
}
BENCHMARK(BM_TISDelivery8)
    ->Args({0, 100, 19})
    ->Args({1, 13, 70})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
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

constexpr double kWarmUpSeconds = 1.0;
constexpr double kSeconds = 5.0;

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
    return RunBenchmarks(argc, argv);
}
