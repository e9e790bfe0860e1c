// The histogram window's work per displayed frame: counting a full 8-bit
// 5472 x 3648 display image (on the calling thread alone, and split over
// the counter's threads) beside a plain memcpy of the same bytes in the
// same run; the whole UpdateHistogram with its 256 bars refilled; and one
// redraw of the chart at the window's two sizes. The split count wants as
// many free cores as it has threads: pinned to one core (taskset), it shows
// only what the split costs.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchNoise.h"
#include "BenchWindow.h"
#include "camera/HistogramCount.h"
#include "camera/PixelOps.h"
#include "windows/HistogramFrm.h"

namespace {

constexpr std::uint64_t kBytes8 = PixelOps::kDisplayBufferCapacity;  // 5472 x 3648

// A display image with every value present, written once so that no page
// is first touched inside a timing.
struct Frames {
    std::vector<std::uint8_t> display = std::vector<std::uint8_t>(kBytes8);
    std::vector<std::uint8_t> copy = std::vector<std::uint8_t>(kBytes8);
    Frames()
    {
        FillNoise8(display.data(), display.size(), 12345);
        std::memset(copy.data(), 1, copy.size());
    }
};

Frames& F()
{
    static Frames frames;
    return frames;
}

void Bytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes8));
}

void BM_MemcpyFrame8(benchmark::State& state)
{
    for (auto _ : state) {
        std::memcpy(F().copy.data(), F().display.data(), kBytes8);
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(BM_MemcpyFrame8)->Unit(benchmark::kMillisecond);

void BM_CountHistogram8OneThread(benchmark::State& state)
{
    std::array<std::uint32_t, 256> bins{};
    for (auto _ : state) {
        PixelOps::CountHistogram8(F().display.data(), kBytes8, kBytes8, bins);
        benchmark::DoNotOptimize(bins.data());
    }
    Bytes(state);
}
BENCHMARK(BM_CountHistogram8OneThread)->Unit(benchmark::kMillisecond);

// Argument: threads besides the caller's.
void BM_CountHistogram8Split(benchmark::State& state)
{
    PixelOps::ParallelHistogram counter(static_cast<unsigned>(state.range(0)));
    std::array<std::uint32_t, 256> bins{};
    counter.Count8(F().display.data(), kBytes8, kBytes8, bins);  // threads started
    for (auto _ : state) {
        counter.Count8(F().display.data(), kBytes8, kBytes8, bins);
        benchmark::DoNotOptimize(bins.data());
    }
    Bytes(state);
}
BENCHMARK(BM_CountHistogram8Split)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window as the live view calls it: count, then 256 bars refilled.
void BM_UpdateHistogram8(benchmark::State& state)
{
    for (auto _ : state) {
        HistogramForm->UpdateHistogram(static_cast<std::uint32_t>(kBytes8), F().display.data(), false);
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(BM_UpdateHistogram8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: 0 the small window (396 x 452), 1 the large one (850 x 600).
void BM_ChartRedraw(benchmark::State& state)
{
    if (state.range(0) == 0)
        HistogramForm->Button1Click(HistogramForm);
    else
        HistogramForm->Button2Click(HistogramForm);
    QApplication::processEvents();
    HistogramForm->UpdateHistogram(static_cast<std::uint32_t>(kBytes8), F().display.data(), false);
    for (auto _ : state) {
        HistogramForm->Chart2->Repaint();
        benchmark::ClobberMemory();
    }
    state.counters["bars"] = HistogramForm->Series2->Count();
}
BENCHMARK(BM_ChartRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    new TApplication();
    Application->Initialize();
    Application->CreateForm(HistogramForm);
    HistogramForm->Show();
    QApplication::processEvents();
    return RunBenchmarks(argc, argv);
}
