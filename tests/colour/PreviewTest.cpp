// The preview window: what it refuses to show, the fitted first display,
// grey from 16-bit samples, zoom around the cursor with its limits, drag
// panning, the auto-close choices and the 's' key.
#include "ColourFixture.h"

#include <cmath>
#include <vector>

#include "support/PreviewLayout.h"
#include "platform/vcl/Testing.h"
#include "support/ImageRecord.h"
#include "support/ScopedScreen.h"
#include "windows/PreviewFrm.h"

namespace {

using vcl::ModalKind;
using vcl::ModalSeam;

constexpr std::uint32_t kW = 64;
constexpr std::uint32_t kH = 32;

class PreviewTest : public ColourFixture {
protected:
    void SetUp() override
    {
        vcl::SetScreenGeometry(Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1040));
        ColourFixture::SetUp();
        // A snapshot of The Imaging Source in "Full Resolution".
        Capture->CameraType = 2;
        Capture->ImageWidth = kW;
        Capture->ImageHeight = kH;
        ASSERT_EQ(SetupAlt->RadioGroup1->ItemIndex(), 0);
    }

    void TearDown() override
    {
        ColourFixture::TearDown();
        vcl::ResetScreenGeometry();
    }

    // A grey record of width x height: pixel i = i mod 251 (8 bits) or
    // (i mod 251) << 8 | 0x3F (16 bits).
    XI_IMG Record(std::vector<std::uint8_t>& pixels, XI_IMG_FORMAT frm, std::uint32_t width = kW,
                  std::uint32_t height = kH)
    {
        const bool wide = frm == XI_MONO16 || frm == XI_RAW16;
        const std::size_t n = std::size_t(width) * height;
        pixels.assign(n * (wide ? 2 : 1), 0);
        for (std::size_t i = 0; i < n; ++i) {
            if (wide) {
                pixels[2 * i] = 0x3F;
                pixels[2 * i + 1] = static_cast<std::uint8_t>(i % 251);
            } else {
                pixels[i] = static_cast<std::uint8_t>(i % 251);
            }
        }
        return ImageRecord(pixels, frm, width, height);
    }

    void ShowSnapshot(std::uint32_t width = kW, std::uint32_t height = kH)
    {
        Capture->ImageWidth = width;
        Capture->ImageHeight = height;
        std::vector<std::uint8_t> pixels;
        ASSERT_TRUE(Capture->ShowSavedImagePreview(Record(pixels, XI_MONO8, width, height)));
        ASSERT_TRUE(Preview->Visible());
    }

    // A snapshot large enough to zoom into: its fit scale is about a third.
    static constexpr std::uint32_t kZoomW = 4096;
    static constexpr std::uint32_t kZoomH = 3072;
};

struct RefusalCase {
    const char* name;
    XI_IMG_FORMAT frm;
    std::uint32_t width;
    std::uint32_t height;
    std::int64_t sizeChange;  // added to the record's byte count
    bool nullPixels;
};

TEST_F(PreviewTest, RefusesWhatItCannotDrawAndShowsNothing)
{
    const RefusalCase cases[] = {
        {"no columns", XI_MONO8, 0, kH, 0, false},
        {"no rows", XI_MONO8, kW, 0, 0, false},
        {"RGB 24", XI_RGB24, kW, kH, 0, false},
        {"RGB 32", XI_RGB32, kW, kH, 0, false},
        {"planar RGB", XI_RGB_PLANAR, kW, kH, 0, false},
        {"16-bit with half the bytes", XI_MONO16, kW, kH, -std::int64_t{kW} * kH, false},
        {"8-bit one byte short", XI_RAW8, kW, kH, -1, false},
        {"more than the buffer holds", XI_MONO8, kW, kH, std::int64_t{kPreviewBufferBytes}, false},
        {"no pixels", XI_MONO8, kW, kH, 0, true},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> pixels(std::size_t(kW) * kH * 2, 0x77);
        const bool wide = c.frm == XI_MONO16;
        const std::int64_t bytes = std::int64_t{kW} * kH * (wide ? 2 : 1) + c.sizeChange;
        const XI_IMG r = ImageRecord(c.nullPixels ? nullptr : pixels.data(), static_cast<std::uint64_t>(bytes), c.frm,
                                     c.width, c.height);
        Capture->PreviewBuffer.data()[0] = 0x11;
        EXPECT_FALSE(Capture->ShowSavedImagePreview(r));
        EXPECT_FALSE(Preview->Visible());
        EXPECT_EQ(Capture->PreviewBuffer.data()[0], 0x11);  // nothing copied
    }
}

TEST_F(PreviewTest, FirstDisplayFitsTheScreenHeightAndCentresTheImage)
{
    ShowSnapshot();
    const int H = Preview->ClientHeight();
    const int W = Preview->ClientWidth();
    ASSERT_EQ(H, 1040 - 22);
    EXPECT_EQ(Preview->Image1->Height(), H - 6);
    EXPECT_EQ(Preview->Image1->Width(), int(std::trunc(1.5 * (H - 6))) - 8);
    EXPECT_EQ(Preview->Panel1->Left(), (W - Preview->Panel1->Width()) / 2);
    EXPECT_EQ(Preview->Button1->Top(), int(std::trunc(H * 0.2)));
    EXPECT_EQ(Preview->Button1->Left(), Preview->Panel1->Left() / 2 - Preview->Button1->Width() / 2);
    EXPECT_LT(Preview->Button1->Left() + Preview->Button1->Width(), Preview->Panel1->Left());
    EXPECT_TRUE(Preview->AutocloseText->Visible());
    EXPECT_TRUE(Preview->AutocloseBox->Visible());
    EXPECT_FLOAT_EQ(Preview->PreviewScale, float(H - 6) / kH);
    EXPECT_EQ(Preview->FitScale, Preview->PreviewScale);
    EXPECT_EQ(Preview->ImageColumns, int(kW));
    EXPECT_EQ(Preview->ImageRows, int(kH));

    // The picture holds the snapshot's pixels in grey.
    const win::Dib* shown = Preview->Image1->Picture()->Bitmap()->Pixels();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Width(), int(kW));
    EXPECT_EQ(shown->Row(1)[2], (kW + 2) % 251);
    EXPECT_EQ(shown->colors[200].rgbRed, shown->colors[200].rgbBlue);
}

struct DesktopCase {
    const char* name;
    TRect screen;
    TRect workArea;
    bool fullHeight;  // the picture as high as the window allows
};

// Where the picture as high as the window would leave the column of buttons
// no room beside it (a screen wider for its height than the picture), the
// picture is made narrower, not the buttons covered: as much room right of
// it as the column takes left of it, its proportions and the scale from its
// height kept, zoom starting from that scale. A full-HD screen keeps the
// full-height picture and the button centred in its margin.
TEST_F(PreviewTest, PictureLeavesTheButtonsTheirRoomOnEveryScreen)
{
    const DesktopCase cases[] = {
        {"1920 x 1080", Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1040), true},
        {"1280 x 1024", Rect(0, 0, 1280, 1024), Rect(0, 0, 1280, 984), false},
        {"1024 x 768", Rect(0, 0, 1024, 768), Rect(0, 0, 1024, 728), false},
        {"1280 x 720", Rect(0, 0, 1280, 720), Rect(0, 0, 1280, 680), false},
    };
    for (const DesktopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedScreen screen(c.screen, c.workArea);
        ShowSnapshot(kZoomW, kZoomH);
        const int H = Preview->ClientHeight();
        const int W = Preview->ClientWidth();
        ASSERT_EQ(H, c.workArea.Bottom - 22);
        ExpectColumnClearOfThePicture(1.5, kZoomH);
        const TPanel* picture = Preview->Panel1;
        EXPECT_EQ(Preview->Button1->Top(), int(std::trunc(H * 0.2)));
        EXPECT_EQ(Preview->AutocloseText->Left(), Preview->Button1->Left());
        EXPECT_EQ(Preview->AutocloseBox->Left(), Preview->Button1->Left());
        if (c.fullHeight) {
            EXPECT_EQ(picture->Top(), 0);
            EXPECT_EQ(Preview->Image1->Height(), H - 6);
            EXPECT_EQ(Preview->Button1->Left(), picture->Left() / 2 - Preview->Button1->Width() / 2);
        } else {
            EXPECT_LT(Preview->Image1->Height(), H - 6);
            // As wide as leaves the column a gap either side: one pixel
            // wider for the picture's row, and the column would not fit.
            const int margin = TPreview::kColumnGap + Preview->AutocloseText->Width() + TPreview::kColumnGap;
            EXPECT_GE(picture->Left(), margin);
            EXPECT_LE(picture->Left(), margin + 1);
            EXPECT_LE(W - picture->Left() - picture->Width() - picture->Left(), 1);
            // Centred up and down too.
            EXPECT_EQ(picture->Top(), (H - picture->Height()) / 2);
        }

        // Zoom starts from the scale shown and comes back to it.
        const float fit = Preview->FitScale;
        Preview->ZoomIn(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(Preview->PreviewScale, fit * 1.2f);
        EXPECT_EQ(Preview->Image1->Height(), int(std::trunc(kZoomH * Preview->PreviewScale)));
        Preview->ZoomOut();
        EXPECT_EQ(Preview->PreviewScale, fit);
        EXPECT_EQ(Preview->Image1->Height(), int(std::trunc(kZoomH * fit)) - 4);
        EXPECT_EQ(Preview->Image1->Width(), int(std::trunc(kZoomW * fit)) - 4);
        Preview->Button1Click(Preview->Button1);
    }
}

TEST_F(PreviewTest, SixteenBitSnapshotIsShownFromItsHighBytesAndLeftAsItWas)
{
    for (XI_IMG_FORMAT frm : {XI_MONO16, XI_RAW16}) {
        SCOPED_TRACE(int(frm));
        std::vector<std::uint8_t> pixels;
        const XI_IMG r = Record(pixels, frm);
        const std::vector<std::uint8_t> before = pixels;
        ASSERT_TRUE(Capture->ShowSavedImagePreview(r));
        EXPECT_EQ(pixels, before);
        const win::Dib* shown = Preview->Image1->Picture()->Bitmap()->Pixels();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->Row(0)[5], 5);
        EXPECT_EQ(shown->Row(kH - 1)[kW - 1], (kW * kH - 1) % 251);
        Preview->Button1Click(Preview->Button1);
    }
}

TEST_F(PreviewTest, ZoomStepsAroundTheCursorWithinItsLimits)
{
    ShowSnapshot(kZoomW, kZoomH);
    const float fit = Preview->FitScale;
    TControlScrollBar* horz = Preview->ScrollBox1->HorzScrollBar();
    TControlScrollBar* vert = Preview->ScrollBox1->VertScrollBar();

    // The first step keeps the point under the cursor where it was.
    Preview->ZoomIn(400.0f, 300.0f);
    EXPECT_FLOAT_EQ(Preview->PreviewScale, fit * 1.2f);
    EXPECT_EQ(Preview->Image1->Height(), int(std::trunc(kZoomH * Preview->PreviewScale)));
    EXPECT_EQ(Preview->Image1->Width(), int(std::trunc(kZoomW * Preview->PreviewScale)));
    EXPECT_EQ(horz->Position(), 80);
    EXPECT_EQ(vert->Position(), 60);

    // Steps of 1.2 while the result stays below 4.0.
    float expected = fit * 1.2f;
    while (expected * 1.2f < Preview->MaxScale)
        expected = expected + expected * 0.2f;
    for (int i = 0; i < 40; ++i)
        Preview->ZoomIn(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(Preview->PreviewScale, expected);
    EXPECT_LT(Preview->PreviewScale, Preview->MaxScale);

    // Zooming out ends at the fit, 4 pixels smaller each way, never below.
    for (int i = 0; i < 40; ++i)
        Preview->ZoomOut();
    EXPECT_FLOAT_EQ(Preview->PreviewScale, fit);
    EXPECT_EQ(Preview->Image1->Height(), int(std::trunc(kZoomH * fit)) - 4);
    EXPECT_EQ(Preview->Image1->Width(), int(std::trunc(kZoomW * fit)) - 4);
    EXPECT_EQ(horz->Position(), 0);
    EXPECT_EQ(vert->Position(), 0);
}

TEST_F(PreviewTest, WheelZoomsOnlyOverTheImageAndNotWhileAStepRuns)
{
    ShowSnapshot(kZoomW, kZoomH);
    const float fit = Preview->FitScale;
    bool handled = false;
    const TPoint origin = Preview->ScrollBox1->ClientOrigin();

    // Over the "Exit Preview" margin: nothing.
    const TPoint margin = Preview->Button1->ClientOrigin();
    Preview->FormMouseWheel(Preview, {}, 120, TPoint{margin.X + 5, margin.Y + 5}, handled);
    EXPECT_EQ(Preview->PreviewScale, fit);
    // On the box's edge: nothing either, the inside is strict.
    Preview->FormMouseWheel(Preview, {}, 120, origin, handled);
    EXPECT_EQ(Preview->PreviewScale, fit);

    const TPoint inside{origin.X + 50, origin.Y + 40};
    Preview->ZoomBusy = 1;
    Preview->FormMouseWheel(Preview, {}, 120, inside, handled);
    EXPECT_EQ(Preview->PreviewScale, fit);
    Preview->ZoomBusy = 0;

    Preview->FormMouseWheel(Preview, {}, 120, inside, handled);
    EXPECT_FLOAT_EQ(Preview->PreviewScale, fit * 1.2f);
    EXPECT_EQ(Preview->ScrollBox1->HorzScrollBar()->Position(), 10);  // trunc(50 x 0.2)
    EXPECT_EQ(Preview->ScrollBox1->VertScrollBar()->Position(), 8);
    Preview->FormMouseWheel(Preview, {}, -120, inside, handled);
    EXPECT_FLOAT_EQ(Preview->PreviewScale, fit);

    // A real wheel turn over the image reaches the window the same way.
    vcl::testing::UserWheel(Preview->Image1, 120, 50, 40);
    EXPECT_FLOAT_EQ(Preview->PreviewScale, fit * 1.2f);
}

TEST_F(PreviewTest, DragPansTheImageWithTheCursor)
{
    ShowSnapshot(kZoomW, kZoomH);
    for (int i = 0; i < 5; ++i)
        Preview->ZoomIn(0.0f, 0.0f);
    TControlScrollBar* horz = Preview->ScrollBox1->HorzScrollBar();
    TControlScrollBar* vert = Preview->ScrollBox1->VertScrollBar();
    horz->SetPosition(100);
    vert->SetPosition(100);

    Preview->Image1MouseDown(Preview->Image1, mbLeft, {}, 300, 200);
    EXPECT_EQ(Screen->Cursor(), crSizeAll);
    Preview->Image1MouseMove(Preview->Image1, {}, 280, 190);
    EXPECT_EQ(horz->Position(), 120);
    EXPECT_EQ(vert->Position(), 110);
    Preview->Image1MouseUp(Preview->Image1, mbLeft, {}, 280, 190);
    EXPECT_EQ(Screen->Cursor(), crDefault);
    Preview->Image1MouseMove(Preview->Image1, {}, 0, 0);
    EXPECT_EQ(horz->Position(), 120);
}

struct AutoCloseCase {
    std::int32_t ms;
    const char* text;
    bool timer;
};

TEST_F(PreviewTest, AutoCloseFollowsTheStoredChoiceAndTheBox)
{
    const AutoCloseCase cases[] = {
        {0, "Never", false}, {-1, "Never", false}, {1000, "1 second", true}, {2000, "2 seconds", true},
        {5000, "5 seconds", true}, {10000, "10 seconds", true}, {3000, "3", true},
    };
    for (const AutoCloseCase& c : cases) {
        SCOPED_TRACE(c.ms);
        Capture->PreviewAutoCloseMs = c.ms;
        ShowSnapshot();
        EXPECT_EQ(Preview->AutocloseBox->Text(), c.text);
        EXPECT_EQ(Preview->PreviewTimer->Enabled(), c.timer);
        if (c.timer) {
            EXPECT_EQ(Preview->PreviewTimer->Interval(), unsigned(c.ms));
            Preview->PreviewTimer->OnTimer(Preview->PreviewTimer);
            EXPECT_FALSE(Preview->Visible());
            EXPECT_FALSE(Preview->PreviewTimer->Enabled());
        } else {
            Preview->Button1Click(Preview->Button1);
        }
    }

    // Chosen while the preview is open: the countdown starts afresh and the
    // choice is kept for the preferences; "Never" stops it.
    Capture->PreviewAutoCloseMs = 2000;
    ShowSnapshot();
    vcl::testing::UserChoose(Preview->AutocloseBox, 3);
    EXPECT_EQ(Capture->PreviewAutoCloseMs, 10000);
    EXPECT_TRUE(Preview->PreviewTimer->Enabled());
    EXPECT_EQ(Preview->PreviewTimer->Interval(), 10000u);
    vcl::testing::UserChoose(Preview->AutocloseBox, 4);
    EXPECT_EQ(Capture->PreviewAutoCloseMs, 0);
    EXPECT_FALSE(Preview->PreviewTimer->Enabled());
    EXPECT_TRUE(Preview->Visible());
}

TEST_F(PreviewTest, LowerCaseSClosesThePreviewAfterATenthOfASecond)
{
    ShowSnapshot();
    char key = 'S';
    Preview->FormKeyPress(Preview, key);
    EXPECT_TRUE(Preview->Visible());
    const std::size_t sleeps = clock_.Sleeps().size();
    key = 's';
    Preview->FormKeyPress(Preview, key);
    EXPECT_FALSE(Preview->Visible());
    ASSERT_EQ(clock_.Sleeps().size(), sleeps + 1);
    EXPECT_EQ(clock_.Sleeps().back(), 100u);

    // Typed into the main window, 's' closes it too.
    ShowSnapshot();
    key = 's';
    Capture->FormKeyPress(Capture, key);
    EXPECT_FALSE(Preview->Visible());
}

TEST_F(PreviewTest, ScanModesUseTheSmallBitmap)
{
    struct Case {
        std::int32_t cameraType;
        int modeIndex;
        std::int32_t columns;
        std::int32_t rows;
    };
    const Case cases[] = {{2, 1, 1824, 1216}, {1, 1, 1229, 820}, {1, 0, 4909, 3280}, {2, 0, int(kW), int(kH)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cameraType << "/" << c.modeIndex);
        Capture->CameraType = c.cameraType;
        SetupAlt->RadioGroup1->SetItemIndex(c.modeIndex);
        Preview->LoadPreviewBitmap();
        EXPECT_EQ(Preview->ImageColumns, c.columns);
        EXPECT_EQ(Preview->ImageRows, c.rows);
        EXPECT_EQ(Preview->Image1->Width(), Preview->ScrollBox1->Width() - 4);
        EXPECT_TRUE(Preview->Image1->Visible());
    }
}

}  // namespace
