// Roads of frame integration through the whole program. Ximea: started on
// the control panel with frames of a scene whose brightness changes on the
// way, 's' saving the integrated image; single frames from the integration
// window with the last one taken back; a reset after which a save writes the
// camera's own frame again; the camera-mode switch while integrating; and
// frames of another size arriving in the middle of a sum. The Imaging
// Source: the integration window opened with Ctrl+I after a save of the
// preferences, started there, frames grabbed in software and the integrated
// image saved.
//
// What the station integrates is checked against an integration of our
// own: the live view's neighbours are watched, and every frame the station
// commits is added here by the method written out plainly, from the display
// bytes the station added.
#include "ProgramFixture.h"

#include <cstdint>
#include <string>
#include <vector>

#include "app/digitallumora.h"
#include "camera/LiveView.h"
#include "platform/vcl/Testing.h"
#include "windows/IntegrationFrm.h"
#include "windows/SetupAltForm.h"

namespace {

using program::Picture;
using program::ProgramFixture;
using program::kXimeaHeight;
using program::kXimeaWidth;

// The program's own windows, with every frame the station integrates also
// integrated here.
class IntegrationWatch final : public TLiveViewNeighbours {
public:
    explicit IntegrationWatch(TLiveViewNeighbours& inner) : inner_(inner) {}

    std::vector<std::uint8_t> sum;       // our integration of the committed frames
    std::uint32_t width = 0, height = 0; // their size
    int commits = 0;
    std::vector<double> frameMeans;  // mean display byte of each committed frame

    float GammaSliderValue() override { return inner_.GammaSliderValue(); }
    double ExposureSliderSeconds() override { return inner_.ExposureSliderSeconds(); }
    void ResetFrameProgress() override { inner_.ResetFrameProgress(); }
    void ToggleLive() override { inner_.ToggleLive(); }
    bool ColorWindowVisible() override { return inner_.ColorWindowVisible(); }
    std::int32_t ColorCaptureRequest() override { return inner_.ColorCaptureRequest(); }
    void ClearColorCaptureRequest() override { inner_.ClearColorCaptureRequest(); }
    void StoreFilterImage(std::int32_t channel, std::uint8_t* data, std::int32_t byteCount,
                          std::int32_t bitsPerPixel) override
    {
        inner_.StoreFilterImage(channel, data, byteCount, bitsPerPixel);
    }
    void StepColorSequence() override { inner_.StepColorSequence(); }
    void SelectClearFilter() override { inner_.SelectClearFilter(); }
    bool IntegrationOverlaysLive() override { return inner_.IntegrationOverlaysLive(); }
    void PreviewIntegrationSum() override { inner_.PreviewIntegrationSum(); }
    void ShowIntegrationStopped() override { inner_.ShowIntegrationStopped(); }
    void UpdateIntegrationCounters() override { inner_.UpdateIntegrationCounters(); }
    void EnableAddSingleFrame() override { inner_.EnableAddSingleFrame(); }
    bool HistogramVisible() override { return inner_.HistogramVisible(); }
    void UpdateHistogram(std::uint32_t byteCount, std::uint8_t* samples, bool sixteenBit) override
    {
        inner_.UpdateHistogram(byteCount, samples, sixteenBit);
    }
    void FitCameraPanel() override { inner_.FitCameraPanel(); }

    void IntegrateFrame() override
    {
        TCapture& c = *Capture;
        const std::int32_t before = Integration->FrameCount;
        const int method = Integration->ComboBox1->ItemIndex();
        std::vector<std::uint8_t> frame;
        if (c.Integrating)
            frame.assign(c.DisplayBuffer.data(), c.DisplayBuffer.data() + c.DisplayImage.bp_size);
        const std::uint32_t w = c.DisplayImage.width, h = c.DisplayImage.height;
        inner_.IntegrateFrame();
        if (Integration->FrameCount != before + 1)
            return;  // nothing committed
        if (sum.size() != frame.size())
            sum.assign(frame.size(), 0);
        width = w;
        height = h;
        // Through plain pointers: a whole frame at every commit, and the
        // view's timer waits for it.
        std::uint8_t* acc = sum.data();
        const std::uint8_t* add = frame.data();
        double total = 0.0;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            const int a = acc[i], d = add[i], s = a + d;
            total += d;
            const int average = before == 0 ? d : s / 2;
            int r = s < 255 ? s : 255;  // "Sum", and any index but 1 and 2
            if (method == 1)
                r = average;
            else if (method == 2)
                r = a > average ? a : average;
            acc[i] = static_cast<std::uint8_t>(r);
        }
        frameMeans.push_back(frame.empty() ? 0.0 : total / static_cast<double>(frame.size()));
        ++commits;
    }

private:
    TLiveViewNeighbours& inner_;
};

class IntegrationRoadsTest : public ProgramFixture {
protected:
    // Installs the watch for the rest of the road.
    IntegrationWatch& Watch()
    {
        watch_ = std::make_unique<IntegrationWatch>(Capture->ViewWindows);
        Capture->ViewNeighbours = watch_.get();
        return *watch_;
    }
    // The program's own windows again, before the road ends.
    void Unwatch()
    {
        if (Capture)
            Capture->ViewNeighbours = &Capture->ViewWindows;
    }

    // The operator types an exposure into the control panel and presses its "=".
    void TypeExposure(const char* seconds)
    {
        vcl::testing::UserEdit(SetupAlt->ExpEdit, seconds);
        Click(SetupAlt->ExpEditButton);
    }

    static std::vector<std::uint8_t> Samples8(const Picture& p) { return p.Bytes(); }

    std::unique_ptr<IntegrationWatch> watch_;
};

TEST_F(IntegrationRoadsTest, PanelStartIntegratesByItsMethodAcrossABrightnessChangeAndSSavesTheResult)
{
    UseCameras("ximea");
    // Mono 8 and Mono 16: the integrated image is saved as 8 bits either way.
    for (std::uint32_t format : {0u, 1u}) {
        SCOPED_TRACE(format == 0 ? "Mono 8" : "Mono 16");
        const std::uint32_t number = 10 + format;
        WritePrefs(DefaultPrefs().FileNumber(number).ShowSaveDialog(false).PauseLiveOnSave(true).ImageFormat(format));
        IntegrationWatch* watch = nullptr;
        ASSERT_EQ(Run([&] {
                      ASSERT_TRUE(WaitForFrameShown());
                      watch = &Watch();
                      Click(SetupAlt->Panel2);  // "Start Integration"
                      EXPECT_EQ(SetupAlt->Panel2->Caption(), "Pause Integration");
                      EXPECT_EQ(SetupAlt->GroupBox1->Caption(), "Now Integrating");
                      EXPECT_EQ(Integration->ComboBox1->ItemIndex(), 2);  // "Average (Positive Only)"
                      ASSERT_TRUE(WaitUntil([&] { return watch->commits >= 3; }));
                      // The counters move, on the panel as in the window.
                      EXPECT_GE(Integration->FrameCount, 3);
                      EXPECT_EQ(SetupAlt->Label1->Caption(), std::to_string(Integration->FrameCount));
                      EXPECT_EQ(Integration->StaticText2->Caption(), std::to_string(Integration->FrameCount));
                      // A brighter scene halfway: twice the exposure.
                      const int bright = watch->commits;
                      TypeExposure("0.200");
                      ASSERT_TRUE(WaitUntil([&] { return watch->commits >= bright + 4; }));
                      ASSERT_TRUE(PressS());  // live view stays paused after the save
                      EXPECT_TRUE(Capture->LivePaused);
                      Unwatch();
                      CloseBox();
                  }),
                  0);
        ASSERT_NE(watch, nullptr);
        // The scene did change brightness while the frames were summed.
        ASSERT_GE(watch->frameMeans.size(), 2u);
        EXPECT_GT(watch->frameMeans.back(), 1.3 * watch->frameMeans.front());

        const Picture tif = ReadImage("Halvorn_" + std::to_string(number) + ".tif");
        ASSERT_TRUE(tif.Ok()) << tif.error;
        EXPECT_EQ(tif.bitsPerSample, 8);
        EXPECT_EQ(tif.width, kXimeaWidth);
        EXPECT_EQ(tif.height, kXimeaHeight);
        EXPECT_EQ(watch->width, kXimeaWidth);
        ExpectLit(tif, "integrated image");
        EXPECT_TRUE(Samples8(tif) == watch->sum) << "the saved image is not the integration of the committed frames";
        watch_.reset();
    }
}

TEST_F(IntegrationRoadsTest, SubtractAfterTwoSingleFramesShowsAndSavesTheOneFrameImage)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().FileNumber(20).ShowSaveDialog(false).PauseLiveOnSave(true));
    std::vector<std::uint8_t> oneFrame;
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  Choose(Capture->Integration1);  // "Integration..."
                  ASSERT_TRUE(Integration->Visible());
                  IntegrationWatch& watch = Watch();

                  Click(Integration->Panel2);  // "Add Single Frame": one frame, then live view pauses
                  ASSERT_TRUE(WaitUntil([&] { return Integration->FrameCount == 1 && Capture->LivePaused; }));
                  EXPECT_TRUE(Integration->Panel2->Enabled());
                  oneFrame = watch.sum;
                  ExpectLit(ShownView(), "one frame");

                  Click(Integration->Panel2);  // resumes live view for one more frame
                  ASSERT_TRUE(WaitUntil([&] { return Integration->FrameCount == 2 && Capture->LivePaused; }));
                  EXPECT_NE(watch.sum, oneFrame);

                  Click(Integration->Panel3);  // "Subtract Last Frame"
                  EXPECT_EQ(Integration->FrameCount, 1);
                  EXPECT_EQ(Integration->StaticText2->Caption(), "1");
                  const Picture view = ShownView();
                  EXPECT_TRUE(Samples8(view) == oneFrame) << "the view does not show the one-frame image";
                  Click(Integration->Panel3);  // a second undo without a new frame does nothing
                  EXPECT_EQ(Integration->FrameCount, 1);

                  ASSERT_TRUE(PressS());
                  Unwatch();
                  CloseBox();
              }),
              0);
    const Picture tif = ReadImage("Halvorn_20.tif");
    ASSERT_TRUE(tif.Ok()) << tif.error;
    EXPECT_EQ(tif.bitsPerSample, 8);
    ASSERT_EQ(tif.width, kXimeaWidth);
    ExpectLit(tif, "one-frame image");
    EXPECT_TRUE(Samples8(tif) == oneFrame) << "the saved image is not the first frame's";
}

TEST_F(IntegrationRoadsTest, AfterAResetAndOverlaySumTickedSSavesTheCamerasSixteenBitFrame)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().FileNumber(30).ShowSaveDialog(false).PauseLiveOnSave(true).ImageFormat(1));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  IntegrationWatch& watch = Watch();
                  Click(SetupAlt->Panel2);  // start
                  ASSERT_TRUE(WaitUntil([&] { return watch.commits >= 2; }));
                  Click(SetupAlt->Panel5);  // "Reset Integration"
                  EXPECT_EQ(SetupAlt->GroupBox1->Caption(), "Not Integrating");
                  EXPECT_EQ(SetupAlt->Panel2->Caption(), "Start Integration");
                  EXPECT_EQ(SetupAlt->Label1->Caption(), "0");
                  EXPECT_EQ(Integration->StaticText2->Caption(), "0");
                  EXPECT_EQ(Integration->ViewSelect->ItemIndex(), 0);

                  // The operator ticks "Overlay Sum" over the live image: the
                  // sum is empty, so the view stays the live frame.
                  Choose(Capture->Integration1);
                  vcl::testing::UserToggle(Integration->ColorOverlay);
                  ASSERT_TRUE(Integration->ColorOverlay->Checked());
                  ASSERT_TRUE(WaitForFrameShown());
                  ASSERT_TRUE(WaitForFrameShown());
                  ExpectLit(ShownView(), "live view with the overlay");
                  ASSERT_TRUE(PressS());
                  Unwatch();
                  CloseBox();
              }),
              0);
    const Picture tif = ReadImage("Halvorn_30.tif");
    ASSERT_TRUE(tif.Ok()) << tif.error;
    EXPECT_EQ(tif.bitsPerSample, 16);  // the camera's frame, not the 8-bit display
    EXPECT_EQ(tif.width, kXimeaWidth);
    ExpectLit(tif, "16-bit frame");
    EXPECT_GT(MatchScene(tif).correlation, 0.9);
}

TEST_F(IntegrationRoadsTest, CameraModeChangeWhileIntegratingStopsAndResetsTheIntegration)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().FileNumber(45).ShowSaveDialog(false).PauseLiveOnSave(true).ImageFormat(1));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  IntegrationWatch& watch = Watch();
                  Click(SetupAlt->Panel2);
                  ASSERT_TRUE(WaitUntil([&] { return watch.commits >= 2; }));

                  vcl::testing::UserChoose(SetupAlt->RadioGroup1, 2);  // "HDR Scan"
                  EXPECT_FALSE(Capture->Integrating);
                  EXPECT_EQ(SetupAlt->GroupBox1->Caption(), "Not Integrating");
                  EXPECT_EQ(SetupAlt->Label1->Caption(), "0");
                  const int committed = watch.commits;
                  ASSERT_TRUE(WaitUntil([&] { return Capture->DisplayImage.width == 1224; }));
                  ASSERT_TRUE(WaitForFrameShown());
                  EXPECT_EQ(watch.commits, committed);  // nothing of the region is added

                  vcl::testing::UserChoose(SetupAlt->RadioGroup1, 0);  // "Full Resolution"
                  ASSERT_TRUE(WaitUntil([&] { return Capture->DisplayImage.width == kXimeaWidth; }));
                  ASSERT_TRUE(WaitForFrameShown());
                  ASSERT_TRUE(PressS());
                  Unwatch();
                  CloseBox();
              }),
              0);
    // No integrated image is left: the save is the camera's 16-bit frame.
    const Picture tif = ReadImage("Halvorn_45.tif");
    ASSERT_TRUE(tif.Ok()) << tif.error;
    EXPECT_EQ(tif.bitsPerSample, 16);
    EXPECT_EQ(tif.width, kXimeaWidth);
    ExpectLit(tif, "16-bit frame after the mode changes");
}

TEST_F(IntegrationRoadsTest, FramesOfAnotherSizeInTheMiddleOfASumAreSkippedAndTheSumGoesOn)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().FileNumber(40).ShowSaveDialog(false).PauseLiveOnSave(true));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  IntegrationWatch& watch = Watch();
                  Click(SetupAlt->Panel2);
                  ASSERT_TRUE(WaitUntil([&] { return watch.commits >= 2; }));

                  // The camera delivers the HDR Scan region (1224 x 820) with
                  // no mode switch in between (the switch itself stops an
                  // integration first): those frames must not be summed.
                  ASSERT_TRUE(Capture->SetXimeaResolutionMode(8));
                  ASSERT_TRUE(WaitUntil([&] { return Capture->DisplayImage.width == 1224; }));
                  const std::int32_t counted = Integration->FrameCount;
                  ASSERT_TRUE(WaitForFrameShown());
                  ASSERT_TRUE(WaitForFrameShown());
                  EXPECT_EQ(Integration->FrameCount, counted);  // frames of the region are not added
                  EXPECT_TRUE(Capture->Integrating);
                  EXPECT_EQ(LogLinesContaining("Integration: 1224 x 820 frame skipped, the sum is 4904 x 3280"), 1u);

                  ASSERT_TRUE(Capture->SetXimeaResolutionMode(1));
                  ASSERT_TRUE(WaitUntil([&] { return Integration->FrameCount >= counted + 2; }));
                  ASSERT_TRUE(PressS());
                  Unwatch();
                  CloseBox();
              }),
              0);
    const Picture tif = ReadImage("Halvorn_40.tif");
    ASSERT_TRUE(tif.Ok()) << tif.error;
    EXPECT_EQ(tif.bitsPerSample, 8);
    EXPECT_EQ(tif.width, kXimeaWidth);
    EXPECT_EQ(tif.height, kXimeaHeight);
    ASSERT_TRUE(watch_);
    EXPECT_TRUE(Samples8(tif) == watch_->sum);
}

TEST_F(IntegrationRoadsTest, ImagingSourceIntegratesFromTheWindowOpenedWithCtrlI)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs().FileNumber(60).ShowSaveDialog(false));
    IntegrationWatch* watch = nullptr;
    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->CameraType, 2);
                  ASSERT_EQ(Capture->CameraRunning, 1);
                  // The camera start hides and disables "Integration...";
                  // Ctrl+I opens it once the preferences have been saved.
                  EXPECT_FALSE(Capture->Integration1->Enabled());
                  PressCtrlKey('I');
                  EXPECT_FALSE(Integration->Visible());
                  UsePreferences({}, true);  // "Preferences...", then "Save"
                  PressCtrlKey('I');
                  ASSERT_TRUE(Integration->Visible());

                  watch = &Watch();
                  Click(Integration->Panel1);  // "Start Integration"
                  EXPECT_EQ(SetupAlt->GroupBox1->Caption(), "Now Integrating");
                  // Frames reach the program only while it grabs in software.
                  EXPECT_TRUE(Capture->TISIntegrationMode.load());
                  ASSERT_TRUE(WaitUntil([&] { return watch->commits >= 3; }));
                  EXPECT_EQ(Integration->StaticText2->Caption(), std::to_string(Integration->FrameCount));

                  Click(Integration->Panel1);  // pause: the sum is kept
                  const int committed = watch->commits;
                  vcl::testing::UserChoose(Integration->ViewSelect, 0);
                  vcl::testing::UserChoose(Integration->ViewSelect, 1);  // "Integrated Image"
                  EXPECT_TRUE(Samples8(ShownView()) == watch->sum) << "the view does not show the sum";
                  ASSERT_TRUE(PressS());
                  EXPECT_EQ(watch->commits, committed);

                  Click(Integration->Panel4);  // "Reset": back to the library's own display
                  EXPECT_FALSE(Capture->TISIntegrationMode.load());
                  EXPECT_EQ(SetupAlt->Panel2->Caption(), "Start Integration");
                  Unwatch();
                  CloseBox();
              }),
              0);
    ASSERT_NE(watch, nullptr);
    const Picture tif = ReadImage("Halvorn_60.tif");
    ASSERT_TRUE(tif.Ok()) << tif.error;
    EXPECT_EQ(tif.bitsPerSample, 8);
    EXPECT_EQ(tif.width, watch->width);
    EXPECT_EQ(tif.height, watch->height);
    ExpectLit(tif, "integrated image of The Imaging Source");
    EXPECT_TRUE(Samples8(tif) == watch->sum) << "the saved image is not the integration of the committed frames";
}

}  // namespace
