// Roads of the settings windows through the whole program: the Preferences
// window (Ctrl+P) edited and saved while live, cancelled, and shown and
// saved with no edits; the histogram window (Ctrl+H) following the live
// frames and moving the highlight limits the view is drawn with.
#include "ProgramFixture.h"

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "app/digitallumora.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/vcl/Testing.h"
#include "windows/HistogramFrm.h"
#include "windows/PrefFrm.h"
#include "windows/SetupAltForm.h"

namespace {

using program::Picture;
using program::ProgramFixture;
using program::kTISHeight;
using program::kTISWidth;
using program::kXimeaHeight;
using program::kXimeaWidth;

class SettingsRoadsTest : public ProgramFixture {
protected:
    // The colour table the live view's bitmap was last drawn with follows
    // the highlight rule for these limits: a blue ramp below, grey between
    // (the limits included), a red ramp above.
    static void ExpectViewHighlighted(std::uint32_t low, std::uint32_t high)
    {
        const win::Dib* dib = Capture->Image1->Picture()->Bitmap()->Pixels();
        ASSERT_NE(dib, nullptr);
        for (std::uint32_t i = 0; i < 256; ++i) {
            const RGBQUAD& c = dib->colors[i];
            SCOPED_TRACE(i);
            if (i < low) {
                EXPECT_EQ(c.rgbRed, 0);
                EXPECT_EQ(c.rgbGreen, 0);
            } else if (i > high) {
                EXPECT_EQ(c.rgbGreen, 0);
                EXPECT_EQ(c.rgbBlue, 0);
            } else {
                EXPECT_EQ(c.rgbRed, c.rgbGreen);
                EXPECT_EQ(c.rgbGreen, c.rgbBlue);
            }
        }
    }
};

TEST_F(SettingsRoadsTest, SavedPreferencesAreUsedAtOnceAndStored)
{
    UseCameras("ximea");
    // Exporting to the archive program, 8-bit, no highlighting.
    WritePrefs(DefaultPrefs().SaveType(1).ArchiveExport(true).ImageFormat(0).ShowSaveDialog(false).FileNumber(7));
    const std::filesystem::path series = StartFolder() / "series 2";
    std::filesystem::create_directories(series);

    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  UsePreferences(
                      [&] {
                          using namespace vcl::testing;
                          UserEdit(PrefForm->SaveFolderEdit, series.string());
                          UserChoose(PrefForm->SaveTypeBox, 0);  // ".tif"
                          UserChoose(PrefForm->FormatBox, 5);    // 16 bit and the raw copy
                          UserToggle(PrefForm->ExpHLCheck);
                      },
                      true);
                  // The file holds them the moment "Save" returns.
                  const program::PrefsFile saved = WrittenPrefs();
                  EXPECT_EQ(saved.Line(1), series.string());
                  EXPECT_EQ(saved.Line(2), "0");
                  EXPECT_EQ(saved.Line(14), "1");
                  EXPECT_EQ(saved.Line(18), "1");
                  EXPECT_EQ(saved.Line(21), "1");

                  // The running station uses them: 16-bit frames (those
                  // still on their way in 8 bits are not shown), drawn
                  // through the highlight palette, and the next 's' is a file.
                  EXPECT_EQ(Capture->BitDepth, 16u);
                  ASSERT_TRUE(WaitUntil([] { return Capture->FrameImage.frm == XI_MONO16; }));
                  ExpectLit(ShownView(), "live view in 16 bit");
                  ExpectViewHighlighted(Capture->HighlightLow, Capture->HighlightHigh);
                  ASSERT_TRUE(PressS());
                  CloseBox();
              }),
              0);

    EXPECT_EQ(SavedFiles(), std::vector<std::string>{});
    ASSERT_EQ(FilesIn(series), (std::vector<std::string>{"Halvorn_7.tif", "Halvorn_7_raw.tif"}));
    for (const std::string name : {"Halvorn_7.tif", "Halvorn_7_raw.tif"}) {
        SCOPED_TRACE(name);
        const Picture tif = program::ReadTiff(series / name);
        ASSERT_TRUE(tif.Ok()) << tif.error;
        EXPECT_EQ(tif.width, kXimeaWidth);
        EXPECT_EQ(tif.height, kXimeaHeight);
        EXPECT_EQ(tif.bitsPerSample, 16);
        ExpectLit(tif, name);
    }
    // The exit kept what the window saved.
    const program::PrefsFile atExit = WrittenPrefs();
    EXPECT_EQ(atExit.Line(1), series.string());
    EXPECT_EQ(atExit.Line(2), "0");
    EXPECT_EQ(atExit.Line(14), "1");
    EXPECT_EQ(atExit.Line(21), "1");
    EXPECT_EQ(atExit.Line(4), "8");
}

TEST_F(SettingsRoadsTest, CancelChangesNothing)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().ShowSaveDialog(false).FileNumber(3));
    const std::string before = PrefsBytes();
    const std::filesystem::path elsewhere = StartFolder() / "elsewhere";
    std::filesystem::create_directories(elsewhere);

    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  UsePreferences(
                      [&] {
                          using namespace vcl::testing;
                          UserEdit(PrefForm->SaveFolderEdit, elsewhere.string());
                          UserChoose(PrefForm->FormatBox, 1);
                          UserEdit(PrefForm->SaveNameEdit, "Other_");
                          UserToggle(PrefForm->ExpHLCheck);
                      },
                      false);
                  EXPECT_EQ(PrefsBytes(), before);
                  ASSERT_TRUE(WaitForFrameShown());
                  EXPECT_EQ(Capture->BitDepth, 8u);
                  ASSERT_TRUE(PressS());
                  CloseBox();
              }),
              0);
    EXPECT_TRUE(FilesIn(elsewhere).empty());
    ASSERT_EQ(SavedFiles(), std::vector<std::string>{"Halvorn_3.tif"});
    EXPECT_EQ(ReadImage("Halvorn_3.tif").bitsPerSample, 8);
}

TEST_F(SettingsRoadsTest, ShowAndSaveWithNoEditsLeavesTheFileByteForByte)
{
    UseCameras("ximea");
    // Values away from the defaults, the raw copy among them, and a number
    // beyond the signed range.
    WritePrefs(DefaultPrefs()
                   .FileNumber(4000000000u)
                   .ImageFormat(1)
                   .SaveRawCopy(true)
                   .FlipVertical(true)
                   .ExposureHighlight(true)
                   .HighlightLow(20)
                   .HighlightHigh(230)
                   .ShowSaveDialog(false)
                   .AutoIncrement(false)
                   .FastScanExposureMs(83)
                   .MaxRecordSeconds(1200)
                   .ColorComPort(6));
    // The station's own file first: what it writes for these values.
    ASSERT_EQ(Run([&] { CloseBox(); }), 0);
    const std::string written = PrefsBytes();

    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  UsePreferences({}, true);
                  EXPECT_EQ(PrefsBytes(), written);
                  EXPECT_EQ(Capture->FileNumber, 4000000000u);
                  EXPECT_EQ(Capture->ImageFormat, 1u);
                  EXPECT_EQ(Capture->SaveRawCopy, 1);
                  EXPECT_EQ(Capture->FastScanExposure, 83);
                  EXPECT_EQ(Capture->AutoIncrement, 0);
                  CloseBox();
              }),
              0);
    EXPECT_EQ(PrefsBytes(), written);
}

// The Imaging Source: a raw-copy setting left from a Ximea session and the
// view turned; show and Save with no edits while the camera is paused leaves
// the file byte for byte and the camera paused and turned; a new depth
// chosen while live reaches the next 's'.
TEST_F(SettingsRoadsTest, TheImagingSourceRoundTripAndANewDepth)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs().ImageFormat(1).SaveRawCopy(true).RotateView(true).ShowSaveDialog(false).FileNumber(20));
    ASSERT_EQ(Run([&] { CloseBox(); }), 0);
    const std::string written = PrefsBytes();

    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->CameraType, 2);
                  ASSERT_TRUE(WaitForPainting());
                  Click(SetupAlt->Panel4);  // "Pause Live"
                  ASSERT_EQ(Capture->LivePaused, 1);
                  ASSERT_EQ(TISCamera().live, 2);
                  UsePreferences({}, true);
                  EXPECT_EQ(PrefsBytes(), written);
                  EXPECT_EQ(PrefForm->FormatBox->Text(), "16-bit");
                  // Still paused and turned: no frame painted meanwhile.
                  EXPECT_EQ(TISCamera().live, 2);
                  EXPECT_EQ(TISCamera().rotation, 180);
                  EXPECT_EQ(Capture->LivePaused, 1);
                  const std::uint64_t frozen = Painted();
                  vcl::testing::Pump(300);
                  EXPECT_EQ(Painted(), frozen);

                  Click(SetupAlt->Panel4);  // "Resume Live"
                  ASSERT_EQ(Capture->LivePaused, 0);
                  UsePreferences([] { vcl::testing::UserChoose(PrefForm->FormatBox, 0); }, true);  // "8-bit"
                  EXPECT_EQ(Capture->BitDepth, 8u);
                  ASSERT_TRUE(WaitForPainting());
                  ASSERT_TRUE(PressS());
                  CloseBox();
              }),
              0);
    const Picture tif = ReadImage("Halvorn_20.tif");
    ASSERT_TRUE(tif.Ok()) << tif.error;
    EXPECT_EQ(tif.bitsPerSample, 8);
    EXPECT_EQ(tif.width, kTISWidth);
    EXPECT_EQ(tif.height, kTISHeight);
    ExpectLit(tif, "Halvorn_20.tif");
    EXPECT_EQ(MatchScene(tif, camsim::Sensor::TisLarge).turn, program::Turn::Rotate180);
    const program::PrefsFile atExit = WrittenPrefs();
    EXPECT_EQ(atExit.Line(14), "0");
    EXPECT_EQ(atExit.Line(21), "1");  // the raw copy this camera offers no choice for
    EXPECT_EQ(atExit.Line(26), "1");
}

TEST_F(SettingsRoadsTest, HistogramFollowsTheLiveViewAndMovesTheHighlight)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs());

    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  PressCtrlKey('H');
                  ASSERT_TRUE(HistogramForm->Visible());
                  ASSERT_TRUE(WaitForFrameShown());
                  ASSERT_TRUE(WaitForFrameShown());
                  // The bars count the frame the view shows, pixel for pixel.
                  const Picture view = ShownView();
                  ASSERT_TRUE(view.Ok()) << view.error;
                  std::vector<double> expected(256, 0.0);
                  for (std::uint16_t s : view.samples)
                      expected[s] += 1.0;
                  ASSERT_EQ(HistogramForm->Series2->Count(), 256);
                  std::vector<double> bars;
                  for (int i = 0; i < 256; ++i)
                      bars.push_back(HistogramForm->Series2->YValue(i));
                  EXPECT_EQ(bars, expected);
                  EXPECT_EQ(std::accumulate(bars.begin(), bars.end(), 0.0), double(kXimeaWidth) * kXimeaHeight);
                  EXPECT_TRUE(HistogramForm->Chart2->Enabled());

                  // Limits moved, highlighting on: the next frame is drawn so.
                  vcl::testing::UserMoveTo(HistogramForm->TrackBar1, 60);
                  vcl::testing::UserEdit(HistogramForm->Edit2, "180");
                  vcl::testing::UserClick(HistogramForm->Button5);
                  vcl::testing::UserToggle(HistogramForm->CheckBox1);
                  EXPECT_EQ(Capture->HighlightLow, 60u);
                  EXPECT_EQ(Capture->HighlightHigh, 180u);
                  EXPECT_EQ(Capture->ExposureHighlight, 1);
                  ASSERT_TRUE(WaitForFrameShown());
                  ExpectViewHighlighted(60, 180);

                  // 's' in the histogram window saves as in the main window.
                  const std::size_t before = SavedFiles().size();
                  vcl::ModalSeam::Push(vcl::ModalAnswer::File((ImageFolder() / "from histogram.tif").string()));
                  vcl::testing::UserType(HistogramForm, 's');
                  EXPECT_TRUE(WaitUntil([&] { return SavedFiles().size() == before + 1; }));
                  CloseBox();
              }),
              0);
    const program::PrefsFile atExit = WrittenPrefs();
    EXPECT_EQ(atExit.Line(18), "1");
    EXPECT_EQ(atExit.Line(19), "180");
    EXPECT_EQ(atExit.Line(20), "60");
}

}  // namespace
