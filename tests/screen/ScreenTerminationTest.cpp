// A termination request (SIGTERM) while a real dialog, box or modal window
// is up on the desktop, as when the operator's session ends with one open:
// the station ends it as cancelled, writes its preferences and closes, with
// nobody there to answer it.
#include "ScreenFixture.h"

#include <QPointer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/digitallumora.h"
#include "camera/GrabThreads.h"
#include "platform/vcl/Testing.h"
#include "windows/AboutFrm.h"
#include "windows/PrefFrm.h"
#include "windows/QuickPrefFrm.h"
#include "windows/SetupAltForm.h"

namespace {

namespace fs = std::filesystem;
using screen::ScreenFixture;

class TerminationScreenTest : public ScreenFixture {
protected:
    // Inside the next modal thing that comes up: SIGTERM, then a wait until
    // the station has ended it (a dialog or box taken down, a modal window
    // given "cancel"); nothing of the test answers it.
    void TerminateInsideNextModal(TForm* modalWindow = nullptr)
    {
        WhenModalUp([this, modalWindow](QWidget* up) {
            QPointer<QWidget> alive(up);
            ASSERT_EQ(std::raise(SIGTERM), 0);
            ASSERT_TRUE(WaitUntil([] { return vcl::ModalSeam::Ending(); })) << "the request never came";
            if (modalWindow) {
                EXPECT_EQ(up, WindowOf(modalWindow));
                EXPECT_EQ(modalWindow->ModalResult(), mrCancel);
            } else {
                EXPECT_TRUE(!alive || !alive->isVisible()) << "still up";
            }
            ++ended_;
        });
    }
    int ended_ = 0;
};

TEST_F(TerminationScreenTest, ARequestEndsTheDialogOrBoxThatIsUpAndTheStationCloses)
{
    struct Case {
        const char* what;
        std::function<void()> open;
    };
    const fs::path existing = ImageFolder() / "Halvorn_7.tif";
    const Case cases[] = {
        {"the save dialog",
         [&] {
             TerminateInsideNextModal();
             Click(SetupAlt->Panel3);  // "Save..."
         }},
        {"a message box",
         [&] {
             // The file the save would write is there: the box says so.
             std::ofstream(existing) << "kept";
             TerminateInsideNextModal();
             PressKey('s');
         }},
        {"Preferences",
         [&] {
             TerminateInsideNextModal(PrefForm);
             Choose(Capture->Preferences1);
         }},
        {"About",
         [&] {
             TerminateInsideNextModal(AboutForm);
             Choose(Capture->About1);
         }},
        {"the folder chooser",
         [&] {
             TerminateInsideNextModal();
             vcl::testing::UserActivate(QuickPref);
             Click(QuickPref->ChangeSaveBtn);  // "Browse"
         }},
        {"the exception box",
         [&] {
             TerminateInsideNextModal();
             // As the message dispatch shows an exception a handler let out.
             vcl::Guard([] { throw Exception("Access violation at address 00000000"); });
         }},
    };
    AllowExceptionBoxes();
    UseCameras("ximea");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ended_ = 0;
        const bool dialog = std::string(c.what) != "a message box";
        WritePrefs(DefaultPrefs().FileNumber(7).ShowSaveDialog(dialog).ShowQuickPrefs(true));
        ASSERT_EQ(Run([&] {
                      ASSERT_TRUE(WaitForFrameShown());
                      fs::remove(PrefsPath());  // the close writes it anew
                      RealDialogs real;
                      c.open();
                      EXPECT_EQ(ended_, 1);
                      EXPECT_EQ(vcl::ModalSeam::Depth(), 0);
                      ASSERT_TRUE(WaitUntil([] { return Application->Terminated(); }));
                      EXPECT_EQ(GrabThreadData.GrabRunning.load(), 0);
                      EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
                  }),
                  0);
        ASSERT_TRUE(fs::exists(PrefsPath())) << "the close wrote the preferences";
        EXPECT_EQ(WrittenPrefs().Line(1), ImageFolder().string());
        EXPECT_EQ(WrittenPrefs().Line(4), "7");
        if (fs::exists(existing)) {
            std::ifstream kept(existing);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
            fs::remove(existing);
        }
        EXPECT_TRUE(SavedFiles().empty());
    }
}

}  // namespace
