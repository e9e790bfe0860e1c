// Roads of the engineering windows and the About box through the whole
// program. The operator has no road to the debug and experimental windows
// (their menu entries are hidden at first show), so these roads show them
// directly and work their controls as a person would; what the controls do
// is read back from the camera, the saved files and the log. The About box
// is opened from the Help menu.
#include "ProgramFixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DebugForm.h"
#include "app/digitallumora.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/vcl/Testing.h"
#include "platform/xiapi/CameraSim.h"
#include "support/AboutExits.h"
#include "support/SimWheel.h"
#include "windows/AboutFrm.h"
#include "windows/ExpFrm.h"
#include "windows/IntegrationFrm.h"
#include "windows/SetupAltForm.h"

namespace {

using program::Picture;
using program::ProgramFixture;
using program::Turn;

constexpr const char* kBinned = "Y800 (1824x1216) [Binning 3x]";

class DebugWindowRoadsTest : public ProgramFixture {
protected:
    static bool Logged(const String& line)
    {
        const std::vector<String> lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The next library dialog is answered with OK.
    static void AnswerLibraryDialog()
    {
        vcl::ModalAnswer answer = vcl::ModalAnswer::Button(IDOK);
        answer.expect = vcl::ModalKind::LibraryDialog;
        vcl::ModalSeam::Push(answer);
    }

    static std::vector<String> LibraryDialogCaptions()
    {
        std::vector<String> captions;
        for (const vcl::ModalRecord& r : vcl::ModalSeam::Records())
            if (r.request.kind == vcl::ModalKind::LibraryDialog)
                captions.push_back(r.request.caption);
        return captions;
    }

    static void ExpectSaved(const Picture& tif, const std::string& what, Turn turn)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(tif.Ok()) << tif.error;
        EXPECT_EQ(tif.width, 1824u);
        EXPECT_EQ(tif.height, 1216u);
        EXPECT_EQ(tif.bitsPerSample, 8);
        ExpectLit(tif, what);
        const program::SceneMatch match = MatchScene(tif, camsim::Sensor::TisLarge, 3);
        EXPECT_EQ(match.turn, turn);
        EXPECT_GT(match.correlation, 0.9);
    }
};

// Help > "About...": the box shows modally, "Exit" ends it with OK and the
// close box with cancel; live view goes on behind it and afterwards.
TEST_F(DebugWindowRoadsTest, AboutFromTheHelpMenu)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs());
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  for (const AboutExit& c : AboutExits()) {
                      SCOPED_TRACE(c.what);
                      std::uint64_t framesInside = 0;
                      vcl::ModalAnswer answer;
                      answer.expect = vcl::ModalKind::ShowModal;
                      answer.during = [&] {
                          const std::uint64_t before = FramesShown();
                          EXPECT_TRUE(AboutForm->Visible());
                          EXPECT_EQ(AboutForm->AboutMemo->Lines()->Count(), 4);
                          EXPECT_TRUE(WaitForFrameShown());
                          framesInside = FramesShown() - before;
                          c.leave();
                      };
                      vcl::ModalSeam::ClearRecords();
                      vcl::ModalSeam::Push(answer);
                      Choose(Capture->About1);
                      ASSERT_EQ(vcl::ModalSeam::Records().size(), 1u);
                      const vcl::ModalRecord& record = vcl::ModalSeam::Records().front();
                      EXPECT_EQ(record.request.caption, "About");
                      EXPECT_EQ(record.result, c.result);
                      EXPECT_FALSE(AboutForm->Visible());
                      EXPECT_GT(framesInside, 0u);
                      EXPECT_TRUE(WaitForFrameShown());
                  }
                  CloseBox();
              }),
              0);
}

// The experimental window on a camera of The Imaging Source: from Fast Scan,
// "Force New Fast Scan" goes back to Full Resolution and then sets the
// binned format, which 's' saves; "Rotate 180 degrees" turns what the
// camera delivers; both dialogs are the library's own.
TEST_F(DebugWindowRoadsTest, ExperimentalOptionsReachTheCamera)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs().FileNumber(1).ShowSaveDialog(false).ShowPreviewAfterSave(false));
    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->CameraType, 2);
                  ASSERT_TRUE(WaitForPainting());
                  EXPECT_FALSE(Capture->MenuExperimental1->Visible());
                  ExpForm->Show();

                  vcl::testing::UserChoose(SetupAlt->RadioGroup1, 1);  // Fast Scan
                  ASSERT_TRUE(WaitForFrameShown());
                  const double fastExposure = SetupAlt->AbVExposureSlider->Value();
                  Click(ExpForm->Button2);
                  EXPECT_EQ(SetupAlt->RadioGroup1->ItemIndex(), 0);
                  EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), fastExposure * 6, 0.0011);
                  EXPECT_NEAR(TISCamera().exposureSeconds, SetupAlt->AbVExposureSlider->Value(), 1e-6);
                  EXPECT_EQ(TISCamera().videoFormat, kBinned);
                  EXPECT_EQ(Capture->ImageWidth, 1824u);
                  EXPECT_EQ(Capture->ImageHeight, 1216u);
                  ASSERT_TRUE(WaitForPainting());
                  ASSERT_TRUE(PressS());  // Full Resolution allows the key

                  vcl::testing::UserToggle(ExpForm->CheckBox2);
                  EXPECT_EQ(TISCamera().rotation, 180);
                  ASSERT_TRUE(WaitForPainting());
                  ASSERT_TRUE(PressS());
                  vcl::testing::UserToggle(ExpForm->CheckBox2);
                  EXPECT_EQ(TISCamera().rotation, 0);

                  AnswerLibraryDialog();
                  Click(ExpForm->Button1);
                  AnswerLibraryDialog();
                  Click(ExpForm->Button3);
                  EXPECT_EQ(LibraryDialogCaptions(), (std::vector<String>{"Device Properties", "Rotate Flip"}));
                  EXPECT_TRUE(WaitForPainting());
                  CloseBox();
              }),
              0);
    EXPECT_EQ(SavedFiles(), (std::vector<std::string>{"Halvorn_1.tif", "Halvorn_2.tif"}));
    ExpectSaved(ReadImage("Halvorn_1.tif"), "binned", Turn::None);
    ExpectSaved(ReadImage("Halvorn_2.tif"), "binned, turned", Turn::Rotate180);
}

// The same window, and the debug window's camera and video buttons, with a
// Ximea camera: nothing reaches either camera, no dialog appears, no video
// is started, and the frames keep their size.
TEST_F(DebugWindowRoadsTest, EngineeringButtonsLeaveAXimeaCameraAlone)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs());
    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->CameraType, 1);
                  ASSERT_TRUE(WaitForFrameShown());
                  const std::uint32_t width = Capture->ImageWidth;
                  const std::uint32_t height = Capture->ImageHeight;
                  const Picture before = ShownView();
                  ExpForm->Show();
                  Debug->Show();
                  vcl::ModalSeam::ClearRecords();
                  for (TButton* b : {ExpForm->Button2, ExpForm->Button1, ExpForm->Button3})
                      Click(b);
                  vcl::testing::UserToggle(ExpForm->CheckBox2);
                  for (TButton* b : {Debug->Button17, Debug->Button19, Debug->Button20, Debug->Button21,
                                     Debug->Button25, Debug->Button26, Debug->Button27, Debug->Button28,
                                     Debug->Button32, Debug->Button2, Debug->Button5})
                      Click(b);
                  EXPECT_TRUE(vcl::ModalSeam::Records().empty());
                  EXPECT_EQ(Capture->Recording, 0);
                  EXPECT_EQ(tissim::LiveGrabbers(), 0);
                  EXPECT_EQ(Capture->ImageWidth, width);
                  EXPECT_EQ(Capture->ImageHeight, height);
                  ASSERT_TRUE(WaitForFrameShown());
                  const Picture after = ShownView();
                  EXPECT_EQ(after.width, before.width);
                  EXPECT_EQ(after.height, before.height);
                  ExpectLit(after, "live view");
                  CloseBox();
              }),
              0);
    EXPECT_FALSE(std::filesystem::exists(StartFolder() / "TISDeviceSettings.txt"));
    EXPECT_TRUE(SavedFiles().empty());
}

// The debug window on a camera of The Imaging Source: a video format chosen
// with its binning reaches the camera and the image size; the format list
// and the frame filters go to the log; the device's settings files are
// written in the start folder; the camera panel takes a forced size; the
// exposure slider drives the control panel's; and the Fast Scan gain set
// here brightens the Fast Scan frames the view shows.
TEST_F(DebugWindowRoadsTest, DebugWindowDrivesTheCameraOfTheImagingSource)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs());
    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->CameraType, 2);
                  ASSERT_TRUE(WaitForPainting());
                  EXPECT_FALSE(Capture->ShowDebug1->Visible());
                  Debug->Show();

                  vcl::testing::UserChoose(Debug->ComboBox3, 2);  // "Y800 (1824x1216)"
                  vcl::testing::UserChoose(Debug->RadioGroup1, 2);  // " [Binning 3x]"
                  Click(Debug->Button17);
                  EXPECT_EQ(TISCamera().videoFormat, kBinned);
                  EXPECT_EQ(Capture->ImageWidth, 1824u);
                  EXPECT_TRUE(WaitForPainting());

                  Click(Debug->Button18);
                  EXPECT_TRUE(Logged("Available Formats:"));
                  EXPECT_TRUE(Logged(" 4. Y800 (1824x1216) [Binning 3x]\n"));
                  Click(Debug->Button32);
                  EXPECT_TRUE(Logged(" 1. Rotate Flip\n"));
                  Click(Debug->Button28);
                  EXPECT_TRUE(std::filesystem::exists(StartFolder() / "TISDeviceSettings.txt"));
                  EXPECT_TRUE(std::filesystem::exists(StartFolder() / "TISDeviceState.txt"));

                  vcl::testing::UserEdit(Debug->Edit6, "400");
                  vcl::testing::UserEdit(Debug->Edit7, "600");
                  Click(Debug->Button20);
                  EXPECT_EQ(Capture->DMXPanel->Height(), 400);
                  EXPECT_EQ(Capture->DMXPanel->Width(), 600);
                  Click(Debug->Button21);
                  EXPECT_EQ(Debug->Edit6->Text(), "401");
                  EXPECT_EQ(Capture->DMXPanel->Height(), 401);
                  EXPECT_EQ(Debug->DMXHeightLabel->Caption(), "401");
                  EXPECT_TRUE(WaitForPainting());

                  Debug->AbVSlider1->SetDigit(31);  // 0.25 s
                  EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 0.25, 0.001);
                  EXPECT_NEAR(TISCamera().exposureSeconds, SetupAlt->AbVExposureSlider->Value(), 1e-6);

                  vcl::testing::UserEdit(Debug->Edit9, "3");
                  Click(Debug->Button30);
                  EXPECT_EQ(Debug->Label28->Caption(), "3");
                  vcl::testing::UserChoose(SetupAlt->RadioGroup1, 1);  // Fast Scan
                  EXPECT_EQ(Capture->DisplayGain, 3);
                  ASSERT_TRUE(WaitForFrameShown());
                  ExpectLit(ShownView(), "Fast Scan at gain 3");

                  vcl::testing::UserEdit(Debug->Edit10, "5000");
                  Click(Debug->Button31);
                  EXPECT_EQ(Capture->TISFrameTimer->Interval(), 1000u);
                  ASSERT_TRUE(WaitForFrameShown());
                  CloseBox();
              }),
              0);
}

// The debug window's mask on a Ximea camera: it masks only while an
// integration runs, and masking holds nothing: frames go on being
// integrated and 's' saves the integration.
TEST_F(DebugWindowRoadsTest, MaskPanelBesideARunningIntegration)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().FileNumber(1).ShowSaveDialog(false));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  Debug->Show();
                  Click(Debug->IntHoldPanel);
                  EXPECT_EQ(Debug->IntHoldPanel->Caption(), "Mask");
                  EXPECT_EQ(Capture->IntegrationHold, 0);

                  Click(SetupAlt->Panel2);  // "Start Integration"
                  ASSERT_TRUE(WaitUntil([] { return Integration->FrameCount >= 1; }));
                  Click(Debug->IntHoldPanel);
                  EXPECT_EQ(Debug->IntHoldPanel->Caption(), "Masked");
                  EXPECT_EQ(Debug->IntHoldPanel->Font()->Color(), clRed);
                  EXPECT_EQ(Capture->IntegrationHold, 1);
                  const std::int32_t masked = Integration->FrameCount;
                  ASSERT_TRUE(WaitUntil([&] { return Integration->FrameCount >= masked + 2; }));
                  Click(Debug->IntHoldPanel);
                  EXPECT_EQ(Debug->IntHoldPanel->Caption(), "Mask");
                  EXPECT_EQ(Capture->IntegrationHold, 0);

                  Click(SetupAlt->Panel2);  // pause: the integration is what 's' saves
                  ASSERT_TRUE(PressS());
                  CloseBox();
              }),
              0);
    const Picture tif = ReadImage("Halvorn_1.tif");
    ASSERT_TRUE(tif.Ok()) << tif.error;
    EXPECT_EQ(tif.bitsPerSample, 8);
    ExpectLit(tif, "integrated image");
}

// The debug window's serial test link beside the colour module: the wheel
// on COM4 reports its pairs all the time and the station polls them, while
// a device on COM5 talks to the test link. The link's timer shows the last
// two bytes of its own device only, its letters reach that device alone,
// and the wheel goes on being followed and turned.
TEST_F(DebugWindowRoadsTest, TestLinkBesideTheColourModule)
{
    ScopedSerialDir serialDir;
    SimWheel wheel(4);
    SimWheel device(5, SimWheelOptions::Silent());
    ASSERT_TRUE(wheel.Ok());
    ASSERT_TRUE(device.Ok());
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().ColorModuleEnabled(true).ColorComPort(4));
    ASSERT_EQ(Run([&] {
                  // The start-up search for the wheel's port is over (it may
                  // have asked the other device too) and the wheel is followed.
                  ASSERT_TRUE(WaitForPortSearch());
                  ASSERT_TRUE(WaitUntil([] { return Capture->FilterWheel.position == 1; }));
                  EXPECT_EQ(Capture->ColorComPort, 4u);
                  device.ClearReceived();
                  Debug->Show();
                  vcl::testing::UserEdit(Debug->Edit4, "5");
                  // The connect and letter buttons are hidden in the layout;
                  // their handlers are what an engineer would reach.
                  Debug->Button12Click(Debug->Button12);
                  ASSERT_EQ(Debug->Label13->Caption(), "+Connected+");
                  ASSERT_TRUE(Debug->ComPortTimer->Running());

                  // The label holds what one tick read, for one tick: the
                  // timer waits while the device's bytes reach the link, so
                  // that the tick reads them together, and the tick that
                  // follows is the one the label is read after.
                  const auto tickShows = [&](const std::string& bytes) {
                      Debug->ComPortTimer->SetEnabled(false);
                      const bool arrived = Arrive(device, *DebugLink, bytes, std::chrono::milliseconds(kWaitMs));
                      Debug->ComPortTimer->SetEnabled(true);
                      if (!arrived)
                          return std::string("(the bytes never reached the link)");
                      Debug->ComPortTimer->Tick();
                      return std::string(Debug->Label14->Caption());
                  };
                  EXPECT_EQ(tickShows("XY"), "XY");
                  // A tick without bytes empties the label again.
                  ASSERT_TRUE(WaitUntil([] { return Debug->Label14->Caption().empty(); }));

                  Debug->Button14Click(Debug->Button14);  // "Green": the letter alone
                  EXPECT_TRUE(device.WaitReceived(1, std::chrono::milliseconds(kWaitMs)));
                  EXPECT_EQ(device.Received(), "G");
                  // The wheel hears only the live view's keep-alive ('O', 'C').
                  EXPECT_EQ(wheel.Received().find('G'), std::string::npos);

                  // Every twelfth frame the live view turns the wheel back
                  // to clear: green is chosen right after such a keep-alive,
                  // so that it holds until it is checked.
                  const std::size_t keptAlive = wheel.Received().size();
                  ASSERT_TRUE(WaitUntil([&] { return wheel.Received().size() > keptAlive; }));
                  ASSERT_TRUE(Capture->FilterWheel.SelectFilter(2));
                  EXPECT_TRUE(WaitUntil([] {
                      return Capture->FilterWheel.position == 2 && Capture->FilterWheel.moving == 0;
                  }));
                  EXPECT_EQ(tickShows("QR"), "QR");
                  EXPECT_EQ(device.Received(), "G");
                  ASSERT_TRUE(WaitForFrameShown());

                  Debug->Button12Click(Debug->Button12);
                  EXPECT_EQ(Debug->Label13->Caption(), "-Disconnected-");
                  EXPECT_FALSE(DebugLink->IsOpen());
                  CloseBox();
              }),
              0);
}

}  // namespace
