#include "MainWindowFixture.h"
#include "support/ScopedScreen.h"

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

TEST_F(StoredSettingsTest, QuickPreferencesCopyAllFourSaveSettings)
{
    struct Case {
        const char* number;
        std::uint32_t expected;
    };
    // The number saturates at the unsigned file number's limits as the
    // preferences file's line 4 does: a minus sign never wraps it.
    const Case cases[] = {{"12a", 12},         {"", 0},        {"abc", 0},
                          {"  42", 42},        {"4000000000", 4000000000u},
                          {"-5", 0},           {"-0", 0},      {"99999999999", 4294967295u},
                          {"+7", 7}};
    for (const Case& k : cases) {
        QuickPref->SaveFolderEdit->SetText("/images/run");
        QuickPref->SaveNameEdit->SetText("Plate_");
        QuickPref->SaveNumEdit->SetText(k.number);
        QuickPref->AppendCheckBox->SetChecked(false);
        EXPECT_TRUE(Capture->ApplyQuickPrefs());
        EXPECT_EQ(Capture->ImageFolder, "/images/run");
        EXPECT_EQ(Capture->FilePrefix, "Plate_");
        EXPECT_EQ(Capture->FileNumber, k.expected) << k.number;
        EXPECT_EQ(Capture->AutoIncrement, 0);
    }
}

TEST_F(StoredSettingsTest, QuickPreferencesApplyEachKeystrokeAndShowTheTypedName)
{
    QuickPref->SaveFolderEdit->SetText("/images/run");
    QuickPref->SaveNameEdit->SetText("Plate_");
    QuickPref->SaveNumEdit->SetText("12a");
    // The number as atoi reads it, the label as typed.
    EXPECT_EQ(Capture->FileNumber, 12u);
    EXPECT_EQ(Capture->FilePrefix, "Plate_");
    EXPECT_EQ(QuickPref->NextSaveLabel->Caption(), "/images/run/Plate_12a");
    QuickPref->AppendCheckBox->SetChecked(!QuickPref->AppendCheckBox->Checked());
    EXPECT_EQ(Capture->AutoIncrement, QuickPref->AppendCheckBox->Checked() ? 1 : 0);
}

TEST_F(StoredSettingsTest, QuickPreferencesRefreshFillsTheWindowWithoutWritingBack)
{
    struct Case {
        std::int32_t cameraType;
        std::uint32_t format;
        std::uint8_t raw;
        const char* text;
        bool integrated = false;
    };
    // What the next save writes: The Imaging Source's snapshots have no
    // raw copy, whatever the setting; an integrated image is saved as the
    // 8-bit picture it is, with its raw copy when set, on either family.
    const Case cases[] = {
        {1, 0, 0, "tif 8-bit Mono"},  {1, 0, 1, "tif 8-bit Mono and Raw"}, {1, 1, 0, "tif 16-bit Mono"},
        {1, 1, 1, "tif 16-bit Mono and Raw"}, {1, 2, 1, "tif 8-bit Raw"}, {1, 3, 1, "tif 16-bit Raw"},
        {1, 9, 1, "tif 8-bit Mono"},  {2, 0, 1, "tif 8-bit Mono"},         {2, 1, 1, "tif 16-bit Mono"},
        {2, 1, 0, "tif 16-bit Mono"},
        {1, 1, 1, "tif 8-bit Mono and Raw", true}, {1, 3, 0, "tif 8-bit Mono", true},
        {1, 2, 1, "tif 8-bit Mono and Raw", true}, {2, 1, 1, "tif 8-bit Mono and Raw", true},
        {2, 1, 0, "tif 8-bit Mono", true},
    };
    for (const Case& k : cases) {
        Capture->CameraType = k.cameraType;
        Capture->IntegratedImagePresent = k.integrated ? 1 : 0;
        // Stale edit boxes must not reach the main window during the refresh.
        QuickPref->SaveNumEdit->SetText("99");
        QuickPref->SaveNameEdit->SetText("Old_");
        Capture->ImageFolder = "/data";
        Capture->FilePrefix = "Shot_";
        Capture->FileNumber = 7;
        Capture->AutoIncrement = 1;
        Capture->PauseLiveOnSave = 0;
        Capture->RotateView = 1;
        Capture->ImageFormat = k.format;
        Capture->SaveRawCopy = k.raw;
        QuickPref->RefreshQuickPref();
        EXPECT_EQ(QuickPref->SaveFormatLabel->Caption(), k.text) << k.cameraType << " " << k.format << " " << int(k.raw);
        EXPECT_EQ(QuickPref->SaveNumEdit->Text(), "7");
        EXPECT_EQ(QuickPref->SaveNameEdit->Text(), "Shot_");
        EXPECT_EQ(QuickPref->SaveFolderEdit->Text(), "/data");
        EXPECT_EQ(QuickPref->NextSaveLabel->Caption(), "/data/Shot_7");
        EXPECT_TRUE(QuickPref->AppendCheckBox->Checked());
        EXPECT_FALSE(QuickPref->PauseLiveCheck->Checked());
        EXPECT_TRUE(QuickPref->RotateViewCheck->Checked());
        EXPECT_EQ(Capture->FileNumber, 7u);
        EXPECT_EQ(Capture->FilePrefix, "Shot_");
        EXPECT_EQ(Capture->ImageFolder, "/data");
        EXPECT_EQ(Capture->PauseLiveOnSave, 0);
        EXPECT_EQ(Capture->RotateView, 1);
    }
    Capture->IntegratedImagePresent = 0;
}

TEST_F(StoredSettingsTest, QuickPreferencesWidthFollowsTheMainWindowHeight)
{
    const ScopedScreen screen = ScopedScreen::Tall();  // room for the wide strip, wherever it shows
    struct Case {
        int mainHeight;
        int width;
        int folderWidth;
        int browseLeft;
    };
    for (const Case& k : {Case{899, 911, 160, 799}, Case{900, 1296, 545, 1184}}) {
        Capture->SetWindowState(wsNormal);
        Capture->SetHeight(k.mainHeight);
        ASSERT_EQ(Capture->Height(), k.mainHeight);
        QuickPref->Hide();
        QuickPref->Show();
        EXPECT_EQ(QuickPref->Width(), k.width) << k.mainHeight;
        EXPECT_EQ(QuickPref->SaveFolderEdit->Width(), k.folderWidth);
        EXPECT_EQ(QuickPref->ChangeSaveBtn->Left(), k.browseLeft);
    }
    // Hiding the window keeps it hidden at the next start.
    Capture->ShowQuickPrefs = 1;
    QuickPref->Hide();
    EXPECT_EQ(Capture->ShowQuickPrefs, 0);
}

}  // namespace

namespace {

// Where the strip goes, by the numbers: the main window maximised on each
// desktop (frame 8 pixels past the work area, menu bar ending 42 below the
// work area's top), the control panel docked at the right edge.
TEST(QuickPrefFit, WideWhereItFitsMovedClearOfTheMenuBarAndThePanel)
{
    struct Case {
        const char* what;
        TPoint at;
        int mainHeight;
        int menuBottom;
        TRect workArea;
        int roomRight;
        QuickPrefFit fit;
    };
    const TRect fullHd = Rect(0, 0, 1920, 1040);
    const TRect sxga = Rect(0, 0, 1280, 984);
    const Case cases[] = {
        {"1920 x 1080: wide, left to end at the panel, below the menu bar", {292, 2}, 1056, 42, fullHd, 1542,
         {246, 42, true}},
        {"1280 x 1024: the wide strip leaves the work area, the narrow one goes to its left edge", {292, 2}, 1000,
         42, sxga, 902, {0, 42, false}},
        {"a main window lower than 900: narrow, where the Part puts it", {292, 2}, 899, 42, fullHd, 1542,
         {292, 42, false}},
        {"nothing to its right: wide at its place", {292, 2}, 1056, 42, fullHd, 1920, {292, 42, true}},
        {"room for the wide strip on the screen but not beside the panel: narrow", {292, 2}, 1056, 42,
         Rect(0, 0, 1600, 1160), 1222, {292, 42, false}},
        {"a main window further down: below its menu bar", {400, 110}, 600, 150, fullHd, 1542, {400, 150, false}},
        {"already below the menu bar: its top stays", {292, 300}, 1056, 42, fullHd, 1542, {246, 300, true}},
        {"a work area not at the origin", {1292, 2}, 1056, 42, Rect(1000, 0, 1280, 984), 1902, {1000, 42, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QuickPrefFit fit = FitQuickPref(c.at, c.mainHeight, c.menuBottom, c.workArea, c.roomRight);
        EXPECT_EQ(fit.left, c.fit.left);
        EXPECT_EQ(fit.top, c.fit.top);
        EXPECT_EQ(fit.wide, c.fit.wide);
    }
}

}  // namespace

// The strip shown at camera start beside the maximised main window: below
// its menu bar, and as far left as the control panel needs (docked after
// the strip is placed), with the layout that has room there.
TEST_F(StoredSettingsTest, QuickPreferencesStripLeavesTheMenuBarAndTheControlPanelFree)
{
    struct Case {
        const char* what;
        ScopedScreen (*desktop)();
        int left;
        int width;
        int folderWidth;
        int browseLeft;
    };
    for (const Case& c : {Case{"1920 x 1080", &ScopedScreen::FullHd, 246, 1296, 545, 1184},
                          Case{"1280 x 1024", &ScopedScreen::Sxga, 0, 911, 160, 799}}) {
        SCOPED_TRACE(c.what);
        const ScopedScreen screen = c.desktop();
        Restart();
        EXPECT_EQ(SetupAlt->DockedLeft(), Screen->WorkAreaRect().Right - SetupAlt->Width() - 30);
        const int dockedLeft = SetupAlt->DockedLeft();
        Capture->ShowQuickPrefs = 1;
        Capture->Show();  // no camera: the start shows the strip, then docks the panel
        ASSERT_TRUE(QuickPref->Visible());
        ASSERT_TRUE(SetupAlt->Visible());
        EXPECT_EQ(SetupAlt->Left(), dockedLeft) << "docked where the strip expected it";

        const int menuBottom = Capture->ClientOrigin().Y - Capture->BorderWidth();
        EXPECT_EQ(menuBottom, Capture->Top() + TForm::FrameTop + Capture->MenuHeight());
        EXPECT_EQ(QuickPref->Top(), menuBottom);
        EXPECT_EQ(QuickPref->Left(), c.left);
        EXPECT_EQ(QuickPref->Width(), c.width);
        EXPECT_EQ(QuickPref->SaveFolderEdit->Width(), c.folderWidth);
        EXPECT_EQ(QuickPref->ChangeSaveBtn->Left(), c.browseLeft);
        // At most the panel's frame over the strip's frame: "Browse" ends
        // before the panel, the strip before the panel's client area.
        EXPECT_LE(QuickPref->ClientOrigin().X + c.browseLeft + QuickPref->ChangeSaveBtn->Width(), SetupAlt->Left());
        EXPECT_LE(QuickPref->Left() + QuickPref->Width(), SetupAlt->ClientOrigin().X);

        // Placed again while up (a Preferences "Save"), it fits the same way.
        Capture->PlaceQuickPrefs();
        EXPECT_EQ(QuickPref->Top(), menuBottom);
        EXPECT_EQ(QuickPref->Left(), c.left);
        EXPECT_EQ(QuickPref->Width(), c.width);
    }
}
