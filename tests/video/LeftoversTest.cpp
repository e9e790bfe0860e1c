// The tidy of an image folder with the program's windows: each kind of
// leftover handled as what it is and named in the log as far as it is
// known, a read that fails leaving the file as it is, and, on a folder of a
// network share (whose locks never refuse their own process), the
// station's own running recording left alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "VideoFixture.h"
#include "output/AviRecovery.h"
#include "output/Leftovers.h"

namespace fs = std::filesystem;
using testsupport::Le32;
using videotest::FilesIn;
using videotest::ReadBytes;
using videotest::RecordingLeftBehind;
using videotest::WriteBytes;

namespace {

class LeftoversTest : public VideoFixture {
protected:
    void TearDown() override
    {
        SetLeftoverRead({});
        AtomicFile::UseRecordLocks(false);
        VideoFixture::TearDown();
    }

    static std::size_t LogLinesContaining(const std::string& text)
    {
        std::size_t n = 0;
        for (const String& line : Debug->Memo1->Lines()->Items())
            n += line.find(text) != String::npos;
        return n;
    }
    static std::size_t LogLinesStartingWith(const std::string& text)
    {
        std::size_t n = 0;
        for (const String& line : Debug->Memo1->Lines()->Items())
            n += line.rfind(text, 0) == 0;
        return n;
    }

    fs::path Plant(const std::string& name, const std::string& bytes) const
    {
        WriteBytes(folder_ / name, bytes);
        return folder_ / name;
    }
};

TEST_F(LeftoversTest, EachLeftoverIsHandledAsWhatItIsAndLoggedAsFarAsItIsKnown)
{
    const std::string recording = RecordingLeftBehind(folder_, 6, 4, 3);
    const fs::path half = Plant(".Clip_1.tif.halvorn-Half01", std::string("II*\0", 4) + "half an image");
    const fs::path cut = Plant(".Clip_2.avi.halvorn-Cut001", recording + "00db");
    std::string tall = recording;
    tall.replace(68, 4, Le32(0x80000000u));
    const fs::path planted = Plant(".Clip_3.avi.halvorn-Tall01", tall);
    const fs::path headers = Plant(".Clip_4.avi.halvorn-Head01", recording.substr(0, kStationAviHeaderBytes));
    // A file this station is writing.
    AtomicFile writing(In("Clip_5.tif"));
    ASSERT_TRUE(writing.Create());
    ASSERT_TRUE(writing.Write("II*", 3));

    ClearLeftovers(folder_.string());

    EXPECT_EQ(LogLinesContaining("Removed " + half.string() + ", a temporary file that no running station held"), 1u);
    EXPECT_EQ(LogLinesContaining("Recovered " + In("Clip_2.avi") + " (3 frames) from an unfinished recording"), 1u);
    EXPECT_EQ(LogLinesContaining("Left " + planted.string() +
                                 " as it is: it is not a recording of this station (frame height -2147483648)"),
              1u);
    EXPECT_EQ(LogLinesContaining("Removed " + headers.string() +
                                 ", a recording without a whole frame that no running station held"),
              1u);
    EXPECT_EQ(LogLinesContaining(writing.TempPath()), 0u);
    EXPECT_EQ(LogLinesContaining("left unfinished by a station"), 0u) << "nothing is said that is not known";
    EXPECT_EQ(FilesIn(folder_), (std::set<std::string>{"Clip_2.avi", planted.filename().string(),
                                                        fs::path(writing.TempPath()).filename().string()}));
    EXPECT_TRUE(ReadBytes(planted) == tall);
    EXPECT_EQ(riff::Read(In("Clip_2.avi")).totalFrames, 3u);
    ASSERT_TRUE(writing.Commit());
}

// A read that fails, in the headers or in the frames, leaves the leftover
// as it was and the log says so; once the file reads again, the next tidy
// completes it whole.
TEST_F(LeftoversTest, AReadThatFailsLeavesTheRecordingAsItIsAndSaysSo)
{
    const std::string recording = RecordingLeftBehind(folder_, 640, 480, 3);
    for (const std::uint64_t failAt : {std::uint64_t{100}, kStationAviHeaderBytes + 2 * (8 + 640 * 480)}) {
        SCOPED_TRACE(failAt);
        const fs::path leftover = Plant(".Clip_7.avi.halvorn-Read01", recording);
        struct stat planted {};
        ASSERT_EQ(::stat(leftover.c_str(), &planted), 0);
        // Reads of this one file fail where they reach the byte.
        SetLeftoverRead([&](int fd, void* into, std::size_t count, std::uint64_t offset) -> ssize_t {
            struct stat info {};
            if (::fstat(fd, &info) == 0 && info.st_ino == planted.st_ino && failAt >= offset &&
                failAt < offset + count) {
                errno = EIO;
                return -1;
            }
            return PlainAviLeftoverRead(fd, into, count, offset);
        });
        Debug->Memo1->Lines()->Clear();
        ClearLeftovers(folder_.string());
        EXPECT_EQ(LogLinesContaining("Could not read " + leftover.string() + " (" + std::strerror(EIO) +
                                     "); it is left as it is"),
                  1u);
        EXPECT_EQ(LogLinesContaining("Recovered"), 0u);
        EXPECT_EQ(LogLinesContaining("Removed"), 0u);
        EXPECT_TRUE(ReadBytes(leftover) == recording) << "neither removed nor cut";
        EXPECT_FALSE(fs::exists(In("Clip_7.avi")));

        SetLeftoverRead({});
        ClearLeftovers(folder_.string());
        EXPECT_EQ(LogLinesContaining("Recovered " + In("Clip_7.avi") + " (3 frames)"), 1u);
        EXPECT_EQ(riff::Read(In("Clip_7.avi")).totalFrames, 3u);
        fs::remove(In("Clip_7.avi"));
    }
}

// On a network share the lock of the station's own recording does not keep
// the station off it. A tidy of the folder in the middle of the recording
// (a new image folder, a second recording's start, a station's start) must
// leave it running: the video comes out complete with every frame, and
// nothing was "recovered".
TEST_F(LeftoversTest, OnANetworkShareATidyDuringARecordingLeavesItRunning)
{
    AtomicFile::UseRecordLocks(true);
    OpenCamera();
    ASSERT_TRUE(Capture->OpenAviRecording());
    std::vector<std::vector<std::uint8_t>> shot;
    for (int k = 0; k < 2; ++k)
        shot.push_back(RecordOne());
    ClearLeftovers(folder_.string());
    EXPECT_TRUE(Capture->Recording);
    for (int k = 0; k < 2; ++k)
        shot.push_back(RecordOne());
    ClearLeftovers(folder_.string());
    Capture->StopAviRecording();
    EXPECT_EQ(LogLinesContaining("Recovered"), 0u);
    EXPECT_EQ(LogLinesStartingWith("Removed"), 0u);
    EXPECT_EQ(FilesIn(folder_), std::set<std::string>{"Clip_5.avi"});
    const riff::AviFile f = riff::Read(In("Clip_5.avi"));
    ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
    ASSERT_EQ(f.totalFrames, 4u);
    for (std::size_t k = 0; k < shot.size(); ++k)
        EXPECT_TRUE(f.TopDownFrame(k) == shot[k]) << "frame " << k;
}

}  // namespace
