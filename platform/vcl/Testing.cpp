/*
 * Drives the widgets behind controls the way a user would. Mouse, wheel and key input is built as
 * real Qt events and sent synchronously to the right widget: a form's client widget for the mouse,
 * and its active control for keys. Choices on combo boxes, edits, check boxes, sliders and menus
 * call the Qt widget directly and emit the user-only signals (activated, textEdited) by hand, so
 * handlers wired to user actions run. Grab, Shown and PixelAt read back pixels as RGB32 so tests
 * can compare colours.
 */
#include "platform/vcl/Testing.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QWheelEvent>
#include <QAction>
#include <cctype>

#include "platform/vcl/Internal.h"

using namespace vcl::detail;

namespace vcl::testing {

namespace {

QWidget* InputWidget(TControl* c)
{
    // A form's mouse input and pixel grabs go to its client widget rather than its own widget;
    // every other control uses its own widget.
    if (auto* f = dynamic_cast<TForm*>(c)) return f->ClientWidget();
    return c->Widget();
}

QWidget* KeyWidget(TWinControl* c)
{
    if (auto* f = dynamic_cast<TForm*>(c)) {
        // Keys follow focus: they go to the form's active control when it is something other than
        // the form itself.
        if (TWinControl* a = f->ActiveControl())
            if (a != f) return a->Widget();
        return f->ClientWidget();
    }
    // An editable combo box holds its text in a child line edit, so keys must reach that child to
    // change the text.
    if (auto* cb = qobject_cast<QComboBox*>(c->Widget()))
        if (cb->lineEdit()) return cb->lineEdit();
    return c->Widget();
}

Qt::MouseButton QtButton(TMouseButton b)
{
    // Every button other than right and middle maps to the left button.
    return b == mbRight ? Qt::RightButton : b == mbMiddle ? Qt::MiddleButton : Qt::LeftButton;
}

Qt::KeyboardModifiers QtMods(TShiftState s)
{
    // Only Shift, Ctrl and Alt become modifiers here; mouse-button flags in the shift state are
    // read by UserMove instead.
    Qt::KeyboardModifiers m;
    if (s.Contains(ssShift)) m |= Qt::ShiftModifier;
    if (s.Contains(ssCtrl)) m |= Qt::ControlModifier;
    if (s.Contains(ssAlt)) m |= Qt::AltModifier;
    return m;
}

void Centre(TControl* c, int& x, int& y)
{
    // A negative coordinate means the centre, e.g. a 100 by 40 client area gives (50, 20). Only
    // UserClick and UserWheel apply this; UserPress, UserMove and UserRelease use their
    // coordinates as given.
    if (x < 0) x = c->ClientWidth() / 2;
    if (y < 0) y = c->ClientHeight() / 2;
}

void SendMouse(TControl* c, QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons,
               TShiftState shift)
{
    QWidget* w = InputWidget(c);
    if (!w) return;
    const QPointF local(x, y);
    // The global position is derived from the local one, so handlers that read either one see the
    // same point.
    QMouseEvent e(type, local, w->mapToGlobal(local), button, buttons, QtMods(shift));
    // sendEvent runs the handlers before it returns, so no Flush is needed to see their effect.
    QApplication::sendEvent(w, &e);
}

}  // namespace

void Pump(int ms)
{
    ModalSeam::RunLoop(ms);
}

void Flush()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void UserPress(TControl* c, int x, int y, TMouseButton button, TShiftState shift)
{
    // The pressed button is also the only button reported as held.
    SendMouse(c, QEvent::MouseButtonPress, x, y, QtButton(button), QtButton(button), shift);
}

void UserMove(TControl* c, int x, int y, TShiftState shift)
{
    Qt::MouseButtons b;
    // Held buttons come from ssLeft and ssRight in the shift state; passing ssLeft turns the move
    // into a left-button drag. The middle button is never reported as held.
    if (shift.Contains(ssLeft)) b |= Qt::LeftButton;
    if (shift.Contains(ssRight)) b |= Qt::RightButton;
    SendMouse(c, QEvent::MouseMove, x, y, Qt::NoButton, b, shift);
}

void UserRelease(TControl* c, int x, int y, TMouseButton button, TShiftState shift)
{
    // After a release, no button is reported as held.
    SendMouse(c, QEvent::MouseButtonRelease, x, y, QtButton(button), Qt::NoButton, shift);
}

void UserClick(TControl* c, int x, int y, TMouseButton button)
{
    // Centring happens once, before both events, so the press and the release hit the same point.
    Centre(c, x, y);
    UserPress(c, x, y, button);
    UserRelease(c, x, y, button);
}

void UserWheel(TControl* c, int delta, int x, int y)
{
    Centre(c, x, y);
    QWidget* w = InputWidget(c);
    if (!w) return;
    const QPointF local(x, y);
    // The turn is a vertical angle delta with no pixel delta, no buttons and no modifiers.
    QWheelEvent e(local, w->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

void UserKeyDown(TWinControl* target, WORD vk, TShiftState shift, char ch, bool autoRepeat)
{
    QWidget* w = KeyWidget(target);
    if (!w) return;
    // Casting through uchar keeps bytes above 127 as Latin-1 characters instead of negative
    // values.
    const QString text = ch ? QString(QChar(uchar(ch))) : QString();
    QKeyEvent e(QEvent::KeyPress, QtKeyFromVirtualKey(vk), QtMods(shift), text, autoRepeat);
    QApplication::sendEvent(w, &e);
}

void UserKeyUp(TWinControl* target, WORD vk, TShiftState shift, bool autoRepeat)
{
    QWidget* w = KeyWidget(target);
    if (!w) return;
    QKeyEvent e(QEvent::KeyRelease, QtKeyFromVirtualKey(vk), QtMods(shift), QString(), autoRepeat);
    QApplication::sendEvent(w, &e);
}

void UserType(TWinControl* target, char ch)
{
    // A character outside these classes keeps key code 0, but its text still goes with the key
    // press.
    WORD vk = 0;
    TShiftState shift;
    const unsigned char u = static_cast<unsigned char>(ch);
    if (std::isalpha(u)) {
        vk = WORD(std::toupper(u));
        if (std::isupper(u)) shift << ssShift;
    } else if (std::isdigit(u)) {
        // Digits use their own character code as the key code, e.g. '7' gives 0x37.
        vk = WORD(u);
    } else if (ch == ' ') {
        vk = VK_SPACE;
    } else if (ch == '\r') {
        vk = VK_RETURN;
    }
    // Only the key press carries the character; the key release carries no text.
    UserKeyDown(target, vk, shift, ch);
    UserKeyUp(target, vk, shift);
}

void UserToggle(TCheckBox* box)
{
    // click() toggles the box and emits its clicked and toggled signals, as a mouse click does.
    if (auto* b = qobject_cast<QCheckBox*>(box->Widget())) b->click();
}

void UserChoose(TComboBox* box, int index)
{
    auto* cb = qobject_cast<QComboBox*>(box->Widget());
    // A disabled box ignores the choice, as it would for a user.
    if (!cb || !cb->isEnabled()) return;
    cb->setCurrentIndex(index);
    // setCurrentIndex alone emits nothing a user-choice handler listens to, so activated is
    // emitted by hand. It fires even when the index is unchanged.
    Q_EMIT cb->activated(index);
}

void UserEdit(TComboBox* box, const String& text)
{
    auto* cb = qobject_cast<QComboBox*>(box->Widget());
    if (!cb || !cb->lineEdit() || !cb->isEnabled()) return;
    cb->lineEdit()->setText(QString::fromStdString(text));
    // setText emits only textChanged; textEdited is emitted by hand so handlers for user edits
    // run.
    Q_EMIT cb->lineEdit()->textEdited(QString::fromStdString(text));
}

void UserEdit(TEdit* edit, const String& text)
{
    auto* le = qobject_cast<QLineEdit*>(edit->Widget());
    // Disabled or read-only edits ignore the text.
    if (!le || !le->isEnabled() || le->isReadOnly()) return;
    le->setText(QString::fromStdString(text));
    Q_EMIT le->textEdited(QString::fromStdString(text));
}

void UserChoose(TRadioGroup* group, int index)
{
    // Only radio buttons that are direct children count, in the order findChildren returns them.
    const auto buttons = group->Widget()->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (index < 0 || index >= buttons.size()) {
        UserClick(group, 4, 4);  // the group outside its items
        return;
    }
    buttons[index]->click();
}

void UserMoveTo(TTrackBar* bar, int position)
{
    auto* s = qobject_cast<QSlider*>(bar->Widget());
    if (s && s->isEnabled()) s->setValue(position);
}

namespace {
QPoint ArrowPoint(TUpDown* updown, TUDBtnType button)
{
    // Vertical: the next arrow is hit at y = 1 and the prior arrow at Height - 2. Horizontal: next
    // at x = Width - 2 and prior at x = 1. For example, a vertical control 20 high gives y = 1 or
    // y = 18.
    int x = updown->Width() / 2, y = updown->Height() / 2;
    if (updown->Orientation() == udVertical)
        y = button == btNext ? 1 : updown->Height() - 2;
    else
        x = button == btNext ? updown->Width() - 2 : 1;
    return QPoint(x, y);
}
}  // namespace

void UserClickArrow(TUpDown* updown, TUDBtnType button)
{
    const QPoint p = ArrowPoint(updown, button);
    UserClick(updown, p.x(), p.y());
}

void UserHoldArrow(TUpDown* updown, TUDBtnType button, int ms)
{
    const QPoint p = ArrowPoint(updown, button);
    UserPress(updown, p.x(), p.y());
    // Running the loop while the button is held lets the control's timers fire, as they would for
    // a held arrow.
    Pump(ms);
    UserRelease(updown, p.x(), p.y());
}

void UserChoose(TMenuItem* item)
{
    // An item without an action does nothing.
    if (QAction* a = item->Action()) a->trigger();
}

void UserCloseBox(TForm* form)
{
    // The close event goes to the window widget, so the same close handling runs as for the
    // title-bar box.
    QCloseEvent e;
    QApplication::sendEvent(form->WindowWidget(), &e);
}

void UserMinimize(TForm* form)
{
    form->WindowWidget()->showMinimized();
    // Flush lets the window-state change events dispatch before returning.
    Flush();
}

void UserRestore(TForm* form)
{
    form->WindowWidget()->showNormal();
    Flush();
}

void UserActivate(TForm* form)
{
    // The form's activation handler is called directly, without going through the window system.
    form->WindowActivated();
}

QImage Grab(TControl* c)
{
    QWidget* w = InputWidget(c);
    if (!w) return QImage();
    // GrabbingForTest is set only while grab() runs.
    GrabbingForTest = true;
    const QPixmap grabbed = w->grab();
    GrabbingForTest = false;
    // RGB32 gives every grab one format for PixelAt.
    return grabbed.toImage().convertToFormat(QImage::Format_RGB32);
}

std::uint64_t Paints(TControl* c)
{
    // A null control, or a widget that is not a BridgeLink, reports 0 paints.
    const auto* link = dynamic_cast<const BridgeLink*>(c ? c->Widget() : nullptr);
    return link ? link->paints : 0;
}

QImage Shown(TControl* c)
{
    QWidget* w = InputWidget(c);
    // A hidden widget gives a null image.
    if (!w || !w->isVisible()) return QImage();
    QWidget* top = w->window();
    QScreen* screen = top->screen();
    if (!screen) return QImage();
    // The screen grab covers the widget's rectangle inside its top-level window, e.g. 80 by 20
    // pixels taken at (10, 30).
    const QPoint at = w->mapTo(top, QPoint(0, 0));
    return screen->grabWindow(top->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

TColor PixelAt(const QImage& image, int x, int y)
{
    // Coordinates outside the image give clNone instead of a colour.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return clNone;
    const QRgb p = image.pixel(x, y);
    return TColorRGB(qRed(p), qGreen(p), qBlue(p));
}

}  // namespace vcl::testing
