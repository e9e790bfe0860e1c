#pragma once
#include <chrono>
#include <thread>

// The bound of a wait for something that is bound to happen (bytes through a
// pseudo-terminal, a port opened or closed): generous, so that a loaded
// machine under the sanitizers never runs out of it. It costs time only when
// the wait fails.
constexpr std::chrono::milliseconds kArrival{10000};

// Polls cond every millisecond until it holds or the time is up. The bytes
// of a pseudo-terminal reach the other side through the kernel's own worker,
// so a test waits for them instead of assuming they are there.
template <class Cond>
bool WaitUntil(Cond cond, std::chrono::milliseconds timeout = kArrival)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The longest a call on a port that does not drain may take in a test: it
// answers at once, where waiting for the line took half a second per byte.
// Generous, so that a loaded machine cannot fail it.
constexpr std::chrono::milliseconds kPromptCall{250};
