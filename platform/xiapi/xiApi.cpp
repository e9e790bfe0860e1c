// The simulated Ximea camera: one device (index 0) with one parameter set
// and one acquisition, shared by every handle opened on it, under one lock
// that is released while a grab waits and while a frame is drawn.
#include "platform/xiapi/xiApi.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/xiapi/CameraSim.h"
#include "platform/xiapi/SimScene.h"
#include "platform/xiapi/xiSim.h"

namespace {

// Every frame size derives from these. FullWidth and FullHeight divide them by the downsampling
// and round down: at downsampling 3, 4904 / 3 = 1634 becomes 1632 (a multiple of 4), and 3280 / 3
// = 1093 becomes 1092 (even).
constexpr int kSensorWidth = 4904;
constexpr int kSensorHeight = 3280;
constexpr int kSerialNumber = 18450291;
constexpr int kTimingModeFeature = 4;
// Sixty seconds. It is the top of the exposure range and sets the lowest frame rate reported, 1e6
// / 6e7 ≈ 0.0167 frames per second.
constexpr int kMaxExposureUs = 60000000;
// Handles count up from here and nextHandle is never lowered, not even by Reset. A handle from
// before a close or a Reset therefore never becomes valid again.
constexpr std::uintptr_t kFirstHandle = 0x5100;
constexpr const char* kDeviceName = "MR16000MU";

// The device settings shared by every handle, restored to these defaults by the first open and by
// Reset. At downsampling 1 the default region is the whole sensor, because 4904 is a multiple of 4
// and 3280 is even.
struct Params {
    int exposureUs = 10000;
    float gainDb = 0.0f;
    float gammaY = 1.0f;
    int bufferPolicy = 0;
    int bpc = 0;
    int bpcListSelector = 0;
    int downsampling = 1;
    int downsamplingType = 0;
    int featureSelector = 0;
    // Indexed by featureSelector, which LimitsOf keeps within 0..kTimingModeFeature, so each
    // selectable feature has a slot.
    int featureValue[kTimingModeFeature + 1] = {};
    int width = kSensorWidth;
    int height = kSensorHeight;
    int offsetX = 0;
    int offsetY = 0;
    int imgDataFormat = XI_MONO8;
    int outputBitDepth = 8;
    int imageDataBitDepth = 8;
};

// Rounded down to a multiple of 4, matching the increment of width and offsetX.
int FullWidth(int downsampling)
{
    return (kSensorWidth / downsampling) & ~3;
}

// Rounded down to an even number, matching the increment of height and offsetY.
int FullHeight(int downsampling)
{
    return (kSensorHeight / downsampling) & ~1;
}

bool TimingMode(const Params& p)
{
    return p.featureValue[kTimingModeFeature] != 0;
}

// Read-out time of the region: 50 µs per sensor row read plus 0.5 ms; with
// the timing mode on, a downsampled read-out reads only the rows it needs.
std::int64_t ReadoutUs(const Params& p)
{
    // Example at height 1640 and downsampling 2: with the timing mode off, 3280 sensor rows give
    // 500 + 164000 = 164500 µs; with it on, 1640 rows give 82500 µs.
    std::int64_t rows = std::int64_t(p.height) * (TimingMode(p) ? 1 : p.downsampling);
    return 500 + rows * 50;
}

// The frame period is the longer of exposure and read-out. At the defaults (10000 µs, full 3280
// rows) the read-out wins: 164500 µs, about 6.08 frames per second.
std::int64_t PeriodUs(const Params& p)
{
    return std::max<std::int64_t>(p.exposureUs, ReadoutUs(p));
}

// Decides 2 bytes per sample for a grab; every other format delivers 1.
bool SixteenBit(int format)
{
    return format == XI_MONO16 || format == XI_RAW16;
}

// The one device state. delivered is the number of the last frame handed to a grab, and waiting
// counts grabs inside the wait loop. present, when set, overrides the environment. forced maps
// full parameter names, modifier included, to values that reads return.
struct XiState {
    std::mutex mutex;
    std::condition_variable cv;
    Params params;
    bool acquiring = false;
    camsim::FrameClock clock;
    std::uint64_t delivered = 0;
    std::set<std::uintptr_t> handles;
    std::uintptr_t nextHandle = kFirstHandle;
    bool lost = false;
    bool blocked = false;
    bool manual = false;
    int waiting = 0;
    int processChain = 0;
    std::optional<bool> present;
    std::map<std::string, double> forced;
    camsim::FaultTable faults;
    // Injected waits: the "status" of an entry is the wait in milliseconds.
    camsim::FaultTable delays;
};

// Never destroyed: a grab thread left running at exit may still call in.
XiState& Device()
{
    // Allocated and never deleted, so no static destructor runs at exit.
    static XiState* state = new XiState;
    return *state;
}

bool Present(const XiState& s)
{
    // A value set by a test wins; otherwise the environment decides whether the camera exists.
    return s.present ? *s.present : camsim::CamerasFromEnvironment().ximea;
}

// Records every call with its status and whether its handle was unknown, then passes the status
// through so that callers can return it directly.
XI_RETURN Logged(const char* call, const std::string& name, HANDLE_XI handle, XI_RETURN result, bool dead)
{
    camsim::LogCall({camsim::Library::Xi, call, name, reinterpret_cast<std::uint64_t>(handle), result, dead});
    return result;
}

// With the lock held: XI_OK for an open handle of a present device.
XI_RETURN CheckHandle(const XiState& s, HANDLE_XI handle, bool& dead)
{
    // An unknown handle is reported as dead. A known handle of a lost device still gets
    // XI_DEVICE_LOST rather than XI_OK.
    if (s.handles.count(reinterpret_cast<std::uintptr_t>(handle)) == 0) {
        dead = true;
        return XI_INVALID_HANDLE;
    }
    return s.lost ? XI_DEVICE_LOST : XI_OK;
}

// The clock restarts only while acquiring, so a new period takes effect from now. The notify wakes
// waiting grabs so that they recompute their wake time.
void TimingChanged(XiState& s)
{
    if (s.acquiring)
        s.clock.Restart(camsim::NowUs(), PeriodUs(s.params));
    s.cv.notify_all();
}

// ---- Parameters ---------------------------------------------------------------

enum class Kind { Int, Float, Text };

struct Info {
    Kind kind = Kind::Int;
    bool readOnly = false;
    bool global = false;  // library-wide, usable with handle 0
};

// Info is filled positionally as kind, readOnly, global. Only new_process_chain_enable is global.
// Any name absent here is unknown to every call.
std::optional<Info> Lookup(const std::string& name)
{
    static const std::map<std::string, Info> table = {
        {"exposure", {Kind::Int}},
        {"gain", {Kind::Float}},
        {"gammaY", {Kind::Float}},
        {"device_sn", {Kind::Int, true}},
        {"device_name", {Kind::Text, true}},
        {"new_process_chain_enable", {Kind::Int, false, true}},
        {"buffer_policy", {Kind::Int}},
        {"bpc", {Kind::Int}},
        {"bpc_list_selector", {Kind::Int}},
        {"sens_defects_corr_list_content", {Kind::Text, true}},
        {"downsampling", {Kind::Int}},
        {"downsampling_type", {Kind::Int}},
        {"sensor_feature_selector", {Kind::Int}},
        {"sensor_feature_value", {Kind::Int}},
        {"width", {Kind::Int}},
        {"height", {Kind::Int}},
        {"offsetX", {Kind::Int}},
        {"offsetY", {Kind::Int}},
        {"imgdataformat", {Kind::Int}},
        {"output_bit_depth", {Kind::Int}},
        {"image_data_bit_depth", {Kind::Int}},
        {"sensor_bit_depth", {Kind::Int, true}},
        {"framerate", {Kind::Float, true}},
    };
    auto it = table.find(name);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

struct Name {
    std::string full;
    std::string base;
    std::string modifier;  // "", "min", "max" or "inc"
    Info info;
};

// XI_OK and the parsed name, or XI_UNKNOWN_PARAM.
XI_RETURN ParseName(const char* text, Name& out)
{
    // Example: "width:max" gives base "width" and modifier "max". With no colon, substr(0, npos)
    // keeps the whole name and the modifier is empty. Text parameters take no modifier, and any
    // modifier other than min, max and inc makes the name unknown.
    if (text == nullptr)
        return XI_UNKNOWN_PARAM;
    out.full = text;
    std::size_t colon = out.full.find(':');
    out.base = out.full.substr(0, colon);
    out.modifier = colon == std::string::npos ? std::string() : out.full.substr(colon + 1);
    std::optional<Info> info = Lookup(out.base);
    if (!info)
        return XI_UNKNOWN_PARAM;
    out.info = *info;
    if (!out.modifier.empty()) {
        if (info->kind == Kind::Text || (out.modifier != "min" && out.modifier != "max" && out.modifier != "inc"))
            return XI_UNKNOWN_PARAM;
    }
    return XI_OK;
}

struct Limits {
    double min = 0;
    double max = 0;
    double inc = 1;
};

// The region limits depend on one another: width may reach the binned width minus offsetX, and
// offsetX the binned width minus width. At downsampling 1 with offsetX 100, width may be at most
// 4804, so widening the region needs the offset lowered first.
Limits LimitsOf(const XiState& s, const std::string& base)
{
    const Params& p = s.params;
    if (base == "exposure")
        return {1, kMaxExposureUs, 1};
    if (base == "gain")
        return {0, 40, 0.1};
    if (base == "gammaY")
        return {0.3, 1.0, 0.1};
    if (base == "device_sn")
        return {kSerialNumber, kSerialNumber, 1};
    if (base == "downsampling")
        return {1, 4, 1};
    if (base == "sensor_feature_selector")
        return {0, kTimingModeFeature, 1};
    if (base == "width")
        return {16, double(FullWidth(p.downsampling) - p.offsetX), 4};
    if (base == "height")
        return {8, double(FullHeight(p.downsampling) - p.offsetY), 2};
    if (base == "offsetX")
        return {0, double(FullWidth(p.downsampling) - p.width), 4};
    if (base == "offsetY")
        return {0, double(FullHeight(p.downsampling) - p.height), 2};
    if (base == "imgdataformat")
        return {0, XI_RAW16, 1};
    if (base == "output_bit_depth" || base == "image_data_bit_depth")
        return {8, 14, 2};
    if (base == "sensor_bit_depth")
        return {14, 14, 1};
    // The fastest rate is bounded by read-out alone. The slowest rate corresponds to the longest
    // exposure.
    if (base == "framerate")
        return {1e6 / kMaxExposureUs, 1e6 / double(ReadoutUs(p)), 0.01};
    // Every base not named above gets 0..1 in steps of 1. This covers the switches, buffer_policy,
    // downsampling_type and sensor_feature_value.
    return {0, 1, 1};  // the switches
}

// Reports the current numeric value. framerate is computed from the period, not stored, and text
// parameters give 0.
double ValueOf(const XiState& s, const std::string& base)
{
    const Params& p = s.params;
    if (base == "exposure")
        return p.exposureUs;
    if (base == "gain")
        return p.gainDb;
    if (base == "gammaY")
        return p.gammaY;
    if (base == "device_sn")
        return kSerialNumber;
    if (base == "new_process_chain_enable")
        return s.processChain;
    if (base == "buffer_policy")
        return p.bufferPolicy;
    if (base == "bpc")
        return p.bpc;
    if (base == "bpc_list_selector")
        return p.bpcListSelector;
    if (base == "downsampling")
        return p.downsampling;
    if (base == "downsampling_type")
        return p.downsamplingType;
    if (base == "sensor_feature_selector")
        return p.featureSelector;
    if (base == "sensor_feature_value")
        return p.featureValue[p.featureSelector];
    if (base == "width")
        return p.width;
    if (base == "height")
        return p.height;
    if (base == "offsetX")
        return p.offsetX;
    if (base == "offsetY")
        return p.offsetY;
    if (base == "imgdataformat")
        return p.imgDataFormat;
    if (base == "output_bit_depth")
        return p.outputBitDepth;
    if (base == "image_data_bit_depth")
        return p.imageDataBitDepth;
    if (base == "sensor_bit_depth")
        return 14;
    if (base == "framerate")
        return 1e6 / double(PeriodUs(p));
    return 0;
}

// device_name is fixed and the defect list is built on demand. Any other name is printed as a
// number: "%g" for float parameters, and "%d" after truncation for integer ones.
std::string TextOf(const XiState& s, const Name& name)
{
    if (name.base == "device_name")
        return kDeviceName;
    if (name.base == "sens_defects_corr_list_content") {
        // The factory list holds the sensor's hot pixels; the user list is empty.
        std::string text;
        // Each hot pixel becomes one "x y" line. Any selector other than 0 gives an empty text.
        if (s.params.bpcListSelector == 0) {
            for (const camsim::HotPixel& p : camsim::HotPixels(camsim::Sensor::Ximea))
                text += std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
        }
        return text;
    }
    char buffer[64];
    double value = ValueOf(s, name.base);
    if (name.info.kind == Kind::Float)
        std::snprintf(buffer, sizeof buffer, "%g", value);
    else
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
    return buffer;
}

// With the lock held: a numeric read, forced values first.
XI_RETURN ReadNumber(const XiState& s, const Name& name, double& value)
{
    // A forced value is matched on the full name, so forcing "width" leaves "width:max" alone. It
    // is returned even for text parameters, before the text check refuses them.
    auto forced = s.forced.find(name.full);
    if (forced != s.forced.end()) {
        value = forced->second;
        return XI_OK;
    }
    if (name.info.kind == Kind::Text)
        return XI_PARAM_REFUSED;
    if (name.modifier.empty()) {
        value = ValueOf(s, name.base);
        return XI_OK;
    }
    Limits limits = LimitsOf(s, name.base);
    // A modifier reads the limits as they stand now, so width:max changes when offsetX or
    // downsampling changes.
    value = name.modifier == "min" ? limits.min : name.modifier == "max" ? limits.max : limits.inc;
    return XI_OK;
}

// With the lock held: validates and applies a numeric setting.
XI_RETURN WriteNumber(XiState& s, const Name& name, double value)
{
    // Modifiers, read-only and text parameters, NaN and infinity are refused before any setting
    // changes.
    if (!name.modifier.empty() || name.info.readOnly || name.info.kind == Kind::Text || !std::isfinite(value))
        return XI_PARAM_REFUSED;
    Params& p = s.params;
    Limits limits = LimitsOf(s, name.base);
    if (name.info.kind == Kind::Float) {
        // Float parameters are checked against the range only, with 1e-6 of slack and no increment
        // check. gain 40.0000005 passes; gain 40.01 is refused.
        if (value < limits.min - 1e-6 || value > limits.max + 1e-6)
            return XI_PARAM_REFUSED;
        if (name.base == "gain")
            p.gainDb = static_cast<float>(value);
        else if (name.base == "gammaY")
            p.gammaY = static_cast<float>(value);
        // Changing gain or gamma does not alter the frame timing, so the clock is left running as
        // it is.
        s.cv.notify_all();
        return XI_OK;
    }
    // Integers are rounded to nearest, then checked for range and for steps from the minimum. With
    // width's minimum 16 and step 4, 1000 passes since 984 % 4 == 0, but 1002 is refused.
    const long v = std::lround(value);
    if (v < limits.min || v > limits.max || (v - static_cast<long>(limits.min)) % static_cast<long>(limits.inc) != 0)
        return XI_PARAM_REFUSED;
    const int i = static_cast<int>(v);
    const std::string& b = name.base;
    if (b == "exposure") {
        p.exposureUs = i;
        TimingChanged(s);
    } else if (b == "new_process_chain_enable") {
        s.processChain = i;
    } else if (b == "buffer_policy") {
        p.bufferPolicy = i;
    } else if (b == "bpc") {
        p.bpc = i;
    } else if (b == "bpc_list_selector") {
        p.bpcListSelector = i;
    } else if (b == "downsampling") {
        // A new downsampling resets the region to the full binned size at the origin, so the old
        // region cannot exceed the new base. Setting the same value keeps the region.
        if (i != p.downsampling) {
            p.downsampling = i;
            p.offsetX = 0;
            p.offsetY = 0;
            p.width = FullWidth(i);
            p.height = FullHeight(i);
            TimingChanged(s);
        }
    } else if (b == "downsampling_type") {
        p.downsamplingType = i;
    } else if (b == "sensor_feature_selector") {
        p.featureSelector = i;
    } else if (b == "sensor_feature_value") {
        // Any feature slot may be written. Only the timing-mode slot changes the read-out time, so
        // only it restarts the clock.
        p.featureValue[p.featureSelector] = i;
        if (p.featureSelector == kTimingModeFeature)
            TimingChanged(s);
    } else if (b == "width") {
        p.width = i;
        TimingChanged(s);
    } else if (b == "height") {
        p.height = i;
        TimingChanged(s);
    } else if (b == "offsetX") {
        p.offsetX = i;
        TimingChanged(s);
    } else if (b == "offsetY") {
        p.offsetY = i;
        TimingChanged(s);
    } else if (b == "imgdataformat") {
        // A mono camera: the colour formats (2, 3, 4) do not exist.
        if (i != XI_MONO8 && i != XI_MONO16 && i != XI_RAW8 && i != XI_RAW16)
            return XI_PARAM_REFUSED;
        p.imgDataFormat = i;
    } else if (b == "output_bit_depth") {
        p.outputBitDepth = i;
    } else if (b == "image_data_bit_depth") {
        p.imageDataBitDepth = i;
    }
    return XI_OK;
}

// The common path of the setters and getters: handle 0 reaches only the
// library-wide parameters.
template <class Body>
XI_RETURN ParamCall(const char* call, HANDLE_XI handle, const char* text, Body body)
{
    // Every parameter call goes through here: the injected delay, then parsing, fault injection,
    // the handle check and the body under the lock, then the log.
    XiState& s = Device();
    Name name;
    XI_RETURN result = XI_OK;
    bool dead = false;
    // A slow driver: the wait comes before the call does anything, with no
    // lock held, so other threads' calls go on meanwhile.
    if (auto ms = s.delays.Take(call, text ? text : ""))
        std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
    {
        std::lock_guard lock(s.mutex);
        result = ParseName(text, name);
        // When the fault table yields a status for this call and name, it replaces the result,
        // even a parse error, and the body does not run.
        if (auto fault = s.faults.Take(call, text ? text : "")) {
            result = *fault;
        } else if (result == XI_OK) {
            const bool open = s.handles.count(reinterpret_cast<std::uintptr_t>(handle)) != 0;
            // A global parameter works with a null handle or an open one. A closed non-null handle
            // falls through to CheckHandle and gets XI_INVALID_HANDLE. The global path skips the
            // lost-device check.
            if (name.info.global && (handle == nullptr || open)) {
                result = body(s, name);  // library-wide: no device needed
            } else if ((result = CheckHandle(s, handle, dead)) == XI_OK) {
                result = body(s, name);
            }
        }
    }
    return Logged(call, text ? text : "", handle, result, dead);
}

}  // namespace

// ---- The library ----------------------------------------------------------------

XI_RETURN xiGetNumberDevices(DWORD* count)
{
    // A pending fault is returned before count is checked. The count is 1 only for a present
    // device that is not lost.
    XiState& s = Device();
    XI_RETURN result = XI_OK;
    {
        std::lock_guard lock(s.mutex);
        if (auto fault = s.faults.Take("xiGetNumberDevices"))
            result = *fault;
        else if (count == nullptr)
            result = XI_PARAM_REFUSED;
        else
            *count = (Present(s) && !s.lost) ? 1 : 0;
    }
    return Logged("xiGetNumberDevices", {}, nullptr, result, false);
}

// Only index 0 of a present, not lost device opens. The first open resets the shared state; later
// opens join it as it stands, even mid-acquisition.
XI_RETURN xiOpenDevice(DWORD deviceIndex, HANDLE_XI* handle)
{
    XiState& s = Device();
    XI_RETURN result = XI_OK;
    HANDLE_XI opened = nullptr;
    {
        std::lock_guard lock(s.mutex);
        if (auto fault = s.faults.Take("xiOpenDevice")) {
            result = *fault;
        } else if (handle == nullptr || deviceIndex != 0 || !Present(s)) {
            result = XI_PARAM_REFUSED;
        } else if (s.lost) {
            result = XI_DEVICE_LOST;
        } else {
            if (s.handles.empty()) {
                // A first open finds the camera at its defaults.
                s.params = Params{};
                s.acquiring = false;
                s.clock = camsim::FrameClock{};
                // The test's manual-frame setting outlives the clock being replaced.
                s.clock.SetManual(s.manual);
                s.delivered = 0;
            }
            std::uintptr_t id = s.nextHandle++;
            s.handles.insert(id);
            opened = reinterpret_cast<HANDLE_XI>(id);
            *handle = opened;
        }
    }
    // The scene is prepared after the lock is released, and only on success.
    if (result == XI_OK)
        camsim::PrepareScene(camsim::Sensor::Ximea);
    return Logged("xiOpenDevice", {}, opened, result, false);
}

// Closing the last handle stops acquisition. The notify wakes grabs on the closed handle, which
// then return XI_INVALID_HANDLE. A lost device still removes the handle but reports
// XI_DEVICE_LOST.
XI_RETURN xiCloseDevice(HANDLE_XI handle)
{
    XiState& s = Device();
    XI_RETURN result = XI_OK;
    bool dead = false;
    {
        std::lock_guard lock(s.mutex);
        if (auto fault = s.faults.Take("xiCloseDevice")) {
            result = *fault;
        } else if (s.handles.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) {
            dead = true;
            result = XI_INVALID_HANDLE;
        } else {
            if (s.handles.empty()) {
                s.acquiring = false;
                s.clock.Stop(camsim::NowUs());
            }
            s.cv.notify_all();
            result = s.lost ? XI_DEVICE_LOST : XI_OK;
        }
    }
    return Logged("xiCloseDevice", {}, handle, result, dead);
}

namespace {

// Starting and stopping: one acquisition for every handle of the device.
XI_RETURN SwitchAcquisition(const char* call, HANDLE_XI handle, bool on)
{
    // A start while acquiring, or a stop while stopped, changes nothing and returns XI_OK. Start
    // fixes the period from the settings at that moment.
    XiState& s = Device();
    XI_RETURN result = XI_OK;
    bool dead = false;
    {
        std::lock_guard lock(s.mutex);
        if (auto fault = s.faults.Take(call)) {
            result = *fault;
        } else if ((result = CheckHandle(s, handle, dead)) == XI_OK && s.acquiring != on) {
            s.acquiring = on;
            if (on)
                s.clock.Start(camsim::NowUs(), PeriodUs(s.params));
            else
                s.clock.Stop(camsim::NowUs());
            s.cv.notify_all();
        }
    }
    return Logged(call, {}, handle, result, dead);
}

}  // namespace

XI_RETURN xiStartAcquisition(HANDLE_XI handle)
{
    return SwitchAcquisition("xiStartAcquisition", handle, true);
}

XI_RETURN xiStopAcquisition(HANDLE_XI handle)
{
    return SwitchAcquisition("xiStopAcquisition", handle, false);
}

XI_RETURN xiGetImage(HANDLE_XI handle, DWORD timeoutMs, XI_IMG* image)
{
    XiState& s = Device();
    XI_RETURN result = XI_OK;
    bool dead = false;
    camsim::RenderJob job;
    std::size_t bytes = 0;
    camsim::Frame frame;
    int format = XI_MONO8;
    {
        std::unique_lock lock(s.mutex);
        if (auto fault = s.faults.Take("xiGetImage")) {
            result = *fault;
        } else if ((result = CheckHandle(s, handle, dead)) != XI_OK) {
            // as judged
        } else if (image == nullptr) {
            result = XI_PARAM_REFUSED;
        } else {
            // A timeout of 0 gives one pass: a frame that is ready is returned, otherwise
            // XI_TIMEOUT.
            const std::int64_t deadline = camsim::NowUs() + std::int64_t(timeoutMs) * 1000;
            const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(handle);
            // Counted so that tests can see how many grabs are blocked (WaitingGrabs).
            ++s.waiting;
            for (;;) {
                const std::int64_t now = camsim::NowUs();
                // The order of checks matters. A lost device or closed handle ends the wait first.
                // A ready frame is returned even when the deadline has passed.
                if (s.lost) {
                    result = XI_DEVICE_LOST;
                    break;
                }
                if (s.handles.count(id) == 0) {
                    result = XI_INVALID_HANDLE;
                    break;
                }
                // The clock is asked with the number of the last delivered frame. Nothing is taken
                // while grabs are blocked or acquisition is stopped.
                if (!s.blocked && s.acquiring && s.clock.Newest(now, s.delivered, &frame))
                    break;
                if (now >= deadline) {
                    result = XI_TIMEOUT;
                    break;
                }
                // The loop sleeps until the earlier of the deadline and the next frame completion.
                // Calls that notify the condition variable wake it early to re-check.
                std::int64_t wake = deadline;
                if (!s.blocked && s.acquiring)
                    wake = std::min(wake, s.clock.NextCompletion(now));
                camsim::WaitUntil(s.cv, lock, wake);
            }
            --s.waiting;
            if (result == XI_OK) {
                // Recorded under the lock before the buffer check, so a grab that then fails with
                // XI_BUFFER_TOO_SMALL still counts its frame as delivered.
                s.delivered = frame.number;
                // The job copies every setting under the lock, so parameter changes made while the
                // frame is drawn do not affect it.
                const Params& p = s.params;
                job.sensor = camsim::Sensor::Ximea;
                job.binning = p.downsampling;
                job.x0 = p.offsetX;
                job.y0 = p.offsetY;
                job.width = p.width;
                job.height = p.height;
                format = p.imgDataFormat;
                job.bytesPerSample = SixteenBit(format) ? 2 : 1;
                // Hot pixels appear only while bad-pixel correction is off.
                job.hotPixels = p.bpc == 0;
                job.exposure.seconds = p.exposureUs / 1e6;
                job.exposure.gainDb = p.gainDb;
                job.exposure.gamma = p.gammaY;
                job.frameTimeUs = frame.timeUs;
                job.stamp = frame.stamp;
                bytes = camsim::FrameBytes(job);
                if (image->bp == nullptr || image->bp_size < bytes)
                    result = XI_BUFFER_TOO_SMALL;
            }
        }
    }
    if (result == XI_OK) {
        // Drawn outside the lock: the settings are the job's copy.
        camsim::RenderFrame(job, static_cast<std::uint8_t*>(image->bp));
        image->bp_size = static_cast<DWORD>(bytes);
        image->width = static_cast<DWORD>(job.width);
        image->height = static_cast<DWORD>(job.height);
        image->frm = static_cast<XI_IMG_FORMAT>(format);
        image->nframe = static_cast<DWORD>(frame.number);
        // Example: a frame time of 2500000 µs gives tsSec 2 and tsUSec 500000.
        image->tsSec = static_cast<DWORD>(frame.timeUs / 1000000);
        image->tsUSec = static_cast<DWORD>(frame.timeUs % 1000000);
        // Converting the job's seconds back and rounding recovers the integer exposure in
        // microseconds.
        image->exposureUs = static_cast<DWORD>(std::lround(job.exposure.seconds * 1e6));
        image->gainDb = static_cast<float>(job.exposure.gainDb);
        image->downsampling = static_cast<DWORD>(job.binning);
        image->offsetX = static_cast<DWORD>(job.x0);
        image->offsetY = static_cast<DWORD>(job.y0);
    }
    return Logged("xiGetImage", {}, handle, result, dead);
}

XI_RETURN xiSetParamInt(HANDLE_XI handle, const char* name, int value)
{
    return ParamCall("xiSetParamInt", handle, name,
                     [&](XiState& s, const Name& n) { return WriteNumber(s, n, value); });
}

XI_RETURN xiSetParamFloat(HANDLE_XI handle, const char* name, float value)
{
    return ParamCall("xiSetParamFloat", handle, name,
                     [&](XiState& s, const Name& n) { return WriteNumber(s, n, value); });
}

XI_RETURN xiSetParam(HANDLE_XI handle, const char* name, void* value, DWORD size, XI_PRM_TYPE type)
{
    // Integers and floats need at least 4 bytes and are copied out with memcpy, so the caller's
    // pointer need not be aligned. Every other type is refused.
    return ParamCall("xiSetParam", handle, name, [&](XiState& s, const Name& n) -> XI_RETURN {
        if (value == nullptr)
            return XI_PARAM_REFUSED;
        if (type == xiTypeInteger || type == xiTypeFloat) {
            if (size < 4)
                return XI_BUFFER_TOO_SMALL;
            if (type == xiTypeInteger) {
                int v;
                std::memcpy(&v, value, sizeof v);
                return WriteNumber(s, n, v);
            }
            float f;
            std::memcpy(&f, value, sizeof f);
            return WriteNumber(s, n, f);
        }
        return XI_PARAM_REFUSED;  // no parameter takes text
    });
}

namespace {

// A number read into the caller's variable only when the read succeeds: a
// failed read keeps the value the caller preset.
template <class T>
XI_RETURN ReadInto(const char* call, HANDLE_XI handle, const char* name, T* value)
{
    // The value is converted with static_cast. An integer read of a float truncates toward zero: a
    // frame rate of 6.08 is read as 6.
    return ParamCall(call, handle, name, [&](XiState& s, const Name& n) -> XI_RETURN {
        if (value == nullptr)
            return XI_PARAM_REFUSED;
        double v = 0;
        XI_RETURN r = ReadNumber(s, n, v);
        if (r == XI_OK)
            *value = static_cast<T>(v);
        return r;
    });
}

}  // namespace

XI_RETURN xiGetParamInt(HANDLE_XI handle, const char* name, int* value)
{
    return ReadInto("xiGetParamInt", handle, name, value);
}

XI_RETURN xiGetParamFloat(HANDLE_XI handle, const char* name, float* value)
{
    return ReadInto("xiGetParamFloat", handle, name, value);
}

XI_RETURN xiGetParamString(HANDLE_XI handle, const char* name, void* buffer, DWORD size)
{
    // A zero size is refused. Otherwise the text is cut to size - 1 characters and terminated,
    // with no error for the cut: with size 4, "MR16000MU" arrives as "MR1". Numbers with a
    // modifier and forced values are printed with "%g".
    return ParamCall("xiGetParamString", handle, name, [&](XiState& s, const Name& n) -> XI_RETURN {
        if (buffer == nullptr)
            return XI_PARAM_REFUSED;
        if (size == 0)
            return XI_BUFFER_TOO_SMALL;
        std::string text;
        auto forced = s.forced.find(n.full);
        if (forced != s.forced.end()) {
            char number[64];
            std::snprintf(number, sizeof number, "%g", forced->second);
            text = number;
        } else if (n.modifier.empty()) {
            text = TextOf(s, n);
        } else {
            double v = 0;
            ReadNumber(s, n, v);
            char number[64];
            std::snprintf(number, sizeof number, "%g", v);
            text = number;
        }
        std::size_t length = std::min<std::size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), length);
        static_cast<char*>(buffer)[length] = '\0';
        return XI_OK;
    });
}

// ---- Test controls ----------------------------------------------------------------

namespace xisim {

// Returns the device to its starting state and drops every handle. nextHandle and waiting are left
// alone, so grabs in progress wake, find their handle gone and return XI_INVALID_HANDLE.
void Reset()
{
    XiState& s = Device();
    std::lock_guard lock(s.mutex);
    s.params = Params{};
    s.acquiring = false;
    s.clock = camsim::FrameClock{};
    s.delivered = 0;
    s.handles.clear();
    s.lost = false;
    s.blocked = false;
    s.manual = false;
    s.processChain = 0;
    s.present.reset();
    s.forced.clear();
    s.faults.Clear();
    s.delays.Clear();
    s.cv.notify_all();
}

// The override holds until Reset, and xiGetNumberDevices and xiOpenDevice consult it.
void SetDevicePresent(bool present)
{
    XiState& s = Device();
    std::lock_guard lock(s.mutex);
    s.present = present;
}

// The calls without a parameter name look up faults by call alone, which this entry with an empty
// name serves.
void FailCall(const std::string& call, int status, int times)
{
    Device().faults.Add(call, {}, status, times);
}

void FailParam(const std::string& call, const std::string& name, int status, int times)
{
    Device().faults.Add(call, name, status, times);
}

void DelayParam(const std::string& call, const std::string& name, int milliseconds, int times)
{
    Device().delays.Add(call, name, milliseconds, times);
}

// The name is matched in full, modifier included, against every numeric and string read.
void ForceRead(const std::string& name, double value)
{
    XiState& s = Device();
    std::lock_guard lock(s.mutex);
    s.forced[name] = value;
}

void ClearForcedReads()
{
    XiState& s = Device();
    std::lock_guard lock(s.mutex);
    s.forced.clear();
}

// While blocked, grabs ignore ready frames and wait out their deadline. The notify lets them
// re-check at once after unblocking.
void SetGrabsBlocked(bool blocked)
{
    XiState& s = Device();
    std::lock_guard lock(s.mutex);
    s.blocked = blocked;
    s.cv.notify_all();
}

// Handles stay open, but every handle call and grab now returns XI_DEVICE_LOST and devices are
// counted as 0. Only Reset clears the loss.
void LoseDevice()
{
    XiState& s = Device();
    std::lock_guard lock(s.mutex);
    s.lost = true;
    s.acquiring = false;
    s.clock.Stop(camsim::NowUs());
    s.cv.notify_all();
}

// Also stored in the state so that the clock made by a later first open takes the same mode.
void SetManualFrames(bool manual)
{
    XiState& s = Device();
    std::lock_guard lock(s.mutex);
    s.manual = manual;
    s.clock.SetManual(manual);
    s.cv.notify_all();
}

namespace {
// Refused while not acquiring or lost. Otherwise it returns what the clock reports for the
// trigger, and the notify lets a waiting grab collect the frame.
bool Trigger(std::optional<std::uint32_t> stamp)
{
    XiState& s = Device();
    std::lock_guard lock(s.mutex);
    if (!s.acquiring || s.lost)
        return false;
    bool done = s.clock.Trigger(camsim::NowUs(), stamp);
    s.cv.notify_all();
    return done;
}
}  // namespace

bool TriggerFrame()
{
    return Trigger(std::nullopt);
}

bool TriggerStampedFrame(std::uint32_t stamp)
{
    return Trigger(stamp);
}

// A snapshot of the settings taken under the lock; timingMode is the feature slot that ReadoutUs
// consults.
DeviceState State()
{
    XiState& s = Device();
    std::lock_guard lock(s.mutex);
    const Params& p = s.params;
    DeviceState d;
    d.exposureUs = p.exposureUs;
    d.gainDb = p.gainDb;
    d.gammaY = p.gammaY;
    d.bufferPolicy = p.bufferPolicy;
    d.bpc = p.bpc;
    d.bpcListSelector = p.bpcListSelector;
    d.downsampling = p.downsampling;
    d.downsamplingType = p.downsamplingType;
    d.sensorFeatureSelector = p.featureSelector;
    d.timingMode = p.featureValue[kTimingModeFeature];
    d.width = p.width;
    d.height = p.height;
    d.offsetX = p.offsetX;
    d.offsetY = p.offsetY;
    d.imgDataFormat = p.imgDataFormat;
    d.outputBitDepth = p.outputBitDepth;
    d.imageDataBitDepth = p.imageDataBitDepth;
    d.acquiring = s.acquiring;
    return d;
}

int OpenHandles()
{
    XiState& s = Device();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.handles.size());
}

// There is one device, so it counts as open whenever any handle is.
int OpenDevices()
{
    return OpenHandles() > 0 ? 1 : 0;
}

int WaitingGrabs()
{
    XiState& s = Device();
    std::lock_guard lock(s.mutex);
    return s.waiting;
}

int ProcessChainSetting()
{
    XiState& s = Device();
    std::lock_guard lock(s.mutex);
    return s.processChain;
}

std::uint64_t FramesDelivered()
{
    XiState& s = Device();
    std::lock_guard lock(s.mutex);
    return s.delivered;
}

// The same period the clock is started with, computed from the current settings.
std::int64_t FramePeriodUs()
{
    XiState& s = Device();
    std::lock_guard lock(s.mutex);
    return PeriodUs(s.params);
}

}  // namespace xisim
