// The live view of the main window: the order of a refresh, repaint against
// full pass, the gamma table, rotation, the display conversion and its
// bounds, palettes, zoom sizes, panning, the pixel readout and what the view
// finally shows on screen.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../app/AppFixture.h"
#include "../mainwindow/MainWindowFixture.h"
#include "app/digitallumora.h"
#include "camera/LiveView.h"
#include "camera/PixelOps.h"
#include "platform/vcl/Testing.h"
#include "support/ImageRecord.h"

namespace {

// Neighbours that answer as a test sets them and write down what the
// refresh did to them, with a little of the window's state at that moment.
class RecordingNeighbours : public TLiveViewNeighbours {
public:
    struct Call {
        std::string name;
        int newFrame = 0;         // GrabThreadData.NewFrame at the call
        bool imageShown = false;  // the view has been drawn
        bool refreshPending = false;
        std::uint8_t display0 = 0;  // first display byte
    };

    // Keeps a reference to the window so each recorded call can read its state; SetUp builds these
    // neighbours after the window exists, and TearDown points the window back at its own
    // neighbours before resetting them.
    explicit RecordingNeighbours(TCapture& c) : c_(c) {}

    // Answers.
    float gamma = 1.0f;
    // 0.05 by default; the keep-alive check raises it to 0.4 so that three frames pass one second.
    double exposureSeconds = 0.05;
    bool colorVisible = false;
    // The channel the colour window asks for, 0 meaning none; ClearColorCaptureRequest sets it
    // back to 0, so a second question in the same refresh gets 0.
    std::int32_t captureRequest = 0;
    bool overlaysLive = false;
    bool histogramVisible = false;

    // What was handed over.
    std::vector<Call> calls;
    // What the last StoreFilterImage call received; each call overwrites it, and clearing the
    // calls leaves it alone. The data pointer is kept, not the bytes, so checks compare it with
    // DisplayBuffer.data().
    std::int32_t storedChannel = 0;
    std::uint8_t* storedData = nullptr;
    std::int32_t storedBytes = 0;
    std::int32_t storedBits = 0;
    std::uint32_t histogramBytes = 0;
    std::uint8_t* histogramSamples = nullptr;
    // Starts true so that a check for false shows that UpdateHistogram really passed false.
    bool histogramSixteen = true;

    // The recorded names in call order, so a whole sequence can be compared against a Names list
    // at once.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> n;
        for (const Call& c : calls)
            n.push_back(c.name);
        return n;
    }
    // Returns the first call with that name, or nullptr. A later call of the same name, such as
    // the second ColorWindowVisible, cannot be reached this way. The pointer points into calls, so
    // a later push_back or clear invalidates it.
    const Call* Find(const std::string& name) const
    {
        for (const Call& c : calls)
            if (c.name == name)
                return &c;
        return nullptr;
    }

    // These two answers record nothing, so the gamma and exposure reads never appear in the
    // expected call sequences. Every other override records a Note before it answers or stores.
    float GammaSliderValue() override { return gamma; }
    double ExposureSliderSeconds() override { return exposureSeconds; }
    void ResetFrameProgress() override { Note("ResetFrameProgress"); }
    void ToggleLive() override { Note("ToggleLive"); }
    bool ColorWindowVisible() override
    {
        Note("ColorWindowVisible");
        return colorVisible;
    }
    std::int32_t ColorCaptureRequest() override
    {
        Note("ColorCaptureRequest");
        return captureRequest;
    }
    void ClearColorCaptureRequest() override
    {
        Note("ClearColorCaptureRequest");
        // Resetting the answer makes a later ColorCaptureRequest in the same refresh see no
        // request.
        captureRequest = 0;
    }
    void StoreFilterImage(std::int32_t channel, std::uint8_t* data, std::int32_t byteCount,
                          std::int32_t bitsPerPixel) override
    {
        Note("StoreFilterImage");
        storedChannel = channel;
        storedData = data;
        storedBytes = byteCount;
        storedBits = bitsPerPixel;
    }
    void StepColorSequence() override { Note("StepColorSequence"); }
    void SelectClearFilter() override { Note("SelectClearFilter"); }
    bool IntegrationOverlaysLive() override
    {
        Note("IntegrationOverlaysLive");
        return overlaysLive;
    }
    void IntegrateFrame() override { Note("IntegrateFrame"); }
    void PreviewIntegrationSum() override { Note("PreviewIntegrationSum"); }
    void ShowIntegrationStopped() override { Note("ShowIntegrationStopped"); }
    void UpdateIntegrationCounters() override { Note("UpdateIntegrationCounters"); }
    void EnableAddSingleFrame() override { Note("EnableAddSingleFrame"); }
    bool HistogramVisible() override
    {
        Note("HistogramVisible");
        return histogramVisible;
    }
    void UpdateHistogram(std::uint32_t byteCount, std::uint8_t* samples, bool sixteenBit) override
    {
        Note("UpdateHistogram");
        histogramBytes = byteCount;
        histogramSamples = samples;
        histogramSixteen = sixteenBit;
    }
    void FitCameraPanel() override { Note("FitCameraPanel"); }

private:
    // Takes the snapshot at call time: NewFrame from the global GrabThreadData, the window's
    // ImageShown and RefreshPending flags, and the first display byte.
    void Note(const char* name)
    {
        calls.push_back(Call{name, GrabThreadData.NewFrame.load(), c_.ImageShown != 0, c_.RefreshPending != 0,
                             c_.DisplayBuffer.data()[0]});
    }
    TCapture& c_;
};

// The main window, shown (without its camera start) in a known size, with
// recording neighbours.
class LiveViewTest : public AppFixture {
protected:
    // The recording neighbours are installed before Show, so the first paint already goes through
    // them; the calls that paint makes are then cleared.
    void SetUp() override
    {
        app_ = std::make_unique<TApplication>();
        app_->Initialize();
        app_->CreateForm(Capture);
        ASSERT_NE(Capture, nullptr);
        c = Capture;
        n = std::make_unique<RecordingNeighbours>(*c);
        c->ViewNeighbours = n.get();
        // The first show would start a camera; the view needs none.
        c->OnShow = nullptr;
        // Activation handling is cleared as well, so showing the window runs none of the window's
        // own startup.
        c->OnActivate = nullptr;
        c->SetWindowState(wsNormal);
        c->Show();
        vcl::testing::Flush();  // exposed, so that the view's repaints paint
        n->calls.clear();       // the window's own paint after showing
        // The default client area is 1100 x 600; the zoom rows and the panning checks replace it
        // where they need another size.
        PlaceScrollBox(1100, 600);
        // GrabThreadData is global, so a clear hand-off makes each check start without a waiting
        // frame.
        GrabThreadData.NewFrame.store(0);
    }
    // Resets the global hand-off first. The window's neighbours go back to its own ViewWindows
    // before the recording object is freed, so destroying the forms never reaches a freed object.
    // The view bitmaps are globals, set to null after deletion so that the next window does not
    // see freed pointers.
    void TearDown() override
    {
        GrabThreadData.NewFrame.store(0);
        GrabThreadData.PublishedImage = XI_IMG{};
        c->ViewNeighbours = &c->ViewWindows;
        n.reset();
        // Palettes and view bitmaps outlive the window in the program; a
        // test run builds it many times.
        DeleteObject(c->GreyPalette);
        DeleteObject(c->HighlightPalette);
        c->GreyPalette = c->HighlightPalette = nullptr;
        app_->DestroyForms();
        app_.reset();
        Capture = nullptr;
        delete BMFull;
        delete BMBinned;
        delete BMFastROI;
        BMFull = BMBinned = BMFastROI = nullptr;
    }

    // Scroll box with exactly this client area and an image control too
    // small to need scroll bars.
    void PlaceScrollBox(int clientWidth, int clientHeight)
    {
        // Image1 shrinks to 1 x 1 first, so a large image left over from a previous check cannot
        // add scroll bars and shrink the client area. The zoom fit depends on the exact client
        // size.
        c->Image1->SetBounds(0, 0, 1, 1);
        // Without alignment or a border, the bounds set below are exactly the client area; the two
        // assertions check this.
        c->ScrollBox1->SetAlign(alNone);
        c->ScrollBox1->SetBorderStyle(bsNone);
        c->ScrollBox1->SetBounds(0, 0, clientWidth, clientHeight);
        ASSERT_EQ(c->ScrollBox1->ClientWidth(), clientWidth);
        ASSERT_EQ(c->ScrollBox1->ClientHeight(), clientHeight);
    }

    // Publishes a frame as the Ximea grab thread does: pixels in GrabBuffer,
    // the record in PublishedImage, then NewFrame.
    void PublishXimea(std::uint32_t width, std::uint32_t height, std::uint32_t bitDepth,
                      const std::vector<std::uint8_t>& pixels)
    {
        // The conversion reads the bit depth from the window, so it is set with the frame. A
        // 16-bit depth makes the record MONO16, anything else MONO8.
        c->BitDepth = bitDepth;
        std::memcpy(c->GrabBuffer.data(), pixels.data(), pixels.size());
        GrabThreadData.PublishedImage =
            ImageRecord(c->GrabBuffer.data(), pixels.size(), bitDepth == 16 ? XI_MONO16 : XI_MONO8, width, height);
        // NewFrame is stored last, with release order, so a reader that loads it with acquire
        // order sees the pixels and the record written before it.
        GrabThreadData.NewFrame.store(1, std::memory_order_release);
    }

    // A frame as the frame taker of The Imaging Source leaves it: in
    // FrameBuffer, described by FrameImage and DisplayImage.
    void TakeTISFrame(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& pixels)
    {
        // Always 8-bit. Both records point at FrameBuffer, and NewFrame is left untouched; the
        // Imaging Source refresh does not read the hand-off.
        c->BitDepth = 8;
        std::memcpy(c->FrameBuffer.data(), pixels.data(), pixels.size());
        const XI_IMG r = ImageRecord(c->FrameBuffer.data(), pixels.size(), XI_MONO8, width, height);
        c->FrameImage = r;
        c->DisplayImage = r;
    }

    // An 8-bit image straight into the display buffer, ready to be drawn.
    void SetDisplayImage(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& pixels)
    {
        // With no pixels the buffer keeps its old bytes and only the record changes; the zoom and
        // empty-image checks use this to describe an image without filling it.
        if (!pixels.empty())
            std::memcpy(c->DisplayBuffer.data(), pixels.data(), pixels.size());
        c->DisplayImage.bp = c->DisplayBuffer.data();
        c->DisplayImage.bp_size = static_cast<DWORD>(pixels.size());
        c->DisplayImage.width = width;
        c->DisplayImage.height = height;
        c->DisplayImage.frm = XI_MONO8;
    }

    // Each byte holds its index modulo 256 through the cast, e.g. index 300 holds 44; checks such
    // as DisplayBuffer[5] == 5 rely on this.
    static std::vector<std::uint8_t> Ramp8(std::size_t n)
    {
        std::vector<std::uint8_t> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = static_cast<std::uint8_t>(i);
        return v;
    }

    std::unique_ptr<TApplication> app_;
    TCapture* c = nullptr;
    std::unique_ptr<RecordingNeighbours> n;
};

using Names = std::vector<std::string>;

// ---------------------------------------------------------------------------
// The order of a refresh

TEST_F(LiveViewTest, XimeaFrameRunsItsStepsInOrder)
{
    // Every flag and timer the refresh can touch is switched on, so each step of the refresh shows
    // in the call list or in the state afterwards.
    c->Live = 1;
    c->Integrating = 1;
    c->SingleFrameRequest = 1;
    c->FrameProgressTick->SetEnabled(true);
    c->FrameTimer->SetEnabled(true);
    n->colorVisible = true;
    n->captureRequest = 2;
    n->histogramVisible = true;
    c->ViewGamma = 0;
    // Little-endian bytes 0x40 0x40 form the sample 0x4040; shifted right by six that is 0x101,
    // whose low byte is 0x01.
    PublishXimea(8, 4, 16, std::vector<std::uint8_t>(8 * 4 * 2, 0x40));  // samples 0x4040 -> display 0x01

    c->refreshView(false);

    EXPECT_EQ(n->Names(), (Names{"ColorWindowVisible", "ColorCaptureRequest", "ClearColorCaptureRequest",
                                 "StoreFilterImage", "ColorWindowVisible", "StepColorSequence", "IntegrateFrame",
                                 "HistogramVisible", "UpdateHistogram", "ResetFrameProgress",
                                 "IntegrationOverlaysLive", "ToggleLive", "EnableAddSingleFrame"}));
    // The colour window gets the converted image, before the frame is taken
    // off the hand-off; integration after it; the drawing before the
    // progress bar; the single-frame request before RefreshPending.
    const auto* store = n->Find("StoreFilterImage");
    // The colour window's snapshot shows display byte 0x01 with NewFrame still 1: the conversion
    // ran before the hand-off was cleared.
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->display0, 0x01);
    EXPECT_EQ(store->newFrame, 1);
    EXPECT_EQ(n->storedChannel, 2);
    EXPECT_EQ(n->storedData, c->DisplayBuffer.data());
    // The frame's own pixels, not the image size the station started with.
    EXPECT_EQ(n->storedBytes, 8 * 4);
    // ImageHeight * ImageWidth is the window's startup size, which differs from the 32 bytes of
    // this frame.
    EXPECT_NE(n->storedBytes, std::int32_t(c->ImageHeight * c->ImageWidth));
    EXPECT_EQ(n->storedBits, 8);
    // Integration runs after the hand-off is cleared and before the view is drawn.
    EXPECT_EQ(n->Find("IntegrateFrame")->newFrame, 0);
    EXPECT_FALSE(n->Find("IntegrateFrame")->imageShown);
    EXPECT_TRUE(n->Find("ResetFrameProgress")->imageShown);
    // ToggleLive is called while RefreshPending is still false, so it is set after the
    // single-frame request has been served.
    EXPECT_FALSE(n->Find("ToggleLive")->refreshPending);
    // The histogram gets the 8-bit display bytes, 8 x 4 = 32, rather than the 64 bytes of the
    // 16-bit frame.
    EXPECT_EQ(n->histogramBytes, 32u);
    EXPECT_EQ(n->histogramSamples, c->DisplayBuffer.data());
    EXPECT_FALSE(n->histogramSixteen);

    // The refresh takes the frame off the hand-off by storing 0.
    EXPECT_EQ(GrabThreadData.NewFrame.load(), 0);
    EXPECT_TRUE(c->RefreshPending);
    EXPECT_TRUE(c->ImageShown);
    EXPECT_FALSE(c->SingleFrameRequest);
    EXPECT_TRUE(c->Integrating);  // live pauses; integration goes on when it resumes
    // Pausing live stops the frame timer but leaves the progress tick running.
    EXPECT_FALSE(c->FrameTimer->Enabled());
    EXPECT_TRUE(c->FrameProgressTick->Enabled());
    // The records now describe the work frame and the display image.
    EXPECT_EQ(c->FrameImage.bp, c->FrameBuffer.data());
    // The work frame keeps the 16-bit size, 8 x 4 x 2 = 64 bytes, while the display record holds 8
    // x 4 = 32 bytes in MONO8.
    EXPECT_EQ(c->FrameImage.bp_size, 64u);
    EXPECT_EQ(c->DisplayImage.bp, c->DisplayBuffer.data());
    EXPECT_EQ(c->DisplayImage.bp_size, 32u);
    EXPECT_EQ(c->DisplayImage.frm, XI_MONO8);
    EXPECT_EQ(c->DisplayImage.width, 8u);
    EXPECT_EQ(c->DisplayImage.height, 4u);
}

// The colour window is hidden here, so it is only asked whether it is visible, twice, and no
// capture request is read. The overlays are live, so the sum is previewed rather than a frame
// integrated.
TEST_F(LiveViewTest, ImagingSourceFrameRunsItsStepsInOrderWithoutTouchingTheHandOff)
{
    c->Live = 1;
    c->CameraType = 2;
    n->histogramVisible = true;
    n->overlaysLive = true;
    c->WheelKeepAliveCounter = 0;
    TakeTISFrame(8, 4, std::vector<std::uint8_t>(32, 9));
    GrabThreadData.NewFrame.store(1);  // a next frame already waits: not this refresh's business

    c->TIS_refreshView(false);

    EXPECT_EQ(n->Names(), (Names{"ColorWindowVisible", "ColorWindowVisible", "IntegrationOverlaysLive",
                                 "PreviewIntegrationSum", "HistogramVisible", "UpdateHistogram"}));
    EXPECT_EQ(GrabThreadData.NewFrame.load(), 1);
    // The keep-alive counter goes from 0 to 1 on one Imaging Source frame.
    EXPECT_EQ(c->WheelKeepAliveCounter, 1);
    // The raw value 9 reaches the display unchanged, because no gamma table is applied on this
    // path.
    EXPECT_EQ(c->DisplayBuffer.data()[0], 9);
    EXPECT_TRUE(c->RefreshPending);
    EXPECT_TRUE(c->ImageShown);
}

// With NewFrame at 0 the Ximea refresh makes no neighbour calls and leaves the request pending. It
// still makes Image1 visible and sets RefreshPending, but ImageShown stays false.
TEST_F(LiveViewTest, XimeaRefreshWithoutAFrameDrawsNothing)
{
    c->Image1->SetVisible(false);
    c->Live = 1;
    c->SingleFrameRequest = 1;
    c->refreshView(false);
    EXPECT_TRUE(n->calls.empty());
    EXPECT_TRUE(c->Image1->Visible());
    EXPECT_FALSE(c->ImageShown);
    EXPECT_TRUE(c->RefreshPending);
    EXPECT_TRUE(c->SingleFrameRequest);
}

// ---------------------------------------------------------------------------
// Repaint only

TEST_F(LiveViewTest, RepaintOnlyDrawsTheDisplayImageAndTouchesNothingElse)
{
    // Both refresh paths run in the same fixture, so every flag and buffer is set again on each
    // pass.
    for (bool tis : {false, true}) {
        SCOPED_TRACE(tis ? "Imaging Source" : "Ximea");
        n->calls.clear();
        c->ImageShown = 0;
        c->Live = 1;
        c->Integrating = 1;
        c->SingleFrameRequest = 1;
        c->FrameProgressTick->SetEnabled(true);
        c->FrameTimer->SetEnabled(true);
        SetDisplayImage(16, 8, Ramp8(128));
        // A frame waits on the hand-off, and the work frame holds other bytes.
        PublishXimea(16, 8, 8, std::vector<std::uint8_t>(128, 200));
        // The work frame is marked with 77 and the hand-off holds 200s, so any copy from the
        // hand-off would show up at index 5.
        std::memset(c->FrameBuffer.data(), 77, 128);

        if (tis)
            c->TIS_refreshView(true);
        else
            c->refreshView(true);

        EXPECT_TRUE(n->calls.empty());
        EXPECT_TRUE(c->ImageShown);
        EXPECT_TRUE(c->RefreshPending);
        EXPECT_EQ(GrabThreadData.NewFrame.load(), 1);
        // The display still holds the ramp drawn from SetDisplayImage, so a repaint draws without
        // converting anything.
        EXPECT_EQ(c->DisplayBuffer.data()[5], 5);
        EXPECT_EQ(c->FrameBuffer.data()[5], 77);
        EXPECT_TRUE(c->FrameTimer->Enabled());
        // The request waits for a frame to integrate.
        EXPECT_TRUE(c->SingleFrameRequest);
        EXPECT_TRUE(c->Integrating);
    }
}

TEST_F(LiveViewTest, APendingSingleFrameRequestSurvivesARepaintAndIsServedByTheNextFrame)
{
    c->Live = 1;
    c->Integrating = 1;
    c->SingleFrameRequest = 1;
    SetDisplayImage(16, 8, Ramp8(128));
    c->refreshView(true);  // e.g. the zoom selector
    EXPECT_TRUE(c->SingleFrameRequest);
    EXPECT_EQ(n->Find("ToggleLive"), nullptr);

    // A real frame then arrives; it is integrated and ends the request by pausing live.
    PublishXimea(16, 8, 8, Ramp8(128));
    c->refreshView(false);
    EXPECT_FALSE(c->SingleFrameRequest);
    EXPECT_NE(n->Find("IntegrateFrame"), nullptr);
    EXPECT_NE(n->Find("ToggleLive"), nullptr);
}

// ---------------------------------------------------------------------------
// Single-frame request, keep-alive, window repaint

TEST_F(LiveViewTest, SingleFrameRequestEndsIntegrationOrPausesLive)
{
    struct Row {
        bool live;
        bool overlaysLive;
        Names calls;  // after the drawing
        bool requestAfter;
        bool integratingAfter;
    };
    // Live without live overlays pauses live and keeps integrating. Live with overlays stops
    // integration and updates the counters. Not live leaves the request pending and calls nothing.
    const Row rows[] = {
        {true, false, {"IntegrationOverlaysLive", "ToggleLive", "EnableAddSingleFrame"}, false, true},
        {true, true,
         {"IntegrationOverlaysLive", "ShowIntegrationStopped", "UpdateIntegrationCounters", "EnableAddSingleFrame"},
         false, false},
        {false, false, {}, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("live ") + (r.live ? "1" : "0") + " overlay " + (r.overlaysLive ? "1" : "0"));
        c->Live = r.live;
        c->Integrating = 1;
        c->SingleFrameRequest = 1;
        n->overlaysLive = r.overlaysLive;
        TakeTISFrame(8, 4, std::vector<std::uint8_t>(32, 1));
        c->TIS_refreshView(false);
        // Everything after the histogram step belongs to the request.
        Names tail;
        // The flag is raised after HistogramVisible has been checked, so the histogram question
        // itself is not part of the tail. The histogram is hidden here, so UpdateHistogram never
        // follows it.
        bool after = false;
        for (const auto& call : n->calls) {
            if (after)
                tail.push_back(call.name);
            if (call.name == "HistogramVisible")
                after = true;
        }
        EXPECT_EQ(tail, r.calls);
        EXPECT_EQ(c->SingleFrameRequest != 0, r.requestAfter);
        EXPECT_EQ(c->Integrating != 0, r.integratingAfter);
        // Integrating and SingleFrameRequest are set again at the top of each row, so the rows do
        // not depend on one another.
        n->calls.clear();
    }
}

TEST_F(LiveViewTest, FilterWheelKeepAliveCountsFramesWhileTheColourWindowIsHidden)
{
    // Ximea: after more than ten frames.
    c->WheelKeepAliveCounter = 999;
    // Starting the counter at 999 makes the first frame reset it to 0 with a clear-filter call.
    // After that it counts 1 to 11, and the thirteenth frame, finding 11 above ten, resets it
    // again: two clears in all.
    int clears = 0;
    std::vector<int> counters;
    for (int frame = 0; frame < 13; ++frame) {
        n->calls.clear();
        PublishXimea(8, 4, 8, std::vector<std::uint8_t>(32, 1));
        c->refreshView(false);
        // The calls are cleared before each frame, so a find counts this frame only.
        clears += n->Find("SelectClearFilter") != nullptr;
        counters.push_back(c->WheelKeepAliveCounter);
    }
    EXPECT_EQ(counters, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}));
    EXPECT_EQ(clears, 2);

    // The Imaging Source: once frames x exposure exceed one second.
    c->WheelKeepAliveCounter = 0;
    n->exposureSeconds = 0.4;
    counters.clear();
    // With 0.4 s exposures the counter reaches 3. On the fourth frame 3 x 0.4 = 1.2 passes one
    // second, so the counter goes back to 0, and the fifth frame counts 1 again.
    for (int frame = 0; frame < 5; ++frame) {
        TakeTISFrame(8, 4, std::vector<std::uint8_t>(32, 1));
        c->TIS_refreshView(false);
        counters.push_back(c->WheelKeepAliveCounter);
    }
    EXPECT_EQ(counters, (std::vector<int>{1, 2, 3, 0, 1}));  // 3 x 0.4 > 1.0
}

TEST_F(LiveViewTest, ColourRequestOutsideTheThreeChannelsIsClearedWithoutAHandOff)
{
    n->colorVisible = true;
    // Channel 4 falls outside the three the colour window takes, so the request is cleared without
    // any image being stored.
    n->captureRequest = 4;
    PublishXimea(8, 4, 8, std::vector<std::uint8_t>(32, 1));
    c->refreshView(false);
    EXPECT_NE(n->Find("ClearColorCaptureRequest"), nullptr);
    EXPECT_EQ(n->Find("StoreFilterImage"), nullptr);
}

TEST_F(LiveViewTest, WindowRepaintRedrawsAXimeaViewOrFitsTheCameraPanel)
{
    struct Row {
        int cameraType;
        bool imageShown;
        bool refreshPending;
        bool panelResizing;
        bool softwareGrab;
        bool redraws;
        bool fitsPanel;
    };
    // Ximea redraws only when an image has been shown and a refresh is pending. The Imaging Source
    // fits the panel instead, regardless of those flags, unless the panel is resizing or the
    // software grab mode is on.
    const Row rows[] = {
        {1, true, true, false, false, true, false},   {1, false, true, false, false, false, false},
        {1, true, false, false, false, false, false}, {2, true, true, false, false, false, true},
        {2, false, false, false, false, false, true}, {2, true, true, true, false, false, false},
        {2, true, true, false, true, false, false},
    };
    SetDisplayImage(16, 8, Ramp8(128));
    for (const Row& r : rows) {
        SCOPED_TRACE("camera " + std::to_string(r.cameraType) + " shown " + std::to_string(r.imageShown) +
                     " pending " + std::to_string(r.refreshPending) + " resizing " + std::to_string(r.panelResizing) +
                     " grab " + std::to_string(r.softwareGrab));
        n->calls.clear();
        c->CameraType = r.cameraType;
        c->ImageShown = r.imageShown;
        c->RefreshPending = r.refreshPending;
        c->PanelResizing = r.panelResizing;
        c->TISIntegrationMode.store(r.softwareGrab);
        // Image1 is shrunk to 1 x 1, so any redraw shows up as a width other than 1.
        c->Image1->SetBounds(0, 0, 1, 1);
        c->FormPaint(c);
        EXPECT_EQ(c->Image1->Width() != 1, r.redraws);
        EXPECT_EQ(n->Find("FitCameraPanel") != nullptr, r.fitsPanel);
    }
}

TEST_F(LiveViewTest, WindowPaintEventRedrawsTheViewFromInsideThePaint)
{
    c->OnPaint = [this](TObject* s) { c->FormPaint(s); };  // as the window wires it
    c->CameraType = 1;
    c->ZoomMode = 2;
    SetDisplayImage(16, 8, Ramp8(128));
    c->refreshView(true);
    ASSERT_TRUE(c->ImageShown);
    c->Image1->SetBounds(0, 0, 1, 1);
    // Repaint delivers the paint at once, so the 16-pixel width is back without a flush.
    // Invalidate only queues the paint, so the flush is needed before the check.
    c->Repaint();
    EXPECT_EQ(c->Image1->Width(), 16);
    c->Image1->SetBounds(0, 0, 1, 1);
    c->Invalidate();
    vcl::testing::Flush();
    EXPECT_EQ(c->Image1->Width(), 16);
    EXPECT_TRUE(c->RefreshPending);
}

// ---------------------------------------------------------------------------
// Gamma table and rotation

TEST_F(LiveViewTest, GammaTableIsRebuiltOnlyWhenTheGammaChanges)
{
    // Each call publishes the same 8-bit ramp and runs a full refresh, so only the slider value
    // differs between steps.
    auto refresh = [&] {
        PublishXimea(8, 4, 8, Ramp8(32));
        c->refreshView(false);
    };
    std::array<std::uint32_t, 256> expected{};

    n->gamma = 1.0f;
    refresh();  // the first frame always builds it
    EXPECT_EQ(c->LastGammaValue, 1.0f);
    // The PixelOps builder serves as the reference table for the comparison.
    PixelOps::BuildGammaLUT(1.0f, expected);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), c->GammaLUT));

    c->GammaLUT[100] = 3;  // a mark that a rebuild would remove
    refresh();
    // The same slider value leaves the table alone, so the mark survives.
    EXPECT_EQ(c->GammaLUT[100], 3u);

    n->gamma = 0.5f;
    refresh();
    PixelOps::BuildGammaLUT(0.5f, expected);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), c->GammaLUT));
    EXPECT_EQ(c->LastGammaValue, 0.5f);
    EXPECT_EQ(c->DisplayBuffer.data()[20], expected[20]);  // the display went through the table

    n->gamma = 0.0f;  // stands for 1e-5
    refresh();
    // A slider value of zero is stored as 1e-5.
    EXPECT_EQ(c->LastGammaValue, 1e-5f);

    // The Imaging Source never rebuilds it nor uses it.
    c->GammaLUT[100] = 3;
    n->gamma = 2.0f;
    TakeTISFrame(8, 4, std::vector<std::uint8_t>(32, 100));
    c->TIS_refreshView(false);
    EXPECT_EQ(c->GammaLUT[100], 3u);
    EXPECT_EQ(c->DisplayBuffer.data()[0], 100);
}

TEST_F(LiveViewTest, RotationTurnsTheWorkFrameAndTheDisplay)
{
    c->ViewGamma = 0;
    struct Row {
        std::uint32_t bitDepth;
        bool rotate;
    };
    for (const Row r : {Row{8, false}, Row{8, true}, Row{16, false}, Row{16, true}}) {
        SCOPED_TRACE(std::to_string(r.bitDepth) + (r.rotate ? " rotated" : " upright"));
        c->RotateView = r.rotate;
        // A 4 x 2 frame of 8 samples, each worth 10, 20, … 80 in the display.
        const std::uint32_t w = 4, h = 2, samples = w * h;
        std::vector<std::uint8_t> frame(samples * r.bitDepth / 8);
        for (std::uint32_t i = 0; i < samples; ++i) {
            if (r.bitDepth == 8) {
                frame[i] = static_cast<std::uint8_t>(10 * (i + 1));
            } else {
                // The value is shifted left by six so that the display's shift right by six gives
                // back 10 * (i + 1); the largest, 80 << 6 = 5120, fits in 16 bits.
                const std::uint16_t s = static_cast<std::uint16_t>((10 * (i + 1)) << 6);
                frame[2 * i] = static_cast<std::uint8_t>(s & 0xFF);
                frame[2 * i + 1] = static_cast<std::uint8_t>(s >> 8);
            }
        }
        PublishXimea(w, h, r.bitDepth, frame);
        c->refreshView(false);
        for (std::uint32_t i = 0; i < samples; ++i) {
            // Rotation reverses the sample order, so display pixel i comes from frame sample 7 -
            // i.
            const std::uint32_t source = r.rotate ? samples - 1 - i : i;
            EXPECT_EQ(c->DisplayBuffer.data()[i], 10 * (source + 1)) << "pixel " << i;
        }
        // The work frame matches the published bytes only when upright: rotation turns FrameBuffer
        // as well as the display.
        EXPECT_EQ(std::memcmp(c->FrameBuffer.data(), frame.data(), frame.size()) == 0, !r.rotate);
    }
}

// ---------------------------------------------------------------------------
// Display conversion, the members over PixelOps, and the bounds

TEST_F(LiveViewTest, DisplayConversionThroughTheMembersKeepsToBothBuffers)
{
    // The row names treat kDisplay as the display buffer's capacity in bytes and kFrame as the
    // frame buffer's.
    constexpr std::uint32_t kDisplay = 19'961'856;
    constexpr std::uint32_t kFrame = 64'340'480;
    struct Row {
        const char* name;
        std::uint32_t bitDepth;
        std::uint32_t byteCount;
        bool converts;
    };
    // 8-bit data converts up to kDisplay bytes. 16-bit data converts up to 2 * kDisplay bytes,
    // that is kDisplay samples, and never past kFrame. Any other depth is refused.
    const Row rows[] = {
        {"8-bit, a full display", 8, kDisplay, true},
        {"8-bit, one byte more than the display holds", 8, kDisplay + 1, false},
        {"8-bit, a full frame buffer", 8, kFrame, false},
        {"16-bit, a full display", 16, 2 * kDisplay, true},
        {"16-bit, one sample more", 16, 2 * kDisplay + 2, false},
        {"16-bit, beyond the frame buffer", 16, kFrame + 2, false},
        {"24-bit", 24, 300, false},
    };
    // For 16-bit data, 0xFFC0 >> 6 is 0x3FF, whose low byte is 0xFF.
    c->FrameBuffer.data()[0] = 0xC0;  // 8-bit: 0xC0; 16-bit: sample 0xFFC0, shown as the low byte of s >> 6
    c->FrameBuffer.data()[1] = 0xFF;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        c->BitDepth = r.bitDepth;
        // Sentinels at both ends of the display buffer show that a refused conversion writes
        // nothing at all.
        c->DisplayBuffer.data()[0] = 0x5A;
        c->DisplayBuffer.data()[kDisplay - 1] = 0x5A;
        EXPECT_EQ(c->ConvertToDisplay8(r.byteCount, false), r.converts);
        if (!r.converts) {
            EXPECT_EQ(c->DisplayBuffer.data()[0], 0x5A);
            EXPECT_EQ(c->DisplayBuffer.data()[kDisplay - 1], 0x5A);
        } else {
            EXPECT_EQ(c->DisplayBuffer.data()[0], r.bitDepth == 8 ? 0xC0 : ((0xFFC0 >> 6) & 0xFF));
        }
    }
}

TEST_F(LiveViewTest, SixteenBitSamplesShowTheirTopFourteenBitsThroughTheTable)
{
    c->BitDepth = 16;
    // Shifted right by six, these samples give 0, 0, 1, 128 and 255. Through the reversed table
    // they give 255, 255, 254, 127 and 0.
    const std::uint16_t samples[] = {0, 63, 64, 8192, 16383};
    std::memcpy(c->FrameBuffer.data(), samples, sizeof samples);
    // A reversed table makes it plain whether the second argument routes the values through it.
    for (std::uint32_t i = 0; i < 256; ++i)
        c->GammaLUT[i] = 255 - i;
    ASSERT_TRUE(c->ConvertToDisplay8(sizeof samples, false));
    EXPECT_EQ(std::vector<int>(c->DisplayBuffer.data(), c->DisplayBuffer.data() + 5),
              (std::vector<int>{0, 0, 1, 128, 255}));
    ASSERT_TRUE(c->ConvertToDisplay8(sizeof samples, true));
    EXPECT_EQ(std::vector<int>(c->DisplayBuffer.data(), c->DisplayBuffer.data() + 5),
              (std::vector<int>{255, 255, 254, 127, 0}));
}

TEST_F(LiveViewTest, AFrameTooLargeForTheWorkBufferIsDroppedBeforeAnythingIsCopied)
{
    struct Row {
        const char* name;
        std::uint32_t width, height, bitDepth, bpSize;
    };
    // 65536 x 65536 x 2 is 2^33, which is 0 in 32 bits, so the size check must not rely on that
    // product alone.
    const Row rows[] = {
        // 8000 x 4100 x 2 = 65,600,000 bytes: more than the 64,340,480 the buffer holds.
        {"16-bit frame larger than the buffer", 8000, 4100, 16, 4096},
        // 65536 x 65536 x 2 wraps to 0 in 32 bits.
        {"byte count that wraps in 32 bits", 65536, 65536, 16, 4096},
        {"record claiming more bytes than the buffer", 64, 64, 8, 64'340'481},
    };
    // A good frame of 42s first gives the buffers and records known contents that the dropped
    // frames must leave alone.
    c->ViewGamma = 0;
    PublishXimea(8, 4, 8, std::vector<std::uint8_t>(32, 42));
    c->refreshView(false);
    const XI_IMG frameBefore = c->FrameImage;
    const XI_IMG displayBefore = c->DisplayImage;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        n->calls.clear();
        // The grab buffer is filled with 7s, so any copy out of it would show in the work or
        // display buffer.
        std::memset(c->GrabBuffer.data(), 7, 4096);
        XI_IMG rec{};
        rec.size = XI_IMG_RECORD_SIZE;
        rec.bp = c->GrabBuffer.data();
        rec.bp_size = r.bpSize;
        rec.width = r.width;
        rec.height = r.height;
        c->BitDepth = r.bitDepth;
        GrabThreadData.PublishedImage = rec;
        GrabThreadData.NewFrame.store(1);

        c->refreshView(false);

        EXPECT_TRUE(n->calls.empty());
        EXPECT_EQ(GrabThreadData.NewFrame.load(), 1);  // still published
        // A dropped frame leaves RefreshPending false, whereas a frame that is drawn sets it.
        EXPECT_FALSE(c->RefreshPending);
        EXPECT_EQ(c->FrameBuffer.data()[0], 42);
        EXPECT_EQ(c->DisplayBuffer.data()[0], 42);
        EXPECT_EQ(c->FrameImage.width, frameBefore.width);
        EXPECT_EQ(c->FrameImage.bp_size, frameBefore.bp_size);
        EXPECT_EQ(c->DisplayImage.bp_size, displayBefore.bp_size);
    }
}

TEST_F(LiveViewTest, AnImagingSourceRecordLargerThanTheWorkBufferIsNotConverted)
{
    TakeTISFrame(8, 4, std::vector<std::uint8_t>(32, 3));
    // The display record claims one byte more than the frame buffer's 64,340,480.
    c->DisplayImage.bp_size = 64'340'481;
    c->DisplayBuffer.data()[0] = 0x5A;
    c->TIS_refreshView(false);
    EXPECT_TRUE(n->calls.empty());
    EXPECT_FALSE(c->RefreshPending);
    EXPECT_EQ(c->DisplayBuffer.data()[0], 0x5A);
}

TEST_F(LiveViewTest, FastScanMultiplierBrightensDisplayAndWorkFrameAlike)
{
    // A gain of 6 turns 50 into 300, clamped to 255, and 40 into 240; 0 stays 0 and 255 stays 255.
    // Both buffers get the same result.
    c->DisplayGain = 6;
    TakeTISFrame(4, 1, {50, 40, 0, 255});
    c->TIS_refreshView(false);
    EXPECT_EQ(std::vector<int>(c->DisplayBuffer.data(), c->DisplayBuffer.data() + 4),
              (std::vector<int>{255, 240, 0, 255}));
    EXPECT_EQ(std::vector<int>(c->FrameBuffer.data(), c->FrameBuffer.data() + 4),
              (std::vector<int>{255, 240, 0, 255}));
}

TEST_F(LiveViewTest, SaveCurvesOfTheMainWindowUseTheGammaSliderAndRefuseOversizedCounts)
{
    std::vector<std::uint8_t> buffer(8);
    const std::uint16_t in[] = {512, 1000, 16383, 0x1234};
    std::memcpy(buffer.data(), in, sizeof in);

    n->gamma = 1.0f;
    // At gamma 1 the curve is the identity, so the samples come back unchanged.
    ASSERT_TRUE(c->ApplyGamma16(8, buffer.data(), buffer.size()));
    EXPECT_EQ(std::memcmp(buffer.data(), in, sizeof in), 0);

    n->gamma = 0.5f;
    ASSERT_TRUE(c->ApplyGamma16(8, buffer.data(), buffer.size()));
    std::array<std::uint16_t, 65536> curve;
    PixelOps::BuildGamma16Table(0.5f, curve);
    std::uint16_t out[4];
    std::memcpy(out, buffer.data(), sizeof out);
    EXPECT_EQ(out[1], curve[1000]);

    ASSERT_TRUE(c->ShiftSamples16(8, 2, buffer.data(), buffer.size()));
    std::memcpy(out, buffer.data(), sizeof out);
    EXPECT_EQ(out[0], 2048);

    std::memcpy(buffer.data(), in, sizeof in);
    // The high byte of the fourth sample, 0x1234, lands at byte index 3: the 8-bit results are
    // packed from the start of the buffer.
    ASSERT_TRUE(c->Convert16To8HighByte(buffer.data(), 8, buffer.size()));
    EXPECT_EQ(buffer[3], 0x12);

    // Beyond the buffer's capacity, or beyond the frame capacity: nothing.
    std::memcpy(buffer.data(), in, sizeof in);
    // A count of 10 bytes exceeds the 8-byte capacity passed in, so each call refuses and the
    // buffer stays as it was.
    EXPECT_FALSE(c->ApplyGamma16(10, buffer.data(), buffer.size()));
    EXPECT_FALSE(c->ShiftSamples16(10, 2, buffer.data(), buffer.size()));
    EXPECT_FALSE(c->Convert16To8HighByte(buffer.data(), 10, buffer.size()));
    // Called without a capacity, a count two bytes over the frame buffer's 64,340,480 is refused
    // as well.
    EXPECT_FALSE(c->ShiftSamples16(64'340'482, 2, c->FrameBuffer.data()));
    EXPECT_EQ(std::memcmp(buffer.data(), in, sizeof in), 0);
}

// ---------------------------------------------------------------------------
// Zoom, fit and the shown size

TEST_F(LiveViewTest, ShownSizeFollowsTheZoomMode)
{
    struct Row {
        std::int32_t zoom;
        std::uint32_t w, h;
        int clientW, clientH;
        std::uint32_t mode;
        int shownW, shownH;
        double viewScale;
    };
    // Zoom 4 fits the image. 1100/5472 is about 0.201 and 600/3648 about 0.164, so the height
    // limits and 5472 scales to 900. With 800 rows of client area the width limits, giving 3648 x
    // 0.201 = 733. Mode 3 shows the 1824 x 1216 image three times larger in the fit and divides
    // ViewScale by 3. Zooms 0 to 3 are 25, 50, 100 and 200 percent.
    const Row rows[] = {
        {4, 5472, 3648, 1100, 600, 1, 900, 600, 600.0 / 3648.0},   // the height limits
        {4, 5472, 3648, 1100, 800, 1, 1100, 733, 1100.0 / 5472.0}, // the width limits
        {4, 1824, 1216, 1100, 600, 3, 900, 600, 600.0 / 1216.0 / 3.0},
        {4, 1632, 1092, 816, 1092, 1, 816, 546, 0.5},
        {0, 1632, 1092, 1100, 600, 1, 408, 273, 0.25},
        {1, 1632, 1092, 1100, 600, 3, 816, 546, 0.5},
        {2, 1224, 820, 1100, 600, 8, 1224, 820, 1.0},
        {3, 640, 480, 1100, 600, 1, 1280, 960, 2.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("zoom " + std::to_string(r.zoom) + " " + std::to_string(r.w) + " x " + std::to_string(r.h) +
                     " in " + std::to_string(r.clientW) + " x " + std::to_string(r.clientH));
        PlaceScrollBox(r.clientW, r.clientH);
        c->ZoomMode = r.zoom;
        c->ResolutionMode.store(r.mode);
        SetDisplayImage(r.w, r.h, {});
        // SetDisplayImage with no pixels sets bp_size to 0, so the record is made to claim w x h
        // bytes here without filling the buffer.
        c->DisplayImage.bp_size = r.w * r.h;
        c->refreshView(true);
        EXPECT_EQ(c->Image1->Width(), r.shownW);
        EXPECT_EQ(c->Image1->Height(), r.shownH);
        EXPECT_DOUBLE_EQ(c->ViewScale, r.viewScale);
    }
}

TEST_F(LiveViewTest, AnEmptyImageLeavesTheViewAlone)
{
    c->Image1->SetBounds(0, 0, 321, 123);
    c->ViewScale = 0.75;
    // A zero height or a zero width, on either refresh path and at every zoom, leaves the
    // control's size and ViewScale untouched and never marks an image as shown.
    for (int zoom = 0; zoom <= 4; ++zoom) {
        c->ZoomMode = zoom;
        SetDisplayImage(0, 0, {});
        c->refreshView(true);
        SetDisplayImage(640, 0, {});
        c->TIS_refreshView(true);
    }
    EXPECT_EQ(c->Image1->Width(), 321);
    EXPECT_EQ(c->Image1->Height(), 123);
    EXPECT_EQ(c->ViewScale, 0.75);
    EXPECT_FALSE(c->ImageShown);
    EXPECT_TRUE(c->RefreshPending);
}

// ---------------------------------------------------------------------------
// Import

TEST_F(LiveViewTest, ImportShowsAnOutsideImageUnlessLiveOrOversized)
{
    std::vector<std::uint8_t> pixels = Ramp8(64 * 32);
    XI_IMG image{};
    image.bp = pixels.data();
    image.bp_size = static_cast<DWORD>(pixels.size());
    image.width = 64;
    image.height = 32;
    image.frm = XI_MONO16;
    c->CameraType = 1;
    c->ZoomMode = 2;

    // While live, an outside image is refused.
    c->Live = 1;
    c->ImportImageToView(&image);
    EXPECT_FALSE(c->ImageShown);

    c->Live = 0;
    // One byte more than the display holds is refused.
    image.bp_size = 19'961'857;
    c->ImportImageToView(&image);
    EXPECT_FALSE(c->ImageShown);

    image.bp_size = static_cast<DWORD>(pixels.size());
    c->ImportImageToView(&image);
    EXPECT_TRUE(c->ImageShown);
    EXPECT_EQ(c->DisplayImage.bp, c->DisplayBuffer.data());
    EXPECT_EQ(c->DisplayImage.frm, XI_MONO8);
    // The imported bytes land in the display buffer, and the record is marked MONO8; at 100 % the
    // control is as wide as the image.
    EXPECT_EQ(c->DisplayBuffer.data()[100], 100);
    EXPECT_EQ(c->Image1->Width(), 64);

    // The HDR window's result is always empty: nothing to show, nothing breaks.
    XI_IMG empty{};
    c->Image1->SetBounds(0, 0, 5, 5);
    c->ImportImageToView(&empty);
    EXPECT_EQ(c->Image1->Width(), 5);
    EXPECT_EQ(c->DisplayImage.width, 0u);
}

// ---------------------------------------------------------------------------
// Panning and the pixel readout

TEST_F(LiveViewTest, DraggingPansTheScrollBox)
{
    // A 1224 x 820 image at 100 % in a 400 x 300 client area needs both scroll bars, so panning
    // has room to move.
    PlaceScrollBox(400, 300);
    c->ZoomMode = 2;
    SetDisplayImage(1224, 820, std::vector<std::uint8_t>(1224 * 820));
    c->Image1->Picture()->SetBitmap(BMFastROI);
    c->refreshView(true);
    ASSERT_EQ(c->Image1->Width(), 1224);
    TControlScrollBar* horz = c->ScrollBox1->HorzScrollBar();
    TControlScrollBar* vert = c->ScrollBox1->VertScrollBar();
    horz->SetPosition(100);
    vert->SetPosition(100);

    c->Image1MouseDown(c->Image1, mbLeft, {}, 50, 60);
    EXPECT_TRUE(c->Dragging);
    EXPECT_EQ(Screen->Cursor(), crSizeAll);
    // The pan moves against the pointer: horizontal 100 + (50 − 30) = 120, vertical 100 + (60 −
    // 70) = 90.
    c->Image1MouseMove(c->Image1, {}, 30, 70);
    EXPECT_EQ(horz->Position(), 120);
    EXPECT_EQ(vert->Position(), 90);
    c->Image1MouseUp(c->Image1, mbLeft, {}, 30, 70);
    EXPECT_FALSE(c->Dragging);
    EXPECT_EQ(Screen->Cursor(), crDefault);
    // Once the button is up a move no longer pans.
    c->Image1MouseMove(c->Image1, {}, 0, 0);
    EXPECT_EQ(horz->Position(), 120);
}

TEST_F(LiveViewTest, PanAndReadoutFollowThePointerAsAPersonMovesIt)
{
    // Wired as the window wires its image control.
    c->Image1->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        c->Image1MouseDown(s, b, sh, x, y);
    };
    c->Image1->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { c->Image1MouseMove(s, sh, x, y); };
    c->Image1->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        c->Image1MouseUp(s, b, sh, x, y);
    };
    PlaceScrollBox(400, 300);
    c->CameraRunning = 1;
    c->ZoomMode = 3;  // 200 %
    c->Image1->Picture()->SetBitmap(BMFastROI);
    std::vector<std::uint8_t> pixels(1224 * 820);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i % 1224);  // the value is the column
    SetDisplayImage(1224, 820, pixels);
    c->refreshView(true);
    ASSERT_EQ(c->Image1->Width(), 2448);

    // At 200 % the pointer at (201, 11) maps to (100.5 + 0.5, 5.5 + 0.5), truncated to column 101,
    // row 6. The pixel value equals the column.
    vcl::testing::UserMove(c->Image1, 201, 11);
    EXPECT_EQ(c->StatusBar1->Panels()->Items(0)->Text(), "[ 101,    6] 101");  // 100.5 + 0.5, 5.5 + 0.5

    // The scroll bars start at 0, so pressing at (200, 100) and moving to (150, 80) pans to 50 and
    // 20.
    vcl::testing::UserPress(c->Image1, 200, 100);
    vcl::testing::UserMove(c->Image1, 150, 80, TShiftState{ssLeft});
    EXPECT_EQ(c->ScrollBox1->HorzScrollBar()->Position(), 50);
    EXPECT_EQ(c->ScrollBox1->VertScrollBar()->Position(), 20);
    vcl::testing::UserRelease(c->Image1, 150, 80);
    EXPECT_FALSE(c->Dragging);
}

TEST_F(LiveViewTest, PixelReadoutMapsThePointerIntoTheBitmapAndShowsItsValue)
{
    // A 1224 x 820 view bitmap whose byte at (x, y) is (x + y) mod 256.
    c->Image1->Picture()->SetBitmap(BMFastROI);
    TBitmap* bitmap = c->Image1->Picture()->Bitmap();
    for (int y = 0; y < bitmap->Height(); ++y) {
        auto* row = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < bitmap->Width(); ++x)
            row[x] = static_cast<std::uint8_t>(x + y);
    }
    struct Row {
        double viewScale;
        int x, y;
        bool cameraRunning;
        bool scanMode;
        const char* text;
    };
    // The pointer maps to x / ViewScale + 0.5, truncated, and is clamped into the bitmap. The
    // clamped corner (1223, 819) reads (1223 + 819) mod 256 = 250. At scale 600/3648, (100, 50)
    // maps to (608, 304), reading 912 mod 256 = 144. With no camera running the readout shows a
    // fixed placeholder.
    const Row rows[] = {
        {1.0, 10, 20, true, false, "[  10,   20]  30"},
        {0.5, 10, 20, true, false, "[  20,   40]  60"},
        {600.0 / 3648.0, 100, 50, true, false, "[ 608,  304] 144"},  // 608.0 and 304.0 exactly
        {0.3, 1, 1, true, false, "[   3,    3]   6"},                // 3.33 + 0.5 -> 3
        {2.0, 3, 3, true, false, "[   2,    2]   4"},                // 1.5 + 0.5 -> 2
        {1.0, 5000, 900, true, false, "[1223,  819] 250"},           // clamped to the bitmap
        {1.0, -40, -3, true, false, "[   0,    0]   0"},
        {1.0, 10, 20, true, true, "[  10,   20]   0"},               // Fast Scan reads 0
        {1.0, 10, 20, false, false, "xxxx,xxxx xxx"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        c->ViewScale = r.viewScale;
        c->CameraRunning = r.cameraRunning;
        c->ScanModeActive = r.scanMode;
        c->Image1MouseMove(c->Image1, {}, r.x, r.y);
        EXPECT_EQ(c->StatusBar1->Panels()->Items(0)->Text(), r.text);
    }
}

TEST_F(LiveViewTest, ViewBitmapBelongsToTheCameraMode)
{
    struct Row {
        std::int32_t cameraType;
        std::uint32_t mode;
        TBitmap* bitmap;
    };
    // Each camera type and mode pair selects one of the three global view bitmaps; combinations
    // outside the table, such as camera 2 in mode 5 or camera 0, give nullptr.
    const Row rows[] = {
        {1, 1, BMFull},     {1, 8, BMFastROI},  {1, 3, BMBinned}, {1, 4, BMBinned},
        {2, 1, BMFull},     {2, 2, BMFull},     {2, 3, BMBinned}, {2, 13, BMBinned},
        {2, 9, BMFastROI},  {2, 5, nullptr},    {0, 1, nullptr},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ViewBitmapForMode(r.cameraType, r.mode), r.bitmap)
            << "camera " << r.cameraType << " mode " << r.mode;
}

// ---------------------------------------------------------------------------
// The program's own windows answer the view

class LiveViewWindowsTest : public MainWindowFixture {};

TEST_F(LiveViewWindowsTest, ControlPanelColourWindowAndProgressBarAreReachedThroughTheirControls)
{
    TCapture* c = Capture;
    // This fixture keeps the window's own neighbours, so the real control panel, colour window and
    // histogram window answer the refresh.
    ASSERT_EQ(c->ViewNeighbours, &c->ViewWindows);
    SetupAlt->GammaVSlider->SetValue(0.5);
    SetupAlt->FrameProgress->SetPosition(500);
    c->FrameProgressTick->SetEnabled(true);
    FilterForm->Show();
    FilterForm->CaptureRequest = 3;
    HistogramForm->Show();

    c->BitDepth = 8;
    GrabThreadData.PublishedImage = ImageRecord(c->GrabBuffer.data(), 32, XI_MONO8, 8, 4);
    GrabThreadData.NewFrame.store(1);
    c->refreshView(false);

    // The slider value reaches the table, the colour window's request of 3 is served and cleared,
    // and the progress bar goes back to 0.
    EXPECT_EQ(c->LastGammaValue, 0.5f);
    EXPECT_EQ(FilterForm->CaptureRequest, 0);
    EXPECT_EQ(SetupAlt->FrameProgress->Position(), 0);
    EXPECT_EQ(GrabThreadData.NewFrame.load(), 0);
    EXPECT_TRUE(c->ImageShown);
}

// ---------------------------------------------------------------------------
// What the view shows

class LiveViewDrawingTest : public LiveViewTest {
protected:
    // A 160 x 120 frame of four bands of display values 10, 20, 240, 128
    // from the top, shown at 100 % from a 160 x 120 view bitmap.
    void DrawBands()
    {
        // A bitmap of its own, sized exactly to the frame, so that 100 % shows each display byte
        // once.
        bitmap_ = std::make_unique<TBitmap>();
        bitmap_->SetPixelFormat(pf8bit);
        bitmap_->SetSize(160, 120);
        c->Image1->Picture()->SetBitmap(bitmap_.get());
        std::vector<std::uint8_t> pixels(160 * 120);
        const std::uint8_t bands[4] = {10, 20, 240, 128};
        for (int y = 0; y < 120; ++y)
            std::memset(pixels.data() + y * 160, bands[y / 30], 160);
        c->ZoomMode = 2;
        SetDisplayImage(160, 120, pixels);
        c->refreshView(true);
    }
    TColor Shown(int x, int y) { return vcl::testing::PixelAt(vcl::testing::Grab(c->Image1), x, y); }
    // The expected grey is v * 255 / 256 in integer arithmetic: 10 gives 9, 20 gives 19, 128 gives
    // 127 and 240 gives 239.
    static TColor Grey(int v) { return TColorRGB(v * 255 / 256, v * 255 / 256, v * 255 / 256); }

    std::unique_ptr<TBitmap> bitmap_;
};

TEST_F(LiveViewDrawingTest, GreyPaletteShowsTheDisplayValues)
{
    DrawBands();
    ASSERT_EQ(c->Image1->Width(), 160);
    EXPECT_EQ(Shown(5, 5), Grey(10));
    EXPECT_EQ(Shown(150, 40), Grey(20));
    EXPECT_EQ(Shown(80, 70), Grey(240));
    EXPECT_EQ(Shown(80, 110), Grey(128));
}

TEST_F(LiveViewDrawingTest, HighlightingAndItsLimitsShowAtTheNextDrawing)
{
    DrawBands();
    // The highlight flag alone does not change what is shown; the next drawing applies it.
    c->ExposureHighlight = 1;
    EXPECT_EQ(Shown(5, 5), Grey(10));  // nothing changes before the next drawing
    c->refreshView(true);
    // Default limits 32 and 224: 10 and 20 blue, 240 red, 128 grey.
    EXPECT_EQ(Shown(5, 5), TColorRGB(0, 0, 9 + 96));
    EXPECT_EQ(Shown(5, 40), TColorRGB(0, 0, 19 + 96));
    EXPECT_EQ(Shown(5, 70), TColorRGB((239 + 192) % 256, 0, 0));
    EXPECT_EQ(Shown(5, 110), Grey(128));

    // With limits 15 and 100, band 10 is still below the lower limit, band 20 now lies inside and
    // shows grey, and band 128 lies above and turns red.
    ASSERT_TRUE(c->SetExposureHighlightLimits(15, 100));
    c->refreshView(true);
    EXPECT_EQ(Shown(5, 5), TColorRGB(0, 0, 9 + 96));
    EXPECT_EQ(Shown(5, 40), Grey(20));
    EXPECT_EQ(Shown(5, 110), TColorRGB((127 + 192) % 256, 0, 0));

    c->ExposureHighlight = 0;
    c->refreshView(true);
    EXPECT_EQ(Shown(5, 110), Grey(128));
}

TEST_F(LiveViewDrawingTest, StretchedViewSamplesTheBitmapAtTheShownSize)
{
    DrawBands();
    // At 200 % the bands are 60 rows each, so rows 10, 70, 130 and 230 fall in the four bands in
    // order.
    c->ZoomMode = 3;  // 200 %: 320 x 240
    c->refreshView(true);
    ASSERT_EQ(c->Image1->Width(), 320);
    EXPECT_EQ(Shown(300, 10), Grey(10));
    EXPECT_EQ(Shown(300, 70), Grey(20));
    EXPECT_EQ(Shown(10, 130), Grey(240));
    EXPECT_EQ(Shown(10, 230), Grey(128));
}

}  // namespace

// A frame smaller than the view bitmap of its mode (the Ximea sensor's
// 4904 x 3280 in the 5472 x 3648 bitmap) fills the view, and the readout
// names the pixel under the pointer.
TEST_F(LiveViewTest, AFrameSmallerThanItsViewBitmapFillsTheView)
{
    // Each pixel holds its column, and row 10 adds 100, so the pixel at (30, 10) holds 130.
    const std::uint32_t W = 40, H = 20;
    std::vector<std::uint8_t> pixels(W * H);
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x)
            pixels[y * W + x] = static_cast<std::uint8_t>(x + 100 * (y == 10));
    XI_IMG image{};
    image.bp = pixels.data();
    image.bp_size = static_cast<DWORD>(pixels.size());
    image.width = W;
    image.height = H;
    c->CameraType = 1;
    c->ZoomMode = 2;  // 100 %
    c->Live = 0;
    c->ImportImageToView(&image);

    ASSERT_TRUE(c->ImageShown);
    TBitmap* picture = c->Image1->Picture()->Bitmap();
    // The picture is sized to the 40 x 20 frame, so the readout and the control's width both
    // follow the frame rather than a larger mode bitmap.
    EXPECT_EQ(picture->Width(), int(W));
    EXPECT_EQ(picture->Height(), int(H));
    EXPECT_EQ(c->Image1->Width(), int(W));
    c->CameraRunning = 1;
    c->Image1MouseMove(c->Image1, {}, 30, 10);
    EXPECT_EQ(c->StatusBar1->Panels()->Items(0)->Text(), "[  30,   10] 130");
}
