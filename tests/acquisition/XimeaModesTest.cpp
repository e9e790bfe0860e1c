// Ximea camera modes (full sensor, downsampled, the fast region of interest)
// and image formats, against the simulated camera.
#include "AcquisitionFixture.h"

namespace {

// The mode and format tests share one setup: a camera opened by hand at the full sensor.
class XimeaModesTest : public AcquisitionFixture {
protected:
    // A running camera at the full sensor, as a start leaves it.
    void OpenFull()
    {
        OpenXimeaByHand(4904, 3280);
        // Mode 1 is the full sensor, as the steps of ModesGiveTheirRegions show.
        Capture->ResolutionMode.store(1);
        // The stored size differs from the camera's 4904x3280, so a test can see a mode change
        // replace it with the size the camera reports.
        Capture->ImageWidth = 5472;
        Capture->ImageHeight = 3648;
    }
};

// A tour through the modes: each one leaves the camera acquiring in the
// region it stands for, and the window knows the size the camera reports.
TEST_F(XimeaModesTest, ModesGiveTheirRegions)
{
    OpenFull();
    struct Step {
        int mode;
        int width, height, offsetX, offsetY, downsampling, timingMode;
        const TBitmap* bitmap;
    };
    // The region of mode 8 is centred on the sensor: (4904 - 1224) / 2 = 1840 and (3280 - 820) / 2
    // = 1230. Downsampled modes shrink the sensor by their factor: by 4, 4904x3280 would be
    // 1226x820 and is reported as 1224x820; by 3 it is reported as 1632x1092. Only the downsampled
    // modes use timing mode 1.
    const Step steps[] = {
        {3, 1632, 1092, 0, 0, 3, 1, BMBinned},      // Fast Scan
        {8, 1224, 820, 1840, 1230, 1, 0, BMFastROI},  // HDR Scan
        {8, 1224, 820, 1840, 1230, 1, 0, BMFastROI},  // again: the same region
        {1, 4904, 3280, 0, 0, 1, 0, BMFull},          // back to the full sensor from the region
        {4, 1224, 820, 0, 0, 4, 1, BMBinned},         // the fast-focus rescale
        {8, 1224, 820, 1840, 1230, 1, 0, BMFastROI},  // from downsampled to the region
        {3, 1632, 1092, 0, 0, 3, 1, BMBinned},
        {1, 4904, 3280, 0, 0, 1, 0, BMFull},          // from downsampled to full
    };
    for (const Step& k : steps) {
        SCOPED_TRACE(k.mode);
        const std::size_t mark = LogMark();
        // Each step starts from whatever the previous one left, so the order of the table
        // exercises the transitions named beside it.
        ASSERT_TRUE(Capture->SetXimeaResolutionMode(k.mode));
        const xisim::DeviceState s = xisim::State();
        EXPECT_EQ(s.width, k.width);
        EXPECT_EQ(s.height, k.height);
        EXPECT_EQ(s.offsetX, k.offsetX);
        EXPECT_EQ(s.offsetY, k.offsetY);
        EXPECT_EQ(s.downsampling, k.downsampling);
        EXPECT_EQ(s.timingMode, k.timingMode);
        EXPECT_TRUE(s.acquiring);
        EXPECT_EQ(Capture->CameraRunning, 1);
        EXPECT_EQ(Capture->ResolutionMode.load(), std::uint32_t(k.mode));
        EXPECT_EQ(Capture->ImageWidth, std::uint32_t(k.width));
        EXPECT_EQ(Capture->ImageHeight, std::uint32_t(k.height));
        // The picture's bitmap is compared by size with the one each mode is expected to show.
        EXPECT_EQ(Capture->Image1->Picture()->Bitmap()->Width(), k.bitmap->Width());
        EXPECT_EQ(Capture->Image1->Picture()->Bitmap()->Height(), k.bitmap->Height());
        const std::vector<String> lines = LogSince(mark);
        // The log names the mode number, not the downsampling factor: mode 8 logs "Downsampling
        // set to 8" though its factor is 1.
        const String size = "Downsampling set to " + std::to_string(k.mode) + ", image resolution " +
                            std::to_string(k.width) + "x" + std::to_string(k.height) + ".";
        EXPECT_NE(std::find(lines.begin(), lines.end(), size), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Mono 8 is set"), lines.end());
        // Every mode change ends by reapplying the image format, which is logged last.
        EXPECT_EQ(lines.back(), "Setting Mono 8");
    }
}

TEST_F(XimeaModesTest, FromFastScanToFullTheRegionComesBeforeTheTimingMode)
{
    OpenFull();
    ASSERT_TRUE(Capture->SetXimeaResolutionMode(3));
    camsim::ClearCallLog();
    const std::size_t mark = LogMark();
    ASSERT_TRUE(Capture->SetXimeaResolutionMode(1));
    // Leaving fast scan must stop acquisition, reset the region's offsets and size, switch the
    // timing mode, then set downsampling, before acquisition starts again.
    const std::vector<std::string> calls = Calls();
    const std::size_t stop = Find(calls, "xiStopAcquisition");
    const std::size_t x = Find(calls, "xiSetParamInt offsetX", stop);
    const std::size_t y = Find(calls, "xiSetParamInt offsetY", x);
    const std::size_t w = Find(calls, "xiSetParamInt width", y);
    const std::size_t h = Find(calls, "xiSetParamInt height", w);
    const std::size_t feature = Find(calls, "xiSetParamInt sensor_feature_selector", h);
    const std::size_t value = Find(calls, "xiSetParamInt sensor_feature_value", feature);
    const std::size_t ds = Find(calls, "xiSetParamInt downsampling", value);
    const std::size_t start = Find(calls, "xiStartAcquisition", ds);
    for (std::size_t i : {stop, x, y, w, h, feature, value, ds, start})
        EXPECT_NE(i, std::string::npos);
    const std::vector<String> lines = LogSince(mark);
    // The first logged line is the timing-mode one, though its call comes after the region's four.
    EXPECT_EQ(lines.front(), "Trying Sensor feature: timing mode off");
}

TEST_F(XimeaModesTest, FromFullToTheRegionNoTimingOrDownsamplingCall)
{
    OpenFull();
    camsim::ClearCallLog();
    ASSERT_TRUE(Capture->SetXimeaResolutionMode(8));
    const std::vector<std::string> calls = Calls();
    // Going from full to the region needs neither downsampling nor the timing feature, since both
    // are already at the full-sensor values 1 and 0.
    EXPECT_EQ(Find(calls, "xiSetParamInt downsampling"), std::string::npos);
    EXPECT_EQ(Find(calls, "xiSetParamInt sensor_feature_selector"), std::string::npos);
    // The size first, the offsets after.
    const std::size_t w = Find(calls, "xiSetParamInt width");
    const std::size_t h = Find(calls, "xiSetParamInt height", w);
    const std::size_t x = Find(calls, "xiSetParamInt offsetX", h);
    const std::size_t y = Find(calls, "xiSetParamInt offsetY", x);
    for (std::size_t i : {w, h, x, y})
        EXPECT_NE(i, std::string::npos);
}

TEST_F(XimeaModesTest, FullWhileFullOnlyRestartsAndReappliesTheFormat)
{
    OpenFull();
    camsim::ClearCallLog();
    ASSERT_TRUE(Capture->SetXimeaResolutionMode(1));
    const std::vector<std::string> calls = Calls();
    for (const char* untouched : {"xiSetParamInt offsetX", "xiSetParamInt width", "xiSetParamInt downsampling"})
        EXPECT_EQ(Find(calls, untouched), std::string::npos) << untouched;
    // Only the restart and the reapplied format remain.
    EXPECT_NE(Find(calls, "xiStopAcquisition"), std::string::npos);
    EXPECT_NE(Find(calls, "xiSetParamInt imgdataformat"), std::string::npos);
    EXPECT_NE(Find(calls, "xiStartAcquisition"), std::string::npos);
    // The size now comes from the camera, replacing OpenFull's 5472x3648.
    EXPECT_EQ(Capture->ImageWidth, 4904u);
    EXPECT_EQ(Capture->ImageHeight, 3280u);
}

TEST_F(XimeaModesTest, NoRunningCameraNoChange)
{
    OpenFull();
    Capture->CameraRunning = 0;
    camsim::ClearCallLog();
    // With CameraRunning at 0 the call fails before any camera call and keeps mode 1.
    EXPECT_FALSE(Capture->SetXimeaResolutionMode(3));
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(Capture->ResolutionMode.load(), 1u);
    Capture->CameraRunning = 1;
}

TEST_F(XimeaModesTest, FormatsSetTheCameraAndTheGrabCapacity)
{
    OpenFull();
    struct Case {
        int index;
        const char* log;
        int dataFormat, outputDepth, imageDepth;
        std::uint32_t capacity;
        std::uint32_t bitDepth;  // what the live view and the save then read frames at
    };
    // The capacity matches 4904 × 3280 = 16085120 for the 8-bit formats and twice that, 32170240,
    // for the 16-bit ones. An index outside 0 to 3 logs an error and leaves the camera at the
    // previous case's Raw 16. Capacity and BitDepth still fall back to the 8-bit values, and the
    // call still returns true.
    const Case cases[] = {
        {0, "Setting Mono 8", XI_MONO8, 14, 8, 16085120, 8},   {1, "Setting Mono 16", XI_MONO16, 14, 14, 32170240, 16},
        {2, "Setting Raw 8", XI_RAW8, 14, 8, 16085120, 8},     {3, "Setting Raw 16", XI_RAW16, 14, 14, 32170240, 16},
        {4, "Error: Color Format not supported", XI_RAW16, 14, 14, 16085120, 8},
        {-1, "Error: Color Format not supported", XI_RAW16, 14, 14, 16085120, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        // Whatever the depth was before (the preferences are read before
        // any camera family is known).
        Capture->BitDepth = k.bitDepth == 8 ? 16 : 8;
        const std::size_t mark = LogMark();
        EXPECT_TRUE(Capture->SetXimeaImageFormat(k.index));
        EXPECT_EQ(LogSince(mark), std::vector<String>{k.log});
        const xisim::DeviceState s = xisim::State();
        EXPECT_EQ(s.imgDataFormat, k.dataFormat);
        EXPECT_EQ(s.outputBitDepth, k.outputDepth);
        EXPECT_EQ(s.imageDataBitDepth, k.imageDepth);
        EXPECT_EQ(GrabThreadData.GrabCapacity.load(), k.capacity);
        EXPECT_EQ(GrabThreadData.GrabImage.bp_size, k.capacity);  // no grab thread holds the record
        EXPECT_EQ(Capture->BitDepth, k.bitDepth);
    }
    // A camera of The Imaging Source keeps the depth of its own mode.
    Capture->CameraType = 2;
    Capture->BitDepth = 8;
    // Mono 16 on a camera of The Imaging Source leaves BitDepth at 8.
    EXPECT_TRUE(Capture->SetXimeaImageFormat(1));
    EXPECT_EQ(Capture->BitDepth, 8u);
    Capture->CameraType = 1;

    HANDLE_XI open = Capture->XimeaHandle;
    Capture->XimeaHandle = nullptr;
    const std::size_t mark = LogMark();
    // With no handle the call returns false without logging anything.
    EXPECT_FALSE(Capture->SetXimeaImageFormat(1));
    EXPECT_TRUE(LogSince(mark).empty());
    Capture->XimeaHandle = open;
}

TEST_F(XimeaModesTest, ReportedFormatDecidesTheFormatReapplied)
{
    OpenFull();
    struct Case {
        int reported;
        std::vector<String> lines;
        std::uint32_t capacity;
    };
    // The mode change reads the format the camera reports and reapplies it. 1 gives Mono 16 and 6
    // gives Raw 16, both at the 16-bit capacity. 2 and 3 are RGB and end in the unsupported-format
    // error at 8-bit capacity. An unknown 4 is logged by number and falls back to Mono 8.
    const Case cases[] = {
        {1, {"Mono 16 is set", "Setting Mono 16"}, 32170240},
        {6, {"Raw 16 is set", "Setting Raw 16"}, 32170240},
        {2, {"RGB 24 is set", "Error: Color Format not supported"}, 16085120},
        {3, {"RGB 32 is set", "Error: Color Format not supported"}, 16085120},
        {4, {"something else is set", "4", "Setting Mono 8"}, 16085120},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.reported);
        xisim::ForceRead("imgdataformat", k.reported);
        const std::size_t mark = LogMark();
        ASSERT_TRUE(Capture->SetXimeaResolutionMode(1));
        const std::vector<String> lines = LogSince(mark);
        ASSERT_GE(lines.size(), k.lines.size());
        // Only the last lines are compared, since the mode change logs other lines before the
        // format's.
        EXPECT_EQ(std::vector<String>(lines.end() - std::ptrdiff_t(k.lines.size()), lines.end()), k.lines);
        EXPECT_EQ(GrabThreadData.GrabCapacity.load(), k.capacity);
        // The view and the save read frames at the depth of the format reapplied.
        EXPECT_EQ(Capture->BitDepth, k.capacity == 32170240 ? 16u : 8u);
        // The forced read is cleared so that the next case, or test, reads the simulator's own
        // format.
        xisim::ClearForcedReads();
    }
}

}  // namespace
