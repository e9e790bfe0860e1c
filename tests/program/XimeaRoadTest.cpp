// Roads of a Ximea camera through the whole program: start-up from a
// preferences file, live view, 's', the saved files, the preferences
// written at exit, and a restart from them.
#include "ProgramFixture.h"

#include <string>
#include <vector>

#include "app/digitallumora.h"
#include "platform/xiapi/xiSim.h"
#include "windows/SetupAltForm.h"

namespace {

using program::Picture;
using program::ProgramFixture;
using program::Turn;

constexpr std::uint32_t kSensorWidth = 4904;
constexpr std::uint32_t kSensorHeight = 3280;

class XimeaRoadTest : public ProgramFixture {};

TEST_F(XimeaRoadTest, Mono8SavedWithoutTheDialogAndAgainAfterARestart)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().FileNumber(7).ShowSaveDialog(false).PauseLiveOnSave(false));

    for (std::uint32_t number : {7u, 8u}) {
        SCOPED_TRACE(number == 7 ? "first run" : "restarted from the file the first run wrote");
        ASSERT_EQ(Run([&] {
                      ASSERT_TRUE(WaitForFrameShown());
                      const Picture view = ShownView();
                      EXPECT_EQ(view.width, kSensorWidth);
                      EXPECT_EQ(view.height, kSensorHeight);
                      ExpectLit(view, "live view");
                      EXPECT_EQ(MatchScene(view).turn, Turn::None);
                      ASSERT_TRUE(PressS());
                      CloseBox();
                  }),
                  0);
        const std::string name = "Halvorn_" + std::to_string(number) + ".tif";
        const Picture tif = ReadImage(name);
        ASSERT_TRUE(tif.Ok()) << tif.error;
        EXPECT_EQ(tif.width, kSensorWidth);
        EXPECT_EQ(tif.height, kSensorHeight);
        EXPECT_EQ(tif.bitsPerSample, 8);
        EXPECT_EQ(tif.orientation, 1);
        ExpectLit(tif, name);
        const program::SceneMatch match = MatchScene(tif);
        EXPECT_EQ(match.turn, Turn::None);
        EXPECT_GT(match.correlation, 0.9);
        EXPECT_EQ(WrittenPrefs().Line(4), std::to_string(number + 1));
    }
    EXPECT_EQ(SavedFiles(), (std::vector<std::string>{"Halvorn_7.tif", "Halvorn_8.tif"}));
}

}  // namespace
