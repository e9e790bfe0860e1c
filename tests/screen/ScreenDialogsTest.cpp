// Boxes and dialogs of the stay-on-top windows, on a real desktop: each
// opens above the window it came from, so the operator can answer it, and
// the window works again afterwards.
#include "ScreenFixture.h"

#include <QMessageBox>
#include <gmock/gmock.h>
#include <chrono>
#include <ostream>

#include "app/digitallumora.h"
#include "camera/FilterFrm.h"
#include "platform/vcl/Testing.h"
#include "support/SimWheel.h"
#include "windows/PreviewFrm.h"
#include "windows/RecordFrm.h"
#include "windows/SetupAltForm.h"

namespace {

using screen::ScreenFixture;

std::string TextOf(QWidget* dialog)
{
    auto* box = qobject_cast<QMessageBox*>(dialog);
    return box ? box->text().toStdString() : std::string();
}

// ---- The colour window ("Color Image Creator", stay-on-top) ----

struct ColourCase {
    const char* name;
    const char* cameras;
    int cameraMode;  // 0 "Full Resolution": "Save" opens the save dialog; 1 "Fast Scan": the refusal
};
// ctest names a case by what this prints; the default would print the
// struct's bytes, pointers among them, so the names would change from run
// to run.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }


class ColourWindowScreenTest : public ScreenFixture, public ::testing::WithParamInterface<ColourCase> {
protected:
    ScopedSerialDir serialDir_;
};

TEST_P(ColourWindowScreenTest, SaveOpensItsDialogOrBoxAboveTheWindow)
{
    const ColourCase& c = GetParam();
    SimWheelOptions options;
    options.start = 'R';
    options.moveTime = std::chrono::milliseconds(150);
    SimWheel wheel(4, options);
    ASSERT_TRUE(wheel.Ok());
    UseCameras(c.cameras);
    UseRealClock();  // the port probe waits for the wheel's answer
    WritePrefs(DefaultPrefs().ColorModuleEnabled(true).ColorComPort(4).FastScanColorSave(false).ShowSaveDialog(true));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(Capture->CameraRunning);
                  ASSERT_TRUE(WaitForPortSearch());
                  ASSERT_TRUE(Capture->FilterWheel.connected);
                  if (c.cameraMode != 0) {
                      vcl::testing::UserChoose(SetupAlt->RadioGroup1, c.cameraMode);
                      ASSERT_TRUE(WaitForFrameShown());
                  }
                  Click(SetupAlt->Panel6);  // "Save Color"
                  ASSERT_TRUE(FilterForm->Visible());
                  ExpectWindowsWhole("colour window");
                  ASSERT_TRUE(WaitUntil([] { return FilterForm->Button7->Enabled(); }));
                  PressKey('s');  // "Begin Capture"
                  ASSERT_TRUE(WaitUntil([] { return FilterForm->Button5->Enabled(); }));
                  ExpectWindowsWhole("colour window with its composite");

                  Click(FilterForm->Button6);  // "Preview Fullscreen"
                  ASSERT_TRUE(Preview->Visible());
                  ExpectWindowsWhole("the composite's preview");
                  Click(Preview->Button1);

                  {
                      RealDialogs real;
                      WhenModalUp([&](QWidget* dialog) {
                          ExpectWindowsWhole("Save");
                          if (c.cameraMode != 0)
                              EXPECT_EQ(TextOf(dialog),
                                        "Saving Fast-Scan color images is currently disabled - check Preferences!");
                          else
                              EXPECT_EQ(dialog->windowTitle().toStdString(), "Save As");
                          ExpectAbove(dialog, WindowOf(FilterForm), "over the colour window");
                      });
                      vcl::testing::UserActivate(FilterForm);
                      Click(FilterForm->Button5);  // "Save"
                  }
                  // Answered, the window is the operator's again.
                  Click(FilterForm->Button4);  // "Exit"
                  EXPECT_FALSE(FilterForm->Visible());
                  CloseBox();
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ColourWindowScreenTest,
                         ::testing::Values(ColourCase{"XimeaFullResolution", "ximea", 0},
                                           ColourCase{"ImagingSourceFastScan", "tis", 1}),
                         [](const ::testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

// ---- The record window ("Record Control", stay-on-top) ----

class RecordWindowScreenTest : public ScreenFixture {};

// Its menu entry is hidden in normal operation; shown, the window's
// refusals to record must still be readable.
TEST_F(RecordWindowScreenTest, RefusalsOpenAboveTheWindow)
{
    struct Case {
        const char* what;
        program::PrefsFile prefs;
        const char* text;
    };
    const Case cases[] = {
        {"16-bit images", DefaultPrefs().ImageFormat(1),
         "Video can only be recorded in 8-bit - choose 8-bit in Preferences!"},
        {"no save folder", DefaultPrefs().ImageFolder("/nonexistent/halvorn/images"),
         "Invalid save location - check preferences!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseCameras("tis");
        WritePrefs(c.prefs);
        ASSERT_EQ(Run([&] {
                      ASSERT_TRUE(Capture->CameraRunning);
                      RecordForm->Show();
                      ExpectWindowsWhole("Record Control");
                      {
                          RealDialogs real;
                          WhenModalUp([&](QWidget* box) {
                              EXPECT_THAT(TextOf(box), ::testing::StartsWith(c.text));
                              ExpectWindowsWhole("refusal");
                              ExpectAbove(box, WindowOf(RecordForm), "over Record Control");
                          });
                          vcl::testing::UserActivate(RecordForm);
                          Click(RecordForm->Panel1);  // "Begin Recording"
                      }
                      EXPECT_EQ(Capture->Recording, 0);
                      Click(RecordForm->Panel2);  // "Close"
                      EXPECT_FALSE(RecordForm->Visible());
                      CloseBox();
                  }),
                  0);
    }
}

}  // namespace
