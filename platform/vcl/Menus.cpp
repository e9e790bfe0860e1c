/*
 * Mirrors a tree of menu items into Qt menus and actions, and turns shortcuts into text and back.
 * A shortcut is a key code in the low byte, with modifier bits added. Adding or removing an item
 * makes the root main menu rebuild the whole bar: each top item then recreates its QMenu or
 * QAction, depth first. Setters on an item only push its state into the action it already has,
 * through Sync. A triggered action calls Click under Guard.
 */
#include "platform/vcl/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalBlocker>
#include <algorithm>
#include <cctype>

#include "platform/vcl/Internal.h"

using vcl::Guard;

TShortCut ShortCut(WORD key, TShiftState shift)
{
    // Only the low byte of the key is kept, so key codes above 255 lose their high bits; for
    // example, ShortCut('S', {ssCtrl}) gives 'S' | scCtrl.
    TShortCut s = TShortCut(key & 0xFF);
    if (shift.Contains(ssShift)) s |= scShift;
    if (shift.Contains(ssCtrl)) s |= scCtrl;
    if (shift.Contains(ssAlt)) s |= scAlt;
    return s;
}

namespace {
// Letters and digits name themselves, and F-keys are numbered from their offset to VK_F1 (VK_F1 +
// 4 gives "F5"). Any other unlisted key gets an empty name, which both conversions treat as no
// shortcut.
String KeyName(WORD key)
{
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return String(1, char(key));
    if (key >= VK_F1 && key <= VK_F12) {
        String name(1, 'F');
        name += std::to_string(key - VK_F1 + 1);
        return name;
    }
    switch (key) {
    case VK_BACK:
        return "BkSp";
    case VK_TAB:
        return "Tab";
    case VK_RETURN:
        return "Enter";
    case VK_ESCAPE:
        return "Esc";
    case VK_SPACE:
        return "Space";
    case VK_PRIOR:
        return "PgUp";
    case VK_NEXT:
        return "PgDn";
    case VK_END:
        return "End";
    case VK_HOME:
        return "Home";
    case VK_LEFT:
        return "Left";
    case VK_UP:
        return "Up";
    case VK_RIGHT:
        return "Right";
    case VK_DOWN:
        return "Down";
    case VK_INSERT:
        return "Ins";
    case VK_DELETE:
        return "Del";
    default:
        return String();
    }
}
}  // namespace

String ShortCutToText(TShortCut s)
{
    const String name = KeyName(WORD(s & 0xFF));
    // A key without a name gives empty text even when modifier bits are set.
    if (name.empty()) return String();
    String out;
    // Modifiers are always written in the order Shift, Ctrl, Alt, as in "Shift+Ctrl+F5".
    if (s & scShift) out += "Shift+";
    if (s & scCtrl) out += "Ctrl+";
    if (s & scAlt) out += "Alt+";
    return out + name;
}

// Prefixes are matched without regard to case, in any order and repeated. The rest must equal a
// key name exactly, so "ctrl+SHIFT+del" gives VK_DELETE | scCtrl | scShift; anything unmatched
// gives 0.
TShortCut TextToShortCut(const String& text)
{
    String rest = text;
    TShortCut mods = 0;
    auto eat = [&](const char* prefix, TShortCut bit) {
        const std::size_t n = std::char_traits<char>::length(prefix);
        // The strict comparison eats a prefix only when something follows it, so "Ctrl+" alone
        // stays whole, matches no key and gives 0.
        if (rest.size() > n) {
            bool same = true;
            for (std::size_t i = 0; i < n; ++i)
                if (std::tolower((unsigned char)rest[i]) != std::tolower((unsigned char)prefix[i])) same = false;
            if (same) {
                rest = rest.substr(n);
                mods |= bit;
                return true;
            }
        }
        return false;
    };
    while (eat("Shift+", scShift) || eat("Ctrl+", scCtrl) || eat("Alt+", scAlt)) {
    }
    for (WORD k = 1; k < 256; ++k) {
        const String name = KeyName(k);
        if (name.empty() || name.size() != rest.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (std::tolower((unsigned char)name[i]) != std::tolower((unsigned char)rest[i])) same = false;
        if (same) return TShortCut(k | mods);
    }
    return 0;
}

// ---------------------------------------------------------------- TMenuItem

struct TMenuItem::Qt {
    // Rebuild sets only one of these two at a time; with neither set, Action is null and Sync does
    // nothing.
    std::unique_ptr<QAction> action;  // a plain entry
    std::unique_ptr<QMenu> menu;      // an entry with sub-entries
};

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), qt_(std::make_unique<Qt>()) {}

TMenuItem::~TMenuItem()
{
    // Marking this item first stops Remove from rebuilding the bar once per child. Each child's
    // destructor removes itself from items_, which is what ends the loop.
    BeginDestroy();
    while (!items_.empty()) delete items_.back();
    TMainMenu* root = RootMenu();
    if (parent_) parent_->Remove(this);
    qt_.reset();
    (void)root;
}

TMainMenu* TMenuItem::RootMenu() const
{
    // Only the root item that TMainMenu creates has menu_ set, so a tree that is not attached
    // yields null.
    const TMenuItem* i = this;
    while (i->parent_) i = i->parent_;
    return i->menu_;
}

QAction* TMenuItem::Action() const
{
    if (qt_->menu) return qt_->menu->menuAction();
    return qt_->action.get();
}

void TMenuItem::SetCaption(const String& s)
{
    caption_ = s;
    Sync();
}

void TMenuItem::SetEnabled(bool v)
{
    enabled_ = v;
    Sync();
}

void TMenuItem::SetVisible(bool v)
{
    visible_ = v;
    Sync();
}

void TMenuItem::SetChecked(bool v)
{
    checked_ = v;  // runs nothing
    Sync();
}

void TMenuItem::SetShortCut(TShortCut s)
{
    shortCut_ = s;
    Sync();
}

void TMenuItem::Add(TMenuItem* item)
{
    Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem* item)
{
    if (!item) return;
    if (item->parent_) item->parent_->Remove(item);
    // The index is clamped, so a negative index inserts first and one past Count appends.
    index = std::clamp(index, 0, Count());
    items_.insert(items_.begin() + index, item);
    item->parent_ = this;
    if (TMainMenu* m = RootMenu()) m->RebuildBar();
}

void TMenuItem::Remove(TMenuItem* item)
{
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    items_.erase(it);
    item->parent_ = nullptr;
    if (TMainMenu* m = RootMenu())
        if (!IsDestroying()) m->RebuildBar();
}

TMenuItem* TMenuItem::Items(int index) const
{
    if (index < 0 || index >= Count()) throw Exception("List index out of bounds");
    return items_[std::size_t(index)];
}

int TMenuItem::MenuIndex() const
{
    if (!parent_) return -1;
    const auto& v = parent_->items_;
    return int(std::find(v.begin(), v.end(), this) - v.begin());
}

void TMenuItem::Click()
{
    if (enabled_ && OnClick) OnClick(this);
}

TMenuItem* TMenuItem::FindShortCut(TShortCut s)
{
    // A zero shortcut matches nothing. A matching but disabled item ends the search of its own
    // subtree with null; the parent's loop still tries that item's later siblings.
    if (s == 0) return nullptr;
    if (shortCut_ == s) return enabled_ ? this : nullptr;
    for (TMenuItem* i : items_)
        if (TMenuItem* found = i->FindShortCut(s)) return found;
    return nullptr;
}

void TMenuItem::Sync()
{
    QAction* a = Action();
    if (!a) return;
    QString text = QString::fromStdString(caption_);
    // The shortcut text follows a tab, which QMenu shows as a right-aligned column.
    if (shortCut_) text += QLatin1Char('\t') + QString::fromStdString(ShortCutToText(shortCut_));
    a->setText(text);
    a->setSeparator(caption_ == "-");
    a->setEnabled(enabled_);
    a->setVisible(visible_);
    a->setCheckable(checked_ || radioItem_);
    // Blocking signals keeps setChecked from emitting signals, so setting Checked never runs the
    // item.
    const QSignalBlocker block(a);
    a->setChecked(checked_);
}

void TMenuItem::Rebuild()
{
    // The old Qt objects are destroyed, and with them any actions the bar still lists. This is why
    // RebuildBar clears the bar first.
    qt_->menu.reset();
    qt_->action.reset();
    if (!items_.empty()) {
        qt_->menu = std::make_unique<QMenu>();
        for (TMenuItem* child : items_) {
            // Each child is rebuilt before it is added, so its Action exists at that point.
            child->Rebuild();
            qt_->menu->addAction(child->Action());
        }
    } else {
        qt_->action = std::make_unique<QAction>();
        QAction* a = qt_->action.get();
        QObject::connect(a, &QAction::triggered, a, [this, a] {
            // The class library does not tick entries itself.
            const QSignalBlocker block(a);
            // Qt has already toggled a checkable action; putting checked_ back makes Checked
            // change only through SetChecked.
            a->setChecked(checked_);
            Guard([this] { Click(); });
        });
    }
    Sync();
}

// ---------------------------------------------------------------- TMainMenu

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), root_(std::make_unique<TMenuItem>(nullptr))
{
    root_->menu_ = this;
}

TMainMenu::~TMainMenu()
{
    BeginDestroy();
    if (form_ && form_->Menu() == this) form_->SetMenu(nullptr);
    bar_ = nullptr;
    // Clearing this makes RootMenu return null while items are deleted, so no rebuild reaches this
    // dying menu.
    root_->menu_ = nullptr;
    root_.reset();
}

void TMainMenu::AttachTo(TForm* form, QMenuBar* bar)
{
    form_ = form;
    bar_ = bar;
    RebuildBar();
}

void TMainMenu::RebuildBar()
{
    if (IsDestroying()) return;
    // Without a bar the Qt objects are still built, so items' actions exist before AttachTo is
    // called.
    if (bar_) bar_->clear();
    for (TMenuItem* top : root_->items_) {
        top->Rebuild();
        if (bar_) bar_->addAction(top->Action());
    }
}
