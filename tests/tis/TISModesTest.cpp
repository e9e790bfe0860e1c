// Modes, free video formats, tone mapping, rotation, and the library's
// dialogs, settings files and lists for a camera of The Imaging Source.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "TISFixture.h"
#include "camera/FilterFrm.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

namespace {

using TISModesTest = TISFixture;

// Every row runs on the one started camera, in order, so each mode starts from the format the row
// above left. A row sets the 16-bit and tone-mapping flags, calls SetTISMode with its code, then
// checks the first library calls, the first log line, the camera's format, sink, rate and display,
// the bit depth, the picture, the frame timer, the display gain, the stored mode and the image
// size.
TEST_F(TISModesTest, ModeTable)
{
    struct Row {
        const char* what;
        std::int32_t code;
        bool sixteenBit;
        bool toneMapping;
        std::vector<std::string> calls;  // the first calls, in order
        const char* logLine;
        const char* format;
        int sink;
        float rate;
        std::uint32_t bitDepth;
        // Points at the fixture's bitmap pointer and is read after the call; null means the
        // picture must keep the width it had before the call.
        TBitmap** bitmap;
        unsigned interval;
        std::int32_t displayGain;  // 5 = left as it was
        // True expects TISIntegrationMode set, the library's display off and the frame timer on;
        // false expects the reverse.
        bool softwareGrab;
        std::uint32_t width;
        std::uint32_t height;
    };
    // The 8-bit sink call as the log records it. Its place differs by row: after the format call
    // for binned 2x and full resolution, before it for the three binned 3x rows.
    const std::string y800 = "IC_SetFormat 0";
    // The unknown code 42 sets no format and logs nothing: the stream is stopped and the height
    // and width are read back. So its format, rate and size are those of the binned 2x row above
    // it, yet ResolutionMode still becomes 42.
    const Row rows[] = {
        {"Fast Scan", 3, false, false,
         {"IC_StopLive", y800, "IC_SetVideoFormat Y800 (1824x1216) [Binning 3x]", "IC_GetImageDescription",
          "IC_SetFrameRate"},
         "Setting TIS video to Y800 (1824x1216) [Binning 3x]...", "Y800 (1824x1216) [Binning 3x]", 0, 70.0f, 8,
         &BMBinned, 13, 6, true, 1824, 1216},
        {"Fast Scan, tone mapping", 3, false, true,
         {"IC_StopLive", y800, "IC_SetVideoFormat Y800 (1824x1216) [Binning 3x]"},
         "Setting TIS video to Y800 (1824x1216) [Binning 3x]...", "Y800 (1824x1216) [Binning 3x]", 0, 70.0f, 8,
         &BMBinned, 13, 1, true, 1824, 1216},
        {"HDR Scan", 13, false, false, {"IC_StopLive", y800, "IC_SetVideoFormat Y800 (1824x1216) [Binning 3x]"},
         "Setting TIS video to Y800 (1824x1216) [Binning 3x]...", "Y800 (1824x1216) [Binning 3x]", 0, 70.0f, 8,
         &BMBinned, 13, 1, false, 1824, 1216},
        {"region", 9, false, false, {"IC_StopLive", y800, "IC_SetVideoFormat Y800 (640x480) [Binning 3x]"},
         "Setting TIS video to Y800 (640x480) [Binning 3x]...", "Y800 (640x480) [Binning 3x]", 0, 140.0f, 8,
         &BMFastROI, 20, 1, false, 640, 480},
        {"binned 2x", 2, false, false,
         {"IC_StopLive", "IC_SetVideoFormat Y800 (2736x1824) [Binning 2x]", y800, "IC_GetImageDescription",
          "IC_SetFrameRate"},
         "Setting TIS video to Y800 (2736x1824) [Binning 2x] format...", "Y800 (2736x1824) [Binning 2x]", 0, 50.0f,
         8, &BMFull, 100, 5, true, 2736, 1824},
        {"unknown code", 42, false, false, {"IC_StopLive", "IC_GetVideoFormatHeight", "IC_GetVideoFormatWidth"},
         nullptr, "Y800 (2736x1824) [Binning 2x]", 0, 50.0f, 8, nullptr, 100, 5, true, 2736, 1824},
        {"Full Resolution", 1, false, false,
         {"IC_StopLive", "IC_SetVideoFormat Y800 (5472x3648)", y800, "IC_GetImageDescription", "IC_SetFrameRate"},
         "Setting TIS video to Y800 (5472x3648) format...", "Y800 (5472x3648)", 0, 19.0f, 8, &BMFull, 100, 1, false,
         5472, 3648},
        {"Full Resolution, 16 bits", 1, true, false,
         {"IC_StopLive", "IC_SetVideoFormat Y16 (5472x3648)", "IC_SetFormat 4"},
         "Setting TIS video to Y16 (5472x3648) format...", "Y16 (5472x3648)", 4, 19.0f, 16, &BMFull, 100, 1, false,
         5472, 3648},
    };
    // One start serves every row.
    StartTIS();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Capture->TISSixteenBit = r.sixteenBit;
        Capture->ToneMappingEnabled = r.toneMapping;
        // Reset before each row so a mode that leaves the gain alone reads back 5, as binned 2x
        // and the unknown code do; Fast Scan writes 6 without tone mapping and 1 with it.
        Capture->DisplayGain = 5;
        // Taken before the call for a row with no bitmap, which must keep this width.
        TBitmap* pictureBefore = Capture->Image1->Picture()->Bitmap();
        const int widthBefore = pictureBefore->Width();
        // Clearing the call log and marking the text log make the checks below see only what this
        // one SetTISMode call did.
        camsim::ClearCallLog();
        const std::size_t mark = LogMark();

        EXPECT_TRUE(Capture->SetTISMode(r.code));

        const std::vector<std::string> calls = Calls(camsim::Library::Tis);
        // Stops the row before the slice below could run past the end of a shorter call log.
        ASSERT_GE(calls.size(), r.calls.size());
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + std::ptrdiff_t(r.calls.size())), r.calls);
        const std::vector<String> lines = LogSince(mark);
        // A row with no expected line leaves the log unchecked.
        if (r.logLine) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), r.logLine);
        }
        const tissim::GrabberState g = Camera();
        EXPECT_EQ(g.videoFormat, r.format);
        EXPECT_EQ(g.sink, r.sink);
        EXPECT_FLOAT_EQ(g.frameRate, r.rate);
        EXPECT_EQ(Capture->BitDepth, r.bitDepth);
        TBitmap* picture = Capture->Image1->Picture()->Bitmap();
        if (r.bitmap) {
            EXPECT_EQ(picture->Width(), (*r.bitmap)->Width());
            EXPECT_EQ(picture->Height(), (*r.bitmap)->Height());
        } else {
            EXPECT_EQ(picture->Width(), widthBefore);
        }
        EXPECT_EQ(Capture->TISFrameTimer->Interval(), r.interval);
        EXPECT_EQ(Capture->DisplayGain, r.displayGain);
        EXPECT_EQ(Capture->ResolutionMode.load(), std::uint32_t(r.code));
        EXPECT_EQ(Capture->ImageWidth, r.width);
        EXPECT_EQ(Capture->ImageHeight, r.height);
        EXPECT_EQ(Capture->DisplayImage.width, r.width);
        // Any nonzero TISIntegrationMode counts as software grabbing.
        EXPECT_EQ(Capture->TISIntegrationMode.load() != 0, r.softwareGrab);
        EXPECT_EQ(g.live, 1);
        EXPECT_EQ(g.display, !r.softwareGrab);
        EXPECT_EQ(Capture->TISFrameTimer->Enabled(), r.softwareGrab);
    }
}

// BitDepth is what the camera delivers, not what was asked for: a camera
// that refuses 16 bits goes on with 8-bit frames.
TEST_F(TISModesTest, ARefusedSixteenBitFormatLeavesEightBits)
{
    // A model of the first group asked for 16 bits at full resolution still gets the Y800 sink and
    // 8 bits, and starting and stopping software grabbing must leave BitDepth at 8.
    StartTIS("DMx 41BU02");
    Capture->TISSixteenBit = 1;
    EXPECT_TRUE(Capture->SetTISMode(1));
    EXPECT_EQ(Camera().sink, TIS_SINK_Y800);
    EXPECT_EQ(Capture->BitDepth, 8u);
    Capture->TIS_StartIntegration();
    Capture->TIS_StopIntegration();
    EXPECT_EQ(Capture->BitDepth, 8u);

    // The second group with the 16-bit sink refused.
    Restart();
    Capture->TISSixteenBit = 1;
    // Makes IC_SetFormat fail for the argument "4", the sink the 16-bit table row expects, so both
    // the start and a later full-resolution mode fall back to 8 bits.
    tissim::FailName("IC_SetFormat", "4", 0);
    StartTIS();
    EXPECT_EQ(Capture->BitDepth, 8u);
    EXPECT_TRUE(Capture->SetTISMode(1));
    EXPECT_EQ(Capture->BitDepth, 8u);
}

// The choice is remade on each call: with the colour window shown, full resolution grabs in
// software with the display off; hidden, the same mode again turns grabbing off and the display
// back on.
TEST_F(TISModesTest, FullResolutionKeepsSoftwareGrabbingWhileTheColourWindowIsShown)
{
    StartTIS();
    FilterForm->Show();
    EXPECT_TRUE(Capture->SetTISMode(1));
    EXPECT_EQ(Capture->TISIntegrationMode.load(), 1);
    EXPECT_FALSE(Camera().display);
    FilterForm->Hide();
    EXPECT_TRUE(Capture->SetTISMode(1));
    EXPECT_EQ(Capture->TISIntegrationMode.load(), 0);
    EXPECT_TRUE(Camera().display);
}

// Before any start both calls are refused without a single library call, and ResolutionMode stays
// at 1.
TEST_F(TISModesTest, WithoutADeviceModeAndFormatChangeNothing)
{
    camsim::ClearCallLog();
    EXPECT_FALSE(Capture->SetTISMode(3));
    EXPECT_FALSE(Capture->SetTISVideoFormat("Y800 (640x480) [Binning 3x]"));
    EXPECT_TRUE(Calls(camsim::Library::Tis).empty());
    EXPECT_EQ(Capture->ResolutionMode.load(), 1u);

    StartTIS();
    // A grabber exists but CameraRunning is 0, so SetTISMode must refuse before it stops the
    // stream.
    Capture->CameraRunning = 0;
    camsim::ClearCallLog();
    EXPECT_FALSE(Capture->SetTISMode(3));
    EXPECT_TRUE(Calls(camsim::Library::Tis).empty()) << "the stream was stopped";
    Capture->CameraRunning = 1;
}

// A free format string is logged as two lines, set with its own frame rate, 140 here, and read
// back as the image size; the display stays on and ResolutionMode stays at 1.
TEST_F(TISModesTest, AFreeVideoFormat)
{
    StartTIS();
    const std::size_t mark = LogMark();
    EXPECT_TRUE(Capture->SetTISVideoFormat("Y800 (640x480) [Binning 3x]"));
    EXPECT_EQ(LogSince(mark), (std::vector<String>{"Setting TIS video to format:", "Y800 (640x480) [Binning 3x]"}));
    EXPECT_EQ(Camera().videoFormat, "Y800 (640x480) [Binning 3x]");
    EXPECT_FLOAT_EQ(Camera().frameRate, 140.0f);
    EXPECT_EQ(Capture->ImageWidth, 640u);
    EXPECT_EQ(Capture->ImageHeight, 480u);
    EXPECT_EQ(Camera().live, 1);
    EXPECT_TRUE(Camera().display);
    EXPECT_EQ(Capture->ResolutionMode.load(), 1u);

    // A format the camera does not have leaves the old one.
    EXPECT_TRUE(Capture->SetTISVideoFormat("Y800 (9999x9999)"));
    EXPECT_EQ(Capture->ImageWidth, 640u);
}

TEST_F(TISModesTest, ToneMapping)
{
    StartTIS();
    struct Case {
        float sent;
        bool taken;
        std::int32_t stored;
    };
    // Cases run in order, each starting from what the one before left. 8 and -8 are taken; 8.5 and
    // NaN are refused, so the camera and the stored -8 stay. 3.7 and -3.7 reach the camera whole
    // but are stored cut toward zero, 3 and -3. The getter always returns the camera's value.
    Capture->ToneMappingIntensity = 1;
    for (const Case c : {Case{8.0f, true, 8}, Case{-8.0f, true, -8}, Case{8.5f, false, -8},
                         Case{std::numeric_limits<float>::quiet_NaN(), false, -8}, Case{3.7f, true, 3},
                         Case{-3.7f, true, -3}}) {
        SCOPED_TRACE(c.sent);
        const float before = Camera().toneIntensity;
        Capture->SetTISToneMappingIntensity(c.sent);
        EXPECT_FLOAT_EQ(Camera().toneIntensity, c.taken ? c.sent : before);
        EXPECT_EQ(Capture->ToneMappingIntensity, c.stored);
        EXPECT_FLOAT_EQ(Capture->GetTISToneMappingIntensity(), Camera().toneIntensity);
    }

    Capture->SetTISToneMappingEnable(true);
    EXPECT_TRUE(Camera().toneMapping);
    EXPECT_EQ(Capture->ToneMappingEnabled, 1);
    // SetTISToneMapping(true) sends back the stored auto choice, here off, and enables CheckBox3.
    Capture->SetTISToneMappingAuto(false);
    Capture->SetTISToneMapping(true);  // the operator's choice comes back: off
    EXPECT_FALSE(Camera().toneMappingAuto);
    EXPECT_TRUE(WDRForm->CheckBox3->Enabled());
    Capture->SetTISToneMappingAuto(true);
    Capture->SetTISToneMapping(false);
    EXPECT_FALSE(Camera().toneMappingAuto);
    EXPECT_FALSE(WDRForm->CheckBox3->Enabled());
    EXPECT_EQ(Capture->ToneMappingAuto, 1) << "the operator's choice is kept";
    Capture->SetTISToneMapping(true);
    EXPECT_TRUE(Camera().toneMappingAuto);

    // Without a grabber nothing is sent or remembered.
    Capture->StopDMXCamera();
    camsim::ClearCallLog();
    Capture->SetTISToneMappingEnable(false);
    Capture->SetTISToneMappingAuto(false);
    Capture->SetTISToneMappingIntensity(2.0f);
    Capture->SetTISToneMapping(false);
    EXPECT_EQ(Capture->GetTISToneMappingIntensity(), 0.0f);
    EXPECT_TRUE(Calls(camsim::Library::Tis).empty());
    EXPECT_EQ(Capture->ToneMappingEnabled, 1);
    EXPECT_EQ(Capture->ToneMappingAuto, 1);
    EXPECT_EQ(Capture->ToneMappingIntensity, -3);
}

// The rotation restarts the stream only when it ran, and without the
// library's display while software grabbing.
TEST_F(TISModesTest, RotationKeepsTheStreamAsItWas)
{
    StartTIS();
    Capture->SetTISRotation180(true);
    EXPECT_EQ(Camera().rotation, 180);
    EXPECT_EQ(Camera().live, 1);
    EXPECT_TRUE(Camera().display);

    // The rotation is changed while paused, and the stream must stay stopped until ToggleLive
    // resumes it.
    SetupAlt->ToggleLive();  // paused
    Capture->SetTISRotation180(false);
    EXPECT_EQ(Camera().rotation, 0);
    EXPECT_NE(Camera().live, 1) << "a paused camera started again";
    SetupAlt->ToggleLive();
    EXPECT_EQ(Camera().live, 1);

    // With software grabbing on, the restart after a rotation keeps the stream live but leaves the
    // library's display off.
    Capture->TIS_StartIntegration();
    Capture->SetTISRotation180(true);
    EXPECT_EQ(Camera().live, 1);
    EXPECT_FALSE(Camera().display);
    EXPECT_EQ(Camera().rotation, 180);

    // After the stop, neither the rotation nor its dialog may touch a closed handle.
    Capture->StopDMXCamera();
    camsim::ClearCallLog();
    Capture->SetTISRotation180(false);
    Capture->ShowTISRotateFlipDialog(0);
    EXPECT_EQ(camsim::DeadHandleCalls(), 0u);
}

TEST_F(TISModesTest, DialogsAndSettingsFiles)
{
    StartTIS();
    std::vector<TIS_Dialog> shown;
    int answer = 1;
    // The hook records each dialog the code opens and answers with the current value of answer.
    TIS_SetDialogHook([&](TIS_Dialog dialog, const std::string&, const std::string&) {
        shown.push_back(dialog);
        return answer;
    });
    // The camera is open on the main grabber; a second camera is free.
    tissim::SetAttachedModels({kCamera, "DMx 41AU02"});
    Capture->ShowTISDialog(0);
    EXPECT_EQ(tissim::LiveGrabbers(), 1) << "the grabber of the selection leaked";
    EXPECT_EQ(tissim::OpenDevices(), 1);
    // The second selection is answered with 2.
    answer = 2;
    Capture->ShowTISDialog(0);
    answer = 1;
    // Seven calls record five dialogs: 1 and 2 give the two property pages, and of the last three
    // calls only one reaches the hook, as the frame-filter dialog.
    Capture->ShowTISDialog(1);
    Capture->ShowTISDialog(2);
    Capture->ShowTISRotateFlipDialog(0);
    Capture->ShowTISRotateFlipDialog(1);
    Capture->ShowTISDialog(5);
    EXPECT_EQ(shown, (std::vector<TIS_Dialog>{TIS_Dialog::DeviceSelection, TIS_Dialog::DeviceSelection,
                                             TIS_Dialog::InternalPropertyPage, TIS_Dialog::PropertyDialog,
                                             TIS_Dialog::FrameFilter}));

    // Writes both files into StartDirectory; each must hold the device line with a CR LF ending.
    Capture->ShowTISDialog(3);
    const std::filesystem::path folder(Capture->StartDirectory);
    for (const char* name : {"TISDeviceSettings.txt", "TISDeviceState.txt"}) {
        std::ifstream in(folder / name, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("Device=Halvorn Camera v2.0\r\n"), std::string::npos) << name;
    }
    // The hook captures locals by reference, so it is cleared before they go out of scope.
    TIS_SetDialogHook({});
}

TEST_F(TISModesTest, ListsOfFormatsAndFilters)
{
    std::size_t mark = LogMark();
    // Without a camera the list is one failure line.
    Capture->ListTISFormats();
    EXPECT_EQ(LogSince(mark), std::vector<String>{"Failed to get formats; camera not connected."});

    StartTIS();
    mark = LogMark();
    // Formats are numbered from 1, each line ending in a newline.
    Capture->ListTISFormats();
    EXPECT_EQ(LogSince(mark), (std::vector<String>{"Available Formats:", " 1. Y800 (5472x3648)\n",
                                                   " 2. Y16 (5472x3648)\n", " 3. Y800 (2736x1824) [Binning 2x]\n",
                                                   " 4. Y800 (1824x1216) [Binning 3x]\n",
                                                   " 5. Y800 (640x480) [Binning 3x]\n"}));
    mark = LogMark();
    // Dialog 4 lists the frame filters: heading, count, the numbered name, then each parameter of
    // the attached rotation filter with its type.
    Capture->ShowTISDialog(4);
    EXPECT_EQ(LogSince(mark),
              (std::vector<String>{"Getting Frame Filters, found:", "1", " 1. Rotate Flip\n",
                                   "---- Parameters for Rotate Flip:----",
                                   "Parameter \"Rotation Angle\", Type : \"1\""}));

    // Counts of none or a failure list nothing.
    for (const int count : {0, -3}) {
        SCOPED_TRACE(count);
        // Both counts are made to fail before both lists, for 0 and for -3.
        tissim::FailCall("IC_GetVideoFormatCount", count, 1);
        tissim::FailCall("IC_GetAvailableFrameFilterCount", count, 1);
        mark = LogMark();
        Capture->ListTISFormats();
        Capture->ListTISFrameFilters();
        // Only the headings, the count and the rotation filter's parameter.
        EXPECT_EQ(LogSince(mark).size(), 5u);
    }

    // A parameter name that fills its 32 characters is read no further.
    HFRAMEFILTER_PARAM full{};
    std::fill(std::begin(full.Name), std::end(full.Name), 'A');
    full.Type = TIS_FILTERPARAM_INTEGER;
    // The attached filter is put back at the end, so the local parameter does not stay in the
    // camera's filter.
    const HFRAMEFILTER attached = Capture->RotateFlipFilter;
    Capture->RotateFlipFilter.ParameterCount = 1;
    Capture->RotateFlipFilter.Parameters = &full;
    mark = LogMark();
    Capture->ListTISFrameFilters();
    // Exactly 32 A's: the name is read only to the end of its array, with no terminator needed.
    EXPECT_EQ(LogSince(mark).back(), "Parameter \"" + std::string(32, 'A') + "\", Type : \"1\"");
    Capture->RotateFlipFilter = attached;
}

}  // namespace
