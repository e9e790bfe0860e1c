// The bitmap writer on a full 8-bit sensor frame (5472 x 3648), beside one
// plain write() of the same bytes into the same folder, and beside the same
// write made durable the way every saved file is (temporary name, flush to
// disk, rename). The folder of this program, or HALVORN_BENCH_DIR when set.
#include "output/BMPWriter.h"

#include <benchmark/benchmark.h>

#include "BenchFolder.h"
#include "BenchNoise.h"
#include "tests/support/ImageRecord.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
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
constexpr std::uint64_t kPixels = std::uint64_t{kWidth} * kHeight;
constexpr std::uint64_t kFileBytes = 1078 + kPixels;

struct Frame {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kPixels * 2);
    std::vector<std::uint8_t> file = std::vector<std::uint8_t>(kFileBytes);
    XI_IMG image8;
    XI_IMG image16;
    Frame()
    {
        FillNoise8(pixels.data(), pixels.size(), 4242);
        std::memcpy(file.data() + 1078, pixels.data(), kPixels);
        image8 = ImageRecord(pixels, XI_MONO8, kWidth, kHeight);
        image16 = image8;
        image16.frm = XI_MONO16;
    }
};

Frame& F()
{
    static Frame frame;
    return frame;
}

// Argument: 8 or 16 bits in the record (16 is reduced to 8-bit grey).
void BM_SaveBMP(benchmark::State& state)
{
    Frame& f = F();
    const XI_IMG& image = state.range(0) == 16 ? f.image16 : f.image8;
    const std::string path = BenchFolder() + "/bench_frame.bmp";
    for (auto _ : state) {
        const BMPWriter::Result r = BMPWriter::WriteImage(path, image, BMPWriter::Reduce16::Shift6);
        if (!r.Ok) {
            state.SkipWithError(r.Message.c_str());
            break;
        }
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
    state.SetLabel(state.range(0) == 16 ? "16-bit record" : "8-bit record");
}
BENCHMARK(BM_SaveBMP)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// The same file's bytes in one write. Argument 1: made durable as the
// writer makes it (temporary name, fsync, close, rename).
void BM_PlainWrite(benchmark::State& state)
{
    Frame& f = F();
    const bool durable = state.range(0) != 0;
    const std::string path = BenchFolder() + "/bench_plain.bmp";
    const std::string temp = path + ".tmp";
    for (auto _ : state) {
        const int fd = ::open((durable ? temp : path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            state.SkipWithError(std::strerror(errno));
            break;
        }
        bool ok = WriteAll(fd, f.file.data(), kFileBytes);
        if (durable)
            ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        if (durable)
            ok = ::rename(temp.c_str(), path.c_str()) == 0 && ok;
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
    state.SetLabel(durable ? "temporary name, fsync, rename" : "one write");
}
BENCHMARK(BM_PlainWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
