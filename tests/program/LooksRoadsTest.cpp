// How the station's windows look to the operator, through the whole
// program on a full-HD desktop: every window has room for its captions and
// no two of its controls lie over each other, in both camera families and
// every camera mode; the histogram's limit bars lie side by side from its
// first show, with only the ticks they are given; the quick-preferences
// strip follows the maximised main window; the save dialog names its file
// types as the filter does; disabled buttons are grey; the colour window
// starts without a stray image; the fitted camera panel needs no scrolling.
#include <gmock/gmock.h>

#include <QImage>
#include <QScrollBar>
#include <algorithm>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "app/digitallumora.h"
#include "camera/FilterFrm.h"
#include "platform/vcl/Testing.h"
#include "platform/vcl/Vcl.h"
#include "support/LayoutChecks.h"
#include "windows/HDRFrm.h"
#include "windows/HistogramFrm.h"
#include "windows/QuickPrefFrm.h"
#include "windows/SetupAltForm.h"

using namespace program;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The desktop of the test: a screen with a task bar of 40 lines.
struct Desktop {
    Desktop(int width, int height) { vcl::SetScreenGeometry(Rect(0, 0, width, height), Rect(0, 0, width, height - 40)); }
    ~Desktop() { vcl::ResetScreenGeometry(); }
};

// The darkest grey inside a control's picture, a few pixels in from its
// edges (its caption, not its frame).
int DarkestInside(TControl* control)
{
    const QImage image = vcl::testing::Grab(control);
    int least = 255;
    for (int y = 4; y < image.height() - 4; ++y)
        for (int x = 4; x < image.width() - 4; ++x) least = std::min(least, qGray(image.pixel(x, y)));
    return least;
}

class LooksRoadsTest : public ProgramFixture {};

struct Family {
    const char* cameras;
    const char* name;
};

void PrintTo(const Family& family, std::ostream* out)
{
    *out << family.name;
}

class EveryWindowLooks : public ProgramFixture, public ::testing::WithParamInterface<Family> {};

}  // namespace

// Every window created at start-up, shown once as it is in each camera
// mode (each page of a window with pages), has room for every caption in
// the one font and no controls over each other.
TEST_P(EveryWindowLooks, CaptionsHaveRoomAndControlsKeepApart)
{
    Desktop desktop(1920, 1080);
    UseCameras(GetParam().cameras);
    WritePrefs(DefaultPrefs().ShowQuickPrefs(true).ColorModuleEnabled(true));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(Capture->CameraRunning);
                  for (int mode = 0; mode < 3; ++mode) {
                      SCOPED_TRACE("camera mode " + std::to_string(mode));
                      vcl::testing::UserChoose(SetupAlt->RadioGroup1, mode);
                      for (int i = 0; i < Screen->FormCount(); ++i) {
                          TForm* form = Screen->Forms(i);
                          SCOPED_TRACE(form->Caption());
                          const bool shown = form->Visible();
                          if (!shown) form->Show();
                          vcl::testing::Flush();
                          std::vector<TPageControl*> pages;
                          for (int k = 0; k < form->ComponentCount(); ++k)
                              if (auto* p = dynamic_cast<TPageControl*>(form->Components(k))) pages.push_back(p);
                          const auto check = [&] {
                              EXPECT_THAT(layout::CutCaptions(form), IsEmpty());
                              EXPECT_THAT(layout::OverlappingSiblings(form), IsEmpty());
                          };
                          check();
                          for (TPageControl* p : pages) {
                              const int was = p->ActivePageIndex();
                              for (int page = 0; page < p->PageCount(); ++page) {
                                  SCOPED_TRACE(p->Pages(page)->Caption());
                                  p->SetActivePageIndex(page);
                                  check();
                              }
                              p->SetActivePageIndex(was);
                          }
                          if (!shown) form->Hide();
                      }
                  }
                  CloseBox();
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Looks, EveryWindowLooks,
                         ::testing::Values(Family{"tis", "TheImagingSource"}, Family{"ximea", "Ximea"}),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

// Ctrl+H on a Ximea camera: the histogram's limit bars lie side by side
// from the window's first show, as its resize handler lays them out, with
// ticks only at their ends and where the window sets them.
TEST_F(LooksRoadsTest, HistogramLimitBarsSideBySideFromTheFirstShow)
{
    Desktop desktop(1920, 1080);
    UseCameras("ximea");
    WritePrefs(DefaultPrefs());
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  PressCtrlKey('H');
                  ASSERT_TRUE(HistogramForm->Visible());
                  const int panel = HistogramForm->Panel2->Width();
                  EXPECT_EQ(panel, HistogramForm->ClientWidth() - 12);
                  const TTrackBar* low = HistogramForm->TrackBar1;
                  const TTrackBar* high = HistogramForm->TrackBar2;
                  EXPECT_EQ(low->Left(), 46);
                  EXPECT_EQ(low->Width(), panel / 2 - 46 + 1);
                  EXPECT_EQ(high->Left(), panel / 2 - 1);
                  EXPECT_EQ(high->Width(), low->Width());
                  EXPECT_EQ(HistogramForm->Edit2->Left(), panel - 30 - 21);
                  EXPECT_EQ(HistogramForm->Chart2->Height(), HistogramForm->ClientHeight() - 110);
                  EXPECT_THAT(layout::OverlappingSiblings(HistogramForm), IsEmpty());
                  EXPECT_THAT(low->TickValues(), ElementsAre(0, 32, 64, 96, 127));
                  EXPECT_THAT(high->TickValues(), ElementsAre(128, 160, 192, 224, 255));
                  // Shown again, the ticks are the same ones.
                  HistogramForm->Close();
                  PressCtrlKey('H');
                  EXPECT_THAT(low->TickValues(), ElementsAre(0, 32, 64, 96, 127));
                  CloseBox();
              }),
              0);
}

// The quick-preferences strip shown at camera start takes its place and
// width from the main window as the operator sees it, maximised: below its
// menu bar, from its left + 300 moved left as far as the control panel at
// the right edge needs; wide (1296, the folder box 545) when that window
// is at least 900 high and the wide strip has room there, narrow (911,
// folder box 160) on a low or narrow screen; a Preferences "Save" places it
// there again.
TEST_F(LooksRoadsTest, QuickPreferencesStripFollowsTheMaximisedMainWindow)
{
    struct Case {
        const char* cameras;
        int screenWidth;
        int screenHeight;
        int left;
        int width;
        int folderWidth;
        int browseLeft;
    };
    for (const Case c : {Case{"tis", 1920, 1080, 246, 1296, 545, 1184}, Case{"ximea", 1920, 1080, 246, 1296, 545, 1184},
                         Case{"tis", 1280, 1024, 0, 911, 160, 799}, Case{"ximea", 1280, 800, 0, 911, 160, 799},
                         Case{"ximea", 1600, 900, 292, 911, 160, 799}}) {
        SCOPED_TRACE(std::string(c.cameras) + " " + std::to_string(c.screenWidth) + " x " +
                     std::to_string(c.screenHeight));
        Desktop desktop(c.screenWidth, c.screenHeight);
        UseCameras(c.cameras);
        WritePrefs(DefaultPrefs().ShowQuickPrefs(true));
        const auto expectPlaced = [&](const char* when) {
            SCOPED_TRACE(when);
            ASSERT_EQ(Capture->WindowState(), wsMaximized);
            ASSERT_TRUE(QuickPref->Visible());
            EXPECT_EQ(QuickPref->Left(), c.left);
            EXPECT_EQ(QuickPref->Top(), Capture->ClientOrigin().Y - Capture->BorderWidth());
            EXPECT_EQ(QuickPref->Width(), c.width);
            EXPECT_EQ(QuickPref->SaveFolderEdit->Width(), c.folderWidth);
            EXPECT_EQ(QuickPref->ChangeSaveBtn->Left(), c.browseLeft);
            EXPECT_LE(QuickPref->Left() + QuickPref->Width(), SetupAlt->ClientOrigin().X);
        };
        ASSERT_EQ(Run([&] {
                      ASSERT_TRUE(Capture->CameraRunning);
                      expectPlaced("at camera start");
                      UsePreferences({}, true);
                      expectPlaced("after the preferences were saved");
                      CloseBox();
                  }),
                  0);
    }
}

// 's' with the save dialog on: the dialog lists the file types by their
// names as the filter gives them, without Qt's pattern list after them.
TEST_F(LooksRoadsTest, SaveDialogNamesItsFileTypesAsTheFilterDoes)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().ShowSaveDialog(true));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  vcl::ModalSeam::ClearRecords();
                  AnswerSaveDialog(ImageFolder() / "named.tif");
                  ASSERT_TRUE(PressS());
                  const auto& records = vcl::ModalSeam::Records();
                  const auto dialog = std::find_if(records.begin(), records.end(), [](const vcl::ModalRecord& r) {
                      return r.request.kind == vcl::ModalKind::SaveDialog;
                  });
                  ASSERT_NE(dialog, records.end());
                  EXPECT_THAT(dialog->request.filterNames,
                              ElementsAre("Uncompressed TIFF (*.TIF)", "Windows Bitmap (*.BMP)"));
                  CloseBox();
              }),
              0);
    EXPECT_EQ(SavedFiles(), std::vector<std::string>{"named.tif"});
}

// The HDR window's "Import to Main Screen " is disabled and drawn grey,
// beside its enabled "Close" drawn black.
TEST_F(LooksRoadsTest, DisabledButtonsAreDrawnGrey)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs());
    ASSERT_EQ(Run([&] {
                  HDRForm->Show();
                  vcl::testing::Flush();
                  ASSERT_FALSE(HDRForm->Button6->Enabled());
                  EXPECT_GE(DarkestInside(HDRForm->Button6), 100);
                  EXPECT_LT(DarkestInside(HDRForm->Button7), 60);
                  HDRForm->Hide();
                  CloseBox();
              }),
              0);
}

// "Save Color" opens the colour window in its start layout: the composite's
// image stays hidden, and nothing black shows at the top left of its panel.
TEST_F(LooksRoadsTest, ColourWindowStartsWithoutAStrayImage)
{
    Desktop desktop(1920, 1080);
    UseCameras("tis");
    WritePrefs(DefaultPrefs().ColorModuleEnabled(true));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(Capture->CameraRunning);
                  Click(SetupAlt->Panel6);  // "Save Color"
                  ASSERT_TRUE(FilterForm->Visible());
                  vcl::testing::Flush();
                  EXPECT_FALSE(FilterForm->Image4->Visible());
                  const QImage panel = vcl::testing::Grab(FilterForm->Panel4);
                  int darkest = 255;
                  for (int y = 0; y < 16; ++y)
                      for (int x = 0; x < 16; ++x) darkest = std::min(darkest, qGray(panel.pixel(x, y)));
                  EXPECT_GT(darkest, 60);
                  Click(FilterForm->Button4);  // "Exit"
                  CloseBox();
              }),
              0);
}

// With The Imaging Source under "Fit to Window" the camera panel fits the
// scroll box inside its frame: neither scroll bar shows, from start-up on
// and again after a zoom that needed both.
TEST_F(LooksRoadsTest, FittedCameraPanelNeedsNoScrollBars)
{
    Desktop desktop(1920, 1080);
    UseCameras("tis");
    WritePrefs(DefaultPrefs());
    const auto expectNoBars = [](const char* when) {
        SCOPED_TRACE(when);
        TScrollBox* box = Capture->ScrollBox1;
        EXPECT_EQ(Capture->ZoomMode, 4);
        EXPECT_FALSE(box->VertScrollBar()->IsScrollBarVisible());
        EXPECT_FALSE(box->HorzScrollBar()->IsScrollBarVisible());
        for (const QScrollBar* bar : box->Widget()->findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(bar->isHidden());
        EXPECT_LE(Capture->DMXPanel->Height(), box->ClientHeight());
        EXPECT_LE(Capture->DMXPanel->Width(), box->ClientWidth());
    };
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForPainting());
                  expectNoBars("after start-up");
                  vcl::testing::UserChoose(SetupAlt->ComboBox1, 3);  // 200 %
                  ASSERT_TRUE(WaitForPainting());
                  EXPECT_TRUE(Capture->ScrollBox1->VertScrollBar()->IsScrollBarVisible());
                  vcl::testing::UserChoose(SetupAlt->ComboBox1, 4);
                  ASSERT_TRUE(WaitForPainting());
                  expectNoBars("back to the fit");
                  CloseBox();
              }),
              0);
}
