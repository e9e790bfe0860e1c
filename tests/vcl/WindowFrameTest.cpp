// What the window manager is told of a window and what the form layer lets
// it do: a window shown is kept inside the work area of the monitor it
// mostly lies on; a window without border icons gets no boxes, a fixed
// size, and is neither closed nor minimised by the window system.
#include <QWidget>
#include <vector>

#include "VclFixture.h"

using namespace vcl::testing;

namespace {

// 1920 x 1080 with a 40-pixel task bar, and 1280 x 1024 to its right.
const std::vector<vcl::ScreenArea> kTwoMonitors{
    {Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1040)},
    {Rect(1920, 0, 3200, 1024), Rect(1920, 0, 3200, 1024)},
};

}  // namespace

// Placed by the program anywhere on a desktop of two monitors, a window
// shows inside the work area of the monitor it mostly lies on (the nearest
// when it lies on none): a window at x 2100 stays on the second monitor.
TEST_F(VclTest, ShownWindowsStayOnTheirMonitor)
{
    struct Case {
        const char* what;
        TRect placed;
        TRect shown;
    };
    const Case cases[] = {
        {"on the second monitor", Bounds(2100, 200, 348, 243), Bounds(2100, 200, 348, 243)},
        {"past the second monitor's bottom", Bounds(2100, 900, 348, 243), Bounds(2100, 781, 348, 243)},
        {"mostly on the second", Bounds(1800, 100, 348, 243), Bounds(1920, 100, 348, 243)},
        {"mostly on the first", Bounds(1700, 100, 348, 243), Bounds(1572, 100, 348, 243)},
        {"under the task bar", Bounds(100, 1000, 348, 243), Bounds(100, 797, 348, 243)},
        {"right of both", Bounds(3300, 100, 348, 243), Bounds(2852, 100, 348, 243)},
        {"below the second, on neither", Bounds(2000, 1040, 348, 243), Bounds(2000, 781, 348, 243)},
        {"taller than the second", Bounds(2100, 40, 348, 1050), Bounds(2100, 0, 348, 1050)},
    };
    vcl::SetScreensGeometry(kTwoMonitors);
    // The screen object still describes the primary monitor.
    EXPECT_EQ(Screen->Width(), 1920);
    EXPECT_EQ(Screen->WorkAreaRect(), Rect(0, 0, 1920, 1040));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm* f = NewForm();
        f->SetBounds(c.placed.Left, c.placed.Top, c.placed.Width(), c.placed.Height());
        f->Show();
        EXPECT_EQ(f->BoundsRect(), c.shown);
        EXPECT_EQ(f->WindowWidget()->geometry().topLeft(), QPoint(c.shown.Left + 8, c.shown.Top + 30));
        // Moved there by the program while shown: kept the same way.
        f->SetBounds(c.placed.Left, c.placed.Top, c.placed.Width(), c.placed.Height());
        Flush();
        EXPECT_EQ(f->BoundsRect(), c.shown);
        delete f;
    }
}

// A maximised window fills the primary monitor's work area as the program
// sees it headless, on a desktop of two monitors too.
TEST_F(VclTest, MaximisedHeadlessFillsThePrimaryWorkArea)
{
    vcl::SetScreensGeometry(kTwoMonitors);
    TForm* main = NewForm("Halvorn");
    main->SetBounds(2100, 100, 800, 600);
    main->SetWindowState(wsMaximized);
    main->Show();
    EXPECT_EQ(main->BoundsRect(), Rect(-8, -8, 1928, 1048));
    EXPECT_EQ(main->ClientWidth(), 1920);
    main->SetWindowState(wsNormal);
    EXPECT_EQ(main->BoundsRect(), Bounds(2100, 100, 800, 600));
}

// The boxes a window has, as the window manager is told of them (Qt's
// hints, which become the window's Motif hints), and whether its size is
// fixed (its smallest and largest sizes its own), which keeps a window
// manager from resizing or maximising it.
TEST_F(VclTest, BorderIconsAndStyleTellTheWindowManagerWhatItMayDo)
{
    struct Case {
        const char* what;
        TFormBorderStyle style;
        TBorderIcons icons;
        bool close, minimise, maximise, fixed;
    };
    const Case cases[] = {
        {"single border, no icons (the control panel)", bsSingle, TBorderIcons{}, false, false, false, true},
        {"single border, all icons", bsSingle, TBorderIcons{biSystemMenu, biMinimize, biMaximize}, true, true, true,
         false},
        {"sizeable, all icons", bsSizeable, TBorderIcons{biSystemMenu, biMinimize, biMaximize}, true, true, true,
         false},
        {"sizeable, no icons", bsSizeable, TBorderIcons{}, false, false, false, false},
        {"icons without the system menu", bsSingle, TBorderIcons{biMinimize, biMaximize}, false, false, false, true},
        {"dialog with its close box (About)", bsDialog, TBorderIcons{biSystemMenu}, true, false, false, true},
        {"dialog asking for all", bsDialog, TBorderIcons{biSystemMenu, biMinimize, biMaximize}, true, false, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm* f = NewForm();
        f->SetBorderStyle(c.style);
        f->SetBorderIcons(c.icons);
        f->SetBounds(100, 100, 348, 243);
        f->Show();
        QWidget* w = f->WindowWidget();
        const Qt::WindowFlags flags = w->windowFlags();
        EXPECT_EQ(flags.testFlag(Qt::WindowCloseButtonHint), c.close);
        EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), c.minimise);
        EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), c.maximise);
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));  // only the boxes asked for
        const QSize size(348 - 16, 243 - 38);
        EXPECT_EQ(w->minimumSize() == size && w->maximumSize() == size, c.fixed);
        // The program sizes it still; a fixed size follows.
        f->SetBounds(100, 100, 400, 300);
        EXPECT_EQ(w->size(), QSize(400 - 16, 300 - 38));
        EXPECT_EQ(w->minimumSize() == w->size() && w->maximumSize() == w->size(), c.fixed);
        delete f;
    }
}

// Without a close box the window system cannot close a window; without a
// minimise box it cannot minimise it (it comes back at once).
TEST_F(VclTest, WithoutItsBoxesTheWindowSystemNeitherClosesNorMinimisesAWindow)
{
    TForm* panel = NewForm("Camera Control");
    panel->SetBorderStyle(bsSingle);
    panel->SetBorderIcons(TBorderIcons{});
    int closes = 0;
    panel->OnClose = [&](TObject*, TCloseAction&) { ++closes; };
    panel->Show();
    UserCloseBox(panel);
    EXPECT_TRUE(panel->Visible());
    EXPECT_EQ(closes, 0);
    UserMinimize(panel);
    Flush();
    EXPECT_EQ(panel->WindowState(), wsNormal);
    EXPECT_FALSE(panel->WindowWidget()->isMinimized());
    EXPECT_TRUE(panel->Visible());
    // The program itself may still hide it.
    panel->Close();
    EXPECT_FALSE(panel->Visible());
    EXPECT_EQ(closes, 1);

    TForm* other = NewForm("Histogram");
    other->Show();
    UserMinimize(other);
    EXPECT_EQ(other->WindowState(), wsMinimized);
    UserCloseBox(other);
    EXPECT_FALSE(other->Visible());
}
