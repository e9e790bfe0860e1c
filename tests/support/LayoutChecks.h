#pragma once
// Two checks every window of the station must pass, over a window and all
// the controls nested in it, as the operator sees them:
//
//   CutCaptions: a caption that does not fit the room its control draws it
//   in, measured with the control's own font (so a font change that cuts a
//   caption fails here): labels, static texts, buttons, check boxes and the
//   items of radio groups after their box, group box and panel captions,
//   and the texts an instrument slider paints (its caption, its value with
//   the unit, the values of its scale).
//   The room is the control's own (less its frame, box or bevels) and what
//   its parents leave visible of it.
//
//   OverlappingSiblings: two visible controls of one parent that lie over
//   each other, one hiding part of the other.
//
// Each finding is one readable line naming the window, the control by kind
// and caption and the numbers, for EXPECT_THAT(..., IsEmpty()):
//
//   EXPECT_THAT(layout::CutCaptions(form), ::testing::IsEmpty());
//   EXPECT_THAT(layout::OverlappingSiblings(form), ::testing::IsEmpty());
//
// Only controls whose own Visible flag is set, and their parents' up to the
// window, are looked at: what is hidden now is checked in the state that
// shows it. The window itself need not be shown, but its layout is only
// complete once it has been shown (its show and resize handlers lay it out).
//
// Not checked, and why:
// - Edit boxes, combo boxes, memos and the status bar hold values, not
//   captions; a long value scrolls or is cut there on any desktop.
// - Menus, page tabs and message boxes: Qt sizes them to their texts.
// - Controls that paint their own pictures (charts, images) other than the
//   instrument slider, whose texts are its captions.
#include <string>
#include <vector>

class TControl;
class TWinControl;

namespace layout {

std::vector<std::string> CutCaptions(TWinControl* root);

// A pair of sibling controls a window lays over each other on purpose, and
// why (said in the finding's place, so the reason stays with the caller).
struct AllowedOverlap {
    const TControl* a = nullptr;
    const TControl* b = nullptr;
    std::string why;
};

// Overlaps of visible siblings: what each control covers is its widget's
// place (a track bar's ends, where it draws nothing, are not covered).
// Not overlaps, as they hide nothing of either control:
// - a bevel, a frame drawn beneath the controls it groups;
// - a shared line (one pixel in common): two frames drawn on one line, as
//   windows lay controls edge to edge;
// - a control stacked above a group box on its blank inside (within the
//   frame, below the caption, clear of the items' boxes and texts): the
//   window shows it in the group as if the group held it.
std::vector<std::string> OverlappingSiblings(TWinControl* root, const std::vector<AllowedOverlap>& allowed = {});

// How a control is named in the findings: its kind, its caption (if any)
// and its bounds, after the captions of its parents up to the window.
std::string Describe(const TControl* control);

}  // namespace layout
