// The TIFF encoder on a full 16-bit sensor frame (5472 x 3648), beside one
// plain write() of the same bytes into the same folder: the folder of this
// program, or HALVORN_BENCH_DIR when set.
#include "output/TIFFWriter.h"

#include <benchmark/benchmark.h>

#include "BenchFolder.h"
#include "BenchNoise.h"
#include "tests/support/ImageRecord.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kWidth = 5472;
constexpr std::uint32_t kHeight = 3648;
// Two bytes per sample: 5472 x 3648 x 2 = 39,923,712 bytes for one frame.
constexpr std::uint64_t kBytes16 = std::uint64_t{kWidth} * kHeight * 2;

// The frame is filled and wrapped once, on the first call to F(), so the noise fill never falls
// inside a timing, and both benchmarks write the same pixels.
struct Frame {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kBytes16);
    XI_IMG image;
    Frame()
    {
        FillNoise14(pixels.data(), kBytes16, 777, 2);
        image = ImageRecord(pixels, XI_MONO16, kWidth, kHeight);
    }
};

Frame& F()
{
    static Frame frame;
    return frame;
}

void BM_WriteTIFF16(benchmark::State& state)
{
    Frame& f = F();
    // Argument 0 or 1 sets both flip flags passed to WriteImage together.
    const bool flips = state.range(0) != 0;
    const std::string path = BenchFolder() + "/bench_frame.tif";
    ImageMeta meta;
    meta.Exposure = 0.4f;
    meta.Gain = 20.0f;
    for (auto _ : state) {
        // Every iteration rewrites the same path; on failure the writer's own message is reported
        // and the loop stops.
        const TIFFWriter::Result r = TIFFWriter::WriteImage(path, f.image, flips, flips, meta);
        if (!r.Ok) {
            state.SkipWithError(r.Message.c_str());
            break;
        }
    }
    ::unlink(path.c_str());
    // Throughput counts the raw pixel bytes, so it compares directly with the plain write below.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes16));
    state.SetLabel(flips ? "both flips" : "no flips");
}
BENCHMARK(BM_WriteTIFF16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlainWrite16(benchmark::State& state)
{
    Frame& f = F();
    const std::string path = BenchFolder() + "/bench_plain.raw";
    for (auto _ : state) {
        // Opening, writing and closing all sit inside the timed loop; O_TRUNC makes each iteration
        // start from an empty file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            state.SkipWithError(std::strerror(errno));
            break;
        }
        const bool written = WriteAll(fd, f.pixels.data(), kBytes16);
        ::close(fd);
        if (!written) {
            state.SkipWithError("write failed");
            break;
        }
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes16));
}
BENCHMARK(BM_PlainWrite16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
