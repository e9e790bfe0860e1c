// The hand-over to Vexa of a full 16-bit sensor frame (5472 x 3648) to the
// receiver program (vexa_receiver, reading and dropping the pixels in its
// own process), beside a plain socket write of the same request bytes to
// the same receiver; and the peak memory the hand-over adds to the station.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchNoise.h"
#include "BenchWindow.h"
#include "ProcessClock.h"
#include "app/digitallumora.h"
#include "output/VexaExport.h"
#include "platform/win/WinApi.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WindowTransport.h"
#include "tests/support/ImageRecord.h"

// Passed to posix_spawn so the receiver inherits this process's environment, including the
// XDG_RUNTIME_DIR that StartReceiver sets just before spawning it.
extern char** environ;

namespace {

constexpr std::uint32_t kWidth = 5472;
constexpr std::uint32_t kHeight = 3648;
// Bytes of one 16-bit frame: 5472 x 3648 x 2 = 39,923,712, about 38.07 MiB. The width is widened
// to 64 bits before the multiplication.
constexpr std::uint64_t kBytes16 = std::uint64_t{kWidth} * kHeight * 2;
// Size of the block handed over: a 2868-byte part in front of the pixels plus the pixels,
// 39,926,580 bytes. This still fits the uint32_t length that the plain socket request stores.
constexpr std::uint64_t kBlockBytes = 2868 + kBytes16;

pid_t g_receiver = 0;
// Filled by main before any benchmark runs. The static buffers below copy its pixels on their
// first use, which is why they are built inside the benchmarks and not when the program loads.
XI_IMG g_record;

// Peak resident memory a call adds above what was resident before it.
template <class F>
double PeakExtraMiB(F&& call)
{
    // Writing 5 to clear_refs resets the kernel's peak resident size (VmHWM) to the current
    // resident size, so the peak read after the call covers only that call.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
    const long before = probe::StatusKiB("VmRSS");
    call();
    const long peak = probe::StatusKiB("VmHWM");
    // Returns -1 when either status field cannot be read. Otherwise, for example, 400 MiB resident
    // before the call and a peak of 440 MiB give 40.
    return before < 0 || peak < 0 ? -1.0 : double(peak - before) / 1024.0;
}

void BM_ExportToVexa16(benchmark::State& state)
{
    // One call outside the timed loop gives the memory figure. Its result is not checked here; the
    // loop's first call reports a failure.
    const double extra = PeakExtraMiB([] { Capture->ExportToVexa(g_record); });
    for (auto _ : state) {
        if (Capture->ExportToVexa(g_record) != 0) {
            state.SkipWithError("not sent");
            break;
        }
    }
    // Throughput counts the whole block, not the 32-byte request header in front of it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlockBytes));
    state.counters["peak_extra_MiB"] = extra;
    state.counters["frame_MiB"] = double(kBytes16) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ExportToVexa16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The request (header and the block, already built) written to the
// receiver's socket with plain blocking calls, and its reply read.
void BM_PlainSocketWrite16(benchmark::State& state)
{
    // Built on the first run, after main has filled g_record; every byte not written stays zero.
    // Layout: a 4-byte tag, one byte at offset 4, dwData at 16, the block length at 24, and the
    // block from 32, with the pixels after its 2868-byte front part.
    static std::vector<std::uint8_t> request = [] {
        std::vector<std::uint8_t> r(32 + kBlockBytes);
        std::memcpy(r.data(), "WMSG", 4);
        r[4] = 0x4A;
        const std::uint64_t dwData = 501;
        std::memcpy(r.data() + 16, &dwData, 8);
        const std::uint32_t count = static_cast<std::uint32_t>(kBlockBytes);
        std::memcpy(r.data() + 24, &count, 4);
        std::memcpy(r.data() + 32 + 2868, g_record.bp, kBytes16);
        return r;
    }();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The receiver's socket path for the window name, which lies under the XDG_RUNTIME_DIR set by
    // StartReceiver.
    std::strcpy(address.sun_path, win::WindowSocketPath("Vexa").c_str());
    // Each call opens a fresh connection and writes in a loop, because send may take only part of
    // the bytes. It succeeds only when every byte went out and a full 12-byte reply came back.
    // MSG_NOSIGNAL makes a closed peer an error instead of a SIGPIPE.
    auto once = [&]() -> bool {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        const std::uint8_t* p = request.data();
        std::size_t left = request.size();
        while (left > 0) {
            const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        std::uint8_t reply[12];
        const bool ok = left == 0 && ::recv(fd, reply, sizeof reply, MSG_WAITALL) == 12;
        ::close(fd);
        return ok;
    };
    bool sent = true;
    // The first send is also the memory measurement. If it failed, `sent` is false and the loop
    // skips at once.
    const double extra = PeakExtraMiB([&] { sent = once(); });
    for (auto _ : state) {
        if (!sent || !(sent = once())) {
            state.SkipWithError("not sent");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlockBytes));
    state.counters["peak_extra_MiB"] = extra;
}
BENCHMARK(BM_PlainSocketWrite16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The transport alone: the same block, built once, sent with
// SendMessageTimeoutA as the hand-over sends it.
void BM_SendMessage16(benchmark::State& state)
{
    // The 2868-byte front part stays zero; only the pixels are copied in, once.
    static std::vector<std::uint8_t> block = [] {
        std::vector<std::uint8_t> b(kBlockBytes);
        std::memcpy(b.data() + 2868, g_record.bp, kBytes16);
        return b;
    }();
    // Found by its title through the platform layer; StartReceiver returned only after this window
    // appeared.
    const HWND vexa = FindWindowA(nullptr, "Vexa");
    COPYDATASTRUCT data;
    data.dwData = 501;
    data.cbData = static_cast<DWORD>(block.size());
    data.lpData = block.data();
    for (auto _ : state) {
        DWORD_PTR result = 0;
        // A zero return, which comes from a timeout after 60000 ms or from a failure, stops the
        // benchmark with an error.
        if (SendMessageTimeoutA(vexa, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, 60000,
                                &result) == 0) {
            state.SkipWithError("not sent");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlockBytes));
}
BENCHMARK(BM_SendMessage16)->Unit(benchmark::kMillisecond)->UseRealTime();

bool StartReceiver()
{
    // A runtime folder named after this process id, open to the owner only, so the receiver's
    // socket lies in a folder of this run alone. StopReceiver removes it.
    const std::string runtime =
        (std::filesystem::temp_directory_path() / ("halvorn-bench-vexa-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    char program[] = HALVORN_VEXA_RECEIVER;
    char discard[] = "--discard";
    char quiet[] = "--quiet";
    char* argv[] = {program, discard, quiet, nullptr};
    if (posix_spawn(&g_receiver, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    // Polls up to 500 times at 10 ms, about 5 s, for the receiver's window to appear.
    for (int i = 0; i < 500; ++i) {
        if (FindWindowA(nullptr, "Vexa") != nullptr)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void StopReceiver()
{
    // Sends SIGTERM and then reaps the receiver with waitpid; this is skipped when no receiver was
    // spawned.
    if (g_receiver > 0) {
        ::kill(g_receiver, SIGTERM);
        ::waitpid(g_receiver, nullptr, 0);
    }
    // Removes the runtime folder through the variable that StartReceiver set.
    std::filesystem::remove_all(std::getenv("XDG_RUNTIME_DIR"));
}

}  // namespace

int main(int argc, char** argv)
{
    // The receiver must be running before anything else starts. When it fails, StopReceiver still
    // cleans up its runtime folder.
    if (!StartReceiver()) {
        std::fprintf(stderr, "vexa_receiver did not start\n");
        StopReceiver();
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CreateMainWindow("halvorn-bench-vexa");

    // The frame is written into the station's own FrameBuffer and wrapped as g_record, so every
    // benchmark sends the same pixels.
    FillNoise14(Capture->FrameBuffer.data(), kBytes16, 99);
    g_record = ImageRecord(Capture->FrameBuffer.data(), kBytes16, XI_MONO16, kWidth, kHeight);

    const int status = RunBenchmarks(argc, argv);
    StopReceiver();
    return status;
}
