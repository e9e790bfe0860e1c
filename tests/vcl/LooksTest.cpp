// How windows and controls look from their first show on: the layout a
// window makes in its resize handler, track bar ticks, disabled captions
// and the one font everything is drawn in.
#include <QApplication>
#include <QFontInfo>
#include <QMenuBar>
#include <QSlider>
#include <QWidget>
#include <vector>

#include "VclFixture.h"

using namespace vcl::testing;

namespace {

// A window that lays itself out in its resize handler, built as the
// application builds its windows (nothing fires while it is built).
struct SelfLaying : TForm {
    explicit SelfLaying(TComponent* owner) : TForm(owner)
    {
        SetClientWidth(380);
        SetClientHeight(414);
        bar = new TTrackBar(this);
        bar->SetParent(this);
        bar->SetBounds(46, 5, 150, 33);
        OnResize = [this](TObject*) {
            events.push_back("resize " + std::to_string(ClientWidth()) + "x" + std::to_string(ClientHeight()));
            bar->SetWidth(ClientWidth() / 2);
        };
        OnShow = [this](TObject*) { events.push_back("show"); };
    }
    TTrackBar* bar;
    std::vector<std::string> events;
};

}  // namespace

// The resize handler runs when the window first takes its size, before
// its show handler, so its layout holds from the first show; later shows
// at the same size run only the show handler.
TEST_F(VclTest, AWindowGetsItsResizeAtItsFirstShow)
{
    SelfLaying* form = nullptr;
    Application->CreateForm(form);
    EXPECT_TRUE(form->events.empty());
    EXPECT_EQ(form->bar->Width(), 150);

    form->Show();
    EXPECT_EQ(form->events, (std::vector<std::string>{"resize 380x414", "show"}));
    EXPECT_EQ(form->bar->Width(), 190);

    form->Hide();
    form->Show();
    EXPECT_EQ(form->events, (std::vector<std::string>{"resize 380x414", "show", "show"}));
    form->SetClientWidth(500);
    EXPECT_EQ(form->events.back(), "resize 500x414");
}

// Shown maximised, the window has its maximised size by the time its
// resize and show handlers run: what they lay out from it is what the
// operator sees.
TEST_F(VclTest, AMaximisedWindowHasItsSizeBeforeItsShowHandler)
{
    SelfLaying* form = nullptr;
    Application->CreateForm(form);
    form->SetWindowState(wsMaximized);
    int heightAtShow = 0;
    form->OnShow = [&](TObject*) { heightAtShow = form->Height(); };
    form->Show();
    EXPECT_EQ(heightAtShow, 1040 + 16);
    EXPECT_EQ(form->events, (std::vector<std::string>{"resize 1920x1018"}));
    EXPECT_EQ(form->bar->Width(), 960);
}

namespace {

// Columns of the bar's picture with a dark pixel in its top rows, where a
// bar with ticks above draws them (each tick is a line one pixel wide).
std::vector<int> TickColumns(const QImage& image, int rows)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        bool dark = false;
        for (int y = 0; y < rows && !dark; ++y) dark = qGray(image.pixel(x, y)) < 96;
        if (dark) columns.push_back(x);
    }
    return columns;
}

}  // namespace

// Manual ticks are drawn where they are set, and at both ends, as the
// system's bar does; setting them again (each show of a window does) adds
// nothing. Automatic ticks come every Frequency steps; none with tsNone.
TEST_F(VclTest, TrackBarsDrawTheirOwnTicks)
{
    TForm* form = NewForm();
    auto* bar = new TTrackBar(form);
    bar->SetParent(form);
    bar->SetBounds(46, 5, 150, 33);
    bar->SetMin(0);
    bar->SetMax(127);
    bar->SetPosition(127);
    bar->SetTickStyle(tsManual);
    bar->SetTickMarks(tmTopLeft);
    for (int round = 0; round < 2; ++round)
        for (int t : {32, 64, 96}) bar->SetTick(t);
    EXPECT_EQ(bar->TickValues(), (std::vector<int>{0, 32, 64, 96, 127}));
    form->Show();
    Flush();
    QImage shown = Grab(bar);
    EXPECT_EQ(TickColumns(shown, 4).size(), 5u);

    bar->SetTickStyle(tsAuto);
    bar->SetFrequency(32);
    EXPECT_EQ(bar->TickValues(), (std::vector<int>{0, 32, 64, 96, 127}));
    bar->SetTickStyle(tsNone);
    EXPECT_TRUE(bar->TickValues().empty());
}

// A disabled button's caption is grey, an enabled one's in the font's
// colour; a disabled label is engraved in grey too.
TEST_F(VclTest, DisabledControlsDrawTheirCaptionsGrey)
{
    TForm* form = NewForm();
    auto* button = new TButton(form);
    button->SetParent(form);
    button->SetBounds(16, 16, 185, 25);
    button->SetCaption("Import to Main Screen ");
    auto* label = new TLabel(form);
    label->SetParent(form);
    label->SetBounds(16, 60, 100, 13);
    label->SetCaption("Mode:");
    form->Show();
    // The darkest pixel inside the control, away from any frame.
    const auto darkest = [](TControl* c) {
        const QImage image = Grab(c);
        int least = 255;
        for (int y = 3; y < image.height() - 3; ++y)
            for (int x = 3; x < image.width() - 3; ++x) least = std::min(least, qGray(image.pixel(x, y)));
        return least;
    };
    EXPECT_LT(darkest(button), 40);
    EXPECT_LT(darkest(label), 40);
    button->SetEnabled(false);
    label->SetEnabled(false);
    Flush();
    EXPECT_GE(darkest(button), 100);
    EXPECT_GE(darkest(label), 100);
    button->SetEnabled(true);
    Flush();
    EXPECT_LT(darkest(button), 40);
}

// Every control, the menu bar, menus, dialogs and boxes are drawn in the
// one family the set-up installs, never in another family that happens to
// be on the machine; the desktop's texts at 12 pixels, the controls at
// their own heights. A family that is missing gives the notice to log.
TEST_F(VclTest, OneFontFamilyEverywhere)
{
    EXPECT_EQ(vcl::MissingFontNotice(), "");
    TFont font;
    EXPECT_EQ(QFontInfo(font.ToQFont()).family(), QString::fromLatin1(vcl::kFontFamily));
    EXPECT_EQ(font.ToQFont().pixelSize(), 11);

    const QFont desktop = QApplication::font();
    EXPECT_EQ(QFontInfo(desktop).family(), QString::fromLatin1(vcl::kFontFamily));
    EXPECT_EQ(desktop.pixelSize(), 12);

    TForm* form = NewForm();
    auto* menu = new TMainMenu(form);
    auto* item = new TMenuItem(form);
    item->SetCaption("Actions");
    menu->Items()->Add(item);
    form->SetMenu(menu);
    auto* bar = form->WindowWidget()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(QFontInfo(bar->font()).family(), QString::fromLatin1(vcl::kFontFamily));
    EXPECT_EQ(bar->font().pixelSize(), 12);

    const String notice = vcl::MissingFontNotice("No Such Family Halvorn");
    EXPECT_NE(notice.find("\"No Such Family Halvorn\" is not installed"), String::npos);
}
