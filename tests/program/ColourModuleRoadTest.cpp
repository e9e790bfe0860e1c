// Roads of the colour module through the whole program: the station
// connects to the wheel on the port its preferences name, and the live
// view's keep-alive reaches the wheel; a wheel that stops reading never
// holds the live view.
#include "ProgramFixture.h"

#include <algorithm>

#include "app/digitallumora.h"
#include "support/SimWheel.h"

namespace {

using program::ProgramFixture;

constexpr const char* kDropped = "Filter wheel port is not taking data: keep-alive dropped";
// Twelve frames from one keep-alive to the next: two dozen hold at least two.
constexpr std::uint64_t kFramesForTwoKeepAlives = 25;

class ColourModuleRoadTest : public ProgramFixture {
protected:
    std::size_t DroppedLines() const
    {
        const std::vector<String> lines = LogLines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), String(kDropped)));
    }

    ScopedSerialDir serialDir_;
};

TEST_F(ColourModuleRoadTest, WheelThatStopsReadingLosesKeepAlivesButNeverHoldsTheLiveView)
{
    SimWheel wheel(5, SimWheelOptions::Deaf());
    ASSERT_TRUE(wheel.Ok());
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().ColorComPort(5).ColorModuleEnabled(true));

    ASSERT_EQ(Run([&] {
                  // The start-up search finds no answer and leaves the link
                  // at the configured port.
                  ASSERT_TRUE(WaitForPortSearch());
                  ASSERT_TRUE(Capture->FilterWheel.connected);
                  ASSERT_TRUE(FillLine(Capture->FilterWheel.link));
                  const std::uint64_t start = FramesShown();
                  ASSERT_TRUE(WaitUntil([&] { return FramesShown() >= start + kFramesForTwoKeepAlives; }));
                  EXPECT_EQ(DroppedLines(), 1u);
                  ExpectLit(ShownView(), "live view");

                  // Listening again, the wheel hears the next keep-alive.
                  wheel.SetDeaf(false);
                  EXPECT_TRUE(WaitUntil([&] { return wheel.Commands() >= 1; }));
                  EXPECT_EQ(wheel.Position(), 'C');
                  EXPECT_EQ(DroppedLines(), 1u);
                  CloseBox();
              }),
              0);
    EXPECT_EQ(WrittenPrefs().Line(30), "5");
    // The station let go of the port when it ended.
    CSimpleLink after;
    EXPECT_TRUE(after.Open(5, 9600));
}

}  // namespace
