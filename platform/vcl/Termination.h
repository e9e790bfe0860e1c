#pragma once
// The operating system's request to end the program (SIGTERM, SIGINT,
// SIGHUP), delivered the way a session end reaches a window: as a call on
// the user-interface thread, from the message loop, never from inside the
// signal handler, which only writes one byte to a pipe. And the end of the
// display the program's windows are on.
#include <functional>
#include <memory>

namespace vcl {

class TerminationWatch {
public:
    // `onRequest` runs for each request, except that requests arriving
    // while it runs, or while it waits to run, are dropped. From a request
    // on, every modal thing up ends as cancelled and every later one is
    // answered at once as cancelled, without being shown (ModalSeam); the
    // request then waits until the code that raised them has returned and
    // no handler is dispatching messages of its own
    // (TApplication::ProcessMessages), so that it runs from the message loop
    // itself.
    //
    // `onDisplayLost` runs when the connection to the display breaks (the X
    // server ended): the window system's layer ends the process as soon as
    // it is told, from inside its dispatch, so it runs right there, on the
    // user-interface thread, wherever the program stands. Nothing is
    // dispatched from then on (ProcessMessages returns at once) and modal
    // things are answered at once; when it returns the process ends with
    // status 1, without running exit handlers or static destructors.
    //
    // Needs the QApplication to exist. One watch at a time; the signals'
    // previous handling, and the answering of modal things, come back when
    // it goes.
    explicit TerminationWatch(std::function<void()> onRequest, std::function<void()> onDisplayLost = {});
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether the display has gone while a watch was there.
bool DisplayLost();

namespace detail {
// TApplication::ProcessMessages counts the dispatches it runs, so that a
// request does not run inside a handler's own wait.
struct DispatchScope {
    DispatchScope();
    ~DispatchScope();
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;
};
int NestedDispatches();
}  // namespace detail

}  // namespace vcl
