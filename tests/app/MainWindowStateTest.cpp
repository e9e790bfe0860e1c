/*
 * Builds only the main window, TCapture, under a fresh TApplication and checks the state its
 * construction leaves: the defaults when no preferences file exists, buffer sizes, the grab
 * record, view bitmaps, palettes and refused highlight limits. Tests reach the window through the
 * global Capture, which SetUp fills and TearDown clears, so each test gets a new window. A last
 * test builds the image folder from a system root text with no window at all.
 */
#include <cstdlib>
#include <optional>

#include "AppFixture.h"
#include "app/ImageFolder.h"
#include "app/digitallumora.h"

namespace {

// The main window built alone, as the first creation call builds it.
class MainWindowStateTest : public AppFixture {
protected:
    void SetUp() override
    {
        app_ = std::make_unique<TApplication>();
        app_->Initialize();
        // CreateForm fills the global Capture, and the ASSERT stops the test before a null window
        // is used.
        app_->CreateForm(Capture);
        ASSERT_NE(Capture, nullptr);
    }
    void TearDown() override
    {
        app_->DestroyForms();
        app_.reset();
        // DestroyForms has ended the window, and clearing the global keeps a later test from
        // reaching it through a stale pointer.
        Capture = nullptr;
    }
    std::unique_ptr<TApplication> app_;
};

TEST_F(MainWindowStateTest, ConstructorLeavesTheDefaultsWithoutAPreferencesFile)
{
    const TCapture& c = *Capture;
    struct Row {
        const char* name;
        double actual;
        double expected;
    };
    // Every value is widened to double, atomics through load(), so one loop compares them all and
    // the name labels a failing row.
    const Row rows[] = {
        {"HDRStep", double(c.HDRStep), -1},
        {"HDRSavedExposure", c.HDRSavedExposure, 1.0},
        {"ToneMappingIntensity", double(c.ToneMappingIntensity), 1},
        {"ShowPreviewAfterSave", double(c.ShowPreviewAfterSave), 1},
        {"ColorGainRed", double(c.ColorGainRed), 100},
        {"ColorGainGreen", double(c.ColorGainGreen), 100},
        {"ColorGainBlue", double(c.ColorGainBlue), 100},
        {"WheelKeepAliveCounter", double(c.WheelKeepAliveCounter), 999},
        {"ColorComPort", double(c.ColorComPort), 4},
        {"ColorBaudRate", double(c.ColorBaudRate), 9600},
        {"MaskComposite", double(c.MaskComposite), 1},
        {"ArchiveExportAvailable", double(c.ArchiveExportAvailable), 1},
        {"HighlightHigh", double(c.HighlightHigh), 224},
        {"HighlightLow", double(c.HighlightLow), 32},
        {"IntegrationClip", double(c.IntegrationClip), 255},
        {"BitDepth", double(c.BitDepth), 8},
        {"FileNumber", double(c.FileNumber), 0},
        {"AutoIncrement", double(c.AutoIncrement), 1},
        {"ShowSaveDialog", double(c.ShowSaveDialog), 1},
        {"PauseLiveOnSave", double(c.PauseLiveOnSave), 1},
        {"HotPixelCorrection", double(c.HotPixelCorrection), 1},
        {"SavedExposure", double(c.SavedExposure), 100000},
        {"SavedGain", double(c.SavedGain), 200},
        {"SavedGamma", double(c.SavedGamma), 1000},
        {"FastScanExposureMs", double(c.FastScanExposureMs), 45},
        {"FastScanExposure", double(c.FastScanExposure), 45},
        {"ViewGamma", double(c.ViewGamma), 1},
        {"MaxRecordSeconds", double(c.MaxRecordSeconds), 600},
        {"RecordStartTime", c.RecordStartTime, -1.0},
        {"RecordEndTime", c.RecordEndTime, -1.0},
        {"CameraType", double(c.CameraType), 2},
        {"ZoomMode", double(c.ZoomMode), 4},
        {"XimeaExposure", double(c.XimeaExposure.load()), 400000},
        {"XimeaGain", c.XimeaGain, 20.0},
        {"ImageHeight", double(c.ImageHeight), 3648},
        {"ImageWidth", double(c.ImageWidth), 5472},
        {"ResolutionMode", double(c.ResolutionMode.load()), 1},
        {"RefreshPending", double(c.RefreshPending), 1},
        {"ViewScale", c.ViewScale, 1.0},
        {"DisplayGain", double(c.DisplayGain), 1},
        {"FastScanGain", double(c.FastScanGain), 6},
        {"FPSPrevious", c.FPSPrevious, 1.0},
        {"FPSSmoothed", c.FPSSmoothed, 1.0},
        {"CameraRunning", double(c.CameraRunning), 0},
        {"Live", double(c.Live), 0},
        {"LivePaused", double(c.LivePaused), 0},
        {"ExposureHighlight", double(c.ExposureHighlight), 0},
        {"IntegratedImagePresent", double(c.IntegratedImagePresent), 0},
        {"FrameImage.size", double(c.FrameImage.size), 264},
        {"DisplayImage.size", double(c.DisplayImage.size), 264},
        {"GdiplusVersion", double(c.GdiplusInput.GdiplusVersion), 1},
    };
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(r.actual, r.expected) << r.name;

    EXPECT_EQ(c.PrefsFileName, "preferences.ini");
    EXPECT_EQ(c.IntegrationName, "Integration");
    EXPECT_EQ(c.FilePrefix, "Halvorn_");
    // This equals the fixture's folder because AppFixture installs it as the current directory
    // source.
    EXPECT_EQ(c.StartDirectory, dir_.string());
    EXPECT_EQ(c.FrameImage.bp, nullptr);
    EXPECT_EQ(c.TISGrabber, nullptr);
    EXPECT_EQ(c.XimeaHandle, nullptr);
    // The save dialog's name is FilePrefix followed by FileNumber, which is 0 here.
    EXPECT_EQ(c.SaveDialog1->FileName(), "Halvorn_0");
    EXPECT_EQ(c.SaveDialog1->InitialDir(), c.ImageFolder);
    // GammaLUT starts as the identity map, so entry i holds i.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(c.GammaLUT[i], std::uint32_t(i)) << i;
}

TEST_F(MainWindowStateTest, GrabRecordPointsAtTheGrabBufferWithOneDefaultFrame)
{
    // The grab record borrows GrabBuffer's storage, but its bp_size of 19961856 is ImageWidth 5472
    // times ImageHeight 3648, well under that buffer's capacity of 64340480.
    EXPECT_EQ(GrabThreadData.GrabImage.bp, static_cast<void*>(Capture->GrabBuffer.data()));
    EXPECT_EQ(GrabThreadData.GrabImage.bp_size, 19961856u);
    EXPECT_EQ(GrabThreadData.GrabImage.size, 264u);
    EXPECT_EQ(GrabThreadData.NewFrame.load(), 0);
    EXPECT_EQ(GrabThreadData.GrabErrors.load(), 0u);
}

TEST_F(MainWindowStateTest, FrameBuffersHaveTheirExactCapacitiesAndStartZeroed)
{
    const TCapture& c = *Capture;
    // The two integration buffers hold twice, and the preview buffer three times, the display
    // buffer's 19961856 bytes; index 39923711 is the accumulator's last byte.
    EXPECT_EQ(c.GrabBuffer.capacity(), 64340480u);
    EXPECT_EQ(c.FrameBuffer.capacity(), 64340480u);
    EXPECT_EQ(c.TISFrameBuffer.capacity(), 64340480u);
    EXPECT_EQ(c.DisplayBuffer.capacity(), 19961856u);
    EXPECT_EQ(c.IntegrationSum.capacity(), 39923712u);
    EXPECT_EQ(c.IntegrationPrevious.capacity(), 39923712u);
    EXPECT_EQ(c.PreviewBuffer.capacity(), 59885568u);
    EXPECT_EQ(c.IntegrationSum.data()[0], 0);
    EXPECT_EQ(c.IntegrationSum.data()[39923711], 0);
}

TEST_F(MainWindowStateTest, ResetIntegrationClearsTheAccumulators)
{
    Capture->IntegrationSum.data()[123] = 7;
    Capture->IntegrationPrevious.data()[39923711] = 9;
    Capture->IntegratedImagePresent = 1;
    Capture->ResetIntegration();
    EXPECT_EQ(Capture->IntegrationSum.data()[123], 0);
    EXPECT_EQ(Capture->IntegrationPrevious.data()[39923711], 0);
    EXPECT_EQ(Capture->IntegratedImagePresent, 0);
}

TEST_F(MainWindowStateTest, ViewBitmapsHaveTheSensorModeSizes)
{
    // The three bitmaps follow the sensor modes: full 5472 × 3648, binned 1632 × 1092 and fast
    // region 1224 × 820.
    ASSERT_NE(BMFull, nullptr);
    EXPECT_EQ(BMFull->Width(), 5472);
    EXPECT_EQ(BMFull->Height(), 3648);
    EXPECT_EQ(BMBinned->Width(), 1632);
    EXPECT_EQ(BMBinned->Height(), 1092);
    EXPECT_EQ(BMFastROI->Width(), 1224);
    EXPECT_EQ(BMFastROI->Height(), 820);
}

struct PaletteCase {
    int index;
    BYTE red, green, blue;
};

TEST_F(MainWindowStateTest, PalettesFollowTheGreyAndHighlightRules)
{
    // With the default limits 32 and 224, indexes below 32 are blue (0 gives 96, 31 gives 126),
    // indexes 32 to 224 are grey one step darker (100 gives 99), and indexes above 224 are red,
    // 160 at 225 rising to 190 at 255.
    const PaletteCase highlight[] = {
        {0, 0, 0, 96},     {31, 0, 0, 126},    {32, 31, 31, 31},  {100, 99, 99, 99},
        {224, 223, 223, 223}, {225, 160, 0, 0}, {255, 190, 0, 0},
    };
    PALETTEENTRY entries[256];
    ASSERT_EQ(GetPaletteEntries(Capture->HighlightPalette, 0, 256, entries), 256u);
    for (const auto& e : highlight) {
        EXPECT_EQ(entries[e.index].peRed, e.red) << e.index;
        EXPECT_EQ(entries[e.index].peGreen, e.green) << e.index;
        EXPECT_EQ(entries[e.index].peBlue, e.blue) << e.index;
        // Both flags must be on every checked entry.
        EXPECT_EQ(entries[e.index].peFlags, PC_RESERVED | PC_NOCOLLAPSE) << e.index;
    }
    ASSERT_EQ(GetPaletteEntries(Capture->GreyPalette, 0, 256, entries), 256u);
    for (int i : {0, 1, 128, 255}) {
        // The grey level is i × 255 / 256 in integer arithmetic, so 128 gives 127 and 255 gives
        // 254.
        const BYTE g = static_cast<BYTE>(i * 255 / 256);
        EXPECT_EQ(entries[i].peRed, g);
        EXPECT_EQ(entries[i].peGreen, g);
        EXPECT_EQ(entries[i].peBlue, g);
    }
}

TEST_F(MainWindowStateTest, HighlightLimitsOutsideTheByteRangeAreRefused)
{
    // The handle is kept to show that a refused call builds no new palette.
    HPALETTE before = Capture->HighlightPalette;
    // Each call has one bound outside 0 to 255; both return false and leave HighlightLow at its
    // default of 32.
    EXPECT_FALSE(Capture->SetExposureHighlightLimits(-1, 224));
    EXPECT_FALSE(Capture->SetExposureHighlightLimits(32, 256));
    EXPECT_EQ(Capture->HighlightPalette, before);
    EXPECT_EQ(Capture->HighlightLow, 32u);

    // Accepted limits are stored and the palette is rebuilt: 9, below the new low, is blue 104; 10
    // is grey 9; 201, above the new high, is red 136, which is 392 mod 256.
    ASSERT_TRUE(Capture->SetExposureHighlightLimits(10, 200));
    EXPECT_EQ(Capture->HighlightLow, 10u);
    EXPECT_EQ(Capture->HighlightHigh, 200u);
    PALETTEENTRY entries[256];
    ASSERT_EQ(GetPaletteEntries(Capture->HighlightPalette, 0, 256, entries), 256u);
    EXPECT_EQ(entries[9].peBlue, (8 + 96));
    EXPECT_EQ(entries[10].peRed, 9);
    EXPECT_EQ(entries[201].peRed, (200 + 192) % 256);
}

// ImageFolderFromSystemRoot keeps the text before the last backslash or slash and appends
// /Halvorn_Images. With no separator it keeps the whole text, and with the root unset it uses the
// home folder given as the second argument.
TEST(ImageFolderTest, SystemDriveComesFromTheTextBeforeTheLastSeparator)
{
    struct Case {
        std::optional<std::string> systemRoot;
        std::string expected;
    };
    const Case cases[] = {
        {std::string("C:\\WINDOWS"), "C:/Halvorn_Images"},
        {std::string("D:\\OS\\WINNT"), "D:\\OS/Halvorn_Images"},
        {std::string("/mnt/system/windows"), "/mnt/system/Halvorn_Images"},
        {std::string("/windows"), "/Halvorn_Images"},
        {std::string("WINDOWS"), "WINDOWS/Halvorn_Images"},
        {std::nullopt, "/home/operator/Halvorn_Images"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageFolderFromSystemRoot(c.systemRoot, "/home/operator"), c.expected)
            << (c.systemRoot ? *c.systemRoot : "<unset>");
}

}  // namespace
