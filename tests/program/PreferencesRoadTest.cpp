// Roads of the preferences file through the whole program: what a run reads
// from a damaged file and writes back at its end, what a run in which no
// camera started writes back, and a termination request ending a run with a
// live camera as the close box does.
#include "ProgramFixture.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <string>

#include "app/digitallumora.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/xiapi/xiSim.h"
#include "windows/SetupAltForm.h"

namespace {

using program::ProgramFixture;

class PreferencesRoadTest : public ProgramFixture {};

TEST_F(PreferencesRoadTest, GarbageOnLineSixSurvivesARunWithEveryOtherLineIntact)
{
    UseCameras("ximea");
    // Away from the built-in values on every line a run does not change by
    // itself; 11 to 13 lie on the control panel's slider steps, so the
    // camera takes them and the exit save gives them back unchanged.
    program::PrefsFile prefs = DefaultPrefs()
                                   .SaveType(1)
                                   .FilePrefix("Run 7_")
                                   .FileNumber(4000000000u)
                                   .AutoIncrement(false)
                                   .PauseLiveOnSave(false)
                                   .FlipVertical(true)
                                   .FlipHorizontal(true)
                                   .ExpandExposureRange(true)
                                   .SavedExposureUs(250038)
                                   .SavedGainTenths(60)
                                   .SavedGammaThousandths(800)
                                   .ExposureHighlight(true)
                                   .HighlightHigh(200)
                                   .HighlightLow(10)
                                   .SaveRawCopy(true)
                                   .PreRecordFrames(12)
                                   .MaxRecordSeconds(3600)
                                   .EnforceMaxRecordTime(true)
                                   .TimeLapseSkip(5)
                                   .RotateView(true)
                                   .ColorComPort(7)
                                   .FastScanColorSave(true)
                                   .FastScanExposureMs(120)
                                   .ShowPreviewAfterSave(false)
                                   .PreviewAutoCloseMs(5000);
    prefs.SetLine(6, "garbage");
    WritePrefs(prefs);

    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  EXPECT_GE(LogLinesContaining("line 6 of " + PrefsPath().string() + " cannot be read"), 1u);
                  CloseBox();
              }),
              0);

    // Line 6 holds the built-in value (the save dialog shown); every other
    // line is as it was.
    prefs.ShowSaveDialog(true);
    EXPECT_EQ(PrefsBytes(), prefs.Bytes());
}

// A run in which no camera started never put the stored exposure, gain,
// gamma and range on the control panel, so the file keeps what it read,
// whether the run ends by the close box or the Preferences window's "Save"
// stores the preferences first. A start that fails part-way has already
// moved the sliders (the Ximea start sets the gamma, that of The Imaging
// Source the ranges of all three).
TEST_F(PreferencesRoadTest, ARunWithoutACameraWritesBackTheCameraValuesItRead)
{
    struct Start {
        const char* name;
        const char* cameras;
        std::function<void()> fail;
    };
    const Start starts[] = {
        {"no camera", "none", [] {}},
        {"the Ximea start fails", "ximea", [] { xisim::FailCall("xiStartAcquisition", XI_PARAM_REFUSED); }},
        {"the start of The Imaging Source fails", "tis", [] { tissim::FailCall("IC_StartLive", IC_ERROR); }},
    };
    // Off the slider steps and away from the form's 0.4 s, 2 dB and gamma 1.
    const program::PrefsFile prefs = DefaultPrefs()
                                         .ExpandExposureRange(true)
                                         .SavedExposureUs(250000)
                                         .SavedGainTenths(60)
                                         .SavedGammaThousandths(1500)
                                         .ShowSaveDialog(false);
    for (const Start& start : starts) {
        for (const bool preferencesSave : {false, true}) {
            SCOPED_TRACE(std::string(start.name) + (preferencesSave ? ", Preferences \"Save\"" : ", close box"));
            UseCameras(start.cameras);
            start.fail();
            WritePrefs(prefs);
            ASSERT_EQ(Run([&] {
                          EXPECT_EQ(Capture->CameraRunning, 0);
                          EXPECT_TRUE(SetupAlt->StaticTextCamNotConnected->Visible());
                          if (preferencesSave) {
                              UsePreferences({}, true);
                              EXPECT_EQ(PrefsBytes(), prefs.Bytes());
                          }
                          CloseBox();
                      }),
                      0);
            EXPECT_EQ(PrefsBytes(), prefs.Bytes());
        }
    }
}

TEST_F(PreferencesRoadTest, ATerminationRequestSavesAndClosesTheLiveCameraAsTheCloseBoxDoes)
{
    UseCameras("ximea");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        WritePrefs(DefaultPrefs().FileNumber(7).ShowSaveDialog(false).PauseLiveOnSave(false));
        ASSERT_EQ(Run([&] {
                      ASSERT_TRUE(WaitForFrameShown());
                      ASSERT_TRUE(PressS());
                      ASSERT_GT(xisim::OpenHandles(), 0);
                      // The handler only notes the request; the station closes
                      // from its message loop, before the road goes on.
                      ASSERT_EQ(::raise(signal), 0);
                      ASSERT_TRUE(WaitUntil([] { return Application->Terminated(); }));
                      EXPECT_EQ(xisim::OpenHandles(), 0);
                      EXPECT_EQ(GrabThreadData.GrabRunning.load(), 0);
                      EXPECT_EQ(WrittenPrefs().Line(4), "8");
                  }),
                  0);
        EXPECT_EQ(WrittenPrefs().Line(4), "8");
        EXPECT_EQ(SavedFiles(), std::vector<std::string>{"Halvorn_7.tif"});
        std::filesystem::remove(ImageFolder() / "Halvorn_7.tif");
    }
    // The program's end gives the signals back their earlier handling.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
