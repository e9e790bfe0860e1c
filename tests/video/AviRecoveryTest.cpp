// Completing what a recording's station left behind, read through a read
// function the test controls: a read that fails is never the end of the
// file, a file that is not what the station's writer writes is left as it
// is, and the work follows the file, not what its fields claim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "RiffWalker.h"
#include "VideoTestSupport.h"
#include "output/AtomicFile.h"
#include "output/AviRecovery.h"
#include "platform/avifile/VfwSim.h"

namespace fs = std::filesystem;
using State = AviLeftover::State;
using testsupport::Le32;
using videotest::ReadBytes;
using videotest::RecordingLeftBehind;
using videotest::WriteBytes;

namespace {

std::string Le16(std::uint32_t v)
{
    return Le32(v).substr(0, 2);
}

// The reads a recovery makes, counted, with the failures a test puts in.
struct Reads {
    int calls = 0;
    std::uint64_t bytes = 0;
    // EIO for a read whose range holds this byte.
    std::uint64_t failAt = UINT64_MAX;
    // EINTR for this many calls first.
    int interruptions = 0;
    // At most this many bytes a call.
    std::size_t most = SIZE_MAX;
    // The end of the file here, whatever its size said.
    std::uint64_t endAt = UINT64_MAX;

    AviLeftoverRead Function()
    {
        return [this](int fd, void* into, std::size_t count, std::uint64_t offset) -> ssize_t {
            ++calls;
            if (interruptions > 0) {
                --interruptions;
                errno = EINTR;
                return -1;
            }
            if (failAt >= offset && failAt < offset + count) {
                errno = EIO;
                return -1;
            }
            if (offset >= endAt)
                return 0;
            count = std::size_t(std::min<std::uint64_t>({count, most, endAt - offset}));
            const ssize_t n = ::pread(fd, into, count, off_t(offset));
            if (n > 0)
                bytes += std::uint64_t(n);
            return n;
        };
    }
};

class AviRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vfwsim::Reset();
        dir_ = videotest::TestFolder("recovery");
    }
    void TearDown() override
    {
        vfwsim::Reset();
        fs::remove_all(dir_);
    }

    // The leftover planted under a temporary name for "clip.avi", taken
    // over, and what recovering it through `reads` gives; the file's bytes
    // afterwards in `after` when it was left with the caller.
    AviLeftover Recover(const std::string& bytes, Reads* reads = nullptr, std::string* after = nullptr)
    {
        const fs::path leftover = dir_ / ".clip.avi.halvorn-Left01";
        WriteBytes(leftover, bytes);
        const std::unique_ptr<AtomicFile> taken = AtomicFile::TakeOver(leftover.string());
        EXPECT_NE(taken, nullptr);
        if (!taken)
            return {};
        const AviLeftover found = reads ? RecoverAviLeftover(*taken, reads->Function()) : RecoverAviLeftover(*taken);
        if (found.state != State::Recovered) {
            taken->Release();
            if (after)
                *after = ReadBytes(leftover);
            fs::remove(leftover);
        }
        return found;
    }

    fs::path Video() const { return dir_ / "clip.avi"; }

    fs::path dir_;
};

// A read that fails (EIO) anywhere: in the headers, in the stream's format,
// at a frame's chunk, after the frames. Frames large enough to be found by
// their chunk headers alone, and small ones read in blocks, in turn. The
// leftover stays as it was, byte for byte, and no video appears; without
// the failure the same leftover gives its three frames.
TEST_F(AviRecoveryTest, AReadThatFailsLeavesTheLeftoverAsItIs)
{
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{6, 4}, Size{640, 480}}) {
        const std::uint64_t stride = 8 + videotest::GreyFormat(size.width, size.height).bmiHeader.biSizeImage;
        // Three whole frames and a fourth cut in its data.
        const std::string whole = RecordingLeftBehind(dir_, size.width, size.height, 4);
        const std::string bytes = whole.substr(0, kStationAviHeaderBytes + 3 * stride + 12);
        struct Case {
            const char* what;
            std::uint64_t at;
        };
        const Case cases[] = {{"the RIFF header", 0},
                              {"the stream format", 200},
                              {"the first frame's chunk", kStationAviHeaderBytes},
                              {"the third frame's chunk", kStationAviHeaderBytes + 2 * stride + 4},
                              {"the frame cut short", kStationAviHeaderBytes + 3 * stride + 2}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", " + c.what);
            Reads reads;
            reads.failAt = c.at;
            std::string after;
            const AviLeftover found = Recover(bytes, &reads, &after);
            EXPECT_EQ(found.state, State::Unreadable);
            EXPECT_EQ(found.error, EIO);
            EXPECT_EQ(found.Reason(), std::strerror(EIO));
            EXPECT_TRUE(after == bytes) << "the leftover is not cut";
            EXPECT_FALSE(fs::exists(Video()));
        }
        // A file that got shorter than it was while it was read.
        {
            Reads reads;
            reads.endAt = kStationAviHeaderBytes + stride;
            std::string after;
            const AviLeftover found = Recover(bytes, &reads, &after);
            EXPECT_EQ(found.state, State::Unreadable);
            EXPECT_EQ(found.Reason(), "it got shorter while it was read");
            EXPECT_TRUE(after == bytes);
        }
        // An interrupted call and short reads are no failure.
        Reads reads;
        reads.interruptions = 2;
        reads.most = 7;
        const AviLeftover found = Recover(bytes, &reads);
        EXPECT_EQ(found.state, State::Recovered);
        EXPECT_EQ(found.frames, 3u);
        const riff::AviFile f = riff::Read(Video());
        ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
        EXPECT_EQ(f.totalFrames, 3u);
        EXPECT_EQ(f.TopDownFrame(2), std::vector<std::uint8_t>(std::size_t(size.width) * size.height, 3));
        fs::remove(Video());
    }
}

// Every field of the headers as the station's writer sets it for the frame
// size and count they give, and nothing but whole frames of that size
// after them: a leftover that differs anywhere is someone else's, left
// alone, with what differs named. A height of -2147483648 is one of them.
TEST_F(AviRecoveryTest, ALeftoverThatIsNotWhatTheStationWritesIsLeftAlone)
{
    const int w = 6, h = 4;  // 32 bytes a frame, 40 a chunk
    const std::string bytes = RecordingLeftBehind(dir_, w, h, 3);
    ASSERT_EQ(bytes.size(), kStationAviHeaderBytes + 3 * 40);
    struct Case {
        const char* what;
        std::size_t at;
        std::string put;
        std::string detail;
    };
    const std::size_t chunks = kStationAviHeaderBytes;
    const Case cases[] = {
        {"a frame height of -2147483648", 68, Le32(0x80000000u), "frame height -2147483648"},
        {"a frame width of 0", 64, Le32(0), "frame width 0"},
        {"frames larger than an AVI file", 64, Le32(0x7FFFFFFFu), "frame size 2147483647 x 4"},
        {"rows running top-down", 180, Le32(std::uint32_t(-4)), "biHeight at byte 180"},
        {"16 bits per pixel", 186, Le16(16), "biBitCount at byte 186"},
        {"30 frames per second", 132, Le32(30), "rate at byte 132"},
        {"another handler", 112, "MJPG", "handler at byte 112"},
        {"a colour table that is not grey", 212 + 4 * 7, Le32(0x00FF0000u), "colour table at byte 240"},
        {"more frames than an AVI file holds", 48, Le32(0xFFFFFFFFu), "frame count 4294967295"},
        {"a frame count the frames do not bear out", 48, Le32(2), "RIFF size at byte 4"},
        {"an empty chunk in place of the third frame", chunks + 2 * 40 + 4, Le32(0), "chunk at byte 1328"},
        {"a chunk of another kind after the first frame", chunks + 40, "JUNK", "chunk at byte 1288"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string planted = bytes;
        planted.replace(c.at, c.put.size(), c.put);
        std::string after;
        const AviLeftover found = Recover(planted, nullptr, &after);
        EXPECT_EQ(found.state, State::NotOurs);
        EXPECT_TRUE(found.video);
        EXPECT_EQ(found.detail, c.detail);
        EXPECT_TRUE(after == planted) << "left as it is";
        EXPECT_FALSE(fs::exists(Video()));
    }
    // Zeros after the frames are what a cut power leaves: the frames before
    // them are the recording.
    const AviLeftover found = Recover(bytes + std::string(4096, '\0'));
    EXPECT_EQ(found.state, State::Recovered);
    EXPECT_EQ(found.frames, 3u);
    EXPECT_TRUE(riff::Read(Video()).Ok());
}

// The work of a recovery follows the file. A planted leftover of 100,000
// empty chunks behind headers for 640 x 480 frames is refused at its first
// chunk; a recording of large frames is read by its chunk headers alone
// (one small read a frame, never the pixels); one of small frames in
// blocks of 1 MB. Nothing is kept per frame: the index goes to the file as
// it is made.
TEST_F(AviRecoveryTest, TheWorkOfARecoveryIsBoundedByTheFile)
{
    const auto header = [](std::uint32_t width, std::uint32_t height) {
        const auto h = StationAviHeader(width, height, 0);
        return std::string(h.begin(), h.end());
    };
    {
        SCOPED_TRACE("100,000 empty chunks");
        std::string planted = header(640, 480);
        const std::string empty = "00db" + Le32(0);
        for (int k = 0; k < 100000; ++k)
            planted += empty;
        Reads reads;
        const AviLeftover found = Recover(planted, &reads);
        EXPECT_EQ(found.state, State::NotOurs);
        EXPECT_EQ(found.detail, "chunk at byte 1248");
        EXPECT_LE(reads.calls, 3);
        EXPECT_LE(reads.bytes, kStationAviHeaderBytes + 16);
    }
    {
        SCOPED_TRACE("large frames");
        const int frames = 12;
        const std::string bytes = RecordingLeftBehind(dir_, 640, 480, frames);
        Reads reads;
        const AviLeftover found = Recover(bytes, &reads);
        EXPECT_EQ(found.state, State::Recovered);
        EXPECT_EQ(found.frames, std::uint32_t(frames));
        EXPECT_EQ(reads.calls, 1 + frames) << "the headers, then one read a frame";
        EXPECT_EQ(reads.bytes, kStationAviHeaderBytes + 8u * frames) << "the pixels are never read";
        EXPECT_EQ(riff::Read(Video()).index.size(), std::size_t(frames));
        fs::remove(Video());
    }
    {
        SCOPED_TRACE("small frames");
        // 4 x 1 pixels: 4 bytes a frame, 12 a chunk.
        const std::uint32_t frames = 200000;
        std::string bytes = header(4, 1);
        const std::string chunk = "00db" + Le32(4) + "pixl";
        bytes.reserve(bytes.size() + 12 * frames);
        for (std::uint32_t k = 0; k < frames; ++k)
            bytes += chunk;
        Reads reads;
        const AviLeftover found = Recover(bytes, &reads);
        EXPECT_EQ(found.state, State::Recovered);
        EXPECT_EQ(found.frames, frames);
        const std::uint64_t blocks = (12 * std::uint64_t{frames} + (1 << 20) - 1) >> 20;
        EXPECT_LE(std::uint64_t(reads.calls), 1 + blocks);
        // A chunk header across the end of a block is read again with the next.
        EXPECT_LE(reads.bytes, bytes.size() + 8 * blocks);
        const riff::AviFile f = riff::Read(Video());
        ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
        EXPECT_EQ(f.index.size(), std::size_t(frames));
        EXPECT_EQ(f.totalFrames, frames);
    }
}

// The headers the recovery writes are the writer's own, byte for byte, for
// a recording being written and for a complete one.
TEST_F(AviRecoveryTest, TheRecoveredHeadersAreTheWritersOwn)
{
    for (const int frames : {0, 2}) {
        SCOPED_TRACE(frames);
        const std::string writing = RecordingLeftBehind(dir_, 6, 4, frames);
        const auto expected = StationAviHeader(6, 4, 0);
        EXPECT_TRUE(writing.substr(0, kStationAviHeaderBytes) == std::string(expected.begin(), expected.end()));
        CAVIGenerator writer;
        writer.FrameRate = 8;
        writer.SetFrameFormat(videotest::GreyFormat(6, 4));
        writer.FileName = (dir_ / "complete.avi").string();
        ASSERT_EQ(writer.OpenAviFile(), AVIERR_OK);
        const std::vector<std::uint8_t> pixels(24, 9);
        for (int k = 0; k < frames; ++k)
            ASSERT_EQ(writer.AddFrame(pixels.data()), AVIERR_OK);
        writer.CloseAviFile();
        const std::string complete = ReadBytes(dir_ / "complete.avi");
        const auto done = StationAviHeader(6, 4, std::uint32_t(frames));
        EXPECT_TRUE(complete.substr(0, kStationAviHeaderBytes) == std::string(done.begin(), done.end()));
        fs::remove(dir_ / "complete.avi");
    }
}

}  // namespace
