/*
 * Checks the seam every box, dialog and ShowModal goes through. Answers pushed onto its script are
 * taken first in, first out. Each request is recorded with its kind, text, caption and flags, and
 * a request that finds no fitting answer goes to the failure hook and returns a cancel result
 * instead of waiting. A standing answer serves every request of its kind. An answer's during
 * callback runs while the modal depth is raised. In Dialogs mode real Qt dialogs open and must
 * outlive the form they were opened from, and a save dialog fixture checks extensions and the
 * overwrite prompt.
 */
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "VclFixture.h"

using vcl::ModalAnswer;
using vcl::ModalKind;
using vcl::ModalSeam;

// The three answers are queued before any request and taken in order: IDNO goes to MessageBox,
// mrYes to MessageDlg, and IDOK to ShowMessage, which returns nothing but whose record is marked
// answered.
TEST_F(VclTest, ScriptedAnswersAreTakenInOrderAndRecorded)
{
    ModalSeam::Push(ModalAnswer::Button(IDNO));
    ModalSeam::Push(ModalAnswer::Button(mrYes));
    ModalSeam::Push(ModalAnswer::Button(IDOK));
    EXPECT_EQ(Application->MessageBox("Replace?", "Halvorn", MB_YESNO), IDNO);
    EXPECT_EQ(MessageDlg("Sure?", mtConfirmation, mbYesNo), mrYes);
    ShowMessage("Error saving preferences");
    const auto& r = ModalSeam::Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].request.kind, ModalKind::MessageBox);
    EXPECT_EQ(r[0].request.text, "Replace?");
    EXPECT_EQ(r[0].request.flags, MB_YESNO);
    // MessageDlg is given no caption; its record carries "Confirm", which follows from
    // mtConfirmation.
    EXPECT_EQ(r[1].request.caption, "Confirm");
    EXPECT_EQ(r[2].request.kind, ModalKind::Message);
    EXPECT_EQ(r[2].request.caption, "Halvorn");
    EXPECT_TRUE(r[2].answered);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "Error saving preferences"), 1u);
    EXPECT_EQ(ModalSeam::PendingAnswers(), 0u);
}

// Nothing is queued, so each request calls the failure hook and returns at once: MessageBox gives
// IDCANCEL and ShowModal gives mrCancel. A queued answer of the wrong kind fails too, with text
// naming the kind it met.
TEST_F(VclTest, AnUnansweredRequestFailsWithoutBlocking)
{
    std::vector<String> failures;
    ModalSeam::SetFailureHook([&](const String& w) { failures.push_back(w); });
    EXPECT_EQ(Application->MessageBox("Camera Failure", "Halvorn", MB_OK), IDCANCEL);
    TForm* f = NewForm("Preferences");
    EXPECT_EQ(f->ShowModal(), mrCancel);
    ModalAnswer wrongKind = ModalAnswer::Modal(mrOk);
    ModalSeam::Push(wrongKind);
    ShowMessage("x");
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_NE(failures[0].find("Camera Failure"), String::npos);
    EXPECT_NE(failures[1].find("ShowModal"), String::npos);
    EXPECT_NE(failures[2].find("met Message"), String::npos);
    EXPECT_FALSE(ModalSeam::Records()[0].answered);
    // The hook put in above captures the local vector, which is gone once the test returns, so
    // later unanswered requests are sent back to gtest failures.
    ModalSeam::SetFailureHook([](const String& w) { ADD_FAILURE() << w; });
}

// A Script holds the failure hook for its scope; when it is destroyed, any pushed answer still
// waiting is reported as never used.
TEST(ModalSeamScript, UnusedAnswersAreReportedWhenTheScriptEnds)
{
    std::vector<String> failures;
    {
        ModalSeam::Script script([&](const String& w) { failures.push_back(w); });
        ModalSeam::Push(ModalAnswer::Button(IDOK));
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("never used"), String::npos);
}

TEST_F(VclTest, StandingAnswersServeEveryRequestOfTheirKind)
{
    // A standing answer is not used up: all three ShowMessage calls take it, and each is still
    // recorded, so Count sees 3.
    ModalSeam::SetStandingAnswer(ModalKind::Message, ModalAnswer::Button(IDOK));
    for (int i = 0; i < 3; ++i) ShowMessage("again");
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "again"), 3u);
    EXPECT_EQ(vcl::ModalDepth(), 0);
}

TEST_F(VclTest, AnswersActInsideTheModalState)
{
    int depthInside = -1;
    ModalAnswer a = ModalAnswer::Button(IDOK);
    // The during callback runs while the request is open, so it sees depth 1; the depth is back to
    // 0 once ShowMessage returns.
    a.during = [&] { depthInside = vcl::ModalDepth(); };
    ModalSeam::Push(a);
    ShowMessage("x");
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(vcl::ModalDepth(), 0);
}

// A real box or dialog belongs to the window it was opened from through
// the window system (that window is its transient parent), never as a child
// object of it: the window may go while the box is up, and would take the
// box, an object on the caller's stack, with it.
TEST_F(VclTest, ARealBoxOrDialogOutlivesTheWindowItWasOpenedFrom)
{
    ModalSeam::SetMode(ModalSeam::Mode::Dialogs);  // until the script ends
    struct Case {
        const char* what;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"message box", [] { ShowMessage("Saving Fast-Scan color images is currently disabled"); }},
        {"MessageDlg", [] { MessageDlg("Replace it?", mtConfirmation, TMsgDlgButtons{mbYes, mbNo}, 0); }},
        {"exception box", [] { Application->ShowException(Exception("Camera Failure")); }},
        {"save dialog",
         [] {
             // An ownerless dialog on the stack: the case where the form going away must not take
             // the dialog with it.
             TSaveDialog dialog(nullptr);
             dialog.Execute();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm* form = NewForm("Camera Control");
        form->Show();
        QWindow* const ownerWindow = form->WindowWidget()->windowHandle();
        bool inside = false;
        // The zero-delay timer fires from the dialog's own event loop, so the checks run while it
        // is modal. Deleting the form there must leave the dialog visible, and reject ends the
        // loop so that c.open returns.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            inside = true;
            EXPECT_EQ(dialog->parentWidget(), nullptr);
            ASSERT_NE(dialog->windowHandle(), nullptr);
            EXPECT_EQ(dialog->windowHandle()->transientParent(), ownerWindow);
            delete form;
            EXPECT_TRUE(dialog->isVisible());
            dialog->reject();
        });
        c.open();
        // inside shows the timer ran while the dialog was up, not after it closed.
        EXPECT_TRUE(inside);
    }
}

namespace {
// Each test gets a fresh directory from mkdtemp as the initial directory, with TIF as the default
// extension and two filters, tif at index 1 and bmp at index 2.
struct SaveDialogs : VclTest {
    void SetUp() override
    {
        VclTest::SetUp();
        char tmpl[] = "/tmp/halvorn-vcl-XXXXXX";
        dir = mkdtemp(tmpl);
        dlg = new TSaveDialog(app_.get());
        dlg->SetDefaultExt("TIF");
        dlg->SetFilter("Uncompressed TIFF (*.TIF)|*.tif|Windows Bitmap (*.BMP)|*.bmp");
        dlg->SetOptions({ofOverwritePrompt, ofHideReadOnly, ofEnableSizing});
        dlg->SetInitialDir(dir);
        dlg->SetFileName("Halvorn_0");
    }
    void TearDown() override
    {
        // Removes the files the tests may write, so that rmdir finds the directory empty.
        for (const char* f : {"/a.tif", "/a.bmp"}) std::remove((dir + f).c_str());
        rmdir(dir.c_str());
        VclTest::TearDown();
    }
    String dir;
    TSaveDialog* dlg = nullptr;
};
}  // namespace

TEST_F(SaveDialogs, ATypedNameGetsTheChosenFiltersExtension)
{
    struct Case {
        const char* typed;
        int filter;
        const char* result;
    } cases[] = {{"a", 1, "/a.tif"}, {"a", 2, "/a.bmp"}, {"a.png", 2, "/a.png"}};
    for (const auto& c : cases) {
        ModalSeam::Push(ModalAnswer::File(c.typed, c.filter));
        ASSERT_TRUE(dlg->Execute());
        EXPECT_EQ(dlg->FileName(), dir + c.result);
        EXPECT_EQ(dlg->FilterIndex(), c.filter);
    }
    // The first record shows that the request carries the FileName and InitialDir set in SetUp.
    const auto& req = ModalSeam::Records().front().request;
    EXPECT_EQ(req.kind, ModalKind::SaveDialog);
    EXPECT_EQ(req.fileName, "Halvorn_0");
    EXPECT_EQ(req.initialDir, dir);
}

TEST_F(SaveDialogs, OverwritePromptNoReturnsToTheDialogCancelGivesFalse)
{
    // a.tif now exists, so choosing it raises the overwrite prompt. IDNO returns to the dialog,
    // which takes the next File answer.
    std::ofstream(dir + "/a.tif") << "x";
    ModalSeam::Push(ModalAnswer::File("a", 1));
    ModalSeam::Push(ModalAnswer::Button(IDNO));
    ModalSeam::Push(ModalAnswer::File("a", 2));  // a.bmp does not exist: no question
    ASSERT_TRUE(dlg->Execute());
    EXPECT_EQ(dlg->FileName(), dir + "/a.bmp");
    EXPECT_EQ(ModalSeam::Count(ModalKind::OverwritePrompt, "a.tif already exists.\nDo you want to replace it?"), 1u);

    ModalSeam::Push(ModalAnswer::File("a", 1));
    ModalSeam::Push(ModalAnswer::Button(IDYES));
    ASSERT_TRUE(dlg->Execute());
    EXPECT_EQ(dlg->FileName(), dir + "/a.tif");

    // Cancel makes Execute false and leaves FileName at the last accepted name.
    ModalSeam::Push(ModalAnswer::Cancel());
    EXPECT_FALSE(dlg->Execute());
    EXPECT_EQ(dlg->FileName(), dir + "/a.tif");
}
