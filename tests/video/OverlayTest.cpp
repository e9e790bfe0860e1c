// The region drawn with the mouse on the overlay of the camera panel: the
// mapping from panel to image pixels, the clamps, what reaches the camera
// library's overlay, and the selection's end.
#include <gtest/gtest.h>

#include "VideoFixture.h"
#include "platform/win/CameraDisplay.h"
#include "windows/RecordFrm.h"

using vcl::ModalKind;
using vcl::ModalSeam;

namespace {

// Each test starts with a 5472 x 3648 Y800 camera open, the overlay's drawing routed through
// recording contexts, the camera panel sized 912 x 608 and the selection armed by Select.
class OverlayTest : public VideoFixture {
protected:
    void SetUp() override
    {
        VideoFixture::SetUp();
        OpenCamera("Y800 (5472x3648)");
        // The library's overlay draws through recording contexts, as the
        // program connects it.
        TIS_DisplayHooks hooks;
        // Recording contexts keep the shapes the library draws, so a test can count them through
        // tissim::State(grabber_).overlayShapes.
        hooks.createOverlayContext = win::CreateRecordingDC;
        hooks.overlayShapes = win::RecordedShapes;
        hooks.deleteOverlayContext = [](HDC context) { DeleteDC(context); };
        TIS_SetDisplayHooks(hooks);
        r_ = RecordForm;
        // Both axes give the same scale here: 5472 / 912 = 3648 / 608 = 6.
        Capture->DMXPanel->SetBounds(0, 0, 912, 608);
        // The panel is sized before Select, and the overlay then covers 912 x 608, as the first
        // test checks.
        r_->Button1Click(r_->Button1);  // "Select"
    }

    // The overlay image's own mouse events, as the operator's mouse gives them.
    void Press(int x, int y) { Capture->Overlay->OnMouseDown(Capture->Overlay, mbLeft, TShiftState{ssLeft}, x, y); }
    void Move(int x, int y) { Capture->Overlay->OnMouseMove(Capture->Overlay, TShiftState{ssLeft}, x, y); }
    void Release(int x, int y) { Capture->Overlay->OnMouseUp(Capture->Overlay, mbLeft, TShiftState{}, x, y); }

    TRecordForm* r_ = nullptr;
};

TEST_F(OverlayTest, SelectArmsTheOverlayOverTheWholePanel)
{
    TImage* overlay = Capture->Overlay;
    EXPECT_EQ(overlay->Width(), 912);
    EXPECT_EQ(overlay->Height(), 608);
    EXPECT_TRUE(overlay->Visible());
    EXPECT_TRUE(overlay->Enabled());
    EXPECT_EQ(r_->RoiSelectMode, 1);
}

TEST_F(OverlayTest, ADragMapsPanelPixelsToImagePixelsAndDrawsTheRectangle)
{
    // 3648 image rows over a panel 608 high: six image pixels to a panel pixel.
    Press(100, 50);
    // The press at (100, 50) times the scale of 6 gives the image start (600, 300).
    EXPECT_FLOAT_EQ(r_->RoiScale, 6.0f);
    EXPECT_EQ(r_->RoiImageX, 600);
    EXPECT_EQ(r_->RoiImageY, 300);
    EXPECT_EQ(r_->RoiImageWidth, 5472);
    EXPECT_EQ(r_->RoiImageHeight, 3648);
    EXPECT_EQ(r_->RoiSelecting, 1);
    EXPECT_TRUE(tissim::State(grabber_).overlay);

    struct Step {
        int x, y;
        int endX, endY, width, height, imageEndX, imageEndY;
        const char* what;
    };
    // Each step keeps the state the previous one left. From the start (100, 50), a move to (200,
    // 150) gives 100 x 100 and the image end 200 * 6 = 1200, 150 * 6 = 900. A point left of or
    // above the start, or with x equal to the start's, leaves the last values. The far edges clamp
    // to (911, 607): 811 x 557, image end 911 * 6 = 5466 and 607 * 6 = 3642.
    const Step steps[] = {
        {200, 150, 200, 150, 100, 100, 1200, 900, "right and down"},
        {50, 40, 200, 150, 100, 100, 1200, 900, "up and left: ignored"},
        {100, 170, 200, 150, 100, 100, 1200, 900, "straight down: ignored"},
        {912, 608, 911, 607, 811, 557, 5466, 3642, "on the far edges: the last pixel"},
        {2000, 900, 911, 607, 811, 557, 5466, 3642, "past the edges"},
        {911, 607, 911, 607, 811, 557, 5466, 3642, "the last pixel itself"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Move(s.x, s.y);
        EXPECT_EQ(r_->RoiEndX, s.endX);
        EXPECT_EQ(r_->RoiEndY, s.endY);
        EXPECT_EQ(r_->RoiWidth, s.width);
        EXPECT_EQ(r_->RoiHeight, s.height);
        EXPECT_EQ(r_->RoiImageEndX, s.imageEndX);
        EXPECT_EQ(r_->RoiImageEndY, s.imageEndY);
        EXPECT_EQ(r_->WidthText->Caption(), std::to_string(s.width));
        EXPECT_EQ(r_->HeightText->Caption(), std::to_string(s.height));
    }
    // The whole image's outline and the bump edge of the region, in image pixels.
    EXPECT_EQ(tissim::State(grabber_).overlayShapes, 2);
    // Release marks the region ready, stops the selecting and disarms Select.
    Release(911, 607);
    EXPECT_EQ(r_->RoiReady, 1);
    EXPECT_EQ(r_->RoiSelecting, 0);
    EXPECT_EQ(r_->RoiSelectMode, 0);
    // Disarmed: the mouse does nothing more.
    Press(10, 10);
    // The start stays at the first press's 100 once disarmed.
    EXPECT_EQ(r_->RoiStartX, 100);
}

TEST_F(OverlayTest, AClickWithoutADragSelectsNothing)
{
    Press(100, 50);
    Move(200, 150);
    Release(200, 150);
    ASSERT_EQ(r_->RoiReady, 1);
    // Select arms again, and a press and release at one point leave nothing ready and a width of
    // 0.
    r_->Button1Click(r_->Button1);
    Press(300, 300);
    Release(300, 300);
    EXPECT_EQ(r_->RoiReady, 0);
    EXPECT_EQ(r_->RoiWidth, 0);
}

TEST_F(OverlayTest, APanelWithoutHeightNeverDivides)
{
    // With a height of 0 the scale would divide by zero: the press never starts selecting and the
    // overlay stays armed.
    Capture->DMXPanel->SetBounds(0, 0, 912, 0);
    Press(100, 50);
    EXPECT_EQ(r_->RoiSelecting, 0);
    Move(200, 150);
    Release(200, 150);
    EXPECT_EQ(r_->RoiReady, 0);
    EXPECT_EQ(r_->RoiSelectMode, 1) << "still armed";
}

TEST_F(OverlayTest, WithoutImageDimensionsTheSelectionGoesOnAtZeroSize)
{
    // The one failing call leaves the image size and the scale at 0, so the region is still
    // measured in panel pixels (width 100) while its image end is 200 * 0 = 0.
    tissim::FailCall("IC_GetImageDescription", IC_ERROR, 1);
    ModalSeam::Push(MessageBoxOk());
    Press(100, 50);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "Failed to get image dimensions"), 1u);
    EXPECT_EQ(r_->RoiImageWidth, 0);
    EXPECT_EQ(r_->RoiScale, 0.0f);
    EXPECT_EQ(r_->RoiSelecting, 1);
    Move(200, 150);
    EXPECT_EQ(r_->RoiWidth, 100);
    EXPECT_EQ(r_->RoiImageEndX, 0);
}

TEST_F(OverlayTest, ClearEndsTheSelectionAndSwitchesTheOverlayOff)
{
    Press(100, 50);
    Move(200, 150);
    Release(200, 150);
    // Button2 is Clear: ready, armed and both captions go back to 0 and the overlay goes off.
    r_->Button2Click(r_->Button2);
    EXPECT_EQ(r_->RoiReady, 0);
    EXPECT_EQ(r_->RoiSelectMode, 0);
    EXPECT_EQ(r_->WidthText->Caption(), "0");
    EXPECT_EQ(r_->HeightText->Caption(), "0");
    EXPECT_FALSE(tissim::State(grabber_).overlay);
}

}  // namespace
