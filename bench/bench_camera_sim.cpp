// What a simulated camera frame costs: the scene drawn at the camera's
// sizes, and a whole grab or snap through the libraries. A full frame at
// 19 frames/s must leave most of a core free.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/tisgrabber/tisSim.h"
#include "platform/tisgrabber/tisgrabber.h"
#include "platform/xiapi/SimScene.h"
#include "platform/xiapi/xiApi.h"
#include "platform/xiapi/xiSim.h"

namespace {

camsim::RenderJob Job(camsim::Sensor sensor, int binning, int width, int height, int bytes, int step)
{
    camsim::RenderJob job;
    job.sensor = sensor;
    job.binning = binning;
    job.width = width;
    job.height = height;
    job.bytesPerSample = bytes;
    job.step = step;
    job.hotPixels = sensor == camsim::Sensor::Ximea;
    return job;
}

void Render(benchmark::State& state, camsim::RenderJob job)
{
    std::vector<std::uint8_t> frame(camsim::FrameBytes(job));
    // The job keeps one buffer for its life, sized by FrameBytes for this job, so every timed
    // render overwrites the same memory.
    camsim::RenderFrame(job, frame.data());  // the scene is painted once, outside the timing
    std::int64_t t = 0;
    for (auto _ : state) {
        // Each iteration moves the frame time on by 52632 µs, about one nineteenth of a second
        // (1,000,000 / 19 ≈ 52632), so the third timed frame is drawn at 157896 µs.
        job.frameTimeUs = t += 52632;
        camsim::RenderFrame(job, frame.data());
        // Keeps the compiler from discarding the rendered frame.
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(frame.size()));
    // Taken from OutputWidth and OutputHeight rather than the job's width and height, so binning
    // and step show in the count.
    state.counters["pixels"] = double(camsim::OutputWidth(job)) * camsim::OutputHeight(job);
}

void BM_TisFullFrame8(benchmark::State& state)
{
    Render(state, Job(camsim::Sensor::TisLarge, 1, 5472, 3648, 1, 1));
}
BENCHMARK(BM_TisFullFrame8)->Unit(benchmark::kMillisecond);

void BM_TisFullFrame16(benchmark::State& state)
{
    Render(state, Job(camsim::Sensor::TisLarge, 1, 5472, 3648, 2, 1));
}
BENCHMARK(BM_TisFullFrame16)->Unit(benchmark::kMillisecond);

void BM_TisFullFrame8Rotated(benchmark::State& state)
{
    camsim::RenderJob job = Job(camsim::Sensor::TisLarge, 1, 5472, 3648, 1, 1);
    job.rotate180 = true;
    Render(state, job);
}
BENCHMARK(BM_TisFullFrame8Rotated)->Unit(benchmark::kMillisecond);

void BM_TisDisplayFrameForAPanel(benchmark::State& state)
{
    // The same job as the full 8-bit frame except for a step of 5.
    Render(state, Job(camsim::Sensor::TisLarge, 1, 5472, 3648, 1, 5));
}
BENCHMARK(BM_TisDisplayFrameForAPanel)->Unit(benchmark::kMillisecond);

void BM_TisFastScan8(benchmark::State& state)
{
    // 1824 x 1216 is the full 5472 x 3648 divided by the binning of 3.
    Render(state, Job(camsim::Sensor::TisLarge, 3, 1824, 1216, 1, 1));
}
BENCHMARK(BM_TisFastScan8)->Unit(benchmark::kMillisecond);

void BM_XimeaFullFrame16(benchmark::State& state)
{
    Render(state, Job(camsim::Sensor::Ximea, 1, 4904, 3280, 2, 1));
}
BENCHMARK(BM_XimeaFullFrame16)->Unit(benchmark::kMillisecond);

// A whole grab through the library: frame hand-out, settings copy, drawing.
void BM_XimeaGrabDownsampled(benchmark::State& state)
{
    xisim::Reset();
    xisim::SetDevicePresent(true);
    // With manual frames set, each iteration triggers exactly one frame before asking for it.
    xisim::SetManualFrames(true);
    HANDLE_XI h = nullptr;
    xiOpenDevice(0, &h);
    xiSetParamInt(h, "downsampling", 4);
    xiSetParamInt(h, "imgdataformat", XI_MONO16);
    xiStartAcquisition(h);
    // 32170240 bytes is 4904 x 3280 x 2, a whole 16-bit Ximea frame, so the buffer holds a full
    // frame even with downsampling at 4.
    std::vector<std::uint8_t> buffer(32170240);
    for (auto _ : state) {
        xisim::TriggerFrame();
        XI_IMG image{};
        // The record's size field is set on every call, as xiGetImage expects a filled-in record.
        image.size = XI_IMG_RECORD_SIZE;
        image.bp = buffer.data();
        image.bp_size = static_cast<DWORD>(buffer.size());
        if (xiGetImage(h, 0, &image) != XI_OK)
            state.SkipWithError("no frame");
    }
    // Resets the simulator so the benchmarks after this one start without this device or its
    // settings.
    xisim::Reset();
}
BENCHMARK(BM_XimeaGrabDownsampled)->Unit(benchmark::kMillisecond);

void BM_TisSnapFullResolution(benchmark::State& state)
{
    tissim::Reset();
    // The attached model's name is the one opened below, so the open finds this device.
    tissim::SetAttachedModels({"Halvorn Camera v2.0"});
    tissim::SetManualFrames(true);
    IC_InitLibrary(nullptr);
    HGRABBER g = IC_CreateGrabber();
    IC_OpenVideoCaptureDevice(g, "Halvorn Camera v2.0");
    IC_StartLive(g, 0);
    for (auto _ : state) {
        tissim::TriggerFrame();
        if (IC_SnapImage(g, 0) != IC_SUCCESS)
            state.SkipWithError("no frame");
    }
    tissim::Reset();
}
BENCHMARK(BM_TisSnapFullResolution)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
