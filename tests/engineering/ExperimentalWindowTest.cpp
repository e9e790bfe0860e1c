// The experimental options window on a camera of The Imaging Source: the
// binned Fast Scan format forced under "Full Resolution", the rotation by
// the camera's filter, the two dialogs; and nothing at all under a Ximea
// camera with a grabber left behind.
#include <algorithm>

#include "EngineeringFixture.h"
#include "platform/vcl/Testing.h"

namespace {

class ExperimentalWindowTest : public EngineeringFixture {
protected:
    void SetUp() override
    {
        EngineeringFixture::SetUp();
        ExpForm->Show();
    }
};

TEST_F(ExperimentalWindowTest, ForceNewFastScanLeavesFastScanForFullResolutionFirst)
{
    StartTIS();
    SetupAlt->RadioGroup1->SetItemIndex(1);  // Fast Scan
    const double fastExposure = SetupAlt->AbVExposureSlider->Value();
    ASSERT_EQ(Capture->ResolutionMode.load(), 3u);

    const std::size_t mark = LogMark();
    vcl::testing::UserClick(ExpForm->Button2);
    const std::vector<String> lines = LogSince(mark);
    // The switch to Full Resolution ran first, with its exposure rescaling.
    EXPECT_EQ(SetupAlt->RadioGroup1->ItemIndex(), 0);
    EXPECT_EQ(Capture->ResolutionMode.load(), 1u);
    EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), fastExposure * 6, 0.0011);
    const auto full = std::find(lines.begin(), lines.end(), "Setting TIS video to Y800 (5472x3648) format...");
    const auto forced = std::find(lines.begin(), lines.end(), "Setting TIS video to format:");
    ASSERT_NE(full, lines.end());
    ASSERT_NE(forced, lines.end());
    EXPECT_LT(full, forced);
    ASSERT_NE(forced + 1, lines.end());
    EXPECT_EQ(*(forced + 1), kBinned);
    // The camera delivers the binned format while the mode says Full Resolution.
    EXPECT_EQ(Camera().videoFormat, kBinned);
    EXPECT_EQ(Camera().live, 1);
    EXPECT_EQ(Capture->ImageWidth, 1824u);
    EXPECT_EQ(Capture->ImageHeight, 1216u);

    // From Full Resolution no mode switch runs.
    const std::size_t again = LogMark();
    vcl::testing::UserClick(ExpForm->Button2);
    EXPECT_FALSE(Logged(LogSince(again), "Setting TIS video to Y800 (5472x3648) format..."));
    EXPECT_EQ(Camera().videoFormat, kBinned);
}

TEST_F(ExperimentalWindowTest, RotationAndTheTwoDialogsReachTheCamera)
{
    StartTIS();
    vcl::testing::UserToggle(ExpForm->CheckBox2);
    EXPECT_EQ(Camera().rotation, 180);
    EXPECT_EQ(Camera().live, 1);
    vcl::testing::UserToggle(ExpForm->CheckBox2);
    EXPECT_EQ(Camera().rotation, 0);
    EXPECT_EQ(Camera().live, 1);

    vcl::testing::UserClick(ExpForm->Button1);
    vcl::testing::UserClick(ExpForm->Button3);
    EXPECT_EQ(dialogs, (std::vector<TIS_Dialog>{TIS_Dialog::PropertyDialog, TIS_Dialog::FrameFilter}));
}

// A Ximea camera runs; a grabber of The Imaging Source is left without a
// device. None of the window's controls may touch either camera or the
// image size.
TEST_F(ExperimentalWindowTest, DoesNothingUnderAXimeaCamera)
{
    SetupAlt->RadioGroup1->SetItemIndex(1);  // before any camera: no switch runs
    OpenXimeaWithLeftoverGrabber();

    vcl::testing::UserClick(ExpForm->Button2);
    vcl::testing::UserToggle(ExpForm->CheckBox2);
    vcl::testing::UserClick(ExpForm->Button1);
    vcl::testing::UserClick(ExpForm->Button3);

    ExpectXimeaLeftAlone();
    EXPECT_EQ(SetupAlt->RadioGroup1->ItemIndex(), 1);
}

}  // namespace
