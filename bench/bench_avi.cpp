// One full 8-bit frame (5472 x 3648) into an AVI file, as a recording's
// every frame goes (rows turned bottom-up, one chunk through our AVIFile),
// beside a plain write() of the same bytes appended to a file in the same
// folder: the folder of this program, or HALVORN_BENCH_DIR when set. Both
// start a new file every kFramesPerFile frames, outside the timing.
#include "output/AVIGenerator.h"

#include <benchmark/benchmark.h>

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
constexpr std::uint64_t kBytes = std::uint64_t{kWidth} * kHeight;
constexpr int kFramesPerFile = 20;

std::string Folder()
{
    if (const char* dir = std::getenv("HALVORN_BENCH_DIR"))
        return dir;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

const std::vector<std::uint8_t>& Pixels()
{
    static const std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> p(kBytes);
        std::uint32_t x = 777;
        for (auto& b : p) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(x >> 24);
        }
        return p;
    }();
    return pixels;
}

BITMAPINFO Format()
{
    BITMAPINFO f;
    std::memset(static_cast<void*>(&f), 0, sizeof f);
    f.bmiHeader.biSize = 40;
    f.bmiHeader.biWidth = kWidth;
    f.bmiHeader.biHeight = kHeight;
    f.bmiHeader.biPlanes = 1;
    f.bmiHeader.biBitCount = 8;
    f.bmiHeader.biSizeImage = static_cast<DWORD>(AviRowBytes(kWidth) * kHeight);
    f.bmiHeader.biClrUsed = 256;
    for (int i = 0; i < 256; ++i)
        f.bmiColors[i].rgbRed = f.bmiColors[i].rgbGreen = f.bmiColors[i].rgbBlue = BYTE(i);
    return f;
}

void BM_AddAviFrame(benchmark::State& state)
{
    const std::vector<std::uint8_t>& pixels = Pixels();
    const std::string path = Folder() + "/bench_video.avi";
    std::unique_ptr<CAVIGenerator> writer;
    int inFile = kFramesPerFile;
    for (auto _ : state) {
        if (inFile == kFramesPerFile) {
            state.PauseTiming();
            if (writer)
                writer->CloseAviFile();
            writer = std::make_unique<CAVIGenerator>();
            writer->FrameRate = 8;
            writer->SetFrameFormat(Format());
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
    const std::string path = Folder() + "/bench_plain_video.raw";
    int fd = -1;
    int inFile = kFramesPerFile;
    for (auto _ : state) {
        if (inFile == kFramesPerFile) {
            state.PauseTiming();
            if (fd >= 0)
                ::close(fd);
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            inFile = 0;
            state.ResumeTiming();
            if (fd < 0) {
                state.SkipWithError(std::strerror(errno));
                break;
            }
        }
        const std::uint8_t* p = pixels.data();
        std::uint64_t left = kBytes;
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                break;
            }
            p += n;
            left -= static_cast<std::uint64_t>(n);
        }
        if (left != 0) {
            state.SkipWithError("write failed");
            break;
        }
        ++inFile;
    }
    if (fd >= 0)
        ::close(fd);
    ::unlink(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_PlainWriteFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
