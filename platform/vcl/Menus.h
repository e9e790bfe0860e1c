#pragma once
// Main menus and their entries. Shortcuts are dispatched by the layer at
// key-down, before the window's key preview, while a non-modal window of
// ours is active and no modal one is up: an enabled entry's shortcut works
// whether or not the entry is visible; a disabled entry does nothing.
#include <memory>
#include <vector>

#include "platform/vcl/Classes.h"

class QAction;
class QMenu;
class QMenuBar;
class TForm;
class TMainMenu;

using TShortCut = WORD;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
constexpr TShortCut scNone = 0;
TShortCut ShortCut(WORD key, TShiftState shift);
// "Ctrl+I", "Shift+Ctrl+S", "F5"; an unknown text gives 0.
TShortCut TextToShortCut(const String& text);
String ShortCutToText(TShortCut shortCut);

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    String Caption() const { return caption_; }
    void SetCaption(const String& s);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    // Setting Checked runs nothing.
    bool Checked() const { return checked_; }
    void SetChecked(bool v);
    bool RadioItem() const { return radioItem_; }
    void SetRadioItem(bool v) { radioItem_ = v; }
    TShortCut ShortCut() const { return shortCut_; }
    void SetShortCut(TShortCut s);
    String Hint() const { return hint_; }
    void SetHint(const String& s) { hint_ = s; }

    // Sub-entries.
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    void Remove(TMenuItem* item);
    int Count() const { return int(items_.size()); }
    TMenuItem* Items(int index) const;
    TMenuItem* operator[](int index) const { return Items(index); }
    TMenuItem* Parent() const { return parent_; }
    int MenuIndex() const;
    // Runs OnClick when enabled (what choosing the entry does).
    void Click();

    TNotifyEvent OnClick;

    // Layer use.
    QAction* Action() const;
    TMainMenu* RootMenu() const;
    // The enabled entry below (or at) this one with the shortcut, if any.
    TMenuItem* FindShortCut(TShortCut s);

private:
    void Sync();
    void Rebuild();
    String caption_;
    bool enabled_ = true;
    bool visible_ = true;
    bool checked_ = false;
    bool radioItem_ = false;
    TShortCut shortCut_ = 0;
    String hint_;
    std::vector<TMenuItem*> items_;
    TMenuItem* parent_ = nullptr;
    TMainMenu* menu_ = nullptr;
    struct Qt;
    std::unique_ptr<Qt> qt_;
    friend class TMainMenu;
};

class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* AOwner);
    ~TMainMenu() override;
    // The invisible root; its sub-entries are the bar's menus.
    TMenuItem* Items() { return root_.get(); }
    TMenuItem* FindShortCut(TShortCut s) { return root_->FindShortCut(s); }

    // Layer use: the bar shown by the window the menu belongs to.
    void AttachTo(TForm* form, QMenuBar* bar);
    void RebuildBar();
    TForm* Form() const { return form_; }

private:
    std::unique_ptr<TMenuItem> root_;
    TForm* form_ = nullptr;
    QMenuBar* bar_ = nullptr;
};
