// A full-size colour composite (three 5472 x 3648 channels to 24 bits) as the
// colour window makes it: each channel's hand-off writes the shown frame and
// its plane, and the three planes are drawn into a 24-bit picture of the
// composite's own size. Beside it, memcpy of the composite's
// bytes, the yardstick (target: at most 3x). One core.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchNoise.h"
#include "camera/PixelOps.h"
#include "platform/win/WinGdi.h"

namespace {

constexpr std::uint32_t kWidth = 5472;
constexpr std::uint32_t kHeight = 3648;
constexpr std::uint64_t kPixels = std::uint64_t{kWidth} * kHeight;
constexpr std::uint64_t kCompositeBytes = 3 * kPixels;

struct Buffers {
    // Three frames as the live view hands them over, the planes and the
    // composite at the window's capacities, and the picture it is drawn into.
    std::array<std::vector<std::uint8_t>, 3> frames;
    std::array<std::vector<std::uint8_t>, 3> planes;
    std::vector<std::uint8_t> composite = std::vector<std::uint8_t>(60000000);
    std::vector<std::uint8_t> copy = std::vector<std::uint8_t>(60000000);
    HBITMAP__ picture;
    std::array<std::uint8_t, 256> unity{};
    std::array<std::uint8_t, 256> half{};

    Buffers()
    {
        std::uint32_t x = 2024;
        for (auto& f : frames) {
            f.resize(kPixels);
            x = FillNoise8(f.data(), f.size(), x);
        }
        for (auto& p : planes)
            p.assign(20000000, 0);
        picture.dib = std::make_shared<win::Dib>(int(kWidth), int(kHeight), 24);
        std::memset(picture.dib->Bits(), 0, picture.dib->SizeBytes());
        PixelOps::BuildChannelGainTable(100, unity);
        PixelOps::BuildChannelGainTable(50, half);
    }
};

Buffers& B()
{
    static Buffers buffers;
    return buffers;
}

// The three hand-offs: each channel's frame into its plane.
void HandOff(Buffers& b, const std::array<std::uint8_t, 256>& table)
{
    for (std::uint32_t channel = 0; channel < 3; ++channel)
        PixelOps::StoreColorPlane(table, b.frames[channel].data(), kPixels, b.planes[channel].data(),
                                  b.planes[channel].size(), kPixels);
}

// The composite shown: the planes interleaved straight into the rows of a
// 24-bit picture of its own size.
void Show(Buffers& b)
{
    win::Dib& dib = *b.picture.dib;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        const std::uint64_t at = std::uint64_t{y} * kWidth;
        PixelOps::InterleaveColorPlanes(b.planes[0].data() + at, b.planes[1].data() + at, b.planes[2].data() + at,
                                        kWidth, dib.Row(int(y)), 3 * std::uint64_t{kWidth}, kWidth);
    }
}

// The composite made for saving, then drawn into the preview's picture.
void SaveAndPreview(Buffers& b)
{
    PixelOps::InterleaveColorPlanes(b.planes[0].data(), b.planes[1].data(), b.planes[2].data(), b.planes[0].size(),
                                    b.composite.data(), b.composite.size(), kPixels);
    BITMAPINFO info;
    info.bmiHeader.biWidth = static_cast<LONG>(kWidth);
    info.bmiHeader.biHeight = -static_cast<LONG>(kHeight);
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const HDC dc = CreateCompatibleDC(nullptr);
    SetDIBits(dc, &b.picture, 0, kHeight, b.composite.data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
}

void Rate(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kCompositeBytes));
}

void BM_MemcpyCompositeBytes(benchmark::State& state)
{
    Buffers& b = B();
    for (auto _ : state) {
        std::memcpy(b.copy.data(), b.composite.data(), kCompositeBytes);
        benchmark::ClobberMemory();
    }
    Rate(state);
}
BENCHMARK(BM_MemcpyCompositeBytes)->Unit(benchmark::kMillisecond);

// The target: the three hand-offs and the composite shown.
void BM_CompositeBuildAndDraw(benchmark::State& state)
{
    Buffers& b = B();
    for (auto _ : state) {
        HandOff(b, b.unity);
        Show(b);
        benchmark::ClobberMemory();
    }
    Rate(state);
}
BENCHMARK(BM_CompositeBuildAndDraw)->Unit(benchmark::kMillisecond);

void BM_CompositeBuildAndDrawWithGain(benchmark::State& state)
{
    Buffers& b = B();
    for (auto _ : state) {
        // The gain rewrites the frames: start each round from the same ones.
        state.PauseTiming();
        for (auto& f : b.frames)
            std::memset(f.data(), 200, f.size());
        state.ResumeTiming();
        HandOff(b, b.half);
        Show(b);
        benchmark::ClobberMemory();
    }
    Rate(state);
}
BENCHMARK(BM_CompositeBuildAndDrawWithGain)->Unit(benchmark::kMillisecond);

void BM_CompositeHandOffs(benchmark::State& state)
{
    Buffers& b = B();
    for (auto _ : state) {
        HandOff(b, b.unity);
        benchmark::ClobberMemory();
    }
    Rate(state);
}
BENCHMARK(BM_CompositeHandOffs)->Unit(benchmark::kMillisecond);

void BM_CompositeShow(benchmark::State& state)
{
    Buffers& b = B();
    for (auto _ : state) {
        Show(b);
        benchmark::ClobberMemory();
    }
    Rate(state);
}
BENCHMARK(BM_CompositeShow)->Unit(benchmark::kMillisecond);

// Not per capture: once for a save or the full-screen preview.
void BM_CompositeForSaveAndPreview(benchmark::State& state)
{
    Buffers& b = B();
    for (auto _ : state) {
        SaveAndPreview(b);
        benchmark::ClobberMemory();
    }
    Rate(state);
}
BENCHMARK(BM_CompositeForSaveAndPreview)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
