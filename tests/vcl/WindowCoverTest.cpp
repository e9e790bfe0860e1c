// The shared check that no window lies over a control of another
// (support/WindowCover.h), on a hand-built window: what counts as a
// control of it, and which window of a pair may cover which.
#include <gmock/gmock.h>

#include "VclFixture.h"
#include "support/WindowCover.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

class WindowCoverTest : public VclTest {
protected:
    void SetUp() override
    {
        VclTest::SetUp();
        form_ = NewForm("Main");
        form_->SetBorderWidth(5);
        form_->SetBounds(0, 0, 816, 638);
        auto* menu = new TMainMenu(form_);
        for (const char* caption : {"Actions", "Help"}) {
            auto* entry = new TMenuItem(form_);
            entry->SetCaption(caption);
            menu->Items()->Add(entry);
        }
        form_->SetMenu(menu);
        view_ = new TScrollBox(form_);
        view_->SetParent(form_);
        view_->SetBounds(0, 0, 600, 500);
        auto* bevel = new TBevel(form_);
        bevel->SetParent(form_);
        bevel->SetBounds(600, 0, 200, 500);
        button_ = new TButton(form_);
        button_->SetParent(form_);
        button_->SetCaption("Browse");
        button_->SetBounds(700, 400, 75, 25);
        bar_ = new TStatusBar(form_);
        bar_->SetParent(form_);
        bar_->Panels()->Add()->SetWidth(125);
        bar_->Panels()->Add()->SetWidth(125);
        bar_->Panels()->Items(1)->SetText("FPS: 30.00");
        form_->Show();
    }

    // The form as it lies on the screen: its window 8 pixels in from the
    // frame's left and 30 below its top.
    layout::WindowOnScreen Lower()
    {
        layout::WindowOnScreen w{"\"Main\"", QRect(form_->Left(), form_->Top(), form_->Width(), form_->Height()), {}};
        for (layout::ControlArea c : layout::FormControls(form_, {view_})) {
            c.rect.translate(form_->Left() + TForm::FrameSide, form_->Top() + TForm::FrameTop);
            w.controls.push_back(c);
        }
        return w;
    }
    // Where a control of the form lies on the screen.
    QRect OnScreen(const TControl* c) const
    {
        const TPoint o = form_->ClientOrigin();
        return QRect(o.X + c->Left(), o.Y + c->Top(), c->Width(), c->Height());
    }
    static layout::WindowOnScreen Over(const QRect& frame) { return {"\"Tool\"", frame, {}}; }

    TForm* form_ = nullptr;
    TScrollBox* view_ = nullptr;
    TButton* button_ = nullptr;
    TStatusBar* bar_ = nullptr;
};

}  // namespace

// The menu entries, the controls and the status bar's panels with their
// texts; not the view the caller names, nor a bevel, nor blank bar.
TEST_F(WindowCoverTest, ControlsAreTheMenuEntriesControlsAndFilledPanels)
{
    std::vector<std::string> what;
    for (const layout::ControlArea& c : layout::FormControls(form_, {view_}))
        what.push_back(c.what);
    EXPECT_THAT(what, ElementsAre("menu entry \"Actions\"", "menu entry \"Help\"", HasSubstr("TButton \"Browse\""),
                                  HasSubstr("TStatusBar at"), HasSubstr("panel 1 \"FPS: 30.00\"")));
    for (const layout::ControlArea& c : layout::FormControls(form_, {view_})) {
        EXPECT_GE(c.rect.top(), 0) << c.what;
        if (c.what.find("TStatusBar") != std::string::npos)
            EXPECT_LT(c.rect.right(), 125 + 125 + 125) << c.what << ": the last panel ends with its text";
    }
}

// A window above may lie over the view, a bevel, the blank part of the
// menu bar and of the status bar, never over a control; a window below
// covers nothing.
TEST_F(WindowCoverTest, OnlyAWindowAboveOverAControlIsReported)
{
    const QRect button = OnScreen(button_);
    const QRect barEnd = OnScreen(bar_).adjusted(500, 0, 0, 0);
    const QRect menuEnd(form_->Left() + 400, form_->Top() + TForm::FrameTop, 100, TForm::MenuBarHeight);
    const QRect view = OnScreen(view_).adjusted(50, 50, -50, -50);
    const QRect bevelled = OnScreen(button_).adjusted(-90, -300, -90, -300);
    for (const QRect& clear : {barEnd, menuEnd, view, bevelled})
        EXPECT_THAT(layout::CoveredControls({Lower(), Over(clear)}), IsEmpty());

    EXPECT_THAT(layout::CoveredControls({Lower(), Over(button.adjusted(-10, -10, -40, -10))}),
                ElementsAre(HasSubstr("\"Tool\" (frame 45 x 25 at 703, 445) covers 35 x 15 at 713, 455 of")));
    EXPECT_THAT(layout::CoveredControls({Lower(), Over(button)}), ElementsAre(HasSubstr("of \"Main\"'s TForm")));
    EXPECT_THAT(layout::CoveredControls({Over(button), Lower()}), IsEmpty()) << "the tool window lies below";
    const QRect actions(form_->Left() + TForm::FrameSide, form_->Top() + TForm::FrameTop, 30, 10);
    EXPECT_THAT(layout::CoveredControls({Lower(), Over(actions)}), ElementsAre(HasSubstr("menu entry \"Actions\"")));
}
