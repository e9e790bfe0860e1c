/*
 * Checks how typed keys reach a window and its focused control, and how menu shortcuts are found
 * and run. Keys builds a shown window with key preview on and a focused edit; its tests feed
 * presses, characters and releases through the User* helpers and compare what each handler saw and
 * what the edit holds. Menus builds the application's main window with a Setup menu whose two
 * items count their clicks in one shared Counter, so each test reads clicks.n.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <gmock/gmock.h>

#include "VclFixture.h"

using namespace vcl::testing;

namespace {
struct Keys : VclTest {
    void SetUp() override
    {
        VclTest::SetUp();
        form = NewForm("Camera Control");
        form->SetKeyPreview(true);
        edit = new TEdit(form);
        edit->SetParent(form);
        form->Show();
        // Focus is set after Show, so each UserType on the edit starts from a shown window with
        // the edit focused.
        edit->SetFocus();
    }
    TForm* form = nullptr;
    TEdit* edit = nullptr;
};
}  // namespace

TEST_F(Keys, PreviewSeesEachCharacterFirstAndTheControlGetsItUnchanged)
{
    std::vector<String> seen;
    form->OnKeyPress = [&](TObject* s, char& k) { seen.push_back(String(s == form ? "form:" : "?:") + k); };
    edit->OnKeyPress = [&](TObject* s, char& k) { seen.push_back(String(s == edit ? "edit:" : "?:") + k); };
    UserType(edit, 's');
    UserType(edit, 'S');
    EXPECT_EQ(seen, (std::vector<String>{"form:s", "edit:s", "form:S", "edit:S"}));
    EXPECT_EQ(edit->Text(), "sS");
}

// A box is owned by the window it was opened from (so that it stays above
// it), but it is no part of that window: what is typed into it is its own.
TEST_F(Keys, KeysTypedIntoABoxOwnedByTheWindowAreNotTheWindows)
{
    int previewed = 0;
    form->OnKeyPress = [&](TObject*, char&) { ++previewed; };
    QMessageBox box(QMessageBox::Warning, "Halvorn", "Saving Fast-Scan color images is currently disabled");
    // Passing the box's own window flags keeps it a separate window that the form only owns, so
    // keys sent to it should not reach the form's preview.
    box.setParent(form->WindowWidget(), box.windowFlags());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, "s");
    QApplication::sendEvent(&box, &press);
    EXPECT_EQ(previewed, 0);
    UserType(edit, 's');
    EXPECT_EQ(previewed, 1);
}

// Alt with a letter is a menu key: neither the window's preview nor the
// control sees a character, while the key itself still goes down.
TEST_F(Keys, AltWithALetterIsNoCharacter)
{
    std::vector<String> seen;
    form->OnKeyPress = [&](TObject*, char& k) { seen.push_back(String("form:") + k); };
    edit->OnKeyPress = [&](TObject*, char& k) { seen.push_back(String("edit:") + k); };
    std::vector<WORD> downs;
    edit->OnKeyDown = [&](TObject*, WORD& k, TShiftState shift) {
        if (shift.Contains(ssAlt)) downs.push_back(k);
    };
    for (const char ch : {'s', 'S'}) {
        TShiftState shift{ssAlt};
        if (ch == 'S') shift << ssShift;
        // The virtual key is 'S' in both rounds and only the shift state and character differ, so
        // both downs must record 0x53.
        UserKeyDown(edit, 'S', shift, ch);
        UserKeyUp(edit, 'S', shift);
    }
    EXPECT_THAT(seen, ::testing::IsEmpty());
    EXPECT_EQ(downs, (std::vector<WORD>{0x53, 0x53}));
    EXPECT_EQ(edit->Text(), "");
    UserType(edit, 's');
    EXPECT_EQ(seen, (std::vector<String>{"form:s", "edit:s"}));
}

TEST_F(Keys, PreviewCanSwallowOrReplaceTheCharacter)
{
    form->OnKeyPress = [](TObject*, char& k) {
        if (k == 'x') k = 0;
        if (k == 'a') k = 'b';
    };
    UserType(edit, 'x');
    UserType(edit, 'a');
    EXPECT_EQ(edit->Text(), "b");
}

TEST_F(Keys, KeyUpGivesTheVirtualKeyOncePerPhysicalRelease)
{
    std::vector<WORD> ups;
    auto* slider = new TAbVSlider(form);
    slider->SetParent(form);
    slider->OnKeyUp = [&](TObject*, WORD& k, TShiftState) { ups.push_back(k); };
    slider->SetFocus();
    UserKeyDown(slider, 'S', {}, 's');
    // This release carries the auto-repeat flag, so it must add nothing to ups.
    UserKeyUp(slider, 'S', {}, true);  // auto-repeat releases are dropped
    // A repeated press adds no release of its own; the two entries expected come from the plain
    // releases that follow.
    UserKeyDown(slider, 'S', {}, 's', true);
    UserKeyUp(slider, 'S', {});
    UserKeyDown(slider, 'S', {ssShift}, 'S');
    UserKeyUp(slider, 'S', {ssShift});
    EXPECT_EQ(ups, (std::vector<WORD>{0x53, 0x53}));
}

namespace {
struct Menus : VclTest {
    void SetUp() override
    {
        VclTest::SetUp();
        // CreateForm makes this window the application's main form, the one whose menu the other
        // windows' shortcuts fall back to.
        Application->CreateForm(main);  // the main window, whose menu takes unhandled shortcuts
        main->SetKeyPreview(true);
        auto* menu = new TMainMenu(main);
        auto* setup = new TMenuItem(main);
        setup->SetCaption("Setup");
        menu->Items()->Add(setup);
        integration = new TMenuItem(main);
        integration->SetCaption("Integration...");
        integration->SetShortCut(ShortCut('I', {ssCtrl}));
        // Both items share one counter, so a test tells the items apart only by which shortcut it
        // sends.
        integration->OnClick = clicks.Notify();
        setup->Add(integration);
        record = new TMenuItem(main);
        record->SetCaption("Record Video...");
        record->SetShortCut(TextToShortCut("Ctrl+R"));
        record->OnClick = clicks.Notify();
        setup->Add(record);
        main->SetMenu(menu);
        main->OnKeyPress = [this](TObject*, char&) { ++keyPresses; };
        main->Show();
    }
    void CtrlKey(TWinControl* target, char letter)
    {
        // The character is the control code for the letter: 'I' gives 9 and 'R' gives 18, as a
        // keyboard would send with Ctrl held.
        UserKeyDown(target, WORD(letter), {ssCtrl}, char(letter - 'A' + 1));
        UserKeyUp(target, WORD(letter), {ssCtrl});
    }
    TForm* main = nullptr;
    TMenuItem* integration = nullptr;
    TMenuItem* record = nullptr;
    Counter clicks;
    int keyPresses = 0;
};
}  // namespace

TEST_F(Menus, ShortcutsWorkWhileEnabledVisibleOrNot)
{
    struct Case {
        const char* what;
        bool visible;
        bool enabled;
        int clicks;
    } cases[] = {{"visible", true, true, 1}, {"hidden", false, true, 1}, {"disabled", true, false, 0},
                 {"hidden and disabled", false, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture lives across all four cases, so both counters and both item flags are reset
        // for each case.
        clicks.n = 0;
        keyPresses = 0;
        integration->SetVisible(c.visible);
        integration->SetEnabled(c.enabled);
        CtrlKey(main, 'I');
        EXPECT_EQ(clicks.n, c.clicks);
        EXPECT_EQ(keyPresses, c.clicks ? 0 : 1) << "a shortcut is taken before the key preview";
    }
}

TEST_F(Menus, ShortcutsReachTheMainMenuFromOtherWindowsButNotUnderAModalOne)
{
    TForm* tool = NewForm("Histogram");
    tool->Show();
    CtrlKey(tool, 'R');
    EXPECT_EQ(clicks.n, 1);

    TForm* dialog = NewForm("Preferences");
    vcl::ModalAnswer a;
    a.result = mrOk;
    a.during = [&] {
        CtrlKey(main, 'I');
        // Both shortcuts are sent while the dialog is modal, one to the main window and one to the
        // dialog; clicks must stay at the 1 from Ctrl+R.
        CtrlKey(dialog, 'I');
    };
    vcl::ModalSeam::Push(a);
    dialog->ShowModal();
    EXPECT_EQ(clicks.n, 1);
}

TEST_F(Menus, CheckedRunsNothingAndChoosingRunsOnClickWhileEnabled)
{
    integration->SetChecked(true);
    EXPECT_EQ(clicks.n, 0);
    UserChoose(integration);
    EXPECT_EQ(clicks.n, 1);
    EXPECT_TRUE(integration->Checked());  // the class library does not tick it itself
    integration->SetEnabled(false);
    UserChoose(integration);
    // Calling Click directly on a disabled item must not run OnClick either.
    integration->Click();
    EXPECT_EQ(clicks.n, 1);
}

TEST(ShortCutText, RoundTrip)
{
    EXPECT_EQ(ShortCut('I', {ssCtrl}), scCtrl | 'I');
    EXPECT_EQ(TextToShortCut("Ctrl+I"), scCtrl | 'I');
    EXPECT_EQ(TextToShortCut("shift+ctrl+s"), scShift | scCtrl | 'S');
    EXPECT_EQ(ShortCutToText(scCtrl | 'P'), "Ctrl+P");
    // A key name that is not recognised makes the whole text give 0, not a partial shortcut.
    EXPECT_EQ(TextToShortCut("Ctrl+Nothing"), 0);
}
