// The camera-mode switch of the control panel for both camera families:
// the exposure/gain trades with their worked examples, the exposure carried
// between the modes of The Imaging Source (UV steps included), tone mapping
// in and out of HDR Scan, the zoom kept per mode, greyed panels, and a
// running integration stopped.
#include <cmath>

#include "TISFixture.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

namespace {

constexpr TColor kGreyRGB = TColorRGB(128, 128, 128);

class ModeSwitchTest : public TISFixture {
protected:
    // A value the slider keeps exactly: set once to reach its step, then
    // again within that step, where the slider no longer snaps it.
    static void SetExactly(TAbVSlider* s, double v)
    {
        s->SetValue(v);
        s->SetValue(v);
    }

    // Every value the exposure (E) and gain (G) sliders move to, in order.
    struct Move {
        char slider;
        double value;
    };
    void RecordMoves()
    {
        for (TAbVSlider* s : {SetupAlt->AbVExposureSlider, SetupAlt->AbVGainSlider}) {
            const TNotifyEvent handler = s->OnValueChange;
            const char name = s == SetupAlt->AbVExposureSlider ? 'E' : 'G';
            s->OnValueChange = [this, s, handler, name](TObject* sender) {
                moves_.push_back({name, s->Value()});
                handler(sender);
            };
        }
    }
    // (exposure, gain) pairs as the sliders showed them, within the steps
    // the sliders snap to (1 ms and 0.1 dB) and the examples' rounding.
    void ExpectMoves(const std::vector<std::pair<double, double>>& expected)
    {
        ASSERT_EQ(moves_.size(), 2 * expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(moves_[2 * i].slider, 'E');
            EXPECT_NEAR(moves_[2 * i].value, expected[i].first, 0.01 * expected[i].first + 0.0006);
            EXPECT_EQ(moves_[2 * i + 1].slider, 'G');
            EXPECT_NEAR(moves_[2 * i + 1].value, expected[i].second, 0.06);
        }
        moves_.clear();
    }

    static void ExpectPanel(TPanel* panel, bool available)
    {
        EXPECT_EQ(panel->Enabled(), available);
        EXPECT_EQ(panel->Font()->Color(), available ? clWindowText : kGreyRGB);
    }

    // The exposure ranges of The Imaging Source without starting a camera.
    void UseTISRanges()
    {
        Capture->CameraType = 2;
        TAbVSlider* s = SetupAlt->AbVExposureSlider;
        s->SetDigitalFrom(1);
        s->SetDigitalTo(1001);
        s->SetValueTo(1.0);
    }

    std::vector<Move> moves_;
};

// ---- The exposure/gain trade of the Ximea camera --------------------------------

TEST_F(ModeSwitchTest, TradeExposureForGainWithALimit)
{
    Capture->CameraType = 1;
    SetExactly(SetupAlt->AbVExposureSlider, 0.1332);
    SetExactly(SetupAlt->AbVGainSlider, 20.0);
    RecordMoves();
    EXPECT_TRUE(SetupAlt->TradeExposureForGain(0.045f, true));
    // The first pass sets (0.1332, 20.0) again, which moves nothing.
    ExpectMoves({{0.0942, 23.0}, {0.0666, 26.2}, {0.0471, 29.6}});
    EXPECT_EQ(SetupAlt->TradeSteps, 3u);
}

TEST_F(ModeSwitchTest, TradeGainForExposureUndoesThenLengthensShortExposures)
{
    Capture->CameraType = 1;
    SetExactly(SetupAlt->AbVExposureSlider, 0.0471);
    SetExactly(SetupAlt->AbVGainSlider, 29.6);
    SetupAlt->TradeSteps = 3;
    RecordMoves();
    EXPECT_TRUE(SetupAlt->TradeGainForExposure());
    ExpectMoves({{0.0666, 26.6},
                 {0.0942, 23.4},
                 {0.1332, 20.0},
                 {0.1884, 16.4},
                 {0.2665, 12.6},
                 {0.3769, 8.6},
                 {0.5331, 4.4}});
    EXPECT_EQ(SetupAlt->TradeSteps, 0u);
}

TEST_F(ModeSwitchTest, TradeWithoutALimitStopsAtTheGainCeiling)
{
    Capture->CameraType = 1;
    SetExactly(SetupAlt->AbVExposureSlider, 0.1);
    SetExactly(SetupAlt->AbVGainSlider, 20.0);
    EXPECT_TRUE(SetupAlt->TradeExposureForGain(0.0f, false));
    EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 0.025, 0.0011);
    EXPECT_NEAR(SetupAlt->AbVGainSlider->Value(), 32.0, 0.06);
    EXPECT_EQ(SetupAlt->TradeSteps, 4u);
}

TEST_F(ModeSwitchTest, XimeaFullToHDRScanTradesToItsLimit)
{
    Capture->CameraType = 1;
    SetExactly(SetupAlt->AbVExposureSlider, 0.4);
    SetExactly(SetupAlt->AbVGainSlider, 20.0);
    RecordMoves();
    SetupAlt->RadioGroup1->SetItemIndex(2);
    ExpectMoves({{0.2828, 23.0}, {0.2, 26.2}});
    EXPECT_EQ(SetupAlt->TradeSteps, 2u);
    EXPECT_EQ(SetupAlt->PrevCameraMode, 2);
    EXPECT_EQ(Capture->ScanModeActive, 1);
    EXPECT_EQ(Capture->FastFocusMode, 0u);
    ExpectPanel(SetupAlt->Panel3, false);
}

// ---- Ximea modes ---------------------------------------------------------------------

TEST_F(ModeSwitchTest, XimeaKeepsAZoomPerModeAndGreysTheSave)
{
    Capture->CameraType = 1;
    TComboBox* zoom = SetupAlt->ComboBox1;
    zoom->SetItemIndex(2);
    SetupAlt->RadioGroup1->SetItemIndex(1);
    EXPECT_EQ(zoom->ItemIndex(), 4);
    EXPECT_EQ(Capture->ZoomMode, 4);
    EXPECT_EQ(Capture->FastFocusMode, 1u);
    ExpectPanel(SetupAlt->Panel3, false);
    zoom->SetItemIndex(1);
    SetupAlt->RadioGroup1->SetItemIndex(2);
    EXPECT_EQ(zoom->ItemIndex(), 4);
    zoom->SetItemIndex(3);
    SetupAlt->RadioGroup1->SetItemIndex(0);
    EXPECT_EQ(zoom->ItemIndex(), 2);
    EXPECT_EQ(Capture->ZoomMode, 2);
    EXPECT_EQ(Capture->ScanModeActive, 0);
    ExpectPanel(SetupAlt->Panel3, true);
    ExpectPanel(SetupAlt->Panel4, true);
    SetupAlt->RadioGroup1->SetItemIndex(1);
    EXPECT_EQ(zoom->ItemIndex(), 1);
    SetupAlt->RadioGroup1->SetItemIndex(2);
    EXPECT_EQ(zoom->ItemIndex(), 3);
}

// Frames of another size must never be summed into the integration, HDR
// Scan's region included.
TEST_F(ModeSwitchTest, XimeaScanModesStopARunningIntegration)
{
    Capture->CameraType = 1;
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        SetupAlt->RadioGroup1->SetItemIndex(0);
        SetupAlt->Panel2Click(SetupAlt);
        ASSERT_EQ(Capture->Integrating, 1);
        SetupAlt->RadioGroup1->SetItemIndex(mode);
        EXPECT_EQ(Capture->Integrating, 0);
        EXPECT_EQ(SetupAlt->GroupBox1->Caption(), "Not Integrating");
    }
}

TEST_F(ModeSwitchTest, RescaleForScanModeActsInFastScanOnly)
{
    Capture->CameraType = 1;
    SetExactly(SetupAlt->AbVExposureSlider, 0.1);
    SetupAlt->RescaleForScanMode(0);  // Full Resolution
    EXPECT_DOUBLE_EQ(SetupAlt->AbVExposureSlider->Value(), 0.1);

    SetupAlt->RadioGroup1->SetItemIndex(2);  // HDR Scan keeps its region
    const double hdr = SetupAlt->AbVExposureSlider->Value();
    SetupAlt->RescaleForScanMode(0);
    SetupAlt->RescaleForScanMode(1);
    EXPECT_DOUBLE_EQ(SetupAlt->AbVExposureSlider->Value(), hdr);

    SetupAlt->RadioGroup1->SetItemIndex(1);
    SetExactly(SetupAlt->AbVExposureSlider, 0.01);
    SetExactly(SetupAlt->AbVGainSlider, 28.0);
    SetupAlt->RescaleForScanMode(7);
    EXPECT_DOUBLE_EQ(SetupAlt->AbVExposureSlider->Value(), 0.01);
    SetupAlt->RescaleForScanMode(0);  // x 4, then traded without a limit
    EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 0.04 * 0.707, 0.0011);
    EXPECT_NEAR(SetupAlt->AbVGainSlider->Value(), 28.0 + 3.0, 0.06);
    EXPECT_EQ(SetupAlt->TradeSteps, 1u);
}

// ---- The Imaging Source ---------------------------------------------------------------

// Fast Scan to Full Resolution with FastScanGain 6: the exposure times 6,
// in whole 1/120 s steps with the UV option, at least one step, at most
// 30 s, and "x30" checked first when it needs the wider range.
TEST_F(ModeSwitchTest, ExposureFromFastScanToFull)
{
    struct Case {
        const char* what;
        bool uv;
        bool x30;
        double exposure;
        double result;
    };
    const Case cases[] = {
        {"7 steps", true, false, 0.010, 7 / 120.0},
        {"one step at least", true, false, 0.001, 1 / 120.0},
        {"30 s at most", true, true, 6.0, 30.0},
        {"the range widens", true, false, 0.5, 3.0},
        {"no UV steps", false, false, 0.010, 0.060},
        {"1 ms at least", false, false, 0.0001, 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseTISRanges();
        Capture->FastScanGain = 6;
        SetupAlt->UVExpValsCheckBox->SetChecked(c.uv);
        SetupAlt->CheckBox2->SetChecked(c.x30);
        SetupAlt->PrevCameraMode = 1;
        SetExactly(SetupAlt->AbVExposureSlider, c.exposure);
        SetupAlt->SwitchTISCameraMode(0);
        EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), c.result, 1e-5);
        const bool wide = c.x30 || c.result > 1.0;
        EXPECT_EQ(SetupAlt->CheckBox2->Checked(), wide);
        EXPECT_DOUBLE_EQ(SetupAlt->AbVExposureSlider->ValueTo(), wide ? 30.0 : 1.0);
        EXPECT_EQ(SetupAlt->PrevCameraMode, 0);
        Restart();
    }
}

TEST_F(ModeSwitchTest, ExposureFromFullToFastScan)
{
    UseTISRanges();
    Capture->FastScanGain = 6;
    SetExactly(SetupAlt->AbVExposureSlider, 0.3);
    SetupAlt->SwitchTISCameraMode(1);
    EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 0.05, 1e-6);
    EXPECT_EQ(SetupAlt->GammaRemap, 1);
    for (TPanel* p : {SetupAlt->Panel2, SetupAlt->Panel5, SetupAlt->Panel3})
        ExpectPanel(p, false);
    SetupAlt->SwitchTISCameraMode(0);
    EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 0.3, 1e-6);
    EXPECT_EQ(SetupAlt->GammaRemap, 0);
    ExpectPanel(SetupAlt->Panel2, true);
    ExpectPanel(SetupAlt->Panel5, false);
    ExpectPanel(SetupAlt->Panel3, true);
}

// Full Resolution at 0.2 s and 2 dB into HDR Scan and back.
TEST_F(ModeSwitchTest, HDRScanAndBackOnTheCamera)
{
    StartTIS();
    SetupAlt->AbVExposureSlider->SetValue(0.2);
    SetupAlt->AbVGainSlider->SetValue(2.0);
    SetupAlt->RadioGroup1->SetItemIndex(2);
    EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 0.017, 1e-4);
    EXPECT_NEAR(SetupAlt->AbVGainSlider->Value(), 22.5, 0.01);
    EXPECT_NEAR(SetupAlt->GammaVSlider->Value(), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(SetupAlt->AbVExposureSlider->ValueTo(), 0.05);
    EXPECT_EQ(SetupAlt->HDRExposureScale, 1);
    tissim::GrabberState g = Camera();
    EXPECT_EQ(g.videoFormat, "Y800 (1824x1216) [Binning 3x]");
    EXPECT_TRUE(g.toneMapping);
    EXPECT_TRUE(g.toneMappingAuto);
    EXPECT_NEAR(g.exposureSeconds, 0.017, 1e-4);
    EXPECT_NEAR(g.gainDb, 22.5, 0.02);
    EXPECT_EQ(g.gamma, 100);
    EXPECT_TRUE(WDRForm->Visible());
    EXPECT_EQ(Capture->ScanModeActive, 0) << "never set for this family";

    SetupAlt->RadioGroup1->SetItemIndex(0);
    EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 0.17, 1e-5);
    EXPECT_NEAR(SetupAlt->AbVGainSlider->Value(), 20.0, 0.01);
    EXPECT_EQ(SetupAlt->HDRExposureScale, 0);
    g = Camera();
    EXPECT_EQ(g.videoFormat, "Y800 (5472x3648)");
    EXPECT_FALSE(g.toneMapping) << "off before HDR Scan, off again";
    EXPECT_NEAR(g.exposureSeconds, 0.17, 1e-4);
    EXPECT_NEAR(g.gainDb, 20.0, 0.02);
    EXPECT_FALSE(WDRForm->Visible());
}

// Leaving HDR Scan for Fast Scan gives tone mapping back as Full does; HDR
// Scan run again keeps what tone mapping was before the first time.
TEST_F(ModeSwitchTest, ToneMappingAfterHDRScan)
{
    StartTIS();
    SetupAlt->RadioGroup1->SetItemIndex(2);
    ASSERT_TRUE(Camera().toneMapping);
    SetupAlt->RadioGroup1->SetItemIndex(1);
    EXPECT_FALSE(Camera().toneMapping);
    EXPECT_FALSE(WDRForm->Visible());
    EXPECT_EQ(Capture->DisplayGain, Capture->FastScanGain);

    SetupAlt->RadioGroup1->SetItemIndex(2);
    SetupAlt->SwitchTISCameraMode(2);  // run again
    EXPECT_EQ(SetupAlt->ToneMappingBeforeHDR, 0);
    SetupAlt->RadioGroup1->SetItemIndex(0);
    EXPECT_FALSE(Camera().toneMapping);

    // On before HDR Scan: stays on afterwards.
    Capture->SetTISToneMappingEnable(true);
    SetupAlt->RadioGroup1->SetItemIndex(2);
    SetupAlt->RadioGroup1->SetItemIndex(0);
    EXPECT_TRUE(Camera().toneMapping);
}

// Fast Scan with an integration running: the integration is reset and
// software grabbing ends before the binned format is set, then starts again
// for Fast Scan.
TEST_F(ModeSwitchTest, FastScanResetsARunningIntegrationFirst)
{
    StartTIS();
    SetupAlt->Panel2Click(SetupAlt);
    ASSERT_EQ(Capture->Integrating, 1);
    ASSERT_TRUE(SetupAlt->Panel5->Enabled());
    const std::size_t mark = LogMark();
    SetupAlt->RadioGroup1->SetItemIndex(1);
    const std::vector<String> lines = LogSince(mark);
    const auto stopped = std::find(lines.begin(), lines.end(), "...Disabling TIS Integration");
    const auto format = std::find(lines.begin(), lines.end(), "Setting TIS video to Y800 (1824x1216) [Binning 3x]...");
    ASSERT_NE(stopped, lines.end());
    ASSERT_NE(format, lines.end());
    EXPECT_LT(stopped, format);
    EXPECT_NE(std::find(format, lines.end(), "Enabling TIS Integration..."), lines.end());
    EXPECT_EQ(Capture->Integrating, 0);
    EXPECT_EQ(SetupAlt->GroupBox1->Caption(), "Not Integrating");
    EXPECT_EQ(Capture->TISIntegrationMode.load(), 1);
}

}  // namespace
