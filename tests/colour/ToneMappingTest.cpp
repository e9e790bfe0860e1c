// The colour window and the HDR Control window on a started camera of The
// Imaging Source: software grabbing while the colour window is shown, the
// automatic tone mapping a capture holds off and gives back, and the HDR
// Control window's intensity limits, readout and frame brightness.
#include "../tis/TISFixture.h"

#include <cmath>

#include "camera/FilterFrm.h"
#include "platform/vcl/Testing.h"
#include "support/SimWheel.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

namespace {

class ToneMappingTest : public TISFixture {
protected:
    void SetUp() override
    {
        TISFixture::SetUp();
        ASSERT_TRUE(wheel_.Ok());
    }

    void StartWithWheel()
    {
        StartTIS();
        Capture->EnableColorModule(true);
        ASSERT_TRUE(Capture->OpenColorCameraPort());
    }

    // The wheel as the last poll left it.
    static void WheelStandsAt(std::int32_t code)
    {
        Capture->FilterWheel.position = code;
        Capture->FilterWheel.moving = 0;
    }

    // The colour window shown and "Begin Capture" pressed.
    void BeginCapture()
    {
        FilterForm->Show();
        WheelStandsAt(2);
        for (int frame = 0; frame < 3; ++frame)
            FilterForm->StepColorSequence();
        ASSERT_TRUE(FilterForm->Button7->Enabled());
        FilterForm->Button7Click(FilterForm->Button7);
        ASSERT_EQ(ColorSequenceState, 4);
    }

    ScopedSerialDir serialDir_;
    SimWheel wheel_{4, SimWheelOptions::Silent()};
};

TEST_F(ToneMappingTest, ColourWindowGrabsInSoftwareWhileShown)
{
    StartWithWheel();
    ASSERT_EQ(Capture->TISIntegrationMode.load(), 0);
    FilterForm->Show();
    EXPECT_EQ(Capture->TISIntegrationMode.load(), 1);
    EXPECT_TRUE(Capture->TISFrameTimer->Enabled());
    EXPECT_FALSE(Camera().display);
    FilterForm->Hide();
    EXPECT_EQ(Capture->TISIntegrationMode.load(), 0);
    EXPECT_TRUE(Camera().display);
}

TEST_F(ToneMappingTest, CaptureHoldsAutomaticToneMappingOffAndGivesItBack)
{
    StartWithWheel();
    Capture->SetTISToneMappingAuto(true);
    ASSERT_TRUE(Camera().toneMappingAuto);

    // Off from "Begin Capture" on, so that green is taken as blue and red
    // are; the green channel is asked for only once the two frames that may
    // have been made before the switch have passed. Back at the end.
    BeginCapture();
    EXPECT_FALSE(Camera().toneMappingAuto);
    EXPECT_FALSE(WDRForm->CheckBox3->Enabled());
    EXPECT_EQ(FilterForm->CaptureRequest, 0);
    FilterForm->StepColorSequence();
    EXPECT_EQ(FilterForm->CaptureRequest, 0);
    EXPECT_EQ(ColorSequenceState, 4);
    FilterForm->StepColorSequence();
    EXPECT_EQ(FilterForm->CaptureRequest, 2);
    EXPECT_EQ(ColorSequenceState, 5);
    FilterForm->StepColorSequence();  // green taken: the wheel goes to blue
    EXPECT_EQ(ColorSequenceState, 6);
    EXPECT_FALSE(Camera().toneMappingAuto);
    ColorSequenceState = 13;
    FilterForm->StepColorSequence();
    EXPECT_TRUE(Camera().toneMappingAuto);
    EXPECT_TRUE(WDRForm->CheckBox3->Enabled());
    EXPECT_EQ(ColorSequenceState, 1);

    // Hidden half-way, the window gives it back as well: before the green
    // channel is asked for, and while the wheel turns.
    for (int steps : {1, 4}) {
        SCOPED_TRACE(steps);
        FilterForm->Hide();
        BeginCapture();
        for (int step = 0; step < steps; ++step) {
            if (step == 3)
                WheelStandsAt(3);
            FilterForm->StepColorSequence();
        }
        ASSERT_FALSE(Camera().toneMappingAuto);
        FilterForm->Hide();
        EXPECT_TRUE(Camera().toneMappingAuto);
        EXPECT_TRUE(WDRForm->CheckBox3->Enabled());
        EXPECT_EQ(Capture->ToneMappingAuto, 1);
    }

    // The operator's choice of manual intensity is what comes back.
    Capture->SetTISToneMappingAuto(false);
    BeginCapture();
    FilterForm->StepColorSequence();
    FilterForm->Hide();
    EXPECT_FALSE(Camera().toneMappingAuto);
}

TEST_F(ToneMappingTest, HidingTheColourWindowKeepsSoftwareGrabbingThatOthersNeed)
{
    StartWithWheel();
    struct Case {
        const char* name;
        std::uint8_t integrating;
        std::uint8_t integrated;
        int mode;  // control panel camera mode
        bool grabbingAfter;
    };
    const Case cases[] = {
        {"nothing else", 0, 0, 0, false},
        {"integrating", 1, 0, 0, true},
        {"integration paused, not reset", 0, 1, 0, true},
        {"Fast Scan", 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupAlt->RadioGroup1->SetItemIndex(c.mode);
        FilterForm->Show();
        ASSERT_EQ(Capture->TISIntegrationMode.load(), 1);
        Capture->Integrating = c.integrating;
        Capture->IntegratedImagePresent = c.integrated;
        FilterForm->Hide();
        EXPECT_EQ(Capture->TISIntegrationMode.load() != 0, c.grabbingAfter);
        Capture->Integrating = 0;
        Capture->IntegratedImagePresent = 0;
        SetupAlt->RadioGroup1->SetItemIndex(0);
        if (Capture->TISIntegrationMode.load())
            Capture->TIS_StopIntegration();
    }
}

struct IntensityCase {
    int position;
    int shown;
    const char* label;
};

TEST_F(ToneMappingTest, IntensityTrackBarStaysWithinEightEitherWay)
{
    StartTIS();
    const IntensityCase cases[] = {
        {-9, -8, "-8.00"}, {-8, -8, "-8.00"}, {-3, -3, "-3.00"}, {0, 0, "0.00"}, {8, 8, "8.00"}, {12, 8, "8.00"},
    };
    for (const IntensityCase& c : cases) {
        SCOPED_TRACE(c.position);
        WDRForm->HDRTrackBar->SetPosition(0 == c.shown ? 1 : 0);  // start from another step
        WDRForm->HDRTrackBar->SetPosition(c.position);
        EXPECT_EQ(WDRForm->HDRTrackBar->Position(), c.shown);
        EXPECT_EQ(WDRForm->Label3->Caption(), c.label);
        EXPECT_FLOAT_EQ(Camera().toneIntensity, float(c.shown));
        EXPECT_EQ(Capture->ToneMappingIntensity, c.shown);
    }
    // A stored intensity within the range comes back on the next show.
    Capture->ToneMappingIntensity = -5;
    WDRForm->Show();
    EXPECT_EQ(WDRForm->HDRTrackBar->Position(), -5);
    EXPECT_EQ(WDRForm->Label3->Caption(), "-5.00");
    WDRForm->Hide();
}

TEST_F(ToneMappingTest, ReadoutShowsTheCamerasIntensityOnlyWhileBothBoxesAreTicked)
{
    StartTIS();
    EXPECT_EQ(WDRForm->IntensityTimer->Interval(), 500u);
    ASSERT_EQ(IC_SetPropertyAbsoluteValue(Capture->TISGrabber, "Tone Mapping", "Intensity", 3.25f), IC_SUCCESS);
    struct Case {
        bool enable;
        bool autoIntensity;
        bool reads;
    };
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enable << c.autoIntensity);
        WDRForm->CheckBox1->SetChecked(c.enable);
        WDRForm->CheckBox3->SetChecked(c.autoIntensity);
        EXPECT_EQ(WDRForm->IntensityTimer->Enabled(), c.reads);
        WDRForm->Label3->SetCaption("x");
        WDRForm->IntensityTimerTimer(WDRForm->IntensityTimer);
        EXPECT_EQ(WDRForm->Label3->Caption(), c.reads ? "3.25" : "x");
        EXPECT_EQ(WDRForm->IntensityTimer->Enabled(), c.reads);
    }
}

TEST_F(ToneMappingTest, EnableHdrChangesTheFrameBrightnessOnlyForARunningCameraOfTheImagingSource)
{
    // No camera, then a Ximea camera's type: the multiplier stays.
    Capture->FastScanGain = 6;
    SetupAlt->RadioGroup1->SetItemIndex(1);
    for (const std::int32_t type : {0, 1}) {
        SCOPED_TRACE(type);
        Capture->CameraType = type;
        Capture->CameraRunning = type == 1 ? 1 : 0;
        Capture->DisplayGain = 3;
        WDRForm->CheckBox1->SetChecked(true);
        EXPECT_EQ(Capture->DisplayGain, 3);
        WDRForm->CheckBox1->SetChecked(false);
        EXPECT_EQ(Capture->DisplayGain, 3);
    }
    Capture->CameraRunning = 0;
    SetupAlt->RadioGroup1->SetItemIndex(0);

    StartTIS();
    SetupAlt->RadioGroup1->SetItemIndex(1);  // Fast Scan
    WDRForm->CheckBox1->SetChecked(true);
    EXPECT_EQ(Capture->DisplayGain, 1);
    WDRForm->CheckBox1->SetChecked(false);
    EXPECT_EQ(Capture->DisplayGain, 6);
}

}  // namespace
