/*
 * Pins down when each control's handlers run. Code that sets a check box, radio group, edit or
 * track bar fires only on a real change; a combo box fires only on the user's choice; panels and
 * up-downs fire only for the user; and nothing fires while a form's constructor builds it. The
 * user helpers (UserToggle, UserChoose, UserClickArrow and the rest) stand for real input and act
 * on a shown form, which is why most tests call Show before them. Further tests cover clamping of
 * positions, held up-down arrows, modal results, visibility, memo text, status bar panels and
 * hidden tab sheets.
 */
#include <QSlider>
#include <QWidget>

#include "VclFixture.h"

using namespace vcl::testing;

namespace {
// Each test gets a fresh 600 x 400 form at (10, 10) owning the controls it creates; it stays
// hidden until a test calls Show.
struct Controls : VclTest {
    void SetUp() override
    {
        VclTest::SetUp();
        form = NewForm();
        form->SetBounds(10, 10, 600, 400);
    }
    TForm* form = nullptr;
};
}  // namespace

TEST_F(Controls, CheckBoxCodeChangesRunOnClickOnStateChangesOnly)
{
    auto* box = new TCheckBox(form);
    box->SetParent(form);
    Counter clicks;
    box->OnClick = clicks.Notify();
    // Each step prepares the box, then sets the value from code; clicksAfter is the running total,
    // so a step that changes nothing leaves it where the previous step put it.
    struct Step {
        const char* what;
        void (*prepare)(TCheckBox*);
        bool value;
        int clicksAfter;
    } steps[] = {
        {"check", [](TCheckBox*) {}, true, 1},
        {"check again", [](TCheckBox*) {}, true, 1},
        {"uncheck while disabled", [](TCheckBox* b) { b->SetEnabled(false); }, false, 2},
        {"check while hidden", [](TCheckBox* b) { b->SetVisible(false); }, true, 3},
    };
    // Disabled and hidden do not silence code: the third and fourth steps each add a click because
    // the state changes.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.prepare(box);
        box->SetChecked(s.value);
        EXPECT_EQ(clicks.n, s.clicksAfter);
        EXPECT_EQ(box->Checked(), s.value);
    }
    // Enabled and shown again so the simulated toggle reaches it; the toggle flips the last state,
    // checked, to unchecked and is the fourth click.
    box->SetEnabled(true);
    box->SetVisible(true);
    form->Show();
    UserToggle(box);
    EXPECT_FALSE(box->Checked());
    EXPECT_EQ(clicks.n, 4);
}

TEST_F(Controls, RadioGroupIndexRules)
{
    auto* g = new TRadioGroup(form);
    g->SetParent(form);
    g->SetBounds(0, 0, 200, 100);
    g->Items()->Add("Full Resolution");
    g->Items()->Add("Fast Scan");
    g->Items()->Add("HDR Scan");
    std::vector<int> seen;
    g->OnClick = [&](TObject*) { seen.push_back(g->ItemIndex()); };
    g->SetItemIndex(0);
    g->SetItemIndex(0);
    g->SetItemIndex(7);  // clamped to the last item
    // The second SetItemIndex(0) is absent: setting the current index again from code fires
    // nothing, while the clamped 7 is a change from 0 to 2.
    EXPECT_EQ(seen, (std::vector<int>{0, 2}));
    form->Show();
    UserChoose(g, 1);
    UserChoose(g, 1);   // already chosen: nothing changes
    UserChoose(g, -1);  // on the group, outside its items: fires, index unchanged
    // Three user actions give two entries: the first choice of 1, and the click outside the items
    // reporting the unchanged 1.
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 1, 1}));
}

TEST_F(Controls, ComboBoxFiresOnlyOnTheUsersChoice)
{
    auto* c = new TComboBox(form);
    c->SetParent(form);
    c->SetStyle(csDropDownList);
    for (const char* s : {"Zoom 25%", "Zoom 50%", "Zoom 100%", "Zoom 200%", "Fit to Window"}) c->Items()->Add(s);
    Counter changes;
    c->OnChange = changes.Notify();
    // None of the code changes below fire OnChange: an index, a text matching an item (which
    // selects it, here index 1), and an index past the five items, which clears the selection to
    // -1 instead of clamping.
    c->SetItemIndex(4);
    EXPECT_EQ(c->Text(), "Fit to Window");
    c->SetText("Zoom 50%");
    EXPECT_EQ(c->ItemIndex(), 1);
    c->SetItemIndex(9);
    EXPECT_EQ(c->ItemIndex(), -1);
    EXPECT_EQ(changes.n, 0);
    form->Show();
    UserChoose(c, 2);
    EXPECT_EQ(changes.n, 1);
    EXPECT_EQ(c->ItemIndex(), 2);

    // A second box without csDropDownList, counting into the same counter: code setting its text
    // fires nothing, while the user's typed text fires once and selects the matching item.
    auto* e = new TComboBox(form);
    e->SetParent(form);
    e->Items()->Add("Never");
    e->Items()->Add("1 second");
    e->OnChange = changes.Notify();
    e->SetText("Never");
    EXPECT_EQ(changes.n, 1);
    UserEdit(e, "1 second");
    EXPECT_EQ(changes.n, 2);
    EXPECT_EQ(e->ItemIndex(), 1);
    EXPECT_EQ(e->Text(), "1 second");
}

TEST_F(Controls, EditRunsOnChangeWhenTheTextDiffers)
{
    auto* e = new TEdit(form);
    e->SetParent(form);
    Counter changes;
    e->OnChange = changes.Notify();
    e->SetText("0.400");
    e->SetText("0.400");
    // The second SetText matches the current text, so only the first counts.
    EXPECT_EQ(changes.n, 1);
    form->Show();
    UserEdit(e, "45");
    EXPECT_EQ(changes.n, 2);
    EXPECT_EQ(e->Text(), "45");
}

TEST_F(Controls, TrackBarClampsAndFiresOnChange)
{
    auto* t = new TTrackBar(form);
    t->SetParent(form);
    t->SetMin(0);
    t->SetMax(127);
    std::vector<int> seen;
    t->OnChange = [&](TObject*) { seen.push_back(t->Position()); };
    // Each case sets the position from code on 0..127; the repeated 32 fires nothing, while 500
    // and -5 fire with their clamped 127 and 0.
    struct Case {
        int set;
        int position;
    } cases[] = {{32, 32}, {32, 32}, {500, 127}, {-5, 0}};
    for (const auto& c : cases) {
        t->SetPosition(c.set);
        EXPECT_EQ(t->Position(), c.position);
    }
    EXPECT_EQ(seen, (std::vector<int>{32, 127, 0}));
    form->Show();
    // A user drag fires too, the last report being where it stopped.
    UserMoveTo(t, 64);
    EXPECT_EQ(seen.back(), 64);
}

// The system's track bar moves towards Min on Up, Left and Page Up, in
// either orientation (a vertical bar has Min on top).
TEST_F(Controls, TrackBarKeysMoveAsTheSystemControlDoes)
{
    struct Key {
        const char* name;
        WORD vk;
        int position;  // from 5 on 0..10, line 1, page 3
    } keys[] = {
        {"Up", VK_UP, 4},         {"Left", VK_LEFT, 4},          {"Page Up", VK_PRIOR, 2},
        {"Down", VK_DOWN, 6},     {"Right", VK_RIGHT, 6},        {"Page Down", VK_NEXT, 8},
        {"Home", VK_HOME, 0},     {"End", VK_END, 10},
    };
    // Shown once before the loop; each pass adds a new bar to the shown form, so the key helpers
    // reach it.
    form->Show();
    for (TTrackBarOrientation orientation : {trHorizontal, trVertical}) {
        auto* t = new TTrackBar(form);
        t->SetParent(form);
        t->SetOrientation(orientation);
        t->SetMax(10);
        t->SetLineSize(1);
        t->SetPageSize(3);
        std::vector<int> seen;
        t->OnChange = [&](TObject*) { seen.push_back(t->Position()); };
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(orientation == trVertical ? "vertical, " : "horizontal, ") + k.name);
            // Each key starts from 5, so every expected position is one move away: line size 1
            // gives 4 or 6, page size 3 gives 2 or 8, Home and End give 0 and 10.
            t->SetPosition(5);
            seen.clear();
            UserKeyDown(t, k.vk);
            UserKeyUp(t, k.vk);
            EXPECT_EQ(t->Position(), k.position);
            EXPECT_EQ(seen, std::vector<int>{k.position}) << "one OnChange, after the move";
            EXPECT_EQ(qobject_cast<QSlider*>(t->Widget())->value(), k.position) << "the bar shows it";
        }
        t->SetPosition(0);
        seen.clear();
        UserKeyDown(t, VK_UP);  // at Min: stays, nothing fires
        EXPECT_EQ(t->Position(), 0);
        EXPECT_TRUE(seen.empty());
        // Disabled, the bar ignores the key; Down would otherwise move it to 1.
        t->SetEnabled(false);
        UserKeyDown(t, VK_DOWN);
        EXPECT_EQ(t->Position(), 0);
    }
}

// An arrow held down repeats its step as the system's up-down control
// does; a click steps once.
TEST_F(Controls, UpDownArrowHeldDownRepeatsItsStep)
{
    auto* u = new TUpDown(form);
    u->SetParent(form);
    u->SetMax(1000);
    int clicks = 0;
    u->OnClick = [&](TObject*) { ++clicks; };
    form->Show();

    UserClickArrow(u, btNext);
    // Pumping 700 ms after the click shows no repeat is pending; the single step takes the
    // position to 1.
    Pump(700);
    EXPECT_EQ(clicks, 1) << "a click steps once, however long the loop then runs";
    EXPECT_EQ(u->Position(), 1);

    UserHoldArrow(u, btNext, 1000);
    EXPECT_GT(clicks, 2) << "held, the step repeats";
    // Each repeat is one click and one step up, so from 1 and 1 the position and the click count
    // move together.
    EXPECT_EQ(u->Position(), clicks);
    const int afterRelease = clicks;
    Pump(300);
    EXPECT_EQ(clicks, afterRelease) << "released, it stops";

    // Off the arrow the repeat waits; back on it, it goes on.
    const int before = u->Position();
    const int x = u->Width() / 2, y = u->Height() - 2;  // the lower arrow: btPrev
    UserPress(u, x, y);
    // Dragged 200 pixels off the arrow with the button still down: the press stepped once, and the
    // repeat then waits, so 700 ms later the position is only one below.
    UserMove(u, x + 200, y, TShiftState() << ssLeft);
    Pump(700);
    EXPECT_EQ(u->Position(), before - 1);
    // Back on the arrow the repeat resumes and takes the position further down within 400 ms.
    UserMove(u, x, y, TShiftState() << ssLeft);
    Pump(400);
    UserRelease(u, x, y);
    EXPECT_LT(u->Position(), before - 1);
}

TEST_F(Controls, UpDownStepsWithinRangeOnClicksOnly)
{
    auto* u = new TUpDown(form);
    u->SetParent(form);
    u->SetMin(0);
    u->SetMax(2);
    std::vector<std::pair<int, TUDBtnType>> seen;
    // This handler form also receives which arrow was pressed; it records the position after the
    // step.
    u->OnClick = [&](TObject*, TUDBtnType b) { seen.emplace_back(u->Position(), b); };
    u->SetPosition(1);  // code: nothing runs
    EXPECT_TRUE(seen.empty());
    form->Show();
    UserClickArrow(u, btNext);
    UserClickArrow(u, btNext);  // at the top: stays, still reported
    UserClickArrow(u, btPrev);
    EXPECT_EQ(seen, (std::vector<std::pair<int, TUDBtnType>>{{2, btNext}, {2, btNext}, {1, btPrev}}));
    int plain = 0;
    u->OnClick = [&](TObject*) { ++plain; };  // a handler taking only the sender
    // Stepping down from 1 reaches Min 0 and runs the one-argument handler once.
    UserClickArrow(u, btPrev);
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(u->Position(), 0);
}

TEST_F(Controls, ProgressBarClampsAndStepItStopsAtMax)
{
    auto* p = new TProgressBar(form);
    p->SetMax(80000);
    p->SetStep(30000);
    // -1 is clamped to 0.
    p->SetPosition(-1);
    EXPECT_EQ(p->Position(), 0);
    // Three steps of 30000 would reach 90000; StepIt stops at Max, giving 30000, 60000, then
    // 80000.
    p->StepIt();
    p->StepIt();
    p->StepIt();
    EXPECT_EQ(p->Position(), 80000);
    // Setting past Max clamps to 80000 as well.
    p->SetPosition(90000);
    EXPECT_EQ(p->Position(), 80000);
}

TEST_F(Controls, PanelClicksOnlyForTheUserAndOnlyWhileEnabled)
{
    auto* panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetBounds(10, 10, 157, 30);
    panel->SetCaption("Save...");
    Counter clicks;
    panel->OnClick = clicks.Notify();
    form->Show();
    // A simulated click fires OnClick; the second one, on the disabled panel, is swallowed.
    UserClick(panel);
    EXPECT_EQ(clicks.n, 1);
    panel->SetEnabled(false);
    UserClick(panel);
    EXPECT_EQ(clicks.n, 1);
    panel->SetEnabled(true);
    // Pressed inside and released at (500, 500), outside the 157 x 30 panel, so no click counts.
    UserPress(panel, 5, 5);
    UserRelease(panel, 500, 500);  // released outside: no click
    EXPECT_EQ(clicks.n, 1);
}

TEST_F(Controls, ButtonSetsTheModalResultOfItsWindow)
{
    auto* b = new TButton(form);
    b->SetParent(form);
    b->SetModalResult(mrOk);
    Counter clicks;
    b->OnClick = clicks.Notify();
    // Pushed before ShowModal: the seam expects a ShowModal, runs its loop for 10 ms and clicks
    // the button during it; OnClick runs and the button's mrOk is what ShowModal returns.
    vcl::ModalAnswer a;
    a.expect = vcl::ModalKind::ShowModal;
    a.runLoopMs = 10;
    a.during = [b] { UserClick(b); };
    vcl::ModalSeam::Push(a);
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(clicks.n, 1);
}

TEST_F(Controls, VisibleIsTheControlsOwnFlag)
{
    auto* label = new TLabel(form);
    label->SetParent(form);
    EXPECT_TRUE(label->Visible());
    // Visible starts true while the form is hidden; Showing also needs the parents shown.
    EXPECT_FALSE(label->Showing());  // the window is hidden
    form->Show();
    EXPECT_TRUE(label->Showing());
    // Hide clears the flag even though the form is shown.
    label->Hide();
    EXPECT_FALSE(label->Visible());
}

TEST_F(Controls, MemoKeepsEveryLineVerbatimAndFillsWhenShown)
{
    auto* memo = new TMemo(form);
    memo->SetParent(form);
    // Lines added before and after Show both reach the widget, leading and trailing spaces kept.
    memo->Lines()->Add("Setting output bit depth to max");
    memo->Lines()->Add("  indented line  ");
    form->Show();
    memo->Lines()->Add("after show");
    ASSERT_EQ(memo->Lines()->Count(), 3);
    EXPECT_EQ(memo->Lines()->Strings(1), "  indented line  ");
    // The widget's plainText joins the lines with single newlines and no trailing one.
    auto* w = memo->Widget();
    EXPECT_EQ(w->property("plainText").toString().toStdString(),
              "Setting output bit depth to max\n  indented line  \nafter show");
}

TEST_F(Controls, StatusBarPanelsAndPageControlHiddenTab)
{
    auto* bar = new TStatusBar(form);
    bar->SetParent(form);
    bar->Panels()->Add()->SetWidth(125);
    bar->Panels()->Add()->SetWidth(125);
    bar->Panels()->Items(0)->SetText("[   1,    2]   3");
    EXPECT_EQ(bar->Panels()->Items(0)->Text(), "[   1,    2]   3");
    EXPECT_EQ(bar->Top() + bar->Height(), form->ClientHeight());  // aligned to the bottom
    // Items(2) is past the two panels and throws instead of returning null.
    EXPECT_THROW(bar->Panels()->Items(2), Exception);
    // A text longer than its 125 pixels still shows whole in the last panel,
    // which runs to the bar's right edge; the first is cut at its width.
    const std::string rate = "FPS: 9.97 (Max FPS: 10.00) WWWWWWWWWWWWWWWWWWWWWWW";
    bar->Panels()->Items(0)->SetText(rate);
    bar->Panels()->Items(1)->SetText(rate);
    form->Show();
    vcl::testing::Flush();
    const QImage shot = vcl::testing::Grab(bar);
    // Black between x 260 and 380 lies past the second panel's 125 pixels, which end at 250, so
    // the last panel's text ran on.
    EXPECT_TRUE(AnyPixelIn(shot, Rect(260, 0, 380, shot.height()), clBlack));
    // The first panel's text ends at its edge.
    EXPECT_FALSE(AnyPixelIn(shot, Rect(125, 0, 128, shot.height()), clBlack));

    // Two sheets on one page control: the first added is the active page, and the sheet with its
    // tab hidden still becomes visible, hiding the other, when made active.
    auto* pages = new TPageControl(form);
    pages->SetParent(form);
    auto* general = new TTabSheet(form);
    general->SetPageControl(pages);
    auto* video = new TTabSheet(form);
    video->SetPageControl(pages);
    video->SetTabVisible(false);
    EXPECT_EQ(pages->ActivePage(), general);
    EXPECT_TRUE(general->Visible());
    EXPECT_FALSE(video->Visible());
    pages->SetActivePage(video);
    EXPECT_TRUE(video->Visible());
    EXPECT_FALSE(general->Visible());
}

TEST_F(Controls, NothingFiresWhileTheWindowIsBeingBuilt)
{
    // Handlers are attached before the changes inside the constructor, yet SetChecked and SetText
    // stay silent while it runs, so clicks stays 0.
    struct Built : TForm {
        explicit Built(TComponent* owner) : TForm(owner)
        {
            box = new TCheckBox(this);
            box->OnClick = [this](TObject*) { ++clicks; };
            box->SetChecked(true);  // the layout's state: silent
            edit = new TEdit(this);
            edit->OnChange = [this](TObject*) { ++clicks; };
            edit->SetText("0");
        }
        TCheckBox* box;
        TEdit* edit;
        int clicks = 0;
    };
    Built* built = nullptr;
    // CreateForm constructs the form and stores it through the pointer it is given.
    Application->CreateForm(built);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->clicks, 0);
    built->box->SetChecked(false);  // after creation: runs
    EXPECT_EQ(built->clicks, 1);
}
