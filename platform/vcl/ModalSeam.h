#pragma once
// The one road of every modal thing: message boxes, the exception box,
// modal windows, the save dialog, the folder chooser and the camera
// library's dialogs. With real dialogs (the program) each shows an
// application-modal Qt dialog; with a script (tests) each takes the next
// scripted answer instead, optionally after running the event loop a while
// so that timers fire "inside" it. An unanswered request fails loudly
// (the failure hook; by default a message on stderr and abort) and never
// blocks. Every request is recorded.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "platform/vcl/System.h"

class TForm;

namespace vcl {

enum class ModalKind {
    Message,          // ShowMessage
    MessageBox,       // Application->MessageBox / MessageBoxA
    MessageDlg,       // MessageDlg
    Exception,        // the exception box
    ShowModal,        // TForm::ShowModal
    SaveDialog,       // TSaveDialog::Execute
    OpenDialog,       // TOpenDialog::Execute
    OverwritePrompt,  // the save dialog's "replace it?" question
    FolderChooser,    // the folder browser
    LibraryDialog,    // a camera library's own dialog
};
const char* ModalKindName(ModalKind kind);

struct ModalRequest {
    ModalKind kind = ModalKind::Message;
    String caption;
    String text;
    UINT flags = 0;          // MessageBox flags; MessageDlg: the buttons' bits
    TForm* form = nullptr;   // ShowModal
    String fileName;         // dialogs: the preset name / folder
    String initialDir;
    String filter;
    int filterIndex = 1;
    std::vector<String> filterNames;  // the dialog's file types as the operator reads them
};

struct ModalAnswer {
    // Button (IDOK, IDYES, ...; mrOk, mrYes, ... for MessageDlg and
    // ShowModal). 0 with ShowModal: the window must end itself (`during`).
    int result = 0;
    bool cancel = false;        // dialogs: cancelled / close box
    String fileName;            // dialogs: the chosen name or folder
    int filterIndex = 0;        // save dialog: 0 keeps the preset
    int runLoopMs = 0;          // run the event loop this long first
    std::function<void()> during;  // then run this inside the modal state
    std::optional<ModalKind> expect;  // a request of another kind fails

    static ModalAnswer Button(int id, int runLoopMs = 0);
    static ModalAnswer Modal(int modalResult, int runLoopMs = 0);
    static ModalAnswer File(const String& name, int filterIndex = 0, int runLoopMs = 0);
    static ModalAnswer Folder(const String& path, int runLoopMs = 0);
    static ModalAnswer Cancel(int runLoopMs = 0);
};

struct ModalRecord {
    ModalRequest request;
    bool answered = false;  // false: nothing scripted (a failure)
    int result = 0;
    bool cancel = false;
    String fileName;
};

class ModalSeam {
public:
    enum class Mode { Dialogs, Script };
    // Default: Script on the headless ("offscreen") platform, else Dialogs.
    static Mode CurrentMode();
    static void SetMode(Mode mode);

    static void Push(ModalAnswer answer);
    static std::size_t PendingAnswers();
    static void ClearAnswers();
    // An answer given to every request of a kind while no scripted one is
    // queued (std::nullopt removes it).
    static void SetStandingAnswer(ModalKind kind, std::optional<ModalAnswer> answer);

    static const std::vector<ModalRecord>& Records();
    static void ClearRecords();
    static std::size_t Count(ModalKind kind);
    static std::size_t Count(ModalKind kind, const String& text);
    // Called with a description when a request has no answer or the
    // answer expected another kind.
    static void SetFailureHook(std::function<void(const String&)> hook);

    // How many modal things are up now.
    static int Depth();

    // The program is ending: every modal thing up now ends as cancelled (a
    // modal window with mrCancel, a dialog or box as by its close box, a
    // scripted answer still running its loop as cancelled, without its
    // `during`), and until AnswerAgain every later one is answered at once
    // with its cancelling answer, neither shown nor scripted, and recorded.
    // With `endWhatIsUp` false only the later ones are (the display has
    // gone: nothing returns to what is up).
    static void EndAll(bool endWhatIsUp = true);
    static bool Ending();
    static void AnswerAgain();

    // The road itself. `dialog` shows the real thing (Dialogs mode); the
    // caller then acts on the answer. The request is recorded either way.
    static ModalAnswer Request(const ModalRequest& request, const std::function<ModalAnswer()>& dialog);
    // Runs the event loop for ms milliseconds (timers fire).
    static void RunLoop(int ms);

    // RAII for tests: script mode with the given failure hook; on the way
    // out, unused answers are reported through the hook and everything is
    // reset (mode, answers, standing answers, records).
    class Script {
    public:
        explicit Script(std::function<void(const String&)> failureHook);
        ~Script();
        Script(const Script&) = delete;
        Script& operator=(const Script&) = delete;

    private:
        Mode previous_;
    };
};

}  // namespace vcl
