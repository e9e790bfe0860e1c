#pragma once
// Shared pieces of the video tests: a folder of the test's own and a grey
// 8-bit frame header as the recording builds it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

#include "platform/win/WinGdi.h"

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

// 8 bits, bottom-up rows padded to 4 bytes, the 256-entry grey table.
inline BITMAPINFO GreyFormat(int width, int height)
{
    BITMAPINFO f;
    std::memset(static_cast<void*>(&f), 0, sizeof f);
    f.bmiHeader.biSize = 40;
    f.bmiHeader.biWidth = width;
    f.bmiHeader.biHeight = height;
    f.bmiHeader.biPlanes = 1;
    f.bmiHeader.biBitCount = 8;
    f.bmiHeader.biSizeImage = DWORD((8 * width + 31) / 32 * 4 * height);
    f.bmiHeader.biClrUsed = 256;
    for (int i = 0; i < 256; ++i)
        f.bmiColors[i].rgbRed = f.bmiColors[i].rgbGreen = f.bmiColors[i].rgbBlue = BYTE(i);
    return f;
}

}  // namespace videotest
