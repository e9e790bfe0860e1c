// The folder chooser over the shell's folder browser: choosing, cancelling,
// the folders that cannot be confirmed, the layout it gives the dialog, and
// the real dialog driven through its widgets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "platform/vcl/ModalSeam.h"
#include "platform/win/WinApi.h"
#include "windows/AboutFrm.h"

bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void PrintTo(const RECT& r, std::ostream* os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

using vcl::ModalAnswer;
using vcl::ModalKind;
using vcl::ModalSeam;

class FolderChooserTest : public ::testing::Test {
protected:
    FolderChooserTest() : script_([](const String& failure) { ADD_FAILURE() << "modal seam: " << failure; })
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("halvorn-chooser-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "images");
        const std::string d = dir_.string();
        win::SetCurrentDirectorySource([d] { return d; });
    }
    ~FolderChooserTest() override
    {
        win::SetCurrentDirectorySource({});
        std::filesystem::remove_all(dir_);
    }

    // Both callers' call: no initial folder, the whole namespace, no title.
    bool Choose(char* buffer, UINT size = MAX_PATH, int editBox = 0, LPCSTR title = nullptr,
                LPCSTR initial = nullptr)
    {
        return BrowseForFolderDialog(nullptr, initial, -1, title, buffer, size, editBox);
    }

    // A folder whose absolute path has exactly `length` characters.
    std::string FolderOfLength(std::size_t length)
    {
        std::string path = dir_.string();
        while (path.size() < length) {
            const std::size_t room = length - path.size() - 1;  // less the '/'
            const std::size_t part = room > 60 ? 50 : room;
            path += "/" + std::string(part, 'd');
            std::filesystem::create_directory(path);
        }
        return path;
    }

    std::filesystem::path dir_;
    ModalSeam::Script script_;
};

TEST_F(FolderChooserTest, ChoosesAFolderStartingAtTheCurrentOne)
{
    const std::string images = (dir_ / "images").string();
    ModalSeam::Push(ModalAnswer::Folder(images));
    char buffer[MAX_PATH];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_TRUE(Choose(buffer));
    EXPECT_STREQ(buffer, images.c_str());

    ASSERT_EQ(ModalSeam::Count(ModalKind::FolderChooser), 1u);
    const auto& t = vcl::LastBrowseDialog();
    EXPECT_EQ(t.flags, BIF_RETURNONLYFSDIRS | BIF_NONEWFOLDERBUTTON);
    EXPECT_EQ(t.initialSelection, dir_.string());
    EXPECT_EQ(t.caption, "Browse For Folder");
    EXPECT_EQ(t.style & DS_CONTEXTHELP, 0);  // no "?" button
    EXPECT_EQ(t.exStyle & WS_EX_CONTEXTHELP, 0);
    ASSERT_EQ(t.selections.size(), 2u);
    EXPECT_EQ(t.selections[0].path, dir_.string());
    EXPECT_TRUE(t.selections[0].okEnabled);
    EXPECT_TRUE(t.selections[1].okEnabled);
    EXPECT_TRUE(t.confirmed);
}

TEST_F(FolderChooserTest, TitleAndInitialFolder)
{
    const std::string images = (dir_ / "images").string();
    ModalSeam::Push(ModalAnswer::Folder(images));
    char buffer[MAX_PATH];
    ASSERT_TRUE(Choose(buffer, MAX_PATH, 0, "Save images to", images.c_str()));
    EXPECT_EQ(vcl::LastBrowseDialog().caption, "Save images to");
    EXPECT_EQ(vcl::LastBrowseDialog().initialSelection, images);

    // A special-folder number: those calls fail, so the chooser falls back
    // to the current folder (there is no root either).
    ModalSeam::Push(ModalAnswer::Cancel());
    Choose(buffer, MAX_PATH, 0, nullptr, reinterpret_cast<LPCSTR>(std::uintptr_t{5}));
    EXPECT_EQ(vcl::LastBrowseDialog().initialSelection, dir_.string());
}

TEST_F(FolderChooserTest, CancelAndShortBuffersLeaveNothing)
{
    char buffer[MAX_PATH];
    std::memset(buffer, 'x', sizeof buffer);
    ModalSeam::Push(ModalAnswer::Cancel());
    EXPECT_FALSE(Choose(buffer));
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0'));

    // Too small a buffer: no dialog at all.
    ModalSeam::ClearRecords();
    char small[MAX_PATH - 1];
    EXPECT_FALSE(Choose(small, sizeof small));
    EXPECT_FALSE(BrowseForFolderDialog(nullptr, nullptr, -1, nullptr, nullptr, MAX_PATH, 0));
    EXPECT_EQ(ModalSeam::Count(ModalKind::FolderChooser), 0u);
}

TEST_F(FolderChooserTest, FoldersThatCannotBeConfirmedDisableOk)
{
    struct Case {
        const char* what;
        std::string folder;  // "" = the virtual root
    };
    const std::string gone = (dir_ / "gone").string();
    const Case cases[] = {
        {"the virtual root, which has no path", ""},
        {"a folder removed meanwhile", gone},
        {"a path of 260 characters", FolderOfLength(MAX_PATH)},
        {"a path of 300 characters", FolderOfLength(300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char buffer[MAX_PATH];
        std::memset(buffer, 'x', sizeof buffer);
        ModalSeam::Push(ModalAnswer::Folder(c.folder));
        EXPECT_FALSE(Choose(buffer));
        // Nothing was cut to fit: the buffer holds nothing at all.
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0'));
        const auto& t = vcl::LastBrowseDialog();
        ASSERT_FALSE(t.selections.empty());
        EXPECT_EQ(t.selections.back().path, c.folder);
        EXPECT_FALSE(t.selections.back().okEnabled);
        EXPECT_FALSE(t.confirmed);
    }

    // The longest path that fits comes back whole, and OK is enabled again
    // for it after a refused selection.
    const std::string longest = FolderOfLength(MAX_PATH - 1);
    char buffer[MAX_PATH];
    ModalSeam::Push(ModalAnswer::Folder(longest));
    ASSERT_TRUE(Choose(buffer));
    EXPECT_EQ(std::string(buffer), longest);
}

TEST_F(FolderChooserTest, LayoutWithoutEditBoxHidesTheShellsEdit)
{
    ModalSeam::Push(ModalAnswer::Cancel());
    char buffer[MAX_PATH];
    Choose(buffer);
    const auto& t = vcl::LastBrowseDialog();
    // The layer's dialog starts 328 x 400 with 75 x 23 buttons.
    EXPECT_EQ(t.window.right - t.window.left, 328 + 40);
    EXPECT_EQ(t.window.bottom - t.window.top, 400 + 30);
    const LONG W = t.client.right;
    const LONG H = t.client.bottom;
    EXPECT_EQ(W, 368 - 16);
    EXPECT_EQ(H, 430 - 38);
    EXPECT_EQ((t.cancel), (RECT{W - 10 - 75, H - 10 - 23, W - 10, H - 10}));
    EXPECT_EQ(t.ok.right, t.cancel.left - 10);
    EXPECT_EQ(t.ok.left, t.ok.right - 75);
    EXPECT_EQ(t.ok.top, t.cancel.top);
    EXPECT_EQ(t.ok.bottom, t.cancel.bottom);
    EXPECT_EQ((t.tree), (RECT{10, 10, W - 10, t.ok.top - 10}));
    EXPECT_EQ((t.edit), (RECT{20000, 20000, 20010, 20010}));
    EXPECT_FALSE(t.editVisible);
    // The dialog is moved with a repaint, its children without.
    ASSERT_FALSE(t.moves.empty());
    for (const auto& m : t.moves)
        EXPECT_EQ(m.repaint, m.className == "#32770") << m.className;
}

TEST_F(FolderChooserTest, LayoutWithEditBoxKeepsItAboveTheTree)
{
    ModalSeam::Push(ModalAnswer::Cancel());
    char buffer[MAX_PATH];
    Choose(buffer, MAX_PATH, 1);
    const auto& t = vcl::LastBrowseDialog();
    EXPECT_EQ(t.flags, BIF_RETURNONLYFSDIRS | BIF_NONEWFOLDERBUTTON | BIF_EDITBOX);
    const LONG editHeight = 20;  // the layer's edit box
    EXPECT_EQ(t.window.bottom - t.window.top, 400 + 30 + editHeight + 5);
    const LONG W = t.client.right;
    EXPECT_TRUE(t.editVisible);
    EXPECT_EQ((t.edit), (RECT{10, 10, W - 10, 10 + editHeight}));
    EXPECT_EQ(t.tree.top, t.edit.bottom + 5);
    EXPECT_EQ(t.tree.bottom, t.ok.top - 10);
}

// The real dialog (what the program shows with a display), driven through
// its widgets: the tree opens at the current folder, a folder chosen in it
// comes back, and the virtual root cannot be confirmed.
TEST_F(FolderChooserTest, TheRealDialog)
{
    ModalSeam::SetMode(ModalSeam::Mode::Dialogs);
    struct Step {
        const char* path;  // the tree item to choose ("" = the root)
        bool ok;           // OK was clickable
    };
    const std::string images = (dir_ / "images").string();
    for (const Step step : {Step{images.c_str(), true}, Step{"", false}}) {
        SCOPED_TRACE(step.path);
        bool seenInitial = false;
        bool okEnabled = false;
        QTimer::singleShot(50, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* tree = dialog->findChild<QTreeWidget*>();
            ASSERT_NE(tree, nullptr);
            ASSERT_NE(tree->currentItem(), nullptr);
            seenInitial = tree->currentItem()->data(0, Qt::UserRole).toString().toStdString() == dir_.string();
            // The wanted item: the root, or the child of the current folder.
            QTreeWidgetItem* wanted = tree->topLevelItem(0);
            if (*step.path) {
                QTreeWidgetItem* at = tree->currentItem();
                at->setExpanded(true);
                for (int i = 0; i < at->childCount(); ++i)
                    if (at->child(i)->data(0, Qt::UserRole).toString().toStdString() == step.path)
                        wanted = at->child(i);
            }
            tree->setCurrentItem(wanted);
            QPushButton* ok = nullptr;
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == "OK")
                    ok = b;
            ASSERT_NE(ok, nullptr);
            okEnabled = ok->isEnabled();
            if (okEnabled)
                ok->click();
            else
                dialog->reject();
        });
        char buffer[MAX_PATH];
        const bool chosen = Choose(buffer);
        EXPECT_TRUE(seenInitial);
        EXPECT_EQ(okEnabled, step.ok);
        EXPECT_EQ(chosen, step.ok);
        EXPECT_EQ(std::string(buffer), step.ok ? std::string(step.path) : std::string());
    }
    EXPECT_EQ(vcl::LastBrowseDialog().tree.left, 10);
}

}  // namespace
