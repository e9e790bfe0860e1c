#pragma once
// Whether one window of the station hides a control of another: for every
// pair of windows that are up, the one stacked above must not lie over any
// control of the one below: the entries of its menu bar, its buttons,
// boxes, labels and panels as far as its client area shows them, and of a
// status bar the panels as far as their texts reach (the blank rest of a
// bar offers nothing). What a window offers to be floated over is said by
// the caller (the main window's live view, over which the tool windows
// float by design); a bevel, a frame drawn beneath the controls it groups,
// is never a control here.
//
// The frames and the stacking are the window manager's (ScreenFixture reads
// them from the X server); the controls are where each form lays them:
//
//   std::vector<layout::WindowOnScreen> bottomFirst = ...;  // frame, FormControls moved to the window
//   EXPECT_THAT(layout::CoveredControls(bottomFirst), ::testing::IsEmpty());
#include <QRect>
#include <string>
#include <vector>

class TControl;
class TForm;

namespace layout {

// One control, or an entry of the menu bar, and where it lies.
struct ControlArea {
    std::string what;
    QRect rect;
};

// One window as it lies on the screen: its whole frame (with the window
// manager's decoration) and its controls.
struct WindowOnScreen {
    std::string name;
    QRect frame;
    std::vector<ControlArea> controls;
};

// The menu entries and the visible controls laid directly on the form's
// client area (a control's children lie inside it), less bevels and
// `floatOver`, in coordinates whose origin is the top-left corner of the
// form's window (the menu bar and the client area, without the window
// manager's frame).
std::vector<ControlArea> FormControls(const TForm* form, const std::vector<const TControl*>& floatOver);

// `windows` in stacking order, the lowest first. One readable line per
// control a window above covers:
//   "Camera Control" (frame 334 x 985 at 909, 10) covers 51 x 25 at 1192, 38 of "Quick Preferences"'s
//   TQuickPref "Quick Preferences" > TButton "Browse" at 1184,6 75x25 (75 x 25 at 1192, 38)
std::vector<std::string> CoveredControls(const std::vector<WindowOnScreen>& windows);

}  // namespace layout
