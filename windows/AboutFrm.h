#pragma once
#include <cstdint>

#include "platform/vcl/ShellBrowse.h"
#include "platform/vcl/Vcl.h"

// The About box: the product, its version and the firm it was made for,
// shown modally from Help > "About...". "Exit" ends it with the OK result,
// the close box with the cancel result; the caller ignores which.
class TAboutForm : public TForm {
public:
    explicit TAboutForm(TComponent* Owner);

    TMemo* AboutMemo;  // read-only
    TButton* Button1;  // "Exit"

    void Button1Click(TObject* Sender);
};

extern TAboutForm* AboutForm;

// ---- The folder chooser: the shell's folder browser, enlarged and tidied --

// What the chooser hands the browser's callback.
struct BrowseCallbackData {
    const char* Title;  // caption, or null to keep the shell's
    char* InitialPath;  // 520 bytes; selected when not empty
    UINT Flags;         // the browse flags given to the shell
};

// Lets the operator choose a file-system folder. `initialFolder` is a path, a
// special-folder number (below 65536) or null; `rootFolder` a special-folder
// number or -1 for the whole namespace; `title` the caption or null. The
// chosen path goes into `result` (at least MAX_PATH bytes, cleared first);
// true only when a folder was chosen and its whole path fits: a path is never
// cut.
bool BrowseForFolderDialog(HWND owner, LPCSTR initialFolder, int rootFolder, LPCSTR title, char* result,
                           UINT size, int editBox);
// The shell's browse callback: removes the help button, selects the initial
// folder, sets the caption and lays the dialog out; keeps OK disabled for a
// selection that is no existing file-system folder. Always 0.
int BrowseForFolderCallback(HWND dialog, UINT message, LPARAM parameter, LPARAM data);
// Enlarges the dialog by 40 x 30 (and the edit box's height when it stays)
// and arranges tree, edit box and buttons in it.
void LayoutBrowseForFolder(HWND dialog, const BrowseCallbackData* data);
// Both corners of a screen rectangle into the window's client coordinates.
void RectScreenToClient(HWND window, RECT* rect);
// MoveWindow to a rectangle given by its corners.
void MoveWindowToRect(HWND window, const RECT& rect, BOOL repaint);
