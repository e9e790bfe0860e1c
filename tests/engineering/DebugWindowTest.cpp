// The debug window's test board: its state after construction, typed
// numbers through the saturating parser and clamped, the camera panel's
// size with the range checked after each step, the video formats and
// dialogs of The Imaging Source (and nothing of them under a Ximea camera
// with a grabber left behind), the exposure slider, the colour gains, the
// mask panel, the gamma plot and the serial test link with a link buffer of
// its own.
#include <algorithm>
#include <filesystem>
#include <string>

#include "EngineeringFixture.h"
#include "platform/vcl/Testing.h"
#include "support/SimWheel.h"

namespace {

class DebugWindowTest : public EngineeringFixture {
protected:
    // Each test starts with the board shown and its link timer stopped, so the link is read only
    // when a test calls Tick, after it has made sure the bytes have arrived.
    void SetUp() override
    {
        EngineeringFixture::SetUp();
        Debug->Show();
        // The test ticks the link's timer itself, after the bytes are there.
        Debug->ComPortTimer->SetEnabled(false);
    }

    // Clicks through the testing layer, as a user would, rather than calling the click handler
    // directly.
    static void Press(TButton* button) { vcl::testing::UserClick(button); }

    // The video format SetTISVideoFormat was given last in the log lines.
    static String FormatSet(const std::vector<String>& lines)
    {
        // Searches from the newest log line backwards for the header line. The format is the line
        // logged after the header, which in reverse order is it - 1. A missing header, or a header
        // on the last line with nothing after it, gives an empty string. For example, with {"a",
        // header, "Y800"}, rbegin is "Y800", the match is one step further back, and it - 1 yields
        // "Y800".
        const auto it = std::find(lines.rbegin(), lines.rend(), "Setting TIS video to format:");
        return it == lines.rend() || it == lines.rbegin() ? String() : *(it - 1);
    }

    // Calls the handler directly, because SetUp disabled the timer.
    static void Tick() { Debug->ComPortTimerTimer(Debug->ComPortTimer); }
};

TEST_F(DebugWindowTest, BuiltAsItsConstructorLeavesIt)
{
    EXPECT_EQ(Debug->Caption(), "Debug Window");
    EXPECT_EQ(Debug->FormStyle(), fsStayOnTop);
    EXPECT_EQ(Debug->Color(), clAqua);
    EXPECT_EQ(Debug->ComboBox1->ItemIndex(), 0);
    EXPECT_EQ(Debug->ComboBox1->Text(), "0");
    EXPECT_EQ(Debug->ComboBox1->Items()->Count(), 8);
    EXPECT_EQ(Debug->ToneMapBox->ItemIndex(), 1);
    EXPECT_EQ(Debug->ToneMapBox->Text(), "Histogram cutoff");
    EXPECT_EQ(Debug->Edit4->Text(), "5");
    EXPECT_EQ(Debug->ComboBox2->Text(), "115200");
    EXPECT_EQ(Debug->ComboBox3->Text(), "Y800 (5472x3648)");
    EXPECT_EQ(Debug->ComboBox3->Items()->Count(), 11);
    EXPECT_EQ(Debug->RadioGroup1->ItemIndex(), 0);
    EXPECT_EQ(Debug->Edit5->Text(), "Y800 (2736x1824) [Binning 2x]");
    EXPECT_EQ(Debug->Edit6->Text(), "5472");
    EXPECT_EQ(Debug->Edit7->Text(), "3648");
    EXPECT_EQ(Debug->Label13->Caption(), "-Disconnected-");
    EXPECT_EQ(Debug->Label14->Caption(), "00");
    EXPECT_EQ(Debug->Button12->Caption(), "Connect to Filter Wheel");
    // The five link buttons all start hidden; the caption in the message names the one that fails.
    for (TButton* hidden : {Debug->Button12, Debug->Button13, Debug->Button14, Debug->Button15, Debug->Button16})
        EXPECT_FALSE(hidden->Visible()) << hidden->Caption();
    EXPECT_EQ(Debug->IntHoldPanel->Caption(), "Mask");
    EXPECT_EQ(Debug->Label28->Caption(), "1");
    for (TLabel* gain : {Debug->Label35, Debug->Label37, Debug->Label39})
        EXPECT_EQ(gain->Caption(), "100");
    EXPECT_FALSE(Debug->WDRCheck->Enabled());
    EXPECT_EQ(Debug->AbVSlider1->DigitalFrom(), 1);
    EXPECT_EQ(Debug->AbVSlider1->DigitalTo(), 121);
    EXPECT_DOUBLE_EQ(Debug->AbVSlider1->ValueTo(), 1.0);
    EXPECT_EQ(Debug->AbVSlider1->Unit(), "Sec");
    EXPECT_EQ(Debug->FPSTimer->Interval(), 10000u);
    EXPECT_FALSE(Debug->FPSTimer->Enabled());
    EXPECT_EQ(Debug->ComPortTimer->Interval(), 100u);
    EXPECT_FALSE(Debug->Chart1->LegendVisible());
    EXPECT_FALSE(Debug->Chart1->TitleVisible());
    // Nothing the board could change has moved from its built-in default.
    EXPECT_EQ(Capture->FastScanGain, 6);
    EXPECT_EQ(Capture->ColorGainRed, 100);
    EXPECT_EQ(Capture->ColorGainGreen, 100);
    EXPECT_EQ(Capture->ColorGainBlue, 100);
}

TEST_F(DebugWindowTest, TypedNumbersSaturateAndAreClamped)
{
    // Each text is entered in both fields: Edit9 with "Override" (Button30) sets the gain, and
    // Edit10 with "Update" (Button31) sets the frame timer. Values outside the range clamp to its
    // ends, and text with no number ends at the lower bound. A number too large for 32 bits
    // saturates before clamping, so "99999999999" gives 255 and 1000, not a wrapped value. " +17x"
    // shows that a leading space and sign are accepted and trailing text is ignored.
    struct Case {
        const char* text;
        std::int32_t gain;        // "Override": FastScanGain 1..255
        unsigned intervalMs;      // "Update": the frame timer, 1..1000 ms
    };
    const Case cases[] = {
        {"0", 1, 1},          {"-7", 1, 1},           {"300", 255, 300},
        {"5000", 255, 1000},  {"abc", 1, 1},          {"42", 42, 42},
        {"99999999999", 255, 1000}, {"-99999999999", 1, 1}, {" +17x", 17, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Debug->Edit9->SetText(c.text);
        Press(Debug->Button30);
        EXPECT_EQ(Capture->FastScanGain, c.gain);
        // The label shows the clamped value, not the typed text.
        EXPECT_EQ(Debug->Label28->Caption(), std::to_string(c.gain));
        Debug->Edit10->SetText(c.text);
        Press(Debug->Button31);
        EXPECT_EQ(Capture->TISFrameTimer->Interval(), c.intervalMs);
    }
}

TEST_F(DebugWindowTest, CameraPanelSizeIsCheckedAsItWillBeSent)
{
    StartTIS();
    struct Case {
        const char* what;
        const char* height;
        const char* width;
        // A pointer to member lets each case name its button; Debug->*c.button selects that button
        // on the window.
        TButton* TDebug::*button;
        const char* heightAfter;
        const char* widthAfter;
        int panelHeight;  // 0: the panel keeps its size
        int panelWidth;
    };
    // Up and down step by one. A step that would leave 1..65535 is refused, and so is any change
    // while the other side is already outside that range; a refusal leaves both texts and the
    // panel unchanged. Text with no number, 0, and values beyond 32 bits are refused by "change"
    // too.
    const Case cases[] = {
        {"change", "300", "200", &TDebug::Button20, "300", "200", 300, 200},
        {"height up", "100", "200", &TDebug::Button21, "101", "200", 101, 200},
        {"height down", "100", "200", &TDebug::Button22, "99", "200", 99, 200},
        {"width up", "100", "200", &TDebug::Button23, "100", "201", 100, 201},
        {"width down", "100", "200", &TDebug::Button24, "100", "199", 100, 199},
        {"height up from the top", "65535", "200", &TDebug::Button21, "65535", "200", 0, 0},
        {"width up from the top", "100", "65535", &TDebug::Button23, "100", "65535", 0, 0},
        {"height down from 1", "1", "200", &TDebug::Button22, "1", "200", 0, 0},
        {"width down from 1", "100", "1", &TDebug::Button24, "100", "1", 0, 0},
        {"the other side out of range", "100", "0", &TDebug::Button21, "100", "0", 0, 0},
        {"change with 0", "0", "200", &TDebug::Button20, "0", "200", 0, 0},
        {"change beyond 32 bits", "99999999999", "200", &TDebug::Button20, "99999999999", "200", 0, 0},
        {"change with text", "abc", "200", &TDebug::Button20, "abc", "200", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The panel is reset to 50 x 40 before each case, so a refused change shows as those
        // numbers staying the same.
        Capture->DMXPanel->SetBounds(0, 0, 50, 40);
        Debug->Edit6->SetText(c.height);
        Debug->Edit7->SetText(c.width);
        Press(Debug->*c.button);
        EXPECT_EQ(Debug->Edit6->Text(), c.heightAfter);
        EXPECT_EQ(Debug->Edit7->Text(), c.widthAfter);
        EXPECT_EQ(Capture->DMXPanel->Height(), c.panelHeight ? c.panelHeight : 40);
        EXPECT_EQ(Capture->DMXPanel->Width(), c.panelWidth ? c.panelWidth : 50);
        // The size labels are compared only when the panel was resized.
        if (c.panelHeight) {
            EXPECT_EQ(Debug->DMXHeightLabel->Caption(), std::to_string(c.panelHeight));
            EXPECT_EQ(Debug->DMXWidthLabel->Caption(), std::to_string(c.panelWidth));
        }
    }
}

TEST_F(DebugWindowTest, VideoFormatsByNameAndByBinning)
{
    StartTIS();
    // A listed format with 3x binning: the camera takes it.
    vcl::testing::UserChoose(Debug->ComboBox3, 2);  // "Y800 (1824x1216)"
    // A listed format combined with the third binning choice. The log shows the exact string sent,
    // and both the camera and the capture image size follow it.
    vcl::testing::UserChoose(Debug->RadioGroup1, 2);
    std::size_t mark = LogMark();
    Press(Debug->Button17);
    EXPECT_EQ(FormatSet(LogSince(mark)), kBinned);
    EXPECT_EQ(Camera().videoFormat, kBinned);
    EXPECT_EQ(Capture->ImageWidth, 1824u);
    EXPECT_EQ(Capture->ImageHeight, 1216u);

    // Typed text selects no item: the full format is asked for instead.
    vcl::testing::UserEdit(Debug->ComboBox3, "Y800 (320x240)");
    // With no item selected, the button falls back to the full-resolution name and adds the
    // binning choice's suffix.
    ASSERT_EQ(Debug->ComboBox3->ItemIndex(), -1);
    for (const auto& [index, suffix] :
         {std::pair{0, ""}, std::pair{1, " [Binning 2x]"}, std::pair{3, " [Binning 4x]"}}) {
        SCOPED_TRACE(index);
        vcl::testing::UserChoose(Debug->RadioGroup1, index);
        mark = LogMark();
        Press(Debug->Button17);
        EXPECT_EQ(FormatSet(LogSince(mark)), String("Y800 (5472x3648)") + suffix);
    }

    // "Override Mode": up to 128 characters.
    Debug->Edit5->SetText(String(128, 'F'));
    mark = LogMark();
    Press(Debug->Button19);
    EXPECT_EQ(FormatSet(LogSince(mark)), String(128, 'F'));
    // One character over the limit writes no log line at all, so no format is sent; the valid
    // override that follows puts the camera back on a known format.
    Debug->Edit5->SetText(String(129, 'F'));
    mark = LogMark();
    Press(Debug->Button19);
    EXPECT_EQ(LogSince(mark), std::vector<String>{});
    Debug->Edit5->SetText("Y800 (2736x1824) [Binning 2x]");
    Press(Debug->Button19);
    EXPECT_EQ(Camera().videoFormat, "Y800 (2736x1824) [Binning 2x]");

    mark = LogMark();
    Press(Debug->Button18);
    // The listing is a header line followed by five more lines.
    const std::vector<String> listed = LogSince(mark);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front(), "Available Formats:");
    EXPECT_EQ(listed.size(), 6u);
}

TEST_F(DebugWindowTest, DialogButtonsShowTheLibrarysDialogsAndFiles)
{
    StartTIS();
    Press(Debug->Button25);
    Press(Debug->Button26);
    Press(Debug->Button27);
    // The three dialog buttons are recorded in the order they were pressed. Button28 then writes
    // the two device files into the start directory, and Button32 logs the frame filters.
    EXPECT_EQ(dialogs, (std::vector<TIS_Dialog>{TIS_Dialog::DeviceSelection, TIS_Dialog::InternalPropertyPage,
                                             TIS_Dialog::PropertyDialog}));
    Press(Debug->Button28);
    const std::filesystem::path folder(Capture->StartDirectory);
    EXPECT_TRUE(std::filesystem::exists(folder / "TISDeviceSettings.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder / "TISDeviceState.txt"));
    const std::size_t mark = LogMark();
    Press(Debug->Button32);
    EXPECT_TRUE(Logged(LogSince(mark), "Getting Frame Filters, found:"));
}

// A Ximea camera runs with a grabber of The Imaging Source left behind
// without a device: the board's buttons for that family touch neither
// camera, and the Ximea camera's image size stays.
TEST_F(DebugWindowTest, ButtonsOfTheImagingSourceLeaveARunningXimeaCameraAlone)
{
    // This leaves a Ximea camera running while a grabber of The Imaging Source remains without a
    // device.
    OpenXimeaWithLeftoverGrabber();
    Capture->DMXPanel->SetBounds(0, 0, 50, 40);
    Debug->Edit6->SetText("300");
    Debug->Edit7->SetText("200");
    const std::size_t mark = LogMark();

    // Every button of that family is pressed. Edit6/Edit7 hold 300 x 200, yet the panel keeps 50 x
    // 40. Only the format listing logs anything, namely its failure line, and no recording starts.
    for (TButton* b : {Debug->Button17, Debug->Button19, Debug->Button20, Debug->Button21, Debug->Button22,
                       Debug->Button23, Debug->Button24, Debug->Button25, Debug->Button26, Debug->Button27,
                       Debug->Button28, Debug->Button32, Debug->Button18, Debug->Button2})
        Press(b);

    ExpectXimeaLeftAlone();
    EXPECT_EQ(Capture->DMXPanel->Width(), 50);
    EXPECT_EQ(Capture->DMXPanel->Height(), 40);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Capture->StartDirectory) / "TISDeviceSettings.txt"));
    EXPECT_EQ(LogSince(mark), std::vector<String>{"Failed to get formats; camera not connected."});
    EXPECT_EQ(Capture->Recording, 0);
}

TEST_F(DebugWindowTest, ExposureSliderDrivesTheControlPanelsFromAMillisecondUp)
{
    StartTIS();
    // The slider spans digits 1..121 up to 1 s, and digit 61 reads as 0.5 s on both the control
    // panel and the camera.
    Debug->AbVSlider1->SetDigit(61);  // 0.5 s
    EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 0.5, 0.001);
    EXPECT_NEAR(Camera().exposureSeconds, 0.5, 0.001);
    Debug->AbVSlider1->SetDigit(1);  // 1 microsecond
    // The control panel's nearest step to a millisecond.
    EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 0.001, 1e-5);
    EXPECT_NEAR(Camera().exposureSeconds, 0.001, 1e-5);
}

TEST_F(DebugWindowTest, ColourGainsFollowTheirTrackBars)
{
    struct Case {
        TTrackBar* TDebug::*bar;
        TLabel* TDebug::*label;
        std::int32_t TCapture::*gain;
    };
    const Case cases[] = {{&TDebug::TrackBar2, &TDebug::Label35, &TCapture::ColorGainRed},
                          {&TDebug::TrackBar3, &TDebug::Label37, &TCapture::ColorGainGreen},
                          {&TDebug::TrackBar4, &TDebug::Label39, &TCapture::ColorGainBlue}};
    // Positions 40, 65 and 90 go to red, green and blue in turn. Each gain gets a different value,
    // so a bar wired to the wrong gain or label would show. The final move to 0 checks the lower
    // end.
    int position = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(position);
        vcl::testing::UserMoveTo(Debug->*c.bar, position);
        EXPECT_EQ(Capture->*c.gain, position);
        EXPECT_EQ((Debug->*c.label)->Caption(), std::to_string(position));
        position += 25;
    }
    vcl::testing::UserMoveTo(Debug->TrackBar2, 0);
    EXPECT_EQ(Capture->ColorGainRed, 0);
    EXPECT_EQ(Debug->Label35->Caption(), "0");
}

TEST_F(DebugWindowTest, MaskPanelMasksOnlyWhileIntegrating)
{
    // When not integrating, a click changes neither the hold nor the caption.
    vcl::testing::UserClick(Debug->IntHoldPanel);
    EXPECT_EQ(Capture->IntegrationHold, 0);
    EXPECT_EQ(Debug->IntHoldPanel->Caption(), "Mask");

    Capture->Integrating = 1;
    // While integrating, each click toggles the hold. The caption and font colour follow the
    // state: "Masked" in red when held, "Mask" in the normal window text colour when released.
    vcl::testing::UserClick(Debug->IntHoldPanel);
    EXPECT_EQ(Capture->IntegrationHold, 1);
    EXPECT_EQ(Debug->IntHoldPanel->Caption(), "Masked");
    EXPECT_EQ(Debug->IntHoldPanel->Font()->Color(), clRed);
    vcl::testing::UserClick(Debug->IntHoldPanel);
    EXPECT_EQ(Capture->IntegrationHold, 0);
    EXPECT_EQ(Debug->IntHoldPanel->Caption(), "Mask");
    EXPECT_EQ(Debug->IntHoldPanel->Font()->Color(), clWindowText);
    Capture->Integrating = 0;
}

TEST_F(DebugWindowTest, PrintTimeLogsTheTimeOfDayAndItsSeconds)
{
    struct Case {
        double seconds;  // since midnight
        const char* clock;
        const char* figure;
    };
    const Case cases[] = {{86100.4, "23:55:00", "86100.4"},
                          {0.25, "00:00:00", "0.25"},
                          {3723.0, "01:02:03", "3723"},
                          {86399.999, "23:59:59", "86399.999"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        // The time source is replaced so that Button6 logs a known time. The clock line truncates
        // rather than rounds: 86399.999 gives 23:59:59, and 86100.4 = 23 x 3600 + 55 x 60 + 0.4
        // gives 23:55:00. The figure line is checked by value and by prefix only, so extra
        // trailing digits still pass.
        win::SetTimeOfDaySource([&] { return c.seconds; });
        const std::size_t mark = LogMark();
        Press(Debug->Button6);
        const std::vector<String> lines = LogSince(mark);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.clock);
        EXPECT_NEAR(std::stod(lines[1]), c.seconds, 1e-6);
        EXPECT_EQ(lines[1].substr(0, std::string(c.figure).size()), c.figure);
    }
    // Drops the replacement source set above.
    win::SetTimeOfDaySource({});
}

TEST_F(DebugWindowTest, GammaCurveIsPlottedFromTheTable)
{
    // A falling table makes x and y tell apart: point 10 must be (10, 245). Plotting twice with
    // the count still 256 shows that the series is emptied before each plot.
    for (int i = 0; i < 256; ++i)
        Capture->GammaLUT[i] = static_cast<std::uint32_t>(255 - i);
    for (int round = 0; round < 2; ++round) {
        Debug->PlotGammaCurve();
        ASSERT_EQ(Debug->Series1->Count(), 256);
        EXPECT_DOUBLE_EQ(Debug->Series1->XValue(10), 10.0);
        EXPECT_DOUBLE_EQ(Debug->Series1->YValue(10), 245.0);
        EXPECT_EQ(Debug->Series1->ValueColor(10), clRed);
    }
}

// ---- The serial test link ----------------------------------------------------------------

TEST_F(DebugWindowTest, TestLinkConnectsSendsLettersAndShowsTheLastTwoBytes)
{
    ScopedSerialDir dir;
    SimWheel peer(3, SimWheelOptions::Silent());
    ASSERT_TRUE(peer.Ok());

    // The sign is dropped, so "-3" names port 3, where the peer is listening.
    Debug->Edit4->SetText("-3");  // COM3
    vcl::testing::UserChoose(Debug->ComboBox2, 0);
    // Button12 toggles the link; the press near the end disconnects it.
    Debug->Button12Click(Debug->Button12);
    ASSERT_TRUE(DebugLink->IsOpen());
    EXPECT_EQ(Debug->Label13->Caption(), "+Connected+");
    EXPECT_EQ(Debug->Button12->Caption(), "Disconnect Filter Wheel");

    // One letter each, without the wheel's 'O'.
    Debug->Button13Click(Debug->Button13);
    Debug->Button14Click(Debug->Button14);
    Debug->Button15Click(Debug->Button15);
    Debug->Button16Click(Debug->Button16);
    // The peer must receive the four letters in the order of the presses, with nothing else before
    // or between them.
    ASSERT_TRUE(peer.WaitReceived(4, std::chrono::seconds(5)));
    EXPECT_EQ(peer.Received(), "CGRB");

    struct Case {
        std::string bytes;
        const char* shown;
    };
    const Case cases[] = {
        {std::string("AB\0C", 4), "BC"},  // zeros are skipped
        {std::string("X\0", 2), "XX"},    // the last non-zero byte, twice
        {"Q", ""},                        // nothing before the last byte
        {"", ""},                         // a tick without bytes empties it
        {"LMNOP", "OP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Debug->Label14->SetCaption("--");
        if (!c.bytes.empty()) {
            // Arrive waits until the bytes are in the debug link's buffer, so one tick sees them
            // all together.
            ASSERT_TRUE(Arrive(peer, *DebugLink, c.bytes, std::chrono::milliseconds(10000)));
        }
        Tick();
        EXPECT_EQ(Debug->Label14->Caption(), c.shown);
        // Each tick reads everything waiting, so nothing carries over to the next case.
        EXPECT_EQ(DebugLink->BytesAvailable(), 0u);
    }

    Debug->Button12Click(Debug->Button12);
    EXPECT_FALSE(DebugLink->IsOpen());
    EXPECT_EQ(Debug->Label13->Caption(), "-Disconnected-");
    EXPECT_EQ(Debug->Button12->Caption(), "Connect to Filter Wheel");
    Debug->Label14->SetCaption("--");
    Tick();  // a closed link changes nothing
    EXPECT_EQ(Debug->Label14->Caption(), "--");
}

TEST_F(DebugWindowTest, TestLinkRefusesPortsItCannotName)
{
    ScopedSerialDir dir;
    SimWheel peer(3, SimWheelOptions::Silent());
    ASSERT_TRUE(peer.Ok());
    // Beyond the port range, also once the sign is dropped, and a port with
    // no device: the link stays closed and the captions stay.
    for (const char* text : {"70000", "-65536", "-2147483648", "-99999999999", "9"}) {
        SCOPED_TRACE(text);
        Debug->Edit4->SetText(text);
        Debug->Button12Click(Debug->Button12);
        EXPECT_FALSE(DebugLink->IsOpen());
        EXPECT_EQ(Debug->Label13->Caption(), "-Disconnected-");
        EXPECT_EQ(Debug->Button12->Caption(), "Connect to Filter Wheel");
    }
    // Connected, a port out of range does not disconnect either.
    Debug->Edit4->SetText("3");
    Debug->Button12Click(Debug->Button12);
    ASSERT_TRUE(DebugLink->IsOpen());
    // Although the button toggles, an unusable port name is rejected before any disconnect
    // happens.
    Debug->Edit4->SetText("70000");
    Debug->Button12Click(Debug->Button12);
    EXPECT_TRUE(DebugLink->IsOpen());
    EXPECT_EQ(Debug->Label13->Caption(), "+Connected+");
}

// The wheel's link and the debug link each keep what they read: bytes one
// has taken from its port and not yet handed out never reach the other.
TEST_F(DebugWindowTest, TestLinkAndWheelLinkNeverShareReadBytes)
{
    ScopedSerialDir dir;
    SimWheel wheelPeer(4, SimWheelOptions::Silent());
    SimWheel debugPeer(5, SimWheelOptions::Silent());
    ASSERT_TRUE(wheelPeer.Ok());
    ASSERT_TRUE(debugPeer.Ok());
    // The wheel link uses port 4 and the debug link uses port 5, each with its own peer.
    ASSERT_TRUE(Capture->FilterWheel.Connect(4, 9600));
    Debug->Edit4->SetText("5");
    Debug->Button12Click(Debug->Button12);
    ASSERT_TRUE(DebugLink->IsOpen());

    CSimpleLink& wheelLink = Capture->FilterWheel.link;
    wheelPeer.Send("GGGGGG");
    debugPeer.Send("XY");
    // Waits until both buffers hold every byte sent, so the reads below do not race their arrival.
    ASSERT_TRUE(Eventually([&] { return wheelLink.BytesAvailable() >= 6 && DebugLink->BytesAvailable() >= 2; }));
    // The wheel's link takes one byte; the other five wait in its buffer.
    EXPECT_EQ(wheelLink.ReadByte(), 'G');

    // The tick shows only the debug peer's "XY" and leaves the wheel link's five buffered bytes
    // where they are.
    Tick();
    EXPECT_EQ(Debug->Label14->Caption(), "XY");
    EXPECT_EQ(wheelLink.BytesAvailable(), 5u);
    // Polling reads the remaining 'G's: the wheel reads position 2 at rest, and its buffer is
    // drained.
    Capture->FilterWheel.PollStatus();
    EXPECT_EQ(Capture->FilterWheel.position, 2);
    EXPECT_EQ(Capture->FilterWheel.moving, 0);
    EXPECT_EQ(wheelLink.BytesAvailable(), 0u);

    // And the other way round: the debug link's unread bytes stay its own.
    debugPeer.Send("RRRR");
    ASSERT_TRUE(Eventually([&] { return DebugLink->BytesAvailable() >= 4; }));
    EXPECT_EQ(DebugLink->ReadByte(), 'R');
    wheelPeer.Send("BM");
    ASSERT_TRUE(Eventually([&] { return wheelLink.BytesAvailable() >= 2; }));
    // The wheel peer's "BM" reads as position 3 moving. The debug link's three remaining 'R's are
    // untouched, and the tick then shows the last two of them.
    Capture->FilterWheel.PollStatus();
    EXPECT_EQ(Capture->FilterWheel.position, 3);
    EXPECT_EQ(Capture->FilterWheel.moving, 1);
    Tick();
    EXPECT_EQ(Debug->Label14->Caption(), "RR");
}

}  // namespace
