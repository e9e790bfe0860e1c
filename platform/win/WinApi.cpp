/*
 * Implements a few system calls on top of the C++ and POSIX libraries, each routed through an
 * optional replacement hook. Every call copies its hook under one shared mutex, calls it outside
 * the lock, and falls back to the real thing when the hook is empty. FakeClock installs the sleep
 * and tick hooks with a weak reference to its own state. Once the clock is gone, the hooks it left
 * do nothing and read 0.
 */
#include "platform/win/WinApi.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// This one mutex guards all four hook slots.
std::mutex& HookMutex()
{
    static std::mutex m;
    return m;
}
win::SleepHook& SleepHookRef()
{
    static win::SleepHook h;
    return h;
}
win::TickSource& TickSourceRef()
{
    static win::TickSource s;
    return s;
}
win::DirectorySource& DirectorySourceRef()
{
    static win::DirectorySource s;
    return s;
}
win::TimeOfDaySource& TimeOfDaySourceRef()
{
    static win::TimeOfDaySource s;
    return s;
}

}  // namespace

void Sleep(DWORD milliseconds)
{
    win::SleepHook hook;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        // The hook is copied and the lock released before calling it, so a long sleep never holds
        // up the setters or other threads.
        hook = SleepHookRef();
    }
    if (hook) {
        hook(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetTickCount()
{
    win::TickSource source;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        source = TickSourceRef();
    }
    if (source) return source();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The steady clock's milliseconds are truncated to 32 bits, which makes the value wrap.
    return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer)
{
    win::DirectorySource source;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        source = DirectorySourceRef();
    }
    std::string dir;
    if (source) {
        dir = source();
    } else {
        // No fixed buffer: the C library sizes it to the folder.
        std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
        if (!cwd) return 0;
        dir = cwd.get();
    }
    if (dir.empty()) return 0;
    // For "/home" (5 characters, 6 with NUL), a buffer length of 5 returns 6 and writes nothing,
    // while a length of 6 writes and returns 5. A null buffer also returns the size needed.
    if (dir.size() + 1 > bufferLength || !buffer) return DWORD(dir.size() + 1);
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return DWORD(dir.size());
}

double TimeOfDay()
{
    win::TimeOfDaySource source;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        source = TimeOfDaySourceRef();
    }
    double seconds = 0;
    if (source) {
        seconds = source();
    } else {
        const auto now = std::chrono::system_clock::now();
        const std::time_t whole = std::chrono::system_clock::to_time_t(now);
        std::tm local{};
        // localtime_r fills a caller-owned struct, so threads do not share a result.
        localtime_r(&whole, &local);
        // This is the part of now past the whole second that to_time_t kept.
        const double fraction =
            std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(whole)).count();
        seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
    }
    // For example, 12:00:00 gives 43200 / 86400 = 0.5.
    return seconds / 86400.0;
}

DWORD GetFileAttributesA(LPCSTR path)
{
    struct stat st {};
    if (path == nullptr || *path == '\0' || ::stat(path, &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    // Any existing path that is not a directory reports FILE_ATTRIBUTE_NORMAL.
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL CreateDirectoryA(LPCSTR path, void* securityAttributes)
{
    (void)securityAttributes;
    if (path == nullptr || *path == '\0')
        return FALSE;
    // Mode 0777 is further reduced by the process umask.
    return ::mkdir(path, 0777) == 0 ? TRUE : FALSE;
}

namespace win {

void SetSleepHook(SleepHook hook)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    SleepHookRef() = std::move(hook);
}

void SetTickSource(TickSource source)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    TickSourceRef() = std::move(source);
}

void SetCurrentDirectorySource(DirectorySource source)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    DirectorySourceRef() = std::move(source);
}

void SetTimeOfDaySource(TimeOfDaySource source)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    TimeOfDaySourceRef() = std::move(source);
}

struct FakeClock::State {
    mutable std::mutex m;
    DWORD now = 0;
    std::vector<DWORD> sleeps;
};

FakeClock::FakeClock(DWORD start) : state_(std::make_shared<State>())
{
    state_->now = start;
    std::weak_ptr<State> weak = state_;
    // Each sleep advances the fake time by its length and records it, without waiting.
    SetSleepHook([weak](DWORD ms) {
        if (auto s = weak.lock()) {
            std::lock_guard<std::mutex> lock(s->m);
            s->now += ms;
            s->sleeps.push_back(ms);
        }
    });
    SetTickSource([weak]() -> DWORD {
        if (auto s = weak.lock()) {
            std::lock_guard<std::mutex> lock(s->m);
            return s->now;
        }
        // Once the clock's state is gone, the tick source reads 0.
        return 0;
    });
    installed_ = true;
}

FakeClock::~FakeClock()
{
    Restore();
}

DWORD FakeClock::Now() const
{
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->now;
}

void FakeClock::Advance(DWORD milliseconds)
{
    std::lock_guard<std::mutex> lock(state_->m);
    // Advance moves the time without adding to the recorded sleeps.
    state_->now += milliseconds;
}

std::vector<DWORD> FakeClock::Sleeps() const
{
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->sleeps;
}

void FakeClock::Restore()
{
    // The flag makes Restore act once, so the destructor after an explicit Restore does not clear
    // hooks installed since.
    if (!installed_) return;
    installed_ = false;
    SetSleepHook({});
    SetTickSource({});
}

}  // namespace win
