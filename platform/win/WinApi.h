#pragma once
// The small system calls the program makes: waiting, the millisecond clock,
// the time of day, the current directory and folder checks. Each of the
// first four can be replaced by a test (a fake clock, a recorded wait, a
// chosen time or directory); the defaults are the real things.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

// Blocks the calling thread; never dispatches messages, so no timer or other
// event of the window layer runs meanwhile. Callable from any thread.
void Sleep(DWORD milliseconds);
// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD GetTickCount();
// Writes the current directory with a terminating NUL when it fits and
// returns its length; when it does not fit, returns the size needed
// (length + 1) and writes nothing. 0 when there is no current directory to
// be had (a test's source giving an empty text stands for that).
DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer);
// The local time of day as a fraction of a day, as the class library's
// Time() gives it: 0.5 is noon, 0.999988... one second before midnight.
double TimeOfDay();

// What is at a path: FILE_ATTRIBUTE_DIRECTORY for a folder (a trailing "/"
// is allowed), FILE_ATTRIBUTE_NORMAL for anything else that exists,
// INVALID_FILE_ATTRIBUTES when nothing can be found there.
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
DWORD GetFileAttributesA(LPCSTR path);
// Creates one folder (its parent must exist); FALSE when it cannot, also
// when something is already there. The security attributes are ignored.
BOOL CreateDirectoryA(LPCSTR path, void* securityAttributes);

namespace win {

using SleepHook = std::function<void(DWORD milliseconds)>;
using TickSource = std::function<DWORD()>;
using DirectorySource = std::function<std::string()>;
// Seconds since local midnight, with their fraction (0 <= s < 86400).
using TimeOfDaySource = std::function<double()>;

// Install a replacement; an empty function restores the default. Install
// them while no worker thread runs; the calls themselves are thread-safe.
void SetSleepHook(SleepHook hook);
void SetTickSource(TickSource source);
void SetCurrentDirectorySource(DirectorySource source);
void SetTimeOfDaySource(TimeOfDaySource source);

// A fake clock for tests: Sleep advances it instead of waiting, GetTickCount
// reads it. Installs both hooks; Restore() puts the defaults back.
class FakeClock {
public:
    explicit FakeClock(DWORD start = 0);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    DWORD Now() const;
    void Advance(DWORD milliseconds);
    // Every Sleep call's argument, in order.
    std::vector<DWORD> Sleeps() const;
    void Restore();

private:
    struct State;
    std::shared_ptr<State> state_;
    bool installed_ = false;
};

}  // namespace win
