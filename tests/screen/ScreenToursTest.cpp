// Every window an operator can open, in both camera families and every
// camera mode, on a real desktop: each lies inside the work area when it
// shows, and each modal window, dialog and box opens above the window it
// was opened from.
#include "ScreenFixture.h"

#include <ostream>

#include "app/digitallumora.h"
#include "platform/vcl/Testing.h"
#include "windows/AboutFrm.h"
#include "windows/HistogramFrm.h"
#include "windows/IntegrationFrm.h"
#include "windows/PrefFrm.h"
#include "windows/PreviewFrm.h"
#include "windows/QuickPrefFrm.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

namespace {

using screen::ScreenFixture;

struct TourCase {
    const char* name;
    const char* cameras;  // HALVORN_CAMERAS
    int cameraMode;       // 0 "Full Resolution", 1 "Fast Scan", 2 "HDR Scan"
};
// ctest names a case by what this prints; the default would print the
// struct's bytes, pointers among them, so the names would change from run
// to run.
void PrintTo(const TourCase& c, std::ostream* os) { *os << c.name; }


class Tour : public ScreenFixture, public ::testing::WithParamInterface<TourCase> {};

// (A short image folder: its path is shown in the quick preferences.)
TEST_P(Tour, EveryWindowAndDialog)
{
    const TourCase& tour = GetParam();
    UseCameras(tour.cameras);
    WritePrefs(DefaultPrefs().ImageFolder(ShortImageFolder()).ShowQuickPrefs(true).ShowSaveDialog(true).ShowPreviewAfterSave(
        true));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(Capture->CameraRunning);
                  const bool tis = Capture->CameraType == 2;
                  ASSERT_TRUE(SetupAlt->Visible());
                  ASSERT_TRUE(QuickPref->Visible());
                  ExpectWindowsWhole("at the start");
                  if (tour.cameraMode != 0) {
                      vcl::testing::UserChoose(SetupAlt->RadioGroup1, tour.cameraMode);
                      ExpectWindowsWhole("in the camera mode");
                  }

                  // The HDR Control window, as each family opens it.
                  if (!WDRForm->Visible()) {
                      if (tis)
                          Click(SetupAlt->HDRButton);
                      else
                          Choose(Capture->HD1);
                  }
                  ASSERT_TRUE(WDRForm->Visible());
                  ExpectWindowsWhole("HDR Control");
                  Click(WDRForm->Button1);  // "End HDR"
                  // Shown again, it goes under the control panel.
                  if (tis)
                      Click(SetupAlt->HDRButton);
                  else
                      Choose(Capture->HD1);
                  ExpectWindowsWhole("HDR Control again");
                  Click(WDRForm->Button1);

                  if (!tis) {
                      Choose(Capture->Histogram1);
                      ASSERT_TRUE(HistogramForm->Visible());
                      ExpectWindowsWhole("Histogram");
                      Choose(Capture->Integration1);
                      ASSERT_TRUE(Integration->Visible());
                      ExpectWindowsWhole("Integration");
                  }

                  RealDialogs real;
                  WhenModalUp([&](QWidget* about) {
                      EXPECT_EQ(about, WindowOf(AboutForm));
                      ExpectWindowsWhole("About");
                      ExpectAbove(about, WindowOf(Capture), "About over the main window");
                  });
                  Choose(Capture->About1);

                  WhenModalUp([&](QWidget* prefs) {
                      EXPECT_EQ(prefs, WindowOf(PrefForm));
                      ExpectWindowsWhole("Preferences");
                      // The "Video" page, whose tab is hidden, as its controls
                      // stand for this camera family.
                      PrefForm->PageControl1->SetActivePage(PrefForm->TabSheet2);
                      ExpectLaidOut("the Preferences' Video page");
                      PrefForm->PageControl1->SetActivePage(PrefForm->TabSheet1);
                      ExpectAbove(prefs, WindowOf(Capture), "Preferences over the main window");
                      WhenModalUp([&](QWidget* chooser) {
                          ExpectWindowsWhole("folder chooser of the Preferences");
                          ExpectAbove(chooser, prefs, "folder chooser over the Preferences");
                      });
                      Click(PrefForm->Button1);  // "Browse"
                      Click(PrefForm->CancelButton);
                  });
                  Choose(Capture->Preferences1);
                  EXPECT_FALSE(PrefForm->Visible());
                  // Ctrl+P typed into the stay-on-top control panel.
                  WhenModalUp([&](QWidget* prefs) {
                      ExpectAbove(prefs, WindowOf(SetupAlt), "Preferences over the control panel");
                      Click(PrefForm->CancelButton);
                  });
                  vcl::testing::UserActivate(SetupAlt);
                  vcl::testing::UserKeyDown(SetupAlt, 'P', TShiftState{ssCtrl});
                  vcl::testing::UserKeyUp(SetupAlt, 'P', TShiftState{ssCtrl});
                  EXPECT_FALSE(PrefForm->Visible());

                  WhenModalUp([&](QWidget* chooser) {
                      ExpectWindowsWhole("folder chooser of the quick preferences");
                      ExpectAbove(chooser, WindowOf(QuickPref), "folder chooser over the quick preferences");
                  });
                  vcl::testing::UserActivate(QuickPref);
                  Click(QuickPref->ChangeSaveBtn);  // "Browse"

                  if (tour.cameraMode == 0) {
                      WhenModalUp([&](QWidget* dialog) {
                          ExpectWindowsWhole("Save As");
                          ExpectAbove(dialog, WindowOf(SetupAlt), "Save As over the control panel");
                      });
                      vcl::testing::UserActivate(SetupAlt);
                      Click(SetupAlt->Panel3);  // "Save..."
                      if (tis) {
                          // A cancelled dialog still shows the snapshot.
                          ASSERT_TRUE(Preview->Visible());
                          ExpectWindowsWhole("Preview");
                          Click(Preview->Button1);
                      }
                  }
                  CloseBox();
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Cameras, Tour,
                         ::testing::Values(TourCase{"XimeaFullResolution", "ximea", 0},
                                           TourCase{"XimeaFastScan", "ximea", 1}, TourCase{"XimeaHdrScan", "ximea", 2},
                                           TourCase{"ImagingSourceFullResolution", "tis", 0},
                                           TourCase{"ImagingSourceFastScan", "tis", 1},
                                           TourCase{"ImagingSourceHdrScan", "tis", 2}),
                         [](const ::testing::TestParamInfo<TourCase>& info) { return info.param.name; });

}  // namespace
