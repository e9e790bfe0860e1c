#pragma once
// A whole file's bytes, read in large blocks. The tests read back frames and
// videos of tens of megabytes; taken a character at a time through a stream
// iterator, as the sanitizers build it, one such file costs seconds.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace testsupport {

// Empty when the file cannot be opened.
inline std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path)
{
    std::vector<std::uint8_t> bytes;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return bytes;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec)
        bytes.reserve(static_cast<std::size_t>(size));
    // In blocks until the end, whatever the size said: a file that grew or
    // a special file still reads whole.
    constexpr std::size_t kBlock = std::size_t(1) << 20;
    for (;;) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kBlock);
        in.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(kBlock));
        bytes.resize(at + static_cast<std::size_t>(in.gcount()));
        if (!in)
            break;
    }
    return bytes;
}

}  // namespace testsupport
