/*
 * Keeps one process-wide record of modal requests: the mode, queued and standing answers, the
 * records, the failure hook, the depth, the ending flag and the loops of scripted waits. Request
 * is the single entry point. It records the request and raises the depth for its duration. It then
 * either runs the caller's dialog callback (Dialogs) or takes an answer through NextAnswer and
 * PlayAnswer (Script). Once EndAll has set the ending flag, each request is refused with its
 * kind's cancelling answer until AnswerAgain. Script switches to script mode and resets the queue,
 * records and standing answers both on entry and on exit.
 */
#include "platform/vcl/ModalSeam.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Internal.h"

namespace vcl {

namespace {

// Shared by every function below; records grow until cleared, and scriptedWaits holds only loops
// whose exec is still running.
struct SeamState {
    std::optional<ModalSeam::Mode> mode;
    std::deque<ModalAnswer> answers;
    std::map<ModalKind, ModalAnswer> standing;
    std::vector<ModalRecord> records;
    std::function<void(const String&)> failureHook;
    int depth = 0;
    // The program is ending (EndAll), and the loops of scripted answers
    // running now.
    bool ending = false;
    std::vector<QEventLoop*> scriptedWaits;
};

// A function-local static, built on first use and alive for the rest of the program.
SeamState& State()
{
    static SeamState s;
    return s;
}

// The answer a cancel or close box gives. It always sets cancel and picks the result by kind:
// Message gives IDOK, ShowModal gives mrCancel, OverwritePrompt gives IDNO (the replace question
// is answered No), and SaveDialog falls to IDCANCEL.
ModalAnswer CancellingDefault(ModalKind kind)
{
    ModalAnswer a;
    a.cancel = true;
    switch (kind) {
    case ModalKind::Message:
    case ModalKind::Exception:
        a.result = IDOK;
        break;
    case ModalKind::MessageDlg:
    case ModalKind::ShowModal:
        a.result = mrCancel;
        break;
    case ModalKind::OverwritePrompt:
        a.result = IDNO;
        break;
    default:
        a.result = IDCANCEL;
        break;
    }
    return a;
}

// For example, Message "Title": "Text"; used in failure descriptions.
String Describe(const ModalRequest& r)
{
    return String(ModalKindName(r.kind)) + " \"" + r.caption + "\": \"" + r.text + "\"";
}

}  // namespace

const char* ModalKindName(ModalKind kind)
{
    switch (kind) {
    case ModalKind::Message:
        return "Message";
    case ModalKind::MessageBox:
        return "MessageBox";
    case ModalKind::MessageDlg:
        return "MessageDlg";
    case ModalKind::Exception:
        return "Exception";
    case ModalKind::ShowModal:
        return "ShowModal";
    case ModalKind::SaveDialog:
        return "SaveDialog";
    case ModalKind::OpenDialog:
        return "OpenDialog";
    case ModalKind::OverwritePrompt:
        return "OverwritePrompt";
    case ModalKind::FolderChooser:
        return "FolderChooser";
    case ModalKind::LibraryDialog:
        return "LibraryDialog";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

// No expect is set, so a request of any kind accepts it.
ModalAnswer ModalAnswer::Button(int id, int runLoopMs)
{
    ModalAnswer a;
    a.result = id;
    a.runLoopMs = runLoopMs;
    return a;
}

ModalAnswer ModalAnswer::Modal(int modalResult, int runLoopMs)
{
    ModalAnswer a;
    a.result = modalResult;
    a.runLoopMs = runLoopMs;
    // Only a ShowModal request may take this answer; any other kind is reported through the
    // failure hook.
    a.expect = ModalKind::ShowModal;
    return a;
}

ModalAnswer ModalAnswer::File(const String& name, int filterIndex, int runLoopMs)
{
    ModalAnswer a;
    // Files come back as IDOK with no expected kind.
    a.result = IDOK;
    a.fileName = name;
    a.filterIndex = filterIndex;
    a.runLoopMs = runLoopMs;
    return a;
}

ModalAnswer ModalAnswer::Folder(const String& path, int runLoopMs)
{
    ModalAnswer a;
    a.result = IDOK;
    a.fileName = path;
    a.runLoopMs = runLoopMs;
    a.expect = ModalKind::FolderChooser;
    return a;
}

// Sets both IDCANCEL and the cancel flag, since callers test either one.
ModalAnswer ModalAnswer::Cancel(int runLoopMs)
{
    ModalAnswer a;
    a.result = IDCANCEL;
    a.cancel = true;
    a.runLoopMs = runLoopMs;
    return a;
}

// Decided once, lazily, from the Qt platform name: offscreen or minimal gives Script. A SetMode
// call before or after this overrides it.
ModalSeam::Mode ModalSeam::CurrentMode()
{
    auto& s = State();
    if (!s.mode) {
        const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen") ||
                              QGuiApplication::platformName() == QLatin1String("minimal");
        s.mode = headless ? Mode::Script : Mode::Dialogs;
    }
    return *s.mode;
}

void ModalSeam::SetMode(Mode mode)
{
    State().mode = mode;
}

void ModalSeam::Push(ModalAnswer answer)
{
    State().answers.push_back(std::move(answer));
}

std::size_t ModalSeam::PendingAnswers()
{
    return State().answers.size();
}

void ModalSeam::ClearAnswers()
{
    State().answers.clear();
}

// One answer per kind; a later call replaces the earlier one.
void ModalSeam::SetStandingAnswer(ModalKind kind, std::optional<ModalAnswer> answer)
{
    if (answer)
        State().standing[kind] = std::move(*answer);
    else
        State().standing.erase(kind);
}

const std::vector<ModalRecord>& ModalSeam::Records()
{
    return State().records;
}

void ModalSeam::ClearRecords()
{
    State().records.clear();
}

// Counts every record, including refused and unanswered ones.
std::size_t ModalSeam::Count(ModalKind kind)
{
    std::size_t n = 0;
    for (const auto& r : State().records)
        if (r.request.kind == kind) ++n;
    return n;
}

std::size_t ModalSeam::Count(ModalKind kind, const String& text)
{
    std::size_t n = 0;
    for (const auto& r : State().records)
        if (r.request.kind == kind && r.request.text == text) ++n;
    return n;
}

void ModalSeam::SetFailureHook(std::function<void(const String&)> hook)
{
    State().failureHook = std::move(hook);
}

int ModalSeam::Depth()
{
    return State().depth;
}

// Zero or negative returns at once. The timer is parented to the loop, so it dies with it, and
// other events and timers run while exec waits.
void ModalSeam::RunLoop(int ms)
{
    if (ms <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

ModalAnswer ModalSeam::Request(const ModalRequest& request, const std::function<ModalAnswer()>& dialog)
{
    // A refused request is recorded but never counts toward the depth.
    if (State().ending) return detail::Refuse(request);
    const std::size_t index = detail::RecordRequest(request);
    detail::PushModal();
    // The guard lowers the depth on every way out, including an exception from the dialog
    // callback.
    struct Pop {
        ~Pop() { detail::PopModal(); }
    } pop;
    if (!detail::ScriptMode()) {
        // With no dialog callback, nothing is shown and the cancelling answer is used.
        ModalAnswer a = dialog ? dialog() : CancellingDefault(request.kind);
        if (State().ending) a = CancellingDefault(request.kind);  // ended while it was up
        detail::CompleteRecord(index, a, true);
        return a;
    }
    // Stays false only when neither a queued nor a standing answer exists, and then nothing is
    // played.
    bool answered = false;
    ModalAnswer a = detail::NextAnswer(request, &answered);
    if (answered) detail::PlayAnswer(a);
    // If EndAll ran during the wait, the scripted answer is replaced by the cancelling one.
    if (State().ending) a = CancellingDefault(request.kind);
    detail::CompleteRecord(index, a, answered);
    return a;
}

void ModalSeam::EndAll(bool endWhatIsUp)
{
    auto& s = State();
    // Set first, so any request raised by the windows being closed below is refused at once.
    s.ending = true;
    if (!endWhatIsUp) return;
    // Each loop quits early; PlayAnswer then skips `during` because the ending flag is set.
    for (QEventLoop* loop : s.scriptedWaits) loop->quit();
    for (TForm* f : detail::AllForms())
        if (f->ShowingModally() && f->ModalResult() == mrNone) f->SetModalResult(mrCancel);
    // Qt dialogs are rejected only when a widget application exists; under a bare GUI or core
    // application the cast gives null.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (dialog && dialog->isVisible() && dialog->windowModality() != Qt::NonModal) dialog->reject();
        }
    }
}

bool ModalSeam::Ending()
{
    return State().ending;
}

void ModalSeam::AnswerAgain()
{
    // Only the flag is cleared; nothing closed by EndAll comes back.
    State().ending = false;
}

// The previous mode is taken before SetMode, so the destructor can restore it.
ModalSeam::Script::Script(std::function<void(const String&)> failureHook) : previous_(CurrentMode())
{
    SetMode(Mode::Script);
    SetFailureHook(std::move(failureHook));
    ClearAnswers();
    ClearRecords();
    State().standing.clear();
}

ModalSeam::Script::~Script()
{
    // Reported while the test's hook is still installed; removing the hook first would send this
    // to abort.
    if (!State().answers.empty())
        detail::ReportFailure(std::to_string(State().answers.size()) + " scripted modal answer(s) never used");
    ClearAnswers();
    ClearRecords();
    State().standing.clear();
    SetFailureHook(nullptr);
    SetMode(previous_);
}

namespace detail {

bool ScriptMode()
{
    return ModalSeam::CurrentMode() == ModalSeam::Mode::Script;
}

std::size_t RecordRequest(const ModalRequest& request)
{
    ModalRecord r;
    r.request = request;
    State().records.push_back(std::move(r));
    // The index lets CompleteRecord fill this record after the modal state ends.
    return State().records.size() - 1;
}

void ReportFailure(const String& what)
{
    // The hook is copied before the call, so a hook that replaces itself does not destroy the
    // function that is running.
    auto hook = State().failureHook;
    if (hook) {
        hook(what);
        return;
    }
    std::fprintf(stderr, "modal seam: %s\n", what.c_str());
    std::fflush(stderr);
    // Without a hook, every failure ends the process.
    std::abort();
}

ModalAnswer NextAnswer(const ModalRequest& request, bool* answered)
{
    auto& s = State();
    if (!s.answers.empty()) {
        ModalAnswer a = std::move(s.answers.front());
        s.answers.pop_front();
        // A mismatch is reported, yet the answer is still consumed and returned. For example,
        // Modal(mrOk) met by a Message request reports a failure and returns result mrOk.
        if (a.expect && *a.expect != request.kind) {
            ReportFailure("scripted answer for " + String(ModalKindName(*a.expect)) + " met " + Describe(request));
        }
        *answered = true;
        return a;
    }
    auto it = s.standing.find(request.kind);
    if (it != s.standing.end()) {
        *answered = true;
        return it->second;
    }
    *answered = false;
    // Reported, then answered with the cancelling default so the caller never blocks.
    ReportFailure("unanswered modal request: " + Describe(request));
    return CancellingDefault(request.kind);
}

void CompleteRecord(std::size_t index, const ModalAnswer& answer, bool answered)
{
    auto& recs = State().records;
    // Guards against ClearRecords having run during the modal state, which would leave the index
    // out of range.
    if (index >= recs.size()) return;  // records were cleared meanwhile
    recs[index].answered = answered;
    recs[index].result = answer.result;
    recs[index].cancel = answer.cancel;
    recs[index].fileName = answer.fileName;
}

void PlayAnswer(const ModalAnswer& answer)
{
    auto& s = State();
    if (answer.runLoopMs > 0 && !s.ending) {
        // Like RunLoop, but the program's end cuts it short.
        QEventLoop loop;
        QTimer::singleShot(answer.runLoopMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        // Registered so EndAll can quit this loop; it is removed again once exec returns.
        s.scriptedWaits.push_back(&loop);
        loop.exec();
        s.scriptedWaits.erase(std::find(s.scriptedWaits.begin(), s.scriptedWaits.end(), &loop));
    }
    // `during` runs through Guard, and only if the program is not ending.
    if (answer.during && !s.ending) Guard(answer.during);
}

// A refused request counts as answered, with the cancelling answer.
ModalAnswer Refuse(const ModalRequest& request)
{
    const std::size_t index = RecordRequest(request);
    const ModalAnswer a = CancellingDefault(request.kind);
    CompleteRecord(index, a, true);
    return a;
}

void PushModal()
{
    ++State().depth;
}

void PopModal()
{
    --State().depth;
}

}  // namespace detail

int ModalDepth()
{
    return State().depth;
}

}  // namespace vcl
