// Roads of colour composites through the whole program: the station starts
// with the colour module on, finds the simulated wheel by its port search
// and polls it; the operator opens the colour window, begins the capture
// with 's', the wheel turns through green, blue and red while real frames
// flow, and "Save" writes an RGB TIFF whose channels are the three
// captures. A wheel that never answers is named in the window while the
// live view goes on.
#include "ProgramFixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/digitallumora.h"
#include "camera/FilterFrm.h"
#include "platform/vcl/Testing.h"
#include "platform/tisgrabber/tisSim.h"
#include "support/LayoutChecks.h"
#include "support/PreviewLayout.h"
#include "support/RgbTiff.h"
#include "support/ScopedScreen.h"
#include "support/SimWheel.h"
#include "windows/PreviewFrm.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

namespace {

using program::GreyPicture;
using program::Picture;
using program::ProgramFixture;
using program::Turn;

// Every complete command the wheel received, as letters ("GBRG...").
std::string Commands(const std::string& received)
{
    std::string letters;
    for (std::size_t i = 0; i + 1 < received.size(); ++i)
        if (received[i] == 'O' && std::string("CGBR").find(received[i + 1]) != std::string::npos)
            letters += received[i + 1];
    return letters;
}

struct CaptureMode {
    const char* name;
    const char* cameras;        // HALVORN_CAMERAS
    std::uint32_t imageFormat;  // 0 8-bit, 1 16-bit saves
    int cameraMode;             // control panel: 0 "Full Resolution", 1 "Fast Scan"
    std::uint32_t width;
    std::uint32_t height;
    int binning;
    camsim::Sensor sensor;
};

class ColourRoadsTest : public ProgramFixture, public ::testing::WithParamInterface<CaptureMode> {
protected:
    ScopedSerialDir serialDir_;
};

TEST_P(ColourRoadsTest, ThreeCapturesThroughTheWheelSaveAnRgbTiffOfThem)
{
    const CaptureMode& mode = GetParam();
    // The wheel is on COM6; the preferences still name COM4, where nothing is.
    SimWheelOptions options;
    options.start = 'R';
    options.moveTime = std::chrono::milliseconds(150);
    UseCameras(mode.cameras);
    UseRealClock();  // the port probe waits for the wheel's answer
    const std::filesystem::path file = ImageFolder() / "colour.tif";
    std::array<std::vector<std::uint8_t>, 3> captured;  // red, green, blue planes

    // The search gives the wheel a fixed while of the real clock to answer.
    // A start where a busy machine let the wheel answer only after that
    // cannot tell whether the station would have found it: it is made again.
    std::unique_ptr<SimWheel> wheel;
    bool answeredLate = true;
    for (int start = 0; start < 5 && answeredLate; ++start) {
        answeredLate = false;
        wheel.reset();  // its port goes before the next one takes it
        wheel = std::make_unique<SimWheel>(6, options);
        ASSERT_TRUE(wheel->Ok());
        WritePrefs(DefaultPrefs().ColorModuleEnabled(true).ColorComPort(4).FastScanColorSave(true).ImageFormat(
            mode.imageFormat));
        ASSERT_EQ(Run([&] {
                      // The Imaging Source paints its own display until the
                      // colour window asks for frames.
                      if (Capture->CameraType == 1) {
                          ASSERT_TRUE(WaitForFrameShown());
                      } else {
                          ASSERT_TRUE(Capture->CameraRunning);
                      }
                      // Found by the start-up search and polled since.
                      ASSERT_TRUE(WaitForPortSearch());
                      if (Capture->ColorComPort != 6u && !AnsweredWithinAProbe(*wheel)) {
                          answeredLate = true;
                          return;
                      }
                      EXPECT_EQ(Capture->ColorComPort, 6u);
                      ASSERT_TRUE(Capture->FilterWheel.connected);
                      ASSERT_TRUE(WaitUntil([] { return Capture->FilterWheel.position == 1; }));
                      if (mode.cameraMode != 0) {
                          vcl::testing::UserChoose(SetupAlt->RadioGroup1, mode.cameraMode);
                          ASSERT_TRUE(WaitForFrameShown());
                      }

                      Click(SetupAlt->Panel6);  // "Save Color"
                      ASSERT_TRUE(FilterForm->Visible());
                      ASSERT_TRUE(WaitUntil([] { return FilterForm->Button7->Enabled(); }));
                      EXPECT_EQ(Capture->FilterWheel.position, 2);
                      PressKey('s');  // "Begin Capture"
                      EXPECT_FALSE(SetupAlt->RadioGroup1->Enabled());
                      ASSERT_TRUE(WaitUntil([] { return FilterForm->Button5->Enabled(); }));
                      EXPECT_TRUE(SetupAlt->RadioGroup1->Enabled());
                      EXPECT_EQ(FilterForm->CompositeImage.width, mode.width);
                      EXPECT_EQ(FilterForm->CompositeImage.height, mode.height);
                      const std::size_t n = std::size_t(mode.width) * mode.height;
                      const FixedBuffer* planes[] = {&FilterForm->RedPlane, &FilterForm->GreenPlane,
                                                     &FilterForm->BluePlane};
                      for (int k = 0; k < 3; ++k)
                          captured[k].assign(planes[k]->data(), planes[k]->data() + n);

                      AnswerSaveDialog(file);
                      Click(FilterForm->Button5);  // "Save"
                      Click(FilterForm->Button4);  // "Exit"
                      EXPECT_FALSE(FilterForm->Visible());
                      if (Capture->CameraType == 2 && mode.cameraMode == 0) {
                          // The library's own display again, at the depth the
                          // preferences ask for.
                          EXPECT_EQ(Capture->TISIntegrationMode.load(), 0);
                          EXPECT_EQ(Capture->BitDepth, mode.imageFormat == 1 ? 16u : 8u);
                          EXPECT_TRUE(Capture->DMXPanel->Visible());
                      } else {
                          EXPECT_TRUE(WaitForFrameShown());
                      }
                      CloseBox();
                  }),
                  0);
    }
    ASSERT_FALSE(answeredLate) << "the machine never let the wheel answer the search in time";

    // Turned to green when the window opened, through blue and red for the
    // capture, back to green, and to clear when it closed.
    const std::string commands = Commands(wheel->Received());
    EXPECT_NE(commands.find("GBRGC"), std::string::npos) << commands;
    EXPECT_EQ(WrittenPrefs().Line(30), "6");

    const RgbTiff saved = ReadRgbTiff(file);
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.width, mode.width);
    EXPECT_EQ(saved.height, mode.height);
    EXPECT_EQ(saved.photometric, PHOTOMETRIC_RGB);
    const char* names[] = {"red", "green", "blue"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(names[k]);
        EXPECT_TRUE(saved.channels[k] == captured[k]);
        const Picture channel = GreyPicture(saved.channels[k], saved.width, saved.height);
        // Fast Scan of The Imaging Source leaves the scene's darkest corner
        // black at its short exposure; the picture is still the scene.
        if (mode.cameraMode == 0)
            ExpectLit(channel, names[k]);
        else
            EXPECT_FALSE(channel.Summarize().Flat());
        const program::SceneMatch match = program::MatchScene(channel, mode.sensor, mode.binning);
        EXPECT_EQ(match.turn, Turn::None);
        EXPECT_GT(match.correlation, 0.9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ColourRoadsTest,
    ::testing::Values(
        CaptureMode{"XimeaFullResolution8Bit", "ximea", 0, 0, 4904, 3280, 1, camsim::Sensor::Ximea},
        CaptureMode{"XimeaFullResolution16Bit", "ximea", 1, 0, 4904, 3280, 1, camsim::Sensor::Ximea},
        CaptureMode{"XimeaFastScan", "ximea", 0, 1, 1632, 1092, 3, camsim::Sensor::Ximea},
        CaptureMode{"ImagingSourceFullResolution8Bit", "tis", 0, 0, 5472, 3648, 1, camsim::Sensor::TisLarge},
        CaptureMode{"ImagingSourceFullResolution16Bit", "tis", 1, 0, 5472, 3648, 1, camsim::Sensor::TisLarge},
        CaptureMode{"ImagingSourceFastScan", "tis", 0, 1, 1824, 1216, 3, camsim::Sensor::TisLarge}),
    [](const ::testing::TestParamInfo<CaptureMode>& info) { return info.param.name; });

class SilentWheelRoadTest : public ProgramFixture {
protected:
    ScopedSerialDir serialDir_;
};

TEST_F(SilentWheelRoadTest, WindowNamesAWheelThatNeverAnswersAndNothingHangs)
{
    SimWheel wheel(4, SimWheelOptions::Silent());
    ASSERT_TRUE(wheel.Ok());
    UseCameras("ximea");
    UseRealClock();  // the window waits three seconds of real time for the wheel
    WritePrefs(DefaultPrefs().ColorModuleEnabled(true).ColorComPort(4).FileNumber(3).ShowSaveDialog(false));

    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  ASSERT_TRUE(WaitForPortSearch());
                  ASSERT_TRUE(Capture->FilterWheel.connected);
                  Choose(Capture->Color1);
                  ASSERT_TRUE(FilterForm->Visible());
                  ASSERT_TRUE(WaitUntil([] { return FilterForm->WheelText->Visible(); }));
                  EXPECT_EQ(FilterForm->WheelText->Caption(), "Filter wheel not answering on COM4");
                  EXPECT_FALSE(FilterForm->Button7->Enabled());

                  // The live view goes on; 's' neither captures nor saves.
                  const std::uint64_t frames = FramesShown();
                  PressKey('s');
                  EXPECT_EQ(ColorSequenceState, 1);
                  EXPECT_TRUE(WaitUntil([&] { return FramesShown() >= frames + 5; }));
                  ExpectLit(ShownView(), "live view");

                  // Closed, the window leaves the wheel at clear and the
                  // control panel's 's' saves again.
                  Click(FilterForm->Button4);
                  EXPECT_FALSE(FilterForm->Visible());
                  EXPECT_TRUE(SetupAlt->RadioGroup1->Enabled());
                  EXPECT_TRUE(PressS());
                  CloseBox();
              }),
              0);
    const std::string commands = Commands(wheel.Received());
    EXPECT_NE(commands.find("GC"), std::string::npos) << commands;
    EXPECT_FALSE(SavedFiles().empty());
}

// ---- The preview and the HDR Control window on a camera of The Imaging Source ----

class TisPreviewRoadTest : public ProgramFixture, public ::testing::WithParamInterface<std::uint32_t> {};

// A snapshot is shown in the preview as it was saved (16-bit samples by
// their high bytes), fitted to the height of a full-HD screen; 's' in the
// preview closes it, and so does 's' in the main window.
TEST_P(TisPreviewRoadTest, SnapshotShownInThePreviewAndClosedByS)
{
    const ScopedScreen screen = ScopedScreen::FullHd();
    const std::uint32_t imageFormat = GetParam();
    UseCameras("tis");
    WritePrefs(DefaultPrefs().FileNumber(5).ShowSaveDialog(false).ShowPreviewAfterSave(true).ImageFormat(imageFormat));
    std::vector<std::uint8_t> shownRows[2];
    std::uint32_t shownWidth = 0;
    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->CameraType, 2);
                  ASSERT_FALSE(Preview->Visible());
                  ASSERT_TRUE(PressS());
                  ASSERT_TRUE(Preview->Visible());
                  EXPECT_EQ(Preview->Image1->Height(), Preview->ClientHeight() - 6);
                  EXPECT_EQ(Preview->AutocloseBox->Text(), "Never");
                  const win::Dib* shown = Preview->Image1->Picture()->Bitmap()->Pixels();
                  ASSERT_NE(shown, nullptr);
                  shownWidth = static_cast<std::uint32_t>(shown->Width());
                  for (int k = 0; k < 2; ++k) {
                      const std::uint8_t* row = shown->Row(k == 0 ? 100 : shown->Height() - 100);
                      shownRows[k].assign(row, row + shown->Width());
                  }
                  // Typed into the preview itself.
                  vcl::testing::UserType(Preview, 's');
                  EXPECT_FALSE(Preview->Visible());

                  // The next snapshot's preview closes with 's' in the main
                  // window, which then takes no snapshot.
                  ASSERT_TRUE(PressS());
                  ASSERT_TRUE(Preview->Visible());
                  const std::size_t saved = SavedFiles().size();
                  PressKey('s');
                  EXPECT_FALSE(Preview->Visible());
                  EXPECT_EQ(SetupAlt->SnapLock, 0);
                  EXPECT_EQ(SavedFiles().size(), saved);
                  CloseBox();
              }),
              0);
    const Picture tif = ReadImage("Halvorn_5.tif");
    ASSERT_TRUE(tif.Ok()) << tif.error;
    ASSERT_EQ(shownWidth, tif.width);
    const std::uint32_t rows[2] = {100, tif.height - 100};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(rows[k]);
        std::uint64_t wrong = 0;
        for (std::uint32_t x = 0; x < tif.width; ++x) {
            const std::uint16_t sample = tif.At(x, rows[k]);
            // The file holds 16-bit samples shifted into the upper bits; the
            // preview shows their high byte.
            const std::uint8_t expected = imageFormat == 1 ? static_cast<std::uint8_t>(sample >> 8)
                                                           : static_cast<std::uint8_t>(sample);
            wrong += shownRows[k][x] != expected;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, TisPreviewRoadTest, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             return info.param == 1 ? std::string("SixteenBit") : std::string("EightBit");
                         });

class PreviewScreenRoadTest : public ProgramFixture {};

// On a 1280 x 1024 desktop, wider for its height than the snapshot's
// picture, the preview leaves "Exit Preview" and the auto-close choice
// beside the picture, not under it: the wheel over the picture zooms from
// the fitted scale and back, and "Exit Preview" closes the preview.
TEST_F(PreviewScreenRoadTest, SnapshotPreviewLeavesItsButtonsInReachOnANarrowerScreen)
{
    const ScopedScreen screen = ScopedScreen::Sxga();
    UseCameras("tis");
    WritePrefs(DefaultPrefs().ShowSaveDialog(false).ShowPreviewAfterSave(true));
    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->CameraType, 2);
                  ASSERT_TRUE(PressS());
                  ASSERT_TRUE(Preview->Visible());
                  EXPECT_THAT(layout::OverlappingSiblings(Preview), ::testing::IsEmpty());
                  ExpectColumnClearOfThePicture(1.5, Capture->ImageHeight);
                  EXPECT_LT(Preview->Image1->Height(), Preview->ClientHeight() - 6);

                  const float fit = Preview->FitScale;
                  vcl::testing::UserWheel(Preview->Image1, 120, 50, 40);
                  EXPECT_FLOAT_EQ(Preview->PreviewScale, fit * 1.2f);
                  vcl::testing::UserWheel(Preview->Image1, -120, 50, 40);
                  EXPECT_EQ(Preview->PreviewScale, fit);

                  Click(Preview->Button1);  // "Exit Preview"
                  EXPECT_FALSE(Preview->Visible());
                  CloseBox();
              }),
              0);
}

class HdrControlRoadTest : public ProgramFixture {};

// HDR Scan shows the HDR Control window with tone mapping on under the
// control panel; leaving it ends tone mapping and hides the window; the
// control panel's "HDR..." and the window's "End HDR" do the same by hand.
// (A screen with room for it under the tall control panel; on a smaller
// one it is brought onto the screen, tests/screen.)
TEST_F(HdrControlRoadTest, HdrScanShowsTheHdrControlWindow)
{
    const ScopedScreen screen = ScopedScreen::Tall();
    UseCameras("tis");
    WritePrefs(DefaultPrefs().ShowSaveDialog(false));
    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->CameraType, 2);
                  ASSERT_FALSE(WDRForm->Visible());
                  vcl::testing::UserChoose(SetupAlt->RadioGroup1, 2);  // HDR Scan
                  ASSERT_TRUE(WDRForm->Visible());
                  EXPECT_TRUE(WDRForm->CheckBox1->Checked());
                  EXPECT_TRUE(WDRForm->CheckBox3->Checked());
                  EXPECT_TRUE(TISCamera().toneMapping);
                  EXPECT_TRUE(TISCamera().toneMappingAuto);
                  EXPECT_EQ(WDRForm->Left(), SetupAlt->Left());
                  EXPECT_GT(WDRForm->Top(), SetupAlt->Top() + SetupAlt->Height());
                  // The readout follows the camera twice a second.
                  ASSERT_EQ(IC_SetPropertyAbsoluteValue(Capture->TISGrabber, "Tone Mapping", "Intensity", 1.5f),
                            IC_SUCCESS);
                  EXPECT_TRUE(WaitUntil([] { return WDRForm->Label3->Caption() == "1.50"; }));

                  vcl::testing::UserChoose(SetupAlt->RadioGroup1, 0);  // Full Resolution
                  EXPECT_FALSE(WDRForm->Visible());
                  EXPECT_FALSE(TISCamera().toneMapping);

                  // By hand: "HDR..." then "End HDR"; the window now sits
                  // just under the control panel.
                  Click(SetupAlt->HDRButton);
                  ASSERT_TRUE(WDRForm->Visible());
                  EXPECT_EQ(WDRForm->Top(), SetupAlt->Top() + SetupAlt->Height() + 4);
                  EXPECT_TRUE(TISCamera().toneMapping);
                  Click(WDRForm->Button1);
                  EXPECT_FALSE(WDRForm->Visible());
                  EXPECT_FALSE(TISCamera().toneMapping);
                  CloseBox();
              }),
              0);
    // Tone mapping is never stored on.
    for (int line : {36, 38, 39})
        EXPECT_EQ(WrittenPrefs().Line(line), "0");
}

}  // namespace
