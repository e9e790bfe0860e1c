#pragma once
// The shell's folder browser and the small window-handle surface its
// callback and layout code speak: a modal dialog with a folder tree
// ("SysTreeView32"), OK (item 1), Cancel (item 2) and an edit box ("Edit"),
// reached as the shell is reached.
//
// Items are the virtual root ("Computer", which has no path) and folders by
// absolute path. A path of MAX_PATH characters or more cannot be read from an
// item, so such a folder can never be confirmed and nothing is cut. No item
// is a shortcut. The special-folder calls fail.
//
// The dialog passes the modal seam (kind FolderChooser). Before it is shown
// the callback gets BFFM_INITIALIZED, then BFFM_SELCHANGED for the first
// selection (the one set with BFFM_SETSELECTIONA, else the root). A script
// answers with a folder (ModalAnswer::Folder; an empty path stands for the
// root) or Cancel: the dialog then selects that folder as a person would,
// with BFFM_SELCHANGED, and presses OK, which counts only while the callback
// left the button enabled. OK is enabled again before every BFFM_SELCHANGED,
// as the callback only ever disables it.
//
// User-interface thread only. Window handles of the dialog are valid from
// its creation to the return of SHBrowseForFolderA; any other handle makes
// these calls fail.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/System.h"
#include "platform/win/WinTypes.h"

using HRESULT = LONG;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

// Browse flags.
constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_EDITBOX = 0x0010;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
constexpr UINT BIF_NONEWFOLDERBUTTON = 0x0200;

// Callback messages, and the message that selects a folder (wParam TRUE:
// lParam is a path).
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SELCHANGED = 2;
constexpr UINT BFFM_SETSELECTIONA = 1126;

using BFFCALLBACK = int (*)(HWND window, UINT message, LPARAM parameter, LPARAM data);

struct BROWSEINFOA {
    HWND hwndOwner = nullptr;
    LPCITEMIDLIST pidlRoot = nullptr;
    char* pszDisplayName = nullptr;
    LPCSTR lpszTitle = nullptr;
    UINT ulFlags = 0;
    BFFCALLBACK lpfn = nullptr;
    LPARAM lParam = 0;
    int iImage = 0;
};

// Shows the browser; the chosen item (free it with the shell allocator), or
// null for Cancel.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info);
// The item's path into path (at least MAX_PATH bytes). FALSE, with path
// empty, for the root and for a path of MAX_PATH characters or more.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, char* path);
// Special folders are not offered: both fail.
HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* item);
BOOL SHGetSpecialFolderPathA(HWND owner, char* path, int folder, BOOL create);

// The shell allocator: Free releases an item.
struct IMalloc {
    virtual void Free(void* block) = 0;
    virtual ULONG Release() = 0;

protected:
    ~IMalloc() = default;
};
HRESULT SHGetMalloc(IMalloc** allocator);

constexpr UINT SHGFI_PIDL = 0x000008;
constexpr UINT SHGFI_ATTRIBUTES = 0x000800;
constexpr DWORD SFGAO_LINK = 0x00010000;
constexpr DWORD SFGAO_FILESYSTEM = 0x40000000;
constexpr DWORD SFGAO_FOLDER = 0x20000000;
struct SHFILEINFOA {
    void* hIcon = nullptr;
    int iIcon = 0;
    DWORD dwAttributes = 0;
    char szDisplayName[MAX_PATH] = {};
    char szTypeName[80] = {};
};
// With SHGFI_PIDL, `path` is an item. Attributes of a folder: file system and
// folder, never a link; of the root: folder. 0 for anything not an item.
std::uintptr_t SHGetFileInfoA(LPCSTR path, DWORD attributes, SHFILEINFOA* info, UINT size, UINT flags);

// ---- the dialog's windows ----------------------------------------------------
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr LONG DS_CONTEXTHELP = 0x2000;
constexpr LONG WS_EX_CONTEXTHELP = 0x0400;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
constexpr int SM_CXVSCROLL = 2;

LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);  // the previous value
BOOL SetWindowTextA(HWND window, LPCSTR text);
HWND GetDlgItem(HWND dialog, int id);
// The child of `parent` after `after` (null: the first) whose class (and,
// when given, text) match.
HWND FindWindowExA(HWND parent, HWND after, LPCSTR className, LPCSTR windowName);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
// Screen coordinates.
BOOL GetWindowRect(HWND window, RECT* rect);
// (0, 0, client width, client height).
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ScreenToClient(HWND window, POINT* point);
// The dialog in screen coordinates, a child in its dialog's client coordinates.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
int GetSystemMetrics(int index);
// A message to the dialog: BFFM_SETSELECTIONA selects a folder by path.
LRESULT SendDialogMessageA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

namespace vcl {

// What the last folder browser went through, for tests.
struct BrowseTrace {
    bool shown = false;
    UINT flags = 0;
    String caption;
    String initialSelection;  // selected before the dialog showed ("" = root)
    struct Selection {
        String path;  // "" = the root
        bool okEnabled = false;  // after the callback had seen it
    };
    std::vector<Selection> selections;
    bool confirmed = false;  // OK took the selection
    LONG style = 0;
    LONG exStyle = 0;
    RECT window{};  // screen
    RECT client{};
    RECT tree{};    // dialog client coordinates
    RECT ok{};
    RECT cancel{};
    RECT edit{};
    bool editVisible = false;
    struct Move {
        String className;  // of the window moved
        bool repaint = false;
    };
    std::vector<Move> moves;  // every MoveWindow, in order
};
const BrowseTrace& LastBrowseDialog();

}  // namespace vcl
