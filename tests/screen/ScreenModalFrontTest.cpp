// Every modal window, dialog and box in front of the whole station, on a
// real desktop: with the stay-on-top windows of the station up (control
// panel, quick preferences, histogram, integration, HDR Control, record
// window, colour window, preview), each modal thing the operator can open
// is the topmost window of the station while it is up, whichever window
// opened it, and has the keyboard; a click on another window of the station
// does not put that window over it; and once it is answered the stay-on-top
// windows lie above the main window again.
#include "ScreenFixture.h"
#include "ColourWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QWindow>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/DebugForm.h"
#include "app/digitallumora.h"
#include "camera/FilterFrm.h"
#include "output/SavePath.h"
#include "platform/vcl/Testing.h"
#include "windows/AboutFrm.h"
#include "windows/HistogramFrm.h"
#include "windows/IntegrationFrm.h"
#include "windows/PrefFrm.h"
#include "windows/PreviewFrm.h"
#include "windows/QuickPrefFrm.h"
#include "windows/RecordFrm.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

namespace {

using screen::ScreenFixture;
using screen::TextOf;

class ModalFrontTest : public ScreenFixture {
protected:
    // `open` brings a modal thing up; while it is up it must be in front of
    // the whole station, and `inside` then runs in it (for what it opens in
    // turn). Unless `inside` answered it, it is then cancelled. Once it is
    // gone, the stay-on-top windows lie above the main window again.
    void Front(const std::string& what, const std::function<void()>& open,
               const std::function<void(QWidget*)>& inside = {})
    {
        SCOPED_TRACE(what);
        QWidget* const before = QApplication::activeModalWidget();
        const std::map<TForm*, WId> windows = ShownWindows();
        auto came = std::make_shared<bool>(false);
        WhenModalUp([this, came, what, inside](QWidget* dialog) {
            *came = true;
            ExpectInFront(dialog, what);
            if (inside)
                inside(dialog);
        });
        open();
        ASSERT_TRUE(*came) << what << " never came up";
        EXPECT_EQ(QApplication::activeModalWidget(), before) << "still up after " << what;
        ExpectStayOnTopAboveMain("after " + what);
        // No window of the station was made anew for it.
        for (const auto& [form, id] : ShownWindows())
            if (windows.count(form))
                EXPECT_EQ(id, windows.at(form)) << "\"" << form->Caption() << "\" has a new window after " << what;
    }

    // The forms on the screen, each with its window on the server.
    static std::map<TForm*, WId> ShownWindows()
    {
        std::map<TForm*, WId> shown;
        for (int i = 0; i < Screen->FormCount(); ++i) {
            TForm* form = Screen->Forms(i);
            QWindow* window = form->Visible() ? form->WindowWidget()->windowHandle() : nullptr;
            if (window && window->handle())
                shown[form] = window->winId();
        }
        return shown;
    }

    // Help > "About...".
    void About()
    {
        Front("About", [this] { Choose(Capture->About1); });
    }

    // Preferences from the menu, by Ctrl+P in the main window and by Ctrl+P
    // in the control panel. From the menu its folder chooser ("Browse") and,
    // with `autoFind`, the box of "Auto-Find" (no port answers) open from
    // it; each is in front, and the Preferences in front again after it.
    void Preferences(bool autoFind)
    {
        Front("Preferences from the menu", [this] { Choose(Capture->Preferences1); },
              [this, autoFind](QWidget* prefs) {
                  EXPECT_EQ(prefs, WindowOf(PrefForm));
                  Front("folder chooser of the Preferences", [this] { Click(PrefForm->Button1); });
                  ExpectInFront(prefs, "Preferences after its folder chooser");
                  if (autoFind) {
                      Front("the box of Auto-Find", [this] { Click(PrefForm->Button2); });
                      ExpectInFront(prefs, "Preferences after the box of Auto-Find");
                  }
              });
        Front("Preferences by Ctrl+P in the main window", [this] { PressCtrlKey('P'); });
        Front("Preferences by Ctrl+P in the control panel", [] {
            vcl::testing::UserActivate(SetupAlt);
            vcl::testing::UserKeyDown(SetupAlt, 'P', TShiftState{ssCtrl});
            vcl::testing::UserKeyUp(SetupAlt, 'P', TShiftState{ssCtrl});
        });
    }

    // A save the station refuses ("File with the same name already exists!":
    // the next file is there) shows its box, then the save dialog: each in
    // front. `road` names the way the save was asked for.
    void RefusedSave(const std::string& road, const std::function<void()>& save)
    {
        Front(road + ": the refusal", save, [this, road](QWidget* box) {
            EXPECT_EQ(TextOf(box), SaveNames::kFileExists);
            // Answered, the save dialog follows.
            WhenModalUp([this, road](QWidget* dialog) {
                EXPECT_EQ(dialog->windowTitle().toStdString(), "Save As");
                ExpectInFront(dialog, road + ": the save dialog");
            });
        });
        ASSERT_TRUE(WaitUntil([] { return SetupAlt->SnapLock == 0; }));
    }

    // The save dialog of a save (the preferences ask for it).
    void SaveDialog(const std::string& road, const std::function<void()>& save)
    {
        Front(road + ": the save dialog", save,
              [](QWidget* dialog) { EXPECT_EQ(dialog->windowTitle().toStdString(), "Save As"); });
        ASSERT_TRUE(WaitUntil([] { return SetupAlt->SnapLock == 0; }));
    }

    // 's' in the main window and "Save..." on the control panel: with
    // `refused` the save is refused first (HoldNextFile), else the
    // preferences ask for the save dialog.
    void Saves(bool refused)
    {
        const auto key = [this] { PressKey('s'); };
        const auto panel = [this] {
            vcl::testing::UserActivate(SetupAlt);
            Click(SetupAlt->Panel3);
        };
        if (refused) {
            RefusedSave("'s' in the main window", key);
            RefusedSave("\"Save...\" on the control panel", panel);
        } else {
            SaveDialog("'s' in the main window", key);
            SaveDialog("\"Save...\" on the control panel", panel);
        }
    }

    // "Browse" on the quick preferences.
    void StripChooser()
    {
        Front("folder chooser of the quick preferences", [this] {
            vcl::testing::UserActivate(QuickPref);
            Click(QuickPref->ChangeSaveBtn);
        });
    }

    // The next file of the save is there already: a save is refused.
    void HoldNextFile()
    {
        std::ofstream(ImageFolder() / "Halvorn_1.tif") << "taken";
    }
};

// The Ximea family with the control panel, the quick preferences, the
// histogram and the integration window up.
TEST_F(ModalFrontTest, XimeaPanelStripHistogramIntegration)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().ShowQuickPrefs(true).ShowSaveDialog(false).FileNumber(1).ShowPreviewAfterSave(false));
    HoldNextFile();
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(Capture->CameraRunning);
                  ASSERT_TRUE(WaitForFrameShown());  // a frame to save
                  ASSERT_TRUE(SetupAlt->Visible());
                  ASSERT_TRUE(QuickPref->Visible());
                  PressCtrlKey('H');
                  ASSERT_TRUE(HistogramForm->Visible());
                  PressCtrlKey('I');
                  ASSERT_TRUE(Integration->Visible());
                  ExpectStayOnTopAboveMain("at the start");
                  RealDialogs real;

                  Front("About", [this] { Choose(Capture->About1); },
                        [this](QWidget* about) {
                            EXPECT_EQ(about, WindowOf(AboutForm));
                            // The operator clicks the windows the box lies on
                            // and beside: it stays in front, with the keyboard.
                            for (TForm* form : {static_cast<TForm*>(HistogramForm), static_cast<TForm*>(Capture),
                                                static_cast<TForm*>(QuickPref)}) {
                                ActivateAsOperator(WindowOf(form));
                                ExpectInFront(about, "About after a click on \"" + form->Caption() + "\"");
                            }
                        });
                  Preferences(true);
                  Saves(true);
                  StripChooser();
                  CloseBox();
              }),
              0);
    EXPECT_EQ(SavedFiles(), std::vector<std::string>{"Halvorn_1.tif"});
}

// The Ximea family with the control panel and HDR Control up (no quick
// preferences), a save asking for the save dialog.
TEST_F(ModalFrontTest, XimeaPanelHdrControl)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().ShowQuickPrefs(false).ShowSaveDialog(true));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(Capture->CameraRunning);
                  ASSERT_TRUE(WaitForFrameShown());  // a frame to save
                  Choose(Capture->HD1);
                  ASSERT_TRUE(WDRForm->Visible());
                  ExpectStayOnTopAboveMain("at the start");
                  RealDialogs real;
                  About();
                  Preferences(false);
                  Saves(false);
                  CloseBox();
              }),
              0);
}

// The Imaging Source with the control panel, the quick preferences and HDR
// Control up, with the record window (whose refusal to record 16-bit
// images is a box of its own), then the preview of the snapshot over them
// all; a dialog of the camera library too.
TEST_F(ModalFrontTest, ImagingSourceHdrControlThenPreview)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs()
                   .ShowQuickPrefs(true)
                   .ShowSaveDialog(false)
                   .FileNumber(1)
                   .ShowPreviewAfterSave(true)
                   .PreviewAutoCloseMs(0)
                   .ImageFormat(1));
    HoldNextFile();
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(Capture->CameraRunning);
                  if (!WDRForm->Visible())
                      Click(SetupAlt->HDRButton);
                  ASSERT_TRUE(WDRForm->Visible());
                  ExpectStayOnTopAboveMain("at the start");
                  RealDialogs real;
                  About();
                  Preferences(true);
                  StripChooser();
                  RecordForm->Show();
                  Front("the record window's refusal",
                        [] {
                            vcl::testing::UserActivate(RecordForm);
                            vcl::testing::UserClick(RecordForm->Panel1);  // "Begin Recording"
                        },
                        [](QWidget* box) { EXPECT_THAT(TextOf(box), ::testing::StartsWith("Video can only")); });
                  EXPECT_EQ(Capture->Recording, 0);
                  Click(RecordForm->Panel2);  // "Close"
                  Debug->Show();
                  Front("a dialog of the camera library", [this] {
                      vcl::testing::UserActivate(Debug);
                      Click(Debug->Button25);  // "Show Device Property Dlg"
                  });
                  Debug->Hide();
                  RefusedSave("'s' in the main window", [this] { PressKey('s'); });
                  // A cancelled save still shows the snapshot: the preview
                  // lies over the whole work area.
                  ASSERT_TRUE(Preview->Visible());
                  ExpectStayOnTopAboveMain("with the preview");
                  About();
                  Front("Preferences over the preview", [this] { Choose(Capture->Preferences1); });
                  StripChooser();
                  Click(Preview->Button1);  // "Exit Preview"
                  CloseBox();
              }),
              0);
}

// ---- The colour window ("Color Image Creator") ----

class ColourWindowModalFront : public screen::ColourWindowFixture<ModalFrontTest> {};

TEST_P(ColourWindowModalFront, EveryModalThingAboveTheColourWindow)
{
    ASSERT_NO_FATAL_FAILURE(StartColourModule());
    ASSERT_EQ(Run([&] {
                  ASSERT_NO_FATAL_FAILURE(OpenColourWindow());
                  ASSERT_NO_FATAL_FAILURE(CaptureComposite());
                  ExpectStayOnTopAboveMain("with the colour window");
                  RealDialogs real;

                  Front("the colour window's save",
                        [] {
                            vcl::testing::UserActivate(FilterForm);
                            vcl::testing::UserClick(FilterForm->Button5);  // "Save"
                        },
                        [this](QWidget* dialog) { ExpectSaveAnswer(dialog); });
                  About();
                  Front("Preferences by Ctrl+P", [this] { PressCtrlKey('P'); });
                  Click(FilterForm->Button4);  // "Exit"
                  CloseBox();
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ColourWindowModalFront, screen::ColourCases(), screen::ColourCaseName);

}  // namespace
