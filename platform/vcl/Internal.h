#pragma once
// Private to the form layer: the Qt widgets behind the controls and the
// small helpers they share.
#include <QColor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/vcl/Forms.h"
#include "platform/vcl/ModalSeam.h"

class QWindow;

namespace vcl::detail {

// The control whose Repaint is painting now (Controls.cpp).
extern const TControl* SynchronousRepaint;


QColor ToQColor(TColor c);
TShiftState ShiftFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton);
TMouseButton ButtonFromQt(Qt::MouseButton b);
Qt::CursorShape CursorToQt(TCursor c);
WORD VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers mods);
int QtKeyFromVirtualKey(WORD vk);

// Widget <-> control registry (user-interface thread).
void RegisterWidget(QWidget* w, TControl* c);
void UnregisterWidget(QWidget* w);
TControl* ControlOfWidget(const QWidget* w);
// The nearest control at or above the widget.
TControl* ControlAt(const QWidget* w);
bool IsLiveHandle(const TWinControl* c);
void RegisterForm(TForm* f);
void UnregisterForm(TForm* f);
const std::vector<TForm*>& AllForms();
TForm* ActiveForm();
void ActivateForm(TForm* f);
void FormGone(TForm* f);
void EnsureEventFilter();
// The modal stack.
void PushModal();
void PopModal();
// Painting guard: program code called while painting.
void GuardPaint(const std::function<void()>& call);
// Whether a paint of ours is running now.
bool Painting();
// Where a top-level window's frame lies once moved into the work area of
// the screen it mostly lies on (the same size; one larger than the area
// keeps its top-left corner at the area's edge).
TRect KeptOnScreen(const TRect& frame);
// The work area of the screen a frame mostly lies on (the nearest screen's
// when it lies on none).
TRect WorkAreaOf(const TRect& frame);
// Whether some of the frame lies in the work area of a screen.
bool OnSomeScreen(const TRect& frame);
// The window that a modal thing opened now belongs to, as Windows gives a
// box the active window for its owner: the modal window or dialog that is
// up, else the active window of ours, else the main window (null when none
// is on the screen).
QWidget* ModalOwner();
// Makes a Qt dialog, not yet shown, the modal thing of the station that
// `owner` opened: placed over the owner, then in front of every window of
// ours (their stay-on-top layer when one of them is on top) and raised with
// any of them. The owner is never made the dialog's parent object.
void GiveModalOwner(QWidget* dialog, QWidget* owner = ModalOwner());
// Whether a window of ours on the screen stays on top of the others.
bool StationKeptOnTop();
// A window standing for the whole station as a transient parent (the
// window system keeps a transient of it above every window of ours), owned
// by `holder`; null where the window system has no such sign.
QWindow* StationGroup(QObject* holder);
// The one family (vcl::kFontFamily).
QString FontFamily();
// The desktop's font (menus, dialogs, boxes), made the application's font
// once per application object.
QFont DesktopFont();
void EnsureDesktopFont();
// A caption as shown: '&' marks the mnemonic, a doubled one is one ampersand.
QString LabelText(const String& s);
// The text colours of a palette: the font's colour while enabled, the
// system's grey text while disabled, as every disabled control shows.
void SetTextColour(QPalette& palette, TColor colour);

// The link from a widget back to its control; cut when the control goes.
struct BridgeLink {
    virtual ~BridgeLink() = default;
    TControl* ctl = nullptr;
    std::function<void(QPainter*, const TRect&)> paint;
    std::function<bool(QEvent*)> hook;  // true: handled
    std::uint64_t paints = 0;  // paints for the window system (a test's grab is none)
};

// Raised while a test grabs a control's picture: that paint goes to the
// grab, not to the screen, and is not counted.
extern bool GrabbingForTest;

// Base of every widget that stands for a control: hands mouse input to the
// control, paints through a callback when one is set.
template <class Base>
class Bridge : public Base, public BridgeLink {
public:
    template <class... A>
    explicit Bridge(TControl* control, A&&... args) : Base(std::forward<A>(args)...)
    {
        ctl = control;
        this->setMouseTracking(true);
    }

protected:
    bool event(QEvent* e) override
    {
        if (hook && ctl) {
            QPointer<QWidget> self(this);
            if (hook(e)) return true;
            if (!self) return true;
        }
        return Base::event(e);
    }
    void paintEvent(QPaintEvent* e) override
    {
        if (!GrabbingForTest)
            ++paints;
        if (paint && ctl) {
            QPainter p(this);
            const QRect r = e->rect();
            p.setClipRegion(e->region());
            GuardPaint([&] { paint(&p, Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1)); });
            return;
        }
        Base::paintEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        QPointer<QWidget> self(this);
        if (ctl && ctl->Enabled()) {
            pressed_ = e->button() == Qt::LeftButton;
            const QPoint p = e->position().toPoint();
            TControl* c = ctl;
            Guard([&] { c->MouseDown(ButtonFromQt(e->button()), ShiftFromQt(e->modifiers(), e->buttons()), p.x(), p.y()); });
        }
        if (self) Base::mousePressEvent(e);
        if (self) e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        QPointer<QWidget> self(this);
        if (ctl && ctl->Enabled()) {
            const QPoint p = e->position().toPoint();
            const bool click = pressed_ && e->button() == Qt::LeftButton && this->rect().contains(p);
            pressed_ = false;
            TControl* c = ctl;
            Guard([&] { c->MouseUp(ButtonFromQt(e->button()), ShiftFromQt(e->modifiers(), e->buttons()), p.x(), p.y()); });
            if (self && ctl && click) {
                c = ctl;
                Guard([&] { c->MouseClicked(); });
            }
        }
        if (self) Base::mouseReleaseEvent(e);
        if (self) e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        QPointer<QWidget> self(this);
        if (ctl && ctl->Enabled()) {
            const QPoint p = e->position().toPoint();
            TControl* c = ctl;
            Guard([&] { c->MouseMove(ShiftFromQt(e->modifiers(), e->buttons()), p.x(), p.y()); });
        }
        if (self) Base::mouseMoveEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        QPointer<QWidget> self(this);
        if (ctl && ctl->Enabled()) {
            TControl* c = ctl;
            Guard([&] { c->DoubleClick(); });
        }
        if (self) Base::mouseDoubleClickEvent(e);
    }

private:
    bool pressed_ = false;
};

using PlainWidget = Bridge<QWidget>;

}  // namespace vcl::detail

namespace vcl::detail {
// The modal seam's pieces for the modal things that run their own loop.
bool ScriptMode();
std::size_t RecordRequest(const ModalRequest& request);
// The next scripted answer for the request; reports a failure (and gives
// a cancelling default) when there is none.
ModalAnswer NextAnswer(const ModalRequest& request, bool* answered);
void CompleteRecord(std::size_t index, const ModalAnswer& answer, bool answered);
// Runs ms of event loop, then `during` (guarded); the program's end
// (ModalSeam::EndAll) cuts the loop short and drops `during`.
void PlayAnswer(const ModalAnswer& answer);
// A request while the program ends: recorded, answered as cancelled.
ModalAnswer Refuse(const ModalRequest& request);
void ReportFailure(const String& what);
}  // namespace vcl::detail
