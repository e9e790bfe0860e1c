#pragma once
// The one record shared by the grab thread and the user-interface thread,
// and the two roads by which frames cross between them.
//
// Ximea: the library writes into one of two frame slots, the grab
// thread's; a finished frame is published by exchanging that slot with the
// other one, the middle, which holds the newest frame. The user-interface
// thread takes the middle slot and holds it while it copies the frame out;
// while it is held the worker waits with its next finished frame, so the
// library never writes a slot that is being copied. A frame not yet taken
// is replaced by a newer one (the latest frame wins), and each slot's
// record describes the pixels in that slot. The taker publishes the slot's
// record, pixels left in the slot, as PublishedImage, where the live view
// copies the frame out while NewFrame is set and then lets the slot go:
// take, publication and the view's copy all run on the user-interface
// thread, so no copy is needed on the way. Two slots and the work frame
// are all the frame memory the hand-off needs.
//
// The Imaging Source: a one-slot exchange over TISFrameBuffer and
// PublishedImage. The worker writes them only while NewFrame is 0 and then
// raises it (release); the consumer copies only while NewFrame is 1
// (acquire) and clears it afterwards (release). Only the user-interface
// thread ever clears NewFrame, so the worker never writes a frame that is
// being copied.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "app/FixedBuffer.h"
#include "platform/tisgrabber/tisgrabber.h"
#include "platform/xiapi/xiApi.h"

class TCapture;

// The Ximea handle value that means "no device" (all bits set).
inline const HANDLE_XI kInvalidXimeaHandle = reinterpret_cast<HANDLE_XI>(~std::uintptr_t{0});

// Grab capacity of one 4904 x 3280 sensor frame at one or two bytes per
// sample; the Ximea image-format setter chooses between them.
constexpr std::uint32_t kXimeaGrabCapacity8 = 16085120;
constexpr std::uint32_t kXimeaGrabCapacity16 = 32170240;
// The capacity a new main window gives the grab record: 5472 x 3648.
constexpr std::uint32_t kDefaultGrabCapacity = 19961856;
// Largest frame of The Imaging Source that reaches TISFrameBuffer: software
// grabbing always runs 8 bits per pixel, at most 5472 x 3648.
constexpr std::uint32_t kTISFrameLimit = 19961856;

// Two frame slots, each a buffer with the record that describes it, for
// the Ximea hand-off (see the top of this file). One slot is the worker's,
// the other the middle: the newest frame, or the one the user-interface
// thread is copying. The middle's index and its "fresh" and "held" bits
// live in one atomic word.
class TXimeaHandOff {
public:
    static constexpr int kSlots = 2;
    explicit TXimeaHandOff(std::size_t slotCapacity);
    TXimeaHandOff(const TXimeaHandOff&) = delete;
    TXimeaHandOff& operator=(const TXimeaHandOff&) = delete;

    // User-interface thread, while no grab thread exists: forgets any frame
    // and the counts.
    void Reset();

    // ---- Grab thread ----
    std::uint8_t* WorkerBuffer() const { return buffers_[static_cast<std::size_t>(back_)].data(); }
    std::size_t SlotCapacity() const { return capacity_; }
    // The worker's slot, whose pixels `record` describes, becomes the newest
    // frame and the worker goes on with the other slot; a frame that had not
    // been taken is replaced. False, with nothing changed, while the
    // user-interface thread holds the other slot: the worker tries again
    // once it is let go.
    bool Publish(const XI_IMG& record);

    // ---- User-interface thread ----
    // Takes the newest frame published since the last take and holds its
    // slot: the record and its pixels (record->bp) stay untouched until
    // Release or the next Take. Null when there is none (a slot still held
    // from before is let go then).
    const XI_IMG* Take();
    // Lets the taken slot go once its pixels have been copied out.
    void Release();

    // Room from p to the end of the slot p lies in; 0 when p lies in none of
    // them. The slots never move, so any thread may ask.
    std::size_t SlotCapacityFor(const void* p) const;
    // True when the `bytes` bytes from p lie within one slot.
    bool Owns(const void* p, std::size_t bytes) const { return p != nullptr && bytes <= SlotCapacityFor(p); }
    // Slot i's buffer (0 <= i < kSlots), for an account of memory.
    const std::uint8_t* SlotBuffer(int i) const { return buffers_[static_cast<std::size_t>(i)].data(); }

    // Counts since the last Reset (any thread).
    std::uint64_t Published() const { return published_.load(std::memory_order_relaxed); }
    std::uint64_t Replaced() const { return replaced_.load(std::memory_order_relaxed); }
    std::uint64_t Taken() const { return taken_.load(std::memory_order_relaxed); }

private:
    static constexpr std::uint32_t kIndexMask = 1;
    static constexpr std::uint32_t kFresh = 2;
    static constexpr std::uint32_t kHeld = 4;
    std::size_t capacity_;
    std::array<FixedBuffer, kSlots> buffers_;
    std::array<XI_IMG, kSlots> records_{};
    int back_ = 0;  // the worker's slot
    std::atomic<std::uint32_t> middle_{1};
    std::atomic<std::uint64_t> published_{0};
    std::atomic<std::uint64_t> replaced_{0};
    std::atomic<std::uint64_t> taken_{0};
};

struct TGrabThreadData {
    TGrabThreadData();

    XI_IMG GrabImage{};       // the Ximea grab record: the grab thread's own while it runs
    XI_IMG PublishedImage{};  // the record handed to the live view
    // Set to 1 by the worker at entry and cleared on a fatal grab error or by
    // a stop; every side reads it in program order, so it stays seq_cst.
    std::atomic<std::int32_t> GrabRunning{0};
    // A frame waits in PublishedImage (its pixels in a Ximea slot, or in
    // GrabBuffer or TISFrameBuffer).
    // Raised with release after record and pixels; taken with acquire;
    // cleared with release after the copy, by the user-interface thread only.
    std::atomic<std::int32_t> NewFrame{0};
    std::atomic<std::int32_t> GrabPaused{0};
    std::atomic<std::uint32_t> GrabErrors{0};  // grab calls retried
    std::atomic<std::uint32_t> GrabFrames{0};  // frames grabbed
    // Only the user-interface thread touches the thread object; it is always joined.
    std::thread GrabThreadHandle;

    // The Ximea frame slots.
    TXimeaHandOff Ximea;
    // Room the Ximea library is given for a frame (the image-format setter's
    // choice); the worker applies it before every grab.
    std::atomic<std::uint32_t> GrabCapacity{kDefaultGrabCapacity};
    // The grabber the thread of The Imaging Source snaps with, handed over
    // by its start; released only after the thread has been joined.
    std::atomic<HGRABBER> TISGrabber{nullptr};
    // Held from a snap until its image has been copied out, by every thread
    // that snaps on the grabber: either thread's snap rewrites the library's
    // one image buffer. Never held across a dialog or a nested message loop.
    std::mutex TISImageMutex;

    // The main window whose settings and buffers the worker uses; set by a
    // start before the thread is created.
    TCapture* Owner = nullptr;
    // Counts the threads created (user-interface thread only), so that a
    // stop learns when the thread it waits for was already dealt with by a
    // stop run from its own message dispatch.
    std::uint32_t Generation = 0;
    // Wakes a stop when the worker ends, and a resting worker when it is
    // told to end.
    std::mutex SignalMutex;
    std::condition_variable Signal;
};

extern TGrabThreadData GrabThreadData;
extern TGrabThreadData* GrabThreadDataPtr;
// Set by a worker as its last act (release); start and stop poll it (acquire).
extern std::atomic<std::int32_t> GrabThreadEnded;
constexpr std::uint32_t GrabSleepMs = 1;

// The thread procedures; each takes the record and returns 0.
DWORD XimeaGrabThread(TGrabThreadData* data);
DWORD TISGrabThread(TGrabThreadData* data);

// A system that cannot make another thread, for tests: the next `count`
// grab-thread starts of either family fail as a failed thread creation
// does, before any thread is made.
void RefuseGrabThreadStarts(int count);
