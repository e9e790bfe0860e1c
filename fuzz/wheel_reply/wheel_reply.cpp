// Fuzzes the colour module's status parser the way the station meets it: the
// input plays the wheel on the master side of a pseudo-terminal whose slave
// the filter wheel object opens as COM 4 (HALVORN_SERIAL_DIR), through the
// real link and port code, and the wheel is polled as its timer polls it.
//
// The input is a list of steps, each led by one byte:
//   low two bits 0 or 1: a reply; the next byte is its length, then the bytes
//   2: a command; the next byte, as a signed number, is the filter code
//   3: bit 2 set: read what the station sent; clear: connect again
// A port that does not drain takes tens of KiB of commands to reach; the
// serial tests cover it.
//
// Checked after every step: position 0..4 and moving 0/1 as the pair rules
// give them for exactly the bytes each poll should have taken (all waiting,
// unless only one byte waits); the link's buffer within bounds; no
// call waits for the line; the wheel never hears a letter without its 'O'.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "camera/Simplelink.h"

namespace {

constexpr int kPort = 4;
constexpr auto kCallLimit = std::chrono::seconds(2);  // a call that waited for the line

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "wheel_reply: %s\n", what);
    std::abort();
}

void Check(bool ok, const char* what)
{
    if (!ok)
        Fail(what);
}

// The pair rules, written from the protocol rather than from the parser.
struct Model {
    std::int32_t position = 0;
    std::uint8_t moving = 0;
    std::string waiting;  // bytes at the link not yet taken by a poll

    static std::int32_t Code(char c)
    {
        switch (c) {
        case 'C': return 1;
        case 'G': return 2;
        case 'B': return 3;
        case 'R': return 4;
        default: return 0;
        }
    }

    // A poll takes everything waiting unless only one byte waits.
    void Poll()
    {
        if (waiting.size() < 2)
            return;
        for (std::size_t i = 1; i < waiting.size(); ++i) {
            const char first = waiting[i - 1];
            const char second = waiting[i];
            if (Code(first) != 0 && (Code(second) != 0 || second == 'M')) {
                position = Code(first);
                moving = (second != first && first != 'G') ? 1 : 0;
            }
        }
        waiting.clear();
    }
};

struct Rig {
    std::string dir;
    std::string link;
    int master = -1;
    CFilterWheel wheel;
    Model model;
    bool afterO = false;  // the last byte the wheel heard was 'O'

    Rig()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("halvorn-fuzz-" + std::to_string(::getpid()) + "-XXXXXX"))
                .string();
        Check(::mkdtemp(pattern.data()) != nullptr, "no temporary folder");
        dir = pattern;
        ::setenv("HALVORN_SERIAL_DIR", dir.c_str(), 1);
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        Check(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0, "no pseudo-terminal");
        termios tio {};
        Check(::tcgetattr(master, &tio) == 0, "master attributes");
        ::cfmakeraw(&tio);  // nothing echoed back, nothing translated
        Check(::tcsetattr(master, TCSANOW, &tio) == 0, "master attributes");
        char slave[128];
        Check(::ptsname_r(master, slave, sizeof slave) == 0, "no slave name");
        link = dir + "/COM" + std::to_string(kPort);
        Check(::symlink(slave, link.c_str()) == 0, "no COM link");
    }

    ~Rig()
    {
        wheel.Close();
        ::close(master);
        ::unlink(link.c_str());
        ::rmdir(dir.c_str());
    }

    void Connect()
    {
        Check(model.waiting.empty(), "connect with bytes waiting");
        Check(wheel.Connect(kPort, 9600), "connect failed");
        model.position = 0;
        model.moving = 0;
        Invariants();
    }

    void Invariants() const
    {
        Check(wheel.position >= 0 && wheel.position <= 4, "position out of range");
        Check(wheel.moving <= 1, "moving not 0 or 1");
        Check(wheel.connected == 1 && wheel.link.IsOpen(), "link lost");
        Check(wheel.link.readIndex <= wheel.link.readFill && wheel.link.readFill <= SerialReadBufferSize,
              "read buffer out of bounds");
        Check(wheel.position == model.position, "position differs from the pair rules");
        Check(wheel.moving == model.moving, "moving differs from the pair rules");
    }

    // Waits until the link sees every byte sent; the kernel hands them over
    // on a worker of its own.
    void AwaitArrival()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            const std::uint32_t arrived = wheel.link.BytesAvailable();
            if (arrived == model.waiting.size())
                return;
            Check(arrived < model.waiting.size(), "more bytes at the link than sent");
            Check(std::chrono::steady_clock::now() < deadline, "sent bytes never arrived");
            std::this_thread::yield();
        }
    }

    void Poll()
    {
        const auto start = std::chrono::steady_clock::now();
        wheel.PollStatus();
        Check(std::chrono::steady_clock::now() - start < kCallLimit, "poll held the caller");
        model.Poll();
        Check(wheel.link.BytesAvailable() == model.waiting.size(), "poll took other bytes than were waiting");
        Invariants();
    }

    void Reply(const std::uint8_t* bytes, std::size_t size)
    {
        // The master is non-blocking: while the kernel's worker has not yet
        // moved earlier bytes on (a loaded machine), a write may be refused
        // for now. Wait for room, within a bound, rather than call it lost.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t put = ::write(master, bytes + done, size - done);
            if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
                Check(std::chrono::steady_clock::now() < deadline, "reply not taken");
                pollfd room{master, POLLOUT, 0};
                ::poll(&room, 1, 50);
                continue;
            }
            Check(put > 0, "reply not taken");
            done += static_cast<std::size_t>(put);
        }
        model.waiting.append(reinterpret_cast<const char*>(bytes), size);
        AwaitArrival();
        Poll();
    }

    void Command(int code)
    {
        const std::int32_t position = wheel.position;
        const std::uint8_t moving = wheel.moving;
        const auto start = std::chrono::steady_clock::now();
        const bool sent = wheel.SelectFilter(code);
        Check(std::chrono::steady_clock::now() - start < kCallLimit, "command waited for the line");
        Check(!sent || (code >= 1 && code <= 4), "a command outside 1..4 reported sent");
        Check(!sent || wheel.stalled == 0, "a sent command left the wheel stalled");
        Check(wheel.position == position && wheel.moving == moving, "a command changed the reported state");
        Invariants();
    }

    // Reads what the station sent: only 'O' and filter letters, each letter
    // right after an 'O'.
    void Drain()
    {
        std::uint8_t buf[4096];
        for (;;) {
            const ssize_t got = ::read(master, buf, sizeof buf);
            if (got <= 0)
                return;
            for (ssize_t i = 0; i < got; ++i) {
                const char c = static_cast<char>(buf[i]);
                if (c == 'O') {
                    afterO = true;
                    continue;
                }
                Check(Model::Code(c) != 0, "the station sent a byte that is no command");
                Check(afterO, "the station sent a letter without its 'O'");
                afterO = false;
            }
        }
    }

    // Leaves nothing waiting: a lone waiting byte gets a partner that pairs
    // with nothing.
    void Settle()
    {
        if (model.waiting.size() == 1) {
            const std::uint8_t x = 'x';
            Reply(&x, 1);
        }
        Check(model.waiting.empty(), "bytes left waiting");
    }
};

Rig* TheRig = nullptr;

void Teardown()
{
    delete TheRig;
    TheRig = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    TheRig = new Rig();
    std::atexit(Teardown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Rig& rig = *TheRig;
    // Every input starts from a fresh connection with an empty line.
    rig.Drain();
    rig.afterO = false;
    rig.Connect();

    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t op = data[at++];
        switch (op & 3) {
        case 0:
        case 1: {
            const std::size_t want = at < size ? data[at++] : 0;
            const std::size_t n = std::min(want, size - at);
            rig.Reply(data + at, n);
            at += n;
            break;
        }
        case 2: {
            const int code = at < size ? static_cast<std::int8_t>(data[at++]) : 0;
            rig.Command(code);
            break;
        }
        default:
            if (op & 4) {
                rig.Drain();
            } else {
                rig.Settle();
                rig.Connect();
            }
            break;
        }
    }
    rig.Settle();
    return 0;
}
