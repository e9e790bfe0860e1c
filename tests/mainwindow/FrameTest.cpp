/*
 * Tests the main capture window's behaviour around its frame: the first show, docking the control
 * panel, the snapshot key and its lock timer, drag panning and centring, the exposure progress
 * bar, menu entries, and how connect, exit and close stop the grab thread before the camera is
 * released. The fixture helpers start a simulated Ximea camera through the first show and read the
 * simulated camera call log, which records each library call with its name and handle in order.
 * Ordering checks rely on clearing that log right before the action under test, so only that
 * action's calls are seen. ModalSeam records every dialog and answers it from queued or standing
 * replies.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <thread>
#include <vector>

#include "MainWindowFixture.h"
#include "platform/vcl/Testing.h"

namespace {

using vcl::ModalAnswer;
using vcl::ModalKind;
using vcl::ModalSeam;

// Adds helpers for starting the simulated Ximea camera and checking close order. TearDown also
// resets the screen geometry and cursor, which some tests change.
class FrameTest : public MainWindowFixture {
protected:
    // Turns a handle pointer into the integer form the call log stores, so that log records can be
    // matched against a live handle.
    static std::uint64_t HandleNumber(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

    // The simulated Ximea camera attached and started by the first show,
    // with its grab thread running; the camera's own handle.
    HANDLE_XI StartSimulatedXimea()
    {
        // The device must be present before the show, or the first show finds no Ximea camera to
        // start.
        xisim::SetDevicePresent(true);
        // Type 1 is the Ximea family here, as the first-show test shows: the search ends on it
        // after The Imaging Source (type 2).
        Capture->CameraType = 1;
        Capture->Show();
        // EXPECT rather than ASSERT because the helper returns a value; callers assert on the
        // handle instead.
        EXPECT_EQ(Capture->CameraRunning, 1);
        EXPECT_EQ(GrabThreadData.GrabRunning.load(), 1);
        // Returns nullptr when the camera did not start, so a caller's ASSERT_NE stops the test
        // before it uses a dead handle.
        return Capture->CameraRunning ? Capture->XimeaHandle : nullptr;
    }

    // The Ximea calls of these names, in order.
    static std::vector<camsim::CallRecord> XiCalls(std::initializer_list<const char*> names)
    {
        // Keeps log order and only Ximea-library records whose call matches one of the names; an
        // empty name list gives an empty result.
        std::vector<camsim::CallRecord> calls;
        for (const camsim::CallRecord& r : camsim::CallLog())
            if (r.library == camsim::Library::Xi &&
                std::any_of(names.begin(), names.end(), [&](const char* n) { return r.call == n; }))
                calls.push_back(r);
        return calls;
    }

    // The grab thread's device (the only other handle) was closed, and the
    // thread made its last call, before the camera's own was closed.
    static void ExpectThreadDeviceClosedFirst(HANDLE_XI camera)
    {
        // One copy of the log keeps every iterator below pointing into the same sequence.
        const std::vector<camsim::CallRecord> log = camsim::CallLog();
        // The first close of the camera's own handle marks the point that everything else is
        // ordered against.
        const auto cameraClosed = std::find_if(log.begin(), log.end(), [&](const camsim::CallRecord& r) {
            return r.call == "xiCloseDevice" && r.handle == HandleNumber(camera);
        });
        ASSERT_NE(cameraClosed, log.end());
        // Searches only before the camera's close, so any other handle closed there is taken to be
        // the grab thread's device.
        const auto threadClosed = std::find_if(log.begin(), cameraClosed, [&](const camsim::CallRecord& r) {
            return r.call == "xiCloseDevice" && r.handle != HandleNumber(camera);
        });
        EXPECT_NE(threadClosed, cameraClosed) << "the thread's device was not closed before the camera's";
        // Zero when no such close was found; the check below is then true for every record, and
        // only the expectation above reports the failure.
        const std::uint64_t threadHandle = threadClosed != cameraClosed ? threadClosed->handle : 0;
        // After the camera closed, no Ximea call may still use the thread's handle, which shows
        // the thread had made its last call.
        EXPECT_TRUE(std::none_of(cameraClosed, log.end(), [&](const camsim::CallRecord& r) {
            return r.library == camsim::Library::Xi && r.handle == threadHandle && threadHandle != 0;
        }));
        // A call on an already closed handle would mean some code outran the shutdown.
        EXPECT_EQ(camsim::DeadHandleCalls(), 0u);
    }

    void TearDown() override
    {
        vcl::ResetScreenGeometry();
        Screen->SetCursor(crDefault);
        MainWindowFixture::TearDown();
    }
};

// ---- First show ----------------------------------------------------------------

TEST_F(FrameTest, FirstShowWithoutAnyCameraEndsOnTheFamilyTriedLast)
{
    // The fixture starts with type 2, The Imaging Source, which the first show tries before Ximea.
    ASSERT_EQ(Capture->CameraType, 2);
    // Taken before the show to prove a show without a camera leaves the pause caption as it was.
    const String pauseCaption = SetupAlt->Panel4->Caption();
    Capture->Show();

    EXPECT_EQ(Capture->CameraType, 1);  // The Imaging Source first, then Ximea
    EXPECT_EQ(Capture->CameraRunning, 0);
    EXPECT_TRUE(ModalSeam::Records().empty());  // no message
    const auto sleeps = clock_.Sleeps();
    ASSERT_FALSE(sleeps.empty());
    // The first sleep of the show is one second long.
    EXPECT_EQ(sleeps.front(), 1000u);
    EXPECT_FALSE(Capture->ShowDebug1->Visible());
    EXPECT_FALSE(Capture->ShowDebug1->Enabled());
    EXPECT_FALSE(Capture->MenuExperimental1->Visible());
    EXPECT_FALSE(Capture->MenuExperimental1->Enabled());
    EXPECT_EQ(SetupAlt->Panel4->Caption(), pauseCaption);
}

// ---- Docking the control panel ---------------------------------------------------

TEST_F(FrameTest, FirstActivationDocksTheControlPanelOnce)
{
    // A work area 40 pixels shorter than the screen, so placement must follow the work area and
    // not the screen.
    vcl::SetScreenGeometry(Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1040));
    Capture->FormActivate(Capture);

    // Right edge of the work area, then 30 pixels left (5 + 5 + 20) so that
    // the main window's vertical scroll bar stays uncovered.
    EXPECT_EQ(SetupAlt->Left(), 1920 - SetupAlt->Width() - 30);
    // Level with the main window's client area: top + frame and menu (30 +
    // 8 + 2 x 5 + 20) - border width 5.
    EXPECT_EQ(SetupAlt->Top(), Capture->Top() + 63);
    // The panel's height is the group box's bottom edge plus 48, 5 and 2 pixels. Equal minimum and
    // maximum constraints pin it to that height.
    const int h = 48 + SetupAlt->GroupBox1->Top() + SetupAlt->GroupBox1->Height() + 5 + 2;
    EXPECT_EQ(SetupAlt->Height(), h);
    EXPECT_EQ(SetupAlt->Constraints()->MinHeight(), h);
    EXPECT_EQ(SetupAlt->Constraints()->MaxHeight(), h);
    EXPECT_EQ(SetupAlt->FullHeight, h);
    EXPECT_EQ(SetupAlt->Align(), alNone);
    EXPECT_TRUE(SetupAlt->Visible());
    // The flag is cleared, which is what stops later activations from docking again.
    EXPECT_EQ(Capture->FirstActivation, 0);
    EXPECT_EQ(Capture->ScrollBox1->Brush()->Color(), TColorRGB(128, 128, 128));

    // Later activations leave a panel the operator moved where it is.
    SetupAlt->SetLeft(100);
    // A second activation must not move the panel back to its docked place.
    Capture->FormActivate(Capture);
    EXPECT_EQ(SetupAlt->Left(), 100);
}

// ---- The 's' key ------------------------------------------------------------------

TEST_F(FrameTest, SnapshotKey)
{
    int saves = 0;
    // The hook counts saves so each case can check whether the key saved.
    SetupAlt->SaveAction = [&saves] { ++saves; };

    struct Case {
        const char* name;
        char key;
        bool cameraRunning;
        bool previewShown;
        bool colourShown;
        std::uint8_t snapLock;
        int mode;
        bool saves;
    };
    // Each row sets one condition that should block the save. Only the first row has every
    // condition met.
    const Case cases[] = {
        {"s with a camera in full resolution saves", 's', true, false, false, 0, 0, true},
        {"S does nothing", 'S', true, false, false, 0, 0, false},
        {"another key does nothing", 'x', true, false, false, 0, 0, false},
        {"s with the preview open only closes it", 's', true, true, false, 0, 0, false},
        {"s while the snap lock is held does nothing", 's', true, false, false, 1, 0, false},
        {"s in Fast Scan saves nothing", 's', true, false, false, 0, 1, false},
        {"s in HDR Scan saves nothing", 's', true, false, false, 0, 2, false},
        {"s without a camera does nothing", 's', false, false, false, 0, 0, false},
        {"s with the colour window open saves nothing here", 's', true, false, true, 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The camera counts as stopped while the mode is set, so choosing the radio item starts no
        // mode switch.
        Capture->CameraRunning = 0;  // no mode switch acts while the mode is chosen
        SetupAlt->RadioGroup1->SetItemIndex(k.mode);
        // Stops a lock left by an earlier case from being released while this case runs.
        SetupAlt->SnapLockTimer->SetEnabled(false);
        SetupAlt->SnapLock = k.snapLock;
        Preview->SetVisible(k.previewShown);
        FilterForm->SetVisible(k.colourShown);
        // Set last, after the mode and windows are in place, so the key meets the case's exact
        // state.
        Capture->CameraRunning = k.cameraRunning ? 1 : 0;
        saves = 0;

        char key = k.key;
        Capture->FormKeyPress(Capture, key);

        // The handler takes the key by reference but must not swallow or change it.
        EXPECT_EQ(key, k.key);  // passed on unchanged
        EXPECT_EQ(saves, k.saves ? 1 : 0);
        // A save both takes the lock (sets it to 1) and arms the timer; any other outcome leaves
        // the lock as the case set it.
        EXPECT_EQ(SetupAlt->SnapLockTimer->Enabled(), k.saves);
        EXPECT_EQ(SetupAlt->SnapLock, k.saves ? 1 : k.snapLock);
        if (k.previewShown) {
            EXPECT_FALSE(Preview->Visible());
        }
        // Reset after each case so no camera, preview or colour window leaks into the next.
        Capture->CameraRunning = 0;
        Preview->SetVisible(false);
        FilterForm->SetVisible(false);
    }
}

TEST_F(FrameTest, SnapLockIsReleasedHalfASecondAfterTheSave)
{
    int saves = 0;
    SetupAlt->SaveAction = [&saves] { ++saves; };
    Capture->CameraRunning = 1;
    // Typed through the window's dispatch, unlike the direct handler calls above.
    vcl::testing::UserType(Capture, 's');
    ASSERT_EQ(saves, 1);
    EXPECT_EQ(SetupAlt->SnapLock, 1);
    // Pressed again before the timer fired: no second save.
    vcl::testing::UserType(Capture, 's');
    EXPECT_EQ(saves, 1);
    // 700 ms is longer than the half-second lock, so the timer has fired and released it.
    vcl::testing::Pump(700);
    EXPECT_EQ(SetupAlt->SnapLock, 0);
    vcl::testing::UserType(Capture, 's');
    EXPECT_EQ(saves, 2);
    vcl::testing::Pump(700);
    Capture->CameraRunning = 0;
}

TEST_F(FrameTest, SnapLockIsReleasedAfterASaveThatThrows)
{
    // The save throws, so the lock release must come from the timer armed before the save, not
    // from code after it.
    SetupAlt->SaveAction = [] { throw Exception("Save Failed - out of memory"); };
    // The standing answer dismisses the exception dialog that the dispatch raises.
    ModalSeam::SetStandingAnswer(ModalKind::Exception, ModalAnswer::Button(IDOK));
    Capture->CameraRunning = 1;
    vcl::testing::UserType(Capture, 's');  // the dispatch shows the exception
    EXPECT_EQ(ModalSeam::Count(ModalKind::Exception), 1u);
    EXPECT_TRUE(SetupAlt->SnapLockTimer->Enabled());
    vcl::testing::Pump(700);
    EXPECT_EQ(SetupAlt->SnapLock, 0);
    Capture->CameraRunning = 0;
}

TEST_F(FrameTest, TheKeyReachesTheWindowThroughItsKeyPreview)
{
    Preview->Show();
    // Typed to the main window while the preview is open: the key still reaches the main window,
    // which closes the preview.
    vcl::testing::UserType(Capture, 's');
    EXPECT_FALSE(Preview->Visible());
}

// ---- Panning and centring -------------------------------------------------------------

TEST_F(FrameTest, DraggingTheCameraPanelScrollsWithTheCursor)
{
    Capture->SetWindowState(wsNormal);
    Capture->SetBounds(0, 0, 800, 600);
    // An 800 by 600 window with a 3000 by 2000 panel below gives both scroll bars room to move.
    Capture->Show();
    // The camera panel as a camera of The Imaging Source shows it.
    Capture->DMXPanel->SetBounds(0, 0, 3000, 2000);
    Capture->DMXPanel->Show();
    TControlScrollBar* horz = Capture->ScrollBox1->HorzScrollBar();
    TControlScrollBar* vert = Capture->ScrollBox1->VertScrollBar();
    horz->SetPosition(100);
    vert->SetPosition(100);

    // Pressing on the panel starts the drag and switches the cursor to the move shape.
    vcl::testing::UserPress(Capture->DMXPanel, 400, 300);
    EXPECT_EQ(Capture->Dragging, 1);
    EXPECT_EQ(Screen->Cursor(), crSizeAll);
    // 30 pixels to the left, 20 up: the view moves the other way by as much.
    vcl::testing::UserMove(Capture->DMXPanel, 370, 280);
    EXPECT_EQ(horz->Position(), 130);
    EXPECT_EQ(vert->Position(), 120);
    vcl::testing::UserRelease(Capture->DMXPanel, 370, 280);
    EXPECT_EQ(Capture->Dragging, 0);
    EXPECT_EQ(Screen->Cursor(), crDefault);

    // Without a drag, moving does nothing.
    Capture->DMXPanelMouseMove(Capture->DMXPanel, {}, 0, 0);
    EXPECT_EQ(horz->Position(), 130);
}

TEST_F(FrameTest, ResizingTheScrollBoxCentresALargerView)
{
    // The bars' ranges follow the scroll box's content, as they do for the
    // camera panel or the view; the handler centres by the range it finds.
    TScrollBox* box = Capture->ScrollBox1;
    // No alignment, so SetBounds alone sets the box's size.
    box->SetAlign(alNone);
    box->SetBounds(0, 0, 600, 500);
    // An image 1001 wide and 300 high makes the horizontal range wider than 400 and keeps the
    // vertical range within 500.
    Capture->Image1->SetBounds(0, 0, 1001, 300);
    box->HorzScrollBar()->SetPosition(0);
    const int range = box->HorzScrollBar()->Range();
    ASSERT_GT(range, 400);
    ASSERT_LT(box->VertScrollBar()->Range(), 500);

    // Centring: if the range were 1001, the position would be (1001 - 400) / 2 = 300, truncated
    // from 300.5.
    box->SetBounds(0, 0, 400, 500);  // a real size change runs the handler
    EXPECT_EQ(box->HorzScrollBar()->Position(), (range - 400) / 2);
    EXPECT_EQ(box->VertScrollBar()->Position(), 0);  // a range within the height is left alone

    // Rounded toward zero.
    box->SetBounds(0, 0, 401, 500);
    EXPECT_EQ(box->HorzScrollBar()->Position(), (range - 401) / 2);
}

// ---- Exposure progress ---------------------------------------------------------------

TEST_F(FrameTest, FrameTimerRestartsTheProgressBarForTheImagingSourceOnly)
{
    TProgressBar* bar = SetupAlt->FrameProgress;
    // Step 1000 and a starting position of 5000 make both the reset and the tick show up in the
    // position.
    bar->SetMax(80000);
    bar->SetStep(1000);
    bar->SetPosition(5000);
    // For Ximea the timer neither resets the bar nor starts the tick.
    Capture->CameraType = 1;
    Capture->FrameTimerTimer(Capture->FrameTimer);
    EXPECT_EQ(bar->Position(), 5000);
    EXPECT_FALSE(Capture->FrameProgressTick->Enabled());

    Capture->CameraType = 2;
    Capture->FrameTimerTimer(Capture->FrameTimer);
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_TRUE(Capture->FrameProgressTick->Enabled());
    // One tick advances the bar by its step, from 0 to 1000.
    Capture->FrameProgressTickTimer(Capture->FrameProgressTick);
    EXPECT_EQ(bar->Position(), 1000);
    // Stopped so the tick timer does not keep running into other tests.
    Capture->FrameProgressTick->SetEnabled(false);
}

// ---- Menu ----------------------------------------------------------------------------

TEST_F(FrameTest, MenuShortcutsWorkOnEnabledEntriesOnly)
{
    struct Case {
        const char* name;
        WORD key;
        TMenuItem* item;
        bool visible;
        bool enabled;
        TForm* window;
        bool shows;
    };
    // A hidden entry's shortcut still works when the entry is enabled; a disabled one does
    // nothing, hidden or not.
    const Case cases[] = {
        {"Ctrl+I on a hidden, enabled Integration...", 'I', Capture->Integration1, false, true, Integration, true},
        {"Ctrl+R on the hidden, disabled Record Video...", 'R', Capture->RecordVideo1, false, false, RecordForm, false},
        {"Ctrl+H on a disabled Histogram...", 'H', Capture->Histogram1, false, false, HistogramForm, false},
        {"Ctrl+H on Histogram...", 'H', Capture->Histogram1, true, true, HistogramForm, true},
    };
    Capture->Show();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.item->SetVisible(k.visible);
        k.item->SetEnabled(k.enabled);
        k.window->Hide();
        // Activating the window first gives it the keyboard, so the shortcut reaches its menu.
        vcl::testing::UserActivate(Capture);
        vcl::testing::UserKeyDown(Capture, k.key, TShiftState{ssCtrl});
        vcl::testing::UserKeyUp(Capture, k.key, TShiftState{ssCtrl});
        EXPECT_EQ(k.window->Visible(), k.shows);
        k.window->Hide();
    }
}

TEST_F(FrameTest, ModalMenuEntries)
{
    // Answers are used in the order pushed: one for each modal form, and for the HDR entry a
    // warning message followed by its form.
    ModalSeam::Push(ModalAnswer::Modal(mrOk));
    Capture->Preferences1->Click();
    ModalSeam::Push(ModalAnswer::Modal(mrOk));
    Capture->About1->Click();
    ModalSeam::Push(ModalAnswer::Button(IDOK));
    ModalSeam::Push(ModalAnswer::Modal(mrCancel));
    Capture->HDRCapture1Click(Capture);

    // The records show each dialog in the order it was raised.
    const auto& r = ModalSeam::Records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].request.kind, ModalKind::ShowModal);
    EXPECT_EQ(r[0].request.form, PrefForm);
    EXPECT_EQ(r[1].request.form, AboutForm);
    EXPECT_EQ(r[2].request.text, "Warning - feature not fully implemented");
    EXPECT_EQ(r[3].request.kind, ModalKind::ShowModal);
    EXPECT_EQ(r[3].request.form, HDRForm);
}

TEST_F(FrameTest, WindowMenuEntriesShowTheirWindows)
{
    struct Case {
        TMenuItem* item;
        TForm* window;
    };
    const Case cases[] = {
        {Capture->HD1, WDRForm},       {Capture->Histogram1, HistogramForm},
        {Capture->Color1, FilterForm}, {Capture->ColorCapture1, FilterForm},
        {Capture->Integration1, Integration}, {Capture->ShowSetupWindow1, SetupAlt},
    };
    for (const Case& k : cases) {
        k.window->Hide();
        // Each entry is enabled first, so the layout's own disabled state cannot mask whether the
        // click shows the window.
        k.item->SetEnabled(true);
        k.item->Click();
        // The caption is streamed so a failure names the entry.
        EXPECT_TRUE(k.window->Visible()) << k.item->Caption();
        k.window->Hide();
    }
    // Entries the layout leaves disabled do nothing when chosen.
    RecordForm->Hide();
    // Left as the layout set it, Record Video is disabled, and a click opens nothing.
    Capture->RecordVideo1->Click();
    EXPECT_FALSE(RecordForm->Visible());
}

TEST_F(FrameTest, GammaAdjustmentEntryTogglesTheGammaSlider)
{
    // The entry starts checked, so the first click turns gamma adjustment off.
    ASSERT_TRUE(Capture->EnableGammaAdjustment1->Checked());
    Capture->EnableGammaAdjustment1Click(Capture);
    EXPECT_FALSE(Capture->EnableGammaAdjustment1->Checked());
    EXPECT_FALSE(SetupAlt->GammaVSlider->Enabled());
    EXPECT_FALSE(SetupAlt->GammaVSlider->Visible());
    Capture->EnableGammaAdjustment1Click(Capture);
    EXPECT_TRUE(Capture->EnableGammaAdjustment1->Checked());
    EXPECT_TRUE(SetupAlt->GammaVSlider->Enabled());
    EXPECT_TRUE(SetupAlt->GammaVSlider->Visible());
}

TEST_F(FrameTest, DormantScreenTimerReportsAFailedStart)
{
    Capture->ScreenTimer->SetEnabled(true);
    ModalSeam::Push(ModalAnswer::Button(IDOK));
    // When called, the timer turns itself off and raises the camera failure message once.
    Capture->ScreenTimerTimer(Capture->ScreenTimer);
    EXPECT_FALSE(Capture->ScreenTimer->Enabled());
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "Camera Failure"), 1u);
}

// ---- Connect, exit and close with a grab thread ---------------------------------------

TEST_F(FrameTest, ConnectStopsTheOldGrabThreadFirst)
{
    const HANDLE_XI before = StartSimulatedXimea();
    ASSERT_NE(before, nullptr);
    // Cleared so the log holds only the calls made by the connect.
    camsim::ClearCallLog();

    Capture->ConnecttoCamera1->Click();

    // The old thread closes its own device, then the old camera is closed,
    // and only then is anything opened anew.
    const std::vector<camsim::CallRecord> log = XiCalls({"xiCloseDevice", "xiOpenDevice"});
    // At least four records: the two closes, and the opens of the new start.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0].call, "xiCloseDevice");
    // The first close is not on the camera's handle, so it is the grab thread's own device.
    EXPECT_NE(log[0].handle, HandleNumber(before));
    EXPECT_EQ(log[1].call, "xiCloseDevice");
    EXPECT_EQ(log[1].handle, HandleNumber(before));
    EXPECT_EQ(log[2].call, "xiOpenDevice");
    EXPECT_EQ(camsim::DeadHandleCalls(), 0u);
    EXPECT_FALSE(Capture->Image1->Visible());
    // The open camera is stopped, then a second passes before the new start.
    const auto sleeps = clock_.Sleeps();
    // A one-second sleep somewhere in the connect is the pause between stopping and starting
    // again.
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 1000u), sleeps.end());
    // The new start runs with a thread of its own.
    EXPECT_EQ(Capture->CameraRunning, 1);
    EXPECT_EQ(GrabThreadData.GrabRunning.load(), 1);
}

TEST_F(FrameTest, ShownAgainWithACameraRunning)
{
    struct Case {
        int cameraType;
        const char* caption;
    };
    // Runs once for each family, since each family's pause panel has its own caption.
    for (const Case k : {Case{1, "Pause Live"}, Case{2, "Pause"}}) {
        SCOPED_TRACE(k.caption);
        Capture->CameraType = k.cameraType;
        Capture->CameraRunning = 1;
        // Paused and zoom mode 2 beforehand, so the checks below show that the show changed both.
        Capture->LivePaused = 1;
        Capture->ZoomMode = 2;
        SetupAlt->Hide();
        // FormShow is called directly, with a camera already marked as running.
        Capture->FormShow(Capture);
        EXPECT_EQ(Capture->CameraType, k.cameraType);
        EXPECT_EQ(Capture->LivePaused, 0);
        EXPECT_EQ(SetupAlt->Panel4->Caption(), k.caption);
        EXPECT_EQ(Capture->ZoomMode, 4);
        EXPECT_TRUE(SetupAlt->Visible());
    }
    Capture->CameraRunning = 0;
}

TEST_F(FrameTest, ConnectLeavesALiveImagingSourceCameraAlone)
{
    Capture->CameraType = 2;
    Capture->CameraRunning = 1;
    Capture->Live = 1;
    StartFakeGrabThread();
    Capture->ConnecttoCamera1->Click();
    EXPECT_FALSE(fakeEnded_.load());
    EXPECT_FALSE(Capture->Image1->Visible());
    // Ended by the test itself, since the connect leaves it running.
    EndFakeGrabThread();
    Capture->CameraRunning = 0;
    Capture->Live = 0;
}

TEST_F(FrameTest, ExitStopsThePausedXimeaGrabThreadBeforeTheCameraCloses)
{
    // Any message during shutdown is answered OK, so no dialog blocks the exit.
    ModalSeam::SetStandingAnswer(ModalKind::Message, ModalAnswer::Button(IDOK));
    const HANDLE_XI camera = StartSimulatedXimea();
    ASSERT_NE(camera, nullptr);
    // Paused live view still leaves the grab thread running, which is the case under test.
    Capture->PauseLive();
    ASSERT_EQ(Capture->Live, 0);  // paused: the grab thread still runs
    ASSERT_EQ(GrabThreadData.GrabRunning.load(), 1);
    bool threadAtClose = true;
    // The close query records whether the thread was still active when the window began to close,
    // then lets it close.
    Capture->OnCloseQuery = [&](TObject*, bool& canClose) {
        threadAtClose = Capture->GrabThreadActive();
        canClose = true;
    };
    camsim::ClearCallLog();

    Capture->Exit1->Click();

    // Exit itself ended the thread, before the window began to close.
    EXPECT_FALSE(threadAtClose);
    ExpectThreadDeviceClosedFirst(camera);
    // Not joinable means the thread was joined, not left running.
    EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
    EXPECT_EQ(xisim::OpenHandles(), 0);
    EXPECT_TRUE(app_->Terminated());                    // the main window closed
    EXPECT_TRUE(std::filesystem::exists(PrefsPath()));  // and saved the preferences
}

TEST_F(FrameTest, CloseBoxStopsTheGrabThreadBeforeTheGrabberIsReleased)
{
    ModalSeam::SetStandingAnswer(ModalKind::Message, ModalAnswer::Button(IDOK));
    // Runs once with live view on and once paused, restarting the window between runs.
    for (const std::uint8_t live : {std::uint8_t{1}, std::uint8_t{0}}) {
        SCOPED_TRACE(live ? "live" : "paused");
        // A single attached model, so the first show starts an Imaging Source camera.
        tissim::SetAttachedModels({"Halvorn Camera v2.0"});
        // The first show starts the camera with its grab thread; software
        // grabbing sets the thread snapping.
        Capture->Show();
        ASSERT_EQ(Capture->CameraType, 2);
        ASSERT_EQ(Capture->CameraRunning, 1);
        ASSERT_NE(Capture->TISGrabber, nullptr);
        ASSERT_TRUE(GrabThreadData.GrabThreadHandle.joinable());
        camsim::ClearCallLog();
        // Integration with software grabbing makes the thread call IC_SnapImage.
        Capture->TIS_StartIntegration();
        if (!live)
            SetupAlt->ToggleLive();
        ASSERT_EQ(Capture->Live, live);
        const std::uint64_t grabber = HandleNumber(Capture->TISGrabber);
        // Waits until the thread has taken a snap, so it is surely running when the close box is
        // used.
        while (camsim::CallCount("IC_SnapImage") == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        vcl::testing::UserCloseBox(Capture);

        // No snap after the device was closed: the thread had ended.
        const std::vector<camsim::CallRecord> log = camsim::CallLog();
        // The grabber's device close is the point after which no snap may appear.
        const auto closed = std::find_if(log.begin(), log.end(), [&](const camsim::CallRecord& r) {
            return r.call == "IC_CloseVideoCaptureDevice" && r.handle == grabber;
        });
        ASSERT_NE(closed, log.end());
        EXPECT_TRUE(std::none_of(closed, log.end(), [](const camsim::CallRecord& r) { return r.call == "IC_SnapImage"; }));
        EXPECT_EQ(camsim::DeadHandleCalls(), 0u);
        EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
        EXPECT_TRUE(app_->Terminated());
        EXPECT_EQ(Capture->TISGrabber, nullptr);
        EXPECT_EQ(Capture->CameraRunning, 0);
        EXPECT_EQ(Capture->Live, 0);
        EXPECT_EQ(tissim::OpenDevices(), 0);
        EXPECT_EQ(tissim::LiveGrabbers(), 0);
        EXPECT_FALSE(tissim::LibraryInitialised());
        EXPECT_EQ(Capture->ToneMappingEnabled, 0);
        // The window closed and the application ended, so a fresh one is needed for the next run.
        Restart();
    }
}

TEST_F(FrameTest, CloseBoxStopsTheXimeaGrabThreadToo)
{
    ModalSeam::SetStandingAnswer(ModalKind::Message, ModalAnswer::Button(IDOK));
    const HANDLE_XI camera = StartSimulatedXimea();
    ASSERT_NE(camera, nullptr);
    // Live here, unlike the exit test, which pauses first.
    ASSERT_EQ(Capture->Live, 1);
    camsim::ClearCallLog();

    // The close box must give the same close order as the Exit entry.
    vcl::testing::UserCloseBox(Capture);

    ExpectThreadDeviceClosedFirst(camera);
    EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
    EXPECT_EQ(xisim::OpenHandles(), 0);
    EXPECT_TRUE(app_->Terminated());
}

}  // namespace
