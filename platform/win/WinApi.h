#pragma once
// The small system calls the program makes: waiting, the millisecond clock and
// the current directory. Each can be replaced by a test (a fake clock, a
// recorded wait, a chosen directory); the defaults are the real things.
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

namespace win {

using SleepHook = std::function<void(DWORD milliseconds)>;
using TickSource = std::function<DWORD()>;
using DirectorySource = std::function<std::string()>;

// Install a replacement; an empty function restores the default. Install
// them while no worker thread runs; the calls themselves are thread-safe.
void SetSleepHook(SleepHook hook);
void SetTickSource(TickSource source);
void SetCurrentDirectorySource(DirectorySource source);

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
