#include <QWidget>
#include <stdexcept>
#include <vector>

#include "VclFixture.h"

using namespace vcl::testing;

TEST_F(VclTest, FrameModelArithmetic)
{
    TForm* f = NewForm();
    f->SetBorderWidth(5);
    f->SetClientWidth(322);
    f->SetClientHeight(647);
    EXPECT_EQ(f->Width(), 348);  // 322 + 2 x 5 + 16
    EXPECT_EQ(f->Height(), 647 + 10 + 38);
    f->SetBounds(238, 111, 1148, 728);
    auto* menu = new TMainMenu(f);
    auto* file = new TMenuItem(f);
    file->SetCaption("Actions");
    menu->Items()->Add(file);
    const int before = f->ClientHeight();
    f->SetMenu(menu);
    EXPECT_EQ(f->ClientHeight(), before - TForm::MenuBarHeight);  // the bar comes out of the client area
    EXPECT_EQ(f->Height() - f->ClientHeight(), 38 + 10 + TForm::MenuBarHeight);
    EXPECT_EQ(f->ClientOrigin(), Point(238 + 8 + 5, 111 + 30 + 20 + 5));
    // The Qt window follows the model.
    const QRect g = f->WindowWidget()->geometry();
    EXPECT_EQ(g, QRect(238 + 8, 111 + 30, 1148 - 16, 728 - 38));
    EXPECT_EQ(f->ClientWidget()->geometry(), QRect(5, 20 + 5, f->ClientWidth(), f->ClientHeight()));
}

TEST_F(VclTest, ConstraintsClampEverySize)
{
    TForm* f = NewForm();
    f->Constraints()->SetMinWidth(396);
    f->Constraints()->SetMinHeight(452);
    f->Constraints()->SetMaxHeight(600);
    f->SetBounds(0, 0, 100, 900);
    EXPECT_EQ(f->Width(), 396);
    EXPECT_EQ(f->Height(), 600);
    f->Constraints()->SetMaxHeight(500);
    EXPECT_EQ(f->Height(), 500);
}

TEST_F(VclTest, RightAlignmentDocksAtTheWorkAreaEdge)
{
    // The main window maximised, the panel docked at its right as the
    // program does it.
    TForm* main = NewForm("Halvorn");
    main->SetBorderWidth(5);
    main->SetWindowState(wsMaximized);
    main->Show();
    EXPECT_EQ(main->BoundsRect(), Rect(-8, -8, 1928, 1048));
    EXPECT_EQ(main->ClientOrigin().Y + main->ClientHeight(), 1040 - 5);

    TForm* panel = NewForm("Camera Control");
    panel->SetBorderWidth(5);
    panel->SetClientWidth(322);
    panel->Constraints()->SetMaxHeight(800);
    panel->SetAlign(alRight);
    panel->Show();
    panel->SetAlign(alNone);
    EXPECT_EQ(panel->Left(), 1920 - 348);
    EXPECT_EQ(panel->Top(), 0);
    EXPECT_EQ(panel->Height(), 800);
    panel->SetTop(main->Top() + (main->Height() - main->ClientHeight()) - main->BorderWidth());
    panel->SetLeft(panel->Left() - (5 + 5 + 20));
    EXPECT_EQ(panel->Left(), 1920 - 348 - 30);
    EXPECT_EQ(panel->Top(), -8 + 48 - 5);
    EXPECT_EQ(panel->Left(), 1542);  // stays there with the alignment back at none
}

// A window the program places partly or wholly off the work area is moved
// back inside it, the same size, when it shows and whenever the program
// moves it while shown; one larger than the area starts at its top-left
// corner. Hidden, it keeps the place it was given.
TEST_F(VclTest, ShownWindowsStayInsideTheWorkArea)
{
    struct Case {
        const char* what;
        TRect workArea;
        TRect placed;  // left, top, right, bottom as the program sets them
        TRect shown;   // where the window is once shown
    };
    const Case cases[] = {
        {"inside: untouched", Rect(0, 0, 1920, 1040), Bounds(1542, 55, 348, 243), Bounds(1542, 55, 348, 243)},
        {"past the right edge", Rect(0, 0, 1920, 1040), Bounds(1598, 765, 348, 243), Bounds(1572, 765, 348, 243)},
        {"below the bottom", Rect(0, 0, 1920, 1040), Bounds(1542, 1083, 348, 243), Bounds(1542, 797, 348, 243)},
        {"left of and above", Rect(0, 0, 1920, 1040), Bounds(-50, -20, 348, 243), Bounds(0, 0, 348, 243)},
        {"under a bar at the top", Rect(0, 40, 1280, 1024), Bounds(300, 10, 1312, 101), Bounds(0, 40, 1312, 101)},
        {"taller than the area", Rect(0, 0, 1280, 984), Bounds(946, 55, 348, 998), Bounds(932, 0, 348, 998)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vcl::SetScreenGeometry(Rect(0, 0, c.workArea.Right, 1080), c.workArea);
        TForm* f = NewForm();
        f->SetBounds(c.placed.Left, c.placed.Top, c.placed.Width(), c.placed.Height());
        EXPECT_EQ(f->BoundsRect(), c.placed) << "hidden, it stays where it was put";
        f->Show();
        EXPECT_EQ(f->BoundsRect(), c.shown);
        // The Qt window follows.
        EXPECT_EQ(f->WindowWidget()->geometry().topLeft(), QPoint(c.shown.Left + 8, c.shown.Top + 30));
        // Moved by the program while shown, back to where it was placed: it
        // goes there, and once the program's handler is done, onto the
        // screen again (a place passed on the way is no matter).
        f->SetBounds(c.workArea.Left + 1, c.workArea.Top + 1, c.placed.Width(), c.placed.Height());
        f->SetBounds(c.placed.Left, c.placed.Top, c.placed.Width(), c.placed.Height());
        EXPECT_EQ(f->BoundsRect(), c.placed);
        Flush();
        EXPECT_EQ(f->BoundsRect(), c.shown);
        delete f;
    }
}

// Shown modally over another window, a window is that window's dialog;
// shown again without an owner it is an ordinary window again, and what it
// shows is its own.
TEST_F(VclTest, AWindowShownModallyBeforeShowsAsItselfAfterwards)
{
    TForm* main = NewForm("Halvorn");
    main->Show();
    TForm* f = NewForm("Preferences");
    f->SetColor(clRed);
    vcl::ModalSeam::Push(vcl::ModalAnswer::Modal(mrOk));
    EXPECT_EQ(f->ShowModal(), mrOk);
    EXPECT_EQ(f->WindowWidget()->windowType(), Qt::Window);
    f->Show();
    Pump(50);
    EXPECT_EQ(PixelAt(Shown(f), 5, 5), clRed);
}

TEST_F(VclTest, ShowAndHideEventsFollowRealChangesOnly)
{
    TForm* f = NewForm();
    std::vector<String> events;
    f->OnShow = [&](TObject*) { events.push_back("show"); };
    f->OnHide = [&](TObject*) { events.push_back("hide"); };
    f->Show();
    f->Show();
    UserMinimize(f);
    UserRestore(f);
    f->SetWindowState(wsMinimized);
    f->SetWindowState(wsNormal);
    UserCloseBox(f);  // caHide by default
    f->Hide();
    f->Show();
    EXPECT_EQ(events, (std::vector<String>{"show", "hide", "show"}));
    EXPECT_TRUE(f->Visible());
}

TEST_F(VclTest, CloseActions)
{
    TForm* keep = NewForm();
    keep->OnClose = [](TObject*, TCloseAction& a) { a = caNone; };
    keep->Show();
    keep->Close();
    EXPECT_TRUE(keep->Visible());

    TForm* freed = NewForm();
    bool destroyed = false;
    freed->OnDestroy = [&](TObject*) { destroyed = true; };
    freed->OnClose = [](TObject*, TCloseAction& a) { a = caFree; };
    freed->Show();
    freed->Close();
    EXPECT_FALSE(destroyed);  // only once control returns to the loop
    Flush();
    EXPECT_TRUE(destroyed);
}

TEST_F(VclTest, RunShowsTheMainWindowAndEndsWhenItCloses)
{
    struct Main : TForm {
        explicit Main(TComponent* o) : TForm(o)
        {
            SetCaption("Halvorn");
            SetWindowState(wsMaximized);
            timer = new TTimer(this);
            timer->SetInterval(30);
            timer->OnTimer = [this](TObject*) {
                ++ticks;
                if (ticks == 1 && other) other->Close();  // another window: the loop goes on
                if (ticks == 3) Close();
            };
            OnShow = [this](TObject*) { shownMaximised = WindowState() == wsMaximized; };
        }
        TTimer* timer;
        TForm* other = nullptr;
        int ticks = 0;
        bool shownMaximised = false;
    };
    Main* main = nullptr;
    Application->CreateForm(main);
    TForm* other = nullptr;
    Application->CreateForm(other);
    EXPECT_EQ(Application->MainForm(), main);
    main->other = other;
    other->Show();
    Application->Run();
    EXPECT_EQ(main->ticks, 3);
    EXPECT_TRUE(main->shownMaximised);
    EXPECT_FALSE(other->Visible());
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(VclTest, AnExceptionFromTheFirstShowLeavesRun)
{
    struct Main : TForm {
        explicit Main(TComponent* o) : TForm(o)
        {
            OnShow = [](TObject*) { throw Exception("no camera library"); };
        }
    };
    Main* main = nullptr;
    Application->CreateForm(main);
    EXPECT_THROW(Application->Run(), Exception);
}

namespace {
std::vector<String> order;
struct Named : TForm {
    Named(TComponent* o, String n) : TForm(o), name(std::move(n)) {}
    ~Named() override { order.push_back(name); }
    String name;
};
struct First : Named {
    explicit First(TComponent* o) : Named(o, "Capture") {}
};
struct Second : Named {
    explicit Second(TComponent* o) : Named(o, "Debug") {}
};
struct Third : Named {
    explicit Third(TComponent* o) : Named(o, "SetupAlt") {}
};
}  // namespace

TEST_F(VclTest, FormsAreDestroyedNewestFirst)
{
    order.clear();
    First* a = nullptr;
    Second* b = nullptr;
    Third* c = nullptr;
    Application->CreateForm(a);
    Application->CreateForm(b);
    Application->CreateForm(c);
    app_.reset();
    EXPECT_EQ(order, (std::vector<String>{"SetupAlt", "Debug", "Capture"}));
}

TEST_F(VclTest, RepaintRunsOnPaintAtOnceAndNeverReenters)
{
    TForm* f = NewForm();
    int paints = 0;
    f->OnPaint = [&](TObject*) {
        ++paints;
        f->Repaint();  // ignored while painting
        f->Canvas()->Brush()->SetColor(clRed);
        f->Canvas()->FillRect(Rect(0, 0, 10, 10));
    };
    f->Repaint();
    EXPECT_EQ(paints, 0);  // hidden: nothing to paint
    f->Show();
    Flush();
    paints = 0;
    f->Repaint();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(PixelAt(Grab(f), 5, 5), clRed);
}

// A window whose controls cover all of its client area still gets its own
// paint, as the window system sends it: at once on Repaint, after it is
// shown, after a size change (with its controls already laid out for the new
// size) and after Invalidate, never while minimised.
TEST_F(VclTest, WindowCoveredByItsControlsStillGetsItsPaint)
{
    TForm* f = NewForm();
    f->SetBorderWidth(5);
    f->SetClientWidth(400);
    f->SetClientHeight(300);
    auto* cover = new TPanel(f);
    cover->SetParent(f);
    cover->SetAlign(alClient);
    std::vector<int> widthsSeen;  // the cover's width at each paint
    f->OnPaint = [&](TObject*) {
        widthsSeen.push_back(cover->Width());
        f->Repaint();  // ignored while painting
    };
    f->SetWindowState(wsMaximized);
    f->Show();
    Flush();
    ASSERT_EQ(widthsSeen.size(), 1u);
    EXPECT_EQ(widthsSeen.back(), f->ClientWidth());
    EXPECT_GT(widthsSeen.back(), 1800);  // the maximised size, not the size it had before

    widthsSeen.clear();
    f->Repaint();
    EXPECT_EQ(widthsSeen.size(), 1u);  // at once
    f->Invalidate();
    f->Invalidate();
    Flush();
    EXPECT_EQ(widthsSeen.size(), 2u);  // once more, later

    widthsSeen.clear();
    f->SetWindowState(wsNormal);
    Flush();
    ASSERT_EQ(widthsSeen.size(), 1u);
    EXPECT_EQ(widthsSeen.back(), 400);

    widthsSeen.clear();
    f->SetWindowState(wsMinimized);
    f->Invalidate();
    Flush();
    EXPECT_TRUE(widthsSeen.empty());
}

namespace {
// A window whose own paint fills it red, with a yellow note panel on it.
struct PaintedWindow {
    TForm* form;
    TPanel* note;
    int paints = 0;

    PaintedWindow(TForm* f, int clientWidth, int clientHeight) : form(f), note(new TPanel(f))
    {
        f->SetClientWidth(clientWidth);
        f->SetClientHeight(clientHeight);
        f->OnPaint = [this](TObject*) {
            ++paints;
            form->Canvas()->Brush()->SetColor(clRed);
            form->Canvas()->FillRect(form->ClientRect());
        };
        note->SetParent(f);
        note->SetBounds(100, 20, 100, 40);
        note->SetColor(clYellow);
    }
};
}  // namespace

// A child's Repaint paints the child now; the window's own region waiting
// for its paint keeps what it showed until that paint runs on the next pass
// of the loop, also while the program then blocks (a long snap after the
// exposure note).
TEST_F(VclTest, ChildRepaintLeavesTheFormsWaitingRegionAsItWasUntilItsOwnPaint)
{
    PaintedWindow w(NewForm(), 300, 200);
    TForm* f = w.form;
    TPanel* note = w.note;
    int& paints = w.paints;
    note->SetVisible(false);
    auto* label = new TLabel(f);  // drawn on the window's own background
    label->SetParent(f);
    label->SetTransparent(true);
    label->SetAutoSize(false);
    label->SetBounds(10, 120, 200, 40);
    label->Font()->SetHeight(-30);
    label->Font()->SetColor(clBlue);
    label->SetCaption("MMMMMM");
    f->Show();
    Pump(50);
    const TRect labelArea = Rect(10, 120, 210, 160);
    ASSERT_EQ(PixelAt(Shown(f), 5, 5), clRed);
    ASSERT_TRUE(AnyPixelIn(Shown(f), labelArea, clBlue));

    // The window is waiting for its paint when the note comes up.
    f->Invalidate();
    note->SetVisible(true);
    paints = 0;
    note->Repaint();
    QImage shown = Shown(f);
    EXPECT_EQ(paints, 0) << "the window's paint is not run inside the child's";
    EXPECT_EQ(PixelAt(shown, 150, 40), clYellow) << "the child shows at once";
    EXPECT_EQ(PixelAt(shown, 5, 5), clRed) << "the window's waiting region is not filled meanwhile";
    EXPECT_EQ(PixelAt(shown, 295, 195), clRed);

    // A child drawn on the window's background gets a clean one: its old
    // text does not stay under the new.
    label->SetCaption("");
    label->Repaint();
    shown = Shown(f);
    EXPECT_FALSE(AnyPixelIn(shown, labelArea, clBlue));
    EXPECT_EQ(PixelAt(shown, 5, 5), clRed);

    Pump(50);
    EXPECT_GE(paints, 1) << "then the window paints on the next pass";
    shown = Shown(f);
    EXPECT_EQ(PixelAt(shown, 5, 5), clRed);
    EXPECT_EQ(PixelAt(shown, 20, 130), clRed);
    EXPECT_EQ(PixelAt(shown, 150, 40), clYellow);
}

// Where the window's buffer holds no paint of it (made anew by a resize)
// there is nothing to keep: a child's repaint gives the window's colour there.
TEST_F(VclTest, ChildRepaintAfterAResizeShowsTheWindowsColourWhereNothingWasPainted)
{
    PaintedWindow w(NewForm(), 200, 150);
    TForm* f = w.form;
    f->Show();
    Pump(50);
    w.paints = 0;
    f->SetClientWidth(300);
    f->SetClientHeight(200);
    w.note->Repaint();
    const QImage shown = Shown(f);
    EXPECT_EQ(w.paints, 0);
    EXPECT_EQ(PixelAt(shown, 150, 40), clYellow);
    for (const TPoint& p : {Point(5, 5), Point(295, 195), Point(150, 100)})
        EXPECT_EQ(PixelAt(shown, p.X, p.Y), clBtnFace) << p.X << "," << p.Y;
}

TEST_F(VclTest, ExceptionsAtEachDispatchShowOneBoxAndTheLoopGoesOn)
{
    vcl::ModalSeam::SetStandingAnswer(vcl::ModalKind::Exception, vcl::ModalAnswer::Button(IDOK));
    TForm* f = NewForm();
    auto* t = new TTimer(f);
    t->SetInterval(20);
    int ticks = 0;
    t->OnTimer = [&](TObject*) {
        if (++ticks == 1) throw Exception("timer failed");
    };
    auto* panel = new TPanel(f);
    panel->SetParent(f);
    panel->OnClick = [](TObject*) { throw std::runtime_error("click failed"); };
    panel->OnMouseMove = [](TObject*, TShiftState, int, int) { throw 42; };
    f->OnKeyPress = [](TObject*, char&) { throw Exception("key failed"); };
    f->OnPaint = [](TObject*) { throw Exception("paint failed"); };
    f->Show();
    // Later ticks still fire: as many as a loaded machine takes to deliver.
    for (int waited = 0; ticks < 3 && waited < 10000; waited += 20)
        Pump(20);
    EXPECT_GE(ticks, 3) << "later ticks still fire";
    UserClick(panel);
    UserMove(panel, 1, 1);
    UserType(f, 'x');
    f->Repaint();
    using K = vcl::ModalKind;
    EXPECT_EQ(vcl::ModalSeam::Count(K::Exception, "timer failed"), 1u);
    EXPECT_EQ(vcl::ModalSeam::Count(K::Exception, "click failed"), 1u);
    EXPECT_EQ(vcl::ModalSeam::Count(K::Exception, "Exception of unknown type"), 1u);
    EXPECT_EQ(vcl::ModalSeam::Count(K::Exception, "key failed"), 1u);
    EXPECT_GE(vcl::ModalSeam::Count(K::Exception, "paint failed"), 1u);
    EXPECT_EQ(vcl::ModalSeam::Records().front().request.caption, "Halvorn");
}

TEST_F(VclTest, ShowModalEndsByResultCloseOrCloseBox)
{
    TForm* f = NewForm("About");
    std::vector<String> events;
    f->OnShow = [&](TObject*) { events.push_back("show"); };
    f->OnHide = [&](TObject*) { events.push_back("hide"); };
    f->OnClose = [&](TObject*, TCloseAction&) { events.push_back("close"); };

    vcl::ModalSeam::Push(vcl::ModalAnswer::Modal(mrOk));
    EXPECT_EQ(f->ShowModal(), mrOk);
    EXPECT_EQ(events, (std::vector<String>{"show", "close", "hide"}));

    vcl::ModalAnswer byClose;
    byClose.during = [f] { f->Close(); };
    vcl::ModalSeam::Push(byClose);
    EXPECT_EQ(f->ShowModal(), mrCancel);

    vcl::ModalAnswer byBox;
    byBox.during = [f] { UserCloseBox(f); };
    vcl::ModalSeam::Push(byBox);
    EXPECT_EQ(f->ShowModal(), mrCancel);
    EXPECT_FALSE(f->Visible());
    EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::ShowModal), 3u);

    f->Show();
    EXPECT_THROW(f->ShowModal(), Exception);
}

TEST_F(VclTest, ScrollBoxRangePositionAndChildren)
{
    TForm* f = NewForm();
    f->SetClientWidth(800);
    f->SetClientHeight(600);
    auto* box = new TScrollBox(f);
    box->SetParent(f);
    box->SetBorderStyle(bsNone);
    box->SetAlign(alClient);
    box->VertScrollBar()->SetSize(20);
    int resizes = 0;
    box->OnResize = [&](TObject*) { ++resizes; };
    auto* image = new TImage(f);
    image->SetParent(box);
    image->SetBounds(0, 0, 2000, 500);
    EXPECT_EQ(box->HorzScrollBar()->Range(), 2000);
    EXPECT_TRUE(box->HorzScrollBar()->IsScrollBarVisible());
    EXPECT_FALSE(box->VertScrollBar()->IsScrollBarVisible());
    EXPECT_EQ(box->ClientWidth(), 800);
    EXPECT_EQ(box->ClientHeight(), 600 - 17);
    box->HorzScrollBar()->SetPosition(5000);
    EXPECT_EQ(box->HorzScrollBar()->Position(), 2000 - 800);  // Range - client
    EXPECT_EQ(image->Left(), -1200);                          // children move with the scroll
    EXPECT_EQ(box->HorzScrollBar()->Range(), 2000);
    box->HorzScrollBar()->SetPosition(-3);
    EXPECT_EQ(image->Left(), 0);
    box->HorzScrollBar()->SetRange(500);  // holds until the children change
    EXPECT_EQ(box->HorzScrollBar()->Range(), 500);
    EXPECT_FALSE(box->HorzScrollBar()->IsScrollBarVisible());
    image->SetBounds(0, 0, 2000, 1000);
    EXPECT_EQ(box->HorzScrollBar()->Range(), 2000);
    EXPECT_TRUE(box->VertScrollBar()->IsScrollBarVisible());
    EXPECT_EQ(box->ClientWidth(), 780);
    f->SetClientWidth(900);
    EXPECT_EQ(box->Width(), 900);
    EXPECT_GE(resizes, 1);
    box->Brush()->SetColor(TColorRGB(128, 128, 128));
    image->SetBounds(0, 0, 100, 100);
    f->Show();
    EXPECT_EQ(PixelAt(Grab(box), 500, 300), TColorRGB(128, 128, 128));
}
