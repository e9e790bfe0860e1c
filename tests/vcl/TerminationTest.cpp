// The termination watch: a request (SIGTERM) while a modal thing is up ends
// that thing as cancelled and runs only once the code that raised it has
// returned; a request inside a handler's own message pump waits for the
// pump to end; and the display going away ends the process from where it
// stands, without dispatching again.
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "VclFixture.h"
#include "platform/vcl/ShellBrowse.h"
#include "platform/vcl/Termination.h"
#include "support/TerminationRequest.h"

using vcl::ModalAnswer;
using vcl::ModalKind;
using vcl::ModalSeam;
using testsupport::kLongMs;
using testsupport::Long;
using testsupport::SignalWhenModalUp;

namespace {

// Bound of every wait.
constexpr int kWaitMs = 30000;

// Polls the condition every 5 ms and pumps messages in between, for at most kWaitMs (30000 ms,
// about 6000 rounds). One last check after the bound means a condition that turned true during the
// final pump still counts. Returns false only on timeout.
bool WaitFor(const std::function<bool()>& condition)
{
    for (int waited = 0; waited < kWaitMs; waited += 5) {
        if (condition()) return true;
        vcl::testing::Pump(5);
    }
    return condition();
}

// One modal thing to raise under the watch: kind is what its record must report, and answer is the
// scripted answer pushed before it is shown.
struct ModalCase {
    const char* what;
    ModalKind kind;
    ModalAnswer answer;
    // Shows the thing; true when its result is a cancel.
    std::function<bool(TForm* form)> show;
};

// Every answer is built with Long or kLongMs, because the test expects the script's answer never
// to have come. The termination request, not the script, must end each thing. folder is the save
// dialog's start directory and the folder chooser's scripted answer.
std::vector<ModalCase> EveryModalThing(const String& folder)
{
    return {
        {"ShowMessage", ModalKind::Message, Long(ModalAnswer::Button(IDOK)),
         [](TForm*) {
             // ShowMessage gives no result, so this case reports a cancel unconditionally; the
             // cancel itself is checked through the record.
             ShowMessage("Error saving preferences");
             return true;
         }},
        {"MessageBox", ModalKind::MessageBox, Long(ModalAnswer::Button(IDYES)),
         [](TForm*) { return Application->MessageBox("Replace?", "Halvorn", MB_YESNO) == IDCANCEL; }},
        {"MessageDlg", ModalKind::MessageDlg, Long(ModalAnswer::Button(mrYes)),
         [](TForm*) { return MessageDlg("a.tif already exists.", mtWarning, mbYesNo) == mrCancel; }},
        {"exception box", ModalKind::Exception, Long(ModalAnswer::Button(IDOK)),
         [](TForm*) {
             // As with ShowMessage, ShowException has no result to test, so the record carries the
             // check.
             Application->ShowException(Exception("Access violation"));
             return true;
         }},
        {"modal window", ModalKind::ShowModal, ModalAnswer::Modal(mrOk, kLongMs),
         [](TForm* form) { return form->ShowModal() == mrCancel && form->ModalResult() == mrCancel; }},
        {"save dialog", ModalKind::SaveDialog, ModalAnswer::File(folder + "/a.tif", 0, kLongMs),
         [folder](TForm*) {
             // The dialog is given a start directory and a file name; a cancel shows as Execute
             // returning false.
             TSaveDialog dialog(nullptr);
             dialog.SetInitialDir(folder);
             dialog.SetFileName("Halvorn_1");
             return !dialog.Execute();
         }},
        {"folder chooser", ModalKind::FolderChooser, ModalAnswer::Folder(folder, kLongMs),
         [](TForm*) {
             // A zero-initialised structure with only a title; a null return from the chooser is
             // its cancel.
             BROWSEINFOA info{};
             info.lpszTitle = "Choose a folder";
             return SHBrowseForFolderA(&info) == nullptr;
         }},
        {"camera library's dialog", ModalKind::LibraryDialog, Long(ModalAnswer::Button(IDOK)),
         [](TForm*) { return vcl::ShowLibraryDialog("Properties", "Exposure") == IDCANCEL; }},
    };
}

}  // namespace

TEST_F(VclTest, ATerminationRequestEndsEachModalThingAsCancelledAndRunsOnceItsCallerHasReturned)
{
    for (const ModalCase& c : EveryModalThing("/tmp")) {
        SCOPED_TRACE(c.what);
        TForm* main = NewForm("Halvorn");
        main->Show();
        TForm* form = NewForm("Preferences");
        // returned turns true only once show has come back. The request copies it into
        // returnedBeforeRequest, which proves the request ran after the caller returned.
        bool returned = false;
        int requests = 0;
        bool returnedBeforeRequest = false;
        {
            // The watch lives only for this inner block, so its effect on later modal things can
            // be checked both with it and after it is gone.
            vcl::TerminationWatch watch([&] {
                ++requests;
                returnedBeforeRequest = returned;
            });
            bool during = false;
            ModalAnswer answer = c.answer;
            // during is set only if the scripted answer's action runs, which would mean the script
            // rather than the request ended the thing.
            answer.during = [&] { during = true; };
            ModalSeam::Push(answer);
            SignalWhenModalUp signal;
            EXPECT_TRUE(c.show(form)) << "ended as cancelled";
            returned = true;
            EXPECT_TRUE(signal.Fired());
            EXPECT_FALSE(during) << "the script's answer never came";
            ASSERT_FALSE(ModalSeam::Records().empty());
            const vcl::ModalRecord& record = ModalSeam::Records().back();
            EXPECT_EQ(record.request.kind, c.kind);
            // Either a cancel flag or a cancel result code is accepted, since some kinds return
            // mrCancel and others IDCANCEL.
            EXPECT_TRUE(record.cancel || record.result == mrCancel || record.result == IDCANCEL);
            // The request runs from the event loop after show returns, so the test pumps messages
            // until it has run.
            EXPECT_TRUE(WaitFor([&] { return requests > 0; })) << "the request never ran";
            EXPECT_EQ(requests, 1);
            EXPECT_TRUE(returnedBeforeRequest) << "the request ran inside the modal thing";

            // Whatever comes later is answered at once, without a script.
            ShowMessage("The video could not be saved");
            // After the request, a modal thing with no pushed answer is still recorded and ended
            // at once as cancelled. Without the watch, the fixture's script would fail the test
            // instead.
            EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "The video could not be saved"), 1u);
            EXPECT_TRUE(ModalSeam::Records().back().cancel);
            // A modal window shown now returns mrCancel straight away and is left neither visible
            // nor modal.
            EXPECT_EQ(form->ShowModal(), mrCancel);
            EXPECT_FALSE(form->Visible() && form->ShowingModally());
        }
        // With the watch gone, modal things are answered by the script again.
        ModalSeam::Push(ModalAnswer::Button(IDYES));
        EXPECT_EQ(Application->MessageBox("Again?", "Halvorn", MB_YESNO), IDYES);
        // Records are cleared so the next case's Records().back() is its own.
        ModalSeam::ClearRecords();
        delete form;
        delete main;
    }
}

TEST_F(VclTest, ATerminationRequestInsideAHandlersOwnPumpWaitsUntilThePumpHasEnded)
{
    int requests = 0;
    bool pumping = false;
    bool ranInsideThePump = false;
    vcl::TerminationWatch watch([&] {
        ++requests;
        ranInsideThePump = pumping;
    });
    int timerTicks = 0;
    // A 1 ms timer measures whether the handler's own pump really dispatches while the request
    // waits.
    TTimer ticker(app_.get());
    ticker.SetInterval(1);
    ticker.OnTimer = [&](TObject*) { ++timerTicks; };
    ticker.SetEnabled(true);
    // A handler that waits for something while it dispatches messages, as
    // the stop of a grab thread does.
    QTimer::singleShot(0, [&] {
        pumping = true;
        std::raise(SIGTERM);
        const int ticksBefore = timerTicks;
        // Pumps until 20 more ticks arrive or 400 rounds of at least 2 ms have passed.
        for (int i = 0; i < 400 && timerTicks < ticksBefore + 20; ++i) {
            Application->ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_GE(timerTicks, ticksBefore + 20) << "the handler's pump dispatched";
        // pumping is cleared before the handler returns, so a request that waited for the pump to
        // end sees false.
        pumping = false;
    });
    EXPECT_TRUE(WaitFor([&] { return requests > 0; }));
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(ranInsideThePump);
}

// In a process of its own: the warning Qt's X11 layer gives when the
// connection breaks.
TEST_F(VclTest, TheDisplayGoingAwayClosesWithoutDispatchingAndEndsWithStatusOne)
{
    // The death test style is saved here and restored at the end, so later tests keep their own
    // style.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The threadsafe style runs the death test in a freshly started copy of the test binary rather
    // than a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // Qt's threads run here
    // The expected output ends with the closing line and the status is 1. So the main thread's
    // warning ends the process from inside the lost callback: "after the warning" is never printed
    // and std::exit(0) is never reached.
    EXPECT_EXIT(
        {
            bool timerFired = false;
            int lost = 0;
            vcl::TerminationWatch watch([] { std::fprintf(stderr, "request\n"); },
                                        [&] {
                                            // Inside the lost callback, a timer queued and
                                            // followed by ProcessMessages must not fire.
                                            // ShowMessage must come back cancelled, and
                                            // DisplayLost must report true.
                                            ++lost;
                                            QTimer::singleShot(0, [&] { timerFired = true; });
                                            Application->ProcessMessages();
                                            // The close's own messages, and a box nobody could see.
                                            qWarning("The X11 connection broke (error 1). Did the X11 server die?");
                                            ShowMessage("Error saving preferences");
                                            std::fprintf(stderr, "closed: lost %d, dispatched %d, box %s, gone %d\n",
                                                         lost, int(timerFired),
                                                         ModalSeam::Records().back().cancel ? "cancelled" : "shown",
                                                         int(vcl::DisplayLost()));
                                        });
            // Another thread's warning is only printed.
            std::thread([] { qWarning("The X11 connection broke (error 1). Did the X11 server die?"); }).join();
            std::fprintf(stderr, "still here\n");
            qWarning("The X11 connection broke (error 1). Did the X11 server die?");
            std::fprintf(stderr, "after the warning\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "still here\n.*The X11 connection broke.*\nclosed: lost 1, dispatched 0, box cancelled, gone 1\n$");
    GTEST_FLAG_SET(death_test_style, style);
}
