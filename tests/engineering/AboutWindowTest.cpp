// The About box: its texts, a memo that cannot be edited, and the two ways
// out with their modal results.
#include "../mainwindow/MainWindowFixture.h"
#include "platform/vcl/Testing.h"
#include "support/AboutExits.h"

namespace {

using AboutWindowTest = MainWindowFixture;

// Leading spaces are dropped before comparing each line, so this loop checks the words whatever
// the indentation; the indentation itself is checked afterwards by comparing first non-space
// positions.
TEST_F(AboutWindowTest, NamesProductVersionAndFirmInAMemoThatCannotBeEdited)
{
    EXPECT_EQ(AboutForm->Caption(), "About");
    EXPECT_EQ(AboutForm->Button1->Caption(), "Exit");
    EXPECT_EQ(AboutForm->AboutMemo->Left(), 10);
    EXPECT_EQ(AboutForm->AboutMemo->Top(), 10);
    const std::vector<String> lines = AboutForm->AboutMemo->Lines()->Items();
    ASSERT_EQ(lines.size(), 4u);
    const char* texts[] = {"Halvorn", "Software v. 2.1.4", "", "Vantorq"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const String& line = lines[i];
        const std::size_t first = line.find_first_not_of(' ');
        // The blank third line has no non-space character, so find_first_not_of gives npos and the
        // line counts as empty; calling substr with npos would throw out_of_range.
        EXPECT_EQ(first == String::npos ? String() : line.substr(first), texts[i]);
    }
    // Indented towards the middle: the short names further than the version.
    EXPECT_GT(lines[0].find_first_not_of(' '), lines[1].find_first_not_of(' '));
    EXPECT_GT(lines[1].find_first_not_of(' '), 0u);

    AboutForm->Show();
    // A typed character and a Delete go through the input path with the window shown, and the
    // queue is flushed, so the read-only memo must leave every line as it was.
    vcl::testing::UserType(AboutForm->AboutMemo, 'x');
    vcl::testing::UserKeyDown(AboutForm->AboutMemo, VK_DELETE);
    vcl::testing::Flush();
    EXPECT_TRUE(AboutForm->AboutMemo->ReadOnly());
    EXPECT_EQ(AboutForm->AboutMemo->Lines()->Items(), lines);
    AboutForm->Hide();
}

TEST_F(AboutWindowTest, ExitEndsWithOkAndTheCloseBoxWithCancel)
{
    // The pushed answer runs the exit's leave action while ShowModal is in progress; ShowModal
    // must then return that exit's result, and the window must be hidden again.
    for (const AboutExit& c : AboutExits()) {
        SCOPED_TRACE(c.what);
        vcl::ModalAnswer answer;
        answer.expect = vcl::ModalKind::ShowModal;
        answer.during = c.leave;
        vcl::ModalSeam::Push(answer);
        EXPECT_EQ(AboutForm->ShowModal(), c.result);
        EXPECT_FALSE(AboutForm->Visible());
    }
}

}  // namespace
