#pragma once
// Shared pieces of the video tests: a folder of the test's own, the size of
// the temporary file a writer keeps there, and a grey 8-bit frame header as
// the recording builds it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "output/AVIGenerator.h"
#include "output/AtomicFile.h"
#include "support/FileBytes.h"
#include "support/LittleEndian.h"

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

inline std::string ReadBytes(const std::filesystem::path& file)
{
    const std::vector<std::uint8_t> bytes = testsupport::FileBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// What the station's writer has in its temporary file after `frames`
// frames of width x height (every byte of frame k is k + 1): what a
// station killed at that moment leaves. The writer itself then completes
// its file, which goes.
inline std::string RecordingLeftBehind(const std::filesystem::path& dir, int width, int height, int frames)
{
    CAVIGenerator writer;
    writer.FrameRate = 8;
    writer.SetFrameFormat(GreyFormat(width, height));
    writer.FileName = (dir / "writing.avi").string();
    EXPECT_EQ(writer.OpenAviFile(), AVIERR_OK) << writer.LastError;
    std::vector<std::uint8_t> frame(std::size_t(width) * std::size_t(height));
    for (int k = 0; k < frames; ++k) {
        std::fill(frame.begin(), frame.end(), std::uint8_t(k + 1));
        EXPECT_EQ(writer.AddFrame(frame.data()), AVIERR_OK);
    }
    std::string bytes;
    for (const std::string& temporary : AtomicFile::TemporaryFilesFor(writer.FileName))
        bytes = ReadBytes(temporary);
    writer.CloseAviFile();
    std::filesystem::remove(dir / "writing.avi");
    return bytes;
}

}  // namespace videotest
