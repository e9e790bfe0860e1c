// The colour window's word on the filter wheel through the whole program,
// with a simulated wheel on a pseudo-terminal that takes four seconds per
// turn and says "moving" all the while: a turn longer than the window's three
// seconds is an answer, not silence. Only when the wheel says nothing at all
// for three seconds does the window name it as not answering, and it stops
// doing so once the wheel speaks again.
#include "ProgramFixture.h"

#include <chrono>
#include <string>

#include "app/digitallumora.h"
#include "camera/FilterFrm.h"
#include "support/SimWheel.h"
#include "windows/SetupAltForm.h"

namespace {

using program::ProgramFixture;
using Clock = std::chrono::steady_clock;

constexpr auto kTurn = std::chrono::milliseconds(4000);
constexpr std::uint32_t kAnswerMs = 3000;

bool WheelTextShown()
{
    return FilterForm->WheelText->Visible();
}

class SlowWheelRoadTest : public ProgramFixture {
protected:
    ScopedSerialDir serialDir_;
};

TEST_F(SlowWheelRoadTest, ATurnLongerThanThreeSecondsIsAnAnswerAndSilenceIsNamedAfterThreeSeconds)
{
    SimWheelOptions options;
    options.moveTime = kTurn;
    SimWheel wheel(4, options);
    ASSERT_TRUE(wheel.Ok());
    UseCameras("ximea");
    UseRealClock();  // the window judges the wheel by the real clock
    WritePrefs(DefaultPrefs().ColorModuleEnabled(true).ColorComPort(4));

    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  ASSERT_TRUE(WaitForPortSearch());
                  ASSERT_TRUE(Capture->FilterWheel.connected);
                  const CFilterWheel& station = Capture->FilterWheel;
                  bool shown = false;

                  // The turn to green as the window opens, and the turn to
                  // blue after "Begin Capture": each reports moving for
                  // longer than three seconds.
                  Click(SetupAlt->Panel6);  // "Save Color"
                  ASSERT_TRUE(FilterForm->Visible());
                  const Clock::time_point greenAsked = Clock::now();
                  ASSERT_TRUE(WaitUntil([&] {
                      shown = shown || WheelTextShown();
                      return FilterForm->Button7->Enabled();
                  }));
                  EXPECT_GT(Clock::now() - greenAsked, std::chrono::milliseconds(kAnswerMs));
                  EXPECT_FALSE(shown) << "during the turn to green";
                  PressKey('s');  // "Begin Capture"
                  ASSERT_TRUE(WaitUntil([&] {
                      shown = shown || WheelTextShown();
                      return ColorSequenceState == 6;
                  }));
                  const Clock::time_point blueAsked = Clock::now();
                  ASSERT_TRUE(WaitUntil([&] {
                      shown = shown || WheelTextShown();
                      return ColorSequenceState >= 7;
                  }));
                  EXPECT_GT(Clock::now() - blueAsked, std::chrono::milliseconds(kAnswerMs));
                  EXPECT_FALSE(shown) << "during the turn to blue";

                  // On the way to red the wheel falls silent: named once it
                  // has said nothing for three seconds, never before.
                  ASSERT_TRUE(WaitUntil([&] {
                      shown = shown || WheelTextShown();
                      return ColorSequenceState == 10;
                  }));
                  EXPECT_FALSE(shown);
                  wheel.SetSilent(true);
                  std::uint32_t quietWhenShown = 0;
                  ASSERT_TRUE(WaitUntil([&] {
                      if (!WheelTextShown())
                          return false;
                      quietWhenShown = GetTickCount() - station.statusTick;
                      return true;
                  }));
                  EXPECT_GE(quietWhenShown, kAnswerMs);
                  EXPECT_EQ(FilterForm->WheelText->Caption(), "Filter wheel not answering on COM4");
                  EXPECT_EQ(ColorSequenceState, 10);

                  // Heard again: the text goes and the capture ends.
                  wheel.SetSilent(false);
                  ASSERT_TRUE(WaitUntil([] { return FilterForm->Button5->Enabled(); }));
                  EXPECT_FALSE(WheelTextShown());
                  Click(FilterForm->Button4);  // "Exit"
                  CloseBox();
              }),
              0);
}

}  // namespace
