/*
 * Implements SHBrowseForFolderA and the window calls a browse callback makes, over a dialog
 * modelled as plain Window structs: the dialog itself plus a tree, an edit box, OK and Cancel,
 * each with a class name, id, rect, style and text. Handles and item pointers are addresses of
 * these structs and of ITEMIDLIST objects, and they are accepted only while registered in
 * LiveWindows or LiveItems. The chooser goes through ModalSeam. In script mode the callback's
 * initial selection is applied and then the scripted folder is selected. Otherwise RunReal builds
 * a Qt dialog with a lazily filled folder tree. Every run's geometry, selections and outcome land
 * in the trace returned by LastBrowseDialog.
 */
#include "platform/vcl/ShellBrowse.h"

#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <set>
#include <sys/stat.h>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Internal.h"

// An item: the virtual root, or a folder by path.
struct ITEMIDLIST {
    // With root set, the item is the virtual root and has no path; SHGetPathFromIDListA gives
    // FALSE for it.
    bool root = true;
    std::string path;
};

namespace {

// The ids GetDlgItem matches, and the item data roles: kPathRole holds a folder's path, and
// kPlaceholderRole marks a child that is not yet listed.
constexpr int kTreeId = 100;
constexpr int kEditId = 101;
constexpr char kDialogClass[] = "#32770";
constexpr char kDefaultCaption[] = "Browse For Folder";
constexpr int kPathRole = Qt::UserRole;
constexpr int kPlaceholderRole = Qt::UserRole + 1;

struct BrowseDialog;

// The QPointer becomes null when its widget is destroyed, so with no real dialog each call changes
// only these fields.
struct Window {
    BrowseDialog* dialog = nullptr;
    std::string className;
    int id = 0;
    RECT rect{};  // the dialog: screen; a child: the dialog's client coordinates
    bool enabled = true;
    bool visible = true;
    LONG style = 0;
    LONG exStyle = 0;
    std::string text;
    QPointer<QWidget> widget;
};

// Handles are checked against this set, so a handle used after its dialog has ended resolves to
// null.
std::set<const Window*>& LiveWindows()
{
    static std::set<const Window*> windows;
    return windows;
}

std::set<const ITEMIDLIST*>& LiveItems()
{
    static std::set<const ITEMIDLIST*> items;
    return items;
}

// Reset by each BrowseDialog constructor, so it describes only the latest run.
vcl::BrowseTrace& Trace()
{
    static vcl::BrowseTrace trace;
    return trace;
}

Window* FromHandle(HWND handle)
{
    auto* w = reinterpret_cast<Window*>(handle);
    return LiveWindows().count(w) ? w : nullptr;
}

HWND HandleOf(Window& w)
{
    return reinterpret_cast<HWND>(&w);
}

// An empty path is never a folder; stat follows symbolic links.
bool IsFolder(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Trailing slashes are stripped but a lone "/" is kept: "/home/x//" becomes "/home/x" and "///"
// becomes "/".
std::string NormalisedPath(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Right and bottom become width and height: {10,40,302,310} gives a rect at (10,40) of 292 by 270.
QRect QtRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

struct BrowseDialog {
    explicit BrowseDialog(const BROWSEINFOA& browse) : info(browse)
    {
        self.className = kDialogClass;
        self.rect = RECT{200, 150, 528, 550};
        self.style = DS_CONTEXTHELP;
        self.exStyle = WS_EX_CONTEXTHELP;
        self.text = kDefaultCaption;
        tree.className = "SysTreeView32";
        tree.id = kTreeId;
        tree.rect = RECT{10, 40, 302, 310};
        edit.className = "Edit";
        edit.id = kEditId;
        edit.rect = RECT{10, 10, 302, 30};
        ok.className = "Button";
        ok.id = 1;
        ok.text = "OK";
        ok.rect = RECT{146, 325, 221, 348};
        cancel.className = "Button";
        cancel.id = 2;
        cancel.text = "Cancel";
        cancel.rect = RECT{227, 325, 302, 348};
        // Back-pointers are set before registration, so every window FromHandle returns has its
        // dialog set.
        for (Window* w : Children())
            w->dialog = this;
        self.dialog = this;
        LiveWindows().insert(&self);
        for (Window* w : Children())
            LiveWindows().insert(w);
        LiveItems().insert(&selection);
        Trace() = vcl::BrowseTrace{};
        Trace().flags = info.ulFlags;
    }

    ~BrowseDialog()
    {
        // Once the dialog ends, its handles and its selection item are refused by the calls below.
        LiveWindows().erase(&self);
        for (Window* w : Children())
            LiveWindows().erase(w);
        LiveItems().erase(&selection);
    }

    BrowseDialog(const BrowseDialog&) = delete;
    BrowseDialog& operator=(const BrowseDialog&) = delete;

    std::vector<Window*> Children() { return {&tree, &edit, &ok, &cancel}; }

    // The client area's screen origin, from the dialog's screen rect and the TForm frame sizes.
    POINT ClientOrigin() const { return POINT{self.rect.left + TForm::FrameSide, self.rect.top + TForm::FrameTop}; }
    // Clamped so a dialog smaller than its frame gives 0, never a negative size.
    int ClientWidth() const { return std::max(0, int(self.rect.right - self.rect.left) - TForm::FrameWidth); }
    int ClientHeight() const { return std::max(0, int(self.rect.bottom - self.rect.top) - TForm::FrameHeight); }

    void Notify(UINT message, LPARAM parameter)
    {
        // The callback gets the dialog's handle and the caller's lParam; with no callback, nothing
        // happens.
        if (info.lpfn)
            info.lpfn(HandleOf(self), message, parameter, info.lParam);
    }

    // Before the dialog shows: the callback's set-up, then the first selection.
    void Initialise()
    {
        // While this is set, SetSelection only stores into pending, so the selection the callback
        // asks for in BFFM_INITIALIZED is applied once, below. Pending starts as the root, so with
        // no request the root is selected.
        initialising = true;
        Notify(BFFM_INITIALIZED, 0);
        initialising = false;
        Trace().initialSelection = pending.root ? String() : pending.path;
        Select(pending);
    }

    void Select(const ITEMIDLIST& item)
    {
        selection = item;
        // OK is re-enabled before every BFFM_SELCHANGED, so the callback decides afresh for each
        // selection; the trace keeps the state it leaves behind.
        SetEnabled(ok, true);
        Notify(BFFM_SELCHANGED, reinterpret_cast<LPARAM>(&selection));
        Trace().selections.push_back({selection.root ? String() : selection.path, ok.enabled});
    }

    // BFFM_SETSELECTIONA: an existing folder only, as the tree offers no other.
    bool SetSelection(const std::string& path)
    {
        // A missing folder or a file returns false and changes nothing.
        const std::string p = NormalisedPath(path);
        if (!IsFolder(p))
            return false;
        ITEMIDLIST item{false, p};
        // Outside initialisation with a live tree, the tree is moved and its change handler does
        // the Select; with no tree, selecting is direct.
        if (initialising)
            pending = item;
        else if (treeWidget)
            ShowInTree(p);
        else
            Select(item);
        return true;
    }

    void SetEnabled(Window& w, bool enabled)
    {
        w.enabled = enabled;
        if (w.widget)
            w.widget->setEnabled(enabled);
    }

    void Place(Window& w)
    {
        // Nothing happens in script mode or after the real dialog has closed.
        if (!w.widget)
            return;
        if (&w == &self) {
            // Wherever the layout put it, the whole dialog is on the screen.
            const TRect frame =
                vcl::detail::KeptOnScreen(Rect(self.rect.left, self.rect.top, self.rect.right, self.rect.bottom));
            w.widget->setGeometry(frame.Left + TForm::FrameSide, frame.Top + TForm::FrameTop, ClientWidth(),
                                  ClientHeight());
        } else {
            w.widget->setGeometry(QtRect(w.rect));
            w.widget->setVisible(w.visible);
        }
    }

    void Record(bool confirmed)
    {
        auto& t = Trace();
        t.shown = true;
        t.confirmed = confirmed;
        t.caption = self.text;
        t.style = self.style;
        t.exStyle = self.exStyle;
        t.window = self.rect;
        t.client = RECT{0, 0, ClientWidth(), ClientHeight()};
        t.tree = tree.rect;
        t.ok = ok.rect;
        t.cancel = cancel.rect;
        t.edit = edit.rect;
        t.editVisible = edit.visible;
    }

    // ---- the real dialog ----
    QTreeWidgetItem* AddFolder(QTreeWidgetItem* parent, const QString& label, const QString& path)
    {
        // The placeholder child makes each folder show as expandable before it is listed.
        auto* item = new QTreeWidgetItem(parent, QStringList(label));
        item->setData(0, kPathRole, path);
        auto* placeholder = new QTreeWidgetItem(item);
        placeholder->setData(0, kPlaceholderRole, true);
        return item;
    }

    void Populate(QTreeWidgetItem* item)
    {
        // Listing happens only while the single child is the placeholder, so a folder is read
        // once, however often it is expanded.
        if (item->childCount() != 1 || !item->child(0)->data(0, kPlaceholderRole).toBool())
            return;
        delete item->takeChild(0);
        const QString path = item->data(0, kPathRole).toString();
        const QDir dir(path);
        // Subfolders only, without . and .., sorted by name ignoring case.
        for (const QFileInfo& f : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
            AddFolder(item, f.fileName(), f.absoluteFilePath());
    }

    void ShowInTree(const std::string& path)
    {
        if (!treeWidget || treeWidget->topLevelItemCount() == 0)
            return;
        // The first top-level item is Computer, and its first child is the "/" entry added first
        // in RunReal.
        QTreeWidgetItem* at = treeWidget->topLevelItem(0)->child(0);  // "/"
        if (!at)
            return;
        // For "/home/a" the parts are home and a. Each step lists and expands the current node and
        // then matches a label exactly. The walk stops at the first part not found, leaving the
        // current item unchanged.
        const QStringList parts = QString::fromStdString(path).split('/', Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            Populate(at);
            at->setExpanded(true);
            QTreeWidgetItem* next = nullptr;
            for (int i = 0; i < at->childCount() && !next; ++i)
                if (at->child(i)->text(0) == part)
                    next = at->child(i);
            if (!next)
                return;
            at = next;
        }
        treeWidget->setCurrentItem(at);
    }

    vcl::ModalAnswer RunReal()
    {
        QDialog dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        // Above the window that asked for it.
        const auto* owner = dynamic_cast<TForm*>(ControlFromHandle(info.hwndOwner));
        vcl::detail::GiveModalOwner(&dialog,
                                    owner && owner->Visible() ? owner->WindowWidget() : vcl::detail::ModalOwner());
        self.widget = &dialog;
        auto* treeView = new QTreeWidget(&dialog);
        treeView->setHeaderHidden(true);
        tree.widget = treeView;
        auto* editBox = new QLineEdit(&dialog);
        edit.widget = editBox;
        auto* okButton = new QPushButton("OK", &dialog);
        okButton->setDefault(true);
        ok.widget = okButton;
        auto* cancelButton = new QPushButton("Cancel", &dialog);
        cancel.widget = cancelButton;
        QObject::connect(okButton, &QPushButton::clicked, &dialog, &QDialog::accept);
        QObject::connect(cancelButton, &QPushButton::clicked, &dialog, &QDialog::reject);

        auto* computer = new QTreeWidgetItem(treeView, QStringList("Computer"));
        AddFolder(computer, "/", "/");
        const QString home = QDir::homePath();
        if (home != "/")
            AddFolder(computer, home, home);
        computer->setExpanded(true);
        QObject::connect(treeView, &QTreeWidget::itemExpanded, &dialog, [this](QTreeWidgetItem* item) { Populate(item); });

        dialog.setWindowTitle(QString::fromStdString(self.text));
        Place(self);
        for (Window* w : Children())
            Place(*w);
        // Runs while treeWidget is still null, so the initial selection is applied directly and
        // gets exactly one BFFM_SELCHANGED.
        Initialise();
        // From here on, a BFFM_SETSELECTIONA from the callback moves the tree instead of selecting
        // directly.
        treeWidget = treeView;
        if (!selection.root)
            ShowInTree(selection.path);
        else
            treeView->setCurrentItem(computer);
        // Connected after the initial sync, so moving the tree to the initial folder sends no
        // second BFFM_SELCHANGED.
        QObject::connect(treeView, &QTreeWidget::currentItemChanged, &dialog, [this](QTreeWidgetItem* current) {
            if (!current)
                return;
            const QString path = current->data(0, kPathRole).toString();
            Select(path.isEmpty() ? ITEMIDLIST{} : ITEMIDLIST{false, path.toStdString()});
        });

        const int result = dialog.exec();
        // Cleared so that calls after exec, once the widgets are gone, touch only the Window
        // fields.
        treeWidget = nullptr;
        for (Window* w : Children())
            w->widget = nullptr;
        self.widget = nullptr;
        if (result != QDialog::Accepted)
            return vcl::ModalAnswer::Cancel();
        // A root selection gives an empty name; the expected kind is cleared from the answer.
        auto answer = vcl::ModalAnswer::Folder(selection.root ? String() : selection.path);
        answer.expect.reset();
        return answer;
    }

    BROWSEINFOA info;
    Window self, tree, edit, ok, cancel;
    ITEMIDLIST selection;
    ITEMIDLIST pending;
    bool initialising = false;
    QTreeWidget* treeWidget = nullptr;
};

struct ShellAllocator final : IMalloc {
    void Free(void* block) override
    {
        // Only registered items are deleted, so an unknown pointer or a second Free of the same
        // item is ignored.
        auto* item = static_cast<ITEMIDLIST*>(block);
        if (LiveItems().erase(item))
            delete item;
    }
    // The allocator is a static object, so releasing it does nothing.
    ULONG Release() override { return 1; }
};

}  // namespace

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info)
{
    if (!info)
        return nullptr;
    BrowseDialog d(*info);
    vcl::ModalRequest request;
    request.kind = vcl::ModalKind::FolderChooser;
    vcl::ModalAnswer answer;
    if (vcl::detail::ScriptMode()) {
        // The callback's initialisation runs first, so the recorded caption and initial folder
        // include anything it set.
        d.Initialise();
        request.caption = d.self.text;
        request.text = info->lpszTitle ? info->lpszTitle : "";
        request.initialDir = d.selection.root ? String() : d.selection.path;
        answer = vcl::ModalSeam::Request(request, {});
        // The script's folder is selected as a person would select it.
        if (!answer.cancel && answer.result != IDCANCEL)
            d.Select(answer.fileName.empty() ? ITEMIDLIST{} : ITEMIDLIST{false, NormalisedPath(answer.fileName)});
    } else {
        // Here the callback has not run yet, so the request carries the default caption.
        request.caption = kDefaultCaption;
        request.text = info->lpszTitle ? info->lpszTitle : "";
        answer = vcl::ModalSeam::Request(request, [&d] { return d.RunReal(); });
    }
    // OK must still be enabled. For example, if the script picks a folder and the callback
    // disables OK on that selection, the result is null, as for a cancel.
    const bool confirmed = !answer.cancel && answer.result != IDCANCEL && d.ok.enabled;
    d.Record(confirmed);
    if (!confirmed)
        return nullptr;
    // A registered copy that outlives the dialog; it is freed through the SHGetMalloc allocator.
    auto* chosen = new ITEMIDLIST(d.selection);
    LiveItems().insert(chosen);
    return chosen;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, char* path)
{
    if (!path)
        return FALSE;
    // The output is emptied first, so every FALSE leaves an empty string.
    path[0] = '\0';
    // The limit counts the terminator: a path of MAX_PATH minus 1 characters fits, and one of
    // MAX_PATH does not.
    if (!item || !LiveItems().count(item) || item->root || item->path.size() >= MAX_PATH)
        return FALSE;
    std::memcpy(path, item->path.c_str(), item->path.size() + 1);
    return TRUE;
}

// Special folders are never resolved; the output is set to null and the call fails.
HRESULT SHGetSpecialFolderLocation(HWND, int, LPITEMIDLIST* item)
{
    if (item)
        *item = nullptr;
    return E_FAIL;
}

BOOL SHGetSpecialFolderPathA(HWND, char* path, int, BOOL)
{
    if (path)
        path[0] = '\0';
    return FALSE;
}

HRESULT SHGetMalloc(IMalloc** allocator)
{
    // Each call hands out the same static allocator.
    static ShellAllocator shell;
    if (!allocator)
        return E_FAIL;
    *allocator = &shell;
    return S_OK;
}

std::uintptr_t SHGetFileInfoA(LPCSTR path, DWORD, SHFILEINFOA* info, UINT, UINT flags)
{
    // Only the item-pointer form is handled: the path argument is read as an ITEMIDLIST and must
    // be registered.
    if (!(flags & SHGFI_PIDL))
        return 0;
    const auto* item = reinterpret_cast<const ITEMIDLIST*>(path);
    if (!item || !LiveItems().count(item))
        return 0;
    if (info && (flags & SHGFI_ATTRIBUTES))
        info->dwAttributes = item->root ? SFGAO_FOLDER : (SFGAO_FOLDER | SFGAO_FILESYSTEM);
    return 1;
}

LONG GetWindowLongA(HWND window, int index)
{
    const Window* w = FromHandle(window);
    if (!w)
        return 0;
    // Only the style and extended style are kept; any other index reads 0.
    return index == GWL_STYLE ? w->style : index == GWL_EXSTYLE ? w->exStyle : 0;
}

LONG SetWindowLongA(HWND window, int index, LONG value)
{
    Window* w = FromHandle(window);
    // Any other index returns 0 and stores nothing; on success the previous value is returned.
    if (!w || (index != GWL_STYLE && index != GWL_EXSTYLE))
        return 0;
    LONG& field = index == GWL_STYLE ? w->style : w->exStyle;
    const LONG previous = field;
    field = value;
    return previous;
}

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    Window* w = FromHandle(window);
    if (!w)
        return FALSE;
    // A null text clears it; a live widget's title follows.
    w->text = text ? text : "";
    if (w->widget)
        w->widget->setWindowTitle(QString::fromStdString(w->text));
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    Window* d = FromHandle(dialog);
    // Only the dialog's own handle is accepted, never a child's.
    if (!d || &d->dialog->self != d)
        return nullptr;
    for (Window* w : d->dialog->Children())
        if (w->id == id)
            return HandleOf(*w);
    return nullptr;
}

HWND FindWindowExA(HWND parent, HWND after, LPCSTR className, LPCSTR windowName)
{
    Window* p = FromHandle(parent);
    if (!p || &p->dialog->self != p)
        return nullptr;
    auto children = p->dialog->Children();
    auto it = children.begin();
    // The search starts just past `after`, which must be one of this dialog's children. A null
    // class or name matches any, so asking twice for "Button" yields OK and then Cancel.
    if (after) {
        it = std::find(children.begin(), children.end(), FromHandle(after));
        if (it == children.end())
            return nullptr;
        ++it;
    }
    for (; it != children.end(); ++it) {
        if (className && (*it)->className != className)
            continue;
        if (windowName && (*it)->text != windowName)
            continue;
        return HandleOf(**it);
    }
    return nullptr;
}

BOOL EnableWindow(HWND window, BOOL enable)
{
    Window* w = FromHandle(window);
    if (!w)
        return FALSE;
    const bool wasDisabled = !w->enabled;
    w->dialog->SetEnabled(*w, enable != FALSE);
    // Returns the previous state: TRUE if the window was disabled before.
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window)
{
    const Window* w = FromHandle(window);
    return w && w->enabled ? TRUE : FALSE;
}

BOOL ShowWindow(HWND window, int command)
{
    Window* w = FromHandle(window);
    if (!w)
        return FALSE;
    const bool wasVisible = w->visible;
    // Every command except SW_HIDE shows the window; only children are re-placed.
    w->visible = command != SW_HIDE;
    if (&w->dialog->self != w)
        w->dialog->Place(*w);
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window)
{
    const Window* w = FromHandle(window);
    return w && w->visible ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    const Window* w = FromHandle(window);
    if (!w || !rect)
        return FALSE;
    *rect = w->rect;
    // A child's rect is kept in client coordinates and moved to the screen by the client origin.
    if (&w->dialog->self != w) {
        const POINT o = w->dialog->ClientOrigin();
        rect->left += o.x;
        rect->right += o.x;
        rect->top += o.y;
        rect->bottom += o.y;
    }
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    const Window* w = FromHandle(window);
    if (!w || !rect)
        return FALSE;
    if (&w->dialog->self == w)
        *rect = RECT{0, 0, w->dialog->ClientWidth(), w->dialog->ClientHeight()};
    else
        *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    const Window* w = FromHandle(window);
    if (!w || !point)
        return FALSE;
    // Turns screen coordinates into dialog client coordinates, then for a child also subtracts the
    // child's position.
    const POINT o = w->dialog->ClientOrigin();
    point->x -= o.x;
    point->y -= o.y;
    if (&w->dialog->self != w) {
        point->x -= w->rect.left;
        point->y -= w->rect.top;
    }
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    Window* w = FromHandle(window);
    if (!w)
        return FALSE;
    // The rect is in screen coordinates for the dialog and client coordinates for a child; each
    // move is traced with the class name and the repaint flag.
    w->rect = RECT{x, y, x + width, y + height};
    w->dialog->Place(*w);
    Trace().moves.push_back({w->className, repaint != FALSE});
    return TRUE;
}

int GetSystemMetrics(int index)
{
    // Returns a fixed value for SM_CXVSCROLL and 0 for every other metric.
    return index == SM_CXVSCROLL ? 17 : 0;
}

LRESULT SendDialogMessageA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* d = FromHandle(dialog);
    if (!d || &d->dialog->self != d)
        return 0;
    // Only a path given as a string (nonzero wParam) with a non-null lParam is acted on; the
    // result is always 0.
    if (message == BFFM_SETSELECTIONA && wParam && lParam)
        d->dialog->SetSelection(reinterpret_cast<const char*>(lParam));
    return 0;
}

namespace vcl {

const BrowseTrace& LastBrowseDialog()
{
    return Trace();
}

}  // namespace vcl
