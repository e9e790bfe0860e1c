// The shared layout checks on a small hand-built window: each kind of
// caption once roomy and once cut, and overlapping siblings.
#include <QFontMetrics>
#include <gmock/gmock.h>

#include "VclFixture.h"
#include "support/LayoutChecks.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

template <class T>
T* Put(TForm* form, TWinControl* parent, const char* caption, int left, int top, int width, int height)
{
    auto* c = new T(form);
    c->SetParent(parent);
    c->SetBounds(left, top, width, height);
    if (caption) c->SetCaption(caption);
    return c;
}

TLabel* FixedLabel(TForm* form, TWinControl* parent, const char* caption, int left, int top, int width, int height)
{
    auto* l = Put<TLabel>(form, parent, nullptr, left, top, width, height);
    l->SetAutoSize(false);
    l->SetCaption(caption);
    l->SetBounds(left, top, width, height);
    return l;
}

class LayoutChecksTest : public VclTest {
protected:
    TForm* form_ = nullptr;
    void SetUp() override
    {
        VclTest::SetUp();
        form_ = NewForm("Checked");
        form_->SetClientWidth(600);
        form_->SetClientHeight(400);
    }
    std::vector<std::string> Cut() { return layout::CutCaptions(form_); }
};

}  // namespace

// A caption of each kind that has its room is not reported; the same one
// squeezed is, naming the control and the numbers.
TEST_F(LayoutChecksTest, EachKindOfCaptionFitsOrIsReported)
{
    struct Case {
        const char* kind;
        std::function<TControl*(TForm*, int width)> make;
        int roomy;
        int squeezed;
    };
    const std::vector<Case> cases = {
        {"TLabel", [](TForm* f, int w) { return FixedLabel(f, f, "Fast Scan Limit", 8, 8, w, 13); }, 150, 60},
        {"TStaticText",
         [](TForm* f, int w) {
             auto* s = Put<TStaticText>(f, f, nullptr, 8, 8, w, 17);
             s->SetAutoSize(false);
             s->SetCaption("Window Size:");
             s->SetBounds(8, 8, w, 17);
             return s;
         },
         120, 40},
        {"TButton", [](TForm* f, int w) { return Put<TButton>(f, f, "Import to Main Screen ", 8, 8, w, 25); }, 185, 80},
        {"TCheckBox",
         [](TForm* f, int w) { return Put<TCheckBox>(f, f, "Append Number Start", 8, 8, w, 17); }, 200, 90},
        {"TGroupBox",
         [](TForm* f, int w) { return Put<TGroupBox>(f, f, "Settings and Controls", 8, 8, w, 60); }, 200, 70},
        {"TPanel", [](TForm* f, int w) { return Put<TPanel>(f, f, "Pause Live", 8, 8, w, 25); }, 120, 30},
        {"TRadioGroup",
         [](TForm* f, int w) {
             auto* g = Put<TRadioGroup>(f, f, "Mode", 8, 8, w, 80);
             g->Items()->Add("Full Resolution");
             g->Items()->Add("Fast Scan");
             return g;
         },
         180, 60},
        {"TAbVSlider",
         [](TForm* f, int w) {
             auto* s = Put<TAbVSlider>(f, f, nullptr, 8, 8, w, 313);
             s->SetSignalName("Fast Scan Limit");
             return s;
         },
         120, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TControl* roomy = c.make(form_, c.roomy);
        EXPECT_THAT(Cut(), IsEmpty());
        delete roomy;
        TControl* squeezed = c.make(form_, c.squeezed);
        const auto found = Cut();
        ASSERT_THAT(found, SizeIs(testing::Ge(1u)));
        EXPECT_THAT(found[0], HasSubstr(c.kind));
        EXPECT_THAT(found[0], HasSubstr("TForm \"Checked\" > "));
        delete squeezed;
    }
}

// The slider's texts are measured where it paints them: its caption
// centred across its top, 4 pixels in from either side; a slider one
// pixel narrower than the caption needs cuts it.
TEST_F(LayoutChecksTest, SliderCaptionNeedsItsWidthAndFourPixelsEachSide)
{
    auto* slider = Put<TAbVSlider>(form_, form_, nullptr, 8, 8, 200, 313);
    slider->SetSignalName("Fast Scan Limit");
    slider->SetUnit("s");
    slider->SetValueFormat("#0.000");
    slider->SetScaleFormat("##0.000");
    const int needs = QFontMetrics(slider->Font()->ToQFont()).horizontalAdvance("Fast Scan Limit") + 8;
    slider->SetWidth(needs);
    EXPECT_THAT(Cut(), IsEmpty());
    slider->SetWidth(needs - 1);
    EXPECT_THAT(Cut(), ElementsAre(HasSubstr("\"Fast Scan Limit\" needs")));
    EXPECT_THAT(Cut(), ElementsAre(HasSubstr("across the slider's top")));
}

// The measure is the control's own font: a caption that fits in the
// form's font is cut once its control draws it larger and bold.
TEST_F(LayoutChecksTest, MeasuresWithTheControlsOwnFont)
{
    TLabel* label = FixedLabel(form_, form_, "Show Quick Preferences Menu", 8, 8, 190, 13);
    EXPECT_THAT(Cut(), IsEmpty());
    label->Font()->SetStyle(TFontStyles{fsBold});
    label->Font()->SetHeight(-13);
    EXPECT_THAT(Cut(), ElementsAre(HasSubstr("\"Show Quick Preferences Menu\" needs")));
}

// Too low a control cuts its caption as surely as too narrow a one; word
// wrapping gives a label more lines, which must fit its height.
TEST_F(LayoutChecksTest, HeightCountsAndWrappedLabelsNeedTheirLines)
{
    FixedLabel(form_, form_, "Capturing", 8, 8, 100, 6);
    EXPECT_THAT(Cut(), ElementsAre(HasSubstr("TLabel \"Capturing\"")));
    delete form_->Controls(0);

    TLabel* wrapped = FixedLabel(form_, form_, "Capturing long exposure - maintain lighting!", 8, 8, 120, 60);
    wrapped->SetWordWrap(true);
    EXPECT_THAT(Cut(), IsEmpty());
    wrapped->SetHeight(14);
    EXPECT_THAT(Cut(), ElementsAre(HasSubstr("needs")));
}

// A control its parent does not hold whole is cut at the parent's edge,
// however roomy the control itself is.
TEST_F(LayoutChecksTest, ParentsCutWhatSticksOut)
{
    auto* panel = Put<TPanel>(form_, form_, nullptr, 8, 8, 200, 40);
    Put<TCheckBox>(form_, panel, "Enable Exposure Highlighting", 100, 10, 201, 17);
    EXPECT_THAT(Cut(), ElementsAre(HasSubstr("shows inside the parents")));
    // A hidden control shows nothing to cut.
    panel->Controls(0)->Hide();
    EXPECT_THAT(Cut(), IsEmpty());
}

// Visible siblings that share pixels are reported, at any depth; siblings
// that only touch, hidden ones, bevels beneath others and pairs the caller
// names with a reason are not.
TEST_F(LayoutChecksTest, OverlappingSiblings)
{
    auto* a = Put<TButton>(form_, form_, "Small", 8, 8, 75, 17);
    auto* b = Put<TButton>(form_, form_, "Large", 83, 8, 75, 17);  // touches a
    EXPECT_THAT(layout::OverlappingSiblings(form_), IsEmpty());

    b->SetLeft(80);
    EXPECT_THAT(layout::OverlappingSiblings(form_),
                ElementsAre(AllOf(HasSubstr("TButton \"Small\""), HasSubstr("TButton \"Large\""), HasSubstr("3x17"))));
    EXPECT_THAT(layout::OverlappingSiblings(form_, {{a, b, "drawn as one"}}), IsEmpty());
    b->Hide();
    EXPECT_THAT(layout::OverlappingSiblings(form_), IsEmpty());
    b->Show();
    b->SetLeft(83);

    Put<TBevel>(form_, form_, nullptr, 4, 4, 170, 30);
    EXPECT_THAT(layout::OverlappingSiblings(form_), IsEmpty());

    auto* panel = Put<TPanel>(form_, form_, nullptr, 8, 100, 300, 48);
    Put<TTrackBar>(form_, panel, nullptr, 46, 5, 150, 33);
    Put<TTrackBar>(form_, panel, nullptr, 46, 5, 150, 33);
    EXPECT_THAT(layout::OverlappingSiblings(form_), ElementsAre(HasSubstr("TPanel at 8,100 300x48 > TTrackBar")));
}

// What hides nothing is not an overlap: frames sharing one line, a
// neighbour reaching into a track bar's clear ends, a control on the
// blank inside of a group box above it. The same placements a little
// further in are.
TEST_F(LayoutChecksTest, OverlapsThatHideNothing)
{
    const auto overlaps = [&] { return layout::OverlappingSiblings(form_); };
    auto* edit = Put<TEdit>(form_, form_, nullptr, 0, 9, 30, 24);
    auto* button = Put<TButton>(form_, form_, "=", 29, 9, 21, 21);
    EXPECT_THAT(overlaps(), IsEmpty());
    button->SetLeft(28);
    EXPECT_THAT(overlaps(), SizeIs(1u));
    button->SetLeft(29);

    auto* bar = Put<TTrackBar>(form_, form_, nullptr, 46, 5, 150, 33);
    EXPECT_THAT(overlaps(), IsEmpty());  // the button reaches 4 pixels into the bar's clear end
    bar->SetLeft(40);
    EXPECT_THAT(overlaps(), ElementsAre(HasSubstr("TTrackBar")));
    delete bar;
    delete edit;
    delete button;

    auto* group = Put<TRadioGroup>(form_, form_, "Camera Mode ", 4, 100, 314, 78);
    for (const char* item : {"Full Resolution", "Fast Scan", "HDR Scan"}) group->Items()->Add(item);
    auto* hdr = Put<TButton>(form_, form_, "HDR...", 236, 122, 74, 24);
    EXPECT_THAT(overlaps(), IsEmpty());
    hdr->SetLeft(20);  // over the items
    EXPECT_THAT(overlaps(), ElementsAre(HasSubstr("TRadioGroup \"Camera Mode \"")));
    hdr->SetBounds(236, 96, 74, 24);  // over the caption line
    EXPECT_THAT(overlaps(), SizeIs(1u));
    hdr->SetBounds(236, 122, 74, 24);
    group->BringToFront();  // the group now hides the button
    EXPECT_THAT(overlaps(), SizeIs(1u));
}
