/*
 * Runs the whole program through HalvornMain and checks start-up and teardown from the lifecycle
 * events AppFixture records. RunProgram queues a zero-delay single-shot timer that fires once the
 * message loop is up; it runs the test's callback and closes the main window, which ends
 * HalvornMain with its exit status. The tests check the order of window creation, which windows
 * are visible, the order of destruction, and how an exception during creation, during the first
 * show or from a later handler is shown and what status follows.
 */
#include <QTimer>

#include <algorithm>

#include "AppFixture.h"
#include "platform/vcl/Testing.h"
#include "app/DebugForm.h"
#include "app/WinMain.h"
#include "app/digitallumora.h"
#include "camera/FilterFrm.h"
#include "windows/AboutFrm.h"
#include "windows/DMXCamSettings.h"
#include "windows/ExpFrm.h"
#include "windows/HDRFrm.h"
#include "windows/HistogramFrm.h"
#include "windows/IntegrationFrm.h"
#include "windows/PrefFrm.h"
#include "windows/PreviewFrm.h"
#include "windows/QuickPrefFrm.h"
#include "windows/RecordFrm.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

namespace {

// These are the creation events expected from one run, in order, with the main window first.
const std::vector<std::string> kCreationOrder = {
    "TCapture created",       "TDebug created",       "TSetupAlt created",    "TDMXCamSettingsForm created",
    "TPrefForm created",      "TAboutForm created",   "THistogramForm created", "THDRForm created",
    "TIntegration created",   "TRecordForm created",  "TQuickPref created",   "TFilterForm created",
    "TPreview created",       "TExpForm created",     "TWDRForm created",
};

struct WindowSeen {
    std::string caption;
    bool visible;
};

class StartupTest : public AppFixture {
protected:
    // Runs the whole program; `whileRunning` runs once the loop is up, and
    // the main window is then closed.
    int RunProgram(std::vector<std::string> args, std::function<void()> whileRunning = {})
    {
        // Owned here, so that a run whose loop never starts leaves nothing
        // behind to fire in a later test's loop.
        QTimer start;
        start.setSingleShot(true);
        QObject::connect(&start, &QTimer::timeout, [whileRunning] {
            if (whileRunning)
                whileRunning();
            if (Capture)
                Capture->Close();
        });
        // A zero delay fires on the loop's first pass, and closing Capture then ends the loop, so
        // a run with no callback goes straight to teardown.
        start.start(0);
        std::vector<char*> argv;
        // The pointers point into args, which outlives the call to HalvornMain.
        for (auto& a : args)
            argv.push_back(a.data());
        return HalvornMain(static_cast<int>(argv.size()), argv.data());
    }

    std::vector<std::string> Created() const
    {
        std::vector<std::string> out;
        // Only creation events are kept, so destruction and other events do not disturb the order
        // check.
        for (const auto& e : events_)
            if (e.ends_with(" created"))
                out.push_back(e);
        return out;
    }

    long IndexOf(const std::string& event) const
    {
        auto it = std::find(events_.begin(), events_.end(), event);
        // Returns -1 for an event that was never recorded, which places it before every real
        // position.
        return it == events_.end() ? -1 : static_cast<long>(it - events_.begin());
    }
};

TEST_F(StartupTest, CreatesEveryWindowInOrderAndShowsOnlyTheMaximisedMainWindow)
{
    std::vector<WindowSeen> seen;
    String title;
    bool maximised = false;
    const int status = RunProgram({"halvorn"}, [&] {
        title = Application->Title();
        maximised = Capture->WindowState() == wsMaximized;
        // Captions and visibility are read while the loop runs, before the main window is closed.
        for (TForm* f : std::initializer_list<TForm*>{Capture, Debug, SetupAlt, DMXCamSettingsForm, PrefForm,
                                                      AboutForm, HistogramForm, HDRForm, Integration, RecordForm,
                                                      QuickPref, FilterForm, Preview, ExpForm, WDRForm})
            seen.push_back({f->Caption(), f->Visible()});
    });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(Created(), kCreationOrder);
    EXPECT_EQ(title, "Halvorn");
    EXPECT_TRUE(maximised);
    ASSERT_EQ(seen.size(), 15u);
    EXPECT_EQ(seen[0].caption, "Halvorn");
    EXPECT_TRUE(seen[0].visible);
    const std::vector<std::string> captions = {
        "Debug Window", "Camera Control", "Camera Settings", "Preferences", "About",
        "Histogram", "HDR", "Integration", "Record Control", "Quick Preferences",
        "Color Image Creator", "Preview", "Experimental Options", "HDR Control"};
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].caption, captions[i - 1]);
        // The first show docks the control panel; every other window stays hidden.
        if (seen[i].caption != "Camera Control") {
            EXPECT_FALSE(seen[i].visible) << seen[i].caption;
        }
    }
    EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Exception), 0u);
}

TEST_F(StartupTest, TeardownDestroysTheMainWindowLastAndTheDebugLinkAfterIt)
{
    ASSERT_EQ(RunProgram({"halvorn"}), 0);
    const long debug = IndexOf("TDebug destroyed");
    const long capture = IndexOf("TCapture destroyed");
    const long link = IndexOf("DebugLink destroyed");
    ASSERT_GE(debug, 0);
    ASSERT_GE(capture, 0);
    ASSERT_GE(link, 0);
    // The expected order is TDebug destroyed, then TCapture, then DebugLink, and both globals are
    // null afterwards.
    EXPECT_LT(debug, capture);
    EXPECT_LT(capture, link);
    EXPECT_EQ(Capture, nullptr);
    EXPECT_EQ(DebugLink, nullptr);
}

TEST_F(StartupTest, CommandLineArgumentsChangeNothing)
{
    // Unknown options are ignored, so the creation order matches a run with no arguments.
    ASSERT_EQ(RunProgram({"halvorn", "--camera", "ximea", "-x"}), 0);
    EXPECT_EQ(Created(), kCreationOrder);
}

TEST_F(StartupTest, ExceptionDuringCreationIsShownOnceAndEndsWithStatusOne)
{
    // Replaces the fixture's listener with one that throws once the preferences window is created,
    // stopping creation midway.
    SetLifecycleListener([this](const std::string& e) {
        events_.push_back(e);
        if (e == "TPrefForm created")
            throw Exception("window creation failed");
    });
    // Queues an OK answer for the exception box the program shows.
    vcl::ModalSeam::Push(vcl::ModalAnswer::Button(IDOK));
    bool loopRan = false;
    const int status = RunProgram({"halvorn"}, [&] { loopRan = true; });

    EXPECT_EQ(status, 1);
    // The loop never starts, so the callback never runs.
    EXPECT_FALSE(loopRan);
    EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Exception), 1u);
    EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Exception, "window creation failed"), 1u);
    // The windows made so far are still destroyed, the main window last.
    EXPECT_GE(IndexOf("TDebug destroyed"), 0);
    EXPECT_LT(IndexOf("TDebug destroyed"), IndexOf("TCapture destroyed"));
    EXPECT_GE(IndexOf("DebugLink destroyed"), 0);
}

TEST_F(StartupTest, ExceptionDuringFirstShowIsShownOnceAndEndsWithStatusOne)
{
    SetLifecycleListener([this](const std::string& e) {
        events_.push_back(e);
        // TWDRForm is created last, so the throwing OnShow is in place before the main window's
        // first show.
        if (e == "TWDRForm created")
            Capture->OnShow = [](TObject*) { throw std::runtime_error("first show failed"); };
    });
    vcl::ModalSeam::Push(vcl::ModalAnswer::Button(IDOK));
    const int status = RunProgram({"halvorn"});

    EXPECT_EQ(status, 1);
    EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Exception), 1u);
    EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Exception, "first show failed"), 1u);
}

TEST_F(StartupTest, ExceptionFromAHandlerLaterIsShownOnceAndTheProgramGoesOn)
{
    int timerTicks = 0;
    vcl::ModalSeam::Push(vcl::ModalAnswer::Button(IDOK));
    const int status = RunProgram({"halvorn"}, [&] {
        // About... stays reachable after the first show.
        Capture->About1->OnClick = [](TObject*) { throw Exception("menu handler failed"); };
        // Activates the main window before choosing About..., so the menu choice goes through it
        // as a user's would.
        vcl::testing::UserActivate(Capture);
        vcl::testing::UserChoose(Capture->About1);
        // A timer owned by Capture that still ticks after the exception shows the loop goes on,
        // and RunLoop(100) gives it time to tick.
        auto* timer = new TTimer(Capture);
        timer->SetInterval(10);
        timer->OnTimer = [&](TObject*) { ++timerTicks; };
        timer->SetEnabled(true);
        vcl::ModalSeam::RunLoop(100);
    });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::Exception, "menu handler failed"), 1u);
    EXPECT_GT(timerTicks, 0);
}

}  // namespace
