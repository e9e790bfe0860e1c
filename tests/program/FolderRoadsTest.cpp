// Roads of the image folder through the whole program: the folder is
// tidied of what stations left unfinished when it becomes the image folder
// (at start, by Preferences, by the quick-preferences strip and its
// "Browse") and when a recording starts, never by a save; a name as long as
// the folder takes is saved as TIFF, raw copy, bitmap and video; and on a
// folder of a network share (whose locks never refuse their own process) a
// tidy during a recording leaves the recording running.
#include "ProgramFixture.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/digitallumora.h"
#include "output/AtomicFile.h"
#include "output/AviRecovery.h"
#include "output/Leftovers.h"
#include "platform/vcl/Testing.h"
#include "support/FileBytes.h"
#include "support/LittleEndian.h"
#include "support/ModalAnswers.h"
#include "video/RiffWalker.h"
#include "windows/PrefFrm.h"
#include "windows/QuickPrefFrm.h"
#include "windows/RecordFrm.h"
#include "windows/SetupAltForm.h"

namespace {

namespace fs = std::filesystem;
using program::ProgramFixture;
using vcl::ModalAnswer;
using vcl::ModalSeam;
using testsupport::Le32;

class FolderRoadsTest : public ProgramFixture {
protected:
    FolderRoadsTest()
    {
        SetLeftoverScanHook([this](const String& folder) { scanned_.push_back(folder); });
    }
    ~FolderRoadsTest() override
    {
        SetLeftoverScanHook({});
        AtomicFile::UseRecordLocks(false);
    }

    // A leftover of a save in `folder`, as a killed station leaves it.
    static void PlantLeftover(const fs::path& folder)
    {
        fs::create_directories(folder);
        AtomicFile half((folder / "Halvorn_1.tif").string());
        ASSERT_TRUE(half.Create());
        ASSERT_TRUE(half.Write("II*", 3));
        half.Release();
    }

    // The folders listed for leftovers, in order.
    std::vector<String> scanned_;
};

// Start, three saves of two files each, a new folder in Preferences, bitmap
// saves through the dialog, a folder typed into the strip, one chosen with
// its "Browse", Preferences saved with the folder unchanged: each new
// folder is listed once, when it becomes the image folder, and its
// leftover goes then; no save lists any.
TEST_F(FolderRoadsTest, TheFolderIsTidiedWhenItBecomesTheImageFolderNeverBySaves)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs()
                   .FileNumber(1)
                   .ShowSaveDialog(false)
                   .SaveRawCopy(true)
                   .PauseLiveOnSave(false)
                   .ShowQuickPrefs(true));
    const fs::path byPreferences = StartFolder() / "preferences";
    const fs::path typed = StartFolder() / "typed";
    const fs::path browsed = StartFolder() / "browsed";
    for (const fs::path& folder : {byPreferences, typed, browsed})
        ASSERT_NO_FATAL_FAILURE(PlantLeftover(folder));

    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  EXPECT_EQ(scanned_, std::vector<String>{ImageFolder().string()}) << "at start";
                  for (int k = 0; k < 3; ++k)
                      ASSERT_TRUE(PressS());
                  EXPECT_EQ(SavedFiles().size(), 6u);

                  UsePreferences(
                      [&] {
                          PrefForm->SaveFolderEdit->SetText(byPreferences.string());
                          PrefForm->ShowSaveDialogCheck->SetChecked(true);
                      },
                      true);
                  ASSERT_EQ(Capture->ImageFolder, byPreferences.string());
                  EXPECT_TRUE(HiddenIn(byPreferences).empty()) << "its leftover went with the change";
                  for (int k = 0; k < 2; ++k) {
                      AnswerSaveDialog(byPreferences / ("shot" + std::to_string(k) + ".bmp"));
                      ASSERT_TRUE(PressS());
                  }
                  EXPECT_EQ(FilesIn(byPreferences), (std::vector<std::string>{"shot0.bmp", "shot1.bmp"}));

                  vcl::testing::UserEdit(QuickPref->SaveFolderEdit, typed.string());
                  ASSERT_EQ(Capture->ImageFolder, typed.string());
                  EXPECT_TRUE(HiddenIn(typed).empty());
                  AnswerSaveDialog(typed / "shot.tif");
                  ASSERT_TRUE(PressS());

                  ModalSeam::Push(ModalAnswer::Folder(browsed.string()));
                  Click(QuickPref->ChangeSaveBtn);
                  ASSERT_EQ(Capture->ImageFolder, browsed.string());
                  EXPECT_TRUE(HiddenIn(browsed).empty());
                  AnswerSaveDialog(browsed / "shot.tif");
                  ASSERT_TRUE(PressS());

                  UsePreferences({}, true);
                  ASSERT_EQ(Capture->ImageFolder, browsed.string());
                  CloseBox();
              }),
              0);
    EXPECT_EQ(scanned_, (std::vector<String>{ImageFolder().string(), byPreferences.string(), typed.string(),
                                             browsed.string()}));
    EXPECT_EQ(FilesIn(typed), (std::vector<std::string>{"shot.tif", "shot_raw.tif"}));
    EXPECT_EQ(FilesIn(browsed), (std::vector<std::string>{"shot.tif", "shot_raw.tif"}));
}

// A prefix of 240 characters: the image's name has 245, its raw copy's
// 249, the bitmap's and the video's 245; the folder takes 255. Each is
// saved whole, and no temporary file stays.
TEST_F(FolderRoadsTest, ANameAsLongAsTheFolderTakesIsSaved)
{
    ASSERT_GE(::pathconf(StartFolder().c_str(), _PC_NAME_MAX), 249);
    const std::string prefix(240, 'L');
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().FilePrefix(prefix).FileNumber(7).ShowSaveDialog(false).SaveRawCopy(true));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  ModalSeam::ClearRecords();
                  ASSERT_TRUE(PressS());
                  UsePreferences([&] { PrefForm->ShowSaveDialogCheck->SetChecked(true); }, true);
                  AnswerSaveDialog(ImageFolder() / (prefix + "8.bmp"));
                  ASSERT_TRUE(PressS());
                  EXPECT_EQ(ModalSeam::Count(vcl::ModalKind::Message), 0u) << "no failure shown";
                  CloseBox();
              }),
              0);
    EXPECT_EQ(SavedFiles(), (std::vector<std::string>{prefix + "7.tif", prefix + "7_raw.tif", prefix + "8.bmp"}));
    for (const std::string& name : {prefix + "7.tif", prefix + "7_raw.tif"}) {
        const program::Picture tif = ReadImage(name);
        ASSERT_TRUE(tif.Ok()) << tif.error;
        ExpectLit(tif, name.substr(236));
    }
    const std::vector<std::uint8_t> bmp = testsupport::FileBytes(ImageFolder() / (prefix + "8.bmp"));
    ASSERT_GT(bmp.size(), std::size_t{program::kXimeaWidth} * program::kXimeaHeight);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');

    UseCameras("tis");
    WritePrefs(DefaultPrefs().FilePrefix(prefix).FileNumber(8));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForPainting());
                  vcl::testing::UserChoose(SetupAlt->RadioGroup1, 1);  // Fast Scan
                  ASSERT_NO_FATAL_FAILURE(StartRecording(2));
                  Click(RecordForm->Panel1);
                  EXPECT_EQ(Capture->Recording, 0);
                  CloseBox();
              }),
              0);
    const riff::AviFile video = riff::Read(ImageFolder() / (prefix + "9.avi"));
    ASSERT_TRUE(video.Ok()) << ::testing::PrintToString(video.errors);
    EXPECT_GE(video.index.size(), 2u);
    EXPECT_TRUE(HiddenIn(ImageFolder()).empty());
}

// On a network share the lock of the station's recording does not refuse
// the station. A save during the recording and the image folder turned
// away and back (which tidies it) leave the recording running: it ends
// complete with every frame the record window counted, and nothing was
// "recovered".
TEST_F(FolderRoadsTest, OnANetworkShareTheStationNeverTakesOverItsOwnRecording)
{
    AtomicFile::UseRecordLocks(true);
    UseCameras("tis");
    WritePrefs(DefaultPrefs().FileNumber(10).ShowSaveDialog(false).ShowPreviewAfterSave(false));
    const fs::path elsewhere = StartFolder() / "elsewhere";
    int counted = 0;
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForPainting());
                  ASSERT_NO_FATAL_FAILURE(StartRecording(2));
                  EXPECT_EQ(scanned_, (std::vector<String>{ImageFolder().string(), ImageFolder().string()}))
                      << "at start and at the recording's start";
                  ASSERT_TRUE(PressS());
                  for (const fs::path& folder : {elsewhere, ImageFolder()})
                      ASSERT_NO_FATAL_FAILURE(TurnToFolder(folder));
                  EXPECT_EQ(scanned_.size(), 4u);
                  EXPECT_EQ(Capture->Recording, 1);
                  const int before = RecordForm->FramesWritten;
                  ASSERT_TRUE(WaitUntil([&] { return RecordForm->FramesWritten >= before + 2; }));
                  counted = RecordForm->FramesWritten;
                  Click(RecordForm->Panel1);
                  EXPECT_EQ(Capture->Recording, 0);
                  EXPECT_EQ(LogLinesContaining("Recovered"), 0u);
                  CloseBox();
              }),
              0);
    EXPECT_EQ(SavedFiles(), (std::vector<std::string>{"Halvorn_11.avi", "Halvorn_11.tif"}));
    const riff::AviFile f = riff::Read(ImageFolder() / "Halvorn_11.avi");
    ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
    EXPECT_EQ(f.index.size(), std::size_t(counted));
    EXPECT_EQ(f.totalFrames, std::uint32_t(counted));
}

// Leftovers planted from outside under the station's temporary names: a
// video whose frame height is -2147483648, and 10 MB of empty frame chunks
// behind headers for 640 x 480 frames. The station starts as usual (the
// second file is refused at its first chunk), each is left as it is and
// named in the log with what is not the station's, and each start says so
// again while the file is there.
TEST_F(FolderRoadsTest, PlantedLeftoversAreLeftAsTheyAreAndTheStationStarts)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs());
    fs::create_directories(ImageFolder());
    const auto header = StationAviHeader(640, 480, 0);
    std::string tall(header.begin(), header.end());
    tall.replace(68, 4, Le32(0x80000000u));
    tall.replace(180, 4, Le32(0x80000000u));
    tall += "00db" + Le32(640 * 480) + std::string(640 * 480, '\x55');
    std::string empty(header.begin(), header.end());
    for (int k = 0; k < 1250000; ++k)
        empty += "00db" + Le32(0);
    const fs::path tallFile = ImageFolder() / ".Halvorn_3.avi.halvorn-Tall01";
    const fs::path emptyFile = ImageFolder() / ".Halvorn_4.avi.halvorn-Empty1";
    std::ofstream(tallFile, std::ios::binary) << tall;
    std::ofstream(emptyFile, std::ios::binary) << empty;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(Run([&] {
                      ASSERT_TRUE(WaitForFrameShown());
                      EXPECT_EQ(LogLinesContaining("Left " + tallFile.string() +
                                                   " as it is: it is not a recording of this station "
                                                   "(frame height -2147483648)"),
                                1u);
                      EXPECT_EQ(LogLinesContaining("Left " + emptyFile.string() +
                                                   " as it is: it is not a recording of this station "
                                                   "(chunk at byte 1248)"),
                                1u);
                      EXPECT_EQ(LogLinesContaining("Recovered"), 0u);
                      CloseBox();
                  }),
                  0);
        EXPECT_TRUE(testsupport::FileBytes(tallFile) == std::vector<std::uint8_t>(tall.begin(), tall.end()));
        EXPECT_EQ(fs::file_size(emptyFile), empty.size());
        EXPECT_EQ(SavedFiles(),
                  (std::vector<std::string>{tallFile.filename().string(), emptyFile.filename().string()}));
    }
}

}  // namespace
