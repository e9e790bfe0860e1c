/*
 * Wraps Qt widgets as VCL-style standard controls: label, static text, button, edit, memo, check
 * box, combo box, group box and radio group. Each windowed control builds its Qt widget in its
 * constructor, hands it to SetWidget, and calls DetachWidget in its destructor. User actions
 * arrive as Qt signals, pass an IsDestroying check and Guard, and land in a User* method that
 * updates the stored field and fires the event. Programmatic setters store the value, push it to
 * the widget under a QSignalBlocker so it does not echo back, and fire events only while not
 * loading. The memo, combo box and radio group hook their string list's OnChanged to resync the
 * widget, and clear that hook in their destructors before detaching the widget.
 */
#include "platform/vcl/StdCtrls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

#include "platform/vcl/Internal.h"

using namespace vcl::detail;
using vcl::Guard;

namespace {

// Anything other than right-justify or centre, taLeftJustify included, falls to left alignment.
Qt::Alignment HAlign(TAlignment a)
{
    switch (a) {
    case taRightJustify:
        return Qt::AlignRight;
    case taCenter:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

QString Q(const String& s)
{
    return QString::fromStdString(s);
}

// Shared by TLabel and TStaticText. It combines the horizontal alignment with a vertical one from
// layout (tlCenter gives VCenter, tlBottom gives Bottom, anything else Top). It adds word wrap on
// request and takes the pen colour from the font, or from the system button colours when disabled.
void DrawText(QPainter* p, const QRect& r, const String& text, TFont* font, TAlignment align, TTextLayout layout,
              bool wrap, bool enabled)
{
    p->setFont(font->ToQFont());
    Qt::Alignment v = layout == tlCenter ? Qt::AlignVCenter : layout == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
    int flags = int(HAlign(align) | v);
    if (wrap) flags |= Qt::TextWordWrap;
    if (!enabled) {
        // Disabled text is engraved: a light copy a pixel down and right
        // under the grey one.
        p->setPen(ToQColor(clBtnHighlight));
        p->drawText(r.translated(1, 1), flags, LabelText(text));
        // The main drawText below then draws the shadow-coloured text over the offset highlight
        // copy.
        p->setPen(ToQColor(clBtnShadow));
    } else {
        p->setPen(ToQColor(font->Color()));
    }
    p->drawText(r, flags, LabelText(text));
}

}  // namespace

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner)
{
    // Default size until Fit or SetBounds changes it.
    width_ = 65;
    height_ = 13;
}

void TLabel::Paint()
{
    QPainter* p = canvas_.Painter();
    // Nothing is drawn when the canvas has no painter.
    if (!p) return;
    const QRect r(0, 0, width_, height_);
    // A transparent label skips the background fill and draws only its text.
    if (!transparent_) p->fillRect(r, ToQColor(color_));
    DrawText(p, r, text_, font_.get(), alignment_, layout_, wordWrap_, enabled_);
}

void TLabel::SetAutoSize(bool v)
{
    // Fit only resizes while wrap is off, so turning autosize off or on with wrap set leaves the
    // current size.
    autoSize_ = v;
    Fit();
}

void TLabel::SetAlignment(TAlignment a)
{
    alignment_ = a;
    Invalidate();
}

void TLabel::SetLayout(TTextLayout l)
{
    layout_ = l;
    Invalidate();
}

void TLabel::SetWordWrap(bool v)
{
    wordWrap_ = v;
    // With wrap on, Fit does nothing, so the label keeps the size it had when the last fit ran.
    Fit();
    Invalidate();
}

void TLabel::TextChanged()
{
    Fit();
    Invalidate();
}

void TLabel::ApplyFont()
{
    TControl::ApplyFont();
    Fit();
}

void TLabel::ApplyColor()
{
    Invalidate();
}

void TLabel::Fit()
{
    // Width is the advance of the shown text, at least 1, so an empty caption leaves a
    // 1-pixel-wide label. Height is one font line. Left and top stay where they are.
    if (!autoSize_ || wordWrap_) return;
    const QFontMetrics fm(font_->ToQFont());
    const QString t = LabelText(text_);
    SetBounds(left_, top_, std::max(fm.horizontalAdvance(t), 1), fm.height());
}

// ---------------------------------------------------------------- TStaticText

TStaticText::TStaticText(TComponent* AOwner) : TWinControl(AOwner)
{
    // Unlike TLabel, static text is windowed and draws everything in this paint lambda.
    auto* w = new PlainWidget(this);
    w->setAttribute(Qt::WA_OpaquePaintEvent);  // paints all of itself
    w->paint = [this](QPainter* p, const TRect&) {
        const QRect r(0, 0, width_, height_);
        p->fillRect(r, ToQColor(color_));
        QRect inner = r;
        // A sunken border is a grey rectangle with white bottom and right edges; any other
        // non-none style is black. Either one shrinks the text rectangle by a pixel per side, e.g.
        // 65×17 gives an inner 63×15 at (1, 1).
        if (borderStyle_ != sbsNone) {
            p->setPen(borderStyle_ == sbsSunken ? QColor(160, 160, 160) : QColor(0, 0, 0));
            p->drawRect(r.adjusted(0, 0, -1, -1));
            if (borderStyle_ == sbsSunken) {
                p->setPen(QColor(255, 255, 255));
                p->drawLine(r.left() + 1, r.bottom(), r.right(), r.bottom());
                p->drawLine(r.right(), r.top() + 1, r.right(), r.bottom());
            }
            inner = r.adjusted(1, 1, -1, -1);
        }
        // Static text always uses top layout and no word wrap.
        DrawText(p, inner, text_, font_.get(), alignment_, tlTop, false, enabled_);
    };
    SetWidget(w);
    width_ = 65;
    height_ = 17;
    // Not a tab stop by default.
    tabStop_ = false;
}

TStaticText::~TStaticText()
{
    DetachWidget();
}

void TStaticText::SetAutoSize(bool v)
{
    autoSize_ = v;
    Fit();
}

void TStaticText::SetAlignment(TAlignment a)
{
    alignment_ = a;
    Invalidate();
}

void TStaticText::SetBorderStyle(TStaticBorderStyle s)
{
    borderStyle_ = s;
    Fit();
    Invalidate();
}

void TStaticText::TextChanged()
{
    Fit();
    Invalidate();
}

void TStaticText::ApplyFont()
{
    TControl::ApplyFont();
    Fit();
}

void TStaticText::ApplyColor()
{
    Invalidate();
}

void TStaticText::Fit()
{
    if (!autoSize_) return;
    const QFontMetrics fm(font_->ToQFont());
    // The 2 matches the one-pixel inset on each side in the paint lambda. For example, an advance
    // of 40 with a 16-pixel line and a border gives 42×18.
    const int frame = borderStyle_ == sbsNone ? 0 : 2;
    SetBounds(left_, top_, std::max(fm.horizontalAdvance(LabelText(text_)), 1) + frame, fm.height() + frame);
}

// ---------------------------------------------------------------- TButton

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* w = new Bridge<QPushButton>(this);
    // Qt does not turn this button into the default on focus, so only SetDefault sets it.
    w->setAutoDefault(false);
    // The user path goes through UserClick to Click, so the disabled check and modal result apply
    // to clicks and programmatic calls alike.
    QObject::connect(w, &QPushButton::clicked, w, [this] {
        if (!IsDestroying()) Guard([this] { UserClick(); });
    });
    SetWidget(w);
    width_ = 75;
    height_ = 25;
}

TButton::~TButton()
{
    DetachWidget();
}

void TButton::Click()
{
    // A disabled button ignores Click entirely: no modal result and no OnClick.
    if (!enabled_) return;
    // The parent form's modal result is set before OnClick runs.
    if (modalResult_ != mrNone)
        if (TForm* f = ParentForm()) f->SetModalResult(modalResult_);
    if (OnClick) OnClick(this);
}

void TButton::UserClick()
{
    Click();
}

void TButton::SetDefault(bool v)
{
    default_ = v;
    if (auto* b = qobject_cast<QPushButton*>(Widget())) b->setDefault(v);
}

void TButton::TextChanged()
{
    if (auto* b = qobject_cast<QPushButton*>(Widget())) b->setText(Q(text_).replace(QLatin1String("&&"), QLatin1String("&&")));
}

void TButton::ApplyFont()
{
    TControl::ApplyFont();
}

// ---------------------------------------------------------------- TEdit

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* w = new Bridge<QLineEdit>(this);
    // textEdited is emitted only for user edits, not for setText, so SetText does not come back
    // through here.
    QObject::connect(w, &QLineEdit::textEdited, w, [this](const QString& t) {
        if (!IsDestroying()) Guard([&] { UserEdited(t.toStdString()); });
    });
    color_ = clWindow;
    SetWidget(w);
    width_ = 121;
    height_ = 21;
}

TEdit::~TEdit()
{
    DetachWidget();
}

String TEdit::Text() const
{
    return text_;
}

void TEdit::SetText(const String& s)
{
    // Setting the same text returns early and fires no OnChange.
    if (s == text_) return;
    text_ = s;
    if (auto* e = qobject_cast<QLineEdit*>(Widget())) {
        const QSignalBlocker block(e);
        e->setText(Q(s));
    }
    // A programmatic change fires OnChange too, except while loading.
    if (OnChange && !IsLoading()) OnChange(this);
}

void TEdit::UserEdited(const String& text)
{
    // Qt already shows the typed text, so only the stored copy and the event are updated.
    if (text == text_) return;
    text_ = text;
    if (OnChange) OnChange(this);
}

void TEdit::SetReadOnly(bool v)
{
    readOnly_ = v;
    if (auto* e = qobject_cast<QLineEdit*>(Widget())) e->setReadOnly(v);
}

void TEdit::SetMaxLength(int n)
{
    // Negative lengths clamp to 0. Zero means no limit and is passed to Qt as 32767, e.g.
    // SetMaxLength(-5) stores 0 and the widget gets 32767.
    maxLength_ = std::max(n, 0);
    if (auto* e = qobject_cast<QLineEdit*>(Widget())) e->setMaxLength(maxLength_ ? maxLength_ : 32767);
}

void TEdit::SelectAll()
{
    if (auto* e = qobject_cast<QLineEdit*>(Widget())) e->selectAll();
}

void TEdit::SetBorderStyle(TBorderStyle s)
{
    borderStyle_ = s;
    if (auto* e = qobject_cast<QLineEdit*>(Widget())) e->setFrame(s != bsNone);
}

void TEdit::ApplyFont()
{
    TControl::ApplyFont();
}

void TEdit::ApplyColor()
{
    QWidget* w = Widget();
    if (!w) return;
    QPalette pal = w->palette();
    // Both the text-area and window roles take the colour, so the whole field is filled.
    pal.setColor(QPalette::Base, ToQColor(color_));
    pal.setColor(QPalette::Window, ToQColor(color_));
    w->setPalette(pal);
}

// ---------------------------------------------------------------- TMemo

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* w = new Bridge<QPlainTextEdit>(this);
    w->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lines added while the memo was hidden are only marked dirty; showing the widget flushes
    // them.
    w->hook = [this](QEvent* e) {
        if (e->type() == QEvent::Show) SyncWidget();
        return false;
    };
    QObject::connect(w, &QPlainTextEdit::textChanged, w, [this, w] {
        // syncing_ is set around this class's own setPlainText and appendPlainText calls, so their
        // textChanged is ignored here. A read-only memo never copies the widget back into its
        // lines.
        if (syncing_ || IsDestroying() || readOnly_) return;
        // The user typed: the lines follow the widget.
        auto saved = std::move(lines_.OnChanged);
        lines_.SetText(w->toPlainText().toStdString());
        lines_.OnChanged = std::move(saved);
        // Records how many lines the widget shows, so the next append at that index can be
        // incremental.
        shownLines_ = lines_.Count();
        if (OnChange) Guard([this] { OnChange(this); });
    });
    lines_.OnChanged = [this](int kind, int index) { LinesChanged(kind, index); };
    color_ = clWindow;
    SetWidget(w);
    width_ = 185;
    height_ = 89;
}

TMemo::~TMemo()
{
    lines_.OnChanged = nullptr;
    DetachWidget();
}

void TMemo::LinesChanged(int kind, int index)
{
    auto* w = qobject_cast<QPlainTextEdit*>(Widget());
    // A missing or hidden widget is not touched; the lines are copied in later by SyncWidget.
    if (!w || !Showing() || !w->isVisible()) {
        dirty_ = true;  // filled when shown
        return;
    }
    // Only kind 0 at the index just past the shown lines, with nothing pending, takes the cheap
    // path. For example, with 3 lines shown, a kind-0 change at index 3 appends one line and
    // shownLines_ becomes 4. Anything else rebuilds all the text.
    if (kind == 0 && !dirty_ && index == shownLines_) {
        syncing_ = true;
        w->appendPlainText(Q(lines_.Strings(index)));
        syncing_ = false;
        shownLines_ = index + 1;
    } else {
        dirty_ = true;
        SyncWidget();
    }
    if (OnChange && !IsLoading()) OnChange(this);
}

void TMemo::SyncWidget()
{
    // Does nothing unless lines are pending. Without a widget, dirty_ stays set for the next try.
    if (!dirty_) return;
    auto* w = qobject_cast<QPlainTextEdit*>(Widget());
    if (!w) return;
    QString all;
    const auto& items = lines_.Items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) all += QLatin1Char('\n');
        all += Q(items[i]);
    }
    syncing_ = true;
    w->setPlainText(all);
    // After a rebuild the view scrolls to the last line.
    w->verticalScrollBar()->setValue(w->verticalScrollBar()->maximum());
    syncing_ = false;
    shownLines_ = int(items.size());
    dirty_ = false;
}

void TMemo::ApplyVisible()
{
    TWinControl::ApplyVisible();
    // Becoming visible flushes any lines that changed while hidden.
    if (Showing()) SyncWidget();
}

void TMemo::SetReadOnly(bool v)
{
    readOnly_ = v;
    if (auto* w = qobject_cast<QPlainTextEdit*>(Widget())) w->setReadOnly(v);
}

void TMemo::SetScrollBars(TScrollStyle s)
{
    scrollBars_ = s;
    if (auto* w = qobject_cast<QPlainTextEdit*>(Widget())) {
        // ssVertical or ssBoth force the vertical bar, ssHorizontal or ssBoth the horizontal one;
        // any other case shows a bar only when needed.
        w->setVerticalScrollBarPolicy(s == ssVertical || s == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        w->setHorizontalScrollBarPolicy(s == ssHorizontal || s == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    }
}

void TMemo::SetWordWrap(bool v)
{
    wordWrap_ = v;
    if (auto* w = qobject_cast<QPlainTextEdit*>(Widget()))
        w->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::SetAlignment(TAlignment a)
{
    alignment_ = a;
}

void TMemo::ApplyFont()
{
    TControl::ApplyFont();
}

void TMemo::ApplyColor()
{
    QWidget* w = Widget();
    if (!w) return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, ToQColor(color_));
    w->setPalette(pal);
}

// ---------------------------------------------------------------- TCheckBox

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* w = new Bridge<QCheckBox>(this);
    // clicked comes from the user only (mouse or space bar).
    QObject::connect(w, &QCheckBox::clicked, w, [this](bool checked) {
        if (!IsDestroying()) Guard([&] { UserToggled(checked); });
    });
    SetWidget(w);
    width_ = 97;
    height_ = 17;
}

TCheckBox::~TCheckBox()
{
    DetachWidget();
}

void TCheckBox::SetChecked(bool v)
{
    if (v == checked_) return;
    checked_ = v;
    if (auto* b = qobject_cast<QCheckBox*>(Widget())) {
        const QSignalBlocker block(b);
        b->setChecked(v);
    }
    // A programmatic change also fires OnClick, except while loading.
    if (OnClick && !IsLoading()) OnClick(this);
}

void TCheckBox::UserToggled(bool checked)
{
    // A click that leaves the state as stored fires nothing.
    if (checked == checked_) return;
    checked_ = checked;
    if (OnClick) OnClick(this);
}

void TCheckBox::TextChanged()
{
    if (auto* b = qobject_cast<QCheckBox*>(Widget())) b->setText(LabelText(text_));
}

void TCheckBox::ApplyFont()
{
    TControl::ApplyFont();
}

void TCheckBox::ApplyColor()
{
    TWinControl::ApplyColor();
}

// ---------------------------------------------------------------- TComboBox

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* w = new Bridge<QComboBox>(this);
    w->setEditable(true);
    // Pressing Enter does not add the typed text to the list.
    w->setInsertPolicy(QComboBox::NoInsert);
    // activated is emitted only for a choice made by the user.
    QObject::connect(w, qOverload<int>(&QComboBox::activated), w, [this](int i) {
        if (!IsDestroying()) Guard([&] { UserChose(i); });
    });
    items_.OnChanged = [this](int kind, int index) { ItemsChanged(kind, index); };
    color_ = clWindow;
    SetWidget(w);
    SetStyle(csDropDown);
    width_ = 145;
    height_ = 21;
}

TComboBox::~TComboBox()
{
    items_.OnChanged = nullptr;
    DetachWidget();
}

void TComboBox::SetStyle(TComboBoxStyle s)
{
    style_ = s;
    auto* w = qobject_cast<QComboBox*>(Widget());
    if (!w) return;
    const QSignalBlocker block(w);
    // csDropDown and csSimple get an editable line; any other style does not.
    const bool editable = s == csDropDown || s == csSimple;
    if (w->isEditable() != editable) w->setEditable(editable);
    if (editable && w->lineEdit()) {
        // Earlier textEdited connections to w are dropped first, so repeated SetStyle calls leave
        // exactly one connection per line edit.
        w->lineEdit()->disconnect(w);
        QObject::connect(w->lineEdit(), &QLineEdit::textEdited, w, [this](const QString& t) {
            if (!IsDestroying()) Guard([&] { UserEdited(t.toStdString()); });
        });
    }
    SyncWidget();
}

void TComboBox::ItemsChanged(int, int)
{
    // An index past the end of the changed list falls back to -1.
    if (itemIndex_ >= items_.Count()) itemIndex_ = -1;
    SyncWidget();
}

void TComboBox::SyncWidget()
{
    auto* w = qobject_cast<QComboBox*>(Widget());
    if (!w) return;
    const QSignalBlocker block(w);
    QStringList list;
    for (const auto& s : items_.Items()) list << Q(s);
    // The Qt list is rebuilt only when the count or any item text differs. The index and edit text
    // are reapplied every time, with signals blocked.
    bool same = w->count() == list.size();
    for (int i = 0; same && i < list.size(); ++i) same = w->itemText(i) == list[i];
    if (!same) {
        w->clear();
        w->addItems(list);
    }
    w->setCurrentIndex(itemIndex_);
    if (w->isEditable()) {
        const QSignalBlocker blockEdit(w->lineEdit());
        w->setEditText(Q(Text()));
    }
}

void TComboBox::SetItemIndex(int i)
{
    // Out-of-range values become -1, e.g. SetItemIndex(5) on 3 items gives -1 and empty text. No
    // event is fired.
    if (i < -1 || i >= items_.Count()) i = -1;
    itemIndex_ = i;
    editText_ = i >= 0 ? items_.Strings(i) : String();
    SyncWidget();
}

String TComboBox::Text() const
{
    // A drop-down list shows its selected item. Other styles show the edit text, which may not be
    // in the list.
    if (style_ == csDropDownList) return itemIndex_ >= 0 ? items_.Strings(itemIndex_) : String();
    return editText_;
}

void TComboBox::SetText(const String& s)
{
    // A drop-down list accepts only text found by IndexOf. Other styles keep any text and select
    // the first equal item, if one exists. For example, items {"a","b"} with SetText("c") keep "c"
    // with index -1.
    if (style_ == csDropDownList) {
        itemIndex_ = items_.IndexOf(s);
        editText_ = itemIndex_ >= 0 ? items_.Strings(itemIndex_) : String();
    } else {
        editText_ = s;
        const auto& v = items_.Items();
        auto it = std::find(v.begin(), v.end(), s);
        itemIndex_ = it == v.end() ? -1 : int(it - v.begin());
    }
    SyncWidget();
}

void TComboBox::Clear()
{
    items_.Clear();
    itemIndex_ = -1;
    editText_.clear();
    SyncWidget();
}

void TComboBox::UserChose(int index)
{
    if (index < 0 || index >= items_.Count()) return;
    itemIndex_ = index;
    editText_ = items_.Strings(index);
    // OnSelect takes precedence; OnChange fires for a choice only when no OnSelect is set.
    if (OnSelect)
        OnSelect(this);
    else if (OnChange)
        OnChange(this);
}

void TComboBox::UserEdited(const String& text)
{
    // Typed text selects the first item equal to it, or -1.
    editText_ = text;
    const auto& v = items_.Items();
    auto it = std::find(v.begin(), v.end(), text);
    itemIndex_ = it == v.end() ? -1 : int(it - v.begin());
    if (OnChange) OnChange(this);
}

void TComboBox::ApplyFont()
{
    TControl::ApplyFont();
}

void TComboBox::ApplyColor()
{
    QWidget* w = Widget();
    if (!w) return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, ToQColor(color_));
    w->setPalette(pal);
}

// ---------------------------------------------------------------- TGroupBox

namespace {
void PaintGroup(QPainter* p, TWinControl* c, const String& caption, TColor color, TFont* font)
{
    const QRect r(0, 0, c->Width(), c->Height());
    p->fillRect(r, ToQColor(color));
    const QFont f = font->ToQFont();
    const QFontMetrics fm(f);
    // The frame starts half a font line down, so its top edge crosses the caption. With a 14-pixel
    // line, it starts at y 7.
    const int top = fm.height() / 2;
    p->setPen(QColor(160, 160, 160));
    p->drawRect(QRect(0, top, r.width() - 1, r.height() - top - 1));
    const QString text = LabelText(caption);
    if (!text.isEmpty()) {
        // The caption's background is filled to break the frame line, starting 8 pixels in and 4
        // pixels wider than the text.
        const QRect tr(8, 0, fm.horizontalAdvance(text) + 4, fm.height());
        p->fillRect(tr, ToQColor(color));
        p->setFont(f);
        p->setPen(ToQColor(c->Enabled() ? font->Color() : clGrayText));
        p->drawText(tr, Qt::AlignCenter, text);
    }
}
}  // namespace

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* w = new PlainWidget(this);
    w->setAttribute(Qt::WA_OpaquePaintEvent);  // paints all of itself
    w->paint = [this](QPainter* p, const TRect&) { PaintGroup(p, this, text_, color_, font_.get()); };
    SetWidget(w);
    width_ = 185;
    height_ = 105;
}

TGroupBox::~TGroupBox()
{
    DetachWidget();
}

TPoint TGroupBox::ClientOffset() const
{
    // Only the border width is inset here; the caption room is added by AlignClientRect.
    return TPoint{borderWidth_, borderWidth_};
}

int TGroupBox::ClientWidth() const
{
    return std::max(0, width_ - 2 * borderWidth_);
}

int TGroupBox::ClientHeight() const
{
    return std::max(0, height_ - 2 * borderWidth_);
}

TRect TGroupBox::AlignClientRect() const
{
    // Aligned children sit below a full caption line and 2 pixels inside the other sides of
    // ClientRect.
    const int captionHeight = QFontMetrics(font_->ToQFont()).height();
    TRect r = ClientRect();
    r.Left += 2;
    r.Top += captionHeight;
    r.Right -= 2;
    r.Bottom -= 2;
    return r;
}

void TGroupBox::TextChanged()
{
    Invalidate();
}

void TGroupBox::ApplyFont()
{
    TControl::ApplyFont();
}

void TGroupBox::ApplyColor()
{
    Invalidate();
}

// ---------------------------------------------------------------- TRadioGroup

struct TRadioGroup::Buttons {
    // Parented to the group box widget. The radio buttons are owned through this list and deleted
    // in Rebuild.
    QButtonGroup* group = nullptr;
    std::vector<QRadioButton*> buttons;
};

TRadioGroup::TRadioGroup(TComponent* AOwner) : TGroupBox(AOwner), buttons_(std::make_unique<Buttons>())
{
    // Widget() is the PlainWidget the TGroupBox constructor created.
    buttons_->group = new QButtonGroup(Widget());
    buttons_->group->setExclusive(true);
    items_.OnChanged = [this](int kind, int index) { ItemsChanged(kind, index); };
}

TRadioGroup::~TRadioGroup()
{
    items_.OnChanged = nullptr;
    DetachWidget();
}

void TRadioGroup::ItemsChanged(int, int)
{
    Rebuild();
}

void TRadioGroup::Rebuild()
{
    for (auto* b : buttons_->buttons) {
        buttons_->group->removeButton(b);
        // Signals are blocked before each delete, so tearing down emits nothing to this control.
        b->blockSignals(true);
        delete b;
    }
    buttons_->buttons.clear();
    for (int i = 0; i < items_.Count(); ++i) {
        auto* b = new QRadioButton(LabelText(items_.Strings(i)), Widget());
        b->setFont(font_->ToQFont());
        QPalette pal = b->palette();
        SetTextColour(pal, font_->Color());
        b->setPalette(pal);
        // The button id is its item index, and the click lambda captures that same index.
        buttons_->group->addButton(b, i);
        QObject::connect(b, &QRadioButton::clicked, b, [this, i] {
            if (!IsDestroying()) Guard([&] { UserChose(i); });
        });
        buttons_->buttons.push_back(b);
        b->show();
    }
    // Clamping here updates itemIndex_ directly, so the SetItemIndex call below sees no change and
    // fires no OnClick. An emptied list leaves -1.
    if (itemIndex_ >= items_.Count()) itemIndex_ = items_.Count() - 1;
    SetItemIndex(itemIndex_);
    LayoutButtons();
}

void TRadioGroup::LayoutButtons()
{
    const int n = int(buttons_->buttons.size());
    if (!n) return;
    const int cols = std::max(columns_, 1);
    // Buttons fill column by column. For 5 items in 2 columns with a 185×105 box and a 13-pixel
    // font, perCol is 3, buttons are 87×29, and the top margin is 14. Item 4 sits at (95, 43).
    const int perCol = (n + cols - 1) / cols;
    const int buttonWidth = (width_ - 10) / cols;
    const int th = QFontMetrics(font_->ToQFont()).height();
    const int room = height_ - th - 5;
    const int buttonHeight = room / perCol;
    // Half of the height left over by the integer division goes above the first row, centring the
    // rows vertically.
    const int topMargin = th + 1 + (room % perCol) / 2;
    for (int i = 0; i < n; ++i)
        buttons_->buttons[std::size_t(i)]->setGeometry((i / perCol) * buttonWidth + 8,
                                                       (i % perCol) * buttonHeight + topMargin, buttonWidth,
                                                       buttonHeight);
}

void TRadioGroup::SetItemIndex(int i)
{
    if (i < -1) i = -1;
    if (i >= items_.Count()) i = items_.Count() - 1;
    const bool changed = i != itemIndex_;
    itemIndex_ = i;
    {
        const QSignalBlocker block(buttons_->group);
        // An exclusive group cannot uncheck its checked button, so exclusivity is dropped while
        // every button is set. This lets index -1 leave all of them unchecked.
        buttons_->group->setExclusive(false);
        for (int k = 0; k < int(buttons_->buttons.size()); ++k) {
            const QSignalBlocker b(buttons_->buttons[std::size_t(k)]);
            buttons_->buttons[std::size_t(k)]->setChecked(k == i);
        }
        buttons_->group->setExclusive(true);
    }
    // OnClick fires only for a real change and never while loading.
    if (changed && OnClick && !IsLoading()) OnClick(this);
}

void TRadioGroup::UserChose(int index)
{
    // Qt has already checked the clicked button; only the index and the event follow.
    if (index == itemIndex_) return;
    itemIndex_ = index;
    if (OnClick) OnClick(this);
}

void TRadioGroup::SetColumns(int n)
{
    // The column count is kept between 1 and 16, e.g. SetColumns(0) gives 1.
    columns_ = std::clamp(n, 1, 16);
    LayoutButtons();
}

void TRadioGroup::Resized()
{
    // Buttons are laid out for the new size before the base class handles the resize.
    LayoutButtons();
    TGroupBox::Resized();
}

void TRadioGroup::ApplyFont()
{
    TGroupBox::ApplyFont();
    // Only the group box part is updated when buttons_ is null.
    if (!buttons_) return;
    for (auto* b : buttons_->buttons) {
        b->setFont(font_->ToQFont());
        QPalette pal = b->palette();
        SetTextColour(pal, font_->Color());
        b->setPalette(pal);
    }
    LayoutButtons();
}

void TRadioGroup::ApplyEnabled()
{
    TGroupBox::ApplyEnabled();
}
