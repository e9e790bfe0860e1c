/*
 * Builds the About dialog in code, as a read-only text box and an Exit button that closes it with
 * the OK result, and wraps the shell's folder browser as a folder chooser. BrowseForFolderDialog
 * fills a BrowseCallbackData with the caption, a starting path and the browse flags, and passes
 * its address through BROWSEINFOA.lParam. The shell hands that address back to
 * BrowseForFolderCallback. On initialisation the callback removes the help button, selects the
 * start folder, sets the caption and calls LayoutBrowseForFolder to enlarge and rearrange the
 * dialog. On each selection change it disables OK for anything but an existing folder that is not
 * a link. The data sits on BrowseForFolderDialog's stack, so it stays valid only while
 * SHBrowseForFolderA runs.
 */
#include "windows/AboutFrm.h"

#include <cstring>
#include <unistd.h>

TAboutForm* AboutForm = nullptr;

TAboutForm::TAboutForm(TComponent* Owner) : TForm(Owner)
{
    SetCaption("About");
    SetBorderStyle(bsDialog);
    SetBorderIcons(TBorderIcons{biSystemMenu});
    SetPosition(poScreenCenter);
    SetBounds(0, 0, 230 + FrameWidth, 142 + FrameHeight);

    AboutMemo = new TMemo(this);
    AboutMemo->SetParent(this);
    AboutMemo->SetBounds(10, 10, 209, 89);
    AboutMemo->SetReadOnly(true);
    // There are no scroll bars because the four lines fit the 89-pixel-high box.
    AboutMemo->SetScrollBars(ssNone);
    // Spaces put each line near the middle of the box.
    AboutMemo->Lines()->Add("             Halvorn");
    AboutMemo->Lines()->Add("        Software v. 2.1.4");
    AboutMemo->Lines()->Add("");
    AboutMemo->Lines()->Add("             Vantorq");

    Button1 = new TButton(this);
    Button1->SetParent(this);
    // 77 + 75 / 2 = 114.5, so the button sits at the middle of the 230-wide client area.
    Button1->SetBounds(77, 108, 75, 25);
    Button1->SetCaption("Exit");
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
}

void TAboutForm::Button1Click(TObject*)
{
    // Setting a modal result ends the modal loop with mrOk.
    SetModalResult(mrOk);
}

// ---- Folder chooser ----------------------------------------------------------

namespace {

// The buffers are 520 bytes. Copies are limited to 518 characters, so a zero-filled buffer keeps
// at least two zero bytes at its end. GetCurrentDirectoryA is told 519 bytes, which stays inside
// the buffer.
constexpr std::size_t kInitialPathBytes = 520;
constexpr std::size_t kInitialPathChars = 518;

}  // namespace

// ScreenToClient converts points, so each corner is converted on its own.
void RectScreenToClient(HWND window, RECT* rect)
{
    POINT topLeft{rect->left, rect->top};
    POINT bottomRight{rect->right, rect->bottom};
    ScreenToClient(window, &topLeft);
    ScreenToClient(window, &bottomRight);
    *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// MoveWindow takes a width and height, so both are derived from the corners.
void MoveWindowToRect(HWND window, const RECT& rect, BOOL repaint)
{
    MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}

void LayoutBrowseForFolder(HWND dialog, const BrowseCallbackData* data)
{
    // Null data counts as no flags, which means the edit box is hidden and the side margins are 10
    // px.
    const UINT flags = data ? data->Flags : 0;
    // The tree is looked for under either class name. Without one, the dialog is left as the shell
    // made it.
    HWND tree = FindWindowExA(dialog, nullptr, "SysTreeView32", nullptr);
    if (!tree)
        tree = FindWindowExA(dialog, nullptr, "SHBrowseForFolder ShellNameSpace Control", nullptr);
    if (!tree)
        return;

    // The shell may make an edit box the caller did not ask for: out of
    // sight and out of the layout then.
    HWND edit = FindWindowExA(dialog, nullptr, "Edit", nullptr);
    const bool keepEdit = edit && (flags & BIF_EDITBOX);
    LONG editHeight = 0;
    if (keepEdit) {
        RECT r{};
        GetWindowRect(edit, &r);
        editHeight = r.bottom - r.top;
    } else if (edit) {
        MoveWindow(edit, 20000, 20000, 10, 10, FALSE);
        ShowWindow(edit, SW_HIDE);
    }

    RECT window{};
    GetWindowRect(dialog, &window);
    // The outer rectangle grows by 40 x 30, and by the edit box's height plus 5 when the box is
    // kept.
    window.right += 40;
    window.bottom += 30;
    if (keepEdit)
        window.bottom += editHeight + 5;
    MoveWindowToRect(dialog, window, TRUE);

    RECT client{};
    GetClientRect(dialog, &client);
    const LONG W = client.right - client.left;
    const LONG H = client.bottom - client.top;
    // The side margin is the scroll bar width in the new dialog style, and 10 px otherwise.
    const LONG mx = (flags & BIF_NEWDIALOGSTYLE) ? GetSystemMetrics(SM_CXVSCROLL) : 10;
    const LONG my = 10;

    // Cancel is control 2 and OK is control 1. Cancel keeps its size and is pinned to the bottom
    // right: with a 400 x 300 client, a 75 x 23 button and mx = 10, it spans (315, 267) to (390,
    // 290).
    HWND cancel = GetDlgItem(dialog, 2);
    RECT rc{};
    GetWindowRect(cancel, &rc);
    RectScreenToClient(dialog, &rc);
    const LONG w = rc.right - rc.left;
    const LONG h = rc.bottom - rc.top;
    rc.bottom = H - my;
    rc.top = rc.bottom - h;
    rc.right = W - mx;
    rc.left = rc.right - w;
    MoveWindowToRect(cancel, rc, FALSE);

    // OK takes Cancel's row and width and sits 10 px to its left.
    HWND ok = GetDlgItem(dialog, 1);
    RECT ro{};
    ro.top = rc.top;
    ro.bottom = rc.bottom;
    ro.right = rc.left - 10;
    ro.left = ro.right - w;
    MoveWindowToRect(ok, ro, FALSE);

    LONG treeTop = my;
    if (keepEdit) {
        const RECT re{mx, my, W - mx, my + editHeight};
        MoveWindowToRect(edit, re, FALSE);
        treeTop = re.bottom + 5;
    }
    // The tree fills the width between the margins, from treeTop down to 10 px above the buttons.
    MoveWindowToRect(tree, RECT{mx, treeTop, W - mx, ro.top - 10}, FALSE);
}

int BrowseForFolderCallback(HWND dialog, UINT message, LPARAM parameter, LPARAM data)
{
    const auto* d = reinterpret_cast<const BrowseCallbackData*>(data);
    if (message == BFFM_INITIALIZED) {
        // No "?" button.
        SetWindowLongA(dialog, GWL_STYLE, GetWindowLongA(dialog, GWL_STYLE) & ~DS_CONTEXTHELP);
        SetWindowLongA(dialog, GWL_EXSTYLE, GetWindowLongA(dialog, GWL_EXSTYLE) & ~WS_EX_CONTEXTHELP);
        if (d) {
            if (d->InitialPath && d->InitialPath[0])
                SendDialogMessageA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(d->InitialPath));
            if (d->Title && d->Title[0])
                SetWindowTextA(dialog, d->Title);
            LayoutBrowseForFolder(dialog, d);
        }
    } else if (message == BFFM_SELCHANGED) {
        // Only an existing file-system folder can be confirmed; the shell
        // enables OK again before each change.
        const auto item = reinterpret_cast<LPCITEMIDLIST>(parameter);
        // The selection is refused when it has no file-system path or the path does not exist.
        // Otherwise the item's attributes are read through SHGFI_PIDL, and a link is refused as
        // well.
        char path[kInitialPathBytes] = {};
        bool refuse = !SHGetPathFromIDListA(item, path) || ::access(path, F_OK) != 0;
        if (!refuse) {
            SHFILEINFOA info{};
            if (SHGetFileInfoA(reinterpret_cast<LPCSTR>(item), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_ATTRIBUTES) &&
                (info.dwAttributes & SFGAO_LINK))
                refuse = true;
        }
        // The callback only ever disables OK; enabling it again is left to the shell.
        if (refuse)
            EnableWindow(GetDlgItem(dialog, 1), FALSE);
    }
    return 0;
}

bool BrowseForFolderDialog(HWND owner, LPCSTR initialFolder, int rootFolder, LPCSTR title, char* result, UINT size,
                           int editBox)
{
    // A null result or one shorter than MAX_PATH is refused. The buffer is cleared so that a
    // cancelled choice leaves an empty string.
    if (!result || size < MAX_PATH)
        return false;
    std::memset(result, 0, size);
    BROWSEINFOA info{};
    LPITEMIDLIST root = nullptr;
    // -1, or a lookup that fails, leaves the whole namespace as the root.
    if (rootFolder != -1) {
        LPITEMIDLIST special = nullptr;
        if (SHGetSpecialFolderLocation(owner, rootFolder, &special) == S_OK)
            root = special;
    }

    char initialPath[kInitialPathBytes] = {};
    const auto folder = reinterpret_cast<std::uintptr_t>(initialFolder);
    // A non-null value below 65536 is taken as a special-folder number, not as a pointer; anything
    // above is copied as a path.
    if (folder != 0 && folder < 65536)
        SHGetSpecialFolderPathA(owner, initialPath, static_cast<int>(folder), FALSE);
    else if (folder != 0)
        std::strncpy(initialPath, initialFolder, kInitialPathChars);
    // The current directory is used only when neither a start folder nor a root was given.
    if (!initialPath[0] && !root)
        GetCurrentDirectoryA(kInitialPathChars + 1, initialPath);

    // Only file-system folders can be returned, and no new-folder button is shown.
    BrowseCallbackData data{title, initialPath, BIF_RETURNONLYFSDIRS | BIF_NONEWFOLDERBUTTON};
    if (editBox)
        data.Flags |= BIF_EDITBOX;
    info.hwndOwner = owner;
    info.pidlRoot = root;
    info.pszDisplayName = nullptr;
    // Both are null: the caption comes from the callback, and the path is read from the item
    // afterwards.
    info.lpszTitle = nullptr;
    info.ulFlags = data.Flags;
    info.lpfn = BrowseForFolderCallback;
    info.lParam = reinterpret_cast<LPARAM>(&data);

    bool chosen = false;
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    if (item) {
        char path[kInitialPathBytes] = {};
        // A path that does not fit whole is refused, never cut: a folder
        // named by its first characters is another folder.
        if (SHGetPathFromIDListA(item, path)) {
            const std::size_t length = std::strlen(path);
            // length < size leaves room for the NUL: with size 260, a 260-character path is
            // refused.
            if (length < size) {
                std::memcpy(result, path, length + 1);
                chosen = true;
            }
        }
    }
    // The item and the root both come from the shell, so both are freed with the shell's
    // allocator.
    IMalloc* allocator = nullptr;
    if (SHGetMalloc(&allocator) == S_OK && allocator) {
        if (item)
            allocator->Free(item);
        if (root)
            allocator->Free(root);
        allocator->Release();
    }
    return chosen;
}
