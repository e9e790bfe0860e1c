/*
 * Simulates the shared side of a camera library. It reads which cameras are attached from an
 * environment variable and keeps a microsecond clock that can switch between real time and manual
 * stepping. A FrameClock counts completed frames either from elapsed time or from triggers. A
 * FaultTable holds injected failure statuses, and a bounded call log keeps per-call counters. The
 * clock functions share two atomics, and FrameClock takes each `now` from its caller rather than
 * reading a clock itself. ResetShared restores the real clock, empties the log and drops the hook.
 */
#include "platform/xiapi/CameraSim.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <utility>

namespace camsim {

// ---- Attached cameras -------------------------------------------------------

AttachedCameras ParseCamerasVariable(const char* value)
{
    // An unset variable yields a default-constructed AttachedCameras, while any string, even an
    // empty one, starts from both cameras off.
    if (value == nullptr)
        return {};
    AttachedCameras cameras{false, false};
    std::string text(value);
    std::size_t start = 0;
    // The `<=` lets the text after the last comma count as a word, so "tis, XIMEA" gives "tis" and
    // "ximea". The loop ends once start passes the end at size + 1.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        std::string word;
        // Whitespace is dropped anywhere in a word, so "xi mea" still matches. Empty or unknown
        // words are ignored.
        for (std::size_t i = start; i < comma; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (!std::isspace(c))
                word.push_back(static_cast<char>(std::tolower(c)));
        }
        if (word == "tis")
            cameras.tis = true;
        else if (word == "ximea")
            cameras.ximea = true;
        start = comma + 1;
    }
    return cameras;
}

AttachedCameras CamerasFromEnvironment()
{
    return ParseCamerasVariable(std::getenv("HALVORN_CAMERAS"));
}

// ---- Simulated time ---------------------------------------------------------

namespace {

using SteadyClock = std::chrono::steady_clock;

const SteadyClock::time_point& ClockOrigin()
{
    // The origin is fixed on first use, so real time counts from then.
    static const SteadyClock::time_point origin = SteadyClock::now();
    return origin;
}

std::atomic<bool> g_manual{false};
std::atomic<std::int64_t> g_manualNow{0};

std::int64_t RealNowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - ClockOrigin()).count();
}

}  // namespace

std::int64_t NowUs()
{
    if (g_manual.load(std::memory_order_acquire))
        return g_manualNow.load(std::memory_order_acquire);
    return RealNowUs();
}

void UseManualClock(std::int64_t startUs)
{
    // The start value is stored before the flag, so a reader that sees the flag with acquire also
    // sees that value.
    g_manualNow.store(startUs, std::memory_order_release);
    g_manual.store(true, std::memory_order_release);
}

void AdvanceClockUs(std::int64_t us)
{
    g_manualNow.fetch_add(us, std::memory_order_acq_rel);
}

void UseRealClock()
{
    g_manual.store(false, std::memory_order_release);
}

bool ManualClockInUse()
{
    return g_manual.load(std::memory_order_acquire);
}

void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::int64_t deadlineUs)
{
    if (g_manual.load(std::memory_order_acquire)) {
        // In manual mode this waits at most 1 ms of real time and returns even if the deadline was
        // not reached. Callers must loop and re-check, and kForever is compared as a plain number
        // here.
        if (NowUs() < deadlineUs)
            cv.wait_for(lock, std::chrono::milliseconds(1));
        return;
    }
    if (deadlineUs == kForever) {
        cv.wait(lock);
        return;
    }
    std::int64_t now = RealNowUs();
    if (deadlineUs <= now)
        return;
    cv.wait_until(lock, ClockOrigin() + std::chrono::microseconds(deadlineUs));
}

// ---- Frame clock ------------------------------------------------------------

void FrameClock::Start(std::int64_t now, std::int64_t periodUs)
{
    if (running_)
        return;
    // Frames completed so far are folded into base_ before running_ is set, and a Start while
    // already running keeps the current phase.
    base_ = Completed(now);
    running_ = true;
    t0_ = now;
    periodUs_ = std::max<std::int64_t>(1, periodUs);
}

void FrameClock::Stop(std::int64_t now)
{
    if (!running_)
        return;
    base_ = Completed(now);
    running_ = false;
}

void FrameClock::Restart(std::int64_t now, std::int64_t periodUs)
{
    periodUs = std::max<std::int64_t>(1, periodUs);
    if (!running_) {
        periodUs_ = periodUs;
        return;
    }
    // This folds in the elapsed frames and re-phases at now. With t0 0, period 1000 and now 2500,
    // base_ grows by 2 and the next completion is 3500.
    base_ = Completed(now);
    t0_ = now;
    periodUs_ = periodUs;
}

bool FrameClock::Trigger(std::int64_t now, std::optional<std::uint32_t> stamp)
{
    if (!running_ || !manual_)
        return false;
    // Each trigger adds exactly one frame on top of whichever is larger, earlier triggers or
    // base_.
    triggered_ = std::max(triggered_, base_) + 1;
    triggerTime_ = now;
    triggerStamp_ = stamp;
    return true;
}

std::uint64_t FrameClock::Completed(std::int64_t now) const
{
    if (manual_)
        return std::max(triggered_, base_);
    if (!running_ || now < t0_)
        return base_;
    // With base 5, t0 1000, period 250 and now 1600, (600 / 250) = 2 frames give 7.
    return base_ + static_cast<std::uint64_t>((now - t0_) / periodUs_);
}

bool FrameClock::Newest(std::int64_t now, std::uint64_t after, Frame* frame) const
{
    std::uint64_t newest = Completed(now);
    // Only a frame completed after the current base and after `after` is reported.
    if (newest <= base_ || newest <= after)
        return false;
    frame->number = newest;
    if (manual_) {
        frame->timeUs = triggerTime_;
        frame->stamp = triggerStamp_;
    } else {
        // This is the completion time of the newest frame: in the example above, 1000 + (7 − 5) ×
        // 250 = 1500.
        frame->timeUs = t0_ + static_cast<std::int64_t>(newest - base_) * periodUs_;
        frame->stamp.reset();
    }
    return true;
}

std::int64_t FrameClock::NextCompletion(std::int64_t now) const
{
    if (!running_ || manual_)
        return kForever;
    if (now < t0_)
        return t0_ + periodUs_;
    // The result is the next boundary strictly after now, so both now 1500 and now 1600 give 1000
    // + 3 × 250 = 1750.
    return t0_ + ((now - t0_) / periodUs_ + 1) * periodUs_;
}

// ---- Injected failures ------------------------------------------------------

void FaultTable::Add(const std::string& call, const std::string& name, int status, int times)
{
    // A count of zero adds nothing, and any negative count is stored as -1, meaning unlimited.
    if (times == 0)
        return;
    std::lock_guard lock(mutex_);
    entries_.push_back({call, name, status, times < 0 ? -1 : times});
}

std::optional<int> FaultTable::Take(const std::string& call, const std::string& name)
{
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // The first matching entry in the order added wins, and an entry with an empty name
        // matches every name.
        if (it->call != call || (!it->name.empty() && it->name != name))
            continue;
        int status = it->status;
        // Unlimited entries are never removed, while counted ones are erased when their last use
        // is taken.
        if (it->remaining > 0 && --it->remaining == 0)
            entries_.erase(it);
        return status;
    }
    return std::nullopt;
}

void FaultTable::Clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

// ---- Call log ---------------------------------------------------------------

namespace {

constexpr std::size_t kLogCapacity = 20000;

struct LogState {
    std::mutex mutex;
    std::deque<CallRecord> records;
    std::map<std::string, std::size_t> callCounts;
    std::map<std::pair<std::string, std::string>, std::size_t> nameCounts;
    std::size_t deadCalls = 0;
    std::function<void(const CallRecord&)> deadHook;
};

LogState& Log()
{
    static LogState* state = new LogState;  // kept for threads still calling at exit
    return *state;
}

}  // namespace

void LogCall(CallRecord record)
{
    LogState& log = Log();
    // The hook is copied under the lock and run after it is released, so the hook may itself call
    // these log functions.
    std::function<void(const CallRecord&)> hook;
    {
        std::lock_guard lock(log.mutex);
        ++log.callCounts[record.call];
        if (!record.name.empty())
            ++log.nameCounts[{record.call, record.name}];
        if (record.deadHandle) {
            ++log.deadCalls;
            hook = log.deadHook;
        }
        // At most 20000 records are kept, dropping the oldest, while the counters keep growing.
        if (log.records.size() == kLogCapacity)
            log.records.pop_front();
        log.records.push_back(record);
    }
    if (hook)
        hook(record);
}

std::vector<CallRecord> CallLog()
{
    LogState& log = Log();
    std::lock_guard lock(log.mutex);
    return {log.records.begin(), log.records.end()};
}

std::size_t CallCount(const std::string& call, const std::string& name)
{
    LogState& log = Log();
    std::lock_guard lock(log.mutex);
    // An empty name returns the total for the call across all names.
    if (name.empty()) {
        auto it = log.callCounts.find(call);
        return it == log.callCounts.end() ? 0 : it->second;
    }
    auto it = log.nameCounts.find({call, name});
    return it == log.nameCounts.end() ? 0 : it->second;
}

std::size_t DeadHandleCalls()
{
    LogState& log = Log();
    std::lock_guard lock(log.mutex);
    return log.deadCalls;
}

void ClearCallLog()
{
    LogState& log = Log();
    std::lock_guard lock(log.mutex);
    // The dead-handle hook survives this; ResetShared clears it too.
    log.records.clear();
    log.callCounts.clear();
    log.nameCounts.clear();
    log.deadCalls = 0;
}

void SetDeadHandleHook(std::function<void(const CallRecord&)> hook)
{
    LogState& log = Log();
    std::lock_guard lock(log.mutex);
    log.deadHook = std::move(hook);
}

void ResetShared()
{
    UseRealClock();
    ClearCallLog();
    SetDeadHandleHook({});
}

}  // namespace camsim
