// The grab threads of both camera families and the hand-off of their frames
// to the user-interface thread: starting, stopping, pausing and resuming the
// threads, the two frame consumers, software grabbing of The Imaging Source
// and its frame-rate readout.
#include "camera/GrabThreads.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "app/Decimal.h"
#include "app/DebugForm.h"
#include "app/digitallumora.h"
#include "camera/PixelOps.h"
#include "camera/TISCamera.h"
#include "windows/SetupAltForm.h"

namespace {
std::atomic<int> g_refusedStarts{0};
}  // namespace

void RefuseGrabThreadStarts(int count)
{
    g_refusedStarts.store(count);
}

TGrabThreadData GrabThreadData;
TGrabThreadData* GrabThreadDataPtr = &GrabThreadData;
std::atomic<std::int32_t> GrabThreadEnded{0};

// ---------------------------------------------------------------------------
// The Ximea frame slots

TXimeaHandOff::TXimeaHandOff(std::size_t slotCapacity)
    : capacity_(slotCapacity), buffers_{FixedBuffer(slotCapacity), FixedBuffer(slotCapacity)}
{
}

void TXimeaHandOff::Reset()
{
    records_ = {};
    back_ = 0;
    middle_.store(1, std::memory_order_release);
    published_.store(0, std::memory_order_relaxed);
    replaced_.store(0, std::memory_order_relaxed);
    taken_.store(0, std::memory_order_relaxed);
}

bool TXimeaHandOff::Publish(const XI_IMG& record)
{
    records_[back_] = record;
    // Release: the slot's pixels and record before the exchange. Acquire: the
    // slot coming back may have been copied by the taker, whose reads came
    // first.
    std::uint32_t old = middle_.load(std::memory_order_relaxed);
    do {
        if ((old & kHeld) != 0)
            return false;
    } while (!middle_.compare_exchange_weak(old, static_cast<std::uint32_t>(back_) | kFresh, std::memory_order_acq_rel,
                                            std::memory_order_relaxed));
    back_ = static_cast<int>(old & kIndexMask);
    published_.fetch_add(1, std::memory_order_relaxed);
    if ((old & kFresh) != 0)
        replaced_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

const XI_IMG* TXimeaHandOff::Take()
{
    // Only this thread sets or clears "held", and the worker cannot publish
    // while it is set: a held middle is never fresh.
    std::uint32_t old = middle_.load(std::memory_order_relaxed);
    for (;;) {
        if ((old & kFresh) == 0) {
            if ((old & kHeld) != 0)
                Release();
            return nullptr;
        }
        // Acquire: the worker's pixels and record of the fresh slot.
        if (middle_.compare_exchange_weak(old, (old & kIndexMask) | kHeld, std::memory_order_acq_rel,
                                          std::memory_order_relaxed))
            break;
    }
    taken_.fetch_add(1, std::memory_order_relaxed);
    return &records_[old & kIndexMask];
}

void TXimeaHandOff::Release()
{
    // Release: the copy out of the slot before the worker may write it again.
    middle_.fetch_and(~kHeld, std::memory_order_release);
}

std::size_t TXimeaHandOff::SlotCapacityFor(const void* p) const
{
    // Compared as addresses: p may point anywhere, not only into a slot.
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    for (const FixedBuffer& b : buffers_) {
        const auto base = reinterpret_cast<std::uintptr_t>(b.data());
        if (p != nullptr && at >= base && at - base < capacity_)
            return capacity_ - (at - base);
    }
    return 0;
}

TGrabThreadData::TGrabThreadData() : Ximea(PixelOps::kFrameBufferCapacity) {}

// ---------------------------------------------------------------------------
// The worker side

namespace {

// The snap time-out of the worker of The Imaging Source, and the slices it
// waits in.
constexpr int kTISSnapTimeoutMs = 2000;
constexpr int kTISSnapSliceMs = 50;

// The workers rest in real time (a test's fake clock belongs to the
// user-interface thread) and wake early when told to end.
void WorkerRest(TGrabThreadData* d, std::uint32_t ms)
{
    std::unique_lock lock(d->SignalMutex);
    d->Signal.wait_for(lock, std::chrono::milliseconds(ms), [d] { return d->GrabRunning.load() == 0; });
}

// The worker's last act: the stop and the start poll for it.
void SignalThreadEnded(TGrabThreadData* d)
{
    {
        std::lock_guard lock(d->SignalMutex);
        GrabThreadEnded.store(1, std::memory_order_release);
    }
    d->Signal.notify_all();
}

// The settings the Ximea worker applies to its own handle when it opens it.
struct XimeaOpenSettings {
    int downsampling;
    int exposureUs;
};

XimeaOpenSettings ReadOpenSettings(const TCapture& c)
{
    return {static_cast<int>(c.ResolutionMode.load(std::memory_order_relaxed)),
            static_cast<int>(std::min<std::uint32_t>(c.XimeaExposure.load(std::memory_order_relaxed), 0x7fffffff))};
}

}  // namespace

DWORD XimeaGrabThread(TGrabThreadData* d)
{
    // The worker announces itself running only once its device is open and
    // its settings are applied. The start waits for that, so the settings
    // the start makes afterwards (the stored exposure through the control
    // panel) reach the camera after the worker's and stay; the start also
    // tells a worker that could not open from one that runs.
    HANDLE_XI device = kInvalidXimeaHandle;
    HANDLE_XI opened = nullptr;
    if (xiOpenDevice(0, &opened) == XI_OK)
        device = opened;
    d->GrabImage.size = XI_IMG_RECORD_SIZE;
    if (device != kInvalidXimeaHandle) {
        const XimeaOpenSettings s = ReadOpenSettings(*d->Owner);
        xiSetParamInt(device, "downsampling", s.downsampling);
        xiSetParamInt(device, "exposure", s.exposureUs);
        xiStartAcquisition(device);
        d->GrabRunning.store(1);
    }

    while (d->GrabRunning.load() != 0) {
        // The library writes into the worker's own slot, given the room the
        // image format asks for, never more than the slot holds.
        while (d->GrabRunning.load() != 0) {
            d->GrabImage.size = XI_IMG_RECORD_SIZE;
            d->GrabImage.bp = d->Ximea.WorkerBuffer();
            d->GrabImage.bp_size = static_cast<DWORD>(std::min<std::size_t>(
                d->GrabCapacity.load(std::memory_order_relaxed), d->Ximea.SlotCapacity()));
            const XI_RETURN status = xiGetImage(device, 500, &d->GrabImage);
            WorkerRest(d, GrabSleepMs);
            if (status == XI_INVALID_HANDLE || status == XI_DEVICE_LOST) {
                d->GrabRunning.store(0);
                break;
            }
            if (status == XI_OK)
                break;
            d->GrabErrors.fetch_add(1, std::memory_order_relaxed);
        }
        if (d->GrabRunning.load() == 0)
            break;
        d->GrabFrames.fetch_add(1, std::memory_order_relaxed);
        // While the user-interface thread copies the newest frame out of
        // the other slot, this one waits: the copy is short, and the frame
        // it then publishes is still the newest. A pause or a stop lets it go.
        while (d->GrabPaused.load(std::memory_order_relaxed) == 0 && d->GrabRunning.load() != 0 &&
               !d->Ximea.Publish(d->GrabImage))
            WorkerRest(d, GrabSleepMs);
    }

    if (device != kInvalidXimeaHandle) {
        xiStopAcquisition(device);
        xiCloseDevice(device);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SignalThreadEnded(d);
    return 0;
}

DWORD TISGrabThread(TGrabThreadData* d)
{
    TCapture& c = *d->Owner;
    HGRABBER grabber = nullptr;
    d->GrabRunning.store(1);
    d->GrabImage.size = XI_IMG_RECORD_SIZE;

    while (d->GrabRunning.load() != 0) {
        if (grabber == nullptr)
            grabber = d->TISGrabber.load(std::memory_order_acquire);

        // From the snap until the image is copied out, no other snap may
        // rewrite the library's image buffer. The wait for a frame runs in
        // short slices with the lock free between them, so a snapshot on the
        // user-interface thread waits one slice at most, never the time-out.
        std::unique_lock image(d->TISImageMutex, std::defer_lock);
        XI_IMG frame{};
        const std::uint8_t* pixels = nullptr;
        if (grabber != nullptr && c.TISIntegrationMode.load(std::memory_order_relaxed) != 0) {
            int waitedMs = 0;
            while (d->GrabRunning.load() != 0 && c.TISIntegrationMode.load(std::memory_order_relaxed) != 0) {
                WorkerRest(d, GrabSleepMs);
                image.lock();
                const int status = IC_SnapImage(grabber, kTISSnapSliceMs);
                if (status == IC_SUCCESS) {
                    LONG width = 0;
                    LONG height = 0;
                    int bitsPerPixel = 0;
                    int colorFormat = 0;
                    IC_GetImageDescription(grabber, &width, &height, &bitsPerPixel, &colorFormat);
                    frame.size = XI_IMG_RECORD_SIZE;
                    frame.width = static_cast<DWORD>(width);
                    frame.height = static_cast<DWORD>(height);
                    if (unsigned char* p = IC_GetImagePtr(grabber)) {
                        pixels = p;
                        frame.bp = p;
                        const std::uint64_t bytes = PixelOps::FrameByteCount(
                            frame.width, frame.height, static_cast<std::uint32_t>(std::max(bitsPerPixel, 0)));
                        frame.bp_size = static_cast<DWORD>(std::min<std::uint64_t>(bytes, 0xffffffffu));
                    }
                    break;
                }
                image.unlock();
                // A slice without a frame counts as a failed snap only once
                // the whole time-out has passed.
                if (status == IC_ERROR && (waitedMs += kTISSnapSliceMs) < kTISSnapTimeoutMs)
                    continue;
                waitedMs = 0;
                d->GrabErrors.fetch_add(1, std::memory_order_relaxed);
            }
        }
        if (d->GrabRunning.load() == 0)
            break;

        if (d->GrabPaused.load(std::memory_order_relaxed) == 0 && pixels != nullptr) {
            d->GrabFrames.fetch_add(1, std::memory_order_relaxed);
            if (d->NewFrame.load(std::memory_order_acquire) != 0 || frame.bp_size > kTISFrameLimit) {
                // The last frame has not been taken yet, or this one is larger
                // than any software-grabbing mode gives: dropped before any copy.
                c.TISFramesMissed.fetch_add(1, std::memory_order_relaxed);
            } else {
                std::memcpy(c.TISFrameBuffer.data(), pixels, frame.bp_size);
                frame.bp = c.TISFrameBuffer.data();
                d->PublishedImage = frame;
                d->NewFrame.store(1, std::memory_order_release);
            }
        }
        if (image.owns_lock())
            image.unlock();
        // Idle while software grabbing is off (or no grabber is known yet).
        if (grabber == nullptr || c.TISIntegrationMode.load(std::memory_order_relaxed) == 0)
            WorkerRest(d, 100);
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SignalThreadEnded(d);
    return 0;
}

// ---------------------------------------------------------------------------
// The user-interface side

namespace {

// A thread object may only be replaced once it has been joined. One that
// has ended by itself (a failed open, a lost device) is joined here; one
// that still runs or is still ending refuses the new start.
bool ReadyForNewThread(TGrabThreadData& d)
{
    if (!d.GrabThreadHandle.joinable())
        return true;
    if (GrabThreadEnded.load(std::memory_order_acquire) == 0)
        return false;
    d.GrabThreadHandle.join();
    return true;
}

// Creates the worker and waits, in 5 ms polls without dispatching, until it
// runs or has already ended. False when the thread could not be created.
template <class Procedure>
bool CreateGrabThread(TGrabThreadData& d, Procedure procedure)
{
    for (int left = g_refusedStarts.load(); left > 0;) {
        if (g_refusedStarts.compare_exchange_weak(left, left - 1))
            return false;
    }
    GrabThreadEnded.store(0, std::memory_order_release);
    try {
        d.GrabThreadHandle = std::thread(procedure, &d);
    } catch (const std::system_error&) {
        return false;
    }
    ++d.Generation;
    while (d.GrabRunning.load() == 0 && GrabThreadEnded.load(std::memory_order_acquire) == 0)
        Sleep(5);
    return true;
}

// Ends the thread, waiting in 100 ms slices and dispatching the
// user-interface thread's messages between them; a worker that signals its
// end cuts the slice short. Handlers run during the wait may stop the same
// thread themselves, or even start the next one: the generation tells.
// True when the thread was still running when asked to end.
template <class Between>
bool EndGrabThread(TGrabThreadData& d, Between beforeWait)
{
    if (!d.GrabThreadHandle.joinable())
        return false;
    const bool wasRunning = d.GrabRunning.load() != 0;
    if (wasRunning) {
        beforeWait();
        d.GrabRunning.store(0);
        d.NewFrame.store(0, std::memory_order_release);
        {
            std::lock_guard lock(d.SignalMutex);
        }
        d.Signal.notify_all();
    }
    const std::uint32_t generation = d.Generation;
    for (;;) {
        if (d.Generation != generation || !d.GrabThreadHandle.joinable())
            return wasRunning;  // dealt with during a dispatch
        {
            std::unique_lock lock(d.SignalMutex);
            d.Signal.wait_for(lock, std::chrono::milliseconds(100),
                              [] { return GrabThreadEnded.load(std::memory_order_acquire) != 0; });
        }
        if (GrabThreadEnded.load(std::memory_order_acquire) != 0)
            break;
        if (Application)
            Application->ProcessMessages();
    }
    if (d.Generation == generation && d.GrabThreadHandle.joinable())
        d.GrabThreadHandle.join();
    return wasRunning;
}

}  // namespace

void TCapture::WireAcquisitionTimers()
{
    Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
    FPSTimer->OnTimer = [this](TObject* s) { FPSTimerTimer(s); };
    TISFrameTimer->OnTimer = [this](TObject* s) { TISFrameTimerTimer(s); };
    TISfpsTimer->OnTimer = [this](TObject* s) { TISfpsTimerTimer(s); };
}

bool TCapture::StartXimeaGrabThread(HANDLE_XI handle)
{
    TGrabThreadData& d = GrabThreadData;
    d.NewFrame.store(0, std::memory_order_release);
    d.GrabPaused.store(0, std::memory_order_relaxed);
    if (handle == kInvalidXimeaHandle)
        return false;
    if (d.GrabRunning.load() != 0)
        return false;
    if (!ReadyForNewThread(d))
        return false;

    d.Owner = this;
    d.Ximea.Reset();
    d.GrabErrors.store(0, std::memory_order_relaxed);
    d.GrabFrames.store(0, std::memory_order_relaxed);
    if (!CreateGrabThread(d, XimeaGrabThread))
        return false;
    const bool running = d.GrabRunning.load() != 0;

    // Live goes on also when the worker has already given up: the consumer
    // then simply finds no frame.
    FrameTimer->SetEnabled(true);
    FrameProgressTick->SetEnabled(true);
    Live = 1;
    if (SetupAlt)
        SetupAlt->SyncSliderEdits();
    Timer1->SetEnabled(true);
    return running;
}

bool TCapture::StartTISGrabThread()
{
    TGrabThreadData& d = GrabThreadData;
    d.NewFrame.store(0, std::memory_order_release);
    d.GrabPaused.store(0, std::memory_order_relaxed);
    if (d.GrabRunning.load() != 0)
        return false;
    if (!ReadyForNewThread(d))
        return false;

    d.Owner = this;
    d.TISGrabber.store(TISGrabber, std::memory_order_release);
    d.GrabErrors.store(0, std::memory_order_relaxed);
    d.GrabFrames.store(0, std::memory_order_relaxed);
    if (!CreateGrabThread(d, TISGrabThread))
        return false;
    const bool running = d.GrabRunning.load() != 0;
    if (SetupAlt)
        SetupAlt->SyncSliderEdits();
    return running;
}

bool TCapture::StopXimeaGrabThread(HANDLE_XI handle)
{
    (void)handle;  // the thread has a device handle of its own
    FrameTimer->SetEnabled(false);
    FrameProgressTick->SetEnabled(false);
    Live = 0;
    Timer1->SetEnabled(false);
    EndGrabThread(GrabThreadData, [] {});
    return true;
}

bool TCapture::StopTISGrabThread()
{
    FrameTimer->SetEnabled(false);
    FrameProgressTick->SetEnabled(false);
    if (EndGrabThread(GrabThreadData, [] { Log("StopDMXCamera 2"); }))
        Log("StopDMXCamera 3");
    if (!GrabThreadData.GrabThreadHandle.joinable())
        GrabThreadData.TISGrabber.store(nullptr, std::memory_order_release);
    return true;
}

// ---- Pause and resume -------------------------------------------------------------

void TCapture::PauseLive()
{
    if (CameraType == 1)
        PauseXimeaLive();
    else if (CameraType == 2)
        PauseTISLive();
}

void TCapture::ResumeLive()
{
    if (CameraType == 1) {
        ResumeXimeaLive();
        Sleep(1000);
    } else if (CameraType == 2) {
        ResumeTISLive();
    }
}

void TCapture::PauseXimeaLive()
{
    FrameTimer->SetEnabled(false);
    FrameProgressTick->SetEnabled(false);
    Live = 0;
    Timer1->SetEnabled(false);
    GrabThreadData.GrabPaused.store(1, std::memory_order_relaxed);
}

void TCapture::ResumeXimeaLive()
{
    FrameTimer->SetEnabled(true);
    FrameProgressTick->SetEnabled(true);
    Live = 1;
    if (SetupAlt)
        SetupAlt->SyncSliderEdits();
    Timer1->SetEnabled(true);
    GrabThreadData.GrabPaused.store(0, std::memory_order_relaxed);
}

// ---- Ximea frames -----------------------------------------------------------------

void TCapture::Timer1Timer(TObject* Sender)
{
    (void)Sender;
    if (!XimeaHandle || !CameraRunning || !Live)
        return;
    TakeXimeaFrame();
    refreshView(false);
}

bool TCapture::TakeXimeaFrame()
{
    TGrabThreadData& d = GrabThreadData;
    const XI_IMG* frame = d.Ximea.Take();
    if (frame == nullptr)
        return false;
    // The frame is published where it lies: the slot stays the taker's
    // until the view has copied it out. A frame its slot or the live view's work buffer
    // at the current bit depth cannot hold is dropped whole, before any
    // copy; the view then finds no frame instead of the same one again and
    // again. So is a frame that carries fewer bytes than the view would
    // read at the current depth: one still in flight from before a change
    // to 16 bits would be shown and saved with its second half stale.
    const std::uint64_t delivered = frame->bp_size;
    const std::uint64_t viewBytes = PixelOps::FrameByteCount(frame->width, frame->height, BitDepth);
    const std::uint64_t room = d.Ximea.SlotCapacityFor(frame->bp);
    if (room == 0 || delivered > room || viewBytes > delivered || viewBytes > FrameBuffer.capacity()) {
        d.NewFrame.store(0, std::memory_order_release);
        d.Ximea.Release();
        return false;
    }
    d.PublishedImage = *frame;
    d.NewFrame.store(1, std::memory_order_release);
    return true;
}

// ---- Frames of The Imaging Source -----------------------------------------------------

void TCapture::TISFrameTimerTimer(TObject* Sender)
{
    (void)Sender;
    if (!TISFrameBusy)
        GrabTISFrameGuarded();
}

void TCapture::GrabTISFrameGuarded()
{
    if (TISFrameBusy)
        return;
    TISFrameBusy = 1;
    if (TIS_GrabFrame()) {
        ++TISFramesTaken;
        if (Debug)
            Debug->Label24->SetCaption(IntToStr(TISFramesTaken));
    } else {
        const std::int32_t missed = TISFramesMissed.fetch_add(1, std::memory_order_relaxed) + 1;
        if (Debug)
            Debug->Label26->SetCaption(IntToStr(missed));
    }
    TISFrameBusy = 0;
}

bool TCapture::TIS_GrabFrame()
{
    TGrabThreadData& d = GrabThreadData;
    if (d.NewFrame.load(std::memory_order_acquire) == 0)
        return false;
    const XI_IMG published = d.PublishedImage;
    const std::uint64_t n = PixelOps::FrameByteCount(published.width, published.height, BitDepth);
    if (n > TISFrameBuffer.capacity() || n > GrabBuffer.capacity() || n > FrameBuffer.capacity()) {
        // Dropped before any copy, and taken off the hand-off.
        d.NewFrame.store(0, std::memory_order_release);
        return false;
    }
    FrameImage = published;
    DisplayImage = published;
    std::memcpy(GrabBuffer.data(), TISFrameBuffer.data(), n);
    std::memcpy(FrameBuffer.data(), TISFrameBuffer.data(), n);
    FrameImage.bp = FrameBuffer.data();
    DisplayImage.bp = FrameBuffer.data();
    d.NewFrame.store(0, std::memory_order_release);
    TIS_refreshView(false);
    ++TISFrameCount;
    return true;
}

void TCapture::TIS_StartIntegration()
{
    if (!TISGrabber)
        return;
    IC_StopLive(TISGrabber);
    DMXPanel->SetVisible(false);
    DMXPanel->SetEnabled(false);
    Image1->SetVisible(true);
    Image1->SetEnabled(true);
    if (TISSixteenBit && ResolutionMode.load(std::memory_order_relaxed) == 1) {
        SetFullSizeFormat(*this, false, true);
    }
    IC_StartLive(TISGrabber, 0);
    // A frame left over from an earlier round of software grabbing is stale.
    GrabThreadData.NewFrame.store(0, std::memory_order_release);
    TISIntegrationMode.store(1, std::memory_order_relaxed);
    Log("Enabling TIS Integration...");
    TISFrameTimer->SetEnabled(true);
}

void TCapture::TIS_StopIntegration()
{
    if (!TISGrabber)
        return;
    IC_StopLive(TISGrabber);
    Image1->SetVisible(false);
    Image1->SetEnabled(false);
    DMXPanel->SetVisible(true);
    DMXPanel->SetEnabled(true);
    TISIntegrationMode.store(0, std::memory_order_relaxed);
    Log("...Disabling TIS Integration");
    TISFrameTimer->SetEnabled(false);
    if (TISSixteenBit && ResolutionMode.load(std::memory_order_relaxed) == 1) {
        SetFullSizeFormat(*this, true, true);
    }
    IC_StartLive(TISGrabber, 1);
}

void TCapture::TISfpsTimerTimer(TObject* Sender)
{
    (void)Sender;
    float rate = 1.0f;
    FPSPrevious = FPSSmoothed;
    const bool camera = CameraRunning && TISGrabber;
    if (camera)
        rate = IC_GetFrameRate(TISGrabber);
    float fps;
    if (TISIntegrationMode.load(std::memory_order_relaxed) == 0) {
        double e = SetupAlt ? SetupAlt->AbVExposureSlider->Value() : 0.0;
        if (!(e >= 0.001))
            e = 0.001;
        fps = static_cast<float>(std::min(1.0 / e, static_cast<double>(rate)));
    } else {
        fps = static_cast<float>(TISFrameCount * 2.0);
    }
    TISFrameCount = 0;
    FPSSmoothed = 0.5f * FPSPrevious + 0.5f * fps;
    if (camera)
        StatusBar1->Panels()->Items(1)->SetText("FPS: " + Decimal::Fixed(FPSSmoothed, 2) +
                                                " (Max FPS: " + Decimal::Fixed(rate, 2) + ")");
}
