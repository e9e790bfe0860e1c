// The Ximea camera start and stop, the camera setters of that family and
// the one-shot frame-rate readout, against the simulated camera.
#include "AcquisitionFixture.h"

namespace {

using XimeaCameraTest = AcquisitionFixture;

constexpr TColor kLime = TColorRGB(0, 255, 0);

// Sets up a simulated camera with a forced frame rate and checks four things after a start: the
// full start log, the window state, the control panel and the settings the camera received.
TEST_F(XimeaCameraTest, StartOpensConfiguresAndLogsInOrder)
{
    xisim::SetDevicePresent(true);
    xisim::SetManualFrames(true);
    // The rate is forced to 5.81 but read as a float, so the log below shows the nearest float,
    // 5.80999994277954, printed at double precision.
    xisim::ForceRead("framerate", 5.81);
    Capture->CameraType = 1;
    // Only log lines written after this mark are compared, so lines from the fixture's setup
    // cannot affect the expected list.
    const std::size_t mark = LogMark();

    ASSERT_TRUE(Capture->StartXimeaCamera());

    const std::vector<String> expected = {
        "Attempting to start camera...",
        "Get number of devices:",
        "1",
        "xiAPI New Process Chain is DISABLED",
        "Get Device serial number:",
        "18450291",
        "Max. exposure to be set : 60000000 us",
        "SetParam",
        "Setting Mono 8",
        "StartAcqisition",
        "Finished starting camera...",
        "Enabling Hot Pixel Correction...",
        "Downsampling Type:",
        "0",
        "Setting output bit depth to max",
        "SensorDataBitDepth:",
        "14",
        "OutputDataBitDepth:",
        "14",
        "ImageDataBitDepth:",
        "8",
        "Smallest pixel increments[ W: 4, H: 2, Xoff: 4, Yoff 2]",
        "Reported Camera Framerate:",
        "5.80999994277954",
    };
    // The whole list must match, so any added, dropped or reordered line fails; a change to what
    // the start logs must update this list too.
    EXPECT_EQ(LogSince(mark), expected);

    EXPECT_EQ(Capture->CameraRunning, 1);
    EXPECT_EQ(Capture->Live, 1);  // the grab thread's start
    EXPECT_TRUE(Capture->Timer1->Enabled());
    EXPECT_EQ(Capture->DeviceSerialNumber, 18450291u);
    EXPECT_EQ(GrabThreadData.GrabRunning.load(), 1);
    EXPECT_EQ(xisim::OpenHandles(), 2);  // the start's and the grab thread's
    // The start reads the rate exactly once; the later one-shot read is covered by
    // FrameRateIsReadOnceAFewSecondsIn.
    EXPECT_EQ(camsim::CallCount("xiGetParamFloat", "framerate"), 1u);

    // The control panel shows the connection and the running camera.
    EXPECT_TRUE(SetupAlt->Visible());
    EXPECT_TRUE(SetupAlt->StaticTextCamConnected->Visible());
    EXPECT_FALSE(SetupAlt->StaticTextCamNotConnected->Visible());
    EXPECT_EQ(SetupAlt->LiveText->Caption(), "Camera Running");
    EXPECT_EQ(SetupAlt->LiveText->Font()->Color(), kLime);
    EXPECT_TRUE(SetupAlt->LiveText->Visible());
    EXPECT_TRUE(SetupAlt->RadioGroup1->Visible());
    EXPECT_TRUE(Capture->EnableGammaAdjustment1->Enabled());
    EXPECT_FALSE(Capture->DMXPanel->Visible());
    // The slider's digital range is its value range scaled by 100: 0.3 to 1.0 gives 30 to 100.
    EXPECT_DOUBLE_EQ(SetupAlt->GammaVSlider->ValueFrom(), 0.3);
    EXPECT_DOUBLE_EQ(SetupAlt->GammaVSlider->ValueTo(), 1.0);
    EXPECT_EQ(SetupAlt->GammaVSlider->DigitalFrom(), 30);
    EXPECT_EQ(SetupAlt->GammaVSlider->DigitalTo(), 100);

    // The camera got the start's settings and the stored ones after them.
    const xisim::DeviceState s = xisim::State();
    EXPECT_TRUE(s.acquiring);
    EXPECT_EQ(s.bufferPolicy, 1);
    EXPECT_EQ(s.bpc, 1);  // HotPixelCorrection
    EXPECT_EQ(s.outputBitDepth, 14);
    // The stored exposure (0.1 s) as the slider's step gives it.
    EXPECT_EQ(s.exposureUs, static_cast<int>(Capture->XimeaExposure.load()));
    // 0.1 s is 100000 us; the 1000 us tolerance allows for the slider's step rounding the stored
    // exposure.
    EXPECT_NEAR(s.exposureUs, 100000, 1000);
}

// Each search is handed the previous result as its starting point, so the chain checks order as
// well as presence; for example, the buffer policy must come after the acquisition start.
TEST_F(XimeaCameraTest, StartCallsTheDecidingStepsInOrder)
{
    xisim::SetDevicePresent(true);
    xisim::SetManualFrames(true);
    Capture->CameraType = 1;
    camsim::ClearCallLog();
    ASSERT_TRUE(Capture->StartXimeaCamera());
    const std::vector<std::string> calls = Calls();
    const std::size_t count = Find(calls, "xiGetNumberDevices");
    const std::size_t chain = Find(calls, "xiSetParamInt new_process_chain_enable", count);
    const std::size_t open = Find(calls, "xiOpenDevice", chain);
    const std::size_t serial = Find(calls, "xiGetParamInt device_sn", open);
    const std::size_t exposure = Find(calls, "xiSetParam exposure", serial);
    const std::size_t gain = Find(calls, "xiSetParamFloat gain", exposure);
    const std::size_t format = Find(calls, "xiSetParamInt imgdataformat", gain);
    const std::size_t start = Find(calls, "xiStartAcquisition", format);
    const std::size_t policy = Find(calls, "xiSetParamInt buffer_policy", start);
    for (std::size_t i : {count, chain, open, serial, exposure, gain, format, start, policy})
        EXPECT_NE(i, std::string::npos);
}

// Each deciding call that fails ends the start with nothing left open, and
// the next start (the fallback, or "Connect to Camera") begins clean.
TEST_F(XimeaCameraTest, AFailedStartUndoesWhatItOpened)
{
    struct Case {
        const char* name;
        std::function<void()> fault;
        // The last line tells how far the failed start got: a refused exposure stops right after
        // "SetParam".
        const char* lastLine;  // the last line logged
    };
    const Case cases[] = {
        {"device count", [] { xisim::FailCall("xiGetNumberDevices", XI_PARAM_REFUSED, 1); }, "Get number of devices:"},
        {"open", [] { xisim::FailCall("xiOpenDevice", XI_PARAM_REFUSED, 1); }, "xiAPI New Process Chain is DISABLED"},
        {"serial number", [] { xisim::FailParam("xiGetParamInt", "device_sn", XI_PARAM_REFUSED, 1); },
         "Get Device serial number:"},
        {"exposure", [] { xisim::FailParam("xiSetParam", "exposure", XI_PARAM_REFUSED, 1); }, "SetParam"},
        {"acquisition start", [] { xisim::FailCall("xiStartAcquisition", XI_PARAM_REFUSED, 1); }, "StartAcqisition"},
        {"no camera", [] { xisim::SetDevicePresent(false); }, "xiAPI New Process Chain is DISABLED"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The simulator is reset each round so that a fault or forced state from the previous case
        // does not carry into this one.
        xisim::Reset();
        xisim::SetDevicePresent(true);
        xisim::SetManualFrames(true);
        k.fault();
        Capture->CameraType = 1;
        const std::size_t mark = LogMark();

        EXPECT_FALSE(Capture->StartXimeaCamera());

        EXPECT_EQ(Capture->CameraRunning, 0);
        EXPECT_EQ(Capture->Live, 0);
        EXPECT_EQ(Capture->XimeaHandle, nullptr);
        EXPECT_EQ(xisim::OpenHandles(), 0);
        EXPECT_FALSE(xisim::State().acquiring);
        // A failed start leaves no grab thread to be joined.
        EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
        EXPECT_FALSE(Capture->Timer1->Enabled());
        EXPECT_TRUE(SetupAlt->Visible());
        EXPECT_TRUE(SetupAlt->StaticTextCamNotConnected->Visible());
        EXPECT_FALSE(SetupAlt->StaticTextCamConnected->Visible());
        const std::vector<String> lines = LogSince(mark);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), k.lastLine);

        // The next attempt finds the camera as a first open does.
        xisim::SetDevicePresent(true);
        // The fault hit only the failed attempt, so this start must succeed and open the same two
        // handles as a first start.
        ASSERT_TRUE(Capture->StartXimeaCamera());
        EXPECT_EQ(xisim::OpenHandles(), 2);
        // The grab thread is stopped before the camera so that both its handle and the start's are
        // closed, leaving zero open.
        Capture->StopXimeaGrabThread(Capture->XimeaHandle);
        Capture->StopXimeaCamera();
        EXPECT_EQ(xisim::OpenHandles(), 0);
    }
}

TEST_F(XimeaCameraTest, NewProcessChainSwitchesBothHotPixelListsOn)
{
    xisim::SetDevicePresent(true);
    xisim::SetManualFrames(true);
    xisim::ForceRead("new_process_chain_enable", 1);
    // The forced read of new_process_chain_enable outweighs this setting: hot-pixel correction is
    // still switched on.
    Capture->HotPixelCorrection = 0;  // overruled
    Capture->CameraType = 1;
    const std::size_t mark = LogMark();
    camsim::ClearCallLog();
    ASSERT_TRUE(Capture->StartXimeaCamera());

    const std::vector<String> lines = LogSince(mark);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "xiAPI New Process Chain is ENABLED"), lines.end());
    const auto hot = std::find(lines.begin(), lines.end(), "Enabling Hot Pixel Correction...");
    ASSERT_NE(hot, lines.end());
    ASSERT_NE(hot + 1, lines.end());
    EXPECT_NE(hot[1], "Empty list goes here");  // the factory list's text replaced it

    const std::vector<std::string> calls = Calls();
    const std::size_t user = Find(calls, "xiSetParamInt bpc_list_selector");
    ASSERT_NE(user, std::string::npos);
    const std::vector<std::string> expected = {"xiSetParamInt bpc_list_selector", "xiSetParamInt bpc",
                                               "xiSetParamInt bpc_list_selector", "xiSetParamInt bpc"};
    // The four calls must follow one another directly from the first list selection: each list is
    // selected and then enabled, ending with the selector at 0 and bpc at 1.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + std::ptrdiff_t(user),
                                       calls.begin() + std::ptrdiff_t(user + expected.size())),
              expected);
    const xisim::DeviceState s = xisim::State();
    EXPECT_EQ(s.bpc, 1);
    EXPECT_EQ(s.bpcListSelector, 0);
}

TEST_F(XimeaCameraTest, StopClosesOnceAndIsHarmlessAfterwards)
{
    xisim::SetDevicePresent(true);
    xisim::SetManualFrames(true);
    Capture->CameraType = 1;
    ASSERT_TRUE(Capture->StartXimeaCamera());
    // Stopping the grab thread first closes its handle, so StopXimeaCamera is left with only the
    // start's.
    Capture->StopXimeaGrabThread(Capture->XimeaHandle);
    const HANDLE_XI handle = Capture->XimeaHandle;

    EXPECT_TRUE(Capture->StopXimeaCamera());
    EXPECT_EQ(Capture->CameraRunning, 0);
    EXPECT_EQ(Capture->Live, 0);
    EXPECT_FALSE(Capture->FrameTimer->Enabled());
    EXPECT_EQ(xisim::OpenHandles(), 0);
    EXPECT_EQ(Capture->XimeaHandle, handle);  // kept after the close

    camsim::ClearCallLog();
    // A second stop still returns true and makes no simulated camera call at all.
    EXPECT_TRUE(Capture->StopXimeaCamera());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(XimeaCameraTest, SettersReachTheCameraOnlyWhileItRuns)
{
    Capture->CameraType = 1;
    // No camera: the values are kept for the next start.
    camsim::ClearCallLog();
    // With no camera open the values are only stored; the empty call log below confirms that
    // nothing was sent.
    Capture->SetExposure(250000, 0.25f);
    Capture->SetGain(12.5f, 0);
    EXPECT_EQ(Capture->XimeaExposure.load(), 250000u);
    EXPECT_FLOAT_EQ(Capture->XimeaGain, 12.5f);
    EXPECT_EQ(camsim::CallLog().size(), 0u);

    OpenXimeaByHand();
    Capture->SetExposure(30000, 0.03f);
    Capture->SetGain(23.6f, 0);
    Capture->SetGamma(0, 0.5f);
    xisim::DeviceState s = xisim::State();
    EXPECT_EQ(s.exposureUs, 30000);
    EXPECT_FLOAT_EQ(s.gainDb, 23.6f);
    EXPECT_FLOAT_EQ(s.gammaY, 0.5f);

    // A gamma without a running camera is neither sent nor remembered.
    Capture->CameraRunning = 0;
    // Unlike exposure and gain, a gamma set while CameraRunning is 0 leaves the camera's 0.5 in
    // place.
    Capture->SetGamma(0, 0.8f);
    EXPECT_FLOAT_EQ(xisim::State().gammaY, 0.5f);
    // Restores the running state for the rest of the test.
    Capture->CameraRunning = 1;
}

// The camera refuses 0 us and would keep its old exposure: the slider's
// bottom reaches it as 1 us, never as 0.
TEST_F(XimeaCameraTest, ExposureSentIsNeverZero)
{
    OpenXimeaByHand();
    Capture->SetExposure(30000, 0.03f);
    Capture->SetExposure(0, 0.001f);
    EXPECT_EQ(Capture->XimeaExposure.load(), 1u);
    EXPECT_EQ(xisim::State().exposureUs, 1);
    // Both setter calls reach the camera, the zero one as 1 us.
    EXPECT_EQ(camsim::CallCount("xiSetParamInt", "exposure"), 2u);
}

TEST_F(XimeaCameraTest, FrameRateIsReadOnceAFewSecondsIn)
{
    xisim::ForceRead("framerate", 7.5);
    OpenXimeaByHand();
    // Opening by hand leaves the one-shot timer armed; a single tick reads the rate and switches
    // the timer off.
    ASSERT_TRUE(Capture->FPSTimer->Enabled());
    Capture->FPSTimerTimer(Capture->FPSTimer);
    EXPECT_FALSE(Capture->FPSTimer->Enabled());
    EXPECT_EQ(camsim::CallCount("xiGetParamFloat", "framerate"), 1u);

    // With a camera of The Imaging Source the timer only switches itself off.
    Capture->FPSTimer->SetEnabled(true);
    // With type 2, The Imaging Source, the tick must not call the Ximea API, so the read count
    // stays at 1.
    Capture->CameraType = 2;
    Capture->FPSTimerTimer(Capture->FPSTimer);
    EXPECT_FALSE(Capture->FPSTimer->Enabled());
    EXPECT_EQ(camsim::CallCount("xiGetParamFloat", "framerate"), 1u);
    Capture->CameraType = 1;
}

}  // namespace
