#include "platform/vcl/Termination.h"

#include <QSocketNotifier>

#include <array>
#include <memory>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include "platform/vcl/Forms.h"

namespace vcl {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// Made once and never closed, so that a handler still running on another
// thread while a watch ends can never write into a descriptor reused since.
int g_pipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request; nothing more to say.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void Drain()
{
    char bytes[64];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

struct TerminationWatch::State {
    std::array<struct sigaction, kSignals.size()> previous{};
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> onRequest;
    bool running = false;
};

TerminationWatch::TerminationWatch(std::function<void()> onRequest) : state_(std::make_unique<State>())
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the pipe for termination requests");
    Drain();  // requests meant for an earlier watch
    State* s = state_.get();
    s->onRequest = std::move(onRequest);
    s->notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(s->notifier.get(), &QSocketNotifier::activated, [s] {
        Drain();
        // The close it starts dispatches messages while threads stop; a
        // request meanwhile must not start a second close inside it.
        if (s->running || !s->onRequest)
            return;
        s->running = true;
        Guard(s->onRequest);
        s->running = false;
    });

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &s->previous[i]);
}

TerminationWatch::~TerminationWatch()
{
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &state_->previous[i], nullptr);
}

}  // namespace vcl
