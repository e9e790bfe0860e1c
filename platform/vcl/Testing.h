#pragma once
// Test helpers: user input delivered as real Qt events (so it takes the
// same road as a person's), pumping the event loop, and grabbing pixels.
// For test programs only.
#include <QImage>
#include <cstdint>

#include "platform/vcl/Vcl.h"

namespace vcl::testing {

// Runs the event loop for ms milliseconds (timers fire).
void Pump(int ms);
// Dispatches what is waiting.
void Flush();

// Mouse, in the control's client coordinates (default: its centre).
void UserPress(TControl* c, int x, int y, TMouseButton button = mbLeft, TShiftState shift = {});
void UserMove(TControl* c, int x, int y, TShiftState shift = {});
void UserRelease(TControl* c, int x, int y, TMouseButton button = mbLeft, TShiftState shift = {});
void UserClick(TControl* c, int x = -1, int y = -1, TMouseButton button = mbLeft);
// Wheel turned by delta (120 per notch) over the control at x, y.
void UserWheel(TControl* c, int delta, int x = -1, int y = -1);

// Keys, to a control (or the focused control of a form). ch is the
// character the key makes (0 for none).
void UserKeyDown(TWinControl* target, WORD vk, TShiftState shift = {}, char ch = 0, bool autoRepeat = false);
void UserKeyUp(TWinControl* target, WORD vk, TShiftState shift = {}, bool autoRepeat = false);
// Down and up of the key making the character (letters: 'a' and 'A' both
// press key 0x41, 'A' with Shift).
void UserType(TWinControl* target, char ch);

// Choices as a user makes them.
void UserToggle(TCheckBox* box);
void UserChoose(TComboBox* box, int index);
void UserEdit(TComboBox* box, const String& text);
void UserEdit(TEdit* edit, const String& text);
void UserChoose(TRadioGroup* group, int index);
void UserMoveTo(TTrackBar* bar, int position);
void UserClickArrow(TUpDown* updown, TUDBtnType button);
// Presses the arrow, runs the event loop for ms milliseconds, releases.
void UserHoldArrow(TUpDown* updown, TUDBtnType button, int ms);
void UserChoose(TMenuItem* item);  // from the open menu
void UserCloseBox(TForm* form);
void UserMinimize(TForm* form);
void UserRestore(TForm* form);
void UserActivate(TForm* form);

// What the control shows now (rendered offscreen).
QImage Grab(TControl* c);
// How often the control has painted itself for the window system so far
// (its part of a window's repaint; a Grab is not counted).
std::uint64_t Paints(TControl* c);
// What the window system shows of the control now, as last painted and
// flushed: nothing is painted for it.
QImage Shown(TControl* c);
TColor PixelAt(const QImage& image, int x, int y);

}  // namespace vcl::testing
