// Pixel kernels of the live view and the save path over one full sensor frame
// (5472 x 3648), one core, each beside a plain memcpy of the same bytes and,
// where OpenCV is installed, beside OpenCV's nearest equivalent.
#include "camera/PixelOps.h"

#include <benchmark/benchmark.h>

#include "BenchNoise.h"

#include <array>
#include <utility>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef HALVORN_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

using namespace PixelOps;

namespace {

constexpr std::uint32_t kWidth = 5472;
constexpr std::uint32_t kHeight = 3648;
constexpr std::uint64_t kSamples = std::uint64_t{kWidth} * kHeight;
constexpr std::uint64_t kBytes8 = kSamples;
constexpr std::uint64_t kBytes16 = kSamples * 2;
// Two accumulators of a full 8-bit frame side by side in the grab buffer,
// each starting on a page.
constexpr std::uint64_t kIntegrationOffset = (kBytes8 + 4095) / 4096 * 4096;
static_assert(2 * kIntegrationOffset <= 64'340'480);

// The main window's buffers, allocated once at their real capacities and
// filled with 14-bit data so that no page is first touched inside a timing.
struct Buffers {
    std::vector<std::uint8_t> grab = std::vector<std::uint8_t>(kFrameBufferCapacity);
    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(kFrameBufferCapacity);
    std::vector<std::uint8_t> display = std::vector<std::uint8_t>(kDisplayBufferCapacity);
    std::array<std::uint32_t, 256> lut{};
    std::array<std::uint32_t, 256> identity{};
    std::vector<std::uint16_t> table16 = std::vector<std::uint16_t>(65536);

    Buffers()
    {
        FillNoise14(grab.data(), kFrameBufferCapacity, 12345);
        frame = grab;
        std::memset(display.data(), 1, display.size());
        BuildGammaLUT(0.5f, lut);
        BuildGammaLUT(1.0f, identity);
        BuildGamma16Table(0.5f, std::span<std::uint16_t, 65536>(table16.data(), 65536));
    }
};

Buffers& B()
{
    static Buffers buffers;
    return buffers;
}

void Bytes(benchmark::State& state, std::uint64_t perIteration)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * perIteration));
}

// Times `pass` once an iteration, with memory clobbered after each, and
// counts `bytes` an iteration as processed.
template <class Pass>
void Measure(benchmark::State& state, std::uint64_t bytes, Pass pass)
{
    for (auto _ : state) {
        pass();
        benchmark::ClobberMemory();
    }
    Bytes(state, bytes);
}

// --- baselines -----------------------------------------------------------------------

void BM_Memcpy16(benchmark::State& state)
{
    Buffers& b = B();
    Measure(state, kBytes16, [&] {
        std::memcpy(b.frame.data(), b.grab.data(), kBytes16);
    });
}
BENCHMARK(BM_Memcpy16)->Unit(benchmark::kMillisecond);

void BM_Memcpy8(benchmark::State& state)
{
    Buffers& b = B();
    Measure(state, kBytes8, [&] {
        std::memcpy(b.frame.data(), b.grab.data(), kBytes8);
    });
}
BENCHMARK(BM_Memcpy8)->Unit(benchmark::kMillisecond);

// --- frame copy and rotation ------------------------------------------------------------

void BM_CopyFrame16(benchmark::State& state)
{
    Buffers& b = B();
    Measure(state, kBytes16, [&] {
        benchmark::DoNotOptimize(
            CopyFrame(b.frame.data(), kFrameBufferCapacity, b.grab.data(), kFrameBufferCapacity, kBytes16));
    });
}
BENCHMARK(BM_CopyFrame16)->Unit(benchmark::kMillisecond);

void BM_RotateFrame180_16(benchmark::State& state)
{
    Buffers& b = B();
    Measure(state, kBytes16, [&] {
        benchmark::DoNotOptimize(RotateFrame180(b.frame.data(), kBytes16, 16, kFrameBufferCapacity));
    });
}
BENCHMARK(BM_RotateFrame180_16)->Unit(benchmark::kMillisecond);

void BM_RotateFrame180_8(benchmark::State& state)
{
    Buffers& b = B();
    Measure(state, kBytes8, [&] {
        benchmark::DoNotOptimize(RotateFrame180(b.frame.data(), kBytes8, 8, kFrameBufferCapacity));
    });
}
BENCHMARK(BM_RotateFrame180_8)->Unit(benchmark::kMillisecond);

// --- gamma ---------------------------------------------------------------------------------

void BM_BuildGammaLUT(benchmark::State& state)
{
    std::array<std::uint32_t, 256> lut{};
    float g = 0.45f;
    for (auto _ : state) {
        BuildGammaLUT(g, lut);
        benchmark::DoNotOptimize(lut.data());
        g = g == 0.45f ? 0.46f : 0.45f;
    }
}
BENCHMARK(BM_BuildGammaLUT)->Unit(benchmark::kMicrosecond);

void BM_BuildGamma16Table(benchmark::State& state)
{
    Buffers& b = B();
    for (auto _ : state) {
        BuildGamma16Table(0.5f, std::span<std::uint16_t, 65536>(b.table16.data(), 65536));
        benchmark::DoNotOptimize(b.table16.data());
    }
}
BENCHMARK(BM_BuildGamma16Table)->Unit(benchmark::kMicrosecond);

// The save path's sequence on a 16-bit frame: gamma curve (table reused), then shift.
void BM_ApplyGamma16(benchmark::State& state)
{
    Buffers& b = B();
    Measure(state, kBytes16, [&] {
        benchmark::DoNotOptimize(ApplyGamma16(0.5f, b.frame.data(), kBytes16, kFrameBufferCapacity));
    });
}
BENCHMARK(BM_ApplyGamma16)->Unit(benchmark::kMillisecond);

void BM_ApplyGamma16WithTableBuild(benchmark::State& state)
{
    Buffers& b = B();
    float g = 0.5f;
    for (auto _ : state) {
        // A new gamma each time: the table is rebuilt inside the call.
        benchmark::DoNotOptimize(ApplyGamma16(g, b.frame.data(), kBytes16, kFrameBufferCapacity));
        benchmark::ClobberMemory();
        g = g == 0.5f ? 0.51f : 0.5f;
    }
    Bytes(state, kBytes16);
}
BENCHMARK(BM_ApplyGamma16WithTableBuild)->Unit(benchmark::kMillisecond);

void BM_ShiftSamples16(benchmark::State& state)
{
    Buffers& b = B();
    Measure(state, kBytes16, [&] {
        benchmark::DoNotOptimize(ShiftSamples16(b.frame.data(), kBytes16, 2, kFrameBufferCapacity));
    });
}
BENCHMARK(BM_ShiftSamples16)->Unit(benchmark::kMillisecond);

void BM_Convert16To8HighByte(benchmark::State& state)
{
    Buffers& b = B();
    Measure(state, kBytes16, [&] {
        benchmark::DoNotOptimize(Convert16To8HighByte(b.frame.data(), kBytes16, kFrameBufferCapacity));
    });
}
BENCHMARK(BM_Convert16To8HighByte)->Unit(benchmark::kMillisecond);

// --- display conversion --------------------------------------------------------------------

void BM_ConvertToDisplay8_16bit(benchmark::State& state)
{
    Buffers& b = B();
    const bool useLUT = state.range(0) != 0;
    Measure(state, kBytes16, [&] {
        benchmark::DoNotOptimize(ConvertToDisplay8(b.grab.data(), kFrameBufferCapacity, kBytes16, 16, useLUT, b.lut,
                                                   b.display.data(), kDisplayBufferCapacity));
    });
    state.SetLabel(useLUT ? "gamma 0.5 table" : "no table");
}
BENCHMARK(BM_ConvertToDisplay8_16bit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ConvertToDisplay8_8bit(benchmark::State& state)
{
    Buffers& b = B();
    const int mode = static_cast<int>(state.range(0));  // 0 no table, 1 identity table, 2 gamma 0.5 table
    const auto& lut = mode == 2 ? b.lut : b.identity;
    Measure(state, kBytes8, [&] {
        benchmark::DoNotOptimize(ConvertToDisplay8(b.grab.data(), kFrameBufferCapacity, kBytes8, 8, mode != 0, lut,
                                                   b.display.data(), kDisplayBufferCapacity));
    });
    state.SetLabel(mode == 0 ? "no table" : mode == 1 ? "identity table" : "gamma 0.5 table");
}
BENCHMARK(BM_ConvertToDisplay8_8bit)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The live view's one sweep over a new frame: copy into the work frame
// (turned when asked), display bytes through the gamma table.
void BM_TakeFrame16(benchmark::State& state)
{
    Buffers& b = B();
    const bool rotate = state.range(0) != 0;
    Measure(state, kBytes16, [&] {
        benchmark::DoNotOptimize(TakeFrame(b.grab.data(), kFrameBufferCapacity, b.frame.data(), kFrameBufferCapacity,
                                           kBytes16, 16, rotate, true, b.lut, b.display.data(),
                                           kDisplayBufferCapacity));
    });
    state.SetLabel(rotate ? "gamma 0.5 table, turned" : "gamma 0.5 table");
}
BENCHMARK(BM_TakeFrame16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TakeFrame8(benchmark::State& state)
{
    Buffers& b = B();
    Measure(state, kBytes8, [&] {
        benchmark::DoNotOptimize(TakeFrame(b.grab.data(), kFrameBufferCapacity, b.frame.data(), kFrameBufferCapacity,
                                           kBytes8, 8, false, true, b.lut, b.display.data(), kDisplayBufferCapacity));
    });
    state.SetLabel("gamma 0.5 table");
}
BENCHMARK(BM_TakeFrame8)->Unit(benchmark::kMillisecond);

// Integration of a full 8-bit frame by "Sum" as the main window runs it:
// display bytes and accumulator in, the result into the display and into
// the other accumulator buffer, so that the old accumulator stays as the
// undo copy without a pass of its own.
void BM_IntegrateFrame8(benchmark::State& state)
{
    Buffers& b = B();
    std::uint8_t* sum = b.grab.data();
    std::uint8_t* other = b.grab.data() + kIntegrationOffset;
    Measure(state, kBytes8, [&] {
        benchmark::DoNotOptimize(IntegrateFrame8(IntegrationMethod::Sum, false, 1, b.display.data(),
                                                 kDisplayBufferCapacity, sum, other, kDisplayBufferCapacity, kSamples));
        std::swap(sum, other);
    });
}
BENCHMARK(BM_IntegrateFrame8)->Unit(benchmark::kMillisecond);

// The same step with the undo copy made first, as a separate copy of the
// accumulator: what the swap of the two buffers saves.
void BM_IntegrateFrame8CopyingUndo(benchmark::State& state)
{
    Buffers& b = B();
    std::uint8_t* sum = b.grab.data();
    std::uint8_t* previous = b.grab.data() + kIntegrationOffset;
    Measure(state, kBytes8, [&] {
        std::memcpy(previous, sum, kBytes8);
        benchmark::DoNotOptimize(IntegrateFrame8(IntegrationMethod::Sum, false, 1, b.display.data(),
                                                 kDisplayBufferCapacity, sum, sum, kDisplayBufferCapacity, kSamples));
    });
}
BENCHMARK(BM_IntegrateFrame8CopyingUndo)->Unit(benchmark::kMillisecond);

void BM_ApplyDisplayGain(benchmark::State& state)
{
    Buffers& b = B();
    Measure(state, kBytes8, [&] {
        benchmark::DoNotOptimize(ApplyDisplayGain(6, b.display.data(), kDisplayBufferCapacity, b.frame.data(),
                                                  kFrameBufferCapacity, kSamples));
    });
}
BENCHMARK(BM_ApplyDisplayGain)->Unit(benchmark::kMillisecond);

// --- OpenCV's equivalents ------------------------------------------------------------------------

#ifdef HALVORN_HAVE_OPENCV
struct OneThread {
    OneThread() { cv::setNumThreads(1); }
};

// The gamma 0.5 table as OpenCV's LUT takes it.
cv::Mat LutMat(const Buffers& b)
{
    cv::Mat lut(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i)
        lut.at<std::uint8_t>(i) = static_cast<std::uint8_t>(b.lut[i]);
    return lut;
}

void BM_OpenCV_Flip16(benchmark::State& state)
{
    static OneThread one;
    Buffers& b = B();
    cv::Mat src(kHeight, kWidth, CV_16UC1, b.grab.data());
    cv::Mat dst(kHeight, kWidth, CV_16UC1, b.frame.data());
    Measure(state, kBytes16, [&] {
        cv::flip(src, dst, -1);
    });
}
BENCHMARK(BM_OpenCV_Flip16)->Unit(benchmark::kMillisecond);

void BM_OpenCV_Flip8(benchmark::State& state)
{
    static OneThread one;
    Buffers& b = B();
    cv::Mat src(kHeight, kWidth, CV_8UC1, b.grab.data());
    cv::Mat dst(kHeight, kWidth, CV_8UC1, b.frame.data());
    Measure(state, kBytes8, [&] {
        cv::flip(src, dst, -1);
    });
}
BENCHMARK(BM_OpenCV_Flip8)->Unit(benchmark::kMillisecond);

void BM_OpenCV_ConvertTo16To8(benchmark::State& state)
{
    static OneThread one;
    Buffers& b = B();
    cv::Mat src(kHeight, kWidth, CV_16UC1, b.grab.data());
    cv::Mat dst(kHeight, kWidth, CV_8UC1, b.display.data());
    Measure(state, kBytes16, [&] {
        src.convertTo(dst, CV_8U, 1.0 / 64.0);
    });
}
BENCHMARK(BM_OpenCV_ConvertTo16To8)->Unit(benchmark::kMillisecond);

void BM_OpenCV_LUT8(benchmark::State& state)
{
    static OneThread one;
    Buffers& b = B();
    cv::Mat src(kHeight, kWidth, CV_8UC1, b.grab.data());
    cv::Mat dst(kHeight, kWidth, CV_8UC1, b.display.data());
    const cv::Mat lut = LutMat(b);
    Measure(state, kBytes8, [&] {
        cv::LUT(src, lut, dst);
    });
}
BENCHMARK(BM_OpenCV_LUT8)->Unit(benchmark::kMillisecond);

// The live frame pass by OpenCV's nearest calls: copy into the work frame,
// scale to 8 bits (rounding where the station truncates), then the table.
void BM_OpenCV_TakeFrame16(benchmark::State& state)
{
    static OneThread one;
    Buffers& b = B();
    cv::Mat src(kHeight, kWidth, CV_16UC1, b.grab.data());
    cv::Mat frame(kHeight, kWidth, CV_16UC1, b.frame.data());
    cv::Mat display(kHeight, kWidth, CV_8UC1, b.display.data());
    const cv::Mat lut = LutMat(b);
    Measure(state, kBytes16, [&] {
        src.copyTo(frame);
        frame.convertTo(display, CV_8U, 1.0 / 64.0);
        cv::LUT(display, lut, display);
    });
}
BENCHMARK(BM_OpenCV_TakeFrame16)->Unit(benchmark::kMillisecond);

// Saturating sum of two 8-bit frames into a third: the "Sum" step of
// integration with the accumulator kept.
void BM_OpenCV_Add8(benchmark::State& state)
{
    static OneThread one;
    Buffers& b = B();
    cv::Mat display(kHeight, kWidth, CV_8UC1, b.display.data());
    cv::Mat sum(kHeight, kWidth, CV_8UC1, b.grab.data());
    cv::Mat other(kHeight, kWidth, CV_8UC1, b.grab.data() + kIntegrationOffset);
    Measure(state, kBytes8, [&] {
        cv::add(sum, display, other);
        other.copyTo(display);
    });
}
BENCHMARK(BM_OpenCV_Add8)->Unit(benchmark::kMillisecond);

void BM_OpenCV_Shift16(benchmark::State& state)
{
    static OneThread one;
    Buffers& b = B();
    cv::Mat m(kHeight, kWidth, CV_16UC1, b.frame.data());
    Measure(state, kBytes16, [&] {
        m.convertTo(m, CV_16U, 4.0);  // saturates instead of wrapping; the same pass over the data
    });
}
BENCHMARK(BM_OpenCV_Shift16)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
