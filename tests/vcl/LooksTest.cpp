// How windows and controls look from their first show on: the layout a
// window makes in its resize handler, track bar ticks, disabled captions
// and the one font everything is drawn in.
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
