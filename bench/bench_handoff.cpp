// The frame hand-off from the grab threads to the user-interface thread.
//
// - The Ximea hand-off itself at full resolution, 16 bits (4904 x 3280,
//   32,170,240 bytes): the worker's publish and the consumer's take, which
//   publishes the taken slot without copying it, the simulator's drawing
//   excluded; separately the live view's one copy of that frame out of the
//   slot into its work buffer; beside a plain memcpy of the same bytes in
//   the same run.
// - Delivery from the simulated cameras through the real grab threads to
//   the consumers at their timer intervals (Timer1 100 ms for Ximea; the
//   frame timer of The Imaging Source at 100 ms in Full Resolution and
//   13 ms in Fast Scan): frames per second grabbed and delivered, and the
//   share of frames dropped (Ximea: replaced before a tick took them; The
//   Imaging Source: snapped while the previous one still waited).
#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/digitallumora.h"
#include "camera/GrabThreads.h"
#include "camera/PixelOps.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/win/WinApi.h"
#include "platform/xiapi/CameraSim.h"
#include "platform/xiapi/xiSim.h"

namespace {

constexpr std::uint32_t kWidth = 4904;
constexpr std::uint32_t kHeight = 3280;
constexpr std::uint64_t kBytes16 = std::uint64_t{kWidth} * kHeight * 2;

using Clock = std::chrono::steady_clock;

void SetUpWindow()
{
    const std::string dir = (std::filesystem::temp_directory_path() / "halvorn-bench-handoff").string();
    std::filesystem::create_directories(dir);
    win::SetCurrentDirectorySource([dir] { return dir; });
    new TApplication();
    Application->Initialize();
    Application->CreateForm(Capture);
    Capture->OnShow = nullptr;  // no camera start
    Capture->OnActivate = nullptr;
    Capture->SetWindowState(wsNormal);
    Capture->SetBounds(0, 0, 1148, 728);
    Capture->Show();
    Capture->FPSTimer->SetEnabled(false);
}

XI_IMG FullRecord16()
{
    XI_IMG r{};
    r.size = XI_IMG_RECORD_SIZE;
    r.bp_size = static_cast<DWORD>(kBytes16);
    r.frm = XI_MONO16;
    r.width = kWidth;
    r.height = kHeight;
    return r;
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
