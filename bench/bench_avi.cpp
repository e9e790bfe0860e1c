// One full 8-bit frame (5472 x 3648) into an AVI file, as a recording's
// every frame goes (its rows in the file's bottom-up order, gathered straight
// from the frame into one chunk through our AVIFile), beside a plain write()
// of the same bytes appended to a file in the same folder: the folder of
// this program, or HALVORN_BENCH_DIR when set. Both start a new file every
// kFramesPerFile frames, outside the timing. The video's file is completed
// as every file of the station is (flushed under a temporary name, renamed
// over the last one), which slows the writes that follow on some file
// systems; the plain write's second form does the same between its files,
// the first only truncates. The last benchmark takes the video and the
// plain write in turns and gives the ratio of their times from one run.
#include "BenchFolder.h"
#include "BenchNoise.h"
#include "output/AVIGenerator.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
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

// The two side by side: a frame into the video and the same bytes written
// plainly, the plain file completed as the video is (flushed under a
// temporary name, renamed), taken in turns frame for frame and in
// alternating order, so that both meet the same state of the disk and its
// cache. "ratio" is the video's time over the plain write's.
void BM_AviFrameBesidePlainWrite(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const std::vector<std::uint8_t>& pixels = Pixels();
    const std::string video = BenchFolder() + "/bench_side_video.avi";
    const std::string plain = BenchFolder() + "/bench_side_plain.raw";
    const std::string temporary = BenchFolder() + "/.bench_side_plain.raw.tmp";
    std::unique_ptr<CAVIGenerator> writer;
    int fd = -1;
    int inFile = kFramesPerFile;
    Clock::duration aviTime{};
    Clock::duration plainTime{};
    std::int64_t frames = 0;
    for (auto _ : state) {
        if (inFile == kFramesPerFile) {
            state.PauseTiming();
            if (writer)
                writer->CloseAviFile();
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
                ::rename(temporary.c_str(), plain.c_str());
            }
            writer = std::make_unique<CAVIGenerator>();
            writer->FrameRate = 8;
            writer->SetFrameFormat(AviGreyFrameFormat(kWidth, kHeight));
            writer->FileName = video;
            const HRESULT opened = writer->OpenAviFile();
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            inFile = 0;
            state.ResumeTiming();
            if (opened != AVIERR_OK || fd < 0) {
                state.SkipWithError(opened != AVIERR_OK ? writer->LastError.c_str() : std::strerror(errno));
                break;
            }
        }
        bool ok = true;
        for (int turn = 0; turn < 2 && ok; ++turn) {
            const bool videoNow = (turn == 0) == (frames % 2 == 0);
            const Clock::time_point start = Clock::now();
            ok = videoNow ? writer->AddFrame(pixels.data()) == AVIERR_OK : WriteAll(fd, pixels.data(), kBytes);
            (videoNow ? aviTime : plainTime) += Clock::now() - start;
        }
        if (!ok) {
            state.SkipWithError("a write failed");
            break;
        }
        ++frames;
        ++inFile;
    }
    if (writer)
        writer->CloseAviFile();
    if (fd >= 0)
        ::close(fd);
    for (const std::string& p : {video, plain, temporary})
        ::unlink(p.c_str());
    const auto ms = [frames](Clock::duration d) {
        return frames > 0 ? std::chrono::duration<double, std::milli>(d).count() / double(frames) : 0.0;
    };
    state.counters["avi_ms"] = ms(aviTime);
    state.counters["plain_ms"] = ms(plainTime);
    state.counters["ratio"] = ms(plainTime) > 0 ? ms(aviTime) / ms(plainTime) : 0.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kBytes));
}
BENCHMARK(BM_AviFrameBesidePlainWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
