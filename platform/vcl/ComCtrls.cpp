/*
 * Implements the progress bar, track bar, up-down, status bar and page control on top of Qt
 * widgets. Each constructor builds a widget and hands it to SetWidget: either a PlainWidget whose
 * paint lambda reads the control's own fields, or a QSlider or QTabBar. Setters store values,
 * clamp positions into range, and then either repaint through Invalidate or push state into the Qt
 * widget with signals blocked. User input returns through Qt signals, event hooks and mouse
 * overrides run inside Guard, and reaches handlers such as OnChange and OnClick through the User*
 * methods. Tab sheets and their page control keep a two-way link, pages_ and each sheet's
 * pageControl_, from which PagesChanged rebuilds the tab bar.
 */
#include "platform/vcl/ComCtrls.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <algorithm>

#include "platform/vcl/Internal.h"

using namespace vcl::detail;
using vcl::Guard;

// ---------------------------------------------------------------- TProgressBar

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner)
{
    // The widget draws the whole bar from width_, height_, min_, max_, position_ and color_, so
    // the setters only need to ask for a repaint.
    auto* w = new PlainWidget(this);
    w->setAttribute(Qt::WA_OpaquePaintEvent);  // paints all of itself
    w->paint = [this](QPainter* p, const TRect&) {
        const QRect r(0, 0, width_, height_);
        p->fillRect(r, QColor(230, 230, 230));
        p->setPen(QColor(188, 188, 188));
        p->drawRect(r.adjusted(0, 0, -1, -1));
        // The span is computed in long long so that Max - Min cannot overflow int on extreme
        // ranges. A zero span (Min == Max) draws only the empty frame.
        const long long span = (long long)max_ - min_;
        if (span <= 0) return;
        const QRect in = r.adjusted(1, 1, -1, -1);
        const long long done = (long long)position_ - min_;
        // The default and button-face colours use a fixed green; any other colour is converted as
        // given.
        QColor bar = color_ == clDefault || color_ == clBtnFace ? QColor(6, 176, 37) : ToQColor(color_);
        if (orientation_ == pbHorizontal) {
            // Multiplying before dividing, in long long, keeps precision. For example, Min 0, Max
            // 100, Position 25 and an inner width of 148 (150 less one frame pixel on each side)
            // give 25*148/100 = 37 pixels.
            const int w2 = int(done * in.width() / span);
            p->fillRect(QRect(in.left(), in.top(), w2, in.height()), bar);
        } else {
            const int h2 = int(done * in.height() / span);
            // A vertical bar fills from the bottom up, so its top edge is bottom+1-h2.
            p->fillRect(QRect(in.left(), in.bottom() + 1 - h2, in.width(), h2), bar);
        }
    };
    SetWidget(w);
    // The default size is 150 by 16, and the bar takes no focus from Tab.
    width_ = 150;
    height_ = 16;
    tabStop_ = false;
}

void TProgressBar::Sync()
{
    Invalidate();
}

void TProgressBar::SetMin(int v)
{
    // Raising Min above Max drags Max up with it before Position is clamped. For example, Min 0,
    // Max 100, Position 50 followed by SetMin(120) gives Min = Max = Position = 120. No event
    // runs.
    min_ = v;
    if (max_ < min_) max_ = min_;
    position_ = std::clamp(position_, min_, max_);
    Sync();
}

void TProgressBar::SetMax(int v)
{
    max_ = v;
    // This mirrors SetMin: lowering Max below Min drags Min down, and then Position is clamped.
    if (min_ > max_) min_ = max_;
    position_ = std::clamp(position_, min_, max_);
    Sync();
}

void TProgressBar::SetPosition(int v)
{
    v = std::clamp(v, min_, max_);
    // Re-setting the current value after the clamp skips the repaint.
    if (v == position_) return;
    position_ = v;
    Sync();
}

void TProgressBar::StepIt()
{
    StepBy(step_);
}

void TProgressBar::StepBy(int delta)
{
    // Stops at the ends rather than wrapping.
    const long long p = (long long)position_ + delta;
    // The sum is formed in long long, so a delta that would pass INT_MAX still lands on Max. For
    // example, Position 95, Max 100 and Step 10 give 100.
    SetPosition(int(std::clamp<long long>(p, min_, max_)));
}

void TProgressBar::SetOrientation(TProgressBarOrientation o)
{
    orientation_ = o;
    Sync();
}

void TProgressBar::ApplyColor()
{
    Invalidate();
}

// ---------------------------------------------------------------- TTrackBar

namespace {

// The bar as the system draws it: channel and thumb from the style, and
// the ticks the bar's own list gives (Qt's slider knows only evenly spaced
// ones, and with no spacing given draws one at every step).
class TrackBarWidget : public Bridge<QSlider> {
public:
    // bar_ is kept so that paintEvent can ask the bar for its tick values.
    explicit TrackBarWidget(TTrackBar* bar) : Bridge<QSlider>(bar, Qt::Horizontal), bar_(bar) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        // Only the groove and handle come from the style. The ticks are drawn below from
        // TickValues, so the slider's own evenly spaced ticks never appear.
        opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
        style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
        if (!ctl || tickPosition() == QSlider::NoTicks) return;
        const bool horizontal = orientation() == Qt::Horizontal;
        const int length = style()->pixelMetric(QStyle::PM_SliderLength, &opt, this);
        const int tickSize = style()->pixelMetric(QStyle::PM_SliderTickmarkOffset, &opt, this);
        // The thumb centre travels from length/2 to span+length/2, so positions are scaled over
        // the track length less the thumb length.
        const int span = (horizontal ? width() : height()) - length;
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        for (const int value : bar_->TickValues()) {
            // For example, width 134, thumb length 10, range 0..10 and value 5 give span 124.
            // sliderPositionFromValue returns 62, and the tick is drawn at 62+5 = 67.
            const int at = QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, opt.upsideDown) + length / 2;
            // The end ticks are a pixel shorter, as the style draws them.
            const int from = (value == minimum() || value == maximum()) ? 1 : 2;
            if (horizontal) {
                // Ticks above run down from the top edge; ticks below mirror them up from the
                // bottom edge.
                if (tickPosition() & QSlider::TicksAbove) p.drawLine(at, from, at, tickSize);
                if (tickPosition() & QSlider::TicksBelow) p.drawLine(at, height() - 1 - tickSize, at, height() - 1 - from);
            } else {
                if (tickPosition() & QSlider::TicksLeft) p.drawLine(from, at, tickSize, at);
                if (tickPosition() & QSlider::TicksRight) p.drawLine(width() - 1 - tickSize, at, width() - 1 - from, at);
            }
        }
    }

private:
    TTrackBar* bar_;
};

}  // namespace

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* w = new TrackBarWidget(this);
    // Sync blocks the slider's signals, so valueChanged arrives only from user input. It is
    // ignored once the bar is being destroyed.
    QObject::connect(w, &QSlider::valueChanged, w, [this](int v) {
        if (!IsDestroying()) Guard([&] { UserMoved(v); });
    });
    // The keys are the system control's, not Qt's: towards Min on Up, Left
    // and Page Up whatever the orientation.
    w->hook = [this](QEvent* e) {
        if (e->type() != QEvent::KeyPress) return false;
        return UserKey(static_cast<QKeyEvent*>(e)->key());
    };
    SetWidget(w);
    width_ = 150;
    height_ = 45;
    // The first Sync pushes the default range, steps and tick placement into the slider.
    Sync();
}

bool TTrackBar::UserKey(int qtKey)
{
    // The target is a long long, so adding PageSize next to the int limits cannot overflow before
    // the clamp.
    long long target = position_;
    switch (qtKey) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        target -= lineSize_;
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        target += lineSize_;
        break;
    case Qt::Key_PageUp:
        target -= pageSize_;
        break;
    case Qt::Key_PageDown:
        target += pageSize_;
        break;
    case Qt::Key_Home:
        target = min_;
        break;
    case Qt::Key_End:
        target = max_;
        break;
    default:
        return false;
    }
    // The bar moves first, then OnChange runs, as for a drag.
    if (enabled_ && !IsDestroying()) Guard([&] { SetPositionInternal(int(std::clamp<long long>(target, min_, max_)), false); });
    return true;
}

void TTrackBar::Sync()
{
    // Nothing is pushed while no slider widget is attached.
    auto* s = qobject_cast<QSlider*>(Widget());
    if (!s) return;
    // Blocking valueChanged keeps the values pushed here from being taken for a user move, which
    // would call UserMoved and OnChange again.
    const QSignalBlocker block(s);
    s->setOrientation(orientation_ == trVertical ? Qt::Vertical : Qt::Horizontal);
    // Vertical bars have Min on top.
    s->setInvertedAppearance(orientation_ == trVertical);
    // Qt's own wheel and key handling is inverted too, so it keeps the same direction as the
    // flipped appearance.
    s->setInvertedControls(orientation_ == trVertical);
    s->setRange(min_, max_);
    s->setValue(position_);
    s->setSingleStep(lineSize_);
    s->setPageStep(pageSize_);
    // The tick position only tells paintEvent which sides to draw on. QSlider's TicksAbove and
    // TicksBelow share their values with TicksLeft and TicksRight, so one mapping serves both
    // orientations.
    if (tickStyle_ == tsNone)
        s->setTickPosition(QSlider::NoTicks);
    else if (tickMarks_ == tmBoth)
        s->setTickPosition(QSlider::TicksBothSides);
    else if (tickMarks_ == tmTopLeft)
        s->setTickPosition(QSlider::TicksAbove);
    else
        s->setTickPosition(QSlider::TicksBelow);
}

void TTrackBar::SetMin(int v)
{
    min_ = v;
    if (max_ < min_) max_ = min_;
    // A clamp here can change Position without running OnChange.
    position_ = std::clamp(position_, min_, max_);
    Sync();
}

void TTrackBar::SetMax(int v)
{
    max_ = v;
    if (min_ > max_) min_ = max_;
    position_ = std::clamp(position_, min_, max_);
    Sync();
}

void TTrackBar::SetPosition(int v)
{
    SetPositionInternal(v, false);
}

void TTrackBar::SetPositionInternal(int v, bool user)
{
    v = std::clamp(v, min_, max_);
    // An unchanged value after the clamp returns early, so OnChange does not run.
    if (v == position_) return;
    position_ = v;
    // After a user move the slider already shows the value, so only code changes are pushed back
    // through Sync.
    if (!user) Sync();
    // OnChange runs on every user move, and on code changes only when the form is not loading.
    if (OnChange && (user || !IsLoading())) OnChange(this);
}

void TTrackBar::UserMoved(int position)
{
    SetPositionInternal(position, true);
}

void TTrackBar::SetOrientation(TTrackBarOrientation o)
{
    orientation_ = o;
    Sync();
    // The geometry is redone because the clear ends lie along the new long axis.
    ApplyGeometry();
}

void TTrackBar::SetFrequency(int f)
{
    frequency_ = f;
    Sync();
}

void TTrackBar::SetTickStyle(TTickStyle s)
{
    tickStyle_ = s;
    Sync();
}

void TTrackBar::SetTickMarks(TTickMark m)
{
    tickMarks_ = m;
    Sync();
}

void TTrackBar::SetTick(int value)
{
    // The same tick set twice is one tick.
    if (std::find(ticks_.begin(), ticks_.end(), value) == ticks_.end()) ticks_.push_back(value);
    // Insertion order is kept; TickValues sorts the values when it draws them.
    Invalidate();
}

std::vector<int> TTrackBar::TickValues() const
{
    // Both ends always carry a tick; between them every Frequency steps, or
    // only the ticks set one by one.
    std::vector<int> v;
    if (tickStyle_ == tsNone) return v;
    v.push_back(min_);
    if (tickStyle_ == tsAuto) {
        // A step of at least 1 keeps a Frequency of zero or less from looping forever. The long
        // long counter ends the loop even near INT_MAX. For example, Min 0, Max 10 and Frequency 3
        // give 0, 3, 6, 9, 10.
        const long long step = std::max(frequency_, 1);
        for (long long at = (long long)min_ + step; at < max_; at += step) v.push_back(int(at));
    } else {
        // Manual ticks at or outside the ends are dropped, because the ends are added separately.
        // SetTick has already kept out duplicates.
        for (const int t : ticks_)
            if (t > min_ && t < max_) v.push_back(t);
        std::sort(v.begin(), v.end());
    }
    // When Min == Max, only a single tick is drawn.
    if (max_ != min_) v.push_back(max_);
    return v;
}

void TTrackBar::ApplyGeometry()
{
    // The channel and thumb keep clear of the bar's ends, as the system's
    // do: nothing is drawn there, so a neighbour reaching a few pixels into
    // the bar hides nothing of it.
    QWidget* w = Widget();
    // A bar without a parent is not placed.
    if (!w || !parent_) return;
    const TPoint o = parent_->ClientOffset();
    const int end = ClearEnd();
    if (orientation_ == trVertical)
        w->setGeometry(o.X + left_, o.Y + top_ + end, width_, std::max(height_ - 2 * end, 1));
    else
        w->setGeometry(o.X + left_ + end, o.Y + top_, std::max(width_ - 2 * end, 1), height_);
}

int TTrackBar::ClearEnd() const
{
    const int length = orientation_ == trVertical ? height_ : width_;
    // The ends are cleared only when the long side is at least 4*kClearEnd = 32 pixels; shorter
    // bars use their whole length.
    return length >= 4 * kClearEnd ? kClearEnd : 0;
}

TPoint TTrackBar::FromWidget(int x, int y) const
{
    const bool vertical = orientation_ == trVertical;
    // The shift applies only on the long axis. For example, widget x 0 is bar x 8 on a horizontal
    // bar with clear ends.
    return TPoint{x + (vertical ? 0 : ClearEnd()), y + (vertical ? ClearEnd() : 0)};
}

void TTrackBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    const TPoint at = FromWidget(x, y);
    // Mouse input is moved into the bar's coordinates before the base handling sees it.
    TWinControl::MouseDown(button, shift, at.X, at.Y);
}

void TTrackBar::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    const TPoint at = FromWidget(x, y);
    TWinControl::MouseUp(button, shift, at.X, at.Y);
}

void TTrackBar::MouseMove(TShiftState shift, int x, int y)
{
    const TPoint at = FromWidget(x, y);
    TWinControl::MouseMove(shift, at.X, at.Y);
}

void TTrackBar::ClearTicks()
{
    ticks_.clear();
    Invalidate();
}

void TTrackBar::SetLineSize(int v)
{
    lineSize_ = v;
    Sync();
}

void TTrackBar::SetPageSize(int v)
{
    pageSize_ = v;
    Sync();
}

void TTrackBar::ApplyColor()
{
    TWinControl::ApplyColor();
}

// ---------------------------------------------------------------- TUpDown

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* w = new PlainWidget(this);
    w->setAttribute(Qt::WA_OpaquePaintEvent);  // paints all of itself
    w->paint = [this](QPainter* p, const TRect&) {
        const QRect r(0, 0, width_, height_);
        p->fillRect(r, ToQColor(clBtnFace));
        p->setPen(QColor(160, 160, 160));
        QPolygon up, down;
        if (orientation_ == udVertical) {
            // In vertical orientation the top half is the Next button and the bottom half the Prev
            // button, each with its own frame.
            p->drawRect(QRect(0, 0, width_ - 1, height_ / 2 - 1));
            p->drawRect(QRect(0, height_ / 2, width_ - 1, height_ - height_ / 2 - 1));
            const int cx = width_ / 2, q = height_ / 4;
            // Each triangle is centred on its half. With height 25, q is 6, so the up arrow's apex
            // is at y 5 and its base at y 8.
            up << QPoint(cx - 3, q + 2) << QPoint(cx + 3, q + 2) << QPoint(cx, q - 1);
            down << QPoint(cx - 3, height_ - q - 2) << QPoint(cx + 3, height_ - q - 2) << QPoint(cx, height_ - q + 1);
        } else {
            p->drawRect(QRect(0, 0, width_ / 2 - 1, height_ - 1));
            p->drawRect(QRect(width_ / 2, 0, width_ - width_ / 2 - 1, height_ - 1));
            const int cy = height_ / 2, q = width_ / 4;
            // In horizontal orientation the left half points down (Prev) and the right half up
            // (Next), matching ArrowAt.
            down << QPoint(q + 2, cy - 3) << QPoint(q + 2, cy + 3) << QPoint(q - 1, cy);
            up << QPoint(width_ - q - 2, cy - 3) << QPoint(width_ - q - 2, cy + 3) << QPoint(width_ - q + 1, cy);
        }
        p->setBrush(enabled_ ? QColor(0, 0, 0) : QColor(160, 160, 160));
        p->setPen(Qt::NoPen);
        p->drawPolygon(up);
        p->drawPolygon(down);
    };
    SetWidget(w);
    // The single-shot timer is restarted on every step by StepAndRepeat, so the first wait and the
    // later ones can differ.
    repeat_ = new QTimer(w);
    repeat_->setSingleShot(true);
    QObject::connect(repeat_, &QTimer::timeout, w, [this] { Guard([this] { Repeat(); }); });
    width_ = 17;
    height_ = 25;
    tabStop_ = false;
}

// Unlike the other controls, Min may end up above Max. Position is clamped between the smaller and
// the larger, so SetMin(200) with Max 100 clamps Position into 100..200.
void TUpDown::SetMin(int v)
{
    min_ = v;
    position_ = std::clamp(position_, std::min(min_, max_), std::max(min_, max_));
}

void TUpDown::SetMax(int v)
{
    max_ = v;
    position_ = std::clamp(position_, std::min(min_, max_), std::max(min_, max_));
}

void TUpDown::SetPosition(int v)
{
    // Code changes run nothing.
    position_ = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
    // The associated control receives Position as decimal text.
    if (associate_) associate_->SetText(IntToStr(position_));
}

void TUpDown::SetOrientation(TUDOrientation o)
{
    orientation_ = o;
    Invalidate();
}

void TUpDown::UserClicked(TUDBtnType button)
{
    if (!enabled_) return;
    const int lo = std::min(min_, max_), hi = std::max(min_, max_);
    // The sum is a long long so that Position ± Increment cannot overflow. With Wrap on, stepping
    // past an end jumps to the other end rather than carrying the remainder: range 0..100,
    // Position 98, Increment 5 and Next gives 103, which becomes 0.
    long long p = (long long)position_ + (button == btNext ? increment_ : -increment_);
    if (wrap_) {
        if (p > hi) p = lo;
        if (p < lo) p = hi;
    }
    position_ = int(std::clamp<long long>(p, lo, hi));
    if (associate_) associate_->SetText(IntToStr(position_));
    // OnClick runs after Position and the associated text are updated, and it runs even when the
    // clamp left Position unchanged.
    if (OnClick) OnClick(this, button);
}

TUDBtnType TUpDown::ArrowAt(int x, int y) const
{
    // With height 25, y < 12 is Next; in horizontal orientation, x at or past the middle is Next.
    const bool next = orientation_ == udVertical ? y < height_ / 2 : x >= width_ / 2;
    return next ? btNext : btPrev;
}

void TUpDown::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    // The base handling runs first, and then only the left button steps.
    TWinControl::MouseDown(button, shift, x, y);
    if (button != mbLeft) return;
    // The arrows answer the press, as the system's up-down control does,
    // and keep stepping while held. The release may come while OnClick
    // runs a loop of its own: then nothing repeats.
    held_ = true;
    onHeld_ = true;
    heldArrow_ = ArrowAt(x, y);
    // The first step happens at once; the next waits for the style's first-repeat threshold.
    StepAndRepeat(QStyle::SH_SpinBox_ClickAutoRepeatThreshold);
}

void TUpDown::StepAndRepeat(int delayHint)
{
    // OnClick may destroy the widget, so the QPointer is checked before the timer is restarted. A
    // MouseUp that arrives during OnClick clears held_, and no restart follows.
    const QPointer<QWidget> alive(Widget());
    if (onHeld_) UserClicked(heldArrow_);
    if (alive && held_ && !IsDestroying())
        repeat_->start(alive->style()->styleHint(QStyle::StyleHint(delayHint), nullptr, alive));
}

void TUpDown::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (button == mbLeft) {
        held_ = false;
        // Stopping the timer drops any step that is still pending.
        repeat_->stop();
    }
    TWinControl::MouseUp(button, shift, x, y);
}

void TUpDown::MouseMove(TShiftState shift, int x, int y)
{
    // Moving off the widget, or onto the other arrow, clears onHeld_. The timer keeps running, so
    // the steps resume when the pointer returns.
    if (held_) onHeld_ = x >= 0 && y >= 0 && x < width_ && y < height_ && ArrowAt(x, y) == heldArrow_;
    TWinControl::MouseMove(shift, x, y);
}

void TUpDown::Repeat()
{
    // Release, disabling or hiding ends the repeat, and held_ is cleared so that MouseMove stops
    // tracking.
    if (!held_ || !enabled_ || !Showing()) {
        held_ = false;
        return;
    }
    // Off the arrow the repeat waits, and goes on when the pointer is back.
    StepAndRepeat(QStyle::SH_SpinBox_ClickAutoRepeatRate);
}

// ---------------------------------------------------------------- TStatusBar

void TStatusPanel::SetText(const String& s)
{
    // Setting the same text again skips the repaint; the other setters always notify the bar.
    if (s == text_) return;
    text_ = s;
    bar_->PanelsChanged();
}

void TStatusPanel::SetWidth(int w)
{
    width_ = w;
    bar_->PanelsChanged();
}

void TStatusPanel::SetAlignment(TAlignment a)
{
    alignment_ = a;
    bar_->PanelsChanged();
}

TStatusPanel* TStatusPanels::Items(int index) const
{
    // The exception message carries the rejected index.
    if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    return panels_[std::size_t(index)].get();
}

TStatusPanel* TStatusPanels::Add()
{
    // The panel keeps the bar pointer so that its setters can request a repaint. Panels are owned
    // here, so Clear destroys them and pointers from Add or Items no longer hold.
    panels_.push_back(std::make_unique<TStatusPanel>(bar_));
    bar_->PanelsChanged();
    return panels_.back().get();
}

void TStatusPanels::Clear()
{
    panels_.clear();
    bar_->PanelsChanged();
}

struct TStatusBar::Labels {};

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner), panels_(this)
{
    auto* w = new PlainWidget(this);
    w->setAttribute(Qt::WA_OpaquePaintEvent);  // paints all of itself
    w->paint = [this](QPainter* p, const TRect&) {
        const QRect r(0, 0, width_, height_);
        p->fillRect(r, ToQColor(color_));
        p->setFont(font_->ToQFont());
        const QColor text = ToQColor(font_->Color());
        // The simple panel replaces all panels with simpleText_, inset 3 pixels and vertically
        // centred.
        if (simplePanel_) {
            p->setPen(text);
            p->drawText(r.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(simpleText_));
            return;
        }
        int x = 0;
        for (int i = 0; i < panels_.Count(); ++i) {
            TStatusPanel* panel = panels_.Items(i);
            // The last panel runs to the bar's right edge, whatever its width.
            const int w2 = i == panels_.Count() - 1 ? std::max(width_ - x, panel->Width()) : panel->Width();
            // Each panel is inset 2 pixels, with a light divider at its right edge.
            const QRect pr(x, 2, std::max(w2 - 2, 0), height_ - 3);
            p->setPen(QColor(200, 200, 200));
            p->drawLine(pr.right() + 1, pr.top(), pr.right() + 1, pr.bottom());
            p->setPen(text);
            const Qt::Alignment a = panel->Alignment() == taCenter        ? Qt::AlignHCenter
                                    : panel->Alignment() == taRightJustify ? Qt::AlignRight
                                                                           : Qt::AlignLeft;
            p->drawText(pr.adjusted(3, 0, -3, 0), int(a | Qt::AlignVCenter), QString::fromStdString(panel->Text()));
            x += w2;
        }
    };
    SetWidget(w);
    width_ = 200;
    height_ = 19;
    align_ = alBottom;
    tabStop_ = false;
}

TStatusBar::~TStatusBar()
{
    DetachWidget();
}

void TStatusBar::PanelsChanged()
{
    Invalidate();
}

void TStatusBar::SetSimplePanel(bool v)
{
    simplePanel_ = v;
    Invalidate();
}

void TStatusBar::SetSimpleText(const String& s)
{
    simpleText_ = s;
    Invalidate();
}

void TStatusBar::ApplyFont()
{
    TControl::ApplyFont();
}

// ---------------------------------------------------------------- TPageControl

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* w = new PlainWidget(this);
    w->setAttribute(Qt::WA_OpaquePaintEvent);  // paints all of itself
    w->paint = [this](QPainter* p, const TRect& clip) {
        // Only the clipped area is filled, with the sheet's colour.
        p->fillRect(QRect(clip.Left, clip.Top, clip.Width(), clip.Height()), ToQColor(color_));
    };
    SetWidget(w);
    // Sheets start hidden; PagesChanged shows only the active one.
    visible_ = false;
}

TTabSheet::~TTabSheet()
{
    DetachWidget();
    // Unlinking here leaves the page control's list without a pointer to this sheet.
    if (pageControl_) pageControl_->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* pc)
{
    // Setting the same control does nothing. Moving to another control leaves the old one first,
    // then reparents the sheet and adds it.
    if (pc == pageControl_) return;
    if (pageControl_) pageControl_->RemovePage(this);
    pageControl_ = pc;
    if (pc) {
        SetParent(pc);
        pc->AddPage(this);
    }
}

void TTabSheet::SetTabVisible(bool v)
{
    tabVisible_ = v;
    if (pageControl_) pageControl_->PagesChanged();
}

int TTabSheet::PageIndex() const
{
    if (!pageControl_) return -1;
    // The index is found by linear search, and is -1 when the sheet has no page control.
    for (int i = 0; i < pageControl_->PageCount(); ++i)
        if (pageControl_->Pages(i) == this) return i;
    return -1;
}

void TTabSheet::TextChanged()
{
    // A caption change reaches the tab bar through PagesChanged.
    if (pageControl_) pageControl_->PagesChanged();
}

struct TPageControl::Tabs {
    QTabBar* bar = nullptr;
};

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner), tabs_(std::make_unique<Tabs>())
{
    auto* w = new PlainWidget(this);
    w->setAttribute(Qt::WA_OpaquePaintEvent);  // paints all of itself
    w->paint = [this](QPainter* p, const TRect&) {
        const QRect r(0, 0, width_, height_);
        p->fillRect(r, ToQColor(color_));
        // The frame starts below the tab bar's preferred height.
        const int th = tabs_->bar ? tabs_->bar->sizeHint().height() : 0;
        p->setPen(QColor(160, 160, 160));
        p->drawRect(QRect(0, th, width_ - 1, height_ - th - 1));
    };
    tabs_->bar = new QTabBar(w);
    tabs_->bar->setDrawBase(false);
    // PagesChanged blocks the bar's signals, so currentChanged reaches UserSelectedTab only when
    // the user picks a tab.
    QObject::connect(tabs_->bar, &QTabBar::currentChanged, w, [this](int i) {
        if (!IsDestroying()) Guard([&] { UserSelectedTab(i); });
    });
    tabs_->bar->show();
    SetWidget(w);
    width_ = 289;
    height_ = 193;
}

TPageControl::~TPageControl()
{
    DetachWidget();
    // Clearing each sheet's back-pointer keeps its destructor from calling RemovePage on this
    // control.
    for (TTabSheet* p : pages_) p->pageControl_ = nullptr;
    pages_.clear();
    tabs_->bar->blockSignals(true);
}

QWidget* TPageControl::ClientWidget() const
{
    return Widget();
}

TPoint TPageControl::ClientOffset() const
{
    // ClientOffset is a 4-pixel border below the tab bar, with 21 used when there is no bar. For
    // example, a bar 21 high on a 289 by 193 control gives offset (4, 25), client width 281 and
    // client height 164.
    const int th = tabs_ && tabs_->bar ? tabs_->bar->sizeHint().height() : 21;
    return TPoint{4, th + 4};
}

int TPageControl::ClientWidth() const
{
    return std::max(0, width_ - 8);
}

int TPageControl::ClientHeight() const
{
    return std::max(0, height_ - ClientOffset().Y - 4);
}

TTabSheet* TPageControl::Pages(int index) const
{
    if (index < 0 || index >= PageCount()) throw Exception("List index out of bounds");
    return pages_[std::size_t(index)];
}

void TPageControl::AddPage(TTabSheet* page)
{
    // Adding the same sheet twice keeps one entry, and the first page added becomes active.
    if (std::find(pages_.begin(), pages_.end(), page) == pages_.end()) pages_.push_back(page);
    if (!active_) active_ = page;
    PagesChanged();
}

void TPageControl::RemovePage(TTabSheet* page)
{
    pages_.erase(std::remove(pages_.begin(), pages_.end(), page), pages_.end());
    // Removing the active sheet makes the first remaining sheet active, or none when the list is
    // empty.
    if (active_ == page) active_ = pages_.empty() ? nullptr : pages_.front();
    page->pageControl_ = nullptr;
    PagesChanged();
}

void TPageControl::PagesChanged()
{
    // Nothing is rebuilt while the control is being destroyed.
    if (IsDestroying()) return;
    QTabBar* bar = tabs_->bar;
    {
        const QSignalBlocker block(bar);
        while (bar->count() > PageCount()) bar->removeTab(bar->count() - 1);
        while (bar->count() < PageCount()) bar->addTab(QString());
        for (int i = 0; i < PageCount(); ++i) {
            bar->setTabText(i, QString::fromStdString(pages_[std::size_t(i)]->Caption()));
            bar->setTabVisible(i, pages_[std::size_t(i)]->TabVisible());
        }
        // With no active page the index is -1.
        bar->setCurrentIndex(ActivePageIndex());
        bar->setGeometry(2, 0, std::max(width_ - 4, 0), bar->sizeHint().height());
    }
    for (TTabSheet* p : pages_) {
        // Every sheet is sized to the client area, and only the active one is shown.
        p->SetBounds(0, 0, ClientWidth(), ClientHeight());
        p->SetVisible(p == active_);
    }
    Invalidate();
}

void TPageControl::SetActivePage(TTabSheet* page)
{
    // A sheet from another control is ignored, while nullptr clears the active page.
    if (page && page->pageControl_ != this) return;
    active_ = page;
    PagesChanged();
}

int TPageControl::ActivePageIndex() const
{
    for (int i = 0; i < PageCount(); ++i)
        if (pages_[std::size_t(i)] == active_) return i;
    return -1;
}

void TPageControl::SetActivePageIndex(int i)
{
    // An out-of-range index clears the active page.
    SetActivePage(i >= 0 && i < PageCount() ? pages_[std::size_t(i)] : nullptr);
}

void TPageControl::UserSelectedTab(int tabIndex)
{
    // Invalid tabs and the current tab are ignored. OnChange runs only here, on a user change, and
    // never from SetActivePage.
    if (tabIndex < 0 || tabIndex >= PageCount() || pages_[std::size_t(tabIndex)] == active_) return;
    SetActivePage(pages_[std::size_t(tabIndex)]);
    if (OnChange) OnChange(this);
}
