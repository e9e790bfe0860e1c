#pragma once
// Shared pieces of the video tests: a folder of the test's own, the size of
// the temporary file a writer keeps there, and a grey 8-bit frame header as
// the recording builds it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

#include "output/AVIGenerator.h"

namespace videotest {

inline std::filesystem::path TestFolder(const std::string& what)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("halvorn-video-" + std::to_string(::getpid()) + "-" + what + "-" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::set<std::string> FilesIn(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Size of the one temporary file the folder holds while a file is open.
inline std::uintmax_t TemporarySize(const std::filesystem::path& dir)
{
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().front() == '.')
            return std::filesystem::file_size(e.path());
    return 0;
}

// 8 bits, bottom-up rows padded to 4 bytes, the 256-entry grey table.
inline BITMAPINFO GreyFormat(int width, int height)
{
    return AviGreyFrameFormat(std::uint32_t(width), std::uint32_t(height));
}

}  // namespace videotest
