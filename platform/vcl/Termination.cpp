#include "platform/vcl/Termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>

#include "platform/vcl/Forms.h"
#include "platform/vcl/ModalSeam.h"

namespace vcl {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// How often a request waiting for modal things and handlers' waits to end
// looks again.
constexpr int kWaitPollMs = 10;

// Made once and never closed, so that a handler still running on another
// thread while a watch ends can never write into a descriptor reused since.
int g_pipe[2] = {-1, -1};

std::atomic<bool> g_displayLost{false};
// User-interface thread only.
int g_nestedDispatches = 0;
const std::function<void()>* g_onDisplayLost = nullptr;
// Messages come from every thread.
std::atomic<QtMessageHandler> g_previousHandler{nullptr};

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

bool OnUserInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Qt's X11 layer says so in a warning, and then ends the process with
// exit(1) from inside its event dispatch (or from Xlib's handler of a
// broken connection). Exit handlers and static destructors would then run
// under threads still grabbing and painting, and no close would have saved
// anything; so the program ends here, before Qt's exit, once it has closed.
bool SaysTheDisplayWentAway(QtMsgType type, const QString& text)
{
    return (type == QtWarningMsg || type == QtCriticalMsg) &&
           text.startsWith(QLatin1String("The X11 connection broke"));
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (const QtMessageHandler previous = g_previousHandler.load())
        previous(type, context, text);
    if (!SaysTheDisplayWentAway(type, text) || !OnUserInterfaceThread() || g_onDisplayLost == nullptr)
        return;
    if (g_displayLost.exchange(true))
        return;
    // Qt hands messages raised from here on straight to standard error, so
    // this runs once even if the close says something.
    ModalSeam::EndAll(false);
    const std::function<void()> onDisplayLost = *g_onDisplayLost;
    if (onDisplayLost)
        Guard(onDisplayLost);
    std::fflush(nullptr);
    ::_exit(1);
}

}  // namespace

bool DisplayLost()
{
    return g_displayLost.load();
}

namespace detail {

DispatchScope::DispatchScope()
{
    ++g_nestedDispatches;
}

DispatchScope::~DispatchScope()
{
    --g_nestedDispatches;
}

int NestedDispatches()
{
    return g_nestedDispatches;
}

}  // namespace detail

struct TerminationWatch::State {
    std::array<struct sigaction, kSignals.size()> previous{};
    struct sigaction previousPipe {};
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer waitForTheLoop;
    std::function<void()> onRequest;
    std::function<void()> onDisplayLost;
    bool running = false;
    bool waiting = false;

    // Something the request must not run inside: a modal thing that has
    // been ended but whose caller has not yet returned, or a handler that
    // dispatches while it waits.
    static bool Busy() { return ModalSeam::Depth() > 0 || detail::NestedDispatches() > 0; }

    void Run()
    {
        // The close it starts dispatches messages while threads stop; a
        // request meanwhile must not start a second close inside it.
        running = true;
        Guard(onRequest);
        running = false;
    }

    void Request()
    {
        Drain();
        if (running || waiting || !onRequest)
            return;
        ModalSeam::EndAll();
        if (Busy()) {
            waiting = true;
            waitForTheLoop.start();
            return;
        }
        Run();
    }

    void LookAgain()
    {
        if (Busy())
            return;
        waitForTheLoop.stop();
        waiting = false;
        Run();
    }
};

TerminationWatch::TerminationWatch(std::function<void()> onRequest, std::function<void()> onDisplayLost)
    : state_(std::make_unique<State>())
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the pipe for termination requests");
    Drain();  // requests meant for an earlier watch
    State* s = state_.get();
    s->onRequest = std::move(onRequest);
    s->onDisplayLost = std::move(onDisplayLost);
    s->notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(s->notifier.get(), &QSocketNotifier::activated, [s] { s->Request(); });
    s->waitForTheLoop.setInterval(kWaitPollMs);
    QObject::connect(&s->waitForTheLoop, &QTimer::timeout, [s] { s->LookAgain(); });

    g_onDisplayLost = &s->onDisplayLost;
    // Set before the handler goes in, for messages of other threads.
    g_previousHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(OnQtMessage);

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &s->previous[i]);

    // A write to the display's socket after its server has gone raises
    // SIGPIPE, whose default would end the process before Qt has seen the
    // broken connection: no close, nothing saved. Ignored, the write fails
    // and the loss comes the way the close above expects.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &s->previousPipe);
}

TerminationWatch::~TerminationWatch()
{
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &state_->previous[i], nullptr);
    ::sigaction(SIGPIPE, &state_->previousPipe, nullptr);
    qInstallMessageHandler(g_previousHandler.exchange(nullptr));
    g_onDisplayLost = nullptr;
    ModalSeam::AnswerAgain();
}

}  // namespace vcl
