// Starting, stopping, pausing and resuming the grab threads of both camera
// families, software grabbing of The Imaging Source and its frame-rate
// readout.
#include "AcquisitionFixture.h"

namespace {

using GrabThreadsTest = AcquisitionFixture;

TEST_F(GrabThreadsTest, AnInvalidHandleStartsNothing)
{
    // Both flags are set to 1 first, so the checks below show that a refused start still resets
    // them to 0.
    GrabThreadData.NewFrame.store(1);
    GrabThreadData.GrabPaused.store(1);
    EXPECT_FALSE(Capture->StartXimeaGrabThread(kInvalidXimeaHandle));
    EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
    EXPECT_EQ(GrabThreadData.NewFrame.load(), 0);
    EXPECT_EQ(GrabThreadData.GrabPaused.load(), 0);
    // A refused start also leaves every frame timer off and live view off.
    for (TTimer* t : {Capture->Timer1, Capture->FrameTimer, Capture->FrameProgressTick})
        EXPECT_FALSE(t->Enabled());
    EXPECT_EQ(Capture->Live, 0);
}

// The worker cannot open its device: the start says so after the poll, yet
// live view is on and simply finds no frame.
TEST_F(GrabThreadsTest, AWorkerThatCannotOpenItsDeviceEndsAndLiveIsOnAnyway)
{
    // The fixture attaches no camera, so the worker started here with a null handle has no device
    // to open. The start returns false, yet the timers and Live are switched on.
    Capture->CameraType = 1;
    EXPECT_FALSE(Capture->StartXimeaGrabThread(nullptr));
    for (TTimer* t : {Capture->Timer1, Capture->FrameTimer, Capture->FrameProgressTick})
        EXPECT_TRUE(t->Enabled());
    EXPECT_EQ(Capture->Live, 1);
    EXPECT_EQ(GrabThreadData.GrabRunning.load(), 0);
    // The worker runs on its own thread, so its end is polled in real time.
    EXPECT_TRUE(Eventually([] { return GrabThreadEnded.load() == 1; }));
    EXPECT_FALSE(Capture->TakeXimeaFrame());
    // With the worker already ended, the stop only has to collect it: nothing stays joinable
    // afterwards.
    Capture->StopXimeaGrabThread(nullptr);
    EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
}

TEST_F(GrabThreadsTest, XimeaThreadRunsOnItsOwnHandleUntilStopped)
{
    // The hand-opened camera holds one handle. The worker opens a second on the shared device,
    // hence 2 below.
    OpenXimeaByHand();
    Capture->ResolutionMode.store(1);
    Capture->XimeaExposure.store(2000);
    // Clearing the call log first makes the counts below cover only the worker's calls.
    camsim::ClearCallLog();
    ASSERT_TRUE(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
    EXPECT_EQ(xisim::OpenHandles(), 2);
    EXPECT_EQ(Capture->Live, 1);
    EXPECT_TRUE(Capture->Timer1->Enabled());
    // The worker applied the mode and the exposure to its own handle.
    EXPECT_TRUE(Eventually([] { return camsim::CallCount("xiGetImage") > 0; }));
    EXPECT_EQ(xisim::State().exposureUs, 2000);
    EXPECT_EQ(camsim::CallCount("xiSetParamInt", "downsampling"), 1u);

    const std::size_t mark = LogMark();
    EXPECT_TRUE(Capture->StopXimeaGrabThread(Capture->XimeaHandle));
    EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
    EXPECT_EQ(GrabThreadData.GrabRunning.load(), 0);
    EXPECT_EQ(GrabThreadEnded.load(), 1);
    // The worker closes its own handle on the way out, leaving only the one opened by hand.
    EXPECT_EQ(xisim::OpenHandles(), 1);  // the start's handle stays
    EXPECT_EQ(Capture->Live, 0);
    for (TTimer* t : {Capture->Timer1, Capture->FrameTimer, Capture->FrameProgressTick})
        EXPECT_FALSE(t->Enabled());
    // A normal stop writes nothing to the program log.
    EXPECT_TRUE(LogSince(mark).empty());

    // A second stop finds nothing to do.
    EXPECT_TRUE(Capture->StopXimeaGrabThread(Capture->XimeaHandle));
}

// The start returns only once the worker has applied its opening
// settings, so whatever the caller sets next lands after them, however slow
// the driver is.
TEST_F(GrabThreadsTest, XimeaStartReturnsOnceTheWorkerHasAppliedItsSettings)
{
    OpenXimeaByHand();
    Capture->ResolutionMode.store(1);
    Capture->XimeaExposure.store(2000);
    // Only the first exposure set is slowed (times defaults to 1), and that is the worker's own.
    // The check at the next line comes straight after the start with no wait, so it passes only if
    // the start waited for the worker.
    xisim::DelayParam("xiSetParamInt", "exposure", 200);
    ASSERT_TRUE(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
    EXPECT_EQ(xisim::State().exposureUs, 2000);
    EXPECT_TRUE(xisim::State().acquiring);
    // The caller's later value must stay in force once the worker grabs, as checked below.
    ASSERT_EQ(xiSetParamInt(Capture->XimeaHandle, "exposure", 50000), XI_OK);
    EXPECT_TRUE(Eventually([] { return camsim::CallCount("xiGetImage") > 0; }));
    EXPECT_EQ(xisim::State().exposureUs, 50000);
}

TEST_F(GrabThreadsTest, NoSecondThreadOverARunningOne)
{
    OpenXimeaByHand();
    ASSERT_TRUE(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
    const std::thread::id first = GrabThreadData.GrabThreadHandle.get_id();
    // GrabPaused is set to 1 so the check below can show that refused starts clear it.
    GrabThreadData.GrabPaused.store(1);
    EXPECT_FALSE(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
    // Both families share GrabThreadData, so a start for The Imaging Source is refused too while a
    // Ximea thread runs.
    EXPECT_FALSE(Capture->StartTISGrabThread());
    EXPECT_EQ(GrabThreadData.GrabThreadHandle.get_id(), first);
    EXPECT_EQ(GrabThreadData.GrabPaused.load(), 0);  // a refused start still clears it
    EXPECT_EQ(xisim::OpenHandles(), 2);
}

// While a stop waits for the worker, the user-interface thread dispatches
// its messages; a start asked for from there finds the thread still ending
// and is refused, and a stop from there ends it for both.
TEST_F(GrabThreadsTest, StopDispatchesWhileWaitingAndRefusesAStartMeanwhile)
{
    OpenXimeaByHand();
    ASSERT_TRUE(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
    // Blocked grabs make the worker wait out its time-out, so the stop below has to wait for it.
    xisim::SetGrabsBlocked(true);  // the worker waits out its grab's time-out
    ASSERT_TRUE(Eventually([] { return xisim::WaitingGrabs() == 1; }));

    // The probe timer fires every 20 ms while the stop waits. Ticks prove the stop dispatches
    // messages, and at most two start attempts are recorded, each of which must be refused.
    int ticks = 0;
    std::vector<bool> starts;
    TTimer probe(nullptr);
    probe.SetInterval(20);
    probe.OnTimer = [&](TObject*) {
        ++ticks;
        if (starts.size() < 2)
            starts.push_back(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
    };
    probe.SetEnabled(true);
    // Runs the nested loop that fires the probe above.
    EXPECT_TRUE(Capture->StopXimeaGrabThread(Capture->XimeaHandle));
    probe.SetEnabled(false);

    EXPECT_GT(ticks, 0);
    ASSERT_FALSE(starts.empty());
    for (bool started : starts)
        EXPECT_FALSE(started);
    EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
    EXPECT_EQ(xisim::OpenHandles(), 1);
    xisim::SetGrabsBlocked(false);
}

TEST_F(GrabThreadsTest, AStopRunFromTheStopsOwnDispatchEndsTheThreadForBoth)
{
    OpenXimeaByHand();
    ASSERT_TRUE(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
    xisim::SetGrabsBlocked(true);
    ASSERT_TRUE(Eventually([] { return xisim::WaitingGrabs() == 1; }));
    // The probe calls the stop only on its first tick, from inside the outer stop's dispatch. Both
    // calls must leave the thread joined.
    int inner = 0;
    TTimer probe(nullptr);
    probe.SetInterval(20);
    probe.OnTimer = [&](TObject*) {
        if (inner++ == 0)
            Capture->StopXimeaGrabThread(Capture->XimeaHandle);
    };
    probe.SetEnabled(true);
    EXPECT_TRUE(Capture->StopXimeaGrabThread(Capture->XimeaHandle));
    probe.SetEnabled(false);
    EXPECT_GE(inner, 1);
    EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
    xisim::SetGrabsBlocked(false);
}

// A lost camera ends the grab thread; the stop then only collects it, and a
// new start is possible once the camera is back.
TEST_F(GrabThreadsTest, DeviceLostEndsTheGrabThread)
{
    OpenXimeaByHand();
    ASSERT_TRUE(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
    // After the loss every call on the worker's handle returns XI_DEVICE_LOST, which ends the
    // worker.
    xisim::LoseDevice();
    ASSERT_TRUE(Eventually([] { return GrabThreadEnded.load() == 1; }));
    EXPECT_EQ(GrabThreadData.GrabRunning.load(), 0);
    EXPECT_EQ(xisim::OpenHandles(), 1);  // the worker closed its own

    const std::size_t mark = LogMark();
    // The thread has already ended, so the stop only joins it and logs nothing.
    EXPECT_TRUE(Capture->StopXimeaGrabThread(Capture->XimeaHandle));
    EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
    EXPECT_TRUE(LogSince(mark).empty());

    // The camera back: a new thread starts over the ended one.
    xiCloseDevice(Capture->XimeaHandle);
    // Reset forgets the loss. OpenXimeaByHand then attaches and opens the camera again.
    xisim::Reset();
    OpenXimeaByHand();
    ASSERT_TRUE(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
}

TEST_F(GrabThreadsTest, AnEndedThreadIsCollectedByTheNextStart)
{
    OpenXimeaByHand();
    ASSERT_TRUE(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
    // One fatal status ends the worker, but the device stays attached, so a new start can succeed.
    xisim::FailCall("xiGetImage", XI_DEVICE_LOST, 1);  // one fatal status
    ASSERT_TRUE(Eventually([] { return GrabThreadEnded.load() == 1; }));
    EXPECT_TRUE(GrabThreadData.GrabThreadHandle.joinable());  // ended, not yet joined
    // The start joins the ended thread before starting a new worker, whose handle makes the count
    // 2 again.
    EXPECT_TRUE(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
    EXPECT_EQ(xisim::OpenHandles(), 2);
}

TEST_F(GrabThreadsTest, PausedXimeaKeepsGrabbingButPublishesNothing)
{
    OpenXimeaByHand();
    ASSERT_TRUE(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
    // Pausing sets GrabPaused, switches Live off and stops all three timers.
    Capture->PauseLive();
    EXPECT_EQ(GrabThreadData.GrabPaused.load(), 1);
    EXPECT_EQ(Capture->Live, 0);
    for (TTimer* t : {Capture->Timer1, Capture->FrameTimer, Capture->FrameProgressTick})
        EXPECT_FALSE(t->Enabled());

    // Waiting until the worker is inside xiGetImage lets the triggered frame reach that grab.
    ASSERT_TRUE(Eventually([] { return xisim::WaitingGrabs() == 1; }));
    xisim::TriggerStampedFrame(7);
    // GrabFrames counts every frame grabbed, even while paused. Published and NewFrame show that
    // nothing was handed on.
    ASSERT_TRUE(Eventually([] { return GrabThreadData.GrabFrames.load() == 1; }));
    EXPECT_EQ(GrabThreadData.Ximea.Published(), 0u);
    EXPECT_EQ(GrabThreadData.NewFrame.load(), 0);

    Capture->ResumeLive();
    EXPECT_EQ(GrabThreadData.GrabPaused.load(), 0);
    EXPECT_EQ(Capture->Live, 1);
    for (TTimer* t : {Capture->Timer1, Capture->FrameTimer, Capture->FrameProgressTick})
        EXPECT_TRUE(t->Enabled());
    // Resuming records a 1000 ms sleep on the fake clock as its last sleep.
    const std::vector<DWORD> sleeps = clock_.Sleeps();
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps.back(), 1000u);

    ASSERT_TRUE(Eventually([] { return xisim::WaitingGrabs() == 1; }));
    xisim::TriggerStampedFrame(9);
    EXPECT_TRUE(Eventually([] { return GrabThreadData.Ximea.Published() == 1; }));
}

TEST_F(GrabThreadsTest, PauseAndResumeOfAnotherCameraTypeTouchNoXimeaState)
{
    // With camera type 0, pause and resume change no grab flag or timer and sleep nowhere.
    Capture->CameraType = 0;
    const std::size_t sleeps = clock_.Sleeps().size();
    Capture->PauseLive();
    Capture->ResumeLive();
    EXPECT_EQ(GrabThreadData.GrabPaused.load(), 0);
    EXPECT_FALSE(Capture->Timer1->Enabled());
    EXPECT_EQ(clock_.Sleeps().size(), sleeps);
}

TEST_F(GrabThreadsTest, TISThreadStartsAndStopsWithItsLogLines)
{
    OpenTISByHand();
    ASSERT_TRUE(Capture->StartTISGrabThread());
    EXPECT_EQ(GrabThreadData.GrabRunning.load(), 1);
    // The timers are switched on by hand so the stop can be seen to switch them off.
    Capture->FrameTimer->SetEnabled(true);
    Capture->FrameProgressTick->SetEnabled(true);

    const std::size_t mark = LogMark();
    EXPECT_TRUE(Capture->StopTISGrabThread());
    // The stop writes exactly these two lines in this order.
    EXPECT_EQ(LogSince(mark), (std::vector<String>{"StopDMXCamera 2", "StopDMXCamera 3"}));
    EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
    EXPECT_FALSE(Capture->FrameTimer->Enabled());
    EXPECT_FALSE(Capture->FrameProgressTick->Enabled());
    // The shared grabber pointer is cleared on stop.
    EXPECT_EQ(GrabThreadData.TISGrabber.load(), nullptr);

    const std::size_t again = LogMark();
    // A second stop logs nothing.
    EXPECT_TRUE(Capture->StopTISGrabThread());
    EXPECT_TRUE(LogSince(again).empty());
}

TEST_F(GrabThreadsTest, CameraStopOfTheImagingSourceEndsItsGrabThread)
{
    OpenTISByHand();
    tissim::SetManualFrames(false);  // a streaming camera: snaps end quickly
    ASSERT_TRUE(Capture->StartTISGrabThread());
    // Integration mode is set so the check below shows that StopDMXCamera clears it.
    Capture->TISIntegrationMode.store(1);
    // Waiting for a frame ensures the thread is inside its loop before the camera stops.
    ASSERT_TRUE(Eventually([] { return GrabThreadData.GrabFrames.load() > 0; }));
    EXPECT_TRUE(Capture->StopDMXCamera());
    EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
    EXPECT_EQ(Capture->TISIntegrationMode.load(), 0);
}

TEST_F(GrabThreadsTest, SoftwareGrabbingSwitchesDisplayAndFormat)
{
    OpenTISByHand("Y16 (5472x3648)");
    ASSERT_EQ(IC_SetFormat(Capture->TISGrabber, TIS_SINK_Y16), IC_SUCCESS);
    Capture->TISSixteenBit = 1;
    Capture->BitDepth = 16;
    Capture->ResolutionMode.store(1);
    Capture->DMXPanel->Show();

    std::size_t mark = LogMark();
    // Starting software grabbing switches a 16-bit format to Y800 at the same size, turns off the
    // library's display and drops BitDepth to 8. It starts TISFrameTimer and shows Image1 in place
    // of DMXPanel.
    Capture->TIS_StartIntegration();
    EXPECT_EQ(LogSince(mark), (std::vector<String>{"Setting TIS video to Y800 (5472x3648) format...",
                                                   "Enabling TIS Integration..."}));
    tissim::GrabberState g = tissim::State(Capture->TISGrabber);
    EXPECT_EQ(g.videoFormat, "Y800 (5472x3648)");
    EXPECT_EQ(g.sink, TIS_SINK_Y800);
    EXPECT_EQ(g.live, 1);
    EXPECT_FALSE(g.display);
    EXPECT_EQ(Capture->BitDepth, 8u);
    EXPECT_EQ(Capture->TISIntegrationMode.load(), 1);
    EXPECT_TRUE(Capture->TISFrameTimer->Enabled());
    EXPECT_TRUE(Capture->Image1->Visible());
    EXPECT_FALSE(Capture->DMXPanel->Visible());

    mark = LogMark();
    // Stopping reverses each step, restoring Y16 and BitDepth 16 from TISSixteenBit.
    Capture->TIS_StopIntegration();
    EXPECT_EQ(LogSince(mark), (std::vector<String>{"...Disabling TIS Integration",
                                                   "Setting TIS video to Y16 (5472x3648) format..."}));
    g = tissim::State(Capture->TISGrabber);
    EXPECT_EQ(g.videoFormat, "Y16 (5472x3648)");
    EXPECT_EQ(g.sink, TIS_SINK_Y16);
    EXPECT_EQ(g.live, 1);
    EXPECT_TRUE(g.display);
    EXPECT_EQ(Capture->BitDepth, 16u);
    EXPECT_EQ(Capture->TISIntegrationMode.load(), 0);
    EXPECT_FALSE(Capture->TISFrameTimer->Enabled());
    EXPECT_FALSE(Capture->Image1->Visible());
    EXPECT_TRUE(Capture->DMXPanel->Visible());
}

TEST_F(GrabThreadsTest, SoftwareGrabbingInABinnedModeKeepsTheFormat)
{
    OpenTISByHand("Y800 (1824x1216) [Binning 3x]");
    Capture->TISSixteenBit = 1;
    // In this binned mode the 8-bit format is kept, so only the enabling line is logged.
    Capture->ResolutionMode.store(3);
    const std::size_t mark = LogMark();
    Capture->TIS_StartIntegration();
    EXPECT_EQ(LogSince(mark), std::vector<String>{"Enabling TIS Integration..."});
    EXPECT_EQ(tissim::State(Capture->TISGrabber).videoFormat, "Y800 (1824x1216) [Binning 3x]");
    EXPECT_EQ(Capture->BitDepth, 8u);
}

TEST_F(GrabThreadsTest, SoftwareGrabbingWithoutAGrabberDoesNothing)
{
    const std::size_t mark = LogMark();
    // Without a grabber, both calls log nothing and leave the timer off.
    Capture->TIS_StartIntegration();
    Capture->TIS_StopIntegration();
    EXPECT_TRUE(LogSince(mark).empty());
    EXPECT_FALSE(Capture->TISFrameTimer->Enabled());
}

// 0.5 s exposure on a camera reporting 19 frames/s: 2 frames/s, smoothed by
// halves with the previous value.
TEST_F(GrabThreadsTest, FrameRateReadoutOfTheImagingSource)
{
    OpenTISByHand("Y800 (5472x3648)");
    ASSERT_NEAR(IC_GetFrameRate(Capture->TISGrabber), 19.0f, 1e-4);
    SetupAlt->AbVExposureSlider->SetValue(0.5);
    // The slider holds the step nearest 0.5 s.
    const double e = SetupAlt->AbVExposureSlider->Value();
    ASSERT_NEAR(e, 0.5, 0.001);
    // The rate is capped by the camera's maximum: min(1 / 0.5, 19) = 2.
    const float fps = static_cast<float>(std::min(1.0 / e, 19.0));
    ASSERT_NEAR(fps, 2.0f, 0.01f);
    Capture->FPSSmoothed = 1.0f;
    Capture->TISFrameCount = 4;

    // First tick: FPSPrevious takes the old 1.0, the smoothed value becomes 0.5 * 1 + 0.5 * 2 =
    // 1.5, and the frame count is reset.
    Capture->TISfpsTimerTimer(Capture->TISfpsTimer);
    EXPECT_FLOAT_EQ(Capture->FPSPrevious, 1.0f);
    EXPECT_FLOAT_EQ(Capture->FPSSmoothed, 0.5f * 1.0f + 0.5f * fps);
    EXPECT_EQ(Capture->TISFrameCount, 0u);
    EXPECT_EQ(Capture->StatusBar1->Panels()->Items(1)->Text(), "FPS: 1.50 (Max FPS: 19.00)");

    // Second tick: 0.5 * 1.5 + 0.5 * 2 = 1.75.
    Capture->TISfpsTimerTimer(Capture->TISfpsTimer);
    EXPECT_FLOAT_EQ(Capture->FPSSmoothed, 0.5f * (0.5f * 1.0f + 0.5f * fps) + 0.5f * fps);
    EXPECT_EQ(Capture->StatusBar1->Panels()->Items(1)->Text(), "FPS: 1.75 (Max FPS: 19.00)");

    // Software grabbing counts the frames taken: 3 in half a second.
    Capture->TISIntegrationMode.store(1);
    Capture->TISFrameCount = 3;
    const float previous = Capture->FPSSmoothed;
    // 3 frames in half a second gives 6 frames/s, so the smoothed value becomes 0.5 * 1.75 + 0.5 *
    // 6 = 3.875.
    Capture->TISfpsTimerTimer(Capture->TISfpsTimer);
    EXPECT_FLOAT_EQ(Capture->FPSSmoothed, 0.5f * previous + 0.5f * 6.0f);
    Capture->TISIntegrationMode.store(0);

    // No camera: rate 1, the exposure's rate capped by it, no text.
    Capture->CameraRunning = 0;
    Capture->StatusBar1->Panels()->Items(1)->SetText("");
    // FPSPrevious here is the value from before this tick (3.875), giving 0.5 * 3.875 + 0.5 * 1 =
    // 2.4375. The status text is left empty.
    Capture->TISfpsTimerTimer(Capture->TISfpsTimer);
    EXPECT_FLOAT_EQ(Capture->FPSSmoothed, 0.5f * Capture->FPSPrevious + 0.5f * 1.0f);
    EXPECT_EQ(Capture->StatusBar1->Panels()->Items(1)->Text(), "");
    Capture->CameraRunning = 1;
}

TEST_F(GrabThreadsTest, FrameTimerTickWithoutAFrameCountsAMiss)
{
    Capture->TISFramesMissed.store(0);
    // A tick that finds no frame counts one miss and takes nothing.
    Capture->TISFrameTimerTimer(Capture->TISFrameTimer);
    EXPECT_EQ(Capture->TISFramesMissed.load(), 1);
    EXPECT_EQ(Capture->TISFramesTaken, 0);
    // While TISFrameBusy is set, neither a timer tick nor the guarded grab adds a miss, so the
    // count stays at 1.
    Capture->TISFrameBusy = 1;  // a tick from a nested loop while a frame is taken
    Capture->TISFrameTimerTimer(Capture->TISFrameTimer);
    Capture->GrabTISFrameGuarded();
    EXPECT_EQ(Capture->TISFramesMissed.load(), 1);
    Capture->TISFrameBusy = 0;
}

}  // namespace
