#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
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

// A folder on a network share: the lock a station holds does not refuse
// the station itself (record locks stand for it here, as NFS and SMB/CIFS
// carry flock). The station never takes over a file it is writing, from
// any of its threads, while another station's lock still keeps it off that
// station's files; a file whose writer is gone is a leftover as before.
TEST_F(AtomicFileTest, OnANetworkShareAStationNeverTakesOverAFileItIsWriting)
{
    struct RecordLocks {
        RecordLocks() { AtomicFile::UseRecordLocks(true); }
        ~RecordLocks() { AtomicFile::UseRecordLocks(false); }
    } share;

    {
        AtomicFile writing((dir_ / "clip.avi").string());
        ASSERT_TRUE(writing.Create()) << writing.Error();
        ASSERT_TRUE(writing.Write("frames", 6));
        EXPECT_EQ(AtomicFile::TakeOver(writing.TempPath()), nullptr) << "its own writer holds it";
        ASSERT_TRUE(writing.Write(" more", 5));
        ASSERT_TRUE(writing.Commit()) << writing.Error();
        EXPECT_EQ(Read(dir_ / "clip.avi"), "frames more");
    }

    // One thread writes files one after the other while another tidies the
    // folder as fast as it can.
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::thread tidy([&] {
        while (!done.load()) {
            for (const std::string& temporary : AtomicFile::TemporaryFilesIn(dir_.string())) {
                if (std::unique_ptr<AtomicFile> file = AtomicFile::TakeOver(temporary)) {
                    ++taken;
                    file->Release();
                }
            }
        }
    });
    const std::string contents(4096, 'x');
    for (int k = 0; k < 300; ++k) {
        AtomicFile file((dir_ / ("shot" + std::to_string(k) + ".tif")).string());
        ASSERT_TRUE(file.Create()) << file.Error();
        ASSERT_TRUE(file.Write(contents.data(), contents.size()));
        ASSERT_TRUE(file.Commit()) << file.Error();
    }
    done = true;
    tidy.join();
    EXPECT_EQ(taken.load(), 0);
    for (int k = 0; k < 300; ++k)
        ASSERT_EQ(Read(dir_ / ("shot" + std::to_string(k) + ".tif")), contents) << k;

    // Another station on the share, writing: its lock refuses this one.
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        AtomicFile writing((dir_ / "other.avi").string());
        const bool created = writing.Create() && writing.Write("theirs", 6);
        const std::string path = created ? writing.TempPath() : std::string();
        (void)!::write(ready[1], path.data(), path.size());
        ::close(ready[1]);
        char byte = 0;
        (void)!::read(go[0], &byte, 1);
        // Ends as a killed station ends: its file left behind.
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char path[4096] = {};
    const ssize_t n = ::read(ready[0], path, sizeof path - 1);
    ::close(ready[0]);
    ASSERT_GT(n, 0) << "the other station could not create its file";
    EXPECT_EQ(AtomicFile::TakeOver(path), nullptr) << "held by the other station";
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    std::unique_ptr<AtomicFile> left = AtomicFile::TakeOver(path);
    ASSERT_NE(left, nullptr) << "its station is gone";
    EXPECT_EQ(left->Path(), (dir_ / "other.avi").string());
    left->Abandon();
}

// A name that is legal but leaves no room for the 16 characters of the
// temporary name is shortened in the middle for it, its end (number and
// extension) kept, within the folder's limit; the pattern still marks it
// as the station's and says which file it was written for. The file takes
// its whole name; a leftover of it is found and taken over. A name longer
// than the folder takes is refused before anything is written.
TEST_F(AtomicFileTest, ALongNameGetsATemporaryNameWithinTheFoldersLimit)
{
    const long max = ::pathconf(dir_.c_str(), _PC_NAME_MAX);
    ASSERT_GT(max, 64);
    for (const long length : {100L, max - 16, max - 15, 245L, max}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(std::size_t(length) - 6, 'n') + "_7.avi";
        const fs::path target = dir_ / name;
        AtomicFile file(target.string());
        ASSERT_TRUE(file.Create()) << file.Error();
        const std::string temporary = fs::path(file.TempPath()).filename().string();
        EXPECT_LE(long(temporary.size()), max);
        EXPECT_EQ(AtomicFile::TemporaryFilesIn(dir_.string()), std::vector<std::string>{file.TempPath()});
        EXPECT_TRUE(AtomicFile::IsTemporaryFor(file.TempPath(), target.string()));
        const std::string real = AtomicFile::RealNameOf(file.TempPath());
        if (length + 16 <= max) {
            EXPECT_EQ(real, target.string());
        } else {
            EXPECT_EQ(long(temporary.size()), max);
            EXPECT_NE(real.find('~'), std::string::npos) << real;
            EXPECT_TRUE(real.ends_with("nn_7.avi")) << real;
        }
        ASSERT_TRUE(file.Write("video", 5));
        ASSERT_TRUE(file.Commit()) << file.Error();
        EXPECT_EQ(Read(target), "video");
        fs::remove(target);
    }

    // Left behind by a killed station: found and taken over.
    const fs::path target = dir_ / (std::string(239, 'n') + "_12.avi");
    const std::string leftover = LeftBehind(target, "half");
    EXPECT_FALSE(AtomicFile::IsTemporaryFor(leftover, (dir_ / "other.avi").string()));
    std::unique_ptr<AtomicFile> taken = AtomicFile::TakeOver(leftover);
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(taken->Path().ends_with("_12.avi")) << taken->Path();
    taken->Abandon();

    // Characters of several bytes are never cut in two.
    std::string accents;
    while (long(accents.size()) < max - 8)
        accents += "\xc3\xa9";  // e acute
    AtomicFile wide((dir_ / (accents + ".tif")).string());
    ASSERT_TRUE(wide.Create()) << wide.Error();
    const std::string part = AtomicFile::RealNameOf(wide.TempPath());
    const std::size_t tilde = part.rfind('~');
    ASSERT_NE(tilde, std::string::npos);
    EXPECT_NE(static_cast<unsigned char>(part[tilde + 1]) & 0xC0, 0x80) << "a character cut after the '~'";
    EXPECT_EQ(static_cast<unsigned char>(part[tilde - 2]), 0xC3) << "a character cut before the '~'";
    wide.Abandon();

    AtomicFile tooLong((dir_ / std::string(std::size_t(max) + 1, 'n')).string());
    EXPECT_FALSE(tooLong.Create());
    EXPECT_EQ(tooLong.SystemError(), ENAMETOOLONG);
    EXPECT_EQ(Entries(), 0u);
}

}  // namespace
