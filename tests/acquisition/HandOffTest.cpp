// The hand-off of frames from the grab threads to the user-interface
// thread: the newest Ximea frame wins, The Imaging Source keeps the first
// and counts the rest, frames too large for their buffers are dropped
// before any copy and never seen again, and under a steady stream every
// frame taken is whole. These tests are also the ones to run under
// ThreadSanitizer (gtest filter "HandOff.*").
#include "AcquisitionFixture.h"

#include <atomic>

namespace {

using HandOff = AcquisitionFixture;

// Two Ximea frames published before one consumer tick: the tick takes the
// second, the first is replaced silently, and the view copies it straight
// out of the taken slot.
TEST_F(HandOff, XimeaTickTakesTheNewestOfTwoFrames)
{
    OpenXimeaByHand(64, 32);
    ASSERT_TRUE(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
    const TXimeaHandOff& handOff = GrabThreadData.Ximea;

    ASSERT_TRUE(Eventually([] { return xisim::WaitingGrabs() == 1; }));
    ASSERT_TRUE(xisim::TriggerStampedFrame(100));
    ASSERT_TRUE(Eventually([&] { return handOff.Published() == 1 && xisim::WaitingGrabs() == 1; }));
    ASSERT_TRUE(xisim::TriggerStampedFrame(200));
    ASSERT_TRUE(Eventually([&] { return handOff.Published() == 2; }));
    EXPECT_EQ(handOff.Replaced(), 1u);

    Capture->Timer1Timer(Capture->Timer1);

    EXPECT_EQ(handOff.Taken(), 1u);
    EXPECT_EQ(GrabThreadData.NewFrame.load(), 0);  // the view took it
    EXPECT_EQ(Capture->FrameImage.width, 64u);
    EXPECT_EQ(Capture->FrameImage.height, 32u);
    EXPECT_EQ(Capture->FrameImage.bp, Capture->FrameBuffer.data());
    EXPECT_TRUE(AllBytes(Capture->FrameBuffer.data(), 64 * 32, 200));
    const auto* published = static_cast<const std::uint8_t*>(GrabThreadData.PublishedImage.bp);
    EXPECT_TRUE(handOff.Owns(published, 64 * 32));
    EXPECT_TRUE(AllBytes(published, 64 * 32, 200));
    EXPECT_EQ(Capture->ImageShown, 1);

    // The next tick finds nothing new and copies nothing.
    Capture->FrameBuffer.data()[0] = 1;
    Capture->Timer1Timer(Capture->Timer1);
    EXPECT_EQ(handOff.Taken(), 1u);
    EXPECT_EQ(Capture->FrameBuffer.data()[0], 1);
}

// While the view holds the slot it is copying, the worker keeps its next
// frame in the other slot and publishes it only once the view lets go: the
// library never writes the slot being copied, and no frame is lost for it.
TEST_F(HandOff, XimeaWorkerWaitsForTheSlotTheViewHolds)
{
    OpenXimeaByHand(64, 32);
    ASSERT_TRUE(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
    TXimeaHandOff& handOff = GrabThreadData.Ximea;

    ASSERT_TRUE(Eventually([] { return xisim::WaitingGrabs() == 1; }));
    ASSERT_TRUE(xisim::TriggerStampedFrame(100));
    ASSERT_TRUE(Eventually([&] { return handOff.Published() == 1; }));
    ASSERT_TRUE(Capture->TakeXimeaFrame());
    const auto* held = static_cast<const std::uint8_t*>(GrabThreadData.PublishedImage.bp);

    // The next frame is grabbed while the view holds the first one's slot.
    ASSERT_TRUE(Eventually([] { return xisim::WaitingGrabs() == 1; }));
    ASSERT_TRUE(xisim::TriggerStampedFrame(200));
    ASSERT_TRUE(Eventually([] { return GrabThreadData.GrabFrames.load() == 2; }));
    EXPECT_EQ(xisim::WaitingGrabs(), 0);  // the worker waits to publish, not to grab
    EXPECT_EQ(handOff.Published(), 1u);
    EXPECT_TRUE(AllBytes(held, 64 * 32, 100));

    GrabThreadData.NewFrame.store(0, std::memory_order_release);  // as the view does after its copy
    handOff.Release();
    ASSERT_TRUE(Eventually([&] { return handOff.Published() == 2; }));
    EXPECT_EQ(handOff.Replaced(), 0u);
    ASSERT_TRUE(Capture->TakeXimeaFrame());
    EXPECT_TRUE(AllBytes(static_cast<const std::uint8_t*>(GrabThreadData.PublishedImage.bp), 64 * 32, 200));
    GrabThreadData.NewFrame.store(0, std::memory_order_release);
    handOff.Release();
}

// Two frames of The Imaging Source snapped before one frame-timer tick: the
// first waits, the second is dropped and counted as missed.
TEST_F(HandOff, TISKeepsTheFirstOfTwoFramesAndCountsTheSecond)
{
    OpenTISByHand();
    ASSERT_TRUE(Capture->StartTISGrabThread());
    Capture->TIS_StartIntegration();
    Capture->TISFramesMissed.store(0);
    Capture->TISFramesTaken = 0;
    Capture->TISFrameCount = 0;

    ASSERT_TRUE(Eventually([] { return tissim::WaitingSnaps() == 1; }));
    ASSERT_EQ(tissim::TriggerStampedFrame(11), 1);
    ASSERT_TRUE(Eventually([] { return GrabThreadData.NewFrame.load() == 1 && tissim::WaitingSnaps() == 1; }));
    ASSERT_EQ(tissim::TriggerStampedFrame(22), 1);
    ASSERT_TRUE(Eventually([&] { return Capture->TISFramesMissed.load() == 1; }));

    Capture->TISFrameTimerTimer(Capture->TISFrameTimer);

    EXPECT_EQ(Capture->TISFramesTaken, 1);
    EXPECT_EQ(Capture->TISFramesMissed.load(), 1);
    EXPECT_EQ(Capture->TISFrameCount, 1u);
    EXPECT_EQ(Capture->FrameImage.width, 640u);
    EXPECT_EQ(Capture->FrameImage.height, 480u);
    EXPECT_TRUE(AllBytes(Capture->FrameBuffer.data(), 640 * 480, 11));
    EXPECT_TRUE(AllBytes(Capture->GrabBuffer.data(), 640 * 480, 11));
    EXPECT_EQ(GrabThreadData.NewFrame.load(), 0);

    // A tick without a frame counts a miss.
    Capture->TISFrameTimerTimer(Capture->TISFrameTimer);
    EXPECT_EQ(Capture->TISFramesMissed.load(), 2);
    EXPECT_EQ(Capture->TISFramesTaken, 1);
}

// A Ximea frame too large for the buffers it would go into is dropped
// before any copy, and the view does not find it again on the next tick.
TEST_F(HandOff, OversizeXimeaFrameIsDroppedOnceAndNotSeenAgain)
{
    struct Case {
        const char* name;
        DWORD width, height, bytes;
        std::uint32_t bitDepth;
    };
    const Case cases[] = {
        {"more bytes than the grab buffer holds", 10000, 7000, 70000000, 8},
        {"too large for the work buffer at the view's bit depth", 5472, 3648, 19961856, 32},
        {"an 8-bit frame still on its way when the view reads 16 bits", 4904, 3280, 4904 * 3280, 16},
    };
    OpenXimeaByHand();
    Capture->Live = 1;
    TXimeaHandOff& handOff = GrabThreadData.Ximea;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        handOff.Reset();
        Capture->ImageShown = 0;
        Capture->BitDepth = k.bitDepth;
        Capture->FrameBuffer.data()[0] = 0x5A;
        GrabThreadData.PublishedImage = XI_IMG{};
        // The test is the worker here: no grab thread runs.
        XI_IMG record{};
        record.size = XI_IMG_RECORD_SIZE;
        record.bp = handOff.WorkerBuffer();
        record.bp_size = k.bytes;
        record.width = k.width;
        record.height = k.height;
        handOff.Publish(record);

        Capture->Timer1Timer(Capture->Timer1);
        EXPECT_EQ(handOff.Taken(), 1u);
        EXPECT_EQ(GrabThreadData.NewFrame.load(), 0);
        EXPECT_EQ(GrabThreadData.PublishedImage.width, 0u);  // not published
        EXPECT_EQ(Capture->FrameBuffer.data()[0], 0x5A);
        EXPECT_EQ(Capture->ImageShown, 0);

        Capture->Timer1Timer(Capture->Timer1);
        EXPECT_EQ(handOff.Taken(), 1u);
        EXPECT_EQ(Capture->ImageShown, 0);
    }
    Capture->BitDepth = 8;
}

// The view copies a published frame only out of GrabBuffer or a Ximea
// slot, and never past the end of the one it lies in: any other record is
// refused before any copy, like an oversized one, and stays published.
TEST_F(HandOff, ViewRefusesAFrameOutsideTheBuffersItKnows)
{
    constexpr std::uint32_t kWidth = 64;
    constexpr std::uint32_t kHeight = 32;
    TXimeaHandOff& handOff = GrabThreadData.Ximea;
    handOff.Reset();
    std::uint8_t* slot = handOff.WorkerBuffer();
    struct Case {
        const char* name;
        std::uint8_t* bp;
    };
    const Case cases[] = {
        {"no pixels", nullptr},
        {"pixels in a buffer the view does not copy from", Capture->TISFrameBuffer.data()},
        {"a slot's last bytes, the frame running past its end", slot + handOff.SlotCapacity() - 16},
        {"GrabBuffer's last bytes, the frame running past its end",
         Capture->GrabBuffer.data() + Capture->GrabBuffer.capacity() - 16},
    };
    Capture->BitDepth = 8;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Capture->ImageShown = 0;
        Capture->FrameBuffer.data()[0] = 0x5A;
        XI_IMG record{};
        record.size = XI_IMG_RECORD_SIZE;
        record.bp = k.bp;
        record.bp_size = 16;
        record.width = kWidth;
        record.height = kHeight;
        GrabThreadData.PublishedImage = record;
        GrabThreadData.NewFrame.store(1);

        Capture->refreshView(false);

        EXPECT_EQ(GrabThreadData.NewFrame.load(), 1);
        EXPECT_EQ(Capture->FrameBuffer.data()[0], 0x5A);
        EXPECT_EQ(Capture->ImageShown, 0);
    }
    GrabThreadData.NewFrame.store(0);
    GrabThreadData.PublishedImage = XI_IMG{};
}

// The frame consumer of The Imaging Source: a record whose size and bit
// depth give more bytes than the buffers hold is dropped before any copy
// and taken off the hand-off.
TEST_F(HandOff, OversizeTISRecordIsDroppedBeforeAnyCopy)
{
    Capture->BitDepth = 16;
    Capture->TISFramesMissed.store(0);
    XI_IMG record{};
    record.size = XI_IMG_RECORD_SIZE;
    record.width = 8000;
    record.height = 8000;
    record.bp = Capture->TISFrameBuffer.data();
    record.bp_size = 19961856;
    GrabThreadData.PublishedImage = record;  // no grab thread runs
    GrabThreadData.NewFrame.store(1);
    Capture->FrameBuffer.data()[0] = 0x5A;
    Capture->GrabBuffer.data()[0] = 0x5A;

    Capture->TISFrameTimerTimer(Capture->TISFrameTimer);
    EXPECT_EQ(GrabThreadData.NewFrame.load(), 0);
    EXPECT_EQ(Capture->TISFramesMissed.load(), 1);
    EXPECT_EQ(Capture->TISFramesTaken, 0);
    EXPECT_EQ(Capture->TISFrameCount, 0u);
    EXPECT_EQ(Capture->FrameBuffer.data()[0], 0x5A);
    EXPECT_EQ(Capture->GrabBuffer.data()[0], 0x5A);
    Capture->BitDepth = 8;
}

// The grab thread of The Imaging Source drops a frame larger than software
// grabbing ever gives (a 16-bit full frame) before copying any of it, and
// publishes nothing.
TEST_F(HandOff, TISWorkerDropsAFrameLargerThanItsBuffer)
{
    OpenTISByHand("Y16 (5472x3648)");
    ASSERT_EQ(IC_SetFormat(Capture->TISGrabber, TIS_SINK_Y16), IC_SUCCESS);
    Capture->TISSixteenBit = 0;  // so the mode keeps the 16-bit format
    ASSERT_TRUE(Capture->StartTISGrabThread());
    Capture->TIS_StartIntegration();
    Capture->TISFramesMissed.store(0);
    Capture->TISFrameBuffer.data()[0] = 0x5A;

    ASSERT_TRUE(Eventually([] { return tissim::WaitingSnaps() == 1; }));
    ASSERT_EQ(tissim::TriggerStampedFrame(3), 1);
    ASSERT_TRUE(Eventually([&] { return Capture->TISFramesMissed.load() == 1; }));
    EXPECT_EQ(GrabThreadData.NewFrame.load(), 0);
    EXPECT_EQ(Capture->TISFrameBuffer.data()[0], 0x5A);
}

// A steady stream of stamped frames against a busy consumer: every frame
// taken is whole (one stamp throughout) and its record is the one that
// describes it (the stamp follows the frame number).
// A steady stream of stamped frames against a busy consumer, until the
// consumer has taken enough of them: every frame taken is whole (one stamp
// throughout) and its record is the one that describes it (the stamp
// follows the frame number).
TEST_F(HandOff, XimeaFramesStayWholeUnderAStream)
{
    constexpr int kTakes = 60;
    OpenXimeaByHand(128, 64);
    ASSERT_TRUE(Capture->StartXimeaGrabThread(Capture->XimeaHandle));
    std::atomic<bool> done{false};
    std::thread camera([&] {
        for (std::uint32_t k = 1; !done.load(); ++k) {
            xisim::TriggerStampedFrame(k % 250 + 1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    int taken = 0;
    DWORD lastFrame = 0;
    int offset = -1;
    bool whole = true;
    bool ordered = true;
    bool described = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (taken < kTakes && std::chrono::steady_clock::now() < deadline) {
        if (Capture->TakeXimeaFrame()) {
            ++taken;
            // The published pixels are the taken slot's, which the worker
            // leaves alone while it fills the other one.
            const XI_IMG& r = GrabThreadData.PublishedImage;
            const auto* p = static_cast<const std::uint8_t*>(r.bp);
            whole = whole && r.bp_size == 128 * 64 && GrabThreadData.Ximea.Owns(p, r.bp_size) &&
                    AllBytes(p, r.bp_size, p[0]);
            ordered = ordered && r.nframe > lastFrame;
            lastFrame = r.nframe;
            const int o = (int(p[0]) - int(r.nframe % 250) + 250) % 250;
            if (offset < 0)
                offset = o;
            described = described && o == offset;
            GrabThreadData.NewFrame.store(0, std::memory_order_release);  // as the view does after its copy
            GrabThreadData.Ximea.Release();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(700));
    }
    done.store(true);
    camera.join();

    EXPECT_EQ(taken, kTakes);
    EXPECT_TRUE(whole);
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(described);
    // Every frame published was taken or replaced, except one still waiting.
    Capture->StopXimeaGrabThread(Capture->XimeaHandle);
    const TXimeaHandOff& handOff = GrabThreadData.Ximea;
    const std::uint64_t settled = handOff.Taken() + handOff.Replaced();
    EXPECT_LE(settled, handOff.Published());
    EXPECT_LE(handOff.Published() - settled, 1u);
}

TEST_F(HandOff, TISFramesStayWholeUnderAStream)
{
    constexpr int kTakes = 30;
    OpenTISByHand();
    ASSERT_TRUE(Capture->StartTISGrabThread());
    Capture->TIS_StartIntegration();
    Capture->TISFramesTaken = 0;
    std::atomic<bool> done{false};
    std::thread camera([&] {
        for (std::uint32_t k = 1; !done.load(); ++k) {
            tissim::TriggerStampedFrame(k % 250 + 1);
            std::this_thread::sleep_for(std::chrono::microseconds(700));
        }
    });

    bool whole = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Capture->TISFramesTaken < kTakes && std::chrono::steady_clock::now() < deadline) {
        const std::int32_t before = Capture->TISFramesTaken;
        Capture->TISFrameTimerTimer(Capture->TISFrameTimer);
        if (Capture->TISFramesTaken != before) {
            const std::uint8_t* p = Capture->FrameBuffer.data();
            whole = whole && Capture->FrameImage.width == 640 && Capture->FrameImage.height == 480 &&
                    AllBytes(p, 640 * 480, p[0]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done.store(true);
    camera.join();

    EXPECT_EQ(Capture->TISFramesTaken, kTakes);
    EXPECT_TRUE(whole);
    EXPECT_GT(Capture->TISFramesMissed.load(), 0);  // the camera outpaced the ticks
}

}  // namespace
