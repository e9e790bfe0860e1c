// Video through the whole program: the station started from a preferences
// file with the simulated camera of The Imaging Source, recordings made from
// the debug window's test buttons and from the record window (shown by the
// test: the operator has no road to either), each file read back by an
// independent RIFF walker and by ffprobe and ffmpeg where installed; the
// region drawn on the camera panel's overlay; the HDR window's capture.
#include "Players.h"
#include "ProgramFixture.h"

#include <QImage>
#include <map>
#include <string>
#include <vector>

#include "app/DebugForm.h"
#include "app/digitallumora.h"
#include "output/AVIGenerator.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/vcl/Testing.h"
#include "platform/xiapi/CameraSim.h"
#include "support/ModalAnswers.h"
#include "video/RiffWalker.h"
#include "windows/HDRFrm.h"
#include "windows/RecordFrm.h"
#include "windows/SetupAltForm.h"

namespace {

using program::Decode;
using program::GreyPicture;
using program::Picture;
using program::Probe;
using program::ProgramFixture;
using program::Turn;
using program::kTISHeight;
using program::kTISWidth;
using vcl::ModalAnswer;
using vcl::ModalKind;
using vcl::ModalSeam;

class VideoRoadsTest : public ProgramFixture {
protected:
    // The library's image: the frame its last snap took.
    static std::vector<std::uint8_t> LibraryImage(std::size_t bytes)
    {
        const unsigned char* p = IC_GetImagePtr(Capture->TISGrabber);
        return p ? std::vector<std::uint8_t>(p, p + bytes) : std::vector<std::uint8_t>{};
    }

    // The file read back by the walker: a complete single-stream video of
    // 8-bit grey frames of this size at 8 frames per second.
    riff::AviFile ReadVideo(const std::string& name, std::uint32_t width, std::uint32_t height)
    {
        riff::AviFile f = riff::Read(ImageFolder() / name);
        EXPECT_TRUE(f.Ok()) << name << ": " << ::testing::PrintToString(f.errors);
        EXPECT_EQ(f.fccType, "vids");
        EXPECT_EQ(f.biWidth, std::int32_t(width));
        EXPECT_EQ(f.biHeight, std::int32_t(height));
        EXPECT_EQ(f.biBitCount, 8);
        EXPECT_EQ(f.colours.size(), 256u);
        EXPECT_EQ(f.rate, 8u);
        EXPECT_EQ(f.scale, 1u);
        EXPECT_EQ(f.totalFrames, f.index.size());
        return f;
    }

    // ffprobe's view of the file, and ffmpeg's decoding of its first frame.
    void ExpectPlayersRead(const std::string& name, std::uint32_t width, std::uint32_t height, std::size_t frames,
                           const std::vector<std::uint8_t>& first)
    {
        if (!program::HavePlayers()) {
            std::printf("[ SKIPPED  ] ffprobe and ffmpeg are not installed (tools/deps.sh installs them): "
                        "%s is read by the RIFF walker only\n",
                        name.c_str());
            return;
        }
        const std::filesystem::path file = ImageFolder() / name;
        const std::map<std::string, std::string> probe = Probe(file);
        EXPECT_EQ(probe.count("error"), 0u) << probe.at("error");
        EXPECT_EQ(probe.count("codec_name") ? probe.at("codec_name") : "", "rawvideo");
        EXPECT_EQ(probe.count("pix_fmt") ? probe.at("pix_fmt") : "", "pal8") << "8 bits with a palette";
        EXPECT_EQ(probe.count("width") ? probe.at("width") : "", std::to_string(width));
        EXPECT_EQ(probe.count("height") ? probe.at("height") : "", std::to_string(height));
        EXPECT_EQ(probe.count("r_frame_rate") ? probe.at("r_frame_rate") : "", "8/1");
        EXPECT_EQ(probe.count("nb_read_frames") ? probe.at("nb_read_frames") : "", std::to_string(frames));
        // Decoded through the file's palette: grey, the camera's frame as it
        // was, upright.
        const std::vector<std::uint8_t> decoded = Decode(file, 0);
        ASSERT_EQ(decoded.size(), 3 * first.size());
        std::size_t differing = 0;
        const std::uint8_t* rgb = decoded.data();
        const std::uint8_t* grey = first.data();
        for (std::size_t i = 0; i < first.size(); ++i)
            differing += rgb[3 * i] != grey[i] || rgb[3 * i + 1] != grey[i] || rgb[3 * i + 2] != grey[i];
        EXPECT_EQ(differing, 0u) << "pixels of ffmpeg's first frame that are not the camera's grey";
    }
};

// The debug window's "Open AVI", "AddFrame" x N and "StopRecord" at full
// resolution: N frames, the first equal to the camera's and upright.
TEST_F(VideoRoadsTest, RecordsFramesFromTheDebugWindowsButtons)
{
    constexpr int kFrames = 4;
    UseCameras("tis");
    WritePrefs(DefaultPrefs().FileNumber(3));
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> last;
    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->CameraType, 2);
                  ASSERT_TRUE(WaitForPainting());
                  Debug->Show();
                  Click(Debug->Button2);  // "Open AVI"
                  ASSERT_EQ(Capture->Recording, 1);
                  for (int k = 0; k < kFrames; ++k) {
                      Click(Debug->Button5);  // "AddFrame"
                      ASSERT_EQ(Capture->AviWriter->FrameIndex, k + 1);
                      if (k == 0)
                          first = LibraryImage(std::size_t(kTISWidth) * kTISHeight);
                  }
                  last = LibraryImage(std::size_t(kTISWidth) * kTISHeight);
                  Click(Debug->Button4);  // "StopRecord"
                  EXPECT_EQ(Capture->Recording, 0);
                  EXPECT_EQ(Capture->Live, 1) << "live view goes on";
                  EXPECT_TRUE(WaitForPainting());
                  CloseBox();
              }),
              0);
    ASSERT_EQ(first.size(), std::size_t(kTISWidth) * kTISHeight);
    EXPECT_EQ(SavedFiles(), std::vector<std::string>{"Halvorn_4.avi"});
    const riff::AviFile f = ReadVideo("Halvorn_4.avi", kTISWidth, kTISHeight);
    ASSERT_EQ(f.index.size(), std::size_t(kFrames));
    EXPECT_TRUE(f.TopDownFrame(0) == first) << "the first frame is the camera's";
    EXPECT_TRUE(f.TopDownFrame(kFrames - 1) == last);
    const Picture shot = GreyPicture(f.TopDownFrame(0), kTISWidth, kTISHeight);
    ExpectLit(shot, "first frame");
    const program::SceneMatch match = MatchScene(shot, camsim::Sensor::TisLarge);
    EXPECT_EQ(match.turn, Turn::None) << "upright";
    EXPECT_GT(match.correlation, 0.9);
    ExpectPlayersRead("Halvorn_4.avi", kTISWidth, kTISHeight, kFrames, first);
    // Starting a recording took a number.
    EXPECT_EQ(WrittenPrefs().Line(4), "4");
}

// The record window in Fast Scan (the grab thread snapping beside it): the
// maximum record time from the preferences stops the recording, the window
// counts exactly the frames the file holds.
TEST_F(VideoRoadsTest, TheRecordWindowStopsAtTheMaximumLengthInFastScan)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs().FileNumber(10).MaxRecordSeconds(2).EnforceMaxRecordTime(true));
    int counted = 0;
    ASSERT_EQ(Run([&] {
                  vcl::testing::UserChoose(SetupAlt->RadioGroup1, 1);  // Fast Scan
                  ASSERT_TRUE(WaitForFrameShown());
                  RecordForm->Show();
                  Click(RecordForm->Panel1);
                  ASSERT_EQ(Capture->Recording, 1);
                  EXPECT_EQ(RecordForm->Panel1->Caption(), "Stop Recording");
                  ASSERT_TRUE(WaitUntil([] { return Capture->Recording == 0; }));
                  EXPECT_EQ(RecordForm->Panel1->Caption(), "Begin Recording");
                  EXPECT_FALSE(RecordForm->FrameTimer->Enabled());
                  EXPECT_FALSE(RecordForm->MaxLengthTimer->Enabled());
                  counted = std::stoi(RecordForm->FrameText->Caption());
                  EXPECT_TRUE(WaitForFrameShown()) << "software grabbing goes on";
                  CloseBox();
              }),
              0);
    const riff::AviFile f = ReadVideo("Halvorn_11.avi", 1824, 1216);
    EXPECT_GE(f.index.size(), 2u);
    EXPECT_EQ(f.index.size(), std::size_t(counted)) << "the window counts the frames stored";
    EXPECT_EQ(MatchScene(GreyPicture(f.TopDownFrame(0), 1824, 1216), camsim::Sensor::TisLarge, 3).turn, Turn::None);
    ExpectPlayersRead("Halvorn_11.avi", 1824, 1216, f.index.size(), f.TopDownFrame(0));
}

// Out of the program while recording, by each way out, in HDR Scan and at
// full resolution: the file is complete.
TEST_F(VideoRoadsTest, LeavingWhileRecordingLeavesACompleteFile)
{
    struct Case {
        const char* what;
        int mode;
        std::uint32_t width, height;
        int way;  // 0 close box, 1 "Exit" in the menu, 2 the panel's "Exit"
    };
    const Case cases[] = {{"HDR Scan, close box", 2, 1824, 1216, 0},
                          {"Full Resolution, Exit in the menu", 0, kTISWidth, kTISHeight, 1},
                          {"HDR Scan, the panel's Exit", 2, 1824, 1216, 2}};
    std::uint32_t number = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseCameras("tis");
        WritePrefs(DefaultPrefs().FileNumber(number));
        int seen = 0;
        ASSERT_EQ(Run([&] {
                      ASSERT_TRUE(WaitForPainting());
                      if (c.mode != 0)
                          vcl::testing::UserChoose(SetupAlt->RadioGroup1, c.mode);
                      ASSERT_NO_FATAL_FAILURE(StartRecording(2));
                      seen = RecordForm->FramesWritten;
                      LeaveBy(c.way);
                  }),
                  0);
        const std::string name = "Halvorn_" + std::to_string(number + 1) + ".avi";
        const riff::AviFile f = ReadVideo(name, c.width, c.height);
        EXPECT_GE(f.index.size(), std::size_t(seen));
        ExpectLit(GreyPicture(f.TopDownFrame(f.index.size() - 1), c.width, c.height), "last frame");
        EXPECT_EQ(tissim::OpenDevices(), 0);
        EXPECT_EQ(camsim::DeadHandleCalls(), 0u) << "no frame was asked of a closed camera";
        ++number;
    }
}

// 16-bit images: the record window's start is refused with one message and
// nothing is written.
TEST_F(VideoRoadsTest, SixteenBitVideoIsRefusedBeforeRecordingStarts)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs().FileNumber(5).ImageFormat(1));
    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->BitDepth, 16u);
                  RecordForm->Show();
                  ModalSeam::Push(MessageBoxOk());
                  Click(RecordForm->Panel1);
                  EXPECT_EQ(ModalSeam::Count(ModalKind::Message,
                                             "Video can only be recorded in 8-bit - choose 8-bit in Preferences!"),
                            1u);
                  EXPECT_EQ(Capture->Recording, 0);
                  EXPECT_EQ(RecordForm->Panel1->Caption(), "Begin Recording");
                  CloseBox();
              }),
              0);
    EXPECT_TRUE(SavedFiles().empty());
    EXPECT_EQ(WrittenPrefs().Line(4), "5");
}

// A region dragged with the mouse over the live camera panel reaches the
// library's overlay and is drawn over the picture.
TEST_F(VideoRoadsTest, ARegionDrawnOnTheCameraPanelsOverlay)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs());
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForPainting());
                  RecordForm->Show();
                  RecordForm->Button1Click(RecordForm->Button1);  // "Select", on the hidden region panel
                  TImage* overlay = Capture->Overlay;
                  ASSERT_TRUE(overlay->Showing());
                  const int w = Capture->DMXPanel->Width();
                  const int h = Capture->DMXPanel->Height();
                  vcl::testing::UserPress(overlay, w / 4, h / 4);
                  vcl::testing::UserMove(overlay, w / 2, h / 2);
                  vcl::testing::UserRelease(overlay, w / 2, h / 2);
                  EXPECT_EQ(RecordForm->RoiReady, 1);
                  EXPECT_EQ(RecordForm->RoiImageWidth, std::int32_t(kTISWidth));
                  EXPECT_NEAR(RecordForm->RoiImageX, std::int32_t(kTISWidth / 4), 8);
                  EXPECT_NEAR(RecordForm->RoiImageEndY, std::int32_t(kTISHeight / 2), 8);
                  const tissim::GrabberState camera = TISCamera();
                  EXPECT_TRUE(camera.overlay);
                  EXPECT_EQ(camera.overlayShapes, 2);
                  EXPECT_TRUE(WaitForPainting());
                  // The picture shows through the overlay: only the outlines are drawn.
                  const QImage shown = vcl::testing::Grab(Capture->DMXPanel);
                  ASSERT_FALSE(shown.isNull());
                  int white = 0, samples = 0;
                  for (int y = 4; y < shown.height() - 4; y += 7)
                      for (int x = 4; x < shown.width() - 4; x += 7, ++samples)
                          white += shown.pixel(x, y) == qRgb(255, 255, 255);
                  EXPECT_LT(white, samples / 4) << "the overlay covers the picture";
                  RecordForm->Button2Click(RecordForm->Button2);  // "Clear"
                  EXPECT_FALSE(TISCamera().overlay);
                  CloseBox();
              }),
              0);
}

// The HDR window, shown by the test: its capture ends with the fixed
// message, the empty result is not imported, Close ends the window.
TEST_F(VideoRoadsTest, TheHDRWindowsCaptureEndsWithItsMessage)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs());
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForPainting());
                  HDRForm->Show();
                  ModalSeam::Push(MessageBoxOk());
                  Click(HDRForm->Button5);
                  EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "Dynamic memory requires code modifications"), 1u);
                  EXPECT_FALSE(HDRForm->Button5->Enabled());
                  EXPECT_EQ(Capture->HDRActive, 0);
                  Click(HDRForm->Button8);
                  ModalSeam::Push(MessageBoxOk());
                  Click(HDRForm->Button6);
                  EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "No HDR image to import"), 1u);
                  Click(HDRForm->Button7);
                  for (int i = 0; i < 4; ++i)
                      EXPECT_EQ(HDRForm->PreviewBitmap(i), nullptr);
                  EXPECT_TRUE(WaitForPainting()) << "the live display goes on";
                  CloseBox();
              }),
              0);
}

}  // namespace
