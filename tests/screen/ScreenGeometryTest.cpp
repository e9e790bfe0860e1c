// Where the window manager puts the station's windows, and what the station
// makes of it, on a real desktop read from outside: maximised windows are
// maximised by the window manager and fill the work area; the windows
// without border icons cannot be closed, minimised or maximised; the
// station lays out from the main window's real geometry after the operator
// moved and sized it in one step; a window the operator put somewhere stays
// there when it is shown again; late reports of the station's own
// placements are not taken for the operator's.
#include "ScreenFixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/digitallumora.h"
#include "platform/vcl/Testing.h"
#include "windows/HistogramFrm.h"
#include "windows/PrefFrm.h"
#include "windows/PreviewFrm.h"
#include "windows/QuickPrefFrm.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

namespace {

using screen::Describe;
using screen::ScreenFixture;
using screen::XDesktopReader;
using screen::XFrame;
using screen::Intersect;
using screen::XRect;
using ::testing::Contains;
using ::testing::Not;

// ---- Maximised windows ----

class MaximisedWindowsScreenTest : public ScreenFixture {};

// The main window and the preview are maximised by the window manager: each
// frame is the work area (under the task bar, not past it), and the station
// lays out from the size they really have.
TEST_F(MaximisedWindowsScreenTest, MainWindowAndPreviewFillTheWorkArea)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs().ShowPreviewAfterSave(true).ShowSaveDialog(false));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(Capture->CameraRunning);
                  ASSERT_EQ(Capture->WindowState(), wsMaximized);
                  ExpectOnScreen("at the start");
                  ExpectModelIsShown(Capture, "the main window at the start");
                  XDesktopReader x(screen::Desktop()->Display());
                  EXPECT_THAT(x.States(XIdOf(Capture)), Contains("_NET_WM_STATE_MAXIMIZED_VERT"));
                  EXPECT_THAT(x.States(XIdOf(Capture)), Contains("_NET_WM_STATE_MAXIMIZED_HORZ"));
                  // The view fills the client area the window really has.
                  EXPECT_EQ(Capture->ScrollBox1->Width(), Capture->ClientWidth());

                  // The preview of a snapshot, shown maximised.
                  ASSERT_TRUE(PressS());
                  ASSERT_TRUE(Preview->Visible());
                  ASSERT_EQ(Preview->WindowState(), wsMaximized);
                  ExpectOnScreen("the preview");
                  ExpectModelIsShown(Preview, "the preview");
                  // Laid out from the client area it really has: the picture
                  // centred in its height, the button a fifth of the way down.
                  const int H = Preview->ClientHeight();
                  EXPECT_LE(std::abs(2 * Preview->Panel1->Top() + Preview->Panel1->Height() - H), 1);
                  EXPECT_EQ(Preview->Button1->Top(), static_cast<int>(std::trunc(H * 0.2)));
                  Click(Preview->Button1);  // "Exit Preview"
                  EXPECT_FALSE(Preview->Visible());
                  ExpectModelIsShown(Capture, "the main window at the end");
                  CloseBox();
              }),
              0);
}

// ---- No border icons ----

class BorderIconsScreenTest : public ScreenFixture {};

// The control panel and the HDR Control window have no border icons: the
// window manager is told of no close, minimise or maximise box (the Motif
// hints, which KWin, Mutter and xfwm honour), offers neither resizing nor
// maximising, and what it is asked to do anyway (maximise, close, minimise,
// as a pager, a tool or the window manager itself would ask) leaves each
// window where it was. Openbox lists closing and minimising among the
// allowed actions of every window with a title bar, whatever its hints say:
// there the station's refusal is what holds. Both still lie above the main
// window, take the keyboard when the operator clicks them ('s' typed into
// either saves; Ctrl+P typed into the panel opens Preferences) and keep
// their place and size throughout.
TEST_F(BorderIconsScreenTest, PanelAndHdrControlCannotBeClosedMinimisedOrMaximised)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs().ShowSaveDialog(false).ShowPreviewAfterSave(false));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(Capture->CameraRunning);
                  ASSERT_TRUE(SetupAlt->Visible());
                  Click(SetupAlt->HDRButton);  // "HDR..."
                  ASSERT_TRUE(WDRForm->Visible());
                  XDesktopReader x(screen::Desktop()->Display());
                  ASSERT_TRUE(x.Ok());
                  for (TForm* form : {static_cast<TForm*>(SetupAlt), static_cast<TForm*>(WDRForm)}) {
                      const std::string name = form->Caption();
                      SCOPED_TRACE(name);
                      Settle();
                      const std::uint32_t window = XIdOf(form);
                      // Motif hints: functions given, none of close (32),
                      // maximise (16), minimise (8) or all (1).
                      const std::vector<std::uint32_t> hints = x.MotifHints(window);
                      ASSERT_GE(hints.size(), 3u);
                      EXPECT_TRUE(hints[0] & 1u) << "no functions in the hints";
                      EXPECT_EQ(hints[1] & (1u | 8u | 16u | 32u), 0u) << "functions " << hints[1];
                      EXPECT_EQ(hints[2] & (16u | 32u | 64u), 0u) << "decorations " << hints[2];
                      const std::vector<std::string> actions = x.AllowedActions(window);
                      EXPECT_THAT(actions, Not(Contains("_NET_WM_ACTION_MAXIMIZE_HORZ")));
                      EXPECT_THAT(actions, Not(Contains("_NET_WM_ACTION_MAXIMIZE_VERT")));
                      EXPECT_THAT(actions, Not(Contains("_NET_WM_ACTION_RESIZE")));
                      const XFrame before = FrameOf(form);
                      const TRect bounds = form->BoundsRect();
                      ExpectModelIsShown(form, "shown");

                      x.RequestMaximised(window, true);
                      Settle();
                      EXPECT_EQ(Describe(FrameOf(form).frame), Describe(before.frame)) << "maximised";
                      EXPECT_EQ(form->BoundsRect(), bounds);
                      EXPECT_EQ(form->WindowState(), wsNormal);
                      EXPECT_THAT(x.States(window), Not(Contains("_NET_WM_STATE_MAXIMIZED_HORZ")));

                      // Asked of the window manager, and as the window
                      // manager passes a close on to the program.
                      x.RequestClose(window);
                      Settle();
                      EXPECT_TRUE(form->Visible()) << "closed";
                      EXPECT_TRUE(FrameOf(form).viewable) << "closed";
                      x.SendDeleteWindow(window);
                      Settle();
                      EXPECT_TRUE(form->Visible()) << "closed by WM_DELETE_WINDOW";
                      EXPECT_TRUE(FrameOf(form).viewable) << "closed by WM_DELETE_WINDOW";

                      x.RequestMinimise(window);
                      // It comes back where it was once the window manager
                      // has let it go (and ended its animation).
                      EXPECT_TRUE(WaitUntil([&] {
                          Settle();
                          const XFrame f = FrameOf(form);
                          return f.viewable && Describe(f.frame) == Describe(before.frame);
                      })) << "minimised: " << Describe(FrameOf(form).frame);
                      EXPECT_TRUE(form->Visible());
                      EXPECT_EQ(form->WindowState(), wsNormal);
                      ExpectModelIsShown(form, "after the minimise");

                      // Clicked, it has the keyboard: 's' typed into it saves.
                      ActivateAsOperator(WindowOf(form));
                      EXPECT_TRUE(WaitUntil([&] {
                          Settle();
                          return x.InputFocus() == window && form->Active();
                      })) << "no keyboard after a click\n" << DescribeStacking();
                      const std::size_t files = SavedFiles().size();
                      ASSERT_TRUE(x.TypeKey('s'));
                      EXPECT_TRUE(WaitUntil([&] { return SavedFiles().size() == files + 1 && SetupAlt->SnapLock == 0; }))
                          << "'s' typed into it saved nothing";
                      ExpectStayOnTopAboveMain("after a click on it");
                      EXPECT_EQ(Describe(FrameOf(form).frame), Describe(before.frame)) << "after a click";
                      ExpectModelIsShown(form, "after a click");
                  }
                  {
                      // Ctrl+P typed into the clicked panel.
                      RealDialogs real;
                      ActivateAsOperator(WindowOf(SetupAlt));
                      ASSERT_TRUE(WaitUntil([&] {
                          Settle();
                          return x.InputFocus() == XIdOf(SetupAlt);
                      })) << DescribeStacking();
                      bool came = false;
                      WhenModalUp([&](QWidget* prefs) {
                          came = true;
                          EXPECT_EQ(prefs, WindowOf(PrefForm));
                          ExpectInFront(prefs, "Preferences by Ctrl+P in the panel");
                      });
                      ASSERT_TRUE(x.TypeKey('p', true));
                      EXPECT_TRUE(WaitUntil([&] { return came && !PrefForm->Visible(); })) << "no Preferences";
                      ExpectStayOnTopAboveMain("after the Preferences");
                  }
                  // Docked again, the panel has its own width.
                  Choose(Capture->ShowSetupWindow1);
                  Settle();
                  EXPECT_EQ(SetupAlt->Width(), 322 + 2 * 5 + TForm::FrameWidth);
                  EXPECT_EQ(FrameOf(SetupAlt).client.width, 322 + 2 * 5);
                  ExpectOnScreen("the panel docked again");
                  CloseBox();
              }),
              0);
}

// ---- The main window moved and sized by the operator ----

class MainWindowGeometryScreenTest : public ScreenFixture {};

// Restored, then moved and sized in one step as wmctrl -e does: the model
// follows, "Show Setup Window..." docks the panel at the main window's
// real top and the quick preferences, turned on, are placed from the main
// window where it now is. (A Ximea camera: its panel fits below that top.)
TEST_F(MainWindowGeometryScreenTest, MoveAndResizeInOneStepIsFollowed)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().ShowQuickPrefs(false));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(Capture->CameraRunning);
                  XDesktopReader x(screen::Desktop()->Display());
                  ASSERT_TRUE(x.Ok());
                  const std::uint32_t window = XIdOf(Capture);
                  x.RequestMaximised(window, false);  // the operator restores it
                  Settle();
                  EXPECT_EQ(Capture->WindowState(), wsNormal);
                  ExpectModelIsShown(Capture, "restored");

                  const XRect wanted{100, 100, 900, 600};
                  x.RequestMoveResize(window, wanted);
                  Settle();
                  ASSERT_EQ(Describe(FrameOf(Capture).client), Describe(wanted))
                      << "the window manager did not move it";
                  ExpectModelIsShown(Capture, "moved and sized");
                  EXPECT_EQ(Capture->ClientOrigin(), Point(100 + 5, 100 + 20 + 5));
                  EXPECT_EQ(Capture->Top(), 100 - TForm::FrameTop);

                  Choose(Capture->ShowSetupWindow1);
                  Settle();
                  // main Top + (Height - ClientHeight) - BorderWidth
                  EXPECT_EQ(SetupAlt->Top(),
                            Capture->Top() + (Capture->Height() - Capture->ClientHeight()) - Capture->BorderWidth());
                  ExpectModelIsShown(SetupAlt, "the panel docked");
                  // Its frame 8 pixels below the top of the main window's
                  // client area (100 + 20 + 5), as on Windows; its own client
                  // area 30 below that.
                  EXPECT_EQ(FrameOf(SetupAlt).client.y, 100 + 20 + 5 + 8 + TForm::FrameTop);

                  UsePreferences([] { vcl::testing::UserClick(PrefForm->QuickPrefCheck); }, true);
                  ASSERT_TRUE(QuickPref->Visible());
                  Settle();
                  const XFrame main = FrameOf(Capture);
                  const XFrame strip = FrameOf(QuickPref);
                  // Placed from the main window where it is now (its top
                  // inside the main window's frame), not from where it was.
                  const std::string both = Describe(strip.frame) + " / " + Describe(main.frame);
                  EXPECT_GE(strip.frame.y, main.frame.y) << both;
                  EXPECT_LT(strip.frame.y, main.frame.Bottom()) << both;
                  EXPECT_TRUE(Intersect(strip.frame, main.frame)) << both;
                  ExpectModelIsShown(QuickPref, "the strip");
                  CloseBox();
              }),
              0);
}

// ---- A window the operator put somewhere ----

class OperatorPlacedScreenTest : public ScreenFixture {};

// The histogram, dragged partly past the work area's right edge, closed
// and opened again: it shows where the operator left it.
TEST_F(OperatorPlacedScreenTest, StaysWhereItWasPutWhenShownAgain)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs());
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(Capture->CameraRunning);
                  Choose(Capture->Histogram1);
                  ASSERT_TRUE(HistogramForm->Visible());
                  ExpectOnScreen("the histogram");
                  XDesktopReader x(screen::Desktop()->Display());
                  const XRect area = x.WorkArea();
                  const XFrame shown = FrameOf(HistogramForm);
                  // A third of it past the right edge.
                  const XRect put{area.Right() - 2 * shown.client.width / 3, area.y + 100, shown.client.width,
                                  shown.client.height};
                  ASSERT_NO_FATAL_FAILURE(ExpectShownAgainWherePut(x, HistogramForm, Capture->Histogram1, put, "dragged"));
                  CloseBox();
              }),
              0);
}

// ---- A window manager that answers late ----

class LateWindowManagerScreenTest : public ScreenFixture {};

// A busy machine: the station puts the panel somewhere and, before it reads
// the window manager's answer, somewhere else; the window manager, starved,
// answers that last placement only much later. The answer to the first
// place, read meanwhile, is the station's own, not the operator's move: the
// model stays where the station put the panel last, and the panel stays
// the station's to keep on the screen.
TEST_F(LateWindowManagerScreenTest, ALateReportOfAnEarlierPlaceIsNotTheOperatorsMove)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs());
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(SetupAlt->Visible());
                  Settle();
                  const int docked = SetupAlt->Left();
                  const screen::VirtualDesktop* desktop = screen::Desktop();
                  XDesktopReader x(desktop->Display());
                  ASSERT_TRUE(x.Ok());
                  SetupAlt->SetLeft(docked - 100);
                  FlushProgramRequests();
                  ASSERT_TRUE(x.WindowManagerBarrier());  // answered; the station reads it later
                  struct Paused {
                      const screen::VirtualDesktop* desktop;
                      ~Paused() { desktop->ResumeWindowManager(); }
                  } paused{desktop};
                  desktop->PauseWindowManager();
                  SetupAlt->SetLeft(docked);
                  FlushProgramRequests();
                  // Well past the moment the report of the last place is due.
                  vcl::testing::Pump(1500);
                  EXPECT_EQ(SetupAlt->Left(), docked)
                      << "the late report of the earlier place was taken for the operator's move";
                  desktop->ResumeWindowManager();
                  Settle();
                  ExpectModelIsShown(SetupAlt, "answered");
                  EXPECT_EQ(SetupAlt->Left(), docked);
                  // Put past the work area's bottom by the station, it is
                  // brought back.
                  SetupAlt->SetTop(SetupAlt->Top() + 200);
                  ExpectOnScreen("placed past the bottom");
                  ExpectModelIsShown(SetupAlt, "kept on the screen");
                  CloseBox();
              }),
              0);
}

}  // namespace
