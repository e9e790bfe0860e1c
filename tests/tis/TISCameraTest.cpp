// The camera of The Imaging Source: its start with both model groups, the
// failures of a start, pause, resume and stop from each state, the camera
// panel's size, and the three setters the sliders reach it through.
#include <cmath>

#include "TISFixture.h"
#include "app/DebugForm.h"
#include "platform/vcl/Testing.h"
#include "windows/QuickPrefFrm.h"
#include "windows/SetupAltForm.h"

namespace {

using TISCameraTest = TISFixture;
using vcl::ModalAnswer;
using vcl::ModalKind;
using vcl::ModalSeam;

TEST_F(TISCameraTest, StartOpensTheCameraAtFullResolutionAndGoesLive)
{
    struct Case {
        bool sixteenBit;
        bool rotate;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.sixteenBit ? "16 bits, rotated" : "8 bits");
        Capture->TISSixteenBit = c.sixteenBit;
        Capture->RotateView = c.rotate;
        StartTIS();

        const tissim::GrabberState g = Camera();
        EXPECT_EQ(g.videoFormat, c.sixteenBit ? "Y16 (5472x3648)" : "Y800 (5472x3648)");
        EXPECT_EQ(g.sink, c.sixteenBit ? TIS_SINK_Y16 : TIS_SINK_Y800);
        EXPECT_EQ(Capture->BitDepth, c.sixteenBit ? 16u : 8u);
        EXPECT_FLOAT_EQ(g.frameRate, 19.0f);
        EXPECT_EQ(g.live, 1);
        EXPECT_TRUE(g.display);
        EXPECT_EQ(g.window, Capture->DMXPanel->Handle());
        EXPECT_FALSE(g.autoExposure);
        EXPECT_FALSE(g.autoGain);
        EXPECT_EQ(g.brightness, 0);
        EXPECT_TRUE(g.filterAttached);
        EXPECT_EQ(g.rotation, c.rotate ? 180 : 0);
        // The stored values reached the camera through the sliders.
        EXPECT_NEAR(g.exposureSeconds, Capture->SavedExposure * 1e-6, 0.0011);
        EXPECT_NEAR(g.gainDb, Capture->SavedGain * 0.1, 0.02);
        EXPECT_EQ(g.gamma, static_cast<int>(Capture->SavedGamma / 10));

        EXPECT_EQ(Capture->CameraType, 2);
        EXPECT_EQ(Capture->CameraRunning, 1);
        EXPECT_EQ(Capture->Live, 1);
        EXPECT_EQ(Capture->ImageWidth, 5472u);
        EXPECT_EQ(Capture->ImageHeight, 3648u);
        EXPECT_EQ(Capture->DisplayImage.width, 5472u);
        EXPECT_EQ(BMBinned->Width(), 1824);
        EXPECT_EQ(BMBinned->Height(), 1216);
        EXPECT_EQ(BMFastROI->Width(), 640);
        EXPECT_EQ(BMFastROI->Height(), 480);
        EXPECT_TRUE(Capture->DMXPanel->Visible());
        EXPECT_FALSE(Capture->Image1->Visible());
        EXPECT_TRUE(SetupAlt->StaticTextCamConnected->Visible());
        EXPECT_FALSE(SetupAlt->StaticTextCamNotConnected->Visible());
        for (TTimer* t : {Capture->FrameTimer, Capture->FrameProgressTick, Capture->TISfpsTimer})
            EXPECT_TRUE(t->Enabled());
        EXPECT_EQ(GrabThreadData.GrabRunning.load(), 1);
        EXPECT_EQ(GrabThreadData.TISGrabber.load(), Capture->TISGrabber);

        // The windows as this family wants them.
        EXPECT_FALSE(Capture->Histogram1->Visible());
        EXPECT_FALSE(Capture->Integration1->Enabled());
        EXPECT_EQ(Capture->PauseLiveOnSave, 0);
        EXPECT_FALSE(QuickPref->PauseLiveCheck->Visible());
        EXPECT_FALSE(QuickPref->RotateViewCheck->Visible());
        EXPECT_EQ(SetupAlt->Panel2->Caption(), "Start Integration");
        EXPECT_EQ(SetupAlt->Panel5->Caption(), "Reset Integration");
        EXPECT_TRUE(SetupAlt->UVExpValsCheckBox->Visible());
        EXPECT_EQ(SetupAlt->GammaVSlider->DigitalTo(), 200);
        EXPECT_EQ(SetupAlt->AbVGainSlider->DigitalTo(), 1957);
        EXPECT_EQ(SetupAlt->FullHeight, SetupAlt->Height());

        Capture->StopDMXCamera();
        ExpectNothingLeft();
        Restart();
    }
}

TEST_F(TISCameraTest, TheFirstGroupKeepsItsOwnFormatAndTheBitmaps)
{
    Capture->TISSixteenBit = 1;
    SetupAlt->ComboBox1->SetItemIndex(2);
    StartTIS("DMx 41BU02");
    EXPECT_EQ(Camera().videoFormat, "Y800 (1280x960)");
    EXPECT_EQ(Camera().sink, TIS_SINK_Y800);
    EXPECT_EQ(Capture->BitDepth, 8u);
    EXPECT_EQ(Capture->ImageWidth, 1280u);
    EXPECT_EQ(Capture->ImageHeight, 960u);
    EXPECT_EQ(BMBinned->Width(), 1632);  // as the main window made it
    EXPECT_EQ(SetupAlt->ComboBox1->ItemIndex(), 4);
    EXPECT_TRUE(Camera().filterAttached);
    Capture->StopDMXCamera();
    ExpectNothingLeft();

    Restart();
    SetupAlt->ComboBox1->SetItemIndex(2);
    StartTIS("DMx 41AU02");
    EXPECT_EQ(SetupAlt->ComboBox1->ItemIndex(), 2);
}

TEST_F(TISCameraTest, AnOpenCameraIsNotOpenedAgain)
{
    StartTIS();
    camsim::ClearCallLog();
    const int tallHeight = SetupAlt->Height();
    EXPECT_TRUE(Capture->OpenTISCamera());
    EXPECT_TRUE(Calls(camsim::Library::Tis).empty());
    EXPECT_EQ(SetupAlt->Height(), tallHeight);
    Capture->CameraType = 1;
    EXPECT_FALSE(Capture->OpenTISCamera());
    Capture->CameraType = 2;
}

// Whatever step fails, the start leaves no grabber, device, filter or
// thread, the control panel says there is no camera, and the sliders have
// the ranges and values the other family's start expects to find.
TEST_F(TISCameraTest, AFailedStartLeavesNothingBehind)
{
    struct Range {
        int digitalFrom, digitalTo;
        double valueTo, value;
        bool operator==(const Range&) const = default;
    };
    const auto ranges = [] {
        std::vector<Range> r;
        for (TAbVSlider* s : {SetupAlt->AbVExposureSlider, SetupAlt->AbVGainSlider, SetupAlt->GammaVSlider})
            r.push_back({s->DigitalFrom(), s->DigitalTo(), s->ValueTo(), s->Value()});
        return r;
    };
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"library", [] { tissim::FailCall("IC_InitLibrary", 0); }},
        {"grabber", [] { tissim::FailCall("IC_CreateGrabber", 0); }},
        {"no model answers", [] { tissim::SetAttachedModels({}); }},
        {"live start refused", [] { tissim::FailCall("IC_StartLive", 0, 1); }},
        {"grab thread refused", [this] { StartFakeGrabThread(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tissim::SetAttachedModels({kCamera});
        tissim::SetManualFrames(true);
        c.arrange();
        const std::vector<Range> before = ranges();
        EXPECT_FALSE(Capture->StartTISCamera());
        ExpectNothingLeft();
        EXPECT_TRUE(ranges() == before);
        for (TTimer* t : {Capture->FrameTimer, Capture->FrameProgressTick, Capture->TISfpsTimer})
            EXPECT_FALSE(t->Enabled());
        EXPECT_TRUE(SetupAlt->StaticTextCamNotConnected->Visible());
        EXPECT_FALSE(SetupAlt->StaticTextCamConnected->Visible());
        Restart();
    }
}

// The first show falls back to the Ximea camera, which then starts and
// closes as if the other family had never been tried.
TEST_F(TISCameraTest, AStartThatFailsAfterTheOpenFallsBackToXimeaCleanly)
{
    ModalSeam::SetStandingAnswer(ModalKind::Message, ModalAnswer::Button(IDOK));
    tissim::SetAttachedModels({kCamera});
    tissim::FailCall("IC_StartLive", 0, 1);
    xisim::SetDevicePresent(true);
    xisim::SetManualFrames(true);
    Capture->Show();
    EXPECT_EQ(Capture->CameraType, 1);
    EXPECT_EQ(Capture->CameraRunning, 1);
    EXPECT_EQ(tissim::LiveGrabbers(), 0);
    EXPECT_EQ(tissim::OpenDevices(), 0);

    camsim::ClearCallLog();
    vcl::testing::UserCloseBox(Capture);
    EXPECT_TRUE(Calls(camsim::Library::Tis).empty()) << "closing took the other family's road";
    EXPECT_EQ(xisim::OpenHandles(), 0);
    EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
}

TEST_F(TISCameraTest, PauseAndResume)
{
    StartTIS();
    EXPECT_TRUE(Capture->PauseTISLive());
    EXPECT_EQ(Camera().live, 2);  // suspended
    EXPECT_EQ(Capture->Live, 0);
    EXPECT_FALSE(Capture->FrameTimer->Enabled());
    EXPECT_FALSE(Capture->FrameProgressTick->Enabled());
    EXPECT_FALSE(Capture->PauseTISLive()) << "already paused";

    EXPECT_TRUE(Capture->ResumeTISLive());
    EXPECT_EQ(Camera().live, 1);
    EXPECT_TRUE(Camera().display);
    EXPECT_EQ(Capture->Live, 1);
    EXPECT_TRUE(Capture->FrameTimer->Enabled());

    Capture->PauseTISLive();
    tissim::FailCall("IC_StartLive", 0, 1);
    EXPECT_FALSE(Capture->ResumeTISLive());
    EXPECT_EQ(Capture->Live, 0);
    EXPECT_FALSE(Capture->FrameTimer->Enabled());
}

// Stopped from each state, the camera goes with its thread first (no snap
// reaches the grabber after the device closed) and the frame timer off.
TEST_F(TISCameraTest, StopFromEachState)
{
    struct Case {
        const char* state;
        bool open;
        bool paused;
        std::vector<String> lines;
    };
    const Case cases[] = {
        {"live",
         true,
         false,
         {"StopDMXCamera 0", "StopDMXCamera 1", "StopDMXCamera 2", "StopDMXCamera 3", "StopDMXCamera 4",
          "StopDMXCamera 5"}},
        {"paused", true, true, {"StopDMXCamera 0", "StopDMXCamera 4", "StopDMXCamera 2", "StopDMXCamera 3",
                                "StopDMXCamera 5"}},
        {"no device", false, false, {"StopDMXCamera 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        if (c.open) {
            StartTIS();
            Capture->TIS_StartIntegration();  // the thread snaps
            if (c.paused)
                SetupAlt->ToggleLive();
            ASSERT_TRUE(Eventually([] { return camsim::CallCount("IC_SnapImage") > 0; }));
        }
        Capture->TISFrameTimer->SetEnabled(true);
        camsim::ClearCallLog();
        const std::size_t mark = LogMark();
        EXPECT_TRUE(Capture->StopDMXCamera());
        EXPECT_EQ(LogSince(mark), c.lines);
        ExpectNothingLeft();
        EXPECT_FALSE(Capture->TISFrameTimer->Enabled());
        const std::vector<std::string> calls = Calls(camsim::Library::Tis);
        const auto closed = std::find(calls.begin(), calls.end(), "IC_CloseVideoCaptureDevice");
        EXPECT_EQ(closed != calls.end(), c.open);
        EXPECT_EQ(std::find(closed, calls.end(), "IC_SnapImage"), calls.end());
        Restart();
    }
}

// "Exit" with the camera paused while software grabbing: the thread ends
// before the device closes and the grabber goes.
TEST_F(TISCameraTest, ExitEndsTheGrabThreadBeforeTheGrabberGoes)
{
    ModalSeam::SetStandingAnswer(ModalKind::Message, ModalAnswer::Button(IDOK));
    StartTIS();
    Capture->TIS_StartIntegration();
    SetupAlt->ToggleLive();
    ASSERT_TRUE(Eventually([] { return camsim::CallCount("IC_SnapImage") > 0; }));
    camsim::ClearCallLog();
    Capture->ExitProgram();
    const std::vector<std::string> calls = Calls(camsim::Library::Tis);
    const auto closed = std::find(calls.begin(), calls.end(), "IC_CloseVideoCaptureDevice");
    ASSERT_NE(closed, calls.end());
    EXPECT_EQ(std::find(closed, calls.end(), "IC_SnapImage"), calls.end());
    ExpectNothingLeft();
    EXPECT_EQ(camsim::DeadHandleCalls(), 0u);
}

// The panel's size for each zoom, with the fit keeping the whole frame in
// the box, and the cases that must change nothing.
TEST_F(TISCameraTest, PanelSizeByZoom)
{
    Capture->ScrollBox1->SetAlign(alNone);
    Capture->ScrollBox1->SetBounds(0, 0, 1000, 900);
    Capture->DMXPanel->Show();
    Capture->CameraRunning = 1;
    Capture->ImageWidth = 5472;
    Capture->ImageHeight = 3648;
    struct Case {
        int zoom;
        int width;
        int height;
    };
    for (const Case c : {Case{0, 1368, 912}, Case{1, 2736, 1824}, Case{2, 5472, 3648}, Case{3, 10944, 7296},
                         Case{7, 5472, 3648}}) {
        SCOPED_TRACE(c.zoom);
        Capture->ZoomMode = c.zoom;
        EXPECT_TRUE(Capture->ResizeDMXPanel(0, 0, true));
        EXPECT_EQ(Capture->DMXPanel->Width(), c.width);
        EXPECT_EQ(Capture->DMXPanel->Height(), c.height);
        TControlScrollBar* horz = Capture->ScrollBox1->HorzScrollBar();
        EXPECT_EQ(horz->Position(), (horz->Range() - Capture->ScrollBox1->Width()) / 2);
        EXPECT_EQ(Debug->DMXWidthLabel->Caption(), std::to_string(c.width));
        EXPECT_EQ(Debug->DMXHeightLabel->Caption(), std::to_string(c.height));
        EXPECT_EQ(Debug->Label21->Caption(), "1000");
        EXPECT_EQ(Debug->Label20->Caption(), "900");
    }

    // Fit: a box less high than wide, yet the width decides here. The room
    // is the box inside its 2-pixel frame (996 x 896), bars or not: from the
    // 200 % zoom above both bars show, and the fit must not leave them.
    Capture->ZoomMode = 4;
    EXPECT_TRUE(Capture->ResizeDMXPanel(0, 0, true));
    EXPECT_LE(Capture->DMXPanel->Width(), 996);
    EXPECT_GE(Capture->DMXPanel->Width(), 992);
    EXPECT_LE(Capture->DMXPanel->Height(), 896);
    EXPECT_NEAR(double(Capture->DMXPanel->Width()) / Capture->DMXPanel->Height(), 1.5, 0.01);
    EXPECT_FALSE(Capture->ScrollBox1->HorzScrollBar()->IsScrollBarVisible());
    EXPECT_FALSE(Capture->ScrollBox1->VertScrollBar()->IsScrollBarVisible());
    Capture->ScrollBox1->SetBounds(0, 0, 1600, 700);  // now the height decides
    EXPECT_TRUE(Capture->ResizeDMXPanel(0, 0, true));
    EXPECT_LE(Capture->DMXPanel->Height(), 696);
    EXPECT_LE(Capture->DMXPanel->Width(), 1596);
    EXPECT_GE(Capture->DMXPanel->Height(), 692);
    EXPECT_FALSE(Capture->ScrollBox1->VertScrollBar()->IsScrollBarVisible());

    // A refused format reads back 0 x 0: no division by zero, no empty panel.
    Capture->ImageWidth = 0;
    Capture->ImageHeight = 0;
    for (const int zoom : {4, 2, 0}) {
        Capture->ZoomMode = zoom;
        EXPECT_TRUE(Capture->ResizeDMXPanel(0, 0, true));
        EXPECT_EQ(Capture->DMXPanel->Width(), 1);
        EXPECT_EQ(Capture->DMXPanel->Height(), 1);
    }

    // Explicit sizes: none below 1 in either direction.
    EXPECT_FALSE(Capture->ResizeDMXPanel(0, 10, false));
    EXPECT_FALSE(Capture->ResizeDMXPanel(10, 0, false));
    EXPECT_EQ(Capture->DMXPanel->Width(), 1);
    EXPECT_TRUE(Capture->ForceDisplaySize(200, 300));
    EXPECT_EQ(Capture->DMXPanel->Width(), 300);
    EXPECT_EQ(Capture->DMXPanel->Height(), 200);

    // Without a device nothing changes.
    Capture->CameraRunning = 0;
    EXPECT_TRUE(Capture->ResizeDMXPanel(640, 480, false));
    EXPECT_EQ(Capture->DMXPanel->Width(), 300);
    EXPECT_EQ(Capture->PanelResizing, 0);
}

TEST_F(TISCameraTest, SettersReachTheCamera)
{
    StartTIS();
    struct Case {
        float seconds;
        double sent;
    };
    for (const Case c : {Case{0.0005f, 0.001}, Case{45.0f, 30.0}, Case{NAN, 0.001}, Case{0.25f, 0.25}}) {
        Capture->SetExposure(0, c.seconds);
        EXPECT_NEAR(Camera().exposureSeconds, c.sent, 1e-6);
    }
    const std::size_t mark = LogMark();
    tissim::FailCall("IC_SetExpAbsVal", 0, 1);
    Capture->SetExposure(0, 0.5f);
    EXPECT_EQ(LogSince(mark), std::vector<String>{"Failed"});
    EXPECT_NEAR(Camera().exposureSeconds, 0.25, 1e-6);

    Capture->SetGain(0.0f, 979);
    EXPECT_NEAR(Camera().gainDb, 12.0, 0.01);
    Capture->SetGamma(150, 1.5f);
    EXPECT_EQ(Camera().gamma, 150);
    // Gain and gamma need a running camera; the exposure only a grabber.
    Capture->CameraRunning = 0;
    Capture->SetGain(0.0f, 2);
    Capture->SetGamma(100, 1.0f);
    EXPECT_NEAR(Camera().gainDb, 12.0, 0.01);
    EXPECT_EQ(Camera().gamma, 150);
    Capture->CameraRunning = 1;
}

}  // namespace

namespace {

// While the worker waits for a frame that does not come, the image lock is
// free at least between its short waits: a snapshot taken meanwhile waits
// for one of them, never for the whole 2-second time-out.
TEST_F(TISCameraTest, TheImageLockIsNeverHeldAcrossTheSnapTimeOut)
{
    StartTIS();
    tissim::SetSnapsBlocked(true);
    Capture->TIS_StartIntegration();
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(Eventually([] { return tissim::WaitingSnaps() == 1; }));
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock lock(GrabThreadData.TISImageMutex);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_LT(waited, std::chrono::milliseconds(1000));
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    tissim::SetSnapsBlocked(false);
}

}  // namespace
