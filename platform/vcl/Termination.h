#pragma once
// The operating system's request to end the program (SIGTERM, SIGINT,
// SIGHUP), delivered the way a session end reaches a window: as a call on
// the user-interface thread, from the message loop, never from inside the
// signal handler, which only writes one byte to a pipe.
#include <functional>
#include <memory>

namespace vcl {

class TerminationWatch {
public:
    // `onRequest` runs for each request, except that requests arriving
    // while it runs are dropped. Needs the QApplication to exist. One watch
    // at a time; the signals' previous handling comes back when it goes.
    explicit TerminationWatch(std::function<void()> onRequest);
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vcl
