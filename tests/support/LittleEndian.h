#pragma once
// Fields of the files the station writes (RIFF, bitmaps) as their bytes,
// for tests that build or patch such files by hand.
#include <cstdint>
#include <string>

namespace testsupport {

inline std::string Le32(std::uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

}  // namespace testsupport
