#include "platform/vcl/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QWheelEvent>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Internal.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Termination.h"
#include "platform/win/WinApi.h"

using namespace vcl::detail;
using vcl::Guard;

TApplication* Application = nullptr;

namespace {
TScreen theScreen;
std::optional<std::vector<vcl::ScreenArea>> screensOverride;
}  // namespace
TScreen* Screen = &theScreen;

// ---------------------------------------------------------------- dispatch guard

namespace vcl {

void ShowCurrentException()
{
    try {
        throw;
    } catch (const std::exception& e) {
        if (Application) {
            Application->ShowException(e);
        } else {
            std::fprintf(stderr, "exception: %s\n", e.what());
        }
    } catch (...) {
        if (Application) {
            Application->ShowException();
        } else {
            std::fprintf(stderr, "exception of unknown type\n");
        }
    }
}

void Guard(const std::function<void()>& call)
{
    try {
        call();
    } catch (...) {
        // Showing the box must not let anything escape either.
        try {
            ShowCurrentException();
        } catch (...) {
            std::fprintf(stderr, "exception while showing an exception\n");
        }
    }
}

void SetScreenGeometry(const TRect& screen, const TRect& workArea)
{
    screensOverride = std::vector<ScreenArea>{{screen, workArea}};
}

void SetScreensGeometry(const std::vector<ScreenArea>& screens)
{
    if (screens.empty())
        screensOverride.reset();
    else
        screensOverride = screens;
}

void ResetScreenGeometry()
{
    screensOverride.reset();
}

}  // namespace vcl

namespace vcl::detail {

namespace {
int paintDepth = 0;
}

void GuardPaint(const std::function<void()>& call)
{
    ++paintDepth;
    Guard(call);
    --paintDepth;
}

bool Painting()
{
    return paintDepth > 0;
}

bool GrabbingForTest = false;

namespace {
std::vector<TForm*>& FormList()
{
    static std::vector<TForm*> v;
    return v;
}
TForm*& ActiveRef()
{
    static TForm* f = nullptr;
    return f;
}
constexpr quint64 kMarkMask = 0xFFFF000000000000ULL;
constexpr quint64 kMark = 0x7A5C000000000000ULL;
quint64 markSeq = 0;

bool Marked(const QInputEvent* e)
{
    return (e->timestamp() & kMarkMask) == kMark;
}
void Mark(QInputEvent* e)
{
    e->setTimestamp(kMark | (++markSeq & ~kMarkMask));
}

bool Headless()
{
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

// Keys, the wheel and focus for every widget of ours: the window's preview
// and the menu shortcuts come first, as in the class library.
class EventFilter : public QObject {
public:
    explicit EventFilter(QObject* parent) : QObject(parent) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!o->isWidgetType()) return false;
        switch (e->type()) {
        case QEvent::KeyPress:
            return KeyPress(static_cast<QWidget*>(o), static_cast<QKeyEvent*>(e));
        case QEvent::KeyRelease:
            return KeyRelease(static_cast<QWidget*>(o), static_cast<QKeyEvent*>(e));
        case QEvent::Wheel:
            return Wheel(static_cast<QWidget*>(o), static_cast<QWheelEvent*>(e));
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            Focus(static_cast<QWidget*>(o), e->type() == QEvent::FocusIn);
            return false;
        default:
            return false;
        }
    }

private:
    static TWinControl* Target(TControl* c)
    {
        if (auto* w = dynamic_cast<TWinControl*>(c)) return w;
        return c ? c->Parent() : nullptr;
    }

    bool KeyPress(QWidget* w, QKeyEvent* e)
    {
        if (Marked(e)) return false;
        Mark(e);
        TControl* c = ControlAt(w);
        if (!c || c->ComponentState().Contains(csDestroying)) return false;
        TForm* form = c->ParentForm();
        if (!form) return false;
        TWinControl* target = Target(c);
        const TShiftState shift = ShiftFromQt(e->modifiers());
        const WORD vk = VirtualKeyFromQt(e->key(), e->modifiers());

        if (vk && ModalDepth() == 0 && !form->ShowingModally()) {
            TShiftState keys;
            if (shift.Contains(ssShift)) keys << ssShift;
            if (shift.Contains(ssCtrl)) keys << ssCtrl;
            if (shift.Contains(ssAlt)) keys << ssAlt;
            const TShortCut sc = ShortCut(vk, keys);
            TMenuItem* item = form->Menu() ? form->Menu()->FindShortCut(sc) : nullptr;
            TForm* main = Application ? Application->MainForm() : nullptr;
            if (!item && main && main != form && main->Menu()) item = main->Menu()->FindShortCut(sc);
            if (item) {
                Guard([&] { item->Click(); });
                return true;
            }
        }

        QPointer<QWidget> alive(w);
        WORD key = vk;
        if (key) {
            if (form->KeyPreview() && form != target && form->OnKeyDown) {
                Guard([&] { form->OnKeyDown(form, key, shift); });
                if (!key || !alive) return true;
            }
            if (target && target->OnKeyDown) {
                Guard([&] { target->OnKeyDown(target, key, shift); });
                if (!key || !alive) return true;
            }
        }

        // A key held with Alt is a menu key, the window system's own, and
        // never a character: Alt+S is not 's', for the window nor for the
        // control, which gets the key without it.
        if (e->modifiers().testFlag(Qt::AltModifier) && !e->text().isEmpty()) {
            QKeyEvent bare(QEvent::KeyPress, e->key(), e->modifiers(), QString(), e->isAutoRepeat());
            Mark(&bare);
            QCoreApplication::sendEvent(w, &bare);
            return true;
        }
        const QString text = e->text();
        if (text.size() == 1 && text[0].unicode() < 256) {
            const char original = char(text[0].unicode());
            char ch = original;
            if (form->KeyPreview() && form != target && form->OnKeyPress) {
                Guard([&] { form->OnKeyPress(form, ch); });
                if (!ch || !alive) return true;
            }
            if (target && target->OnKeyPress) {
                Guard([&] { target->OnKeyPress(target, ch); });
                if (!ch || !alive) return true;
            }
            if (ch != original) {
                // The control gets the character the handlers left.
                QKeyEvent changed(QEvent::KeyPress, e->key(), e->modifiers(), QString(QChar(uchar(ch))),
                                  e->isAutoRepeat());
                Mark(&changed);
                QCoreApplication::sendEvent(w, &changed);
                return true;
            }
        }
        return false;
    }

    bool KeyRelease(QWidget* w, QKeyEvent* e)
    {
        if (Marked(e)) return false;
        Mark(e);
        // A held key repeats its releases under X11: one per physical release.
        if (e->isAutoRepeat()) return false;
        TControl* c = ControlAt(w);
        if (!c || c->ComponentState().Contains(csDestroying)) return false;
        TForm* form = c->ParentForm();
        if (!form) return false;
        TWinControl* target = Target(c);
        WORD key = VirtualKeyFromQt(e->key(), e->modifiers());
        if (!key) return false;
        const TShiftState shift = ShiftFromQt(e->modifiers());
        QPointer<QWidget> alive(w);
        if (form->KeyPreview() && form != target && form->OnKeyUp) {
            Guard([&] { form->OnKeyUp(form, key, shift); });
            if (!key || !alive) return true;
        }
        if (target && target->OnKeyUp) {
            Guard([&] { target->OnKeyUp(target, key, shift); });
            if (!key || !alive) return true;
        }
        return false;
    }

    bool Wheel(QWidget* w, QWheelEvent* e)
    {
        if (Marked(e)) return false;
        Mark(e);
        TControl* c = ControlAt(w);
        if (!c) return false;
        TForm* form = c->ParentForm();
        if (!form || !form->OnMouseWheel) return false;
        bool handled = false;
        const QPoint g = e->globalPosition().toPoint();
        const int delta = e->angleDelta().y();
        Guard([&] { form->OnMouseWheel(form, ShiftFromQt(e->modifiers(), e->buttons()), delta, Point(g.x(), g.y()), handled); });
        return handled;
    }

    void Focus(QWidget* w, bool in)
    {
        auto* c = dynamic_cast<TWinControl*>(ControlOfWidget(w));
        if (!c || c->ComponentState().Contains(csDestroying) || dynamic_cast<TForm*>(c)) return;
        if (in && c->OnEnter) Guard([&] { c->OnEnter(c); });
        if (!in && c->OnExit) Guard([&] { c->OnExit(c); });
    }
};

}  // namespace

void EnsureEventFilter()
{
    static QPointer<QCoreApplication> installedOn;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || installedOn == app) return;
    app->installEventFilter(new EventFilter(app));  // lives as long as the application
    installedOn = app;
}

void RegisterForm(TForm* f)
{
    FormList().push_back(f);
}

void UnregisterForm(TForm* f)
{
    auto& v = FormList();
    v.erase(std::remove(v.begin(), v.end(), f), v.end());
    if (ActiveRef() == f) ActiveRef() = nullptr;
}

const std::vector<TForm*>& AllForms()
{
    return FormList();
}

TForm* ActiveForm()
{
    return ActiveRef();
}

void ActivateForm(TForm* f)
{
    TForm* prev = ActiveRef();
    if (prev == f) return;
    ActiveRef() = f;
    if (prev && std::find(FormList().begin(), FormList().end(), prev) != FormList().end()) {
        prev->MarkActive(false);
        if (prev->OnDeactivate && !prev->IsLoading()) Guard([&] { prev->OnDeactivate(prev); });
    }
    if (f && ActiveRef() == f) {
        f->MarkActive(true);
        if (f->OnActivate && !f->IsLoading()) Guard([&] { f->OnActivate(f); });
    }
}

void FormGone(TForm* f)
{
    UnregisterForm(f);
}

namespace {
bool OnTheScreen(const TForm* f)
{
    return f && f->Visible() && f->WindowState() != wsMinimized && f->WindowWidget();
}
}  // namespace

QWidget* ModalOwner()
{
    if (QWidget* up = QApplication::activeModalWidget())
        if (up->isVisible()) return up;
    TForm* active = ActiveForm();
    if (OnTheScreen(active)) return active->WindowWidget();
    TForm* main = Application ? Application->MainForm() : nullptr;
    return OnTheScreen(main) ? main->WindowWidget() : nullptr;
}

bool StationKeptOnTop()
{
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || !w->isVisible() || w->isMinimized()) continue;
        if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return true;
    }
    return false;
}

QWindow* StationGroup(QObject* holder)
{
    // Only an X window manager reads the sign; elsewhere the owner alone.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    // A transient parent that is the root window makes a window the
    // transient of its whole group, every window of this process: a
    // desktop-type window is the root window's stand-in. It is the holder's,
    // and goes with it.
    auto* group = new QWindow;
    static_cast<QObject*>(group)->setParent(holder);
    group->setFlags(Qt::Desktop);
    group->create();
    return group;
}

void GiveModalOwner(QWidget* dialog, QWidget* owner)
{
    if (!dialog || owner == dialog) return;
    // Never the owner's child: a dialog on the stack must not be deleted
    // with an owner that goes while it is up. Its window is the owner's
    // transient instead: Qt centres a dialog over its transient parent as
    // it shows.
    if (StationKeptOnTop()) dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->winId();
    QWindow* window = dialog->windowHandle();
    if (!window) return;
    QWindow* ownerWindow = owner ? owner->window()->windowHandle() : nullptr;
    window->setTransientParent(ownerWindow);
    // Placed, it belongs to the whole station as the window system shows
    // it, so that no window of ours covers it: above every one of them
    // (in their stay-on-top layer when one of them stays on top), raised
    // with any of them, and the one a click on any of them gives the
    // keyboard to.
    if (QWindow* group = StationGroup(dialog)) {
        QObject::connect(window, &QWindow::visibleChanged, group, [window, group](bool visible) {
            if (visible) window->setTransientParent(group);
        });
    }
}

}  // namespace vcl::detail

// ---------------------------------------------------------------- TForm

struct TForm::Impl {
    PlainWidget* client = nullptr;
    QMenuBar* bar = nullptr;
    QEventLoop* modalLoop = nullptr;
    QRect expected;          // the geometry last given to the window
    qint64 expectedAt = 0;   // when it was asked of the window system (0: nothing on its way)
    // Geometries given before `expected` while it is on its way: a busy
    // window system (or window manager) reports each of them in turn, the
    // last one well after it was asked.
    std::vector<QRect> earlier;
    // Maximised under a window manager: the frame it drew, which the model
    // then uses instead of its own.
    std::optional<Margins> frame;
    bool userPlaced = false;  // the operator put it where it is
    bool restoreQueued = false;
    bool recheckQueued = false;  // a report is looked at again once ours have had time to arrive
    bool keepWhenExposed = false;  // shown: kept on the screen again in the frame it is given
    QPointer<QObject> exposeWatch;
    bool releasing = false;
    bool placed = false;     // the Position rule has been applied
    bool userSizing = false;  // the user is resizing the window: it stays where the user puts it
    bool keepOnScreenQueued = false;
    QPointer<QWidget> modalOwner;  // while shown modally: the window it was opened from
    bool modalOnTop = false;       // while shown modally: in the stay-on-top layer of the windows it must not hide under
    QPointer<QWindow> modalGroup;  // while shown modally: the station, its transient parent
    bool sizeAnnounced = false;  // OnResize has had its chance since the window was built
    // The part of the client area the window's buffer holds a paint of;
    // emptied whenever the buffer may have been made anew or moved.
    QRegion shown;
    bool coveredPaintQueued = false;
};

namespace {
// Tells a form when its window is exposed: the window manager has framed
// it by then.
class ExposeWatch : public QObject {
public:
    ExposeWatch(QObject* parent, std::function<void()> exposed) : QObject(parent), exposed_(std::move(exposed)) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Expose)
            if (auto* window = qobject_cast<QWindow*>(o))
                if (window->isExposed()) exposed_();
        return false;
    }

private:
    std::function<void()> exposed_;
};

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner), d_(std::make_unique<Impl>())
{
    EnsureEventFilter();
    EnsureDesktopFont();
    auto* window = new Bridge<QWidget>(this, nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->hook = [this, window](QEvent* e) -> bool {
        switch (e->type()) {
        case QEvent::Hide:
        case QEvent::WinIdChange:
            d_->shown = QRegion();
            return false;
        case QEvent::Close:
            e->ignore();
            Guard([&] { UserClose(); });
            return true;
        case QEvent::WindowActivate:
            if (!Headless()) Guard([&] { WindowActivated(); });
            return false;
        case QEvent::Resize:
            d_->shown = QRegion();
            [[fallthrough]];
        case QEvent::Move:
            // One report of the window system can move and size the window;
            // Qt tells the size first, then the place, and the window's
            // geometry holds both already.
            if (e->spontaneous()) {
                const QRect g = window->geometry();
                Guard([&] { WindowGeometryChanged(g.x(), g.y(), g.width(), g.height()); });
            }
            return false;
        case QEvent::WindowStateChange:
            Guard([&] { WindowStateChanged(); });
            return false;
        default:
            return false;
        }
    };
    d_->client = new PlainWidget(this, window);
    d_->client->setAutoFillBackground(false);
    d_->client->setAttribute(Qt::WA_OpaquePaintEvent);  // PaintClient fills it
    d_->client->paint = [this](QPainter* p, const TRect& clip) { PaintClient(p, clip); };
    d_->client->show();
    visible_ = false;
    parentFont_ = false;
    color_ = clBtnFace;
    left_ = 0;
    top_ = 0;
    width_ = 320 + FrameWidth;
    height_ = 240 + FrameHeight;
    SetWidget(window);
    if (Application && Application->CreatingForm()) SetLoadingFlag(true);
    RegisterForm(this);
    ApplyWindowFlags();
    ApplyGeometry();
}

TForm::~TForm()
{
    DetachWidget();
    delete d_->exposeWatch.data();
    if (d_->client) {
        d_->client->ctl = nullptr;
        d_->client->paint = nullptr;
    }
    if (modal_ && d_->modalLoop) d_->modalLoop->quit();
    FormGone(this);
    if (OnDestroy) Guard([&] { OnDestroy(this); });
    // Children and owned components go while the window still exists.
    DestroyComponents();
    while (!controls_.empty()) delete controls_.back();
    menu_ = nullptr;
}

QWidget* TForm::WindowWidget() const
{
    return Widget();
}

QWidget* TForm::ClientWidget() const
{
    return d_->client;
}

void TForm::Loaded()
{
    TWinControl::Loaded();
}

int TForm::MenuHeight() const
{
    return menu_ ? MenuBarHeight : 0;
}

TForm::Margins TForm::FrameMargins() const
{
    return d_->frame ? *d_->frame : Margins{FrameSide, FrameTop, FrameSide, FrameBottom};
}

int TForm::ClientWidth() const
{
    const Margins m = FrameMargins();
    return std::max(0, width_ - m.left - m.right - 2 * borderWidth_);
}

int TForm::ClientHeight() const
{
    const Margins m = FrameMargins();
    return std::max(0, height_ - m.top - m.bottom - 2 * borderWidth_ - MenuHeight());
}

TPoint TForm::ClientOrigin() const
{
    const Margins m = FrameMargins();
    return TPoint{left_ + m.left + borderWidth_, top_ + m.top + MenuHeight() + borderWidth_};
}

TPoint TForm::ClientOffset() const
{
    return TPoint{0, 0};
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    width = constraints_.ClampWidth(std::max(width, 0));
    height = constraints_.ClampHeight(std::max(height, 0));
    const bool resized = width != width_ || height != height_;
    if (!resized && left == left_ && top == top_) return;
    // Placed by the program, it is no longer where the operator put it.
    if (!d_->userSizing && (left != left_ || top != top_)) d_->userPlaced = false;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    ApplyGeometry();
    if (resized) Resized();
    if (!d_->userSizing) QueueKeepOnScreen();
}

void TForm::QueueKeepOnScreen()
{
    // Placed by the program while shown: checked once the handler that
    // places it is done, as it may pass through other places on the way
    // (docking takes the full work-area height before the panel's own).
    if (!visible_ || windowState_ != wsNormal || d_->keepOnScreenQueued) return;
    if (vcl::detail::KeptOnScreen(SeenFrame()) == SeenFrame()) return;
    d_->keepOnScreenQueued = true;
    QTimer::singleShot(0, d_->client, [this] {
        d_->keepOnScreenQueued = false;
        if (!IsDestroying()) KeepOnScreen();
    });
}

void TForm::KeepOnScreen()
{
    if (!visible_ || windowState_ != wsNormal) return;
    // Where the operator put it, it stays, as long as some of it is on a
    // screen.
    const TRect seen = SeenFrame();
    if (d_->userPlaced && vcl::detail::OnSomeScreen(seen)) return;
    const TRect kept = vcl::detail::KeptOnScreen(seen);
    if (kept != seen) SetBounds(left_ + kept.Left - seen.Left, top_ + kept.Top - seen.Top, width_, height_);
}

std::optional<TForm::Margins> TForm::ShownFrameMargins() const
{
    // Known once the window manager has framed the window (it is exposed).
    const QWidget* w = Widget();
    const QWindow* window = w ? w->windowHandle() : nullptr;
    if (Headless() || !window || !window->isExposed()) return std::nullopt;
    const QMargins m = window->frameMargins();
    if (m.isNull()) return std::nullopt;
    return Margins{m.left(), m.top(), m.right(), m.bottom()};
}

TRect TForm::SeenFrame() const
{
    // The client area where the model puts it, in the frame the window
    // manager drew around it (the model's own until that is known).
    const Margins model = FrameMargins();
    const Margins shown = ShownFrameMargins().value_or(model);
    const int left = left_ + model.left - shown.left;
    const int top = top_ + model.top - shown.top;
    const int width = width_ - model.left - model.right + shown.left + shown.right;
    const int height = height_ - model.top - model.bottom + shown.top + shown.bottom;
    return Bounds(left, top, width, height);
}

bool TForm::ManagedMaximised() const
{
    const QWidget* w = Widget();
    return windowState_ == wsMaximized && w && w->isVisible() && !Headless();
}

void TForm::ApplyGeometry()
{
    QWidget* w = Widget();
    if (!w) return;
    const Margins m = FrameMargins();
    const QRect r(left_ + m.left, top_ + m.top, std::max(1, width_ - m.left - m.right),
                  std::max(1, height_ - m.top - m.bottom));
    const QRect before = d_->expected;
    d_->expected = r;
    // A maximised window's place and size are the window manager's.
    if (!ManagedMaximised()) {
        // The window manager offers no resizing (and so no maximising) of a
        // window whose smallest and largest sizes are its size.
        bool asked = false;
        if (FixedSize()) {
            if (w->minimumSize() != r.size() || w->maximumSize() != r.size()) {
                w->setMinimumSize(std::min(w->minimumWidth(), r.width()), std::min(w->minimumHeight(), r.height()));
                w->setMaximumSize(r.size());
                w->setMinimumSize(r.size());
                asked = true;
            }
        } else if (w->minimumSize() != QSize(0, 0) || w->maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)) {
            w->setMinimumSize(0, 0);
            w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        if (w->geometry() != r) {
            w->setGeometry(r);
            asked = true;
        }
        if (asked) {
            if (d_->expectedAt && before != r) {
                if (d_->earlier.size() >= 16) d_->earlier.erase(d_->earlier.begin());
                d_->earlier.push_back(before);
            }
            d_->expectedAt = NowMs();
        }
    }
    const int mh = MenuHeight();
    if (d_->bar) {
        d_->bar->setGeometry(0, 0, r.width(), mh);
        d_->bar->setVisible(mh > 0);
    }
    const QRect client(borderWidth_, mh + borderWidth_, ClientWidth(), ClientHeight());
    if (d_->client->geometry() != client) {
        d_->shown = QRegion();
        d_->client->setGeometry(client);
        QueueCoveredPaint();
    }
}

void TForm::Resized()
{
    TWinControl::Resized();
    if (!IsLoading()) d_->sizeAnnounced = true;
}

void TForm::SetBorderWidth(int w)
{
    w = std::max(w, 0);
    if (w == borderWidth_) return;
    borderWidth_ = w;
    ApplyGeometry();
    Resized();
}

void TForm::SetAlign(TAlign a)
{
    align_ = a;
    if (a == alRight) DockRight();
}

void TForm::DockRight()
{
    const TRect wa = Screen->WorkAreaRect();
    const int h = constraints_.ClampHeight(wa.Height());
    SetBounds(wa.Right - width_, wa.Top, width_, h);
}

void TForm::SetColor(TColor c)
{
    TWinControl::SetColor(c);
}

void TForm::SetText(const String& s)
{
    text_ = s;
    if (QWidget* w = Widget()) w->setWindowTitle(QString::fromStdString(s));
}

void TForm::SetBorderStyle(TFormBorderStyle s)
{
    borderStyle_ = s;
    ApplyWindowFlags();
}

void TForm::SetBorderIcons(TBorderIcons icons)
{
    borderIcons_ = icons;
    ApplyWindowFlags();
}

void TForm::SetFormStyle(TFormStyle s)
{
    formStyle_ = s;
    ApplyWindowFlags();
}

bool TForm::HasCloseBox() const
{
    return borderIcons_.Contains(biSystemMenu);
}

bool TForm::HasMinimizeBox() const
{
    // Dialog and tool-window frames carry no minimise or maximise box.
    const bool framed = borderStyle_ == bsSingle || borderStyle_ == bsSizeable;
    return framed && HasCloseBox() && borderIcons_.Contains(biMinimize);
}

bool TForm::HasMaximizeBox() const
{
    const bool framed = borderStyle_ == bsSingle || borderStyle_ == bsSizeable;
    return framed && HasCloseBox() && borderIcons_.Contains(biMaximize);
}

bool TForm::FixedSize() const
{
    const bool sizeable = borderStyle_ == bsSizeable || borderStyle_ == bsSizeToolWin;
    return !sizeable && !HasMaximizeBox();
}

void TForm::ApplyWindowFlags()
{
    QWidget* w = Widget();
    if (!w) return;
    Qt::WindowFlags f = Qt::Window;
    if (borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin) f = Qt::Tool;
    if (borderStyle_ == bsDialog) f = Qt::Dialog;
    // Shown modally, a window is a dialog, which the window system keeps
    // above the windows it belongs to.
    if (d_->modalOwner && f == Qt::Window) f = Qt::Dialog;
    if (borderStyle_ == bsNone) f |= Qt::FramelessWindowHint;
    // Only the boxes the window has: the window manager reads them from the
    // window's hints (Motif functions and decorations). One that cannot be
    // resized also gets a fixed size (ApplyGeometry), which every window
    // manager honours: no resizing and no maximising. With none of the
    // three boxes, Qt's X11 layer gives move and resize as the only
    // functions (and the default decorations, a title bar without boxes).
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (HasCloseBox()) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (HasMinimizeBox()) f |= Qt::WindowMinimizeButtonHint;
    if (HasMaximizeBox()) f |= Qt::WindowMaximizeButtonHint;
    if (formStyle_ == fsStayOnTop || d_->modalOnTop) f |= Qt::WindowStaysOnTopHint;
    if (w->windowFlags() != f) {
        const bool shown = w->isVisible();
        w->setWindowFlags(f);  // hides the window
        if (shown) ApplyVisible();
    }
    ApplyGeometry();  // a fixed size or none
}

void TForm::SetWindowState(TWindowState s)
{
    if (s == windowState_) return;
    const TWindowState old = windowState_;
    windowState_ = s;
    if (!visible_) return;  // applied when shown
    QWidget* w = Widget();
    if (s == wsMaximized) {
        if (old == wsNormal) normalBounds_ = BoundsRect();
        ApplyWindowStateGeometry();
        if (Headless())
            w->showNormal();
        else
            w->showMaximized();
    } else if (s == wsMinimized) {
        w->showMinimized();
    } else {
        // Back to its own frame, and then to where it was before, once the
        // window manager has let it go.
        const int oldWidth = ClientWidth();
        const int oldHeight = ClientHeight();
        d_->frame.reset();
        w->showNormal();
        if (old == wsMaximized) {
            if (BoundsRect() == normalBounds_) {
                ApplyGeometry();
                if (ClientWidth() != oldWidth || ClientHeight() != oldHeight) Resized();
            } else {
                SetBounds(normalBounds_.Left, normalBounds_.Top, normalBounds_.Width(), normalBounds_.Height());
            }
        }
    }
}

namespace {
// The frame a window manager drew around a maximised window of ours, once
// seen: the best guess for the next one.
std::optional<std::array<int, 4>> maximisedFrame;
}  // namespace

void TForm::ApplyWindowStateGeometry()
{
    if (Headless()) {
        // A maximised window's frame reaches 8 pixels beyond the work area
        // on each side but the top, so its client area fills the work area
        // below the caption.
        const TRect wa = Screen->WorkAreaRect();
        SetBounds(wa.Left - FrameSide, wa.Top - FrameSide, wa.Width() + FrameWidth, wa.Height() + 2 * FrameSide);
        return;
    }
    // The window manager will make its frame the work area of the screen it
    // lies on. Until it has, the model takes the frame it drew around a
    // maximised window before, or else a caption and no borders, so that
    // the show handler lays out from (nearly) the size the operator sees;
    // FollowWindowManager then takes what it gives.
    const TRect wa = vcl::detail::WorkAreaOf(BoundsRect());
    const int oldWidth = ClientWidth();
    const int oldHeight = ClientHeight();
    if (maximisedFrame) {
        const auto& m = *maximisedFrame;
        d_->frame = Margins{m[0], m[1], m[2], m[3]};
    } else {
        d_->frame = Margins{0, FrameTop - FrameSide, 0, 0};
    }
    left_ = wa.Left;
    top_ = wa.Top;
    width_ = wa.Width();
    height_ = wa.Height();
    ApplyGeometry();
    if (ClientWidth() != oldWidth || ClientHeight() != oldHeight) Resized();
}

void TForm::FollowWindowManager()
{
    QWidget* w = Widget();
    QWindow* window = w ? w->windowHandle() : nullptr;
    if (!window) return;
    const QRect client = w->geometry();
    const QMargins extents = window->frameMargins();
    const Margins m{extents.left(), extents.top(), extents.right(), extents.bottom()};
    maximisedFrame = std::array<int, 4>{m.left, m.top, m.right, m.bottom};
    const int oldWidth = ClientWidth();
    const int oldHeight = ClientHeight();
    d_->frame = m;
    left_ = client.x() - m.left;
    top_ = client.y() - m.top;
    width_ = client.width() + m.left + m.right;
    height_ = client.height() + m.top + m.bottom;
    PlacementSettled(client);
    ApplyGeometry();
    if (ClientWidth() != oldWidth || ClientHeight() != oldHeight) Resized();
}

void TForm::SetMenu(TMainMenu* menu)
{
    if (menu == menu_) return;
    const int before = ClientHeight();
    if (menu_) menu_->AttachTo(nullptr, nullptr);
    menu_ = menu;
    if (menu_) {
        if (!d_->bar) {
            // The menu bar is the desktop's, not the window's: the window's
            // font is for its controls.
            d_->bar = new QMenuBar(Widget());
            d_->bar->setFont(DesktopFont());
        }
        menu_->AttachTo(this, d_->bar);
    }
    ApplyGeometry();
    if (ClientHeight() != before) Resized();
}

TWinControl* TForm::ActiveControl() const
{
    QWidget* f = Widget() ? Widget()->focusWidget() : nullptr;
    return dynamic_cast<TWinControl*>(ControlAt(f));
}

void TForm::SetActiveControl(TWinControl* c)
{
    if (c) c->SetFocus();
}

void TForm::SetVisible(bool v)
{
    if (v == visible_) return;
    visible_ = v;
    if (v) {
        // A window shown maximised is maximised as it turns visible: its
        // show handler lays out (and places other windows) from the size
        // the operator sees, not from the size it had before.
        if (windowState_ == wsMaximized) {
            if (!d_->frame) normalBounds_ = BoundsRect();
            ApplyWindowStateGeometry();
        }
        // The window system tells a window its size when it first makes it,
        // before the show: a window that lays itself out in OnResize is laid
        // out from its first show on, not only after a later size change.
        if (!d_->sizeAnnounced && !IsLoading()) Resized();
        if (!visible_) return;
        // Runs on hidden -> visible only; what it throws goes to the caller.
        if (OnShow && !IsLoading()) OnShow(this);
        if (!visible_) return;
        if (!d_->placed) {
            d_->placed = true;
            const TRect wa = Screen->WorkAreaRect();
            TForm* main = Application ? Application->MainForm() : nullptr;
            if (position_ == poScreenCenter || position_ == poDesktopCenter ||
                ((position_ == poMainFormCenter || position_ == poOwnerFormCenter) && (!main || main == this)))
                SetBounds(wa.Left + (wa.Width() - width_) / 2, wa.Top + (wa.Height() - height_) / 2, width_, height_);
            else if ((position_ == poMainFormCenter || position_ == poOwnerFormCenter) && main)
                SetBounds(main->Left() + (main->Width() - width_) / 2, main->Top() + (main->Height() - height_) / 2, width_,
                          height_);
        }
        if (align_ == alRight) DockRight();
        // Wherever it was placed, it shows on the screen; once the window
        // manager has framed it, in the frame it drew.
        KeepOnScreen();
        d_->keepWhenExposed = !Headless();
        ApplyVisible();
        QueueCoveredPaint();
        if (windowState_ != wsMinimized) ActivateForm(this);
    } else {
        ApplyVisible();
        if (OnHide && !IsLoading()) OnHide(this);
        if (ActiveForm() == this) {
            ActivateForm(nullptr);
            // The application's main window takes over, as the desktop would
            // give it the focus back.
            TForm* main = Application ? Application->MainForm() : nullptr;
            if (main && main != this && main->Visible() && main->WindowState() != wsMinimized) ActivateForm(main);
        }
    }
}

namespace {
// Stay-on-top windows are kept above the others by the window manager;
// where there is none (a bare X server such as Xvfb) a window raised after
// them would cover them, so they are raised again after every other window.
// A modal thing that is up stays in front of them all.
void RaiseStayOnTopForms(const TForm* raised)
{
    if (raised->FormStyle() != fsStayOnTop && Screen) {
        for (int i = 0; i < Screen->FormCount(); ++i) {
            TForm* f = Screen->Forms(i);
            if (f && f != raised && f->FormStyle() == fsStayOnTop && f->Visible())
                if (QWidget* w = f->WindowWidget())
                    w->raise();
        }
    }
    if (QWidget* modal = QApplication::activeModalWidget())
        if (modal != raised->WindowWidget() && modal->isVisible()) modal->raise();
}
}  // namespace

void TForm::ApplyVisible()
{
    QWidget* w = Widget();
    if (!w) return;
    if (!visible_) {
        w->hide();
        return;
    }
    if (!Headless()) {
        if (!d_->exposeWatch)
            d_->exposeWatch = new ExposeWatch(d_->client, [this] {
                if (!d_->keepWhenExposed) return;
                d_->keepWhenExposed = false;
                QueueKeepOnScreen();
            });
        w->winId();
        if (QWindow* window = w->windowHandle()) window->installEventFilter(d_->exposeWatch);
    }
    if (windowState_ == wsMinimized) {
        w->showMinimized();
    } else {
        // Maximised, the window manager sizes it.
        if (windowState_ == wsMaximized && !Headless())
            w->showMaximized();
        else
            w->show();
        if (!Headless()) {
            w->raise();
            w->activateWindow();
            RaiseStayOnTopForms(this);
        }
    }
}

void TForm::Show()
{
    SetVisible(true);
    BringToFront();
}

void TForm::Hide()
{
    SetVisible(false);
}

void TForm::BringToFront()
{
    if (!visible_) return;
    if (QWidget* w = Widget())
        if (!Headless()) {
            w->raise();
            w->activateWindow();
            RaiseStayOnTopForms(this);
        }
    if (windowState_ != wsMinimized) ActivateForm(this);
}

void TForm::SendToBack()
{
    if (QWidget* w = Widget())
        if (!Headless()) w->lower();
}

bool TForm::Active() const
{
    return active_;
}

void TForm::SetModalResult(int r)
{
    modalResult_ = r;
    if (r != mrNone && d_->modalLoop) d_->modalLoop->quit();
}

int TForm::ShowModal()
{
    if (visible_ || modal_) throw Exception("Cannot make a visible window modal");
    vcl::ModalRequest request;
    request.kind = vcl::ModalKind::ShowModal;
    request.caption = text_;
    request.form = this;
    if (vcl::ModalSeam::Ending()) return modalResult_ = vcl::detail::Refuse(request).result;
    const std::size_t record = RecordRequest(request);
    const bool script = ScriptMode();
    bool answered = true;
    vcl::ModalAnswer answer;
    if (script) answer = NextAnswer(request, &answered);

    modalResult_ = mrNone;
    modal_ = true;
    PushModal();
    QWidget* w = Widget();
    w->setWindowModality(Qt::ApplicationModal);
    QWidget* owner = ModalOwner();
    if (owner != w) d_->modalOwner = owner;
    // In front of the whole station while it is up, as a box is (see
    // GiveModalOwner): the window places itself, so it belongs to the
    // station from the start.
    d_->modalOnTop = StationKeptOnTop();
    ApplyWindowFlags();
    if (d_->modalOwner) {
        w->winId();
        d_->modalGroup = StationGroup(w);
        w->windowHandle()->setTransientParent(d_->modalGroup ? d_->modalGroup.data() : owner->window()->windowHandle());
    }
    struct Restore {
        TForm* f;
        QWidget* w;
        ~Restore()
        {
            f->modal_ = false;
            PopModal();
            if (!w) return;
            w->setWindowModality(Qt::NonModal);
            if (QWindow* window = w->windowHandle()) window->setTransientParent(nullptr);
            delete f->d_->modalGroup.data();
            f->d_->modalOwner = nullptr;
            f->d_->modalOnTop = false;
            f->ApplyWindowFlags();
        }
    } restore{this, w};

    Show();

    // A script acts inside the modal state: it lets the loop run, then plays
    // its part, then (unless the window ended itself) gives the result.
    QTimer scripted;
    if (script) {
        scripted.setSingleShot(true);
        scripted.setTimerType(Qt::PreciseTimer);
        QObject::connect(&scripted, &QTimer::timeout, [this, &answer, answered] {
            if (answered && answer.during) Guard(answer.during);
            if (modalResult_ != mrNone) return;
            if (answered && answer.result != mrNone) {
                SetModalResult(answer.result);
            } else {
                if (answered) ReportFailure("scripted ShowModal of \"" + text_ + "\" left the window open");
                SetModalResult(mrCancel);
            }
        });
        scripted.start(answered ? std::max(answer.runLoopMs, 0) : 0);
    }
    RunModalLoop();
    scripted.stop();
    if (visible_) Hide();
    answer.result = modalResult_;
    CompleteRecord(record, answer, answered);
    return modalResult_;
}

void TForm::RunModalLoop()
{
    for (;;) {
        if (modalResult_ == mrNone) {
            QEventLoop loop;
            d_->modalLoop = &loop;
            loop.exec();
            d_->modalLoop = nullptr;
        }
        if (Application && Application->Terminated() && modalResult_ == mrNone) modalResult_ = mrCancel;
        if (modalResult_ == mrNone) continue;
        // Ending: the window may refuse.
        bool canClose = true;
        if (OnCloseQuery) Guard([&] { OnCloseQuery(this, canClose); });
        TCloseAction action = caHide;
        if (canClose && OnClose) Guard([&] { OnClose(this, action); });
        if (!canClose || action == caNone) {
            modalResult_ = mrNone;
            continue;
        }
        if (action == caFree) Release();
        return;
    }
}

void TForm::Close()
{
    if (modal_) {
        SetModalResult(mrCancel);
        return;
    }
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    if (!canClose) return;
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    if (action == caNone) return;
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    switch (action) {
    case caHide:
        Hide();
        break;
    case caMinimize:
        SetWindowState(wsMinimized);
        break;
    default:
        Release();
        break;
    }
}

void TForm::Release()
{
    if (d_->releasing) return;
    d_->releasing = true;
    if (visible_) Hide();
    TForm* self = this;
    QTimer::singleShot(0, QCoreApplication::instance(), [self] {
        const auto& forms = AllForms();
        if (std::find(forms.begin(), forms.end(), self) != forms.end()) delete self;
    });
}

void TForm::Repaint()
{
    if (!Showing() || !d_->client) return;
    // Qt cannot paint inside a paint: then it comes right after.
    if (Painting()) {
        d_->client->update();
        QueueCoveredPaint();
    } else if (ClientCovered()) {
        GuardPaint([&] { PaintCovered(); });
    } else {
        d_->client->repaint();
    }
}

void TForm::Invalidate()
{
    if (d_->client) d_->client->update();
    QueueCoveredPaint();
}

namespace {
// What of a widget its children hide from Qt's painting: Qt paints a widget
// only where no opaque child covers it.
QRegion OpaqueCover(const QWidget* widget)
{
    QRegion cover;
    for (const QObject* o : widget->children()) {
        const auto* c = qobject_cast<const QWidget*>(o);
        if (!c || c->isWindow() || c->isHidden()) continue;
        const QRect g = c->geometry();
        const bool opaque = c->testAttribute(Qt::WA_OpaquePaintEvent) ||
                            (c->autoFillBackground() && c->palette().brush(c->backgroundRole()).isOpaque());
        cover += opaque ? QRegion(g) : (OpaqueCover(c).translated(g.topLeft()) & g);
    }
    return cover;
}
}  // namespace

bool TForm::ClientCovered() const
{
    return d_->client && (QRegion(d_->client->rect()) - OpaqueCover(d_->client)).isEmpty();
}

void TForm::QueueCoveredPaint()
{
    // The window system paints a window that is shown, resized or
    // invalidated even where its controls cover all of it; Qt paints
    // nothing then, so the window's own paint is run here, after the
    // pending events, as the window system's paint comes last.
    if (!d_->client || d_->coveredPaintQueued || !visible_) return;
    d_->coveredPaintQueued = true;
    QTimer::singleShot(0, d_->client, [this] {
        d_->coveredPaintQueued = false;
        if (!IsDestroying() && Showing() && windowState_ != wsMinimized && ClientCovered())
            GuardPaint([&] { PaintCovered(); });
    });
}

void TForm::PaintCovered()
{
    // All it draws lies under the controls.
    QImage nowhere(1, 1, QImage::Format_RGB32);
    QPainter painter(&nowhere);
    painter.setClipRect(QRect());
    RunPaintHandler(&painter, Rect(0, 0, 0, 0));
}

void TForm::PaintClient(QPainter* painter, const TRect& clip)
{
    const QRect area(clip.Left, clip.Top, clip.Width(), clip.Height());
    const TControl* child = vcl::detail::SynchronousRepaint;
    if (child && child != this && !painting_ && !IsLoading()) {
        // Swept along by a child's repaint: the window keeps showing what it
        // showed there until its own paint runs on the next pass. Only what
        // was never shown, and the child's own area (a child drawn on this
        // background must not draw over its old look), get the colour now.
        QWidget* client = ClientWidget();
        QRegion fill = QRegion(area) - d_->shown;
        if (const QWidget* w = child->Widget())
            if (client->isAncestorOf(w)) fill += QRect(w->mapTo(client, QPoint(0, 0)), w->size());
        painter->save();
        painter->setClipRegion(fill, Qt::IntersectClip);
        painter->fillRect(area, ToQColor(color_));
        painter->restore();
        d_->shown += area;
        QTimer::singleShot(0, client, [client, area] { client->update(area); });
        return;
    }
    painter->fillRect(area, ToQColor(color_));
    d_->shown += area;
    RunPaintHandler(painter, clip);
}

void TForm::RunPaintHandler(QPainter* painter, const TRect& clip)
{
    if (painting_ || IsLoading()) return;  // never re-entered
    painting_ = true;
    struct Done {
        TForm* f;
        ~Done()
        {
            f->painting_ = false;
            f->canvas_.EndPaint();
        }
    } done{this};
    canvas_.BeginPaint(painter, clip);
    canvas_.Brush()->SetColor(color_);
    canvas_.Font()->Assign(Font());
    if (OnPaint) OnPaint(this);
}

void TForm::UserClose()
{
    // Without a close box, nothing of the window system closes it.
    if (!HasCloseBox()) return;
    Close();
}

void TForm::WindowActivated()
{
    if (visible_) ActivateForm(this);
}

void TForm::WindowDeactivated() {}

void TForm::WindowGeometryChanged(int x, int y, int width, int height)
{
    // Headless, the platform only reports back our own placements, late.
    if (Headless()) return;
    if (ManagedMaximised()) {
        FollowWindowManager();
        return;
    }
    if (windowState_ != wsNormal) return;
    // The window system reports back our own placements; only a geometry
    // that differs from the last one given, once that one has arrived (or
    // a while after it), is the operator's.
    const QRect g(x, y, width, height);
    if (g == d_->expected) {
        PlacementSettled(g);
        return;
    }
    if (PlacementOnItsWay() || EarlierPlacement(g)) {
        // It may be the report of an earlier placement of ours (it is one,
        // when it is where we put it before); if the window is still
        // elsewhere once ours have had time to arrive, the operator (or the
        // window manager) put it there.
        QueueGeometryRecheck();
        return;
    }
    TakeWindowGeometry(g);
}

namespace {
// A report that is none of our places while one is on its way may still be
// followed by ours: it is the operator's once ours had half a second.
constexpr qint64 kPlacementReportMs = 500;
// A window shown where we put it before waits this long for the report of
// our last place, which a busy machine may hold back well over a second (a
// window system that never answers it is followed after that).
constexpr qint64 kEarlierPlacementMs = 15000;
}  // namespace

bool TForm::PlacementOnItsWay() const
{
    return d_->expectedAt && NowMs() - d_->expectedAt < kPlacementReportMs;
}

bool TForm::EarlierPlacement(const QRect& g) const
{
    if (!d_->expectedAt || NowMs() - d_->expectedAt >= kEarlierPlacementMs) return false;
    return std::find(d_->earlier.begin(), d_->earlier.end(), g) != d_->earlier.end();
}

void TForm::PlacementSettled(const QRect& g)
{
    d_->expected = g;
    d_->expectedAt = 0;
    d_->earlier.clear();
}

void TForm::QueueGeometryRecheck()
{
    if (d_->recheckQueued) return;
    d_->recheckQueued = true;
    const qint64 now = NowMs();
    const int wait = PlacementOnItsWay() ? int(std::max<qint64>(1, d_->expectedAt + kPlacementReportMs - now)) : 100;
    QTimer::singleShot(wait, d_->client, [this] {
        d_->recheckQueued = false;
        QWidget* w = Widget();
        if (IsDestroying() || !w || windowState_ != wsNormal || Headless()) return;
        const QRect g = w->geometry();
        if (g == d_->expected) return;
        if (PlacementOnItsWay() || EarlierPlacement(g)) {
            QueueGeometryRecheck();
            return;
        }
        TakeWindowGeometry(g);
    });
}

void TForm::TakeWindowGeometry(const QRect& g)
{
    const Margins m = FrameMargins();
    const int left = g.x() - m.left;
    const int top = g.y() - m.top;
    if (left != left_ || top != top_) d_->userPlaced = true;
    left_ = left;
    top_ = top;
    PlacementSettled(g);
    d_->userSizing = true;
    // The same place; only a size the constraints refuse goes back to the
    // window system.
    SetBounds(left_, top_, g.width() + m.left + m.right, g.height() + m.top + m.bottom);
    d_->userSizing = false;
}

void TForm::WindowStateChanged()
{
    QWidget* w = Widget();
    if (!w) return;
    const bool minimised = w->isMinimized();
    const bool maximised = w->isMaximized() && !Headless();
    if (minimised) {
        if (windowState_ == wsMinimized) return;
        if (!HasMinimizeBox() && visible_) {
            // Without a minimise box it is not minimised: it comes back.
            if (!d_->restoreQueued) {
                d_->restoreQueued = true;
                QTimer::singleShot(0, d_->client, [this] {
                    d_->restoreQueued = false;
                    QWidget* window = Widget();
                    if (IsDestroying() || !visible_ || windowState_ == wsMinimized || !window) return;
                    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
                    ApplyVisible();
                });
            }
            return;
        }
        windowState_ = wsMinimized;
        return;
    }
    if (windowState_ == wsMinimized) {
        windowState_ = maximised ? wsMaximized : wsNormal;
        if (windowState_ == wsMaximized) FollowWindowManager();
        QueueCoveredPaint();
        return;
    }
    if (maximised && windowState_ == wsNormal) {
        if (!HasMaximizeBox()) {
            // Without a maximise box it is not maximised.
            QTimer::singleShot(0, d_->client, [this] {
                QWidget* window = Widget();
                if (!IsDestroying() && window && windowState_ == wsNormal && window->isMaximized())
                    window->showNormal();
            });
            return;
        }
        // Maximised by the operator, through the window manager.
        normalBounds_ = BoundsRect();
        windowState_ = wsMaximized;
        FollowWindowManager();
        return;
    }
    if (!maximised && windowState_ == wsMaximized && !Headless() && w->isVisible()) {
        // Restored by the operator: the window manager put it back where it
        // was; the model takes that with its own frame.
        windowState_ = wsNormal;
        d_->frame.reset();
        TakeWindowGeometry(w->geometry());
        ApplyGeometry();
    }
}

// ---------------------------------------------------------------- TScreen

namespace {
// Every monitor of the desktop, the primary one first.
std::vector<vcl::ScreenArea> ScreenAreas()
{
    if (screensOverride) return *screensOverride;
    std::vector<vcl::ScreenArea> areas;
    const auto add = [&areas](const QScreen* s) {
        const QRect g = s->geometry();
        const QRect a = s->availableGeometry();
        areas.push_back({Bounds(g.x(), g.y(), g.width(), g.height()), Bounds(a.x(), a.y(), a.width(), a.height())});
    };
    if (QGuiApplication::instance()) {
        QScreen* primary = QGuiApplication::primaryScreen();
        if (primary) add(primary);
        for (QScreen* s : QGuiApplication::screens())
            if (s != primary) add(s);
    }
    if (areas.empty()) areas.push_back({Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1040)});
    return areas;
}

std::pair<TRect, TRect> ScreenRects()
{
    const vcl::ScreenArea primary = ScreenAreas().front();
    return {primary.screen, primary.workArea};
}

long long Overlap(const TRect& a, const TRect& b)
{
    const long long w = std::max(0, std::min(a.Right, b.Right) - std::max(a.Left, b.Left));
    const long long h = std::max(0, std::min(a.Bottom, b.Bottom) - std::max(a.Top, b.Top));
    return w * h;
}

// How far apart two rectangles lie (0 when they touch or overlap).
long long Distance(const TRect& a, const TRect& b)
{
    const long long dx = std::max({0, b.Left - a.Right, a.Left - b.Right});
    const long long dy = std::max({0, b.Top - a.Bottom, a.Top - b.Bottom});
    return dx * dx + dy * dy;
}
}  // namespace

namespace vcl::detail {

TRect WorkAreaOf(const TRect& frame)
{
    // The screen holding most of the frame; none holding any of it, the
    // nearest; the primary one on a tie.
    const std::vector<vcl::ScreenArea> areas = ScreenAreas();
    const vcl::ScreenArea* best = &areas.front();
    long long bestOverlap = Overlap(frame, best->screen);
    long long bestDistance = Distance(frame, best->screen);
    for (const vcl::ScreenArea& a : areas) {
        const long long overlap = Overlap(frame, a.screen);
        const long long distance = Distance(frame, a.screen);
        if (overlap > bestOverlap || (bestOverlap == 0 && overlap == 0 && distance < bestDistance)) {
            best = &a;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    return best->workArea;
}

bool OnSomeScreen(const TRect& frame)
{
    for (const vcl::ScreenArea& a : ScreenAreas())
        if (Overlap(frame, a.workArea) > 0) return true;
    return false;
}

TRect KeptOnScreen(const TRect& frame)
{
    // Along each axis: a window that fits is moved just far enough to lie
    // inside the work area of its screen; a larger one starts at its edge,
    // so that its caption and top-left corner can be reached.
    const TRect area = WorkAreaOf(frame);
    const auto keep = [](int start, int size, int areaStart, int areaSize) {
        if (size >= areaSize) return areaStart;
        return std::clamp(start, areaStart, areaStart + areaSize - size);
    };
    const int left = keep(frame.Left, frame.Width(), area.Left, area.Width());
    const int top = keep(frame.Top, frame.Height(), area.Top, area.Height());
    return Bounds(left, top, frame.Width(), frame.Height());
}

}  // namespace vcl::detail

int TScreen::Width() const
{
    return ScreenRects().first.Width();
}
int TScreen::Height() const
{
    return ScreenRects().first.Height();
}
int TScreen::WorkAreaLeft() const
{
    return ScreenRects().second.Left;
}
int TScreen::WorkAreaTop() const
{
    return ScreenRects().second.Top;
}
int TScreen::WorkAreaWidth() const
{
    return ScreenRects().second.Width();
}
int TScreen::WorkAreaHeight() const
{
    return ScreenRects().second.Height();
}
TRect TScreen::WorkAreaRect() const
{
    return ScreenRects().second;
}

void TScreen::SetCursor(TCursor c)
{
    if (c == cursor_) return;
    cursor_ = c;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    if (c != crDefault) QApplication::setOverrideCursor(QCursor(CursorToQt(c)));
}

int TScreen::FormCount() const
{
    return int(AllForms().size());
}

TForm* TScreen::Forms(int index) const
{
    const auto& v = AllForms();
    if (index < 0 || index >= int(v.size())) throw Exception("List index out of bounds");
    return v[std::size_t(index)];
}

TForm* TScreen::ActiveForm() const
{
    return vcl::detail::ActiveForm();
}

// ---------------------------------------------------------------- TApplication

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner)
{
    Application = this;
    vcl::InstallCameraDisplaySink();
}

TApplication::~TApplication()
{
    DestroyForms();
    if (Application == this) Application = nullptr;
    if (ownsQApp_) delete QCoreApplication::instance();
}

void TApplication::Initialize()
{
    if (!QCoreApplication::instance()) {
        // Window positions and stay-on-top need X11 (Wayland ignores both).
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "halvorn";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        ownsQApp_ = true;
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->setQuitOnLastWindowClosed(false);
    EnsureEventFilter();
    EnsureDesktopFont();
}

void TApplication::SetTitle(const String& t)
{
    title_ = t;
    if (QCoreApplication::instance()) QCoreApplication::setApplicationName(QString::fromStdString(t));
}

void TApplication::BeginCreateForm()
{
    ++creatingForm_;
}

void TApplication::EndCreateForm(TForm* form)
{
    --creatingForm_;
    if (!form) return;
    if (!mainForm_) mainForm_ = form;
    form->Loaded();
}

void TApplication::Run()
{
    if (!mainForm_ || terminated_) return;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->setQuitOnLastWindowClosed(false);
    mainForm_->Show();  // an exception from the first show leaves Run
    if (terminated_) return;
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
}

void TApplication::Terminate()
{
    terminated_ = true;
    if (loop_) loop_->quit();
    // Modal windows end with "cancel", as their loops see the request.
    for (TForm* f : AllForms())
        if (f->ShowingModally() && f->ModalResult() == mrNone) f->SetModalResult(mrCancel);
}

void TApplication::ProcessMessages()
{
    // With the display gone a dispatch would end the process at once.
    if (vcl::DisplayLost()) return;
    const vcl::detail::DispatchScope dispatching;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::HandleMessage()
{
    if (vcl::DisplayLost()) return;
    const vcl::detail::DispatchScope dispatching;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TApplication::ShowException(const std::exception& e)
{
    String text;
    if (auto* ex = dynamic_cast<const Exception*>(&e))
        text = ex->Message;
    else
        text = e.what();
    vcl::ModalRequest r;
    r.kind = vcl::ModalKind::Exception;
    r.caption = title_;
    r.text = text;
    r.flags = MB_OK | MB_ICONERROR;
    vcl::ModalSeam::Request(r, [&] {
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_), QString::fromStdString(text), QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        GiveModalOwner(&box);
        box.exec();
        return vcl::ModalAnswer::Button(IDOK);
    });
}

void TApplication::ShowException()
{
    Exception e("Exception of unknown type");
    ShowException(e);
}

void TApplication::HandleException(TObject*)
{
    vcl::ShowCurrentException();
}

int TApplication::MessageBox(const char* Text, const char* Caption, int Flags)
{
    return MessageBoxA(nullptr, Text, Caption ? Caption : title_.c_str(), UINT(Flags));
}

void TApplication::DestroyForms()
{
    DestroyComponents();
    mainForm_ = nullptr;
}

void TApplication::BringToFront()
{
    if (TForm* f = vcl::detail::ActiveForm()) f->BringToFront();
}

void TApplication::Minimize()
{
    if (mainForm_) mainForm_->SetWindowState(wsMinimized);
}

void TApplication::Restore()
{
    if (mainForm_ && mainForm_->WindowState() == wsMinimized) mainForm_->SetWindowState(wsNormal);
}

void TApplication::FormClosed(TForm*) {}

HWND SetActiveWindow(HWND window)
{
    TForm* previous = vcl::detail::ActiveForm();
    auto* form = dynamic_cast<TForm*>(ControlFromHandle(window));
    if (form && form->Visible() && form->WindowState() != wsMinimized) {
        if (QWidget* w = form->WindowWidget())
            if (!Headless()) w->activateWindow();
        vcl::detail::ActivateForm(form);
    }
    return previous ? previous->Handle() : nullptr;
}
