// Roads of a Ximea camera through the whole program: start-up from a
// preferences file, live view, 's', the saved files, the preferences
// written at exit, and a restart from them.
#include "ProgramFixture.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "app/digitallumora.h"
#include "platform/xiapi/xiSim.h"
#include "windows/SetupAltForm.h"

namespace {

using program::Picture;
using program::PictureSummary;
using program::PrefsFile;
using program::ProgramFixture;
using program::SceneMatch;
using program::Turn;
using vcl::ModalKind;
using vcl::ModalSeam;
using program::kXimeaHeight;
using program::kXimeaWidth;

class XimeaRoadTest : public ProgramFixture {
protected:
    // The live view draws the whole sensor frame, the right way up (the
    // save's flips never reach the view).
    void ExpectViewShowsTheFrame()
    {
        const Picture view = ShownView();
        ASSERT_TRUE(view.Ok()) << view.error;
        EXPECT_EQ(view.width, kXimeaWidth);
        EXPECT_EQ(view.height, kXimeaHeight);
        ExpectLit(view, "live view");
        const SceneMatch match = MatchScene(view);
        EXPECT_EQ(match.turn, Turn::None);
        EXPECT_GT(match.correlation, 0.9);
    }

    // A saved file holds the whole sensor frame at the format's depth, the
    // way the flips turn it.
    void ExpectSavedFrame(const std::string& name, int bits, Turn turn)
    {
        SCOPED_TRACE(name);
        const Picture tif = ReadImage(name);
        ASSERT_TRUE(tif.Ok()) << tif.error;
        EXPECT_EQ(tif.width, kXimeaWidth);
        EXPECT_EQ(tif.height, kXimeaHeight);
        EXPECT_EQ(tif.bitsPerSample, bits);
        EXPECT_EQ(tif.samplesPerPixel, 1);
        EXPECT_EQ(tif.orientation, 1);
        ExpectLit(tif, name);
        const SceneMatch match = MatchScene(tif);
        EXPECT_EQ(match.turn, turn);
        EXPECT_GT(match.correlation, 0.9);
        if (bits == 16) {
            // 14-bit samples shifted into the 16-bit range: more than 8 bits
            // of data, the two lowest bits clear.
            const PictureSummary s = tif.Summarize();
            EXPECT_EQ(s.bitsUsed & 3, 0) << "not shifted by 2";
            EXPECT_GT(s.max, 255 * 4) << "8-bit data in a 16-bit file";
        }
    }
};

TEST_F(XimeaRoadTest, Mono8SavedWithoutTheDialogAndAgainAfterARestart)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().FileNumber(7).ShowSaveDialog(false).PauseLiveOnSave(false));

    for (std::uint32_t number : {7u, 8u}) {
        SCOPED_TRACE(number == 7 ? "first run" : "restarted from the file the first run wrote");
        ASSERT_EQ(Run([&] {
                      ASSERT_TRUE(WaitForFrameShown());
                      ExpectViewShowsTheFrame();
                      ASSERT_TRUE(PressS());
                      CloseBox();
                  }),
                  0);
        ExpectSavedFrame("Halvorn_" + std::to_string(number) + ".tif", 8, Turn::None);
        EXPECT_EQ(WrittenPrefs().Line(4), std::to_string(number + 1));
    }
    EXPECT_EQ(SavedFiles(), (std::vector<std::string>{"Halvorn_7.tif", "Halvorn_8.tif"}));
}

// ---- Every format, flip and way of saving, and a restart --------------------------------

struct Format {
    const char* name;
    std::uint32_t line14;  // ImageFormat
    bool rawCopy;          // line 21
    int bits;
};

struct SaveRoad {
    Format format;
    bool bothFlips;
    bool dialog;
};

std::ostream& operator<<(std::ostream& out, const SaveRoad& r)
{
    return out << r.format.name << (r.bothFlips ? ", both flips" : ", no flip")
               << (r.dialog ? ", save dialog" : ", no dialog");
}

std::vector<SaveRoad> AllSaveRoads()
{
    const Format formats[] = {
        {"Mono8", 0, false, 8},
        {"Mono16", 1, false, 16},
        {"Mono8WithRaw", 0, true, 8},
        {"Mono16WithRaw", 1, true, 16},
    };
    std::vector<SaveRoad> roads;
    for (const Format& f : formats)
        for (bool flips : {false, true})
            for (bool dialog : {false, true})
                roads.push_back({f, flips, dialog});
    return roads;
}

class XimeaSaveRoadTest : public XimeaRoadTest, public ::testing::WithParamInterface<SaveRoad> {};

// Start-up from the file, the live view, 's' with or without the dialog,
// the files read back, the number written at exit; then a restart from the
// file that exit wrote, and the same again.
TEST_P(XimeaSaveRoadTest, SavesTheWholeFrameAndAgainAfterARestart)
{
    const SaveRoad road = GetParam();
    UseCameras("ximea");
    WritePrefs(DefaultPrefs()
                   .FileNumber(7)
                   .ImageFormat(road.format.line14)
                   .SaveRawCopy(road.format.rawCopy)
                   .FlipVertical(road.bothFlips)
                   .FlipHorizontal(road.bothFlips)
                   .ShowSaveDialog(road.dialog)
                   .PauseLiveOnSave(false));
    const Turn turn = road.bothFlips ? Turn::Rotate180 : Turn::None;

    std::vector<std::string> allFiles;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "restarted from the file the first run wrote");
        const std::uint32_t number = 7 + run;
        const std::string base = "Halvorn_" + std::to_string(number);
        const std::string chosen = "Chosen_" + std::to_string(number);
        const std::string main = (road.dialog ? chosen : base) + ".tif";
        const std::string raw = (road.dialog ? chosen : base) + "_raw.tif";
        const std::size_t messagesBefore = ModalSeam::Count(ModalKind::Message);
        const std::size_t dialogsBefore = ModalSeam::Count(ModalKind::SaveDialog);

        ASSERT_EQ(Run([&] {
                      ASSERT_TRUE(WaitForFrameShown());
                      ExpectViewShowsTheFrame();
                      if (road.dialog)
                          AnswerSaveDialog(ImageFolder() / main);
                      ASSERT_TRUE(PressS());
                      EXPECT_EQ(Capture->FileNumber, number + 1);
                      // Live view goes on after the save.
                      ASSERT_TRUE(WaitForFrameShown());
                      ExpectViewShowsTheFrame();
                      if (run == 0)
                          CloseBox();
                      else
                          ExitFromMenu();
                  }),
                  0);

        // Saved and said so by nothing but the next number: no message.
        EXPECT_EQ(ModalSeam::Count(ModalKind::Message), messagesBefore);
        if (road.dialog) {
            ASSERT_EQ(ModalSeam::Count(ModalKind::SaveDialog), dialogsBefore + 1);
            // The dialog proposed the next name in the image folder.
            const vcl::ModalRecord* dialog = nullptr;
            for (const vcl::ModalRecord& r : ModalSeam::Records())
                if (r.request.kind == ModalKind::SaveDialog)
                    dialog = &r;
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->request.fileName, (ImageFolder() / base).string());
        } else {
            EXPECT_EQ(ModalSeam::Count(ModalKind::SaveDialog), dialogsBefore);
        }

        ExpectSavedFrame(main, road.format.bits, turn);
        allFiles.push_back(main);
        if (road.format.rawCopy) {
            ExpectSavedFrame(raw, road.format.bits, turn);
            allFiles.push_back(raw);
        }

        // Exit wrote the whole file again, with the next number.
        const std::string bytes = PrefsBytes();
        std::size_t lineEnds = 0;
        for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2))
            ++lineEnds;
        EXPECT_EQ(lineEnds, 41u);
        EXPECT_TRUE(bytes.ends_with("\r\n"));
        const PrefsFile written = PrefsFile::Parse(bytes);
        EXPECT_EQ(written.Line(4), std::to_string(number + 1));
        EXPECT_EQ(written.Line(6), road.dialog ? "1" : "0");
        EXPECT_EQ(written.Line(8), road.bothFlips ? "1" : "0");
        EXPECT_EQ(written.Line(9), road.bothFlips ? "1" : "0");
        EXPECT_EQ(written.Line(14), std::to_string(road.format.line14));
        EXPECT_EQ(written.Line(21), road.format.rawCopy ? "1" : "0");
    }
    std::sort(allFiles.begin(), allFiles.end());
    EXPECT_EQ(SavedFiles(), allFiles);
}

INSTANTIATE_TEST_SUITE_P(Ximea, XimeaSaveRoadTest, ::testing::ValuesIn(AllSaveRoads()),
                         [](const ::testing::TestParamInfo<SaveRoad>& info) {
                             const SaveRoad& r = info.param;
                             return std::string(r.format.name) + (r.bothFlips ? "_BothFlips" : "_NoFlip") +
                                    (r.dialog ? "_Dialog" : "_NoDialog");
                         });

// "Connect to Camera" starts the camera anew: the depth the view and the
// save read frames at comes from that start too.
TEST_F(XimeaRoadTest, Mono16SavedWholeAfterConnectingTheCameraAgain)
{
    UseCameras("ximea");
    WritePrefs(DefaultPrefs().FileNumber(3).ImageFormat(1).ShowSaveDialog(false));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  Choose(Capture->ConnecttoCamera1);
                  ASSERT_EQ(Capture->CameraRunning, 1);
                  ASSERT_TRUE(WaitForFrameShown());
                  ExpectViewShowsTheFrame();
                  ASSERT_TRUE(PressS());
                  // Live view stays paused after the save, as stored.
                  EXPECT_EQ(SetupAlt->Panel4->Caption(), "Resume Live");
                  ExitFromPanel();
              }),
              0);
    ExpectSavedFrame("Halvorn_3.tif", 16, Turn::None);
    EXPECT_EQ(SavedFiles(), std::vector<std::string>{"Halvorn_3.tif"});
    EXPECT_EQ(WrittenPrefs().Line(4), "4");
}

// ---- The grab thread and the stored exposure ---------------------------------------------

// The grab thread opens its own device with the exposure the start gave
// the camera; the stored exposure comes through the control panel right
// after. A slow driver call on the thread's side must not let the
// thread's older value land last.
TEST_F(XimeaRoadTest, TheStoredExposureWinsOverTheGrabThreadsOpeningValue)
{
    UseCameras("ximea");
    xisim::DelayParam("xiSetParamInt", "downsampling", 300);
    WritePrefs(DefaultPrefs().SavedExposureUs(50000));
    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  ASSERT_TRUE(WaitForFrameShown());
                  // 0.05 s, as the slider's steps take it.
                  EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 0.05, 0.001);
                  const std::uint32_t sent = Capture->XimeaExposure.load();
                  EXPECT_NEAR(sent, 50000.0, 1000.0);
                  EXPECT_EQ(xisim::State().exposureUs, static_cast<int>(sent));
                  // The frames shown are exposed as the slider says.
                  EXPECT_EQ(Capture->FrameImage.exposureUs, sent);
              }),
              0);
    EXPECT_EQ(camsim::CallCount("xiSetParamInt", "downsampling"), 1u);
}

}  // namespace
