#pragma once
// Whole-program tests on a real desktop: the station started as `main`
// starts it (ProgramFixture) on the test program's own X server with a
// window manager (ScreenMain.cpp), and what the operator sees read back
// from the server through a connection of the test's own: each window's
// frame as the window manager drew it, the work area, the stacking order.
//
//   class MyScreenTest : public screen::ScreenFixture {};
//   TEST_F(MyScreenTest, Something)
//   {
//       UseCameras("tis");
//       WritePrefs(DefaultPrefs());
//       ASSERT_EQ(Run([&] {
//           Choose(Capture->HD1);
//           ExpectOnScreen("HDR Controls...");    // every window of ours inside the work area
//           RealDialogs real;                     // dialogs as the operator gets them
//           WhenModalUp([&](QWidget* box) {       // runs inside the dialog's own loop
//               ExpectAbove(box, Capture->WindowWidget(), "About");
//           });                                   // then it is closed
//           Choose(Capture->About1);
//       }), 0);
//   }
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "XDesktop.h"
#include "program/ProgramFixture.h"

class TControl;
class TForm;

namespace screen {

// The text of a message box; empty for any other dialog.
inline std::string TextOf(QWidget* dialog)
{
    auto* box = qobject_cast<QMessageBox*>(dialog);
    return box ? box->text().toStdString() : std::string();
}

// The desktop this test program runs on (ScreenMain.cpp).
void SetDesktop(const VirtualDesktop* desktop);
const VirtualDesktop* Desktop();

class ScreenFixture : public program::ProgramFixture {
protected:
    ScreenFixture();
    ~ScreenFixture() override;

    // Real dialogs and boxes instead of scripted answers while it lives.
    class RealDialogs {
    public:
        RealDialogs();
        ~RealDialogs();
        RealDialogs(const RealDialogs&) = delete;
        RealDialogs& operator=(const RealDialogs&) = delete;
    };

    // Returns once the window manager has placed and stacked everything the
    // program has shown so far, and the program has seen its answers.
    void Settle();
    // Every request the program has made so far has reached the X server;
    // the program has looked at no answer yet.
    void FlushProgramRequests();
    // Every window of ours the window manager shows lies inside the work
    // area (a maximised one's frame is the work area; one larger than the
    // area along an axis starts inside it). `step` names the moment.
    void ExpectOnScreen(const std::string& step);
    // Every window of ours that is up has its controls clear of each other
    // and room for every caption (support/LayoutChecks.h).
    void ExpectLaidOut(const std::string& step);
    // Both: on the screen and laid out.
    void ExpectWindowsWhole(const std::string& step)
    {
        ExpectOnScreen(step);
        ExpectLaidOut(step);
    }
    // No window of ours lies over a control or a menu entry of another that
    // the window manager stacks below it (support/WindowCover.h):
    // frames, client areas and stacking as the server has them, the
    // controls where each window lays them in its client area. `floatOver`
    // are controls the tool windows float over by design (the main
    // window's live view). A window that is not a form of ours (a dialog,
    // a box) counts as a control all over.
    void ExpectNothingCovered(const std::string& step, const std::vector<const TControl*>& floatOver);
    // `window` lies above `owner` in the window manager's stacking order.
    void ExpectAbove(QWidget* window, QWidget* owner, const std::string& step);
    // The station's windows the window manager manages, bottom first, as
    // it stacks them (read from the server: the windows of this process).
    std::vector<std::uint32_t> StationStacking();
    // What the window manager stacks, top first, named for a message.
    std::string DescribeStacking();
    // `dialog` is in front of the whole station: the topmost of the
    // station's windows in the window manager's stacking order (so no window
    // of ours that intersects it lies above it), and it has the keyboard
    // (the server's input focus is its window).
    void ExpectInFront(QWidget* dialog, const std::string& step);
    // Every stay-on-top window of ours that is up lies above the main window.
    void ExpectStayOnTopAboveMain(const std::string& step);
    // The window manager is asked to activate `window` as a click of the
    // operator on it would (it raises and focuses the window, or what the
    // window's modal dialog is).
    void ActivateAsOperator(QWidget* window);
    // The next modal dialog, box or window that comes up: `inside` runs
    // within its loop; then it is closed (cancelled) unless `inside` closed
    // it. A modal thing that never comes fails the test.
    void WhenModalUp(std::function<void(QWidget* dialog)> inside);

    // The window of a form, as the window system has it.
    static QWidget* WindowOf(TForm* form);

    // An image folder with a short path of its own, made now and removed
    // with the test: the quick-preferences strip shows the next file's whole
    // path, for which the narrow strip (on a 1280-wide desktop) has room
    // only when it is as short as an operator's, not as long as a test's.
    std::string ShortImageFolder();
    // ---- Geometry as the window manager gives it ----
    // The form's X window now.
    static std::uint32_t XIdOf(TForm* form);
    // The form's model (Left, Top, Width, Height, ClientOrigin, ClientWidth,
    // ClientHeight) is where the window manager shows it: its client area
    // the window's, and, maximised, its frame the window manager's frame.
    void ExpectModelIsShown(TForm* form, const std::string& step);
    // The form's window as the window manager shows it now (after Settle).
    XFrame FrameOf(TForm* form);
    // The operator moves the form's window to `put` (its client area) through
    // the window manager, closes it with its close box and opens it again by
    // `open`: it shows at `put` both times, its model where it is shown.
    // `step` names the move.
    void ExpectShownAgainWherePut(XDesktopReader& x, TForm* form, TMenuItem* open, const XRect& put,
                                  const std::string& step);

private:
    std::vector<std::string> shortFolders_;
    // What keeps `dialog` from being in front of the station now (empty: nothing).
    std::string InFrontProblems(QWidget* dialog);
    XDesktopReader x_;
    std::vector<std::unique_ptr<QTimer>> modalWatches_;
};

}  // namespace screen
