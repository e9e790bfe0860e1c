// The AVI writer and our AVIFile library under it, read back by an
// independent RIFF walker: the chunk tree, every header field, the index
// and the frame bytes; files that cannot be completed never appear under
// their name.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RiffWalker.h"
#include "VideoTestSupport.h"
#include "output/AVIGenerator.h"
#include "output/AtomicFile.h"
#include "output/AviRecovery.h"
#include "platform/avifile/Vfw.h"
#include "platform/avifile/VfwSim.h"
#include "support/FileSizeLimit.h"

namespace fs = std::filesystem;
using videotest::FilesIn;
using videotest::GreyFormat;
using videotest::TemporarySize;

namespace {

class AviFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vfwsim::Reset();
        dir_ = videotest::TestFolder("avi");
    }
    void TearDown() override
    {
        EXPECT_EQ(vfwsim::OpenFiles(), 0);
        EXPECT_EQ(vfwsim::OpenStreams(), 0);
        EXPECT_EQ(vfwsim::InitCount(), 0);
        vfwsim::Reset();
        fs::remove_all(dir_);
    }

    // A packed top-down frame, different for each k.
    static std::vector<std::uint8_t> Frame(int width, int height, int k)
    {
        std::vector<std::uint8_t> f(std::size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                f[std::size_t(y) * width + x] = std::uint8_t(10 * y + x + 50 * k);
        return f;
    }

    // A writer with the station's settings (8 fps), open on `name`.
    void Open(CAVIGenerator& writer, const std::string& name, int width, int height)
    {
        writer.FrameRate = 8;
        writer.SetFrameFormat(GreyFormat(width, height));
        writer.FileName = (dir_ / name).string();
        ASSERT_EQ(writer.OpenAviFile(), AVIERR_OK) << writer.LastError;
        EXPECT_EQ(writer.LastError, "Ok");
    }

    static AVISTREAMINFOA VideoAt8()
    {
        AVISTREAMINFOA info;
        info.fccType = streamtypeVIDEO;
        info.dwScale = 1;
        info.dwRate = 8;
        return info;
    }

    // The library's own calls: a file with its video stream.
    void OpenStream(const std::string& name, PAVIFILE& file, PAVISTREAM& stream)
    {
        ASSERT_EQ(AVIFileOpenA(&file, (dir_ / name).c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
        AVISTREAMINFOA info = VideoAt8();
        ASSERT_EQ(AVIFileCreateStreamA(file, &stream, &info), AVIERR_OK);
    }

    fs::path dir_;
};

TEST_F(AviFileTest, WritesAStandardAviThatTheWalkerReadsBackFrameForFrame)
{
    // Width 6: every row is padded to 8 bytes in the file.
    const int w = 6, h = 4;
    CAVIGenerator writer;
    Open(writer, "clip.avi", w, h);
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(writer.AddFrame(Frame(w, h, k).data()), AVIERR_OK);
    EXPECT_EQ(writer.FrameIndex, 3);
    // Until it is complete the file is not there under its name.
    EXPECT_FALSE(fs::exists(dir_ / "clip.avi"));
    writer.CloseAviFile();
    EXPECT_EQ(FilesIn(dir_), std::set<std::string>{"clip.avi"});

    const riff::AviFile f = riff::Read(dir_ / "clip.avi");
    ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
    // RIFF 'AVI ' ( LIST 'hdrl' ( avih, LIST 'strl' ( strh, strf ) ), LIST 'movi' ( 00db x 3 ), idx1 )
    ASSERT_EQ(f.root.children.size(), 3u);
    EXPECT_EQ(f.root.children[0].listType, "hdrl");
    EXPECT_EQ(f.root.children[1].listType, "movi");
    EXPECT_EQ(f.root.children[2].id, "idx1");
    const auto& hdrl = f.root.children[0].children;
    ASSERT_EQ(hdrl.size(), 2u);
    EXPECT_EQ(hdrl[0].id, "avih");
    EXPECT_EQ(hdrl[1].listType, "strl");
    ASSERT_EQ(hdrl[1].children.size(), 2u);
    EXPECT_EQ(hdrl[1].children[0].id, "strh");
    EXPECT_EQ(hdrl[1].children[1].id, "strf");

    EXPECT_EQ(f.microSecPerFrame, 125000u);
    EXPECT_EQ(f.totalFrames, 3u);
    EXPECT_EQ(f.streams, 1u);
    EXPECT_NE(f.flags & 0x10u, 0u) << "has an index";
    EXPECT_EQ(f.width, 6u);
    EXPECT_EQ(f.height, 4u);
    EXPECT_EQ(f.fccType, "vids");
    EXPECT_EQ(f.fccHandler, "DIB ");
    EXPECT_EQ(f.scale, 1u);
    EXPECT_EQ(f.rate, 8u);
    EXPECT_EQ(f.length, 3u);
    EXPECT_EQ(f.streamBufferSize, 32u);
    EXPECT_EQ(f.frameRight, 6);
    EXPECT_EQ(f.frameBottom, 4);
    EXPECT_EQ(f.formatSize, 40u + 4 * 256);
    EXPECT_EQ(f.biSize, 40u);
    EXPECT_EQ(f.biWidth, 6);
    EXPECT_EQ(f.biHeight, 4) << "positive: rows run bottom-up";
    EXPECT_EQ(f.biPlanes, 1);
    EXPECT_EQ(f.biBitCount, 8);
    EXPECT_EQ(f.biCompression, 0u);
    EXPECT_EQ(f.biSizeImage, 32u);
    ASSERT_EQ(f.colours.size(), 256u);
    for (std::uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(f.colours[i], i * 0x010101u) << "grey entry " << i;

    ASSERT_EQ(f.frames.size(), 3u);
    ASSERT_EQ(f.index.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(f.frames[k].id, "00db");
        EXPECT_EQ(f.index[k].id, "00db");
        EXPECT_EQ(f.index[k].flags, 0x10u) << "key frame";
        EXPECT_EQ(f.index[k].size, 32u);
        EXPECT_EQ(f.TopDownFrame(k), Frame(w, h, k)) << "frame " << k;
    }
    EXPECT_EQ(f.index[0].offset, 4u) << "counted from the 'movi' tag";
    // The bottom row comes first in the file, its padding zero.
    const std::vector<std::uint8_t> raw = f.FrameBytes(0);
    EXPECT_EQ(std::vector<std::uint8_t>(raw.begin(), raw.begin() + 8),
              (std::vector<std::uint8_t>{30, 31, 32, 33, 34, 35, 0, 0}));
}

TEST_F(AviFileTest, AFileThatCannotBeOpenedOrNeverGotItsFormatLeavesNothing)
{
    // A folder that is not there: the open fails, naming the file. The name
    // is text, not a format: its '%' signs come out as they are.
    {
        CAVIGenerator writer;
        writer.SetFrameFormat(GreyFormat(8, 8));
        writer.FileName = (dir_ / "missing" / "take%s%n%d.avi").string();
        EXPECT_EQ(writer.OpenAviFile(), AVIERR_FILEOPEN);
        EXPECT_EQ(writer.LastError, "AVI Engine failed to initialize. Check filename " + writer.FileName + ".");
        writer.CloseAviFile();
    }
    // A stream that never got its format: nothing under the name, no
    // temporary file left.
    {
        AVIFileInit();
        PAVIFILE file = nullptr;
        PAVISTREAM stream = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenStream("empty.avi", file, stream));
        AVISTREAMINFOA info = VideoAt8();
        PAVISTREAM second = nullptr;
        EXPECT_EQ(AVIFileCreateStreamA(file, &second, &info), AVIERR_UNSUPPORTED) << "one stream per file";
        EXPECT_EQ(second, nullptr);
        AVIFileRelease(file);
        AVIStreamRelease(stream);
        AVIFileExit();
    }
    EXPECT_TRUE(FilesIn(dir_).empty());
    // Without AVIFileInit nothing opens.
    PAVIFILE file = nullptr;
    EXPECT_NE(AVIFileOpenA(&file, (dir_ / "x.avi").c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    EXPECT_EQ(file, nullptr);
}

TEST_F(AviFileTest, TheFileIsCompletedWhenItsLastReferenceGoes)
{
    std::ofstream(dir_ / "clip.avi") << "an older file";
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenStream("clip.avi", file, stream));
    BITMAPINFO format = GreyFormat(4, 2);
    ASSERT_EQ(AVIStreamSetFormat(stream, 0, &format, 40 + 1024), AVIERR_OK);
    std::vector<std::uint8_t> frame(8, 7);
    ASSERT_EQ(AVIStreamWrite(stream, 0, 1, frame.data(), 8, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
    EXPECT_EQ(AVIStreamWrite(stream, 5, 1, frame.data(), 8, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_BADPARAM)
        << "samples are appended";
    EXPECT_EQ(AVIStreamSetFormat(stream, 0, &format, 40 + 1024), AVIERR_UNSUPPORTED) << "one format per stream";
    EXPECT_EQ(AVIFileRelease(file), 1u) << "the stream still holds the file";
    EXPECT_EQ(riff::Read(dir_ / "clip.avi").bytes.size(), 13u) << "the older file stays until the new one is complete";
    EXPECT_EQ(AVIStreamRelease(stream), 0u);
    AVIFileExit();
    const riff::AviFile f = riff::Read(dir_ / "clip.avi");
    ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
    EXPECT_EQ(f.length, 1u);
    // A released handle is dead, not a crash.
    EXPECT_EQ(AVIStreamRelease(stream), 0u);
    EXPECT_EQ(AVIStreamWrite(stream, 1, 1, frame.data(), 8, 0, nullptr, nullptr), AVIERR_BADHANDLE);
}

TEST_F(AviFileTest, TheSizeLimitRefusesTheFrameAndKeepsACompleteFile)
{
    const int w = 64, h = 32;  // 2048 bytes a frame
    CAVIGenerator writer;
    Open(writer, "long.avi", w, h);
    // Room for the headers and two frames with their index entries, not three.
    vfwsim::SetFileSizeLimit(TemporarySize(dir_) + 2 * (8 + 2048) + 8 + 2 * 16 + 100);
    ASSERT_EQ(writer.AddFrame(Frame(w, h, 0).data()), AVIERR_OK);
    ASSERT_EQ(writer.AddFrame(Frame(w, h, 1).data()), AVIERR_OK);
    EXPECT_EQ(writer.AddFrame(Frame(w, h, 2).data()), AVIERR_FILEFULL);
    EXPECT_EQ(writer.FrameIndex, 2);
    writer.CloseAviFile();
    const riff::AviFile f = riff::Read(dir_ / "long.avi");
    ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
    EXPECT_EQ(f.totalFrames, 2u);
    ASSERT_EQ(f.index.size(), 2u);
    EXPECT_EQ(f.TopDownFrame(1), Frame(w, h, 1));
    EXPECT_LE(f.bytes.size(), vfwsim::FileSizeLimit());
}

TEST_F(AviFileTest, AFullDiskKeepsTheFramesWrittenBeforeOrLeavesNoFile)
{
    const int w = 64, h = 32;
    // Room left for the index of the frames before (8 + 2 x 16 bytes), or none.
    for (const std::uintmax_t room : {std::uintmax_t{100}, std::uintmax_t{0}}) {
        SCOPED_TRACE("room after two frames: " + std::to_string(room));
        CAVIGenerator writer;
        Open(writer, "full.avi", w, h);
        ASSERT_EQ(writer.AddFrame(Frame(w, h, 0).data()), AVIERR_OK);
        ASSERT_EQ(writer.AddFrame(Frame(w, h, 1).data()), AVIERR_OK);
        {
            FileSizeLimit disk(TemporarySize(dir_) + room);
            EXPECT_EQ(writer.AddFrame(Frame(w, h, 2).data()), AVIERR_FILEWRITE);
            EXPECT_EQ(writer.AddFrame(Frame(w, h, 2).data()), AVIERR_FILEWRITE) << "nothing more after a failure";
            writer.CloseAviFile();
        }
        if (room == 0) {
            EXPECT_TRUE(FilesIn(dir_).empty()) << "no half file, no temporary file";
            continue;
        }
        const riff::AviFile f = riff::Read(dir_ / "full.avi");
        ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
        EXPECT_EQ(f.totalFrames, 2u);
        EXPECT_EQ(f.TopDownFrame(0), Frame(w, h, 0));
        EXPECT_EQ(f.TopDownFrame(1), Frame(w, h, 1));
        fs::remove(dir_ / "full.avi");
    }
}

// What a writer leaves when its process is killed: its temporary file as it
// stood at some point of the writing (here copied from a writer still open
// and cut there). Completed, it holds every sample that was whole, and it
// takes its name only where nothing holds that name.
TEST_F(AviFileTest, ALeftoverIsCompletedFromTheSamplesItHoldsWhole)
{
    const int w = 6, h = 4;  // rows padded: 32 bytes a frame, 40 a chunk
    CAVIGenerator writer;
    Open(writer, "clip.avi", w, h);
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(writer.AddFrame(Frame(w, h, k).data()), AVIERR_OK);
    const std::vector<std::string> writing = AtomicFile::TemporaryFilesIn(dir_.string());
    ASSERT_EQ(writing.size(), 1u);
    EXPECT_EQ(AtomicFile::TakeOver(writing[0]), nullptr) << "held by its writer";
    const std::string bytes = videotest::ReadBytes(writing[0]);
    const std::size_t chunk = 8 + 32;
    const std::size_t header = bytes.size() - 3 * chunk;
    const auto leave = [&](const std::string& name, const std::string& content) {
        videotest::WriteBytes(dir_ / name, content);
        return dir_ / name;
    };

    using State = AviLeftover::State;
    struct Case {
        const char* what;
        std::size_t cut;
        State result;
        LONG frames;
    };
    const Case cases[] = {{"nothing written", 0, State::NothingToKeep, 0},
                          {"cut in the RIFF header", 6, State::NothingToKeep, 0},
                          {"cut in the frame width", 66, State::NothingToKeep, 0},
                          {"cut in the headers", header / 2, State::NothingToKeep, 0},
                          {"headers only", header, State::NothingToKeep, 0},
                          {"cut in a chunk's header", header + 2 * chunk + 4, State::Recovered, 2},
                          {"cut in a frame", header + 2 * chunk + 20, State::Recovered, 2},
                          {"three frames whole", header + 3 * chunk, State::Recovered, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path leftover = leave(".cut.avi.halvorn-Cut001", bytes.substr(0, c.cut));
        const std::unique_ptr<AtomicFile> taken = AtomicFile::TakeOver(leftover.string());
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->Path(), (dir_ / "cut.avi").string());
        const AviLeftover found = RecoverAviLeftover(*taken);
        EXPECT_EQ(found.state, c.result);
        EXPECT_EQ(found.frames, std::uint32_t(c.frames));
        EXPECT_EQ(found.video, c.cut > 0);
        if (c.result != State::Recovered) {
            EXPECT_TRUE(fs::exists(leftover)) << "left to the caller";
            EXPECT_FALSE(fs::exists(dir_ / "cut.avi"));
            taken->Abandon();
            continue;
        }
        EXPECT_FALSE(fs::exists(leftover));
        const riff::AviFile f = riff::Read(dir_ / "cut.avi");
        ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
        EXPECT_EQ(f.totalFrames, std::uint32_t(c.frames));
        EXPECT_EQ(f.length, std::uint32_t(c.frames));
        EXPECT_EQ(f.rate, 8u);
        EXPECT_EQ(f.colours.size(), 256u);
        ASSERT_EQ(f.index.size(), std::size_t(c.frames));
        for (LONG k = 0; k < c.frames; ++k)
            EXPECT_EQ(f.TopDownFrame(std::size_t(k)), Frame(w, h, k)) << "frame " << k;
        fs::remove(dir_ / "cut.avi");
    }
    writer.CloseAviFile();
    const std::string complete = videotest::ReadBytes(dir_ / "clip.avi");

    // A complete file left under a temporary name comes back as it was.
    {
        const std::unique_ptr<AtomicFile> taken =
            AtomicFile::TakeOver(leave(".again.avi.halvorn-Again1", complete).string());
        ASSERT_NE(taken, nullptr);
        const AviLeftover found = RecoverAviLeftover(*taken);
        EXPECT_EQ(found.state, AviLeftover::State::Recovered);
        EXPECT_EQ(found.frames, 3u);
        EXPECT_EQ(videotest::ReadBytes(dir_ / "again.avi"), complete);
    }
    // Never over a file: the leftover stays, the file under the name too.
    {
        const fs::path leftover = leave(".clip.avi.halvorn-Taken1", bytes);
        const std::unique_ptr<AtomicFile> taken = AtomicFile::TakeOver(leftover.string());
        ASSERT_NE(taken, nullptr);
        const AviLeftover found = RecoverAviLeftover(*taken);
        EXPECT_EQ(found.state, AviLeftover::State::NotCompleted);
        EXPECT_EQ(found.error, EEXIST);
        taken->Release();
        EXPECT_TRUE(fs::exists(leftover));
        EXPECT_EQ(videotest::ReadBytes(dir_ / "clip.avi"), complete);
    }
}

}  // namespace
