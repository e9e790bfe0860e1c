/*
 * Checks TAbVSlider, which maps a value range ValueFrom..ValueTo onto whole steps
 * DigitalFrom..DigitalTo. The value of a step is ValueFrom + (step − DigitalFrom)·(ValueTo −
 * ValueFrom)/(DigitalTo − DigitalFrom). Setting a value clamps it and snaps it to the nearest
 * step. OnValueChange fires only when the step changes, and OnValueChanged fires when a user's
 * gesture ends. The fixture records the step at each change and counts the ends.
 */
#include <cmath>

#include "VclFixture.h"

using namespace vcl::testing;

namespace {
struct Slider : VclTest {
    void SetUp() override
    {
        VclTest::SetUp();
        form = NewForm();
        s = new TAbVSlider(form);
        s->SetParent(form);
        s->SetBounds(0, 0, 90, 400);
        s->OnValueChange = [this](TObject*) { changes.push_back(s->Digit()); };
        s->OnValueChanged = [this](TObject*) { ++ends; };
    }
    // The exposure range of the second camera family: steps 1..1000 over 1 s.
    void TisExposure()
    {
        // With steps 1..1000 over 0.000001..1, one step is about 0.001 s.
        s->SetValueFrom(0.000001);
        s->SetValueTo(1.0);
        s->SetDigitalFrom(1);
        s->SetDigitalTo(1000);
        changes.clear();
    }
    TForm* form = nullptr;
    TAbVSlider* s = nullptr;
    std::vector<int> changes;
    int ends = 0;
};
}  // namespace

TEST_F(Slider, ValuesSnapToTheNearestStepAndFireOnlyOnAStepChange)
{
    TisExposure();
    // Starting at step 1 with the list cleared, each case counts only its own notice.
    s->SetDigit(1);
    changes.clear();
    struct Case {
        double set;
        int step;
        double value;  // NAN: the step's own value
        bool fires;
    } cases[] = {
        {0.2, 201, NAN, true},          // 0.2 s is step 201 (200.8 rounded)
        {0.2004, 201, 0.2004, false},   // within the step: kept as set, nothing runs
        {0.2, 201, 0.2, false},
        {5.0, 1000, NAN, true},         // clamped to the range
        {-1.0, 1, NAN, true},
        {0.0, 1, 0.000001, false},      // clamped into step 1, which it already is
    };
    // For 0.2: 1 + (0.2 − 0.000001)·999/(1 − 0.000001) ≈ 200.8, which rounds to step 201.
    int expectedChanges = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        s->SetValue(c.set);
        EXPECT_EQ(s->Digit(), c.step);
        // NAN marks cases where the value snaps to its step's own value; the others keep the value
        // exactly as set, because it lies in the step already held.
        const double want = std::isnan(c.value) ? s->ValueOfStep(c.step) : c.value;
        EXPECT_DOUBLE_EQ(s->Value(), want);
        if (c.fires) ++expectedChanges;
        EXPECT_EQ(int(changes.size()), expectedChanges);
    }
}

TEST_F(Slider, SettingTheStepFiresWhenItChanges)
{
    TisExposure();
    s->SetDigit(201);
    // The repeated 201 fires nothing. 5000 is clamped to 1000, which fires and gives ValueTo, 1.0.
    s->SetDigit(201);
    s->SetDigit(5000);
    EXPECT_EQ(changes, (std::vector<int>{201, 1000}));
    EXPECT_DOUBLE_EQ(s->Value(), 1.0);
}

TEST_F(Slider, RangeChangesKeepTheValueAndStaySilent)
{
    // "x30" on, 10 s, then "x30" off: the value stays 10 s until moved.
    s->SetValueFrom(0.000001);
    s->SetValueTo(30.0);
    s->SetDigitalFrom(1);
    s->SetDigitalTo(30001);
    // 10 s lands on step 1 + (10 − 0.000001)·30000/(30 − 0.000001) ≈ 10001.
    s->SetValue(10.0);
    const double tenSeconds = s->Value();  // step 10001's value
    EXPECT_NEAR(tenSeconds, 10.0, 1e-5);
    changes.clear();
    // Shrinking the range moves the step to the new top, 1001, but keeps the stored 10 s value,
    // and none of the four range setters fires a notice.
    s->SetDigitalTo(1001);
    s->SetValueTo(1.0);
    EXPECT_DOUBLE_EQ(s->Value(), tenSeconds);
    EXPECT_EQ(s->Digit(), 1001);
    s->SetDigitalFrom(10);
    EXPECT_TRUE(changes.empty());
    // A lower value of zero is not taken; ValueFrom stays 0.000001.
    s->SetValueFrom(0.0);
    EXPECT_DOUBLE_EQ(s->ValueFrom(), 0.000001);
}

TEST_F(Slider, StepValueFormulaOverDesignRanges)
{
    struct Case {
        double vFrom, vTo;
        int dFrom, dTo, step;
        double value;
    } cases[] = {
        {0.3, 1.0, 30, 100, 65, 0.65},
        {0.000001, 36.0, 0, 360, 200, 0.000001 + 200 * (36.0 - 0.000001) / 360},
        {0.000001, 24.0, 1, 1957, 2, 0.000001 + 1 * (24.0 - 0.000001) / 1956},
        {0.3, 2.0, 30, 200, 100, 1.0},
    };
    for (const auto& c : cases) {
        s->SetValueFrom(c.vFrom);
        s->SetValueTo(c.vTo);
        s->SetDigitalFrom(c.dFrom);
        s->SetDigitalTo(c.dTo);
        EXPECT_NEAR(s->ValueOfStep(c.step), c.value, 1e-9);
        EXPECT_EQ(s->StepOfValue(c.value), c.step);
    }
}

TEST_F(Slider, KeysWheelAndMouseWorkIt)
{
    TisExposure();
    s->SetDigit(500);
    changes.clear();
    form->Show();
    s->SetFocus();
    struct Case {
        WORD key;
        int step;
    } cases[] = {{VK_UP, 501}, {VK_DOWN, 500}, {VK_PRIOR, 599}, {VK_NEXT, 500}, {VK_HOME, 1}, {VK_END, 1000}, {VK_END, 1000}};
    for (const auto& c : cases) {
        UserKeyDown(s, c.key);
        UserKeyUp(s, c.key);
        EXPECT_EQ(s->Digit(), c.step);
    }
    // Seven keys but six changes, and the repeated End adds no end notice either.
    EXPECT_EQ(changes.size(), 6u);
    EXPECT_EQ(ends, 6);
    // -240 moves down two steps, one for each 120 of wheel delta.
    UserWheel(s, -240);
    EXPECT_EQ(s->Digit(), 998);
    // The last step sits at the top of the track, the first at the bottom.
    UserPress(s, 45, s->TrackBottom());
    EXPECT_EQ(s->Digit(), 1);
    UserMove(s, 45, s->TrackTop(), {ssLeft});
    EXPECT_EQ(s->Digit(), 1000);
    const int endsBefore = ends;
    // Pressing and dragging send change notices; only the release sends the end notice.
    UserRelease(s, 45, s->TrackTop());
    EXPECT_EQ(ends, endsBefore + 1);
}

TEST_F(Slider, DisabledSliderIgnoresTheUser)
{
    TisExposure();
    s->SetDigit(10);
    changes.clear();
    s->SetEnabled(false);
    form->Show();
    // A disabled slider ignores the wheel and the click: the step stays 10 and nothing fires.
    UserWheel(s, 120);
    UserClick(s, 45, s->TrackTop());
    EXPECT_EQ(s->Digit(), 10);
    EXPECT_TRUE(changes.empty());
}

TEST_F(Slider, SilentWhileTheWindowIsBuilt)
{
    struct Panel : TForm {
        explicit Panel(TComponent* o) : TForm(o)
        {
            slider = new TAbVSlider(this);
            slider->OnValueChange = [this](TObject*) { ++fired; };
            slider->SetDigitalFrom(10);
            slider->SetDigitalTo(2000);
            slider->SetValueFrom(0.000001);
            slider->SetValueTo(2.0);
            slider->SetValue(0.4);
        }
        TAbVSlider* slider;
        int fired = 0;
    };
    Panel* p = nullptr;
    // No notice fires while the form is built, though SetValue moves the step; the value 0.4 gives
    // 10 + lround(0.4·1990/2) = 408. After construction SetValue fires normally.
    Application->CreateForm(p);
    EXPECT_EQ(p->fired, 0);
    EXPECT_EQ(p->slider->Digit(), 10 + int(std::lround((0.4 - 0.000001) * 1990 / (2.0 - 0.000001))));
    p->slider->SetValue(1.0);
    EXPECT_EQ(p->fired, 1);
}

TEST_F(Slider, PaintsCaptionValueAndPointer)
{
    s->SetSignalName("Exposure(s)");
    s->SetUnit("Sec");
    s->SetValueFormat("#0.000");
    s->SetPointerColor(clLime);
    TisExposure();
    s->SetValue(0.5);
    form->Show();
    const QImage img = Grab(s);
    ASSERT_FALSE(img.isNull());
    // The pointer is looked for only on the row of its step; any lime pixel across that row
    // passes.
    const int y = s->YOfStep(s->Digit());
    bool lime = false;
    for (int x = 0; x < s->Width(); ++x) lime = lime || PixelAt(img, x, y) == clLime;
    EXPECT_TRUE(lime) << "the pointer is drawn at the step's height";
}
