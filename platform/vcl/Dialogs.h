#pragma once
// Message boxes and the file save dialog. All pass the modal seam.
#include "platform/vcl/Classes.h"
#include "platform/vcl/ModalSeam.h"

// MessageBox flags and results.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_DEFBUTTON1 = 0x0;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_APPLMODAL = 0x0;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
using TMsgDlgButtons = TSet<TMsgDlgBtn>;
inline const TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline const TMsgDlgButtons mbYesNo{mbYes, mbNo};
inline const TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
inline const TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};

// A box with the text and an OK button, captioned with the application's
// title.
void ShowMessage(const String& text);
// Returns mrYes, mrNo, mrOk, ...; the close box gives mrCancel.
int MessageDlg(const String& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
// The Windows call; the close box gives IDCANCEL (2).
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT flags);

enum TOpenOption {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofShowHelp,
    ofNoValidate,
    ofAllowMultiSelect,
    ofExtensionDifferent,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt,
    ofShareAware,
    ofNoReadOnlyReturn,
    ofNoTestFileCreate,
    ofNoNetworkButton,
    ofNoLongNames,
    ofOldStyleDialog,
    ofNoDereferenceLinks,
    ofEnableIncludeNotify,
    ofEnableSizing,
    ofDontAddToRecent,
    ofForceShowHidden
};
using TOpenOptions = TSet<TOpenOption>;

// The file dialogs. Filter: "description|pattern|description|pattern";
// FilterIndex counts from 1.
class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner);
    String FileName() const { return fileName_; }
    void SetFileName(const String& s) { fileName_ = s; }
    String InitialDir() const { return initialDir_; }
    void SetInitialDir(const String& s) { initialDir_ = s; }
    String DefaultExt() const { return defaultExt_; }
    void SetDefaultExt(const String& s) { defaultExt_ = s; }
    String Filter() const { return filter_; }
    void SetFilter(const String& s) { filter_ = s; }
    int FilterIndex() const { return filterIndex_; }
    void SetFilterIndex(int i) { filterIndex_ = i; }
    String Title() const { return title_; }
    void SetTitle(const String& s) { title_ = s; }
    TOpenOptions Options() const { return options_; }
    void SetOptions(TOpenOptions o) { options_ = o; }
    virtual bool Execute();

    // Layer use: the pattern's extension of filter n (".tif"), or "".
    String FilterExtension(int index) const;
    // The names of the filter's file types, in order: what the dialog shows.
    std::vector<String> FilterNames() const;

protected:
    bool RunDialog(bool save);
    String fileName_;
    String initialDir_;
    String defaultExt_;
    String filter_;
    int filterIndex_ = 1;
    String title_;
    TOpenOptions options_{ofHideReadOnly, ofEnableSizing};
};

namespace vcl {
// A camera library's own dialog (title and a text of what it shows), modal,
// through the seam: a box with OK and Cancel in production; returns the
// answer's result (IDOK = 1, the library's success; IDCANCEL = 2).
int ShowLibraryDialog(const String& title, const String& text);
}  // namespace vcl

// Execute: false on cancel. A name typed without an extension gets the
// chosen filter's (or DefaultExt); with ofOverwritePrompt an existing file
// asks "<name> already exists.\nDo you want to replace it?" and No returns
// to the dialog.
class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TComponent* AOwner);
    bool Execute() override;
};
