// A desktop of two monitors (1920 x 1080 with the task bar, and 1280 x 1024
// to its right, one root window; see CMakeLists.txt): a window the program
// places on the second monitor, or the operator moves there, stays there
// when it is shown again, kept inside the second monitor's work area, not
// pulled back to the first; the main window is maximised on the first.
#include "ScreenFixture.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/digitallumora.h"
#include "windows/HistogramFrm.h"

namespace {

using screen::Describe;
using screen::ScreenFixture;
using screen::XDesktopReader;
using screen::XFrame;
using screen::XRect;

class TwoMonitorsScreenTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        ASSERT_NE(screen::Desktop(), nullptr);
        ASSERT_TRUE(screen::Desktop()->SecondMonitor()) << "run with --monitor=WIDTHxHEIGHT";
        second_ = *screen::Desktop()->SecondMonitor();
    }

    XRect second_;
};

TEST_F(TwoMonitorsScreenTest, TheDesktopHasBothMonitors)
{
    // What Qt sees of it: two screens, the first the primary one.
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* primary = QGuiApplication::primaryScreen();
    EXPECT_EQ(primary->geometry(), QRect(0, 0, screen::Desktop()->Width(), screen::Desktop()->Height()));
    QScreen* other = QGuiApplication::screens().at(QGuiApplication::screens().at(0) == primary ? 1 : 0);
    EXPECT_EQ(other->geometry(), QRect(second_.x, second_.y, second_.width, second_.height));
}

TEST_F(TwoMonitorsScreenTest, WindowsStayOnTheSecondMonitor)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs());
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(Capture->CameraRunning);
                  XDesktopReader x(screen::Desktop()->Display());
                  ASSERT_TRUE(x.Ok());
                  // The main window is maximised on the first monitor: its
                  // frame is that monitor's work area (above the task bar).
                  Settle();
                  EXPECT_EQ(Describe(FrameOf(Capture).frame),
                            Describe(XRect{0, 0, screen::Desktop()->Width(),
                                           screen::Desktop()->Height() - screen::VirtualDesktop::kTaskBarHeight}));
                  ExpectModelIsShown(Capture, "the main window");

                  Choose(Capture->Histogram1);
                  ASSERT_TRUE(HistogramForm->Visible());
                  const int width = HistogramForm->Width();
                  const int height = HistogramForm->Height();

                  // Placed by the program at x 2100 on the second monitor.
                  {
                      SCOPED_TRACE("placed at x 2100");
                      HistogramForm->Hide();
                      HistogramForm->SetBounds(2100, 200, width, height);
                      HistogramForm->Show();
                      Settle();
                      EXPECT_EQ(HistogramForm->BoundsRect(), Bounds(2100, 200, width, height));
                      EXPECT_EQ(FrameOf(HistogramForm).client.x, 2100 + TForm::FrameSide);
                      ExpectModelIsShown(HistogramForm, "placed at x 2100");
                  }
                  // Placed partly below the second monitor: kept inside it.
                  {
                      SCOPED_TRACE("placed below the second monitor's bottom");
                      HistogramForm->Hide();
                      HistogramForm->SetBounds(2100, second_.Bottom() - height / 2, width, height);
                      HistogramForm->Show();
                      ExpectModelIsShown(HistogramForm, "placed below");
                      // Moved up just far enough (the frame the window
                      // manager drew, or the model's before it was known),
                      // not across.
                      EXPECT_EQ(HistogramForm->Left(), 2100);
                      EXPECT_LE(HistogramForm->Top(), second_.Bottom() - height + 3);
                      const XFrame f = FrameOf(HistogramForm);
                      EXPECT_GE(f.frame.x, second_.x);
                      EXPECT_GE(f.frame.y, second_.y);
                      EXPECT_LE(f.frame.Bottom(), second_.Bottom());
                  }
                  // Moved there by the operator, closed and opened again.
                  {
                      const XFrame before = FrameOf(HistogramForm);
                      const XRect put{second_.x + 400, 300, before.client.width, before.client.height};
                      ASSERT_NO_FATAL_FAILURE(
                          ExpectShownAgainWherePut(x, HistogramForm, Capture->Histogram1, put, "moved by the operator"));
                  }
                  // Moved across the monitors' edge, mostly on the second and
                  // a little past its bottom: where the operator put it.
                  {
                      const XFrame before = FrameOf(HistogramForm);
                      const XRect put{second_.x - 100, second_.Bottom() - before.client.height + 50, before.client.width,
                                      before.client.height};
                      ASSERT_NO_FATAL_FAILURE(
                          ExpectShownAgainWherePut(x, HistogramForm, Capture->Histogram1, put, "moved across the edge"));
                  }
                  CloseBox();
              }),
              0);
}

}  // namespace
