#pragma once
// The simulated cameras behind our two camera libraries (xiApi.h and
// tisgrabber.h): which cameras are attached, the simulated clock, the frame
// clock of a stream, injected failures and the call log. The scene and the
// frame rendering are in SimScene.h. Tests drive all of it through xiSim.h
// and tisSim.h; the program only ever sees the two libraries.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace camsim {

// ---- Attached cameras -------------------------------------------------------

struct AttachedCameras {
    bool tis = true;
    bool ximea = true;
    bool operator==(const AttachedCameras&) const = default;
};

// Reads a value of HALVORN_CAMERAS. Null (unset): both cameras. Otherwise a
// comma list of "tis" and "ximea", case and surrounding blanks ignored; any
// other word, "none" among them, attaches nothing, so "none" or an empty
// value attach no camera at all.
AttachedCameras ParseCamerasVariable(const char* value);
// The choice of the environment as it is now.
AttachedCameras CamerasFromEnvironment();

// ---- Simulated time ---------------------------------------------------------

// Microseconds on the cameras' clock: real monotonic time by default; a test
// may stop it and move it by hand. Switch clocks only while no camera call
// is waiting.
std::int64_t NowUs();
void UseManualClock(std::int64_t startUs = 0);
void AdvanceClockUs(std::int64_t us);
void UseRealClock();
bool ManualClockInUse();

constexpr std::int64_t kForever = INT64_MAX;

// Waits until `cv` is notified or the clock reaches `deadlineUs` (kForever:
// only a notification ends it). Wake-ups may be spurious: callers re-check
// their condition. With the manual clock the wait returns after at most one
// millisecond of real time so that the caller sees the moved clock.
void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::int64_t deadlineUs);

// ---- Frame clock ------------------------------------------------------------

// One delivered or deliverable frame of a stream.
struct Frame {
    std::uint64_t number = 0;          // 1, 2, ... over the life of the device
    std::int64_t timeUs = 0;           // when its exposure completed
    std::optional<std::uint32_t> stamp;  // a test's stamped frame
};

// The timing of one stream. Clock-driven: frame k after a start completes at
// start + k x period. Manual (tests): a frame completes only when triggered.
// Frames completed before a start or restart are never handed out, so a
// changed setting is never seen in a frame exposed before it. Not locked:
// its owner's lock guards it.
class FrameClock {
public:
    void SetManual(bool manual) { manual_ = manual; }
    bool Manual() const { return manual_; }
    bool Running() const { return running_; }
    std::int64_t PeriodUs() const { return periodUs_; }

    // Starts a stopped stream (a running one keeps its timing).
    void Start(std::int64_t now, std::int64_t periodUs);
    void Stop(std::int64_t now);
    // A running stream starts over with a new period: frames in flight and
    // frames not yet taken are dropped. A stopped one only keeps the period.
    void Restart(std::int64_t now, std::int64_t periodUs);
    // Manual frames: completes one frame now (only while running).
    bool Trigger(std::int64_t now, std::optional<std::uint32_t> stamp);

    // Number of the newest completed frame (0 before any).
    std::uint64_t Completed(std::int64_t now) const;
    // The newest completed frame numbered above `after`, if any.
    bool Newest(std::int64_t now, std::uint64_t after, Frame* frame) const;
    // When the next frame completes; kForever when stopped or manual.
    std::int64_t NextCompletion(std::int64_t now) const;

private:
    bool manual_ = false;
    bool running_ = false;
    std::int64_t t0_ = 0;
    std::int64_t periodUs_ = 1000000;
    std::uint64_t base_ = 0;       // frames completed before the current start
    std::uint64_t triggered_ = 0;  // manual: frames completed in all
    std::int64_t triggerTime_ = 0;
    std::optional<std::uint32_t> triggerStamp_;
};

// ---- Injected failures ------------------------------------------------------

// Failures a test asks for: a call (optionally only for one parameter,
// property or format name) returns the given status instead of doing its
// work, `times` times or for ever (-1). Thread-safe.
class FaultTable {
public:
    void Add(const std::string& call, const std::string& name, int status, int times);
    // The status to return for this call, consuming one use.
    std::optional<int> Take(const std::string& call, const std::string& name = {});
    void Clear();

private:
    struct Entry {
        std::string call;
        std::string name;  // empty: any
        int status = 0;
        int remaining = -1;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// ---- Call log ---------------------------------------------------------------

enum class Library { Xi, Tis };

struct CallRecord {
    Library library = Library::Xi;
    std::string call;        // "xiGetImage", "IC_SnapImage", ...
    std::string name;        // parameter, property, format or model name
    std::uint64_t handle = 0;  // device handle or grabber, as a number
    int result = 0;
    bool deadHandle = false;  // made on a null, closed or released handle
};

// Every call of both libraries is recorded. The log keeps the most recent
// records (enough for any test); the counts cover every call since the last
// clear. Thread-safe.
void LogCall(CallRecord record);
std::vector<CallRecord> CallLog();
std::size_t CallCount(const std::string& call, const std::string& name = {});
std::size_t DeadHandleCalls();
void ClearCallLog();
// Called (on the calling thread, no lock held) for every call made on a
// dead handle: a test fixture can fail the test there.
void SetDeadHandleHook(std::function<void(const CallRecord&)> hook);

// Restores the real clock and empties the call log and the dead-handle hook.
void ResetShared();

}  // namespace camsim
