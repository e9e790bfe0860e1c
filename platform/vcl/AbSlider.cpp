/*
 * A vertical slider control that ties an integer step (DigitalFrom..DigitalTo) to a real value
 * (ValueFrom..ValueTo) and draws both on a scale. Keys, wheel and mouse all go through UserStep,
 * which moves digit_ and value_ together and fires OnValueChange for each new step. It fires
 * OnValueChanged once when the gesture ends. The property setters change the step without
 * OnValueChanged, and fire OnValueChange only when not loading. Range setters only recompute the
 * step, silently. Paint places the pointer at the y that YOfStep gives for digit_, between
 * TrackTop and TrackBottom, which also bound the mouse mapping in StepAtY.
 */
#include "platform/vcl/AbSlider.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "platform/vcl/Internal.h"

using namespace vcl::detail;
using vcl::Guard;

namespace {
// SetValueFrom stores this in place of 0, so the lowest step then maps to 0.000001 rather than 0.
constexpr double kSmallestFrom = 0.000001;  // a ValueFrom of 0 is kept as this
}

TAbVSlider::TAbVSlider(TComponent* AOwner) : TCustomControl(AOwner)
{
    width_ = 90;
    height_ = 250;
    color_ = clBtnFace;
    QWidget* w = Widget();
    w->setFocusPolicy(Qt::StrongFocus);
    auto* link = dynamic_cast<BridgeLink*>(w);
    // Arrow, page, Home and End keys and the wheel are consumed even while disabled, so the base
    // control never sees them; focus changes repaint so that the focus frame switches colour, then
    // pass on.
    link->hook = [this](QEvent* e) -> bool {
        switch (e->type()) {
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(e);
            const WORD vk = VirtualKeyFromQt(k->key(), k->modifiers());
            switch (vk) {
            case VK_UP:
            case VK_DOWN:
            case VK_LEFT:
            case VK_RIGHT:
            case VK_PRIOR:
            case VK_NEXT:
            case VK_HOME:
            case VK_END:
                if (enabled_) Guard([&] { UserKey(vk); });
                return true;
            default:
                return false;
            }
        }
        case QEvent::Wheel: {
            auto* wh = static_cast<QWheelEvent*>(e);
            if (enabled_) Guard([&] { UserWheel(wh->angleDelta().y()); });
            return true;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            Invalidate();
            return false;
        default:
            return false;
        }
    };
    // Makes the initial value agree with the initial step.
    value_ = ValueOfStep(digit_);
}

TAbVSlider::~TAbVSlider()
{
    DetachWidget();
}

double TAbVSlider::ValueOfStep(int step) const
{
    // Linear map from step to value, e.g. steps 0..100 over values 1..2: step 50 gives 1 + 50 x 1
    // / 100 = 1.5; an empty step span gives ValueFrom.
    if (digitalTo_ == digitalFrom_) return valueFrom_;
    return valueFrom_ + double(step - digitalFrom_) * (valueTo_ - valueFrom_) / double(digitalTo_ - digitalFrom_);
}

int TAbVSlider::Clamp(int step) const
{
    return std::clamp(step, std::min(digitalFrom_, digitalTo_), std::max(digitalFrom_, digitalTo_));
}

double TAbVSlider::ClampValue(double v) const
{
    return std::clamp(v, std::min(valueFrom_, valueTo_), std::max(valueFrom_, valueTo_));
}

int TAbVSlider::StepOfValue(double v) const
{
    // Inverse of ValueOfStep rounded to the nearest step, e.g. steps 0..10 over values 0..1: v =
    // 0.26 gives s = 2.6, step 3.
    if (digitalTo_ == digitalFrom_ || valueTo_ == valueFrom_) return digitalFrom_;
    // The nearest step.
    const double s = digitalFrom_ + (v - valueFrom_) * double(digitalTo_ - digitalFrom_) / (valueTo_ - valueFrom_);
    // A non-finite or out-of-int result is pinned to an end of the range before the int cast, so
    // the cast cannot overflow.
    if (!std::isfinite(s)) return Clamp(s > 0 ? digitalTo_ : digitalFrom_);
    const double r = std::round(s);
    if (r > 2e9) return Clamp(std::max(digitalFrom_, digitalTo_));
    if (r < -2e9) return Clamp(std::min(digitalFrom_, digitalTo_));
    return Clamp(int(r));
}

// Only OnValueChange is fired here; OnValueChanged comes from user input alone.
void TAbVSlider::StepChanged(bool)
{
    Invalidate();
    if (OnValueChange && !IsLoading()) OnValueChange(this);
}

void TAbVSlider::SetValue(double v)
{
    // NaN is ignored. When the value stays on the current step it is kept unsnapped and no event
    // fires: steps 0..10 over 0..1 at step 3, SetValue(0.31) shows 0.31, while SetValue(0.42)
    // moves to step 4 and snaps to 0.4.
    if (std::isnan(v)) return;
    v = ClampValue(v);
    const int step = StepOfValue(v);
    if (step != digit_) {
        digit_ = step;
        value_ = ValueOfStep(step);  // snapped
        StepChanged(true);
    } else {
        value_ = v;  // kept as set, no event
        Invalidate();
    }
}

void TAbVSlider::SetDigit(int step)
{
    step = Clamp(step);
    if (step == digit_) return;
    digit_ = step;
    value_ = ValueOfStep(step);
    StepChanged(true);
}

// Range changes keep the value (even outside the new range) and only
// recompute the step, silently.
void TAbVSlider::SetValueFrom(double v)
{
    // Every range setter keeps value_ as it is, even outside the new range; only digit_ follows
    // it, with no event.
    valueFrom_ = v == 0.0 ? kSmallestFrom : v;
    digit_ = StepOfValue(value_);
    Invalidate();
}

void TAbVSlider::SetValueTo(double v)
{
    valueTo_ = v;
    digit_ = StepOfValue(value_);
    Invalidate();
}

void TAbVSlider::SetDigitalFrom(int v)
{
    digitalFrom_ = v;
    digit_ = StepOfValue(value_);
    Invalidate();
}

void TAbVSlider::SetDigitalTo(int v)
{
    digitalTo_ = v;
    digit_ = StepOfValue(value_);
    Invalidate();
}

void TAbVSlider::SetSignalName(const String& s)
{
    signalName_ = s;
    Invalidate();
}
void TAbVSlider::SetUnit(const String& s)
{
    unit_ = s;
    Invalidate();
}
void TAbVSlider::SetValueFormat(const String& s)
{
    valueFormat_ = s;
    Invalidate();
}
void TAbVSlider::SetScaleFormat(const String& s)
{
    scaleFormat_ = s;
    Invalidate();
}
void TAbVSlider::SetScaleSteps(int n)
{
    scaleSteps_ = std::max(n, 1);
    Invalidate();
}
void TAbVSlider::SetScaleSubSteps(int n)
{
    scaleSubSteps_ = std::max(n, 1);
    Invalidate();
}
void TAbVSlider::SetShowValue(bool v)
{
    showValue_ = v;
    Invalidate();
}
void TAbVSlider::SetBevelOuterColor(TColor c)
{
    bevelOuterColor_ = c;
    Invalidate();
}
void TAbVSlider::SetTrenchColor(TColor c)
{
    trenchColor_ = c;
    Invalidate();
}
void TAbVSlider::SetScaleColor(TColor c)
{
    scaleColor_ = c;
    Invalidate();
}
void TAbVSlider::SetScaleFontColor(TColor c)
{
    scaleFontColor_ = c;
    Invalidate();
}
void TAbVSlider::SetPointerColor(TColor c)
{
    pointerColor_ = c;
    Invalidate();
}
void TAbVSlider::SetFocusColor(TColor c)
{
    focusColor_ = c;
    Invalidate();
}
void TAbVSlider::SetNonFocusColor(TColor c)
{
    nonFocusColor_ = c;
    Invalidate();
}

// ---------------------------------------------------------------- geometry

int TAbVSlider::TrackTop() const
{
    // Room above the track for the title line, the optional value box and margins, e.g. a text
    // height of 16 with the value shown gives 6 + 16 + 22 + 8 = 52.
    const int th = QFontMetrics(font_->ToQFont()).height();
    return 6 + th + (showValue_ ? th + 6 : 0) + 8;
}

int TAbVSlider::TrackBottom() const
{
    // Keeps the track at least one pixel high however small the control is.
    return std::max(TrackTop() + 1, height_ - 12);
}

// The last step (DigitalTo) is at the top.
int TAbVSlider::YOfStep(int step) const
{
    // Example: top 52, bottom 238, steps 0..100: step 25 gives 238 - lround(0.25 x 186) = 238 - 47
    // = 191.
    const int span = digitalTo_ - digitalFrom_;
    if (span == 0) return TrackBottom();
    const double f = double(step - digitalFrom_) / double(span);
    return TrackBottom() - int(std::lround(f * (TrackBottom() - TrackTop())));
}

int TAbVSlider::StepAtY(int y) const
{
    // Inverse of YOfStep for mouse input; a zero-height track leaves the step where it is.
    const int h = TrackBottom() - TrackTop();
    if (h <= 0) return digit_;
    const double f = double(TrackBottom() - y) / double(h);
    return Clamp(digitalFrom_ + int(std::lround(f * (digitalTo_ - digitalFrom_))));
}

// ---------------------------------------------------------------- input

void TAbVSlider::UserStep(int step, bool finished)
{
    // userChanged_ collects changes across a press and drag, so OnValueChanged fires once when the
    // gesture finishes, and only if some step actually changed.
    step = Clamp(step);
    if (step != digit_) {
        digit_ = step;
        value_ = ValueOfStep(step);
        userChanged_ = true;
        Invalidate();
        if (OnValueChange) OnValueChange(this);
    }
    if (finished && userChanged_) {
        userChanged_ = false;
        if (OnValueChanged) OnValueChanged(this);
    }
}

void TAbVSlider::UserKey(WORD key)
{
    // A page is a tenth of the step span, at least 1 (0..255 gives 25). dir flips for a reversed
    // range, so Up and PageUp always move the pointer toward DigitalTo at the top.
    const int page = std::max(1, std::abs(digitalTo_ - digitalFrom_) / 10);
    const int dir = digitalTo_ >= digitalFrom_ ? 1 : -1;
    switch (key) {
    case VK_UP:
    case VK_RIGHT:
        UserStep(digit_ + dir, true);
        break;
    case VK_DOWN:
    case VK_LEFT:
        UserStep(digit_ - dir, true);
        break;
    case VK_PRIOR:
        UserStep(digit_ + dir * page, true);
        break;
    case VK_NEXT:
        UserStep(digit_ - dir * page, true);
        break;
    case VK_HOME:
        UserStep(digitalFrom_, true);
        break;
    case VK_END:
        UserStep(digitalTo_, true);
        break;
    default:
        break;
    }
}

void TAbVSlider::UserWheel(int delta)
{
    // 120 units make one notch; a smaller partial delta still counts as one notch in its
    // direction, e.g. 60 gives 1 and 240 gives 2.
    const int notches = delta / 120 != 0 ? delta / 120 : (delta > 0 ? 1 : delta < 0 ? -1 : 0);
    const int dir = digitalTo_ >= digitalFrom_ ? 1 : -1;
    UserStep(digit_ + notches * dir, true);
}

void TAbVSlider::UserPress(int y)
{
    dragging_ = true;
    UserStep(StepAtY(y), false);
}

void TAbVSlider::UserDrag(int y)
{
    if (dragging_) UserStep(StepAtY(y), false);
}

void TAbVSlider::UserRelease()
{
    if (!dragging_) return;
    dragging_ = false;
    // Re-applies the current step only to finish the gesture, so that a drag that changed the step
    // fires OnValueChanged.
    UserStep(digit_, true);
}

void TAbVSlider::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    // Takes the keyboard focus on a click, so keys and the focus frame follow the mouse.
    if (QWidget* w = Widget()) w->setFocus(Qt::MouseFocusReason);
    TCustomControl::MouseDown(button, shift, x, y);
    if (button == mbLeft) UserPress(y);
}

void TAbVSlider::MouseMove(TShiftState shift, int x, int y)
{
    TCustomControl::MouseMove(shift, x, y);
    // Dragging follows only while the left button is held; UserDrag also needs the press that set
    // dragging_.
    if (shift.Contains(ssLeft)) UserDrag(y);
}

void TAbVSlider::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    TCustomControl::MouseUp(button, shift, x, y);
    if (button == mbLeft) UserRelease();
}

// ---------------------------------------------------------------- drawing

void TAbVSlider::Paint()
{
    // Without a painter there is nothing to draw into.
    QPainter* p = canvas_.Painter();
    if (!p) return;
    const QRect all(0, 0, width_, height_);
    p->fillRect(all, ToQColor(color_));
    // Outer bevel.
    p->setPen(QPen(ToQColor(bevelOuterColor_), 3));
    p->setBrush(Qt::NoBrush);
    p->drawRect(all.adjusted(1, 1, -2, -2));

    const QFont font = font_->ToQFont();
    const QFontMetrics fm(font);
    const int th = fm.height();
    p->setFont(font);
    p->setPen(ToQColor(font_->Color()));
    p->drawText(QRect(4, 5, width_ - 8, th), Qt::AlignHCenter | Qt::AlignVCenter, QString::fromStdString(signalName_));
    if (showValue_) {
        const QRect box(8, 6 + th + 2, width_ - 16, th + 2);
        p->fillRect(box, QColor(0, 0, 0));
        p->setPen(ToQColor(pointerColor_));
        p->drawText(box, Qt::AlignCenter,
                    QString::fromStdString(FormatFloat(valueFormat_, value_) + " " + unit_));
    }

    const int top = TrackTop(), bottom = TrackBottom();
    // The trench sits 26 pixels from the right edge; ticks and labels are drawn to its left.
    const int trenchX = width_ - 26;
    const bool focused = Widget() && Widget()->hasFocus();
    // Focus frame and trench.
    p->setPen(QPen(ToQColor(focused ? focusColor_ : nonFocusColor_), 1));
    p->drawRect(QRect(trenchX - 4, top - 4, 12, bottom - top + 8));
    p->fillRect(QRect(trenchX, top, 4, bottom - top + 1), ToQColor(trenchColor_));

    // Scale: major steps with their values, minor steps between.
    const QFont small = [&] {
        QFont f = font;
        f.setPixelSize(std::max(8, f.pixelSize() - 2));
        f.setBold(false);
        return f;
    }();
    p->setFont(small);
    const QFontMetrics sfm(small);
    const int majors = std::max(scaleSteps_, 1), minors = std::max(scaleSubSteps_, 1);
    // majors x minors + 1 ticks from bottom to top, with labels on every minors-th one, e.g. 5
    // majors and 2 minors give 11 ticks and 6 labels from ValueFrom to ValueTo.
    for (int i = 0; i <= majors * minors; ++i) {
        const int y = bottom - int(std::lround(double(i) * (bottom - top) / (majors * minors)));
        const bool major = i % minors == 0;
        p->setPen(ToQColor(scaleColor_));
        p->drawLine(trenchX - (major ? 12 : 8), y, trenchX - 6, y);
        if (major) {
            const double v = valueFrom_ + (valueTo_ - valueFrom_) * double(i) / (majors * minors);
            p->setPen(ToQColor(scaleFontColor_));
            p->drawText(QRect(2, y - sfm.height() / 2, trenchX - 16, sfm.height()), Qt::AlignRight | Qt::AlignVCenter,
                        QString::fromStdString(FormatFloat(scaleFormat_, v)));
        }
    }
    // Pointer.
    const int py = std::clamp(YOfStep(digit_), top, bottom);
    QPolygon pointer;
    pointer << QPoint(trenchX - 2, py) << QPoint(trenchX + 14, py - 6) << QPoint(trenchX + 14, py + 6);
    p->setPen(QPen(QColor(0, 0, 0)));
    // A disabled slider draws its pointer grey.
    p->setBrush(enabled_ ? ToQColor(pointerColor_) : QColor(160, 160, 160));
    p->drawPolygon(pointer);
}
