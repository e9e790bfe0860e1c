/*
 * Checks the program's windows on a real X desktop against the program's own model of them (forms,
 * bounds, work area and stacking). The fixture reads the server through its own connection `x_` to
 * the display set by SetDesktop. Each check first calls Settle, which flushes the program's
 * requests and waits for the window manager, so that readings are taken at rest. WhenModalUp keeps
 * timers that hand the next modal window to a callback and then cancel it. The destructor reports
 * any timer that never fired and removes the folders from ShortImageFolder.
 */
#include "ScreenFixture.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "platform/vcl/Testing.h"
#include "support/LayoutChecks.h"
#include "support/WindowCover.h"
#include "platform/vcl/Vcl.h"

namespace screen {

namespace {

// Set by SetDesktop and read only in the fixture's constructor, so it has to be set before any
// fixture is built.
const VirtualDesktop* theDesktop = nullptr;

// The program's own X connection, taken through Qt's native interface; null when there is no
// QApplication or Qt is not on X11, which Settle skips and FlushProgramRequests asserts on.
xcb_connection_t* ProgramConnection()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// A linear search of the program's forms for the one whose window widget is `window`; plain Qt
// boxes and dialogs give null, and callers treat them as bare windows.
TForm* FormOf(const QWidget* window)
{
    for (int i = 0; i < Screen->FormCount(); ++i)
        if (Screen->Forms(i)->WindowWidget() == window)
            return Screen->Forms(i);
    return nullptr;
}

// The window's X window now: QWidget::winId() can name one the window has
// since been given anew for (a change of its kind makes a new one).
std::uint32_t XWindowOf(QWidget* window)
{
    // Only a widget without a QWindow falls back to QWidget::winId().
    QWindow* handle = window->windowHandle();
    return static_cast<std::uint32_t>(handle ? handle->winId() : window->winId());
}

std::string NameOf(const QWidget* window)
{
    // Message boxes also carry their text, so a failure names the box that failed and not just its
    // title.
    const std::string title = "\"" + window->windowTitle().toStdString() + "\"";
    if (const auto* box = qobject_cast<const QMessageBox*>(window))
        return "the box " + title + " (\"" + box->text().toStdString() + "\")";
    return title;
}

// The top-level windows of ours that are up (menus and tips aside).
std::vector<QWidget*> ShownWindows()
{
    std::vector<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        // Only visible windows are kept, and popups, tooltips and the desktop widget are skipped,
        // so menus and tips never count as windows to check.
        if (w->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop)
            shown.push_back(w);
    }
    return shown;
}

// The top-level window of ours on the server as `window`, if any.
QWidget* WidgetOfX(std::uint32_t window)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (QWindow* handle = w->windowHandle())
            if (handle->handle() && static_cast<std::uint32_t>(handle->winId()) == window)
                return w;
    return nullptr;
}

// A span larger than the area passes if only its start lies in the area; otherwise it must fit
// wholly. With an area at 0, 1920 wide: start 100, size 2000 passes, but start 100, size 1900
// fails, since 100 + 1900 > 1920.
bool Inside(int start, int size, int areaStart, int areaSize)
{
    if (size > areaSize)
        return start >= areaStart && start < areaStart + areaSize;
    return start >= areaStart && start + size <= areaStart + areaSize;
}

// Closes what is up modally now, as cancelling it would.
void Cancel(QWidget* up)
{
    // Forms end their modal loop through their modal result; message boxes are answered by the
    // escape button, else the first button, and only a box with no buttons is rejected.
    if (TForm* form = FormOf(up)) {
        form->SetModalResult(mrCancel);
    } else if (auto* box = qobject_cast<QMessageBox*>(up)) {
        QAbstractButton* button = box->escapeButton();
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().front();
        if (button)
            button->click();
        else
            box->reject();
    } else if (auto* dialog = qobject_cast<QDialog*>(up)) {
        dialog->reject();
    } else {
        up->close();
    }
}

}  // namespace

void SetDesktop(const VirtualDesktop* desktop)
{
    theDesktop = desktop;
}

const VirtualDesktop* Desktop()
{
    return theDesktop;
}

// Without a desktop set, the reader is given the display ":none".
ScreenFixture::ScreenFixture() : x_(theDesktop ? theDesktop->Display() : std::string(":none"))
{
}

ScreenFixture::RealDialogs::RealDialogs()
{
    // For this object's lifetime modal calls show real dialogs instead of being scripted.
    vcl::ModalSeam::SetMode(vcl::ModalSeam::Mode::Dialogs);
}

ScreenFixture::RealDialogs::~RealDialogs()
{
    // Always goes back to Script, not to whatever mode was in effect before.
    vcl::ModalSeam::SetMode(vcl::ModalSeam::Mode::Script);
}

QWidget* ScreenFixture::WindowOf(TForm* form)
{
    return form ? form->WindowWidget() : nullptr;
}

void ScreenFixture::Settle()
{
    // Three rounds, because the window manager's replies can make the program place windows again.
    // Each round processes pending events, round-trips the program's connection so its requests
    // have reached the server, then waits on the window manager.
    ASSERT_TRUE(x_.Ok()) << "no connection of our own to the desktop";
    // The window manager's answers to the program may make it place again:
    // a few rounds see it at rest.
    for (int round = 0; round < 3; ++round) {
        vcl::testing::Flush();
        if (xcb_connection_t* program = ProgramConnection())
            RoundTrip(program);
        ASSERT_TRUE(x_.WindowManagerBarrier()) << "the window manager does not answer";
    }
    vcl::testing::Flush();
}

void ScreenFixture::FlushProgramRequests()
{
    // Unlike Settle, this asserts that the program has an X connection.
    xcb_connection_t* program = ProgramConnection();
    ASSERT_NE(program, nullptr);
    RoundTrip(program);
}

void ScreenFixture::ExpectOnScreen(const std::string& step)
{
    SCOPED_TRACE(step);
    Settle();
    // The work area as the window manager reports it; a zero width ends the check.
    const XRect area = x_.WorkArea();
    ASSERT_GT(area.width, 0) << "no work area";
    // The program sees the work area the window manager gives.
    const TRect seen = Screen->WorkAreaRect();
    // Rectangles are compared as Describe strings so that a failure prints both.
    EXPECT_EQ(Describe({seen.Left, seen.Top, seen.Width(), seen.Height()}), Describe(area));
    const std::vector<QWidget*> shown = ShownWindows();
    EXPECT_FALSE(shown.empty());
    for (QWidget* w : shown) {
        const std::optional<XFrame> f = x_.Frame(XWindowOf(w));
        ASSERT_TRUE(f) << NameOf(w) << " has no window on the server";
        EXPECT_TRUE(f->viewable) << NameOf(w) << " is not shown";
        const TForm* form = FormOf(w);
        // A maximised form must fill the work area exactly; every other window only has to stay
        // within it, as Inside judges.
        if (form && form->WindowState() == wsMaximized) {
            EXPECT_EQ(Describe(f->frame), Describe(area))
                << NameOf(w) << " (maximised): its frame is not the work area (client area " << Describe(f->client)
                << ")";
            continue;
        }
        const XRect& r = f->frame;
        EXPECT_TRUE(Inside(r.x, r.width, area.x, area.width) && Inside(r.y, r.height, area.y, area.height))
            << NameOf(w) << ": frame " << Describe(r) << " leaves the work area " << Describe(area);
    }
}

// Does not Settle: it looks only at the forms' own layout, and only at visible forms.
void ScreenFixture::ExpectLaidOut(const std::string& step)
{
    SCOPED_TRACE(step);
    for (int i = 0; i < Screen->FormCount(); ++i) {
        TForm* form = Screen->Forms(i);
        if (!form->Visible())
            continue;
        EXPECT_THAT(layout::CutCaptions(form), ::testing::IsEmpty()) << NameOf(form->WindowWidget());
        EXPECT_THAT(layout::OverlappingSiblings(form), ::testing::IsEmpty()) << NameOf(form->WindowWidget());
    }
}

void ScreenFixture::ExpectNothingCovered(const std::string& step, const std::vector<const TControl*>& floatOver)
{
    SCOPED_TRACE(step);
    Settle();
    // Stacking is bottom first; the index of a window in it becomes its level, and sorting by
    // level gives the bottom-first order that CoveredControls takes.
    const std::vector<std::uint32_t> stacking = x_.Stacking();
    struct Placed {
        std::size_t level;
        layout::WindowOnScreen window;
        std::string seen;
    };
    std::vector<Placed> placed;
    for (QWidget* w : ShownWindows()) {
        const std::uint32_t id = XWindowOf(w);
        const auto at = std::find(stacking.begin(), stacking.end(), id);
        const std::optional<XFrame> f = x_.Frame(id);
        // A window missing from the stacking, or without a frame, ends the check, because its
        // level would be meaningless.
        ASSERT_TRUE(at != stacking.end() && f) << NameOf(w) << " is not managed by the window manager";
        const QRect frame(f->frame.x, f->frame.y, f->frame.width, f->frame.height);
        const QPoint origin(f->client.x, f->client.y);
        layout::WindowOnScreen on{NameOf(w), frame, {}};
        if (const TForm* form = FormOf(w)) {
            for (layout::ControlArea c : layout::FormControls(form, floatOver)) {
                // Control rectangles are relative to the client area, so they are moved to screen
                // coordinates by the client origin the server reports.
                c.rect.translate(origin);
                on.controls.push_back(c);
            }
        } else {
            // A window that is not a form is checked as one control covering its whole client
            // area.
            on.controls.push_back({"contents", QRect(origin, QSize(f->client.width, f->client.height))});
        }
        placed.push_back({static_cast<std::size_t>(at - stacking.begin()), on,
                          on.name + ": frame " + Describe(f->frame) + ", client " + Describe(f->client)});
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.level < b.level; });
    std::vector<layout::WindowOnScreen> bottomFirst;
    std::string seen;
    for (const Placed& p : placed) {
        bottomFirst.push_back(p.window);
        seen += "\n  " + p.seen;
    }
    EXPECT_THAT(layout::CoveredControls(bottomFirst), ::testing::IsEmpty())
        << "windows, lowest first:" << seen;
}

void ScreenFixture::ExpectAbove(QWidget* window, QWidget* owner, const std::string& step)
{
    SCOPED_TRACE(step);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(owner, nullptr);
    Settle();
    const std::vector<std::uint32_t> stacking = x_.Stacking();
    const auto at = [&](QWidget* w) {
        const auto it = std::find(stacking.begin(), stacking.end(), XWindowOf(w));
        return it == stacking.end() ? -1 : static_cast<int>(it - stacking.begin());
    };
    const int above = at(window);
    const int below = at(owner);
    ASSERT_GE(above, 0) << NameOf(window) << " is not managed by the window manager";
    ASSERT_GE(below, 0) << NameOf(owner) << " is not managed by the window manager";
    // A larger index in the bottom-first stacking means higher up.
    EXPECT_GT(above, below) << NameOf(window) << " lies below " << NameOf(owner);
}

std::vector<std::uint32_t> ScreenFixture::StationStacking()
{
    std::vector<std::uint32_t> ours;
    // Only windows whose process matches ours are kept, still bottom first.
    const auto self = static_cast<std::uint32_t>(::getpid());
    for (std::uint32_t window : x_.Stacking())
        if (x_.ProcessOf(window) == self)
            ours.push_back(window);
    return ours;
}

std::string ScreenFixture::DescribeStacking()
{
    const auto self = static_cast<std::uint32_t>(::getpid());
    std::vector<std::uint32_t> stacking = x_.Stacking();
    std::string text = "stacking, top first:";
    // The stacking is walked backwards so that the text lists the top window first.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        const QWidget* w = WidgetOfX(*it);
        text += "\n  ";
        if (w)
            text += NameOf(w);
        else
            text += x_.ProcessOf(*it) == self ? "(a window of ours)" : "(another program's window)";
        if (const std::optional<XFrame> f = x_.Frame(*it))
            text += " " + Describe(f->frame) + (f->viewable ? "" : " (not shown)");
        if (x_.KeptAbove(*it))
            text += " [above]";
    }
    const std::uint32_t focus = x_.InputFocus();
    const QWidget* focused = WidgetOfX(focus);
    // Tells a focus held by a window that is not one of our top-levels apart from no focus at all
    // (id 0).
    text += "\nkeyboard: " + (focused ? NameOf(focused) : focus ? std::string("(a window not ours or not a top-level)") : "none");
    return text;
}

// Returns an empty string only when the dialog is shown, no shown window of ours lies above it,
// and it has the keyboard. Other programs' windows above it are not counted.
std::string ScreenFixture::InFrontProblems(QWidget* dialog)
{
    const std::uint32_t window = XWindowOf(dialog);
    const std::optional<XFrame> frame = x_.Frame(window);
    if (!frame || !frame->viewable)
        return NameOf(dialog) + " is not shown";
    const std::vector<std::uint32_t> ours = StationStacking();
    const auto at = std::find(ours.begin(), ours.end(), window);
    if (at == ours.end())
        return NameOf(dialog) + " is not managed by the window manager";
    std::string problems;
    // Every shown window of ours above the dialog is a problem; the text says "covers" only where
    // the frames intersect.
    for (auto above = at + 1; above != ours.end(); ++above) {
        const std::optional<XFrame> f = x_.Frame(*above);
        if (!f || !f->viewable)
            continue;
        const QWidget* w = WidgetOfX(*above);
        problems += (w ? NameOf(w) : std::string("a window of ours")) + " " + Describe(f->frame) +
                    (Intersect(f->frame, frame->frame) ? " covers " : " lies above ") + NameOf(dialog) + " " +
                    Describe(frame->frame) + "\n";
    }
    if (x_.InputFocus() != window)
        problems += NameOf(dialog) + " does not have the keyboard\n";
    return problems;
}

void ScreenFixture::ExpectInFront(QWidget* dialog, const std::string& step)
{
    SCOPED_TRACE(step);
    ASSERT_NE(dialog, nullptr);
    // The window manager stacks the window and hands it the keyboard as it
    // handles the show, and the program may take its part in that from its
    // own loop: waited for until it holds (or for long).
    std::string problems;
    const bool inFront = WaitUntil([&] {
        Settle();
        problems = InFrontProblems(dialog);
        return problems.empty();
    });
    // The problems reported are those found in the last attempt before WaitUntil gave up.
    EXPECT_TRUE(inFront) << problems << DescribeStacking();
}

void ScreenFixture::ActivateAsOperator(QWidget* window)
{
    ASSERT_NE(window, nullptr);
    Settle();
    // The activation is asked for through the fixture's own connection, the way the operator's
    // would be, and the window manager's barrier ensures it has been handled before returning.
    x_.ActivateAsUser(XWindowOf(window));
    ASSERT_TRUE(x_.WindowManagerBarrier()) << "the window manager does not answer";
}

void ScreenFixture::ExpectStayOnTopAboveMain(const std::string& step)
{
    SCOPED_TRACE(step);
    TForm* main = Application ? Application->MainForm() : nullptr;
    ASSERT_TRUE(main && main->Visible());
    const auto problems = [&] {
        const std::vector<std::uint32_t> stacking = x_.Stacking();
        const auto at = [&](QWidget* w) {
            const auto it = std::find(stacking.begin(), stacking.end(), XWindowOf(w));
            return it == stacking.end() ? -1 : static_cast<int>(it - stacking.begin());
        };
        const int mainAt = at(main->WindowWidget());
        if (mainAt < 0)
            return std::string("the main window is not managed by the window manager\n");
        std::string found;
        for (int i = 0; i < Screen->FormCount(); ++i) {
            TForm* form = Screen->Forms(i);
            // Main, hidden, minimised and non-stay-on-top forms are skipped. A stay-on-top form
            // missing from the stacking gets -1 from `at`, so it is reported as lying below the
            // main window.
            if (form == main || !form->Visible() || form->FormStyle() != fsStayOnTop ||
                form->WindowState() == wsMinimized)
                continue;
            if (at(form->WindowWidget()) < mainAt)
                found += NameOf(form->WindowWidget()) + " lies below the main window\n";
        }
        return found;
    };
    std::string found;
    const bool above = WaitUntil([&] {
        Settle();
        found = problems();
        return found.empty();
    });
    EXPECT_TRUE(above) << found << DescribeStacking();
}

void ScreenFixture::WhenModalUp(std::function<void(QWidget* dialog)> inside)
{
    // The modal widget already up is recorded, so the watch waits for a new one rather than taking
    // it.
    QPointer<QWidget> before = QApplication::activeModalWidget();
    // The timers are owned by the fixture until it ends, so the destructor can tell which ones
    // never fired. WhenModalUp must be called before the action that opens the modal, because that
    // action blocks in the modal loop and the 10 ms timer runs inside it.
    modalWatches_.push_back(std::make_unique<QTimer>());
    QTimer* watch = modalWatches_.back().get();
    watch->setInterval(10);
    QObject::connect(watch, &QTimer::timeout, [watch, before, inside] {
        QWidget* up = QApplication::activeModalWidget();
        if (!up || up == before || !up->isVisible())
            return;
        // The timer stops before `inside` runs, so each watch handles exactly one modal window.
        watch->stop();
        QPointer<QWidget> alive(up);
        inside(up);
        // The QPointer covers `inside` having closed or deleted the window; only a window that is
        // still the active modal is cancelled.
        if (alive && QApplication::activeModalWidget() == alive)
            Cancel(alive);
    });
    watch->start();
}

std::string ScreenFixture::ShortImageFolder()
{
    // The folder is named after the process id and the count of folders made so far, for example
    // "hv4321-1" on the second call in process 4321.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("hv" + std::to_string(::getpid()) + "-" + std::to_string(shortFolders_.size()));
    std::filesystem::create_directories(folder);
    shortFolders_.push_back(folder.string());
    return folder.string();
}

std::uint32_t ScreenFixture::XIdOf(TForm* form)
{
    QWidget* window = WindowOf(form);
    // Gives 0 when there is no form or no window widget; FrameOf then skips the server.
    return window ? XWindowOf(window) : 0;
}

XFrame ScreenFixture::FrameOf(TForm* form)
{
    const std::uint32_t window = XIdOf(form);
    const std::optional<XFrame> f = window ? x_.Frame(window) : std::nullopt;
    return f ? *f : XFrame{};
}

void ScreenFixture::ExpectModelIsShown(TForm* form, const std::string& step)
{
    SCOPED_TRACE(step);
    ASSERT_NE(form, nullptr);
    const std::string name = NameOf(WindowOf(form));
    XFrame f;
    XRect modelClient;
    XRect shownClient;
    XRect modelFrame;
    const auto agree = [&] {
        Settle();
        f = FrameOf(form);
        const int border = form->BorderWidth();
        const int menu = form->MenuHeight();
        const TPoint origin = form->ClientOrigin();
        modelClient = {origin.X, origin.Y, form->ClientWidth(), form->ClientHeight()};
        // The server's client area is shrunk by the form's border on every side and by its menu at
        // the top. A server client of {100, 200, 800, 600} with border 2 and menu 20 gives {102,
        // 222, 796, 576}, which must equal the form's ClientOrigin and client size.
        shownClient = {f.client.x + border, f.client.y + menu + border, f.client.width - 2 * border,
                       f.client.height - menu - 2 * border};
        const TRect b = form->BoundsRect();
        modelFrame = {b.Left, b.Top, b.Width(), b.Height()};
        return Describe(modelClient) == Describe(shownClient) &&
               (form->WindowState() != wsMaximized || Describe(modelFrame) == Describe(f.frame));
    };
    // The station takes what the window manager did once it is told; a
    // report may be looked at again a moment later.
    WaitUntil(agree);
    ASSERT_TRUE(f.viewable) << name << " is not shown";
    EXPECT_EQ(Describe(modelClient), Describe(shownClient)) << name << ": the model's client area is not the shown one";
    if (form->WindowState() == wsMaximized)
        EXPECT_EQ(Describe(modelFrame), Describe(f.frame))
            << name << " (maximised): the model's frame is not the window manager's";
}

void ScreenFixture::ExpectShownAgainWherePut(XDesktopReader& x, TForm* form, TMenuItem* open, const XRect& put,
                                             const std::string& step)
{
    SCOPED_TRACE(step);
    // `x` is a separate connection, so the move and the close come from outside the program, as
    // they would from the window manager's decorations.
    x.RequestMoveResize(XIdOf(form), put);
    Settle();
    ASSERT_EQ(Describe(FrameOf(form).client), Describe(put));
    ExpectModelIsShown(form, step);

    x.RequestClose(XIdOf(form));  // its close box
    Settle();
    ASSERT_FALSE(form->Visible());
    // The window is reopened from its menu item and must reappear with the same client area it was
    // given.
    Choose(open);
    ASSERT_TRUE(form->Visible());
    Settle();
    EXPECT_EQ(Describe(FrameOf(form).client), Describe(put));
    ExpectModelIsShown(form, "shown again");
}

ScreenFixture::~ScreenFixture()
{
    for (const std::string& folder : shortFolders_) {
        std::error_code ec;
        // Errors are ignored, so a folder that is already gone does not fail the test.
        std::filesystem::remove_all(folder, ec);
    }
    for (const auto& watch : modalWatches_)
        if (watch->isActive())
            ADD_FAILURE() << "a modal dialog the test waited for never came up";
}

}  // namespace screen
