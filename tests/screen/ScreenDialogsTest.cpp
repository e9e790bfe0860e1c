// Boxes and dialogs of the stay-on-top windows, on a real desktop: each
// opens above the window it came from, so the operator can answer it, and
// the window works again afterwards.
#include "ScreenFixture.h"
#include "ColourWindow.h"

#include <QMessageBox>
#include <gmock/gmock.h>

#include "app/digitallumora.h"
#include "camera/FilterFrm.h"
#include "platform/vcl/Testing.h"
#include "windows/PreviewFrm.h"
#include "windows/RecordFrm.h"

namespace {

using screen::ScreenFixture;
using screen::TextOf;

// ---- The colour window ("Color Image Creator", stay-on-top) ----

class ColourWindowScreenTest : public screen::ColourWindowFixture<ScreenFixture> {};

TEST_P(ColourWindowScreenTest, SaveOpensItsDialogOrBoxAboveTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(StartColourModule());
    ASSERT_EQ(Run([&] {
                  ASSERT_NO_FATAL_FAILURE(OpenColourWindow());
                  ExpectWindowsWhole("colour window");
                  ASSERT_NO_FATAL_FAILURE(CaptureComposite());
                  ExpectWindowsWhole("colour window with its composite");

                  Click(FilterForm->Button6);  // "Preview Fullscreen"
                  ASSERT_TRUE(Preview->Visible());
                  ExpectWindowsWhole("the composite's preview");
                  Click(Preview->Button1);

                  {
                      RealDialogs real;
                      WhenModalUp([&](QWidget* dialog) {
                          ExpectWindowsWhole("Save");
                          ExpectSaveAnswer(dialog);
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

INSTANTIATE_TEST_SUITE_P(Modes, ColourWindowScreenTest, screen::ColourCases(), screen::ColourCaseName);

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
