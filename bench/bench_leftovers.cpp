// Completing what stations left behind, as a start meets it: a planted
// leftover of 80 MB (ten million empty frame chunks behind headers for
// 640 x 480 frames), a recording of 200 frames of 640 x 480 cut in its last
// frame, and 80 MB of the smallest frames a recording can hold (4 x 1
// pixels: 6.99 million chunks, whose index is 112 MB). Each is recovered
// through the station's tidy of its folder; the counters give the file's
// size and how far the resident memory rose above where it stood (peak,
// reset before each run). The files lie in the folder of this program, or
// HALVORN_BENCH_DIR when set.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "output/AviRecovery.h"
#include "output/Leftovers.h"

namespace {

namespace fs = std::filesystem;

std::string Le32(std::uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Writes the headers for width x height and then `chunks` copies of
// `chunk`, a block at a time.
void Plant(const fs::path& file, std::uint32_t width, std::uint32_t height, const std::string& chunk,
           std::uint64_t chunks, const std::string& tail = {})
{
    const auto header = StationAviHeader(width, height, 0);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    std::string block;
    const std::uint64_t perBlock = std::max<std::uint64_t>(1, (1u << 20) / chunk.size());
    for (std::uint64_t k = 0; k < perBlock; ++k)
        block += chunk;
    for (std::uint64_t left = chunks; left > 0;) {
        const std::uint64_t n = std::min(left, perBlock);
        out.write(block.data(), std::streamsize(n * chunk.size()));
        left -= n;
    }
    out << tail;
}

// Resident and peak resident memory of this process, in kB.
std::uint64_t StatusKb(const char* field)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    std::uint64_t kb = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0)
            kb = std::strtoull(line + n, nullptr, 10);
    std::fclose(f);
    return kb;
}

// The peak resident memory starts again from the memory in use now.
void ResetPeak()
{
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

struct Case {
    const char* name;
    std::uint32_t width, height;
    std::string chunk;
    std::uint64_t chunks;
    std::string tail;
};

const Case& CaseOf(int index)
{
    static const std::string frame640 = "00db" + Le32(640 * 480) + std::string(640 * 480, '\x40');
    static const Case cases[] = {
        {"planted empty chunks", 640, 480, "00db" + Le32(0), 10000000, {}},
        {"recording of 200 frames", 640, 480, frame640, 200, frame640.substr(0, 1000)},
        {"smallest frames", 4, 1, "00db" + Le32(4) + "pixl", 80000000 / 12, {}},
    };
    return cases[index];
}

void BM_RecoverAtStart(benchmark::State& state)
{
    const Case& c = CaseOf(int(state.range(0)));
    state.SetLabel(c.name);
    const fs::path folder = BenchFolder() + "/bench_leftovers";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path leftover = folder / ".Halvorn_1.avi.halvorn-Bench1";
    std::uint64_t bytes = 0;
    std::uint64_t rise = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(folder / "Halvorn_1.avi");
        if (!fs::exists(leftover))
            Plant(leftover, c.width, c.height, c.chunk, c.chunks, c.tail);
        bytes = fs::file_size(leftover);
        // The file read from the page cache, as right after a crash.
        {
            const int fd = ::open(leftover.c_str(), O_RDONLY);
            std::vector<char> sink(1 << 20);
            while (fd >= 0 && ::read(fd, sink.data(), sink.size()) > 0) {
            }
            if (fd >= 0)
                ::close(fd);
        }
        const std::uint64_t before = StatusKb("VmRSS:");
        ResetPeak();
        state.ResumeTiming();
        ClearLeftovers(folder.string());
        state.PauseTiming();
        const std::uint64_t peak = StatusKb("VmHWM:");
        rise = std::max(rise, peak > before ? peak - before : 0);
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.counters["memory_rise_MB"] = double(rise) / 1e3;
    fs::remove_all(folder);
}
BENCHMARK(BM_RecoverAtStart)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
