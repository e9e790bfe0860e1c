// One full 8-bit frame (5472 x 3648) into an AVI file, as a recording's
// every frame goes (rows turned bottom-up, one chunk through our AVIFile),
// beside a plain write() of the same bytes appended to a file in the same
// folder: the folder of this program, or HALVORN_BENCH_DIR when set. Both
// start a new file every kFramesPerFile frames, outside the timing. The
// video's file is completed as every file of the station is (flushed under
// a temporary name, renamed over the last one), which slows the writes
// that follow on some file systems; the plain write's second form does the
// same between its files, the first only truncates.
#include "BenchFolder.h"
#include "BenchNoise.h"
#include "output/AVIGenerator.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kWidth = 5472;
constexpr std::uint32_t kHeight = 3648;
constexpr std::uint64_t kBytes = std::uint64_t{kWidth} * kHeight;
constexpr int kFramesPerFile = 20;

const std::vector<std::uint8_t>& Pixels()
{
    static const std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> p(kBytes);
        FillNoise8(p.data(), p.size(), 777);
        return p;
    }();
    return pixels;
}

void BM_AddAviFrame(benchmark::State& state)
{
    const std::vector<std::uint8_t>& pixels = Pixels();
    const std::string path = BenchFolder() + "/bench_video.avi";
    std::unique_ptr<CAVIGenerator> writer;
    int inFile = kFramesPerFile;
    for (auto _ : state) {
        if (inFile == kFramesPerFile) {
            state.PauseTiming();
            if (writer)
                writer->CloseAviFile();
            writer = std::make_unique<CAVIGenerator>();
            writer->FrameRate = 8;
            writer->SetFrameFormat(AviGreyFrameFormat(kWidth, kHeight));
            writer->FileName = path;
            const HRESULT opened = writer->OpenAviFile();
            inFile = 0;
            state.ResumeTiming();
            if (opened != AVIERR_OK) {
                state.SkipWithError(writer->LastError.c_str());
                break;
            }
        }
        if (writer->AddFrame(pixels.data()) != AVIERR_OK) {
            state.SkipWithError("AddFrame failed");
            break;
        }
        ++inFile;
    }
    if (writer)
        writer->CloseAviFile();
    ::unlink(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_AddAviFrame)->Unit(benchmark::kMillisecond);

void BM_PlainWriteFrame(benchmark::State& state)
{
    const std::vector<std::uint8_t>& pixels = Pixels();
    const bool completed = state.range(0) != 0;
    const std::string path = BenchFolder() + "/bench_plain_video.raw";
    const std::string temporary = BenchFolder() + "/.bench_plain_video.raw.tmp";
    int fd = -1;
    int inFile = kFramesPerFile;
    for (auto _ : state) {
        if (inFile == kFramesPerFile) {
            state.PauseTiming();
            if (fd >= 0) {
                if (completed) {
                    ::fsync(fd);
                    ::close(fd);
                    ::rename(temporary.c_str(), path.c_str());
                } else {
                    ::close(fd);
                }
            }
            fd = ::open(completed ? temporary.c_str() : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            inFile = 0;
            state.ResumeTiming();
            if (fd < 0) {
                state.SkipWithError(std::strerror(errno));
                break;
            }
        }
        if (!WriteAll(fd, pixels.data(), kBytes)) {
            state.SkipWithError("write failed");
            break;
        }
        ++inFile;
    }
    if (fd >= 0)
        ::close(fd);
    ::unlink(path.c_str());
    ::unlink(temporary.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
    state.SetLabel(completed ? "files completed like the video's" : "files truncated");
}
BENCHMARK(BM_PlainWriteFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
