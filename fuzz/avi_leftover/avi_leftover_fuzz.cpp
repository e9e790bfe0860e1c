// The reading of what a recording's station left behind. Whatever the file
// holds: the reader stays within the file and reads at most one small piece
// per frame chunk plus blocks of 1 MB; a file it takes for a recording has
// a frame size the station records and whole frames within the file; and
// that recording, completed (its headers for the frames found, the frames,
// an index), reads back as the same frames.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "output/AviRecovery.h"

namespace {

void Require(bool holds, const char* property)
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

struct Memory {
    const std::uint8_t* data;
    std::size_t size;
    int calls = 0;
};

AviLeftover Scan(Memory& file)
{
    const AviLeftoverRead read = [&file](int, void* into, std::size_t count, std::uint64_t offset) -> ssize_t {
        ++file.calls;
        Require(offset <= file.size && count <= file.size - offset, "reads stay within the file");
        std::memcpy(into, file.data + offset, count);
        return ssize_t(count);
    };
    return ScanAviLeftover(-1, file.size, read);
}

void Put32(std::string& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(char(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Memory file{data, size};
    const AviLeftover found = Scan(file);
    const bool frames = found.state == AviLeftover::State::Frames;
    Require(frames || found.frames == 0, "frames only in a recording");
    Require(found.state != AviLeftover::State::Unreadable && found.state != AviLeftover::State::Recovered &&
                found.state != AviLeftover::State::NotCompleted,
            "reading memory fails nowhere and writes nothing");
    Require(std::uint64_t(file.calls) <= 3 + found.frames + (size >> 20), "one read a chunk, or blocks of 1 MB");
    if (!frames)
        return 0;

    Require(found.video && found.width >= 1 && found.height >= 1 && found.width <= 0x7FFFFFFFu &&
                found.height <= 0x7FFFFFFFu,
            "a frame size the station records");
    const std::uint64_t image = StationAviFrameBytes(found.width, found.height);
    const std::uint64_t end = kStationAviHeaderBytes + (8 + image) * found.frames;
    Require(image <= 0x7FFFFFFFu && end <= size, "whole frames within the file");

    // Completed as the recovery completes it.
    const auto header = StationAviHeader(found.width, found.height, found.frames);
    std::string complete(header.begin(), header.end());
    complete.append(reinterpret_cast<const char*>(data) + kStationAviHeaderBytes,
                    std::size_t(end) - kStationAviHeaderBytes);
    Put32(complete, 0x31786469);  // "idx1"
    Put32(complete, 16 * found.frames);
    for (std::uint32_t k = 0; k < found.frames; ++k) {
        Put32(complete, 0x62643030);  // "00db"
        Put32(complete, 0x10);
        Put32(complete, std::uint32_t(4 + (8 + image) * k));
        Put32(complete, std::uint32_t(image));
    }
    Memory again{reinterpret_cast<const std::uint8_t*>(complete.data()), complete.size()};
    const AviLeftover back = Scan(again);
    Require(back.state == AviLeftover::State::Frames && back.frames == found.frames && back.width == found.width &&
                back.height == found.height,
            "a completed recording reads back as the same frames");
    return 0;
}
