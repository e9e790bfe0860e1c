#include "MainWindowFixture.h"

namespace {

class StoredSettingsTest : public MainWindowFixture {};

TEST_F(StoredSettingsTest, ImageFormatGivesTheXimeaBitDepth)
{
    struct Case {
        int cameraType;
        std::uint32_t format;
        std::uint32_t bitDepth;
    };
    const Case cases[] = {
        {1, 0, 8}, {1, 1, 16}, {1, 2, 8}, {1, 3, 16}, {1, 4, 8}, {1, 77, 8},
        // The Imaging Source: the bit depth stays whatever the format.
        {2, 1, 12}, {2, 3, 12}, {2, 0, 12},
    };
    for (const Case& k : cases) {
        Capture->CameraType = k.cameraType;
        Capture->ImageFormat = k.format;
        Capture->BitDepth = 12;
        Capture->ApplyImageFormatSelection();
        EXPECT_EQ(Capture->BitDepth, k.bitDepth) << "type " << k.cameraType << " format " << k.format;
    }
}

TEST_F(StoredSettingsTest, StoredCameraValuesWaitForARunningCamera)
{
    Capture->CameraRunning = 0;
    Capture->ExpandExposureRange = 1;
    SetupAlt->CheckBox2->SetChecked(false);
    const double exposure = SetupAlt->AbVExposureSlider->Value();
    const double gain = SetupAlt->AbVGainSlider->Value();
    Capture->SavedExposure = 250000;
    Capture->SavedGain = 55;
    Capture->LoadSavedCameraSettings();
    EXPECT_FALSE(SetupAlt->CheckBox2->Checked());
    EXPECT_EQ(SetupAlt->AbVExposureSlider->Value(), exposure);
    EXPECT_EQ(SetupAlt->AbVGainSlider->Value(), gain);
}

TEST_F(StoredSettingsTest, StoredCameraValuesGoToTheSliders)
{
    Capture->CameraRunning = 1;
    Capture->ExpandExposureRange = 0;
    Capture->SavedExposure = 400000;
    Capture->SavedGain = 20;
    Capture->SavedGamma = 0;
    Capture->LoadSavedCameraSettings();
    EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 0.4, 0.001);
    EXPECT_NEAR(SetupAlt->AbVGainSlider->Value(), 2.0, 0.01);
    // The gamma slider limits 0 to its own minimum.
    EXPECT_NEAR(SetupAlt->GammaVSlider->Value(), SetupAlt->GammaVSlider->ValueFrom(), 1e-6);
    Capture->CameraRunning = 0;
}

TEST_F(StoredSettingsTest, TheWideRangeComesBeforeALongExposure)
{
    Capture->CameraRunning = 1;
    Capture->ExpandExposureRange = 1;
    SetupAlt->CheckBox2->SetChecked(false);
    ASSERT_LT(SetupAlt->AbVExposureSlider->ValueTo(), 10.0);
    Capture->SavedExposure = 10000000;  // 10 s, beyond the narrow range
    Capture->SavedGain = 20;
    Capture->SavedGamma = 1000;
    Capture->LoadSavedCameraSettings();
    EXPECT_TRUE(SetupAlt->CheckBox2->Checked());
    EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 10.0, 0.01);

    // A clear ExpandExposureRange leaves a ticked box ticked.
    Capture->ExpandExposureRange = 0;
    Capture->LoadSavedCameraSettings();
    EXPECT_TRUE(SetupAlt->CheckBox2->Checked());
    Capture->CameraRunning = 0;
}

// The quick-preferences window's four save settings, where that window has
// its controls.
template <class Window>
void CheckQuickPrefs(Window* quick)
{
    if constexpr (requires {
                      quick->SaveFolderEdit->SetText(String());
                      quick->SaveNameEdit->SetText(String());
                      quick->SaveNumEdit->SetText(String());
                      quick->AppendCheckBox->SetChecked(true);
                  }) {
        struct Case {
            const char* number;
            std::uint32_t expected;
        };
        const Case cases[] = {{"12a", 12}, {"", 0}, {"abc", 0}, {"  42", 42}, {"4000000000", 2147483647u}};
        for (const Case& k : cases) {
            quick->SaveFolderEdit->SetText("/images/run");
            quick->SaveNameEdit->SetText("Plate_");
            quick->SaveNumEdit->SetText(k.number);
            quick->AppendCheckBox->SetChecked(false);
            EXPECT_TRUE(Capture->ApplyQuickPrefs());
            EXPECT_EQ(Capture->ImageFolder, "/images/run");
            EXPECT_EQ(Capture->FilePrefix, "Plate_");
            EXPECT_EQ(Capture->FileNumber, k.expected) << k.number;
            EXPECT_EQ(Capture->AutoIncrement, 0);
        }
    } else {
        GTEST_SKIP() << "the quick-preferences window has no save controls yet";
    }
}

TEST_F(StoredSettingsTest, QuickPreferencesCopyAllFourSaveSettings)
{
    CheckQuickPrefs(QuickPref);
}

}  // namespace
