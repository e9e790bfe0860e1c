#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "output/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    AtomicFileTest()
    {
        dir_ = fs::temp_directory_path() /
               ("halvorn-atomic-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~AtomicFileTest() override { fs::remove_all(dir_); }

    std::string Read(const fs::path& p) const
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void Put(const fs::path& p, const std::string& bytes) const { std::ofstream(p, std::ios::binary) << bytes; }
    // What a writer leaves when its process ends in the middle of the file:
    // the temporary file with what it wrote, unlocked. Its name.
    static std::string LeftBehind(const fs::path& target, const std::string& bytes)
    {
        AtomicFile writing(target.string());
        EXPECT_TRUE(writing.Create());
        EXPECT_TRUE(writing.Write(bytes.data(), bytes.size()));
        std::string leftover = writing.TempPath();
        writing.Release();
        return leftover;
    }
    // Everything in the folder but the named entries.
    std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

    fs::path dir_;
};

TEST_F(AtomicFileTest, CommitReplacesTheFileWholeAndLeavesNoTemporaryName)
{
    const fs::path target = dir_ / "shot.tif";
    Put(target, "old contents");
    AtomicFile file(target.string());
    ASSERT_TRUE(file.Create()) << file.Error();
    EXPECT_EQ(fs::path(file.TempPath()).parent_path(), dir_);
    ASSERT_TRUE(file.Write("new", 3));
    // Until the commit the old file is untouched.
    EXPECT_EQ(Read(target), "old contents");
    ASSERT_TRUE(file.Commit()) << file.Error();
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, AbandonedOrDestroyedWithoutCommitLeavesTheOldFileAndNothingElse)
{
    const fs::path target = dir_ / "preferences.ini";
    Put(target, "kept");
    {
        AtomicFile file(target.string());
        ASSERT_TRUE(file.Create());
        ASSERT_TRUE(file.Write("half", 4));
    }
    {
        AtomicFile file(target.string());
        ASSERT_TRUE(file.Create());
        file.Abandon();
        EXPECT_EQ(file.Fd(), -1);
    }
    EXPECT_EQ(Read(target), "kept");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, FailuresSayWhatFailedAndLeaveNothingBehind)
{
    // A folder that does not exist cannot take the temporary file.
    AtomicFile missing((dir_ / "no-such-folder" / "a.tif").string());
    EXPECT_FALSE(missing.Create());
    EXPECT_NE(missing.Error().find("cannot create"), std::string::npos) << missing.Error();

    // A folder already under the name is refused at once.
    fs::create_directories(dir_ / "taken.tif" / "inside");
    AtomicFile refused((dir_ / "taken.tif").string());
    EXPECT_FALSE(refused.Create());
    EXPECT_NE(refused.Error().find("not a regular file"), std::string::npos) << refused.Error();

    // A rename that cannot happen (a folder took the name meanwhile) fails
    // the commit, removes the temporary file and leaves the folder as it was.
    fs::remove_all(dir_ / "taken.tif");
    AtomicFile blocked((dir_ / "taken.tif").string());
    ASSERT_TRUE(blocked.Create());
    ASSERT_TRUE(blocked.Write("x", 1));
    fs::create_directories(dir_ / "taken.tif" / "inside");
    EXPECT_FALSE(blocked.Commit());
    EXPECT_NE(blocked.Error().find("rename"), std::string::npos) << blocked.Error();
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.tif" / "inside"));
    EXPECT_EQ(Entries(), 1u);

    // Something other than a file under the name is never replaced: a
    // device stays a device.
    AtomicFile device("/dev/null");
    EXPECT_FALSE(device.Create());
    EXPECT_NE(device.Error().find("not a regular file"), std::string::npos) << device.Error();
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));

    // A failed save never blocks the next one under the same name.
    fs::remove_all(dir_ / "taken.tif");
    AtomicFile next((dir_ / "taken.tif").string());
    ASSERT_TRUE(next.Create());
    ASSERT_TRUE(next.Write("y", 1));
    EXPECT_TRUE(next.Commit());
    EXPECT_EQ(Read(dir_ / "taken.tif"), "y");
}

TEST_F(AtomicFileTest, NewFileFollowsTheUmaskLikeAnOrdinaryCreate)
{
    const mode_t old = ::umask(022);
    AtomicFile file((dir_ / "a.bmp").string());
    ASSERT_TRUE(file.Create());
    ASSERT_TRUE(file.Commit());
    ::umask(old);
    const auto perms = fs::status(dir_ / "a.bmp").permissions();
    EXPECT_EQ(perms, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(AtomicFileTest, TemporaryNamesSayWhichFileTheyWereWrittenFor)
{
    const struct {
        const char* temporary;
        const char* real;
    } cases[] = {{"/img/.Halvorn_5.tif.halvorn-a6aSZc", "/img/Halvorn_5.tif"},
                 {".preferences.ini.halvorn-000000", "preferences.ini"},
                 {"/img/..hidden.avi.halvorn-ZZZZZZ", "/img/.hidden.avi"},
                 // Not ours: other patterns, however close.
                 {"/img/.Halvorn_5.tif.a6aSZc", ""},
                 {"/img/.notes.txt.backup", ""},
                 {"/img/.a.tif.halvorn-a6aSZ", ""},
                 {"/img/.a.tif.halvorn-a6aS-c", ""},
                 {"/img/a.tif.halvorn-a6aSZc", ""},
                 {"/img/.halvorn-a6aSZc", ""},
                 {"/img/.a.tif.halvorn-a6aSZc/", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(AtomicFile::RealNameOf(c.temporary), c.real) << c.temporary;

    AtomicFile file((dir_ / "shot.tif").string());
    ASSERT_TRUE(file.Create());
    EXPECT_EQ(AtomicFile::RealNameOf(file.TempPath()), file.Path());
}

// What a process leaves when it ends while writing: its temporary file,
// unlocked. Only such a file of ours is taken over; one that its writer
// still holds, or anything else under a name of the pattern, is not.
TEST_F(AtomicFileTest, OnlyAnUnheldLeftoverOfOursIsTakenOver)
{
    {
        AtomicFile writing((dir_ / "a.tif").string());
        ASSERT_TRUE(writing.Create());
        EXPECT_EQ(AtomicFile::TemporaryFilesIn(dir_.string()), std::vector<std::string>{writing.TempPath()});
        EXPECT_EQ(AtomicFile::TakeOver(writing.TempPath()), nullptr) << "its writer holds it";
    }
    // Its writer gone, as a killed process goes: the file stays, unlocked.
    const std::string leftover = LeftBehind(dir_ / "a.tif", "half");
    EXPECT_TRUE(fs::exists(leftover));
    std::unique_ptr<AtomicFile> taken = AtomicFile::TakeOver(leftover);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->Path(), (dir_ / "a.tif").string());
    EXPECT_EQ(AtomicFile::TakeOver(leftover), nullptr) << "held by the one that took it over";
    taken->Abandon();
    EXPECT_EQ(Entries(), 0u);

    // Names of the pattern on things that are not a leftover of ours.
    Put(dir_ / "target", "someone's");
    fs::create_symlink(dir_ / "target", dir_ / ".link.tif.halvorn-Link01");
    fs::create_directories(dir_ / ".folder.tif.halvorn-Fold01");
    Put(dir_ / "linked", "two names");
    fs::create_hard_link(dir_ / "linked", dir_ / ".linked.tif.halvorn-Hard01");
    Put(dir_ / ".notes.txt.backup", "mine");
    for (const char* name : {".link.tif.halvorn-Link01", ".folder.tif.halvorn-Fold01", ".linked.tif.halvorn-Hard01",
                             ".notes.txt.backup"})
        EXPECT_EQ(AtomicFile::TakeOver((dir_ / name).string()), nullptr) << name;
    EXPECT_EQ(AtomicFile::TemporaryFilesIn(dir_.string()).size(), 3u) << "the pattern alone is no proof";
    EXPECT_EQ(Entries(), 6u) << "nothing removed";
}

TEST_F(AtomicFileTest, ALeftoverTakesItsNameOnlyWhereNothingHoldsIt)
{
    const fs::path target = dir_ / "clip.avi";
    Put(target, "the file there");
    const std::string leftover = LeftBehind(target, "frames");
    std::unique_ptr<AtomicFile> taken = AtomicFile::TakeOver(leftover);
    ASSERT_NE(taken, nullptr);
    EXPECT_FALSE(taken->CommitWithoutReplacing());
    EXPECT_EQ(taken->SystemError(), EEXIST);
    EXPECT_EQ(Read(target), "the file there");
    EXPECT_EQ(Read(leftover), "frames") << "kept: it may be all there is of a capture";
    EXPECT_EQ(AtomicFile::TakeOver(leftover), nullptr) << "still held";
    taken->Release();

    fs::remove(target);
    taken = AtomicFile::TakeOver(leftover);
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(taken->CommitWithoutReplacing()) << taken->Error();
    EXPECT_EQ(Read(target), "frames");
    EXPECT_EQ(Entries(), 1u);
}

}  // namespace
