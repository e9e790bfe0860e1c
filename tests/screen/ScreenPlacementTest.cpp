// Where the station puts its stay-on-top windows, on a real desktop: at
// camera start, in both camera families, the quick-preferences strip, the
// control panel and the HDR Control window (however it comes up) lie
// clear of the main window's menu bar and of each other's controls, as the
// window manager stacks them, and inside the work area.
#include "ScreenFixture.h"

#include <ostream>

#include "app/digitallumora.h"
#include "platform/vcl/Testing.h"
#include "windows/PrefFrm.h"
#include "windows/QuickPrefFrm.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

namespace {

using screen::ScreenFixture;

struct PlacementCase {
    const char* name;
    const char* cameras;
};
// ctest names a case by what this prints.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class ScreenPlacementTest : public ScreenFixture, public ::testing::WithParamInterface<PlacementCase> {
protected:
    // Everything up now: inside the work area, and no window over a
    // control of another (the live view is floated over by design).
    void ExpectClear(const std::string& step)
    {
        ExpectOnScreen(step);
        ExpectNothingCovered(step, {Capture->ScrollBox1});
    }
    // The strip lies below the main window's whole menu bar, not only clear
    // of its entries.
    void ExpectStripBelowTheMenuBar(const std::string& step)
    {
        SCOPED_TRACE(step);
        Settle();
        const screen::XFrame main = FrameOf(Capture);
        const screen::XFrame strip = FrameOf(QuickPref);
        ASSERT_TRUE(main.viewable && strip.viewable);
        EXPECT_GE(strip.frame.y, main.client.y + Capture->MenuHeight())
            << "strip " << screen::Describe(strip.frame) << ", main window's client " << screen::Describe(main.client);
    }
};

TEST_P(ScreenPlacementTest, NoWindowCoversTheMenuBarOrAnotherWindowsControls)
{
    UseCameras(GetParam().cameras);
    WritePrefs(DefaultPrefs().ShowQuickPrefs(true));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(Capture->CameraRunning);
                  const bool tis = Capture->CameraType == 2;
                  ASSERT_TRUE(SetupAlt->Visible());
                  ASSERT_TRUE(QuickPref->Visible());
                  ExpectClear("at camera start");
                  ExpectStripBelowTheMenuBar("at camera start");

                  // The Preferences' "Save" places the strip anew, whether it
                  // is up or turned on again.
                  UsePreferences({}, true);
                  ASSERT_TRUE(QuickPref->Visible());
                  ExpectClear("Preferences saved with the strip up");
                  ExpectStripBelowTheMenuBar("Preferences saved with the strip up");
                  UsePreferences([] { PrefForm->QuickPrefCheck->SetChecked(false); }, true);
                  EXPECT_FALSE(QuickPref->Visible());
                  UsePreferences([] { PrefForm->QuickPrefCheck->SetChecked(true); }, true);
                  ASSERT_TRUE(QuickPref->Visible());
                  ExpectClear("strip turned on in the Preferences");
                  ExpectStripBelowTheMenuBar("strip turned on in the Preferences");

                  // The HDR Control window, each way it comes up.
                  Choose(Capture->HD1);  // its first show
                  ASSERT_TRUE(WDRForm->Visible());
                  ExpectClear("Setup > HDR Controls...");
                  Click(WDRForm->Button1);  // "End HDR"
                  Choose(Capture->HD1);     // a later show
                  ASSERT_TRUE(WDRForm->Visible());
                  ExpectClear("Setup > HDR Controls... again");
                  Click(WDRForm->Button1);
                  if (tis) {
                      Click(SetupAlt->HDRButton);  // "HDR..."
                      ASSERT_TRUE(WDRForm->Visible());
                      ExpectClear("HDR...");
                      Click(WDRForm->Button1);
                      vcl::testing::UserChoose(SetupAlt->RadioGroup1, 2);  // "HDR Scan"
                      ASSERT_TRUE(WDRForm->Visible());
                      ExpectClear("HDR Scan");
                      vcl::testing::UserChoose(SetupAlt->RadioGroup1, 0);
                      EXPECT_FALSE(WDRForm->Visible());
                  }
                  CloseBox();
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Cameras, ScreenPlacementTest,
                         ::testing::Values(PlacementCase{"ImagingSource", "tis"}, PlacementCase{"Ximea", "ximea"}),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

}  // namespace
