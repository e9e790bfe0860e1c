/*
 * Maps the class library's control model onto Qt widgets and keeps the two in step. Free helpers
 * convert colours, modifiers, buttons, cursors and key codes, and keep a registry from each widget
 * to its control plus a set of live windowed controls, so a handle can be checked before use.
 * TControl holds geometry, visibility, colour, font and text as its own state and pushes each
 * change to its widget through the Apply methods. TWinControl owns the child list and lays aligned
 * children out in Realign, which SetBounds, SetVisible and SetAlign trigger. Each subclass
 * constructor must create its widget and pass it to SetWidget, and each destructor cuts the
 * widget's link back before its own members go.
 */
#include "platform/vcl/Controls.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QPointer>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Internal.h"

namespace vcl::detail {

QColor ToQColor(TColor c)
{
    // After ColorToRGB the value holds red in the low byte, green in the next and blue in the
    // third; 0x00336699 gives red 0x99, green 0x66, blue 0x33.
    const TColor v = ColorToRGB(c, clBlack);
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

TShiftState ShiftFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons)
{
    TShiftState s;
    if (mods & Qt::ShiftModifier) s << ssShift;
    if (mods & Qt::ControlModifier) s << ssCtrl;
    if (mods & Qt::AltModifier) s << ssAlt;
    if (buttons & Qt::LeftButton) s << ssLeft;
    if (buttons & Qt::RightButton) s << ssRight;
    if (buttons & Qt::MiddleButton) s << ssMiddle;
    return s;
}

TMouseButton ButtonFromQt(Qt::MouseButton b)
{
    // Any button other than right or middle, including no button, is reported as the left one.
    switch (b) {
    case Qt::RightButton:
        return mbRight;
    case Qt::MiddleButton:
        return mbMiddle;
    default:
        return mbLeft;
    }
}

Qt::CursorShape CursorToQt(TCursor c)
{
    switch (c) {
    case crNone:
        return Qt::BlankCursor;
    case crCross:
        return Qt::CrossCursor;
    case crIBeam:
        return Qt::IBeamCursor;
    case crSizeNESW:
        return Qt::SizeBDiagCursor;
    case crSizeNS:
    case crVSplit:
        return Qt::SizeVerCursor;
    case crSizeNWSE:
        return Qt::SizeFDiagCursor;
    case crSizeWE:
    case crHSplit:
        return Qt::SizeHorCursor;
    case crUpArrow:
        return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait:
        return Qt::WaitCursor;
    case crAppStart:
        return Qt::BusyCursor;
    case crNo:
    case crNoDrop:
        return Qt::ForbiddenCursor;
    case crHelp:
        return Qt::WhatsThisCursor;
    case crHandPoint:
        return Qt::PointingHandCursor;
    case crSizeAll:
        return Qt::SizeAllCursor;
    case crDrag:
    case crMultiDrag:
        return Qt::DragMoveCursor;
    default:
        return Qt::ArrowCursor;
    }
}

WORD VirtualKeyFromQt(int key, Qt::KeyboardModifiers)
{
    // Letters, digits and function keys run in one unbroken range in both schemes, so each maps by
    // its offset from the first key of its range; keys not listed give 0.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return WORD(0x41 + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return WORD(0x30 + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return WORD(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_CapsLock:
        return VK_CAPITAL;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Asterisk:
        return VK_MULTIPLY;
    case Qt::Key_Plus:
        return VK_ADD;
    case Qt::Key_Minus:
        return 0xBD;
    case Qt::Key_Period:
        return 0xBE;
    case Qt::Key_Comma:
        return 0xBC;
    case Qt::Key_Slash:
        return 0xBF;
    case Qt::Key_Semicolon:
        return 0xBA;
    case Qt::Key_Equal:
        return 0xBB;
    default:
        return 0;
    }
}

int QtKeyFromVirtualKey(WORD vk)
{
    // Only F1 to F12 map back here, and Backtab is not produced: a code not listed gives
    // Key_unknown.
    if (vk >= 0x41 && vk <= 0x5A) return Qt::Key_A + (vk - 0x41);
    if (vk >= 0x30 && vk <= 0x39) return Qt::Key_0 + (vk - 0x30);
    if (vk >= VK_F1 && vk <= VK_F12) return Qt::Key_F1 + (vk - VK_F1);
    switch (vk) {
    case VK_BACK:
        return Qt::Key_Backspace;
    case VK_TAB:
        return Qt::Key_Tab;
    case VK_RETURN:
        return Qt::Key_Return;
    case VK_SHIFT:
        return Qt::Key_Shift;
    case VK_CONTROL:
        return Qt::Key_Control;
    case VK_MENU:
        return Qt::Key_Alt;
    case VK_ESCAPE:
        return Qt::Key_Escape;
    case VK_SPACE:
        return Qt::Key_Space;
    case VK_PRIOR:
        return Qt::Key_PageUp;
    case VK_NEXT:
        return Qt::Key_PageDown;
    case VK_END:
        return Qt::Key_End;
    case VK_HOME:
        return Qt::Key_Home;
    case VK_LEFT:
        return Qt::Key_Left;
    case VK_UP:
        return Qt::Key_Up;
    case VK_RIGHT:
        return Qt::Key_Right;
    case VK_DOWN:
        return Qt::Key_Down;
    case VK_INSERT:
        return Qt::Key_Insert;
    case VK_DELETE:
        return Qt::Key_Delete;
    default:
        return Qt::Key_unknown;
    }
}

namespace {
// Function-local statics, built on first use, so registration works from any constructor whatever
// the order of static initialisation.
std::unordered_map<const QWidget*, TControl*>& WidgetMap()
{
    static std::unordered_map<const QWidget*, TControl*> m;
    return m;
}
// Every windowed control whose widget is registered; a handle is only the control's address, so
// membership here is what tells a live control from a stale or foreign one.
std::unordered_set<const TWinControl*>& Handles()
{
    static std::unordered_set<const TWinControl*> s;
    return s;
}
}  // namespace

void RegisterWidget(QWidget* w, TControl* c)
{
    // Registering a widget again replaces its control.
    WidgetMap()[w] = c;
    if (auto* wc = dynamic_cast<TWinControl*>(c)) Handles().insert(wc);
}

void UnregisterWidget(QWidget* w)
{
    auto it = WidgetMap().find(w);
    if (it == WidgetMap().end()) return;
    // Removes the control from the live set before the map entry goes, while the pointer to it is
    // still at hand.
    if (auto* wc = dynamic_cast<TWinControl*>(it->second)) Handles().erase(wc);
    WidgetMap().erase(it);
}

TControl* ControlOfWidget(const QWidget* w)
{
    auto it = WidgetMap().find(w);
    return it == WidgetMap().end() ? nullptr : it->second;
}

TControl* ControlAt(const QWidget* w)
{
    // Walks from the widget up through its parents and returns the first one that belongs to a
    // control, so a Qt child inside a control's widget still resolves to that control.
    for (; w; w = w->parentWidget()) {
        if (TControl* c = ControlOfWidget(w)) return c;
        // A box or dialog owned by a window of ours is no part of it: its
        // keys are its own, not the window's.
        if (w->isWindow() && qobject_cast<const QDialog*>(w)) return nullptr;
    }
    return nullptr;
}

bool IsLiveHandle(const TWinControl* c)
{
    return Handles().count(c) != 0;
}

QString FontFamily()
{
    return QString::fromLatin1(vcl::kFontFamily);
}

QFont DesktopFont()
{
    QFont f(FontFamily());
    f.setPixelSize(vcl::kDesktopFontPixels);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

void EnsureDesktopFont()
{
    // A QPointer clears itself when the application object is destroyed, so a later application
    // instance gets the desktop font again; the font is set once per instance and only when that
    // instance is a QApplication.
    static QPointer<QCoreApplication> setOn;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || setOn == app || !qobject_cast<QApplication*>(app)) return;
    QApplication::setFont(DesktopFont());
    setOn = app;
}

void SetTextColour(QPalette& palette, TColor colour)
{
    const QColor c = ToQColor(colour);
    const QColor grey = ToQColor(clGrayText);
    // Text in the window, edit and button roles takes the font colour in the active and inactive
    // groups, while disabled text always uses the system grey text colour.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, c);
        palette.setColor(QPalette::Inactive, role, c);
        palette.setColor(QPalette::Disabled, role, grey);
    }
}

QString LabelText(const String& s)
{
    QString out;
    const QString in = QString::fromStdString(s);
    // Removes the single ampersands that mark mnemonics and turns a doubled one into a literal
    // ampersand: "&Save && Exit" becomes "Save & Exit", and a trailing lone ampersand is dropped.
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] == QLatin1Char('&')) {
            if (i + 1 < in.size() && in[i + 1] == QLatin1Char('&')) {
                out += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        out += in[i];
    }
    return out;
}

}  // namespace vcl::detail

String vcl::MissingFontNotice(const String& family)
{
    // Returns an empty string when the family is installed, so a caller shows the notice only when
    // the result is not empty.
    if (QFontDatabase::families().contains(QString::fromStdString(family))) return String();
    return "Font \"" + family + "\" is not installed: windows are drawn in a substitute and captions may be cut";
}

using namespace vcl::detail;
using vcl::Guard;

// ---------------------------------------------------------------- constraints

void TSizeConstraints::SetMinWidth(int v)
{
    // A negative limit is stored as 0, which means no limit; each setter makes the owning control
    // re-clamp its size through OnChange.
    minW_ = std::max(v, 0);
    if (OnChange) OnChange();
}
void TSizeConstraints::SetMinHeight(int v)
{
    minH_ = std::max(v, 0);
    if (OnChange) OnChange();
}
void TSizeConstraints::SetMaxWidth(int v)
{
    maxW_ = std::max(v, 0);
    if (OnChange) OnChange();
}
void TSizeConstraints::SetMaxHeight(int v)
{
    maxH_ = std::max(v, 0);
    if (OnChange) OnChange();
}
int TSizeConstraints::ClampWidth(int w) const
{
    // The maximum is applied before the minimum, so when the minimum exceeds the maximum the
    // minimum wins: with min 100 and max 50, 80 becomes 50 and then 100.
    if (maxW_ > 0 && w > maxW_) w = maxW_;
    if (minW_ > 0 && w < minW_) w = minW_;
    return w;
}
int TSizeConstraints::ClampHeight(int h) const
{
    if (maxH_ > 0 && h > maxH_) h = maxH_;
    if (minH_ > 0 && h < minH_) h = minH_;
    return h;
}

// ---------------------------------------------------------------- TControl

struct TControl::WidgetHolder {
    QPointer<QWidget> w;
};

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner), font_(std::make_unique<TFont>()), widget_(std::make_unique<WidgetHolder>())
{
    // An explicit change to the font ends inheritance from the parent, and the children that
    // inherit are told so they copy the new font.
    font_->OnChange = [this] {
        parentFont_ = false;
        ApplyFont();
        if (auto* wc = dynamic_cast<TWinControl*>(this))
            for (TControl* c : wc->controls_) c->ParentChanged();
    };
    // Re-applies the current bounds so SetBounds clamps them to the new limits; if clamping
    // changes nothing it returns early.
    constraints_.OnChange = [this] { SetBounds(left_, top_, width_, height_); };
}

void TControl::DetachWidget()
{
    // Called at the top of each destructor level, since the most derived one runs first: this cuts
    // the bridge's pointer back to the control and its paint and hook callbacks before members
    // those callbacks use, such as a canvas, are destroyed.
    BeginDestroy();
    if (auto* link = dynamic_cast<BridgeLink*>(Widget())) {
        link->ctl = nullptr;
        link->paint = nullptr;
        link->hook = nullptr;
    }
}

TControl::~TControl()
{
    DetachWidget();
    // Leaving the parent's list first keeps the parent from touching this control later; for a
    // windowed control the children are already gone, since the TWinControl destructor runs before
    // this one.
    if (parent_) parent_->RemoveControl(this);
    parent_ = nullptr;
    if (QWidget* w = widget_->w) {
        UnregisterWidget(w);
        // The widget leaves the registry before deletion, and its signals are blocked so connected
        // handlers do not run while it is deleted.
        w->blockSignals(true);
        delete w;
    }
}

QWidget* TControl::Widget() const
{
    return widget_->w;
}

void TControl::SetWidget(QWidget* w)
{
    widget_->w = w;
    RegisterWidget(w, this);
    // A new widget stays hidden until SetParent places it; the font and colour set before the
    // widget existed are pushed to it here.
    w->hide();
    ApplyFont();
    ApplyColor();
}

TForm* TControl::ParentForm() const
{
    const TControl* c = this;
    while (c->parent_) c = c->parent_;
    // Returns null when the topmost control is not a form, for example a control with no parent.
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

bool TControl::IsLoading() const
{
    return ComponentState().Contains(csLoading);
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent == parent_) return;
    // Only the direct case is rejected; a cycle through a deeper descendant is not checked here.
    if (parent == this) throw Exception("A control cannot have itself as its parent");
    if (parent_) parent_->RemoveControl(this);
    TWinControl* old = parent_;
    parent_ = parent;
    QWidget* w = Widget();
    if (parent) {
        parent->InsertControl(this);
        // The widget goes into the parent's ClientWidget, and the inherited font and colour are
        // taken before geometry, which depends on the parent's client offset.
        if (w) w->setParent(parent->ClientWidget());
        ParentChanged();
    } else if (w) {
        // Without a parent the widget becomes parentless and is hidden, so a removed control never
        // appears as a top-level window.
        w->setParent(nullptr);
        w->hide();
    }
    ApplyGeometry();
    ApplyVisible();
    // Both the old and the new parent lay their aligned children out again, since one lost a child
    // and the other gained one.
    if (old && align_ != alNone) old->Realign();
    if (parent && align_ != alNone) parent->Realign();
}

void TControl::ParentChanged()
{
    if (!parent_) return;
    if (parentFont_) {
        // Assign fires the font's OnChange, which clears parentFont_, so the flag is set back to
        // keep the control inheriting.
        font_->Assign(parent_->Font());
        parentFont_ = true;
    }
    if (parentColor_) {
        color_ = parent_->Color();
        ApplyColor();
    }
    // Recurses so grandchildren that inherit also follow the change.
    if (auto* wc = dynamic_cast<TWinControl*>(this))
        for (TControl* c : wc->controls_) c->ParentChanged();
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    // Negative sizes become 0 before the constraints clamp them; position is not clamped.
    width = constraints_.ClampWidth(std::max(width, 0));
    height = constraints_.ClampHeight(std::max(height, 0));
    const bool resized = width != width_ || height != height_;
    const bool moved = left != left_ || top != top_;
    if (!resized && !moved) return;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    ApplyGeometry();
    if (resized) Resized();
    // Skipped while the parent is aligning, because Realign itself calls SetBounds on each aligned
    // child and would otherwise re-enter.
    if (parent_ && align_ != alNone && !parent_->aligning_) parent_->Realign();
    if (auto* box = dynamic_cast<TScrollBox*>(parent_)) box->UpdateScrollBars();
}

void TControl::ApplyGeometry()
{
    QWidget* w = Widget();
    if (!w || !parent_) return;
    const TPoint o = parent_->ClientOffset();
    // The widget sits inside the parent's client area, so the parent's border is added: with a
    // border width of 4 and left_ 10 the widget's x is 14.
    w->setGeometry(o.X + left_, o.Y + top_, width_, height_);
}

void TControl::ScrolledBy(int dx, int dy)
{
    // Changes the fields directly rather than through SetBounds, so no Resized, OnResize or
    // realign happens for a scroll.
    left_ += dx;
    top_ += dy;
    ApplyGeometry();
}

void TControl::Resized()
{
    // OnResize is held back while the form is being built or the control is being destroyed.
    if (OnResize && !IsLoading() && !IsDestroying()) OnResize(this);
}

int TControl::ClientWidth() const
{
    return width_;
}

int TControl::ClientHeight() const
{
    return height_;
}

void TControl::SetClientWidth(int w)
{
    // The frame size is kept by adding the difference between the full and client sizes; for a
    // windowed control with border 5 and width 100, ClientWidth is 90, so SetClientWidth(50) sets
    // width 60.
    SetWidth(w + (width_ - ClientWidth()));
}

void TControl::SetClientHeight(int h)
{
    SetHeight(h + (height_ - ClientHeight()));
}

TPoint TControl::ClientOrigin() const
{
    // Adds left and top up the chain of parents, plus each windowed control's client offset; the
    // topmost control's own left and top serve as its screen position.
    TPoint p{left_, top_};
    if (parent_) {
        const TPoint o = parent_->ClientOrigin();
        p.X += o.X;
        p.Y += o.Y;
    }
    if (auto* wc = dynamic_cast<const TWinControl*>(this)) {
        const TPoint off = wc->ClientOffset();
        p.X += off.X;
        p.Y += off.Y;
    }
    return p;
}

TPoint TControl::ClientToScreen(const TPoint& p) const
{
    const TPoint o = ClientOrigin();
    return TPoint{p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(const TPoint& p) const
{
    const TPoint o = ClientOrigin();
    return TPoint{p.X - o.X, p.Y - o.Y};
}

void TControl::SetVisible(bool v)
{
    if (v == visible_) return;
    visible_ = v;
    ApplyVisible();
    // Aligned siblings take up or give back the space, and a scroll box parent recomputes its
    // scroll range.
    if (parent_ && align_ != alNone) parent_->Realign();
    if (auto* box = dynamic_cast<TScrollBox*>(parent_)) box->UpdateScrollBars();
}

void TControl::ApplyVisible()
{
    QWidget* w = Widget();
    if (!w) return;
    // A control without a parent keeps its widget hidden whatever its own flag says.
    if (parent_)
        w->setVisible(visible_);
    else
        w->hide();
}

bool TControl::Showing() const
{
    if (!visible_) return false;
    if (parent_) return parent_->Showing();
    // The chain must end at a form for the control to count as showing.
    return dynamic_cast<const TForm*>(this) != nullptr;
}

void TControl::SetEnabled(bool e)
{
    if (e == enabled_) return;
    enabled_ = e;
    ApplyEnabled();
}

void TControl::ApplyEnabled()
{
    if (QWidget* w = Widget()) w->setEnabled(enabled_);
}

void TControl::SetText(const String& s)
{
    if (s == text_) return;
    text_ = s;
    // Assistive tools and desktop automation find a control by the caption
    // the operator reads on it, as the system names its controls.
    if (QWidget* w = Widget()) w->setAccessibleName(LabelText(text_));
    TextChanged();
}

void TControl::SetColor(TColor c)
{
    // Setting a colour ends inheritance even when the colour is unchanged; children that inherit
    // colour are then updated.
    parentColor_ = false;
    if (c == color_) return;
    color_ = c;
    ApplyColor();
    if (auto* wc = dynamic_cast<TWinControl*>(this))
        for (TControl* ch : wc->controls_) ch->ParentChanged();
}

void TControl::SetParentColor(bool v)
{
    parentColor_ = v;
    // Turning inheritance off keeps the current colour; turning it on copies the parent's at once.
    if (v) ParentChanged();
}

void TControl::SetParentFont(bool v)
{
    parentFont_ = v;
    if (v) ParentChanged();
}

TColor TControl::EffectiveColor() const
{
    return color_;
}

void TControl::ApplyFont()
{
    QWidget* w = Widget();
    if (!w) return;
    // The font colour lives in the palette, not in QFont, so both are set.
    w->setFont(font_->ToQFont());
    QPalette pal = w->palette();
    SetTextColour(pal, font_->Color());
    w->setPalette(pal);
    w->update();
}

void TControl::ApplyColor()
{
    QWidget* w = Widget();
    if (!w) return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, ToQColor(color_));
    pal.setColor(QPalette::Button, ToQColor(color_));
    w->setPalette(pal);
    w->update();
}

void TControl::SetHint(const String& s)
{
    hint_ = s;
    if (QWidget* w = Widget()) {
        // The tooltip is set whatever ShowHint holds; ShowHint is only stored.
        w->setToolTip(QString::fromStdString(s));
        w->setAccessibleDescription(QString::fromStdString(s));
    }
}

void TControl::SetShowHint(bool v)
{
    showHint_ = v;
}

void TControl::SetCursor(TCursor c)
{
    cursor_ = c;
    if (QWidget* w = Widget()) w->setCursor(CursorToQt(c));
}

void TControl::SetAlign(TAlign a)
{
    if (a == align_) return;
    align_ = a;
    if (parent_) parent_->Realign();
}

void TControl::SetTransparent(bool v)
{
    transparent_ = v;
    // The base ApplyColor does not use the flag; the windowed override turns it into the
    // background fill.
    ApplyColor();
}

namespace vcl::detail {
// The control whose Repaint is painting now. Qt paints every waiting
// region of the window at once; a form's own paint waiting there must not
// run inside a child's repaint (each window of the class library paints
// only itself), so it is put off to the next pass of the loop.
const TControl* SynchronousRepaint = nullptr;
}  // namespace vcl::detail

void TControl::Repaint()
{
    if (QWidget* w = Widget())
        if (Showing()) {
            // While a paint is already running the widget is only scheduled; otherwise it paints
            // at once with this control recorded as the one repainting, and the outer value is
            // restored afterwards so nested repaints unwind correctly.
            if (Painting()) {
                w->update();
            } else {
                const TControl* outer = vcl::detail::SynchronousRepaint;
                vcl::detail::SynchronousRepaint = this;
                w->repaint();
                vcl::detail::SynchronousRepaint = outer;
            }
        }
}

void TControl::Invalidate()
{
    if (QWidget* w = Widget()) w->update();
}

void TControl::Update()
{
    Repaint();
}

void TControl::BringToFront()
{
    if (QWidget* w = Widget()) w->raise();
    if (parent_) {
        // The child list is reordered to match the widget stacking, with the front at the end;
        // Realign and the ordering sorts follow that list.
        auto& v = parent_->controls_;
        auto it = std::find(v.begin(), v.end(), this);
        if (it != v.end()) {
            v.erase(it);
            v.push_back(this);
        }
    }
}

void TControl::SendToBack()
{
    if (QWidget* w = Widget()) w->lower();
    if (parent_) {
        auto& v = parent_->controls_;
        auto it = std::find(v.begin(), v.end(), this);
        if (it != v.end()) {
            v.erase(it);
            v.insert(v.begin(), this);
        }
    }
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    mousePressed_ = true;
    if (OnMouseDown && !IsDestroying()) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    mousePressed_ = false;
    if (OnMouseUp && !IsDestroying()) OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y)
{
    if (OnMouseMove && !IsDestroying()) OnMouseMove(this, shift, x, y);
}

void TControl::UserClick()
{
    // No click is delivered while the control is disabled, is being destroyed, or does not count
    // clicks as a button would.
    if (ClicksAsButton() && enabled_ && OnClick && !IsDestroying()) OnClick(this);
}

void TControl::MouseClicked()
{
    if (ClicksAsButton()) UserClick();
}

void TControl::DoubleClick()
{
    if (OnDblClick && !IsDestroying()) OnDblClick(this);
}

// ---------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl()
{
    DetachWidget();
    // What this control owns goes first, the newest first; then any child
    // controls that others own.
    DestroyComponents();
    while (!controls_.empty()) {
        TControl* c = controls_.back();
        delete c;  // takes itself off the list
    }
}

HWND TWinControl::Handle() const
{
    // The handle is the control's own address; ControlFromHandle checks it against the live set
    // before turning it back.
    return reinterpret_cast<HWND>(const_cast<TWinControl*>(this));
}

TControl* TWinControl::Controls(int index) const
{
    if (index < 0 || index >= int(controls_.size())) throw Exception("List index out of bounds");
    return controls_[std::size_t(index)];
}

int TWinControl::ClientWidth() const
{
    // The border is taken from both sides and the result never goes below 0.
    return std::max(0, width_ - 2 * ClientOffset().X);
}

int TWinControl::ClientHeight() const
{
    return std::max(0, height_ - 2 * ClientOffset().Y);
}

QWidget* TWinControl::ClientWidget() const
{
    return Widget();
}

void TWinControl::InsertControl(TControl* c)
{
    // A control already on the list is not added twice.
    if (std::find(controls_.begin(), controls_.end(), c) == controls_.end()) controls_.push_back(c);
}

void TWinControl::RemoveControl(TControl* c)
{
    auto it = std::find(controls_.begin(), controls_.end(), c);
    if (it != controls_.end()) controls_.erase(it);
    // The child's parent is cleared even if it was not on the list.
    c->parent_ = nullptr;
}

void TWinControl::SetFocus()
{
    if (!CanFocus()) return;
    // The owning form is activated first when it is showing, so focus lands in the active window.
    if (TForm* f = ParentForm())
        if (f != this && f->Showing()) ActivateForm(f);
    if (QWidget* w = Widget()) w->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const
{
    QWidget* w = Widget();
    return w && w->hasFocus();
}

bool TWinControl::CanFocus() const
{
    // Every control up the chain must be visible and enabled, and the chain must end at a form.
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return ParentForm() != nullptr;
}

void TWinControl::SetBorderWidth(int w)
{
    if (w == borderWidth_) return;
    borderWidth_ = std::max(w, 0);
    // A new border moves the client area, so every child's widget is placed again before aligning.
    for (TControl* c : controls_) c->ApplyGeometry();
    Realign();
}

void TWinControl::EnableAlign()
{
    // Disable calls nest: only the Enable that brings the count back to 0 realigns, and an
    // unmatched Enable does nothing.
    if (alignDisabled_ > 0 && --alignDisabled_ == 0) Realign();
}

void TWinControl::Realign()
{
    // aligning_ keeps the SetBounds calls below from starting another pass through their parent
    // check.
    if (alignDisabled_ || aligning_) return;
    aligning_ = true;
    TRect r = AlignClientRect();
    auto pick = [&](TAlign a) {
        std::vector<TControl*> v;
        for (TControl* c : controls_)
            if (c->Align() == a && c->Visible()) v.push_back(c);
        return v;
    };
    // Space is handed out top, bottom, left, right, then client, each taking from the rect that
    // remains. In a 200 by 100 area with a top child 20 high, a bottom one 10 high and a left one
    // 30 wide, they get (0,0,200,20), (0,90,200,10) and (0,20,30,70), and a client child gets
    // (30,20,170,70). Hidden, alNone and alCustom children are left alone.
    auto tops = pick(alTop);
    // Tops stack in the order of their current Top, and stable sorting keeps list order for ties;
    // bottoms and rights are stacked from the outer edge inward.
    std::stable_sort(tops.begin(), tops.end(), [](TControl* a, TControl* b) { return a->Top() < b->Top(); });
    for (TControl* c : tops) {
        c->SetBounds(r.Left, r.Top, r.Width(), c->Height());
        r.Top += c->Height();
    }
    auto bottoms = pick(alBottom);
    std::stable_sort(bottoms.begin(), bottoms.end(),
                     [](TControl* a, TControl* b) { return a->Top() + a->Height() > b->Top() + b->Height(); });
    for (TControl* c : bottoms) {
        c->SetBounds(r.Left, r.Bottom - c->Height(), r.Width(), c->Height());
        r.Bottom -= c->Height();
    }
    auto lefts = pick(alLeft);
    std::stable_sort(lefts.begin(), lefts.end(), [](TControl* a, TControl* b) { return a->Left() < b->Left(); });
    for (TControl* c : lefts) {
        c->SetBounds(r.Left, r.Top, c->Width(), std::max(0, r.Height()));
        r.Left += c->Width();
    }
    auto rights = pick(alRight);
    std::stable_sort(rights.begin(), rights.end(),
                     [](TControl* a, TControl* b) { return a->Left() + a->Width() > b->Left() + b->Width(); });
    for (TControl* c : rights) {
        c->SetBounds(r.Right - c->Width(), r.Top, c->Width(), std::max(0, r.Height()));
        r.Right -= c->Width();
    }
    // Every client-aligned child gets the same remaining rect, with negative sizes clamped to 0.
    for (TControl* c : pick(alClient)) c->SetBounds(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
    aligning_ = false;
}

void TWinControl::Resized()
{
    // Children are placed again because the client offset can change with size, then realigned
    // before OnResize runs.
    for (TControl* c : controls_) c->ApplyGeometry();
    Realign();
    TControl::Resized();
}

void TWinControl::ApplyFont()
{
    TControl::ApplyFont();
}

void TWinControl::ApplyColor()
{
    QWidget* w = Widget();
    if (!w) return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, ToQColor(color_));
    pal.setColor(QPalette::Button, ToQColor(color_));
    w->setPalette(pal);
    // A transparent control does not fill its background, so the parent shows through.
    w->setAutoFillBackground(!transparent_);
    w->update();
}

void TWinControl::ApplyVisible()
{
    TControl::ApplyVisible();
}

// ---------------------------------------------------------------- graphic

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner)
{
    auto* w = new PlainWidget(this);
    // The canvas is bound to the painter only for the duration of Paint; the local struct's
    // destructor ends the paint even if Paint throws.
    w->paint = [this](QPainter* p, const TRect& clip) {
        canvas_.BeginPaint(p, clip);
        struct End {
            TCanvas& c;
            ~End() { c.EndPaint(); }
        } end{canvas_};
        Paint();
    };
    SetWidget(w);
    color_ = clBtnFace;
    // Graphic controls take their colour from the parent by default.
    parentColor_ = true;
}

TGraphicControl::~TGraphicControl()
{
    DetachWidget();
}

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* w = new PlainWidget(this);
    // Qt is not asked to clear the background before painting.
    w->setAttribute(Qt::WA_OpaquePaintEvent);  // paints all of itself
    w->paint = [this](QPainter* p, const TRect& clip) {
        canvas_.BeginPaint(p, clip);
        struct End {
            TCanvas& c;
            ~End() { c.EndPaint(); }
        } end{canvas_};
        Paint();
    };
    SetWidget(w);
}

TCustomControl::~TCustomControl()
{
    DetachWidget();
}

void TCustomControl::Paint()
{
    // The default fills the client area with the control's colour before OnPaint draws on top.
    canvas_.Brush()->SetColor(color_);
    canvas_.FillRect(ClientRect());
    if (OnPaint) OnPaint(this);
}

// ---------------------------------------------------------------- handles

QWidget* WidgetFromHandle(HWND handle)
{
    TWinControl* c = ControlFromHandle(handle);
    return c ? c->Widget() : nullptr;
}

TWinControl* ControlFromHandle(HWND handle)
{
    auto* c = reinterpret_cast<TWinControl*>(handle);
    // A handle that is not a registered, live windowed control gives null instead of a dangling
    // pointer.
    return vcl::detail::IsLiveHandle(c) ? c : nullptr;
}
