#include "SimWheel.h"

#include "camera/Simplelink.h"
#include "platform/serial/Serial.h"
#include "serial/WaitUntil.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <unistd.h>

bool FillLine(CSimpleLink& link)
{
    // A pseudo-terminal holds some tens of KiB, kept in blocks: a large write
    // can be refused while a small one still fits, so the port is full only
    // once a single byte is refused. The kernel moves bytes on towards the
    // reader behind the writer's back, making room again until the reader's
    // own buffer is full too: the port is full once a pause frees nothing.
    // A port still taking bytes after many times that drains after all.
    const std::string filler(4096, 'Z');
    std::size_t total = 0;
    constexpr std::size_t kLimit = std::size_t(16) << 20;
    for (;;) {
        const std::size_t before = total;
        while (total < kLimit && link.Write(filler.data(), static_cast<std::uint32_t>(filler.size())))
            total += filler.size();
        while (total < kLimit && link.Write(filler.data(), 1))
            ++total;
        if (total >= kLimit)
            return false;
        if (total == before)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool Arrive(SimWheel& peer, CSimpleLink& link, const std::string& bytes, std::chrono::milliseconds timeout)
{
    const std::uint32_t before = link.BytesAvailable();
    peer.Send(bytes);
    return WaitUntil([&] { return link.BytesAvailable() >= before + bytes.size(); }, timeout);
}

bool AnsweredWithinAProbe(const SimWheel& wheel, std::size_t command)
{
    const std::vector<std::chrono::milliseconds> times = wheel.AnswerTimes();
    return command < times.size() && times[command] <= std::chrono::milliseconds(100);
}

// ---- ScopedSerialDir ---------------------------------------------------------

ScopedSerialDir::ScopedSerialDir()
{
    if (const char* old = std::getenv("HALVORN_SERIAL_DIR")) {
        previous_ = old;
        hadPrevious_ = true;
    }
    const auto base = std::filesystem::temp_directory_path() / "halvorn-serial-XXXXXX";
    std::string pattern = base.string();
    if (::mkdtemp(pattern.data()))
        dir_ = pattern;
    ::setenv("HALVORN_SERIAL_DIR", dir_.c_str(), 1);
}

ScopedSerialDir::~ScopedSerialDir()
{
    if (hadPrevious_)
        ::setenv("HALVORN_SERIAL_DIR", previous_.c_str(), 1);
    else
        ::unsetenv("HALVORN_SERIAL_DIR");
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);  // links are removed, not followed
    }
}

// Without a folder of our own the port's path would be a real device.
bool ScopedSerialDir::Link(int port, const std::string& target) const
{
    if (dir_.empty())
        return false;
    const std::string path = SerialPortPath(port);
    ::unlink(path.c_str());
    return ::symlink(target.c_str(), path.c_str()) == 0;
}

bool ScopedSerialDir::PlainFile(int port) const
{
    if (dir_.empty())
        return false;
    std::ofstream file(SerialPortPath(port));
    return static_cast<bool>(file);
}
