// The simulated cameras of The Imaging Source behind our tisgrabber: one
// state per grabber under its own lock, released while a snap waits, while
// a frame is drawn and while the form layer's hooks run. Lock order: a
// grabber's lock may be held when the library's registry lock is taken,
// never the other way round; the image and display buffers have locks of
// their own, taken without the grabber's.
#include "platform/tisgrabber/tisgrabber.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "output/AtomicFile.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/xiapi/CameraSim.h"
#include "platform/xiapi/SimScene.h"

namespace {

constexpr std::size_t kImageBytes = 39923712;    // the largest frame: 5472 x 3648 x 2
constexpr std::size_t kDisplayBytes = 19961856;  // the largest frame at 8 bits
constexpr const char* kRotateFlip = "Rotate Flip";
constexpr const char* kRotationAngle = "Rotation Angle";
// The only model FromEnvironment can attach, and the only one whose sink takes Y16.
constexpr const char* kSecondGroupModel = "Halvorn Camera v2.0";
constexpr double kAutoTarget = 1.5;  // automatic exposure / gain aim: scene 0.3 at 45 % of full scale
constexpr double kMaxGainDb = 24.0;
constexpr int kMaxGainStep = 1957;

// ---- Catalogue ----------------------------------------------------------------

struct VideoFormat {
    const char* name;
    int width;
    int height;
    int binning;
    int x0;  // region origin in binned pixels
    int y0;
    // 8 or 16. An 8-bit format on the Y16 sink is drawn as eightBitData, MSB-aligned (MakeJob).
    int bits;
    // The upper bound for IC_SetFrameRate; the rate is lowered to it when a slower format is
    // chosen.
    float maxFps;
};

struct Model {
    const char* name;
    camsim::Sensor sensor;
    // Whether IC_SetFormat accepts TIS_SINK_Y16.
    bool sixteenBitSink;
    std::vector<VideoFormat> formats;
};

const std::vector<Model>& Catalogue()
{
    // Allocated once and never freed, so the Model pointers held by grabbers outlive static
    // destruction. The first format of each model is the one a fresh open selects. The last region
    // is centred in the 3x binned frame: x0 = (1824 - 640) / 2 = 592 and y0 = (1216 - 480) / 2 =
    // 368.
    static const std::vector<Model>* models = new std::vector<Model>{
        {kSecondGroupModel,
         camsim::Sensor::TisLarge,
         true,
         {{"Y800 (5472x3648)", 5472, 3648, 1, 0, 0, 8, 19.0f},
          {"Y16 (5472x3648)", 5472, 3648, 1, 0, 0, 16, 19.0f},
          {"Y800 (2736x1824) [Binning 2x]", 2736, 1824, 2, 0, 0, 8, 50.0f},
          {"Y800 (1824x1216) [Binning 3x]", 1824, 1216, 3, 0, 0, 8, 70.0f},
          {"Y800 (640x480) [Binning 3x]", 640, 480, 3, (1824 - 640) / 2, (1216 - 480) / 2, 8, 140.0f}}},
        {"DMx 41BU02", camsim::Sensor::TisSmall, false, {{"Y800 (1280x960)", 1280, 960, 1, 0, 0, 8, 15.0f}}},
        {"DMx 41AU02", camsim::Sensor::TisSmall, false, {{"Y800 (1280x960)", 1280, 960, 1, 0, 0, 8, 15.0f}}},
    };
    return *models;
}

// An exact, case-sensitive match. The pointer stays valid for the whole run because the catalogue
// never changes.
const Model* FindModel(const std::string& name)
{
    for (const Model& m : Catalogue())
        if (name == m.name)
            return &m;
    return nullptr;
}

// ---- State ----------------------------------------------------------------------

struct Props {
    // Every device open resets the properties to these defaults (g.props = Props{}).
    double exposureS = 1.0 / 30.0;
    double gainDb = 0.0;
    // In hundredths: 100 is gamma 1.0.
    int gamma = 100;
    // 0..255; EffectiveExposure turns it into a black level of four times the value.
    int brightness = 0;
    // Both automatic modes start on, so a set exposure or gain takes effect only once its mode is
    // switched off.
    bool autoExposure = true;
    bool autoGain = true;
    bool toneMapping = false;
    bool toneAuto = false;
    float toneIntensity = 0.0f;
};

// State() reports this as an int, so the order gives 0 stopped, 1 running and 2 suspended.
enum class Live { Stopped, Running, Suspended };

// Shared by the registry, calls in progress and the display thread, so a grabber taken out of the
// registry lives on until the last of them lets go.
struct Grabber {
    // Also the handle value the caller sees (IdOf).
    std::uint64_t id = 0;
    std::mutex mutex;
    std::condition_variable cv;
    // Set under this lock by release and Reset; a call that already held the shared_ptr then
    // reports TIS_NO_GRABBER.
    bool released = false;

    // Null while no device is open. FormatOf and every needDevice call depend on it being set,
    // which Enter checks.
    const Model* model = nullptr;
    // An index into model->formats.
    int format = 0;
    int sink = TIS_SINK_Y800;
    // The requested frame rate; the frame period is the longer of its inverse and the exposure
    // (PeriodUs).
    float fps = 0;
    Props props;

    Live live = Live::Stopped;
    bool display = false;
    HWND window = nullptr;
    int windowWidth = 0;  // 0: unknown
    int windowHeight = 0;
    camsim::FrameClock clock;
    // snapped and painted hold the number of the last frame given to a snap or drawn. Each waits
    // for a later number, so no frame is delivered twice to the same consumer.
    std::uint64_t snapped = 0;
    std::uint64_t painted = 0;
    std::uint64_t epoch = 0;  // raised by whatever ends a waiting snap
    // Snaps inside IC_SnapImage's wait loop, counted for the test controls.
    int waiting = 0;

    // The registry id of the attached frame filter, 0 for none; filter ids start at 0x9100 and
    // only grow.
    std::uintptr_t filter = 0;
    bool overlayOn = false;
    std::vector<win::GdiShape> overlay;
    // The overlay drawing context, from IC_BeginPaint until IC_EndPaint takes it.
    HDC paintContext = nullptr;

    std::thread displayThread;
    // DisplayLoop runs while this equals the value it was started with; TakeDisplay raises it.
    std::uint64_t displayGeneration = 0;

    // The snapped image: allocated at the first snap, freed with the grabber.
    std::mutex imageMutex;
    // Allocated zeroed at the largest frame size, so one buffer serves every format.
    // IC_GetImagePtr returns this same pointer, and each snap draws over it.
    unsigned char* image = nullptr;

    // The last painted frame, kept for a repaint with a new overlay.
    std::mutex displayMutex;
    // Sized for the largest 8-bit frame and made at the first paint; PaintFrame and IC_EndPaint
    // use it only under displayMutex.
    std::unique_ptr<std::uint8_t[]> displayBuffer;
    int lastWidth = 0;
    int lastHeight = 0;
    // The display step last drawn with, so that a later overlay is scaled the same way.
    int lastStep = 1;
    // False until a frame is drawn, and again after the device closes, so IC_EndPaint never
    // repaints a picture that is gone.
    bool lastValid = false;
    // Atomic because PaintFrame counts without the grabber's lock.
    std::atomic<std::uint64_t> framesPainted{0};

    // free, not delete, because the image comes from calloc.
    ~Grabber() { std::free(image); }
};

struct Filter {
    // Handed to the caller through HFRAMEFILTER::Parameters. The Filter lives behind a unique_ptr,
    // so the address holds while the map changes.
    HFRAMEFILTER_PARAM params[1] = {};
    // Only 0 or 180 (IC_FrameFilterSetParameterInt).
    int angle = 0;
    std::uint64_t grabber = 0;  // attached to this grabber's device
};

struct Library {
    std::mutex mutex;  // a leaf lock: nothing else is taken while it is held
    bool initialised = false;
    // Only grabbers listed here can be found by handle; release and Reset take them out before
    // shutting them down.
    std::map<std::uint64_t, std::shared_ptr<Grabber>> grabbers;
    // Ids only grow, also across Reset, so an old handle never names a later grabber.
    std::uint64_t nextGrabber = 0x7100;
    std::map<std::uintptr_t, std::unique_ptr<Filter>> filters;
    std::uintptr_t nextFilter = 0x9100;
    // Maps each model name to the grabber that has it open, so a model belongs to at most one
    // grabber.
    std::map<std::string, std::uint64_t> inUse;  // model -> grabber
    // Which models count as attached: the test's override first, then the list taken at
    // IC_InitLibrary, else the environment read afresh (Attached).
    std::optional<std::vector<std::string>> attachedOverride;
    std::optional<std::vector<std::string>> attachedAtInit;
    // Const and shared. A caller copies the pointer under the lock and calls hooks after releasing
    // it, while TIS_SetDisplayHooks may swap in new ones.
    std::shared_ptr<const TIS_DisplayHooks> hooks;
    TIS_DialogHook dialog;
    camsim::FaultTable faults;
    // Atomic because calls read these under a grabber's lock without taking the registry lock.
    std::atomic<bool> lost{false};
    std::atomic<bool> blocked{false};
    std::atomic<bool> manual{false};
};

// Never destroyed: a thread left running at exit may still call in.
Library& Lib()
{
    static Library* library = new Library;
    return *library;
}

// Only the one model can come from the environment, and only when CamerasFromEnvironment() sets
// tis.
std::vector<std::string> FromEnvironment()
{
    std::vector<std::string> models;
    if (camsim::CamerasFromEnvironment().tis)
        models.push_back(kSecondGroupModel);
    return models;
}

// With the registry lock held.
bool Attached(const Library& lib, const std::string& model)
{
    // The environment is read on every call while neither list has been set.
    const std::vector<std::string> models =
        lib.attachedOverride ? *lib.attachedOverride : lib.attachedAtInit ? *lib.attachedAtInit : FromEnvironment();
    return std::find(models.begin(), models.end(), model) != models.end();
}

// The hooks are returned under the registry lock; callers then run them without any lock.
std::shared_ptr<const TIS_DisplayHooks> Hooks()
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    return lib.hooks;
}

// Takes a snapshot under the registry lock, so callers can then take each grabber's lock without
// holding the registry lock, as the lock order requires.
std::vector<std::shared_ptr<Grabber>> AllGrabbers()
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    std::vector<std::shared_ptr<Grabber>> all;
    for (auto& [id, g] : lib.grabbers)
        all.push_back(g);
    return all;
}

// Wakes every snap and display loop so that it rechecks state kept outside the grabber, such as
// hooks, blocking and rotation.
void NotifyAll()
{
    for (auto& g : AllGrabbers()) {
        std::lock_guard lock(g->mutex);
        g->cv.notify_all();
    }
}

// Handles are ids cast to pointers, with nothing stored behind them; a null handle gives id 0.
std::uint64_t IdOf(HGRABBER grabber)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(grabber));
}

// Returns result so that calls can log and return in one step.
int Logged(const char* call, const std::string& name, std::uint64_t handle, int result, bool dead)
{
    camsim::LogCall({camsim::Library::Tis, call, name, handle, result, dead});
    return result;
}

// ---- Entering a grabber call ----------------------------------------------------

struct Entry {
    std::shared_ptr<Grabber> g;
    std::unique_lock<std::mutex> lock;
    int status = IC_SUCCESS;
    // The handle names no live grabber, or no device is open; the call is logged as dead.
    bool dead = false;
    // An injected failure. Go() is false even when the injected result is IC_SUCCESS, so the call
    // does no work.
    bool faulted = false;
    bool Go() const { return status == IC_SUCCESS && !faulted; }
};

// Finds and locks the grabber and judges the handle, an injected failure and
// the device. The call's work runs only when Go().
Entry Enter(const char* call, HGRABBER handle, const std::string& name, bool needDevice)
{
    // The grabber is looked up under the registry lock, which is let go before the grabber's lock
    // is taken, keeping the lock order. The checks run in order: released, injected failure, no
    // device, lost devices. So a fault is used up only on a live handle, and lost devices give
    // TIS_NO_DEVICE without marking the call dead. The lock is returned held.
    Library& lib = Lib();
    Entry e;
    {
        std::lock_guard lock(lib.mutex);
        auto it = handle ? lib.grabbers.find(IdOf(handle)) : lib.grabbers.end();
        if (it != lib.grabbers.end())
            e.g = it->second;
    }
    if (!e.g) {
        e.status = TIS_NO_GRABBER;
        e.dead = true;
        return e;
    }
    e.lock = std::unique_lock(e.g->mutex);
    if (e.g->released) {
        e.status = TIS_NO_GRABBER;
        e.dead = true;
    } else if (auto fault = lib.faults.Take(call, name)) {
        e.status = *fault;
        e.faulted = true;
    } else if (needDevice && e.g->model == nullptr) {
        e.status = TIS_NO_DEVICE;
        e.dead = true;
    } else if (needDevice && lib.lost.load()) {
        e.status = TIS_NO_DEVICE;
    }
    return e;
}

int Leave(const char* call, const std::string& name, HGRABBER handle, Entry& e)
{
    // Unlocks before logging; the status logged is whatever the call's body left in e.
    if (e.lock.owns_lock())
        e.lock.unlock();
    return Logged(call, name, IdOf(handle), e.status, e.dead);
}

// ---- Exposure, timing, frames (grabber lock held) ----------------------------------

const VideoFormat& FormatOf(const Grabber& g)
{
    // Requires an open device.
    return g.model->formats[std::size_t(g.format)];
}

// Gives the values the frames are drawn with; the automatic modes replace the set exposure and
// gain. Example at 30 fps with both automatic and gain set to 0 dB: exposure 1.5 / 1, clamped to
// one frame time, gives 1/30 s; then gain 20 log10(1.5 x 30) = 33 dB clamps to 24. At 0.5 fps the
// exposure is 1.5 s and the gain 0 dB.
camsim::Exposure EffectiveExposure(const Grabber& g)
{
    const Props& p = g.props;
    camsim::Exposure e;
    e.seconds = p.exposureS;
    e.gainDb = p.gainDb;
    e.gamma = p.gamma / 100.0;
    e.toneMapping = p.toneMapping;
    // Automatic tone mapping uses a fixed intensity of 2.
    e.toneIntensity = p.toneAuto ? 2.0 : p.toneIntensity;
    e.blackLevel = p.brightness * 4;
    // Automatic exposure first (up to one frame time), then automatic gain.
    const double frameTime = g.fps > 0 ? 1.0 / g.fps : 1.0;
    // Uses the set gain, not the automatic gain worked out below.
    if (p.autoExposure)
        e.seconds = std::clamp(kAutoTarget / std::pow(10.0, e.gainDb / 20.0), 1e-4, std::min(frameTime, 30.0));
    if (p.autoGain)
        e.gainDb = std::clamp(20.0 * std::log10(kAutoTarget / e.seconds), 0.0, kMaxGainDb);
    return e;
}

// The frame period in microseconds is the longer of exposure and frame time. Example: 19 fps with
// a manual exposure of 0.1 s gives max(0.1, 0.0526) s = 100000 µs. A rate of 0 counts as 1 s.
std::int64_t PeriodUs(const Grabber& g)
{
    const double minPeriod = g.fps > 0 ? 1.0 / g.fps : 1.0;
    return static_cast<std::int64_t>(std::llround(std::max(EffectiveExposure(g).seconds, minPeriod) * 1e6));
}

// The clock restarts only while running. The wake lets waiting snaps and the display loop work out
// new wake times.
void Retime(Grabber& g)
{
    if (g.live == Live::Running)
        g.clock.Restart(camsim::NowUs(), PeriodUs(g));
    g.cv.notify_all();
}

// Called with the grabber's lock held, then takes the registry lock, which is the allowed order. A
// filter deleted, or attached to another grabber since, gives 0.
int RotationOf(const Grabber& g)
{
    if (g.filter == 0)
        return 0;
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    auto it = lib.filters.find(g.filter);
    if (it == lib.filters.end() || it->second->grabber != g.id)
        return 0;
    return it->second->angle;
}

// Copies everything rendering needs, so that RenderFrame can run after the grabber's lock is let
// go. Only snaps on the Y16 sink get two bytes per sample; the display is always 8 bit. Only a
// rotation of 180 is drawn.
camsim::RenderJob MakeJob(const Grabber& g, const camsim::Frame& frame, bool forDisplay, int step)
{
    const VideoFormat& f = FormatOf(g);
    camsim::RenderJob job;
    job.sensor = g.model->sensor;
    job.binning = f.binning;
    job.x0 = f.x0;
    job.y0 = f.y0;
    job.width = f.width;
    job.height = f.height;
    job.step = step;
    const bool wide = !forDisplay && g.sink == TIS_SINK_Y16;
    job.bytesPerSample = wide ? 2 : 1;
    job.eightBitData = wide && f.bits == 8;
    job.msbAligned = wide;
    job.rotate180 = RotationOf(g) == 180;
    job.exposure = EffectiveExposure(g);
    job.frameTimeUs = frame.timeUs;
    job.stamp = frame.stamp;
    return job;
}

// Takes the display thread out of the grabber and tells it to end; the
// caller joins it once the grabber's lock is released.
std::thread TakeDisplay(Grabber& g)
{
    // Raising the generation ends the loop at its next check, which it can make only once it holds
    // the grabber's lock again; the wake gets it out of a wait. An empty thread comes back when
    // none runs.
    ++g.displayGeneration;
    g.cv.notify_all();
    return std::move(g.displayThread);
}

void Join(std::thread& t)
{
    if (!t.joinable())
        return;
    if (t.get_id() == std::this_thread::get_id())
        t.detach();  // a hook called us from the display thread: it ends by itself
    else
        t.join();
}

// Brings shapes down by the display step with integer division, so at step 3 a left edge of 100
// becomes 33.
void ScaleOverlay(std::vector<win::GdiShape>& shapes, int step)
{
    if (step <= 1)
        return;
    for (win::GdiShape& s : shapes) {
        s.rect.left /= step;
        s.rect.top /= step;
        s.rect.right /= step;
        s.rect.bottom /= step;
    }
}

// Draws a frame into the grabber's display buffer and hands it to the paint
// hook. No grabber lock held.
void PaintFrame(Grabber& g, const TIS_DisplayHooks& hooks, HWND window, const camsim::RenderJob& job,
                std::vector<win::GdiShape> overlay)
{
    // displayMutex keeps this and IC_EndPaint's repaint from drawing into the buffer at once, and
    // the paint hook runs with it held. The overlay is a copy, so scaling it leaves the grabber's
    // list as set.
    std::lock_guard lock(g.displayMutex);
    if (!g.displayBuffer)
        g.displayBuffer.reset(new std::uint8_t[kDisplayBytes]);  // only the part drawn is touched
    // A job bigger than the buffer draws and counts nothing.
    if (camsim::FrameBytes(job) > kDisplayBytes)
        return;
    camsim::RenderFrame(job, g.displayBuffer.get());
    g.lastWidth = camsim::OutputWidth(job);
    g.lastHeight = camsim::OutputHeight(job);
    g.lastStep = std::max(1, job.step);
    g.lastValid = true;
    ScaleOverlay(overlay, g.lastStep);
    win::CameraFrame frame;
    frame.pixels = g.displayBuffer.get();
    frame.width = g.lastWidth;
    frame.height = g.lastHeight;
    frame.stride = g.lastWidth;
    frame.bitsPerPixel = 8;
    frame.overlay = overlay.empty() ? nullptr : overlay.data();
    frame.overlayCount = overlay.size();
    g.framesPainted.fetch_add(1, std::memory_order_relaxed);
    hooks.paint(window, frame);
}

// A whole-number reduction that makes the frame fit the window, at least 1. Example: 5472 x 3648
// into a 1000 x 700 window gives min(5, 5) = 5; into 2000 x 700 it gives min(2, 5) = 2. An unknown
// window size gives 1.
int DisplayStep(const Grabber& g)
{
    if (g.windowWidth <= 0 || g.windowHeight <= 0)
        return 1;
    const VideoFormat& f = FormatOf(g);
    return std::max(1, std::min(f.width / g.windowWidth, f.height / g.windowHeight));
}

// The library's own thread of a live stream with display: paints each new
// frame into the window.
void DisplayLoop(std::shared_ptr<Grabber> g, std::uint64_t generation)
{
    // Holds the grabber's lock except while painting, and takes a shared_ptr so the grabber
    // outlives its release until the loop ends. Each pass rechecks everything that decides
    // painting and draws only the newest completed frame, skipping any it missed. Whatever changes
    // those conditions must notify cv, because while nothing is wanted the wait has no end.
    std::unique_lock lock(g->mutex);
    while (g->displayGeneration == generation) {
        const std::int64_t now = camsim::NowUs();
        // Re-read on each pass, so a change of hooks applies from the next frame.
        std::shared_ptr<const TIS_DisplayHooks> hooks = Hooks();
        const bool wanted = g->live == Live::Running && g->display && g->window && g->model && hooks && hooks->paint;
        camsim::Frame frame;
        if (wanted && g->clock.Newest(now, g->painted, &frame)) {
            g->painted = frame.number;
            camsim::RenderJob job = MakeJob(*g, frame, true, DisplayStep(*g));
            HWND window = g->window;
            std::vector<win::GdiShape> overlay = g->overlayOn ? g->overlay : std::vector<win::GdiShape>{};
            lock.unlock();
            PaintFrame(*g, *hooks, window, job, std::move(overlay));
            lock.lock();
            continue;
        }
        // Wakes at the next frame, on a notify, or never while painting is not wanted.
        camsim::WaitUntil(g->cv, lock, wanted ? g->clock.NextCompletion(now) : camsim::kForever);
    }
}

void StartDisplay(const std::shared_ptr<Grabber>& g)
{
    // One display thread per grabber; starting again while it runs keeps the same thread.
    if (g->displayThread.joinable())
        return;
    // Painting starts with the next frame, not one completed while it was off.
    g->painted = std::max(g->painted, g->clock.Completed(camsim::NowUs()));
    g->displayThread = std::thread(DisplayLoop, g, g->displayGeneration);
}

// Leftovers of a closed device, dealt with once the grabber's lock is gone.
struct Closed {
    std::thread display;
    HWND window = nullptr;
    HDC paintContext = nullptr;

    // Joins first, so no paint arrives after the window is cleared. The hooks run here without any
    // lock, so they may call back into the library.
    void Finish()
    {
        Join(display);
        std::shared_ptr<const TIS_DisplayHooks> hooks = Hooks();
        if (hooks && window && hooks->clear)
            hooks->clear(window);
        if (hooks && paintContext && hooks->deleteOverlayContext)
            hooks->deleteOverlayContext(paintContext);
    }
};

// The caller holds the grabber's lock; the registry lock is taken inside, which is the allowed
// order. Does nothing without a device. The epoch rise ends any waiting snap. The model's claim is
// dropped only if this grabber holds it, and the filter is detached but kept. The display thread
// and the hook work go into closed, to be dealt with after the unlock.
void CloseDevice(Grabber& g, Closed& closed)
{
    if (g.model == nullptr)
        return;
    g.live = Live::Stopped;
    g.clock.Stop(camsim::NowUs());
    ++g.epoch;
    closed.display = TakeDisplay(g);
    closed.window = g.window;
    closed.paintContext = g.paintContext;
    {
        Library& lib = Lib();
        std::lock_guard lock(lib.mutex);
        auto owner = lib.inUse.find(g.model->name);
        if (owner != lib.inUse.end() && owner->second == g.id)
            lib.inUse.erase(owner);
        auto filter = lib.filters.find(g.filter);
        if (filter != lib.filters.end() && filter->second->grabber == g.id)
            filter->second->grabber = 0;
    }
    g.filter = 0;
    g.window = nullptr;
    g.windowWidth = g.windowHeight = 0;
    g.paintContext = nullptr;
    g.overlay.clear();
    g.overlayOn = false;
    g.display = false;
    g.model = nullptr;
    g.cv.notify_all();
    std::lock_guard lock(g.displayMutex);
    g.lastValid = false;
}

// Gives the shortest text that reads back as the same double, e.g. "19" for a rate of 19 fps and
// "0.03333333333333333" for 1/30 s, or "0" if the conversion fails.
std::string FormatNumber(double value)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Writes key=value lines ending in CR LF, in this order, e.g. "Gamma=100". The state lines are
// added only for the state file. Requires an open device.
std::string Describe(const Grabber& g, bool withState)
{
    const Props& p = g.props;
    std::string text;
    auto line = [&text](const std::string& key, const std::string& value) { text += key + "=" + value + "\r\n"; };
    line("Device", g.model->name);
    line("VideoFormat", FormatOf(g).name);
    line("SinkFormat", g.sink == TIS_SINK_Y16 ? "Y16" : "Y800");
    line("FrameRate", FormatNumber(g.fps));
    line("Exposure", FormatNumber(p.exposureS));
    line("ExposureAuto", p.autoExposure ? "1" : "0");
    line("Gain", FormatNumber(p.gainDb));
    line("GainAuto", p.autoGain ? "1" : "0");
    line("Gamma", std::to_string(p.gamma));
    line("Brightness", std::to_string(p.brightness));
    line("ToneMapping", p.toneMapping ? "1" : "0");
    line("ToneMappingAuto", p.toneAuto ? "1" : "0");
    line("ToneMappingIntensity", FormatNumber(p.toneIntensity));
    if (withState) {
        line("Live", g.live == Live::Running ? "Running" : g.live == Live::Suspended ? "Suspended" : "Stopped");
        line("Display", g.display ? "1" : "0");
        line("RotationAngle", std::to_string(RotationOf(g)));
        line("Overlay", g.overlayOn ? "1" : "0");
    }
    return text;
}

int WriteFile(const char* fileName, const std::string& text)
{
    // A null or empty name fails before any file is touched.
    if (fileName == nullptr || *fileName == '\0')
        return IC_ERROR;
    // An older file stays whole unless the new one is.
    AtomicFile file(fileName);
    const bool ok = file.Create() && file.Write(text.data(), text.size()) && file.Commit();
    return ok ? IC_SUCCESS : IC_ERROR;
}

// Without a dialog hook the dialog counts as accepted. The hook is copied under the registry lock
// and run without it.
int ShowDialog(TIS_Dialog dialog, const std::string& title, const std::string& text)
{
    TIS_DialogHook hook;
    {
        Library& lib = Lib();
        std::lock_guard lock(lib.mutex);
        hook = lib.dialog;
    }
    return hook ? hook(dialog, title, text) : IC_SUCCESS;
}

// The caller holds the registry lock.
Filter* FindFilter(Library& lib, const HFRAMEFILTER& filter)
{
    auto it = lib.filters.find(reinterpret_cast<std::uintptr_t>(filter.Handle));
    return it == lib.filters.end() ? nullptr : it->second.get();
}

// Null text becomes empty, so names can still be logged and matched against injected failures.
std::string Str(const char* text)
{
    return text ? std::string(text) : std::string();
}

// The value passed for an unstamped trigger (Trigger).
std::optional<std::uint32_t> NoStamp()
{
    return std::nullopt;
}

}  // namespace

// ---- Library and grabbers ------------------------------------------------------

int IC_InitLibrary(const char*)
{
    // The path argument is ignored. Each successful init takes a new snapshot of the environment's
    // cameras, which Attached uses from then on instead of reading the environment; an injected
    // failure leaves the library as it was.
    Library& lib = Lib();
    int result = IC_SUCCESS;
    {
        std::lock_guard lock(lib.mutex);
        if (auto fault = lib.faults.Take("IC_InitLibrary")) {
            result = *fault;
        } else {
            lib.initialised = true;
            lib.attachedAtInit = FromEnvironment();
        }
    }
    return Logged("IC_InitLibrary", {}, 0, result, false);
}

// Fails with IC_ERROR before IC_InitLibrary or after IC_CloseLibrary. A new grabber starts with no
// device and takes the current manual-frame setting. On failure the log shows handle 0 and the
// caller gets null.
HGRABBER IC_CreateGrabber()
{
    Library& lib = Lib();
    HGRABBER handle = nullptr;
    int result = IC_SUCCESS;
    {
        std::lock_guard lock(lib.mutex);
        if (auto fault = lib.faults.Take("IC_CreateGrabber")) {
            result = *fault;
        } else if (!lib.initialised) {
            result = IC_ERROR;
        } else {
            auto g = std::make_shared<Grabber>();
            g->id = lib.nextGrabber++;
            g->clock.SetManual(lib.manual.load());
            lib.grabbers.emplace(g->id, g);
            handle = reinterpret_cast<HGRABBER>(static_cast<std::uintptr_t>(g->id));
        }
    }
    Logged("IC_CreateGrabber", {}, IdOf(handle), result, false);
    return result == IC_SUCCESS ? handle : nullptr;
}

void IC_ReleaseGrabber(HGRABBER* grabber)
{
    Library& lib = Lib();
    HGRABBER handle = grabber ? *grabber : nullptr;
    std::shared_ptr<Grabber> g;
    int result = IC_SUCCESS;
    bool dead = false;
    // The injected failure is taken before the lookup, so the grabber stays registered and the
    // caller's handle is left as it was.
    if (auto fault = lib.faults.Take("IC_ReleaseGrabber")) {
        result = *fault;
    } else {
        std::lock_guard lock(lib.mutex);
        auto it = handle ? lib.grabbers.find(IdOf(handle)) : lib.grabbers.end();
        if (it == lib.grabbers.end()) {
            result = TIS_NO_GRABBER;
            dead = true;
        } else {
            g = it->second;
            // Out of the registry first, under the registry lock alone; the grabber's lock is
            // taken afterwards, keeping the lock order.
            lib.grabbers.erase(it);
        }
    }
    if (g) {
        Closed closed;
        std::unique_lock lock(g->mutex);
        g->released = true;
        CloseDevice(*g, closed);
        ++g->epoch;
        // CloseDevice returns early without a device, so the display thread is ended here in that
        // case too.
        if (!closed.display.joinable())
            closed.display = TakeDisplay(*g);
        g->cv.notify_all();
        lock.unlock();
        // Joining and hooks run after the unlock; only then is the caller's handle cleared, and
        // only when it named a grabber.
        closed.Finish();
        *grabber = nullptr;
    }
    Logged("IC_ReleaseGrabber", {}, IdOf(handle), result, dead);
}

// Only clears the flag. Grabbers already made go on working, but IC_CreateGrabber refuses new ones
// until the next init.
void IC_CloseLibrary()
{
    Library& lib = Lib();
    {
        std::lock_guard lock(lib.mutex);
        lib.initialised = false;
    }
    Logged("IC_CloseLibrary", {}, 0, IC_SUCCESS, false);
}

// ---- Device -------------------------------------------------------------------------

int IC_OpenVideoCaptureDevice(HGRABBER grabber, const char* modelName)
{
    const std::string name = Str(modelName);
    // needDevice is false, since opening is how a grabber gets a device.
    Entry e = Enter("IC_OpenVideoCaptureDevice", grabber, name, false);
    Closed closed;
    if (e.Go()) {
        Library& lib = Lib();
        Grabber& g = *e.g;
        const Model* model = FindModel(name);
        bool attached = false;
        bool busy = false;
        {
            std::lock_guard lock(lib.mutex);
            // Not attached, or devices lost, gives TIS_NOT_AVAILABLE; a model held by another
            // grabber gives IC_ERROR.
            attached = model && Attached(lib, name) && !lib.lost.load();
            auto owner = lib.inUse.find(name);
            busy = owner != lib.inUse.end() && owner->second != g.id;
        }
        if (!attached) {
            e.status = TIS_NOT_AVAILABLE;
        } else if (busy) {
            e.status = IC_ERROR;
        } else if (g.model != model) {
            CloseDevice(g, closed);
            {
                std::lock_guard lock(lib.mutex);
                // The claim is made before the model is set, under the registry lock taken inside
                // the grabber's, which is the allowed order.
                lib.inUse[name] = g.id;
            }
            g.model = model;
            g.format = 0;
            g.sink = TIS_SINK_Y800;
            g.fps = model->formats[0].maxFps;
            g.props = Props{};
            g.live = Live::Stopped;
            g.clock = camsim::FrameClock{};
            g.clock.SetManual(lib.manual.load());
            g.snapped = g.painted = 0;
        }
        // The scene is prepared on every successful open, a repeated one included.
        if (e.status == IC_SUCCESS)
            camsim::PrepareScene(model->sensor);
    }
    // Unlocks before Finish, because joining the display thread needs the grabber's lock free.
    if (e.lock.owns_lock())
        e.lock.unlock();
    closed.Finish();
    return Leave("IC_OpenVideoCaptureDevice", name, grabber, e);
}

int IC_CloseVideoCaptureDevice(HGRABBER grabber)
{
    // With needDevice, closing without a device gives TIS_NO_DEVICE. After LoseDevices the close
    // gives TIS_NO_DEVICE too, and the model stays claimed.
    Entry e = Enter("IC_CloseVideoCaptureDevice", grabber, {}, true);
    Closed closed;
    if (e.Go())
        CloseDevice(*e.g, closed);
    if (e.lock.owns_lock())
        e.lock.unlock();
    closed.Finish();
    return Leave("IC_CloseVideoCaptureDevice", {}, grabber, e);
}

// ---- Video format, sink, frame rate ---------------------------------------------------

int IC_SetVideoFormat(HGRABBER grabber, const char* format)
{
    const std::string name = Str(format);
    // The name must match one of the model's formats exactly.
    Entry e = Enter("IC_SetVideoFormat", grabber, name, true);
    if (e.Go()) {
        Grabber& g = *e.g;
        int index = -1;
        for (std::size_t i = 0; i < g.model->formats.size(); ++i)
            if (name == g.model->formats[i].name)
                index = static_cast<int>(i);
        if (index < 0) {
            e.status = TIS_NOT_AVAILABLE;
        } else {
            g.format = index;
            // The rate only goes down: 140 fps at 640x480 becomes 19 at full size, and stays 19 on
            // going back.
            g.fps = std::min(g.fps, g.model->formats[std::size_t(index)].maxFps);
            // Raising the epoch ends snaps waiting on the old format with TIS_NOT_LIVE.
            ++g.epoch;
            Retime(g);
        }
    }
    return Leave("IC_SetVideoFormat", name, grabber, e);
}

int IC_SetFormat(HGRABBER grabber, int sinkFormat)
{
    const std::string name = std::to_string(sinkFormat);
    Entry e = Enter("IC_SetFormat", grabber, name, true);
    if (e.Go()) {
        Grabber& g = *e.g;
        // Y16 is accepted only on models with a 16-bit sink. Setting the sink already in use
        // leaves waiting snaps alone.
        if (sinkFormat == TIS_SINK_Y800 || (sinkFormat == TIS_SINK_Y16 && g.model->sixteenBitSink)) {
            if (g.sink != sinkFormat) {
                g.sink = sinkFormat;
                ++g.epoch;
                g.cv.notify_all();
            }
        } else {
            e.status = TIS_NOT_AVAILABLE;
        }
    }
    return Leave("IC_SetFormat", name, grabber, e);
}

int IC_SetFrameRate(HGRABBER grabber, float framesPerSecond)
{
    Entry e = Enter("IC_SetFrameRate", grabber, {}, true);
    if (e.Go()) {
        Grabber& g = *e.g;
        // The negated test also rejects NaN; a rate up to 0.001 above the format's top rate is
        // accepted.
        if (!(framesPerSecond > 0.0f) || framesPerSecond > FormatOf(g).maxFps + 1e-3f) {
            e.status = IC_ERROR;
        } else {
            g.fps = framesPerSecond;
            Retime(g);
        }
    }
    return Leave("IC_SetFrameRate", {}, grabber, e);
}

float IC_GetFrameRate(HGRABBER grabber)
{
    float fps = 0.0f;
    Entry e = Enter("IC_GetFrameRate", grabber, {}, true);
    if (e.Go())
        fps = e.g->fps;
    // Any failure returns 0, not the status.
    return Leave("IC_GetFrameRate", {}, grabber, e) == IC_SUCCESS ? fps : 0.0f;
}

int IC_GetVideoFormatWidth(HGRABBER grabber)
{
    int width = 0;
    Entry e = Enter("IC_GetVideoFormatWidth", grabber, {}, true);
    if (e.Go())
        width = FormatOf(*e.g).width;
    return Leave("IC_GetVideoFormatWidth", {}, grabber, e) == IC_SUCCESS ? width : 0;
}

int IC_GetVideoFormatHeight(HGRABBER grabber)
{
    int height = 0;
    Entry e = Enter("IC_GetVideoFormatHeight", grabber, {}, true);
    if (e.Go())
        height = FormatOf(*e.g).height;
    return Leave("IC_GetVideoFormatHeight", {}, grabber, e) == IC_SUCCESS ? height : 0;
}

int IC_GetVideoFormatCount(HGRABBER grabber)
{
    int count = 0;
    Entry e = Enter("IC_GetVideoFormatCount", grabber, {}, true);
    if (e.Go())
        count = static_cast<int>(e.g->model->formats.size());
    return Leave("IC_GetVideoFormatCount", {}, grabber, e) == IC_SUCCESS ? count : 0;
}

int IC_ListVideoFormatbyIndex(HGRABBER grabber, char* buffer, int size, int index)
{
    Entry e = Enter("IC_ListVideoFormatbyIndex", grabber, {}, true);
    if (e.Go()) {
        const Grabber& g = *e.g;
        // Any failure leaves the buffer untouched.
        if (buffer == nullptr || size < 1 || index < 0 || std::size_t(index) >= g.model->formats.size()) {
            e.status = IC_ERROR;
        } else {
            const char* name = g.model->formats[std::size_t(index)].name;
            // The name is cut to size - 1 bytes and terminated, so size 8 turns "Y800 (1280x960)"
            // into "Y800 (1".
            std::size_t length = std::min(std::strlen(name), std::size_t(size - 1));
            std::memcpy(buffer, name, length);
            buffer[length] = '\0';
        }
    }
    return Leave("IC_ListVideoFormatbyIndex", {}, grabber, e);
}

// ---- Live stream and display -------------------------------------------------------

int IC_SetHWnd(HGRABBER grabber, HWND window)
{
    // The window size is asked for before Enter, with no grabber lock held, since hooks run
    // without it. A null window, or no size hook, leaves the size unknown and the display step at
    // 1.
    int width = 0, height = 0;
    std::shared_ptr<const TIS_DisplayHooks> hooks = Hooks();
    const bool sized = window && hooks && hooks->windowSize && hooks->windowSize(window, &width, &height);
    Entry e = Enter("IC_SetHWnd", grabber, {}, true);
    if (e.Go()) {
        Grabber& g = *e.g;
        g.window = window;
        g.windowWidth = sized ? width : 0;
        g.windowHeight = sized ? height : 0;
        g.cv.notify_all();
    }
    return Leave("IC_SetHWnd", {}, grabber, e);
}

int IC_StartLive(HGRABBER grabber, int showVideo)
{
    Entry e = Enter("IC_StartLive", grabber, {}, true);
    std::thread stopped;
    if (e.Go()) {
        Grabber& g = *e.g;
        // A stream already running keeps its clock; a stopped or suspended one starts afresh.
        if (g.live != Live::Running) {
            g.live = Live::Running;
            g.clock.Start(camsim::NowUs(), PeriodUs(g));
        }
        // Turning the display off takes the thread out here, and it is joined after the unlock.
        g.display = showVideo != 0;
        if (g.display)
            StartDisplay(e.g);
        else
            stopped = TakeDisplay(g);
        g.cv.notify_all();
    }
    if (e.lock.owns_lock())
        e.lock.unlock();
    Join(stopped);
    return Leave("IC_StartLive", {}, grabber, e);
}

namespace {

int EndStream(const char* call, HGRABBER grabber, bool suspend)
{
    // Suspending needs a running stream, else TIS_NOT_LIVE; stopping a stopped stream succeeds and
    // does nothing. Both stop the clock, end waiting snaps through the epoch and end the display
    // thread, which is joined after the unlock.
    Entry e = Enter(call, grabber, {}, true);
    std::thread stopped;
    if (e.Go()) {
        Grabber& g = *e.g;
        if (suspend && g.live != Live::Running) {
            e.status = TIS_NOT_LIVE;
        } else if (g.live != Live::Stopped) {
            g.live = suspend ? Live::Suspended : Live::Stopped;
            g.clock.Stop(camsim::NowUs());
            ++g.epoch;
            stopped = TakeDisplay(g);
            g.cv.notify_all();
        }
    }
    if (e.lock.owns_lock())
        e.lock.unlock();
    Join(stopped);
    return Leave(call, {}, grabber, e);
}

}  // namespace

int IC_StopLive(HGRABBER grabber)
{
    return EndStream("IC_StopLive", grabber, false);
}

int IC_SuspendLive(HGRABBER grabber)
{
    return EndStream("IC_SuspendLive", grabber, true);
}

// ---- Snapping ------------------------------------------------------------------------

int IC_SnapImage(HGRABBER grabber, int timeoutMs)
{
    // The wait is on the grabber's condition variable, which lets the lock go while waiting. Each
    // pass checks in order: an epoch change, release or device loss ends the snap with
    // TIS_NOT_LIVE; a frame newer than the last snapped ends the wait; the deadline gives
    // IC_ERROR. A negative time-out waits for ever, and 0 takes only a frame already complete.
    Library& lib = Lib();
    Entry e = Enter("IC_SnapImage", grabber, {}, true);
    camsim::RenderJob job;
    if (e.Go()) {
        Grabber& g = *e.g;
        if (g.live != Live::Running) {
            e.status = TIS_NOT_LIVE;
        } else {
            const std::uint64_t epoch = g.epoch;
            const std::int64_t deadline =
                timeoutMs < 0 ? camsim::kForever : camsim::NowUs() + std::int64_t(timeoutMs) * 1000;
            camsim::Frame frame;
            ++g.waiting;
            for (;;) {
                const std::int64_t now = camsim::NowUs();
                if (g.epoch != epoch || g.released || lib.lost.load()) {
                    e.status = TIS_NOT_LIVE;
                    break;
                }
                const bool blocked = lib.blocked.load();
                if (!blocked && g.clock.Newest(now, g.snapped, &frame))
                    break;
                if (now >= deadline) {
                    e.status = IC_ERROR;
                    break;
                }
                std::int64_t wake = deadline;
                // While snaps are blocked no frame is looked for, so the wait runs to the deadline
                // unless a notify comes.
                if (!blocked)
                    wake = std::min(wake, g.clock.NextCompletion(now));
                camsim::WaitUntil(g.cv, e.lock, wake);
            }
            --g.waiting;
            if (e.status == IC_SUCCESS) {
                // The next snap must wait for a later frame.
                g.snapped = frame.number;
                job = MakeJob(g, frame, false, 1);
            }
        }
    }
    if (e.lock.owns_lock())
        e.lock.unlock();
    // Rendering runs after the grabber's lock is let go, under imageMutex alone. The buffer is
    // allocated zeroed on the first snap and reused by every later one.
    if (e.status == IC_SUCCESS && !e.faulted) {
        // Drawn without the grabber's lock: the job holds its settings.
        Grabber& g = *e.g;
        std::lock_guard lock(g.imageMutex);
        if (g.image == nullptr)
            g.image = static_cast<unsigned char*>(std::calloc(kImageBytes, 1));
        // A failed allocation, or a frame bigger than the buffer, fails the snap.
        if (g.image == nullptr || camsim::FrameBytes(job) > kImageBytes)
            e.status = IC_ERROR;
        else
            camsim::RenderFrame(job, g.image);
    }
    return Leave("IC_SnapImage", {}, grabber, e);
}

unsigned char* IC_GetImagePtr(HGRABBER grabber)
{
    unsigned char* image = nullptr;
    Entry e = Enter("IC_GetImagePtr", grabber, {}, true);
    if (e.Go()) {
        std::lock_guard lock(e.g->imageMutex);
        image = e.g->image;
        // The pointer is null until a snap has drawn into the image.
        if (image == nullptr)
            e.status = IC_ERROR;
    }
    return Leave("IC_GetImagePtr", {}, grabber, e) == IC_SUCCESS ? image : nullptr;
}

// Reports the format's size and the sink's depth, and the sink value itself serves as the colour
// format. A null output pointer is skipped.
int IC_GetImageDescription(HGRABBER grabber, LONG* width, LONG* height, int* bitsPerPixel, int* colorFormat)
{
    Entry e = Enter("IC_GetImageDescription", grabber, {}, true);
    if (e.Go()) {
        const Grabber& g = *e.g;
        const VideoFormat& f = FormatOf(g);
        if (width)
            *width = f.width;
        if (height)
            *height = f.height;
        if (bitsPerPixel)
            *bitsPerPixel = g.sink == TIS_SINK_Y16 ? 16 : 8;
        if (colorFormat)
            *colorFormat = g.sink;
    }
    return Leave("IC_GetImageDescription", {}, grabber, e);
}

// ---- Properties -----------------------------------------------------------------------

int IC_SetExpAbsVal(HGRABBER grabber, float seconds)
{
    Entry e = Enter("IC_SetExpAbsVal", grabber, {}, true);
    if (e.Go()) {
        // Accepts 1 µs to 30 s; the negated test rejects NaN. The value is kept under automatic
        // exposure too, which overrides it until switched off.
        if (!(seconds >= 1e-6f && seconds <= 30.0f)) {
            e.status = IC_ERROR;
        } else {
            e.g->props.exposureS = seconds;
            Retime(*e.g);
        }
    }
    return Leave("IC_SetExpAbsVal", {}, grabber, e);
}

int IC_EnableExpRegValAuto(HGRABBER grabber, int on)
{
    Entry e = Enter("IC_EnableExpRegValAuto", grabber, {}, true);
    if (e.Go()) {
        e.g->props.autoExposure = on != 0;
        Retime(*e.g);
    }
    return Leave("IC_EnableExpRegValAuto", {}, grabber, e);
}

// Exposure is the one camera property with an automatic mode; any other gives IC_ERROR.
int IC_IsCameraPropertyAutoAvailable(HGRABBER grabber, int property)
{
    const std::string name = std::to_string(property);
    Entry e = Enter("IC_IsCameraPropertyAutoAvailable", grabber, name, true);
    if (e.Go() && property != TIS_CAMERA_EXPOSURE)
        e.status = IC_ERROR;
    return Leave("IC_IsCameraPropertyAutoAvailable", name, grabber, e);
}

// Gain is the one video property with an automatic mode; any other gives IC_ERROR.
int IC_IsVideoPropertyAutoAvailable(HGRABBER grabber, int property)
{
    const std::string name = std::to_string(property);
    Entry e = Enter("IC_IsVideoPropertyAutoAvailable", grabber, name, true);
    if (e.Go() && property != TIS_VIDEO_GAIN)
        e.status = IC_ERROR;
    return Leave("IC_IsVideoPropertyAutoAvailable", name, grabber, e);
}

int IC_EnableAutoCameraProperty(HGRABBER grabber, int property, int on)
{
    const std::string name = std::to_string(property);
    Entry e = Enter("IC_EnableAutoCameraProperty", grabber, name, true);
    if (e.Go()) {
        if (property != TIS_CAMERA_EXPOSURE) {
            e.status = TIS_NOT_AVAILABLE;
        } else {
            e.g->props.autoExposure = on != 0;
            Retime(*e.g);
        }
    }
    return Leave("IC_EnableAutoCameraProperty", name, grabber, e);
}

int IC_EnableAutoVideoProperty(HGRABBER grabber, int property, int on)
{
    const std::string name = std::to_string(property);
    Entry e = Enter("IC_EnableAutoVideoProperty", grabber, name, true);
    if (e.Go()) {
        if (property != TIS_VIDEO_GAIN) {
            e.status = TIS_NOT_AVAILABLE;
        } else {
            e.g->props.autoGain = on != 0;
            Retime(*e.g);
        }
    }
    return Leave("IC_EnableAutoVideoProperty", name, grabber, e);
}

int IC_GetAutoCameraProperty(HGRABBER grabber, int property, int* on)
{
    const std::string name = std::to_string(property);
    Entry e = Enter("IC_GetAutoCameraProperty", grabber, name, true);
    if (e.Go()) {
        if (property != TIS_CAMERA_EXPOSURE)
            e.status = TIS_NOT_AVAILABLE;
        else if (on == nullptr)
            e.status = IC_ERROR;
        else
            *on = e.g->props.autoExposure ? 1 : 0;
    }
    return Leave("IC_GetAutoCameraProperty", name, grabber, e);
}

int IC_SetCameraProperty(HGRABBER grabber, int property, LONG value)
{
    const std::string name = std::to_string(property);
    Entry e = Enter("IC_SetCameraProperty", grabber, name, true);
    if (e.Go()) {
        if (property != TIS_CAMERA_EXPOSURE) {
            e.status = TIS_NOT_AVAILABLE;
        } else if (value < -13 || value > 4) {
            e.status = IC_ERROR;
        } else {
            e.g->props.exposureS = std::exp2(static_cast<double>(value));
            Retime(*e.g);
        }
    }
    return Leave("IC_SetCameraProperty", name, grabber, e);
}

int IC_SetVideoProperty(HGRABBER grabber, int property, LONG value)
{
    const std::string name = std::to_string(property);
    Entry e = Enter("IC_SetVideoProperty", grabber, name, true);
    if (e.Go()) {
        Props& p = e.g->props;
        if (property == TIS_VIDEO_BRIGHTNESS) {
            // Brightness and gamma leave the frame period alone, so they do not retime.
            if (value < 0 || value > 255)
                e.status = IC_ERROR;
            else
                p.brightness = static_cast<int>(value);
        } else if (property == TIS_VIDEO_GAMMA) {
            if (value < 1 || value > 500)
                e.status = IC_ERROR;
            else
                p.gamma = static_cast<int>(value);
        } else if (property == TIS_VIDEO_GAIN) {
            if (value < 1 || value > kMaxGainStep) {
                e.status = IC_ERROR;
            } else {
                // Steps map linearly onto 0..24 dB: step 1 is 0 dB, step 979 is 978 x 24 / 1956 =
                // 12 dB, and the top step is 24 dB. Gain retimes the stream because automatic
                // exposure depends on it.
                p.gainDb = (value - 1) * kMaxGainDb / (kMaxGainStep - 1);
                Retime(*e.g);
            }
        } else {
            e.status = TIS_NOT_AVAILABLE;
        }
    }
    return Leave("IC_SetVideoProperty", name, grabber, e);
}

int IC_SetPropertySwitch(HGRABBER grabber, const char* property, const char* element, int on)
{
    // Switches are matched by "property/element", the same name injected failures are keyed on.
    const std::string prop = Str(property), elem = Str(element), name = prop + "/" + elem;
    Entry e = Enter("IC_SetPropertySwitch", grabber, name, true);
    if (e.Go()) {
        Props& p = e.g->props;
        // Tone mapping switches do not change the period, so they do not retime.
        if (name == "Tone Mapping/Enable") {
            p.toneMapping = on != 0;
        } else if (name == "Tone Mapping/Auto") {
            p.toneAuto = on != 0;
        } else if (name == "Exposure/Auto") {
            p.autoExposure = on != 0;
            Retime(*e.g);
        } else if (name == "Gain/Auto") {
            p.autoGain = on != 0;
            Retime(*e.g);
        } else {
            e.status = TIS_NOT_AVAILABLE;
        }
    }
    return Leave("IC_SetPropertySwitch", name, grabber, e);
}

int IC_SetPropertyAbsoluteValue(HGRABBER grabber, const char* property, const char* element, float value)
{
    const std::string name = Str(property) + "/" + Str(element);
    Entry e = Enter("IC_SetPropertyAbsoluteValue", grabber, name, true);
    if (e.Go()) {
        Props& p = e.g->props;
        auto within = [value](double lo, double hi) { return value >= lo && value <= hi; };  // false for NaN
        // Tone intensity changes only the picture, so it does not retime.
        if (name == "Tone Mapping/Intensity") {
            if (within(-8.0, 8.0))
                p.toneIntensity = value;
            else
                e.status = IC_ERROR;
        } else if (name == "Exposure/Value") {
            if (within(1e-6, 30.0)) {
                p.exposureS = value;
                Retime(*e.g);
            } else {
                e.status = IC_ERROR;
            }
        } else if (name == "Gain/Value") {
            if (within(0.0, kMaxGainDb)) {
                p.gainDb = value;
                Retime(*e.g);
            } else {
                e.status = IC_ERROR;
            }
        } else {
            e.status = TIS_NOT_AVAILABLE;
        }
    }
    return Leave("IC_SetPropertyAbsoluteValue", name, grabber, e);
}

int IC_GetPropertyAbsoluteValue(HGRABBER grabber, const char* property, const char* element, float* value)
{
    const std::string name = Str(property) + "/" + Str(element);
    Entry e = Enter("IC_GetPropertyAbsoluteValue", grabber, name, true);
    if (e.Go()) {
        const Grabber& g = *e.g;
        std::optional<double> v;
        // Exposure and gain read back the values in effect, so under an automatic mode they differ
        // from what was set.
        if (name == "Tone Mapping/Intensity")
            v = g.props.toneIntensity;
        else if (name == "Exposure/Value")
            v = EffectiveExposure(g).seconds;
        else if (name == "Gain/Value")
            v = EffectiveExposure(g).gainDb;
        if (!v)
            e.status = TIS_NOT_AVAILABLE;
        else if (value == nullptr)
            e.status = IC_ERROR;
        else
            *value = static_cast<float>(*v);
    }
    return Leave("IC_GetPropertyAbsoluteValue", name, grabber, e);
}

// ---- Frame filters ---------------------------------------------------------------------

int IC_GetAvailableFrameFilterCount()
{
    // One filter, unless an injected result takes the count's place.
    int result = 1;
    if (auto fault = Lib().faults.Take("IC_GetAvailableFrameFilterCount"))
        result = *fault;
    return Logged("IC_GetAvailableFrameFilterCount", {}, 0, result, false);
}

int IC_GetAvailableFrameFilters(char** names, int count)
{
    int copied = 0;
    if (auto fault = Lib().faults.Take("IC_GetAvailableFrameFilters")) {
        copied = *fault;
    } else if (names != nullptr && count > 0 && names[0] != nullptr) {
        // Writes at most 50 bytes, terminator included, into names[0]; only one name is ever
        // written, whatever count allows.
        std::snprintf(names[0], 50, "%s", kRotateFlip);
        copied = 1;
    }
    return Logged("IC_GetAvailableFrameFilters", {}, 0, copied, false);
}

int TIS_CreateFrameFilter(const char* name, HFRAMEFILTER* filter)
{
    Library& lib = Lib();
    int result = IC_SUCCESS;
    {
        std::lock_guard lock(lib.mutex);
        // Only "Rotate Flip" can be made.
        if (auto fault = lib.faults.Take("TIS_CreateFrameFilter", Str(name))) {
            result = *fault;
        } else if (filter == nullptr || Str(name) != kRotateFlip) {
            result = TIS_NOT_AVAILABLE;
        } else {
            auto f = std::make_unique<Filter>();
            std::snprintf(f->params[0].Name, sizeof f->params[0].Name, "%s", kRotationAngle);
            f->params[0].Type = TIS_FILTERPARAM_INTEGER;
            const std::uintptr_t id = lib.nextFilter++;
            filter->Handle = reinterpret_cast<void*>(id);
            filter->HasDialog = 1;
            filter->ParameterCount = 1;
            // The parameter array belongs to the registry's Filter and goes away with
            // TIS_DeleteFrameFilter or Reset.
            filter->Parameters = f->params;
            lib.filters.emplace(id, std::move(f));
        }
    }
    return Logged("TIS_CreateFrameFilter", Str(name), 0, result, false);
}

int TIS_AttachFrameFilter(HGRABBER grabber, HFRAMEFILTER filter)
{
    Entry e = Enter("TIS_AttachFrameFilter", grabber, {}, true);
    if (e.Go()) {
        Library& lib = Lib();
        Grabber& g = *e.g;
        // The registry lock is taken while the grabber's is held, which is the allowed order.
        std::lock_guard lock(lib.mutex);
        Filter* f = FindFilter(lib, filter);
        // Fails when the filter belongs to another grabber still registered; a filter left behind
        // by a released grabber can be taken over.
        if (f == nullptr || (f->grabber != 0 && f->grabber != g.id && lib.grabbers.count(f->grabber))) {
            e.status = IC_ERROR;
        } else {
            auto previous = lib.filters.find(g.filter);
            // The grabber's earlier filter is let go, unless it is the same one or is already
            // attached to another grabber.
            if (previous != lib.filters.end() && previous->second.get() != f && previous->second->grabber == g.id)
                previous->second->grabber = 0;
            f->grabber = g.id;
            g.filter = reinterpret_cast<std::uintptr_t>(filter.Handle);
        }
    }
    return Leave("TIS_AttachFrameFilter", {}, grabber, e);
}

int TIS_DeleteFrameFilter(HFRAMEFILTER* filter)
{
    Library& lib = Lib();
    int result = IC_SUCCESS;
    bool dead = false;
    {
        std::lock_guard lock(lib.mutex);
        // A null pointer or an unknown handle gives TIS_NOT_AVAILABLE, logged as dead; on success
        // the caller's handle is zeroed.
        auto it = filter ? lib.filters.find(reinterpret_cast<std::uintptr_t>(filter->Handle)) : lib.filters.end();
        if (it == lib.filters.end()) {
            result = TIS_NOT_AVAILABLE;
            dead = true;
        } else {
            // A grabber still naming it finds it gone and stops rotating.
            lib.filters.erase(it);
            *filter = HFRAMEFILTER{};
        }
    }
    return Logged("TIS_DeleteFrameFilter", {}, 0, result, dead);
}

int IC_FrameFilterSetParameterInt(HFRAMEFILTER filter, const char* parameter, int value)
{
    Library& lib = Lib();
    const std::string name = Str(parameter);
    int result = IC_SUCCESS;
    bool dead = false;
    {
        std::lock_guard lock(lib.mutex);
        Filter* f = FindFilter(lib, filter);
        // Here the injected failure is checked before the handle, so it also strikes a deleted
        // filter.
        if (auto fault = lib.faults.Take("IC_FrameFilterSetParameterInt", name))
            result = *fault;
        else if (f == nullptr) {
            result = TIS_NOT_AVAILABLE;
            dead = true;
        } else if (name != kRotationAngle)
            result = TIS_NOT_AVAILABLE;
        else if (value != 0 && value != 180)
            result = IC_ERROR;  // quarter turns would change the image size
        else
            f->angle = value;
    }
    // Called after the registry lock is let go, since it takes every grabber's lock; the wake lets
    // display loops draw with the new angle.
    NotifyAll();
    return Logged("IC_FrameFilterSetParameterInt", name, 0, result, dead);
}

int IC_FrameFilterGetParameterInt(HFRAMEFILTER filter, const char* parameter, int* value)
{
    Library& lib = Lib();
    const std::string name = Str(parameter);
    int result = IC_SUCCESS;
    bool dead = false;
    {
        std::lock_guard lock(lib.mutex);
        Filter* f = FindFilter(lib, filter);
        if (auto fault = lib.faults.Take("IC_FrameFilterGetParameterInt", name))
            result = *fault;
        else if (f == nullptr) {
            result = TIS_NOT_AVAILABLE;
            dead = true;
        } else if (name != kRotationAngle)
            result = TIS_NOT_AVAILABLE;
        else if (value == nullptr)
            result = IC_ERROR;
        else
            *value = f->angle;
    }
    return Logged("IC_FrameFilterGetParameterInt", name, 0, result, dead);
}

int IC_FrameFilterShowDialog(HFRAMEFILTER filter)
{
    Library& lib = Lib();
    int result = IC_SUCCESS;
    bool dead = false;
    std::string text;
    {
        std::lock_guard lock(lib.mutex);
        Filter* f = FindFilter(lib, filter);
        // The dialog text shows the current angle; the hook runs after the registry lock is let
        // go.
        if (auto fault = lib.faults.Take("IC_FrameFilterShowDialog")) {
            result = *fault;
        } else if (f == nullptr) {
            result = TIS_NOT_AVAILABLE;
            dead = true;
        } else {
            text = std::string(kRotationAngle) + ": " + std::to_string(f->angle);
        }
    }
    if (result == IC_SUCCESS && !text.empty())
        result = ShowDialog(TIS_Dialog::FrameFilter, kRotateFlip, text);
    return Logged("IC_FrameFilterShowDialog", {}, 0, result, dead);
}

// ---- Overlay --------------------------------------------------------------------------

namespace {
constexpr COLORREF kOverlayDropOut = RGB(255, 255, 255);
}  // namespace

int IC_EnableOverlay(HGRABBER grabber, int on)
{
    Entry e = Enter("IC_EnableOverlay", grabber, {}, true);
    if (e.Go()) {
        e.g->overlayOn = on != 0;
        // The wake lets the display loop pick up the change; the overlay appears from the next
        // frame drawn.
        e.g->cv.notify_all();
    }
    return Leave("IC_EnableOverlay", {}, grabber, e);
}

HDC IC_BeginPaint(HGRABBER grabber)
{
    HDC context = nullptr;
    Entry e = Enter("IC_BeginPaint", grabber, {}, true);
    if (e.Go()) {
        // An open context is reused, so repeated IC_BeginPaint calls share one until IC_EndPaint.
        context = e.g->paintContext;
        if (context == nullptr) {
            // A hook makes the context, so the grabber's lock is let go meanwhile. After
            // relocking, a context made by another call wins, a closed or released grabber gets
            // none, and the new one is deleted.
            e.lock.unlock();
            std::shared_ptr<const TIS_DisplayHooks> hooks = Hooks();
            HDC made = hooks && hooks->createOverlayContext ? hooks->createOverlayContext() : nullptr;
            e.lock.lock();
            if (made == nullptr) {
                e.status = IC_ERROR;
            } else if (e.g->released || e.g->model == nullptr || e.g->paintContext != nullptr) {
                // Something else painted or closed meanwhile: use theirs.
                context = e.g->paintContext;
                e.lock.unlock();
                if (hooks->deleteOverlayContext)
                    hooks->deleteOverlayContext(made);
                if (context == nullptr)
                    e.status = IC_ERROR;
            } else {
                e.g->paintContext = context = made;
            }
        }
    }
    // Leave's status is logged; the caller gets the context only on success.
    Leave("IC_BeginPaint", {}, grabber, e);
    return e.status == IC_SUCCESS ? context : nullptr;
}

int IC_EndPaint(HGRABBER grabber)
{
    Entry e = Enter("IC_EndPaint", grabber, {}, true);
    if (e.Go()) {
        Grabber& g = *e.g;
        HDC context = g.paintContext;
        // Taken out first, so a second IC_EndPaint without an IC_BeginPaint fails with IC_ERROR.
        g.paintContext = nullptr;
        if (context == nullptr) {
            e.status = IC_ERROR;
        } else {
            // Shapes are read and the context deleted through hooks, without the grabber's lock.
            e.lock.unlock();
            std::shared_ptr<const TIS_DisplayHooks> hooks = Hooks();
            std::vector<win::GdiShape> shapes;
            if (hooks && hooks->overlayShapes)
                shapes = hooks->overlayShapes(context);
            if (hooks && hooks->deleteOverlayContext)
                hooks->deleteOverlayContext(context);
            // White is the overlay's drop-out colour: a white fill leaves
            // the picture showing through.
            for (win::GdiShape& shape : shapes)
                if (!shape.brushNull && shape.brushColor == kOverlayDropOut)
                    shape.brushNull = true;
            e.lock.lock();
            // Stored unscaled; each painting scales its own copy.
            g.overlay = shapes;
            // The shapes are kept even with the overlay off; only an enabled overlay repaints the
            // shown picture at once.
            const bool repaint = g.overlayOn && g.window && hooks && hooks->paint;
            HWND window = g.window;
            e.lock.unlock();
            if (repaint) {
                // The shown picture takes the new overlay now, also while frozen.
                std::lock_guard lock(g.displayMutex);
                if (g.lastValid) {
                    ScaleOverlay(shapes, g.lastStep);
                    win::CameraFrame frame;
                    frame.pixels = g.displayBuffer.get();
                    frame.width = g.lastWidth;
                    frame.height = g.lastHeight;
                    frame.stride = g.lastWidth;
                    frame.overlay = shapes.empty() ? nullptr : shapes.data();
                    frame.overlayCount = shapes.size();
                    hooks->paint(window, frame);
                }
            }
        }
    }
    return Leave("IC_EndPaint", {}, grabber, e);
}

// ---- Dialogs and settings files -----------------------------------------------------------

HGRABBER IC_ShowDeviceSelectionDialog(HGRABBER grabber)
{
    // Lists the attached models in catalogue order; the grabber argument is only logged. On
    // acceptance a new grabber is made and given the first free model that opens, and with none
    // free it comes back without a device. A refused dialog returns null.
    std::string text;
    std::vector<std::string> free;
    {
        Library& lib = Lib();
        std::lock_guard lock(lib.mutex);
        for (const Model& m : Catalogue()) {
            if (!Attached(lib, m.name))
                continue;
            text += std::string(m.name) + "\r\n";
            if (lib.inUse.count(m.name) == 0)
                free.push_back(m.name);
        }
    }
    const int result = ShowDialog(TIS_Dialog::DeviceSelection, "Device Selection", text);
    HGRABBER chosen = nullptr;
    if (result == IC_SUCCESS) {
        chosen = IC_CreateGrabber();
        for (const std::string& model : free)
            if (chosen && IC_OpenVideoCaptureDevice(chosen, model.c_str()) == IC_SUCCESS)
                break;
    }
    Logged("IC_ShowDeviceSelectionDialog", {}, IdOf(grabber), result, false);
    return chosen;
}

namespace {

int PropertyDialog(const char* call, HGRABBER grabber, TIS_Dialog dialog, const char* title)
{
    // The settings are described under the grabber's lock and shown with the lock let go; the
    // hook's result becomes the call's result.
    Entry e = Enter(call, grabber, {}, true);
    std::string text;
    if (e.Go())
        text = Describe(*e.g, false);
    if (e.lock.owns_lock())
        e.lock.unlock();
    if (e.Go())
        e.status = ShowDialog(dialog, title, text);
    return Leave(call, {}, grabber, e);
}

int SaveText(const char* call, HGRABBER grabber, const char* fileName, bool withState)
{
    const std::string name = Str(fileName);
    // The file name is the name injected failures are keyed on.
    Entry e = Enter(call, grabber, name, true);
    std::string text;
    if (e.Go())
        text = Describe(*e.g, withState);
    if (e.lock.owns_lock())
        e.lock.unlock();
    if (e.Go())
        e.status = WriteFile(fileName, text);
    return Leave(call, name, grabber, e);
}

}  // namespace

int IC_ShowInternalPropertyPage(HGRABBER grabber)
{
    return PropertyDialog("IC_ShowInternalPropertyPage", grabber, TIS_Dialog::InternalPropertyPage, "Properties");
}

int IC_ShowPropertyDialog(HGRABBER grabber)
{
    return PropertyDialog("IC_ShowPropertyDialog", grabber, TIS_Dialog::PropertyDialog, "Device Properties");
}

// Settings only; the state file adds lines for live, display, rotation and overlay.
int IC_SaveDeviceSettings(HGRABBER grabber, const char* fileName)
{
    return SaveText("IC_SaveDeviceSettings", grabber, fileName, false);
}

int IC_SaveDeviceStateToFile(HGRABBER grabber, const char* fileName)
{
    return SaveText("IC_SaveDeviceStateToFile", grabber, fileName, true);
}

// ---- Hooks --------------------------------------------------------------------------------

void TIS_SetDisplayHooks(TIS_DisplayHooks hooks)
{
    {
        Library& lib = Lib();
        std::lock_guard lock(lib.mutex);
        // Hooks that are all empty count as none, so every hooks check fails at once.
        const bool any = hooks.paint || hooks.clear || hooks.windowSize || hooks.createOverlayContext ||
                         hooks.overlayShapes || hooks.deleteOverlayContext;
        lib.hooks = any ? std::make_shared<const TIS_DisplayHooks>(std::move(hooks)) : nullptr;
    }
    // Runs after the registry lock is let go; display loops wake and use the new hooks from their
    // next pass.
    NotifyAll();
}

void TIS_SetDialogHook(TIS_DialogHook hook)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    lib.dialog = std::move(hook);
}

// ---- Test controls ------------------------------------------------------------------------

namespace tissim {

void Reset()
{
    // Empties the registry under its lock, then shuts each old grabber down without it, as release
    // does. Ids keep counting, so handles from before Reset stay unknown, and filter handles
    // become unknown too.
    Library& lib = Lib();
    std::map<std::uint64_t, std::shared_ptr<Grabber>> grabbers;
    {
        std::lock_guard lock(lib.mutex);
        grabbers.swap(lib.grabbers);
        lib.filters.clear();
        lib.inUse.clear();
        lib.initialised = false;
        lib.attachedOverride.reset();
        lib.attachedAtInit.reset();
        lib.hooks.reset();
        lib.dialog = nullptr;
        lib.lost = false;
        lib.blocked = false;
        lib.manual = false;
    }
    lib.faults.Clear();
    for (auto& [id, g] : grabbers) {
        Closed closed;
        std::unique_lock lock(g->mutex);
        g->released = true;
        CloseDevice(*g, closed);
        ++g->epoch;
        if (!closed.display.joinable())
            closed.display = TakeDisplay(*g);
        g->cv.notify_all();
        lock.unlock();
        closed.Finish();
    }
}

// Unknown names are dropped; an empty list means no model is attached, not a return to the
// environment.
void SetAttachedModels(const std::vector<std::string>& models)
{
    std::vector<std::string> known;
    for (const std::string& m : models)
        if (FindModel(m))
            known.push_back(m);
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    lib.attachedOverride = known;
}

std::vector<std::string> KnownModels()
{
    std::vector<std::string> names;
    for (const Model& m : Catalogue())
        names.push_back(m.name);
    return names;
}

void FailCall(const std::string& call, int result, int times)
{
    Lib().faults.Add(call, {}, result, times);
}

void FailName(const std::string& call, const std::string& name, int result, int times)
{
    Lib().faults.Add(call, name, result, times);
}

void SetSnapsBlocked(bool blocked)
{
    Lib().blocked = blocked;
    // Waiting snaps work out their wake again: blocked ones sleep to their deadline, and unblocked
    // ones look for a frame at once.
    NotifyAll();
}

void LoseDevices()
{
    // Stays in force until Reset. The epoch rise ends waiting snaps at once; grabbers keep their
    // model, but calls needing it get TIS_NO_DEVICE and no model can be opened.
    Lib().lost = true;
    for (auto& g : AllGrabbers()) {
        std::lock_guard lock(g->mutex);
        ++g->epoch;
        g->cv.notify_all();
    }
}

void SetManualFrames(bool manual)
{
    // Also stored for grabbers and devices made later.
    Lib().manual = manual;
    for (auto& g : AllGrabbers()) {
        std::lock_guard lock(g->mutex);
        g->clock.SetManual(manual);
        g->cv.notify_all();
    }
}

namespace {
int Trigger(std::optional<std::uint32_t> stamp)
{
    // Only running streams count. Every grabber is woken so that snaps and display loops see the
    // frame.
    int count = 0;
    for (auto& g : AllGrabbers()) {
        std::lock_guard lock(g->mutex);
        if (g->live == Live::Running && g->clock.Trigger(camsim::NowUs(), stamp))
            ++count;
        g->cv.notify_all();
    }
    return count;
}
}  // namespace

int TriggerFrame()
{
    return Trigger(NoStamp());
}

int TriggerStampedFrame(std::uint32_t stamp)
{
    return Trigger(stamp);
}

GrabberState State(HGRABBER grabber)
{
    // An unknown handle gives the default state, with valid false. The registry lock is taken
    // inside the grabber's, which is the allowed order.
    GrabberState s;
    std::shared_ptr<Grabber> g;
    {
        Library& lib = Lib();
        std::lock_guard lock(lib.mutex);
        auto it = grabber ? lib.grabbers.find(IdOf(grabber)) : lib.grabbers.end();
        if (it != lib.grabbers.end())
            g = it->second;
    }
    if (!g)
        return s;
    std::lock_guard lock(g->mutex);
    s.valid = !g->released;
    s.deviceOpen = g->model != nullptr;
    if (g->model) {
        s.model = g->model->name;
        s.videoFormat = FormatOf(*g).name;
    }
    s.sink = g->sink;
    s.frameRate = g->fps;
    s.live = static_cast<int>(g->live);
    s.display = g->display;
    s.window = g->window;
    s.exposureSeconds = g->props.exposureS;
    s.gainDb = g->props.gainDb;
    s.gamma = g->props.gamma;
    s.brightness = g->props.brightness;
    s.autoExposure = g->props.autoExposure;
    s.autoGain = g->props.autoGain;
    s.toneMapping = g->props.toneMapping;
    s.toneMappingAuto = g->props.toneAuto;
    s.toneIntensity = g->props.toneIntensity;
    s.overlay = g->overlayOn;
    s.overlayShapes = static_cast<int>(g->overlay.size());
    s.rotation = RotationOf(*g);
    {
        Library& lib = Lib();
        std::lock_guard libLock(lib.mutex);
        auto f = lib.filters.find(g->filter);
        s.filterAttached = f != lib.filters.end() && f->second->grabber == g->id;
    }
    {
        std::lock_guard imageLock(g->imageMutex);
        s.imageBuffer = g->image;
    }
    s.framesPainted = g->framesPainted.load();
    s.waitingSnaps = g->waiting;
    return s;
}

int LiveGrabbers()
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    return static_cast<int>(lib.grabbers.size());
}

int OpenDevices()
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    // Counts claimed models, one per open device.
    return static_cast<int>(lib.inUse.size());
}

int LiveFilters()
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    return static_cast<int>(lib.filters.size());
}

int WaitingSnaps()
{
    // Sums over a snapshot, taking one grabber lock at a time.
    int waiting = 0;
    for (auto& g : AllGrabbers()) {
        std::lock_guard lock(g->mutex);
        waiting += g->waiting;
    }
    return waiting;
}

bool LibraryInitialised()
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    return lib.initialised;
}

}  // namespace tissim
