// The live view's keep-alive to the colour module while the module's port
// does not drain: frames flow through the real grab thread as always, each
// keep-alive is dropped at once instead of holding the view, and the log
// says so once per stall, not every few frames.
#include "AcquisitionFixture.h"

#include <algorithm>

#include "serial/WaitUntil.h"
#include "support/SimWheel.h"

namespace {

constexpr const char* kDropped = "Filter wheel port is not taking data: keep-alive dropped";

class KeepAliveTest : public AcquisitionFixture {
protected:
    void SetUp() override
    {
        AcquisitionFixture::SetUp();
        ASSERT_TRUE(wheel_.Ok());
        // The module switched on and connected at its port, COM 4, as a
        // start with the module on connects it.
        ASSERT_FALSE(Capture->FilterWheel.connected);
        Capture->EnableColorModule(true);
        ASSERT_TRUE(Capture->OpenColorCameraPort());
        OpenXimeaByHand();
        Capture->Live = 1;
        ASSERT_TRUE(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
    }

    // One frame through the grab thread and the view's tick; how long the
    // tick held the user-interface thread.
    std::chrono::steady_clock::duration ShowFrame()
    {
        EXPECT_TRUE(Eventually([] { return xisim::WaitingGrabs() == 1; }));
        const std::uint64_t published = GrabThreadData.Ximea.Published();
        EXPECT_TRUE(xisim::TriggerStampedFrame(++stamp_));
        EXPECT_TRUE(Eventually([&] { return GrabThreadData.Ximea.Published() == published + 1; }));
        const auto start = std::chrono::steady_clock::now();
        Capture->Timer1Timer(Capture->Timer1);
        return std::chrono::steady_clock::now() - start;
    }

    std::size_t DroppedLines() const
    {
        const std::vector<String> lines = LogLines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), String(kDropped)));
    }

    // Made before the main window, which connects to its colour module.
    ScopedSerialDir serialDir_;
    SimWheel wheel_{4, SimWheelOptions::Deaf()};
    std::uint32_t stamp_ = 0;
};

TEST_F(KeepAliveTest, PortThatDoesNotDrainDropsTheKeepAliveAndLogsOncePerStall)
{
    ASSERT_TRUE(FillLine(Capture->FilterWheel.link));

    // The first frame sends a keep-alive, then every twelfth: three in 30.
    for (int frame = 1; frame <= 30; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_LT(ShowFrame(), kPromptCall);
    }
    EXPECT_TRUE(AllBytes(Capture->FrameBuffer.data(), 64 * 32, static_cast<std::uint8_t>(stamp_)));
    EXPECT_EQ(DroppedLines(), 1u);
    EXPECT_TRUE(Capture->FilterWheel.stalled);
    EXPECT_TRUE(Capture->FilterWheel.connected);

    // The wheel listens again: a later keep-alive goes out whole, silently.
    wheel_.SetDeaf(false);
    for (int frame = 0; frame < 600 && wheel_.Commands() == 0; ++frame) {
        ShowFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(WaitUntil([&] { return wheel_.Commands() == 1; }));
    EXPECT_FALSE(Capture->FilterWheel.stalled);
    EXPECT_EQ(DroppedLines(), 1u);

    // A new stall is worth a new line.
    wheel_.SetDeaf(true);
    ASSERT_TRUE(FillLine(Capture->FilterWheel.link));
    for (int frame = 0; frame < 24; ++frame)
        EXPECT_LT(ShowFrame(), kPromptCall);
    EXPECT_EQ(DroppedLines(), 2u);
}

}  // namespace
