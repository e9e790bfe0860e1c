#pragma once
// Labels, buttons, edit boxes, memos, check boxes, combo boxes, group boxes
// and radio groups.
#include "platform/vcl/Controls.h"

enum TStaticBorderStyle { sbsNone, sbsSingle, sbsSunken };
enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
enum TTextLayout { tlTop, tlCenter, tlBottom };

class TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* AOwner);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout l);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);

    void ApplyFont() override;
    void ApplyColor() override;
    void Paint() override;

protected:
    void TextChanged() override;
    bool ClicksAsButton() const override { return true; }

private:
    void Fit();
    bool autoSize_ = true;
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
    bool wordWrap_ = false;
};

class TStaticText : public TWinControl {
public:
    explicit TStaticText(TComponent* AOwner);
    ~TStaticText() override;
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    TStaticBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TStaticBorderStyle s);

    void ApplyFont() override;
    void ApplyColor() override;

protected:
    void TextChanged() override;

private:
    void Fit();
    bool autoSize_ = true;
    TAlignment alignment_ = taLeftJustify;
    TStaticBorderStyle borderStyle_ = sbsNone;
};

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
    ~TButton() override;
    // What a user click does: sets the window's ModalResult (if any), then
    // runs OnClick.
    void Click();
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int r) { modalResult_ = r; }
    bool Default() const { return default_; }
    void SetDefault(bool v);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool v) { cancel_ = v; }

    void UserClick() override;
    void ApplyFont() override;

protected:
    void TextChanged() override;
    bool ClicksAsButton() const override { return false; }  // the button's own signal

private:
    int modalResult_ = mrNone;
    bool default_ = false;
    bool cancel_ = false;
};

// Setting Text from code runs OnChange when the text differs.
class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* AOwner);
    ~TEdit() override;
    String Text() const override;
    void SetText(const String& s) override;
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int n);
    TEditCharCase CharCase() const { return charCase_; }
    void SetCharCase(TEditCharCase c) { charCase_ = c; }
    void SelectAll();
    void Clear() { SetText(""); }
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle s);

    TNotifyEvent OnChange;

    void ApplyFont() override;
    void ApplyColor() override;
    void UserEdited(const String& text);

protected:
    bool ClicksAsButton() const override { return false; }

private:
    bool readOnly_ = false;
    int maxLength_ = 0;
    TEditCharCase charCase_ = ecNormal;
    TBorderStyle borderStyle_ = bsSingle;
};

// A multi-line text box; Lines()->Add appends one line exactly as given.
// The widget is filled only while the memo shows.
class TMemo : public TWinControl {
public:
    explicit TMemo(TComponent* AOwner);
    ~TMemo() override;
    TStrings* Lines() { return &lines_; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle s);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);
    void Clear() { lines_.Clear(); }
    String Text() const override { return lines_.Text(); }
    void SetText(const String& s) override { lines_.SetText(s); }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);

    TNotifyEvent OnChange;

    void ApplyFont() override;
    void ApplyColor() override;
    void SyncWidget();  // layer use: bring the widget up to date

protected:
    void ApplyVisible() override;
    bool ClicksAsButton() const override { return false; }

private:
    void LinesChanged(int kind, int index);
    TStrings lines_;
    bool readOnly_ = false;
    TScrollStyle scrollBars_ = ssNone;
    bool wordWrap_ = true;
    TAlignment alignment_ = taLeftJustify;
    int shownLines_ = 0;   // lines already in the widget
    bool dirty_ = false;   // widget must be refilled
    bool syncing_ = false; // the layer is filling the widget
};

// Setting Checked from code runs OnClick when the state changes, also when
// disabled or hidden.
class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* AOwner);
    ~TCheckBox() override;
    bool Checked() const { return checked_; }
    void SetChecked(bool v);
    TCheckBoxState State() const { return checked_ ? cbChecked : cbUnchecked; }
    void SetState(TCheckBoxState s) { SetChecked(s == cbChecked); }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a) { alignment_ = a; }
    bool AllowGrayed() const { return false; }

    void ApplyFont() override;
    void ApplyColor() override;
    void UserToggled(bool checked);

protected:
    void TextChanged() override;
    bool ClicksAsButton() const override { return false; }

private:
    bool checked_ = false;
    TAlignment alignment_ = taRightJustify;
};

// Neither ItemIndex nor Text set from code fires anything; only a choice or
// an edit by the user runs OnChange. An index beyond the items gives -1.
class TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* AOwner);
    ~TComboBox() override;
    TStrings* Items() { return &items_; }
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int i);
    String Text() const override;
    void SetText(const String& s) override;
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle s);
    int DropDownCount() const { return dropDownCount_; }
    void SetDropDownCount(int n) { dropDownCount_ = n; }
    bool Sorted() const { return false; }
    void Clear();

    TNotifyEvent OnChange;
    TNotifyEvent OnSelect;

    void ApplyFont() override;
    void ApplyColor() override;
    void UserChose(int index);
    void UserEdited(const String& text);

protected:
    bool ClicksAsButton() const override { return false; }

private:
    void ItemsChanged(int kind, int index);
    void SyncWidget();
    TStrings items_;
    int itemIndex_ = -1;
    String editText_;
    TComboBoxStyle style_ = csDropDown;
    int dropDownCount_ = 8;
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* AOwner);
    ~TGroupBox() override;
    TPoint ClientOffset() const override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    void ApplyFont() override;
    void ApplyColor() override;

protected:
    void TextChanged() override;
    TRect AlignClientRect() const override;
};

// Setting ItemIndex from code runs OnClick when it changes; a user click on
// an item runs it too (also on the group outside the items, index unchanged).
class TRadioGroup : public TGroupBox {
public:
    explicit TRadioGroup(TComponent* AOwner);
    ~TRadioGroup() override;
    TStrings* Items() { return &items_; }
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int i);
    int Columns() const { return columns_; }
    void SetColumns(int n);

    void ApplyFont() override;
    void UserChose(int index);
    void Resized() override;

protected:
    void ApplyEnabled() override;
    bool ClicksAsButton() const override { return true; }

private:
    void ItemsChanged(int kind, int index);
    void Rebuild();
    void LayoutButtons();
    struct Buttons;
    std::unique_ptr<Buttons> buttons_;
    TStrings items_;
    int itemIndex_ = -1;
    int columns_ = 1;
};
