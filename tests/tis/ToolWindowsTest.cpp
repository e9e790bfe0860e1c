// The two tool windows of this camera family: the HDR Control window and
// the engineering camera settings window.
#include <algorithm>

#include "TISFixture.h"
#include "platform/vcl/Testing.h"
#include "support/ScopedScreen.h"
#include "windows/DMXCamSettings.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

namespace {

using ToolWindowsTest = TISFixture;

// ---- HDR Control -----------------------------------------------------------------------

TEST_F(ToolWindowsTest, HDRButtonSwitchesToneMappingOnThroughTheWindow)
{
    StartTIS();
    SetupAlt->HDRButtonClick(SetupAlt);
    EXPECT_TRUE(WDRForm->Visible());
    EXPECT_TRUE(WDRForm->CheckBox1->Checked());
    EXPECT_TRUE(WDRForm->CheckBox3->Checked());
    EXPECT_TRUE(Camera().toneMapping);
    EXPECT_TRUE(Camera().toneMappingAuto);
    EXPECT_TRUE(WDRForm->IntensityTimer->Enabled());

    // The timer shows the camera's own intensity.
    ASSERT_EQ(IC_SetPropertyAbsoluteValue(Capture->TISGrabber, "Tone Mapping", "Intensity", 2.5f), IC_SUCCESS);
    WDRForm->IntensityTimerTimer(WDRForm);
    EXPECT_EQ(WDRForm->Label3->Caption(), "2.50");

    // Manual intensity: -8 shows and is sent as such.
    WDRForm->CheckBox3->SetChecked(false);
    EXPECT_FALSE(Camera().toneMappingAuto);
    EXPECT_FALSE(WDRForm->IntensityTimer->Enabled());
    WDRForm->HDRTrackBar->SetPosition(-8);
    EXPECT_EQ(WDRForm->Label3->Caption(), "-8.00");
    EXPECT_FLOAT_EQ(Camera().toneIntensity, -8.0f);
    EXPECT_EQ(Capture->ToneMappingIntensity, -8);

    WDRForm->Button1Click(WDRForm);
    EXPECT_FALSE(WDRForm->Visible());
    EXPECT_FALSE(Camera().toneMapping);
    EXPECT_EQ(Capture->ToneMappingEnabled, 0);
}

TEST_F(ToolWindowsTest, EndingToneMappingInFastScanBrightensAgain)
{
    StartTIS();
    Capture->FastScanGain = 6;
    for (const int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        SetupAlt->RadioGroup1->SetItemIndex(mode);
        WDRForm->CheckBox1->SetChecked(true);
        EXPECT_EQ(Capture->DisplayGain, 1);
        WDRForm->CheckBox1->SetChecked(false);
        EXPECT_EQ(Capture->DisplayGain, mode == 1 ? 6 : 1);
    }
}

TEST_F(ToolWindowsTest, TheHDRWindowStaysWhereItWasPutOnlyOnItsFirstShow)
{
    const ScopedScreen screen = ScopedScreen::Tall();  // room for it under the panel
    WDRForm->SetLeft(100);
    WDRForm->SetTop(200);
    WDRForm->Show();
    EXPECT_EQ(WDRForm->Left(), 100);
    EXPECT_EQ(WDRForm->Top(), 200);
    WDRForm->Hide();
    WDRForm->Show();
    EXPECT_EQ(WDRForm->Left(), SetupAlt->Left());
    EXPECT_EQ(WDRForm->Top(), SetupAlt->Top() + SetupAlt->Height() + 4);
}

// "HDR..." with the tall panel of a running camera: no room under the
// panel on either desktop, so the window shows beside it, on its left with
// the bottom edges aligned, over none of the panel's buttons.
TEST_F(ToolWindowsTest, TheHDRWindowGoesBesideATallPanelWithNoRoomUnderIt)
{
    for (ScopedScreen (*desktop)() : {&ScopedScreen::FullHd, &ScopedScreen::Sxga}) {
        const ScopedScreen screen = desktop();
        SCOPED_TRACE(Screen->Height());
        TearDown();  // a station of its own on each desktop
        SetUp();
        StartTIS();
        vcl::testing::Flush();
        const TRect area = Screen->WorkAreaRect();
        const TRect panel = SetupAlt->BoundsRect();
        for (int show = 0; show < 2; ++show) {  // the tall layout's place, then a later show's
            SetupAlt->HDRButtonClick(SetupAlt);
            ASSERT_TRUE(WDRForm->Visible());
            EXPECT_EQ(WDRForm->Left() + WDRForm->Width(), panel.Left) << show;
            EXPECT_EQ(WDRForm->Top() + WDRForm->Height(), std::min(panel.Bottom, area.Bottom)) << show;
            EXPECT_GE(WDRForm->Top(), area.Top) << show;
            WDRForm->Button1Click(WDRForm);
        }
    }
}

// ---- Camera settings ----------------------------------------------------------------------

TEST(ExposureStepLabel, PowersOfTwoOfASecond)
{
    const std::pair<int, const char*> table[] = {
        {-13, "1/8192 sec"}, {-12, "1/4096 sec"}, {-11, "1/2048 sec"}, {-10, "1/1024 sec"}, {-9, "1/512 sec"},
        {-8, "1/256 sec"},   {-7, "1/128 sec"},   {-6, "1/64 sec"},    {-5, "1/32 sec"},    {-4, "1/16 sec"},
        {-3, "1/8 sec"},     {-2, "1/4 sec"},     {-1, "1/2 sec"},     {0, "1 sec"},        {1, "2 sec"},
        {2, "4 sec"},        {3, "8 sec"},        {4, "16 sec"},       {5, "1 sec"},        {-14, "1 sec"},
    };
    for (const auto& [position, label] : table)
        EXPECT_EQ(ExposureStepLabel(position), label) << position;
}

// Its grabber is never assigned: every call goes to the library with an
// empty handle, which fails without touching anything, and is logged.
TEST_F(ToolWindowsTest, CameraSettingsWithItsEmptyGrabber)
{
    camsim::SetDeadHandleHook({});
    TDMXCamSettingsForm* w = DMXCamSettingsForm;
    ASSERT_EQ(w->Grabber, nullptr);
    EXPECT_EQ(w->Memo1->Lines()->Items(), std::vector<String>{"Memo1"});

    w->TrackBar1->SetPosition(-13);
    EXPECT_EQ(w->StaticText2->Caption(), "1/8192 sec");
    w->TrackBar2->SetPosition(7);
    EXPECT_EQ(w->StaticText3->Caption(), "7");
    EXPECT_EQ(w->UpDown2->Position(), 7);
    w->ExposureAutoBox->SetChecked(true);
    EXPECT_TRUE(w->TrackBar1->Enabled()) << "greyed although the library refused";
    w->CheckBox1->SetChecked(true);
    EXPECT_TRUE(w->TrackBar2->Enabled());
    EXPECT_EQ(w->Memo1->Lines()->Items(),
              (std::vector<String>{"Memo1", "-13", "fail", "7", "fail", "exp not avail", "fail", "fail"}));
    EXPECT_GT(camsim::DeadHandleCalls(), 0u);

    // The up-down steps the track bar, which stops at its end while the
    // up-down goes on.
    w->TrackBar1->SetPosition(3);
    w->UpDown1->SetPosition(3);
    for (int i = 0; i < 3; ++i)
        vcl::testing::UserClickArrow(w->UpDown1, btNext);
    EXPECT_EQ(w->TrackBar1->Position(), 4);
    EXPECT_EQ(w->UpDown1->Position(), 6);
    EXPECT_EQ(w->StaticText2->Caption(), "16 sec");
}

// Handed the camera's grabber, the same controls work the camera.
TEST_F(ToolWindowsTest, CameraSettingsWithTheCamerasGrabber)
{
    StartTIS();
    TDMXCamSettingsForm* w = DMXCamSettingsForm;
    w->Grabber = Capture->TISGrabber;
    w->TrackBar1->SetPosition(-4);
    EXPECT_NEAR(Camera().exposureSeconds, 1.0 / 16, 1e-9);
    w->ExposureAutoBox->SetChecked(true);
    EXPECT_TRUE(Camera().autoExposure);
    EXPECT_FALSE(w->TrackBar1->Enabled());
    EXPECT_FALSE(w->UpDown1->Enabled());
    w->ExposureAutoBox->SetChecked(false);
    EXPECT_FALSE(Camera().autoExposure);
    EXPECT_TRUE(w->TrackBar1->Enabled());
    w->TrackBar4->SetPosition(5);
    EXPECT_EQ(Camera().gamma, 5);
    const std::vector<String> lines = w->Memo1->Lines()->Items();
    EXPECT_EQ(std::vector<String>(lines.begin() + 1, lines.end()),
              (std::vector<String>{"-4", "success", "exp is avail", "success", "1", "exp is avail", "success", "0",
                                   "5", "success"}));
    w->Grabber = nullptr;
}

}  // namespace
