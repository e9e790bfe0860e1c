// Recording from the camera of The Imaging Source: the main window's start,
// frame and stop over the simulated library, every file read back by the
// RIFF walker; refusals, failures and limits, each with what the operator
// is told.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "VideoFixture.h"
#include "output/Leftovers.h"
#include "serial/WaitUntil.h"
#include "support/FileSizeLimit.h"
#include "support/WithoutRootsRights.h"

namespace fs = std::filesystem;
using vcl::ModalKind;
using vcl::ModalSeam;
using videotest::FilesIn;
using videotest::TemporarySize;

namespace {

// Each refusal text is compared whole against the message shown, so a single changed character
// makes the count zero.
constexpr const char* kFileExists = "File with the same name already exists!";
constexpr const char* kInvalidFolder = "Invalid save location - check preferences!";
constexpr const char* kNeeds8Bit = "Video can only be recorded in 8-bit - choose 8-bit in Preferences!";
constexpr const char* kAlreadyRecording = "A recording is already running!";

// Every test uses VideoFixture's setup: prefix "Clip_" and file number 4, so the first recording
// goes to Clip_5.avi.
class RecordingTest : public VideoFixture {};

TEST_F(RecordingTest, RecordsTheCameraFramesUprightIntoTheNextNumberedFile)
{
    OpenCamera();
    // The start advances the number from the fixture's 4 to 5 before naming the file Clip_5.avi.
    ASSERT_TRUE(Capture->OpenAviRecording());
    EXPECT_TRUE(Capture->Recording);
    EXPECT_EQ(Capture->FileNumber, 5u);
    std::vector<std::vector<std::uint8_t>> shot;
    for (int k = 0; k < 3; ++k) {
        shot.push_back(RecordOne());
        ASSERT_FALSE(shot.back().empty());
    }
    Capture->StopAviRecording();
    EXPECT_FALSE(Capture->Recording);
    EXPECT_EQ(Capture->AviWriter, nullptr);
    // Stopping leaves the number as it is; only the next start moves it on.
    EXPECT_EQ(Capture->FileNumber, 5u);
    // Only the finished file remains; no temporary file is left beside it.
    EXPECT_EQ(FilesIn(folder_), std::set<std::string>{"Clip_5.avi"});

    const riff::AviFile f = riff::Read(In("Clip_5.avi"));
    ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
    EXPECT_EQ(f.fccType, "vids");
    EXPECT_EQ(f.fccHandler, "DIB ");
    // A rate of 8 over a scale of 1 is 8 frames per second.
    EXPECT_EQ(f.rate, 8u);
    EXPECT_EQ(f.scale, 1u);
    EXPECT_EQ(f.biWidth, 640);
    EXPECT_EQ(f.biHeight, 480);
    EXPECT_EQ(f.biBitCount, 8);
    // At 8 bits a 640-sample row is already a multiple of 4 bytes, so there is no padding: 640 x
    // 480 = 307200 bytes.
    EXPECT_EQ(f.biSizeImage, 640u * 480);
    EXPECT_EQ(f.streamBufferSize, 640u * 480);
    ASSERT_EQ(f.colours.size(), 256u);
    // The grey table holds entry i as i in red, green and blue, so entry 128 reads 0x808080.
    EXPECT_EQ(f.colours[128], 0x808080u);
    EXPECT_EQ(f.totalFrames, 3u);
    ASSERT_EQ(f.index.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_TRUE(f.TopDownFrame(k) == shot[k]) << "frame " << k << " is the camera's frame, upright";
    // A uniform frame reads the same upside down, so the comparison above proves the row order
    // only with a picture.
    EXPECT_NE(shot[0], std::vector<std::uint8_t>(shot[0].size(), shot[0][0])) << "a picture, not a flat frame";
}

// A folder is made only when its parent exists: dir_/new records, while dir_/no/such is refused.
TEST_F(RecordingTest, AMissingFolderIsCreatedWhenItCanBe)
{
    OpenCamera();
    struct Case {
        fs::path folder;
        bool records;
    };
    for (const Case& k : {Case{dir_ / "new", true}, Case{dir_ / "no" / "such", false}}) {
        SCOPED_TRACE(k.folder.string());
        Capture->ImageFolder = k.folder.string();
        const std::uint32_t number = Capture->FileNumber;
        // Only the refused case shows a message, so only that case gets an OK pushed.
        if (!k.records)
            ModalSeam::Push(MessageBoxOk());
        EXPECT_EQ(Capture->OpenAviRecording(), k.records);
        EXPECT_EQ(Capture->Recording, k.records ? 1 : 0);
        // The fixed text, then the system's reason.
        EXPECT_EQ(ModalSeam::Count(ModalKind::Message, std::string(kInvalidFolder) + " (No such file or directory)"),
                  k.records ? 0u : 1u);
        // A refused start leaves the number where it was; a successful one takes the next.
        EXPECT_EQ(Capture->FileNumber, k.records ? number + 1 : number);
        // After the refused start this stop does nothing; after the successful one it finishes the
        // file checked below.
        Capture->StopAviRecording();
        EXPECT_EQ(fs::exists(k.folder / ("Clip_" + std::to_string(number + 1) + ".avi")), k.records);
    }
}

TEST_F(RecordingTest, AnExistingFileIsNeverTruncated)
{
    OpenCamera();
    std::ofstream(In("Clip_5.avi")) << "an earlier take";
    ModalSeam::Push(MessageBoxOk());
    EXPECT_FALSE(Capture->OpenAviRecording());
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, kFileExists), 1u);
    EXPECT_FALSE(Capture->Recording);
    EXPECT_EQ(Capture->AviWriter, nullptr);
    // Read keeps the bytes even of a file that is not an AVI, so the 15 bytes of "an earlier take"
    // show it was not overwritten.
    EXPECT_EQ(riff::Read(In("Clip_5.avi")).bytes.size(), 15u) << "untouched";
    // No frame is taken while nothing is recording.
    EXPECT_FALSE(Capture->AddAviFrame());
    // The number moved on: the next start takes the next one.
    EXPECT_EQ(Capture->FileNumber, 5u);
    // This start takes number 6 and writes Clip_6.avi beside the untouched Clip_5.avi.
    ASSERT_TRUE(Capture->OpenAviRecording());
    EXPECT_FALSE(RecordOne().empty());
    Capture->StopAviRecording();
    EXPECT_TRUE(riff::Read(In("Clip_6.avi")).Ok());
    EXPECT_EQ(FilesIn(folder_), (std::set<std::string>{"Clip_5.avi", "Clip_6.avi"}));
}

TEST_F(RecordingTest, AFailedOpenShowsItsErrorOnceAndStartsNothing)
{
    OpenCamera();
    // A name the folder cannot take (too long), with format characters in it.
    Capture->FilePrefix = "take%s%n%d" + std::string(300, 'x');
    // The open is tried with number 5, the one after the fixture's 4.
    const std::string name = In(Capture->FilePrefix + "5.avi");
    ModalSeam::Push(MessageBoxOk());
    EXPECT_FALSE(Capture->OpenAviRecording());
    // Exactly one message of any text, so the failure is not reported twice.
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message), 1u);
    // The library's text, then the system's reason.
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message,
                               "AVI Engine failed to initialize. Check filename " + name + ". (File name too long)"),
              1u);
    EXPECT_FALSE(Capture->Recording);
    EXPECT_EQ(Capture->AviWriter, nullptr);
    EXPECT_EQ(vfwsim::OpenFiles(), 0);
    EXPECT_EQ(vfwsim::InitCount(), 0);
    // The camera still delivers one frame per trigger after the failed start.
    EXPECT_EQ(tissim::TriggerFrame(), 1);
    EXPECT_FALSE(Capture->AddAviFrame()) << "no frame goes anywhere";
    EXPECT_TRUE(FilesIn(folder_).empty());
}

TEST_F(RecordingTest, ASixteenBitFormatIsRefusedBeforeAnythingStarts)
{
    OpenCamera("Y16 (5472x3648)", TIS_SINK_Y16);
    ModalSeam::Push(MessageBoxOk());
    EXPECT_FALSE(Capture->OpenAviRecording());
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, kNeeds8Bit), 1u);
    EXPECT_FALSE(Capture->Recording);
    // The refusal comes before the number is advanced, so it stays at the fixture's 4.
    EXPECT_EQ(Capture->FileNumber, 4u);
    EXPECT_TRUE(FilesIn(folder_).empty());
}

TEST_F(RecordingTest, AFrameOfAnotherSizeIsSkippedAndCounted)
{
    OpenCamera();
    ASSERT_TRUE(Capture->OpenAviRecording());
    const std::vector<std::uint8_t> first = RecordOne();
    ASSERT_FALSE(first.empty());
    // A 1824 x 1216 frame no longer matches the video's 640 x 480, so the writer skips it.
    SwitchFormat("Y800 (1824x1216) [Binning 3x]");
    EXPECT_TRUE(RecordOne().empty());
    // The count is read from the writer before the stop, which clears AviWriter.
    EXPECT_EQ(Capture->AviWriter->FramesSkipped, 1u);
    EXPECT_TRUE(Capture->Recording) << "the recording goes on";
    SwitchFormat(kSmall);
    const std::vector<std::uint8_t> second = RecordOne();
    ASSERT_FALSE(second.empty());
    Capture->StopAviRecording();
    // The stop reports the count in the debug memo; IndexOf gives -1 when the line is missing.
    EXPECT_GE(Debug->Memo1->Lines()->IndexOf("AVI recording: frames skipped because their size or depth differed "
                                             "from the video's: 1"),
              0);
    const riff::AviFile f = riff::Read(In("Clip_5.avi"));
    ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
    ASSERT_EQ(f.totalFrames, 2u);
    EXPECT_TRUE(f.TopDownFrame(0) == first);
    EXPECT_TRUE(f.TopDownFrame(1) == second);
}

TEST_F(RecordingTest, ATimeLapseSkipWritesOneCallInThreeAndKeepsItsCount)
{
    OpenCamera();
    // A skip of 2 stores one call in three: two calls are skipped, then one is written.
    Capture->TimeLapseSkip = 2;
    ASSERT_TRUE(Capture->OpenAviRecording());
    std::vector<bool> stored;
    for (int k = 0; k < 6; ++k)
        stored.push_back(!RecordOne().empty());
    EXPECT_EQ(stored, (std::vector<bool>{false, false, true, false, false, true}));
    stored.clear();
    // The seventh call begins a new cycle and is skipped.
    stored.push_back(!RecordOne().empty());
    Capture->StopAviRecording();
    ASSERT_TRUE(Capture->OpenAviRecording());
    // The skip counter runs on across the stop and the start.
    stored.push_back(!RecordOne().empty());
    stored.push_back(!RecordOne().empty());
    // Because the counter carries over, the eighth call is skipped and the ninth written; had it
    // reset at the start, both would have been skipped.
    EXPECT_EQ(stored, (std::vector<bool>{false, false, true}));
    Capture->StopAviRecording();
    EXPECT_EQ(riff::Read(In("Clip_5.avi")).totalFrames, 2u);
    EXPECT_EQ(riff::Read(In("Clip_6.avi")).totalFrames, 1u);
}

TEST_F(RecordingTest, ASecondStartWhileRecordingIsRefusedAndStopWithoutOneChangesNothing)
{
    OpenCamera();
    // Stopping with nothing recording keeps the number at 4.
    Capture->StopAviRecording();
    EXPECT_FALSE(Capture->Recording);
    EXPECT_EQ(Capture->FileNumber, 4u);
    ASSERT_TRUE(Capture->OpenAviRecording());
    // Kept to check that the refused second start does not replace the writer.
    CAVIGenerator* writer = Capture->AviWriter;
    ASSERT_FALSE(RecordOne().empty());
    ModalSeam::Push(MessageBoxOk());
    EXPECT_FALSE(Capture->OpenAviRecording());
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, kAlreadyRecording), 1u);
    EXPECT_EQ(Capture->AviWriter, writer);
    EXPECT_EQ(Capture->FileNumber, 5u);
    ASSERT_FALSE(RecordOne().empty());
    Capture->StopAviRecording();
    // Frames before and after the refused start go to the same file.
    EXPECT_EQ(riff::Read(In("Clip_5.avi")).totalFrames, 2u);
}

TEST_F(RecordingTest, TheFileSizeLimitEndsTheRecordingWithAValidFileAndAMessage)
{
    OpenCamera();
    ASSERT_TRUE(Capture->OpenAviRecording());
    // Room for two frames and the index: as the 2 GB of AVI 1.0 hold 107
    // frames of 5472 x 3648.
    vfwsim::SetFileSizeLimit(TemporarySize(folder_) + 2 * (8 + 640 * 480) + 8 + 2 * 16 + 64);
    // Each frame chunk adds 8 + 307200 = 307208 bytes; two fit under the limit just set, and the
    // third does not.
    ASSERT_FALSE(RecordOne().empty());
    ASSERT_FALSE(RecordOne().empty());
    ModalSeam::Push(MessageBoxOk());
    EXPECT_TRUE(RecordOne().empty());
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "Recording stopped: the video reached the 2 GB limit of an AVI "
                                                   "file. " + In("Clip_5.avi") + " holds 2 frames."),
              1u);
    EXPECT_FALSE(Capture->Recording);
    // After the limit the writer is gone, as it is after a stop.
    EXPECT_EQ(Capture->AviWriter, nullptr);
    const riff::AviFile f = riff::Read(In("Clip_5.avi"));
    ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
    EXPECT_EQ(f.totalFrames, 2u);
}

TEST_F(RecordingTest, AFullDiskEndsTheRecordingKeepingWhatTheDiskHolds)
{
    OpenCamera();
    struct Case {
        std::uintmax_t room;  // bytes the disk takes after two frames
        std::string tail;
        std::set<std::string> files;
    };
    // With 100 bytes of room the file is completed with its two frames; with none, no file stays.
    for (const Case& k : {Case{100, " holds 2 frames.", {"Clip_5.avi"}},
                          Case{0, " Nothing was saved as ", {}}}) {
        SCOPED_TRACE(k.room);
        // Each case starts again at 4 so both write Clip_5.avi; the removal at the end keeps the
        // second case from finding an existing file.
        Capture->FileNumber = 4;
        ASSERT_TRUE(Capture->OpenAviRecording());
        ASSERT_FALSE(RecordOne().empty());
        ASSERT_FALSE(RecordOne().empty());
        // Earlier messages are cleared so the count below sees only this case's message.
        ModalSeam::ClearRecords();
        ModalSeam::Push(MessageBoxOk());
        {
            FileSizeLimit disk(TemporarySize(folder_) + k.room);
            EXPECT_TRUE(RecordOne().empty());
        }
        EXPECT_FALSE(Capture->Recording);
        // The system's reason, not a guess: the limit fails writes with EFBIG.
        const std::string said = "Recording stopped: writing the video failed (File too large)." +
                                 (k.room ? " " + In("Clip_5.avi") + k.tail : k.tail + In("Clip_5.avi") + ".");
        EXPECT_EQ(ModalSeam::Count(ModalKind::Message, said), 1u);
        EXPECT_EQ(FilesIn(folder_), k.files) << "no half file, no temporary file";
        if (k.room) {
            EXPECT_EQ(riff::Read(In("Clip_5.avi")).totalFrames, 2u);
        }
        fs::remove(In("Clip_5.avi"));
    }
}

// A write that fails in a folder that lets the video neither take its name
// nor go (made read-only under the recording): the frames written stay in
// the temporary file, and the operator is told that, not that nothing was
// saved; the next tidy of the folder (the next start) completes them.
TEST_F(RecordingTest, AFailedWriteInAReadOnlyFolderSaysTheFramesAreKept)
{
    OpenCamera();
    ASSERT_TRUE(Capture->OpenAviRecording());
    std::vector<std::vector<std::uint8_t>> shot;
    for (int k = 0; k < 2; ++k) {
        shot.push_back(RecordOne());
        ASSERT_FALSE(shot.back().empty());
    }
    // While recording, the folder holds one file, the temporary one, not yet Clip_5.avi.
    const std::set<std::string> writing = FilesIn(folder_);
    ASSERT_EQ(writing.size(), 1u);
    const std::string temporary = In(*writing.begin());
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    bool readOnly = false;
    ModalSeam::ClearRecords();
    ModalSeam::Push(MessageBoxOk());
    {
        // Without root's rights the permissions bind; where they still do not, readOnly stays
        // false and the test is skipped below.
        WithoutRootsRights user;
        readOnly = !WithoutRootsRights::CanWriteIn(folder_);
        // A limit at the temporary file's present size leaves no room, so the third write fails.
        FileSizeLimit disk(TemporarySize(folder_));
        EXPECT_TRUE(RecordOne().empty());
    }
    // Write permission comes back before the skip, so it is restored on both paths.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_FALSE(Capture->Recording);
    if (!readOnly)
        GTEST_SKIP() << "the folder stays writable here";
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "Recording stopped: writing the video failed (File too large). "
                                                   "Its frames are kept in " + temporary + " and are recovered as " +
                                                       In("Clip_5.avi") + " at the next start."),
              1u);
    // The temporary file stays as it was, and no Clip_5.avi has appeared.
    EXPECT_EQ(FilesIn(folder_), writing);

    // The tidy turns the temporary file into Clip_5.avi holding both frames.
    ClearLeftovers(folder_.string());
    const riff::AviFile f = riff::Read(In("Clip_5.avi"));
    ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
    ASSERT_EQ(f.totalFrames, 2u);
    for (std::size_t k = 0; k < shot.size(); ++k)
        EXPECT_TRUE(f.TopDownFrame(k) == shot[k]) << "frame " << k;
    EXPECT_EQ(FilesIn(folder_), std::set<std::string>{"Clip_5.avi"});
}

TEST_F(RecordingTest, ASnapForAFrameWaitsAtMostTwoSeconds)
{
    OpenCamera();
    ASSERT_TRUE(Capture->OpenAviRecording());
    tissim::SetSnapsBlocked(true);
    std::atomic<bool> done{false};
    std::atomic<bool> stored{true};
    // The frame is asked for on its own thread, since it blocks until the snap ends or its wait
    // runs out.
    std::thread tick([&] {
        stored = Capture->AddAviFrame();
        done = true;
    });
    // Real time only bounds the test; the two seconds are counted on the simulated clock.
    EXPECT_TRUE(WaitUntil([] { return tissim::WaitingSnaps() != 0; }, std::chrono::milliseconds(5000)))
        << "the tick never waited for a snap";
    // 1999 ms of simulated time is one millisecond short of the limit.
    camsim::AdvanceClockUs(1999 * 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done) << "still within its two seconds";
    // The last millisecond brings the simulated wait to 2000 ms, which must end it.
    camsim::AdvanceClockUs(1000);
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }, std::chrono::milliseconds(5000)))
        << "the snap waited past two seconds";
    if (!done)
        IC_StopLive(grabber_);  // ends a snap without a limit, so the test ends
    tick.join();
    // A snap that times out stores no frame, but the recording goes on.
    EXPECT_FALSE(stored);
    tissim::SetSnapsBlocked(false);
    EXPECT_TRUE(Capture->Recording);
}

TEST_F(RecordingTest, ClosingTheMainWindowWhileRecordingCompletesTheFile)
{
    OpenCamera();
    ASSERT_TRUE(Capture->OpenAviRecording());
    const std::vector<std::uint8_t> shot = RecordOne();
    ASSERT_FALSE(shot.empty());
    TCloseAction action = caFree;
    // Closing while recording stops the recording and finishes Clip_5.avi with its one frame.
    Capture->FormClose(Capture, action);
    grabber_ = nullptr;  // the close released it
    EXPECT_FALSE(Capture->Recording);
    const riff::AviFile f = riff::Read(In("Clip_5.avi"));
    ASSERT_TRUE(f.Ok()) << ::testing::PrintToString(f.errors);
    ASSERT_EQ(f.totalFrames, 1u);
    EXPECT_TRUE(f.TopDownFrame(0) == shot);
}

TEST_F(RecordingTest, AnEnforcedMaximumSetsStartAndEndAsSecondsOfTheDay)
{
    OpenCamera();
    struct Case {
        double now;  // seconds of the day at the start
        std::int32_t maximum;
        double end;
    };
    Capture->EnforceMaxRecordTime = 1;
    // First case: the start of 86100.4 gives 86100 whole seconds, plus 600 is 86700, past the
    // day's 86400, so the end is 300.0. The third case, with maximum 0, ends at 500.0.
    for (const Case& k : {Case{86100.4, 600, 300.0}, Case{36000.0, 600, 36600.0}, Case{500.9, 0, 500.0}}) {
        SCOPED_TRACE(k.now);
        // The source captures the current case by reference; TearDown restores the default.
        win::SetTimeOfDaySource([&] { return k.now; });
        Capture->MaxRecordSeconds = k.maximum;
        ASSERT_TRUE(Capture->OpenAviRecording());
        // The start keeps the fraction of a second; only the end is whole seconds.
        EXPECT_NEAR(Capture->RecordStartTime, k.now, 1e-6);
        EXPECT_EQ(Capture->RecordEndTime, k.end);
        Capture->StopAviRecording();
    }
}

}  // namespace
