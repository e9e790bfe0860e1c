// The contracts of our xiAPI that the camera start, the mode changes and
// the grab thread rely on.
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "cameras/CameraTestSupport.h"
#include "platform/xiapi/SimScene.h"
#include "platform/xiapi/xiApi.h"

namespace {

// Sized for the largest frame any test here requests, the full sensor in MONO16, so Grab never
// hits XI_BUFFER_TOO_SMALL through the shared buffer.
constexpr std::size_t kGrabCapacity = 32170240;  // one 4904 x 3280 frame at two bytes

// Fixture for the simulated xiAPI: each test starts with the device present and one zeroed grab
// buffer, and reaches the simulator directly through xisim and camsim to trigger frames, move the
// clock, inject failures or inspect DeviceState.
class XiApiTest : public CameraTest {
protected:
    // The base SetUp runs first; only then is the device marked present, so every test can open
    // index 0 unless it clears presence itself.
    void SetUp() override
    {
        CameraTest::SetUp();
        xisim::SetDevicePresent(true);
        buffer_.assign(kGrabCapacity, 0);
    }

    // A failed open is recorded with EXPECT rather than ASSERT, so the test goes on with a null
    // handle and later calls report XI_INVALID_HANDLE.
    HANDLE_XI Open()
    {
        HANDLE_XI handle = nullptr;
        EXPECT_EQ(xiOpenDevice(0, &handle), XI_OK);
        return handle;
    }

    // The grab thread's way: the record re-armed with the buffer and its room.
    XI_RETURN Grab(HANDLE_XI handle, DWORD timeoutMs, XI_IMG& image)
    {
        // Zeroing the whole record first keeps fields from the previous grab out of the next call;
        // bp_size goes in as the room available and comes back as the frame's byte count on
        // success.
        image = XI_IMG{};
        image.size = XI_IMG_RECORD_SIZE;
        image.bp = buffer_.data();
        image.bp_size = static_cast<DWORD>(buffer_.size());
        return xiGetImage(handle, timeoutMs, &image);
    }

    // A quick read-out: 1224 x 820 at downsampling 4 with the timing mode on.
    void UseSmallFrames(HANDLE_XI handle, int format)
    {
        // Downsampling 4 turns 4904 x 3280 into 1224 x 820. These are ASSERTs inside a void
        // helper, so a failure returns from the helper only and the caller's test keeps running.
        ASSERT_EQ(xiSetParamInt(handle, "downsampling", 4), XI_OK);
        ASSERT_EQ(xiSetParamInt(handle, "sensor_feature_selector", 4), XI_OK);
        ASSERT_EQ(xiSetParamInt(handle, "sensor_feature_value", 1), XI_OK);
        ASSERT_EQ(xiSetParamInt(handle, "imgdataformat", format), XI_OK);
    }

    // Shared by every Grab in a test, so each successful grab overwrites the previous frame; tests
    // that compare two frames copy the first one out before grabbing again.
    std::vector<std::uint8_t> buffer_;
};

// Two handles on index 0 map onto one device: settings made through one are read through the
// other, and acquisition is device-wide rather than per handle.
TEST_F(XiApiTest, TwoHandlesShareParametersAndAcquisition)
{
    HANDLE_XI ui = Open();
    HANDLE_XI worker = Open();
    ASSERT_NE(ui, worker);
    // Handles are counted separately from devices: two opens give two handles but still one
    // device.
    EXPECT_EQ(xisim::OpenHandles(), 2);
    EXPECT_EQ(xisim::OpenDevices(), 1);

    EXPECT_EQ(xiSetParamInt(ui, "exposure", 2500), XI_OK);
    int exposure = 0;
    EXPECT_EQ(xiGetParamInt(worker, "exposure", &exposure), XI_OK);
    EXPECT_EQ(exposure, 2500);
    UseSmallFrames(worker, XI_MONO8);
    int width = 0;
    EXPECT_EQ(xiGetParamInt(ui, "width", &width), XI_OK);
    // The width set through the worker's handle is the one read back through the ui handle.
    EXPECT_EQ(width, 1224);

    // Manual frames mean a frame exists only after TriggerFrame, which lets a grab with time-out 0
    // find exactly one frame.
    xisim::SetManualFrames(true);
    EXPECT_EQ(xiStartAcquisition(ui), XI_OK);
    EXPECT_EQ(xiStartAcquisition(worker), XI_OK);  // already running: nothing changes
    ASSERT_TRUE(xisim::TriggerFrame());
    XI_IMG image;
    EXPECT_EQ(Grab(worker, 0, image), XI_OK);
    EXPECT_EQ(image.width, 1224u);

    // A stop through the start's handle makes the worker's grabs time out.
    EXPECT_EQ(xiStopAcquisition(ui), XI_OK);
    // TriggerFrame returns false while nothing is acquiring, so no frame can be queued after the
    // stop.
    EXPECT_FALSE(xisim::TriggerFrame());
    EXPECT_EQ(Grab(worker, 10, image), XI_TIMEOUT);

    // Closing one handle leaves the other grabbing.
    EXPECT_EQ(xiStartAcquisition(ui), XI_OK);
    // Acquisition is restarted first so the check can show that closing a non-last handle does not
    // stop it.
    EXPECT_EQ(xiCloseDevice(ui), XI_OK);
    EXPECT_EQ(xisim::OpenHandles(), 1);
    EXPECT_TRUE(xisim::State().acquiring);
    ASSERT_TRUE(xisim::TriggerFrame());
    EXPECT_EQ(Grab(worker, 0, image), XI_OK);

    // Closing the last handle closes the device, and that also ends acquisition.
    EXPECT_EQ(xiCloseDevice(worker), XI_OK);
    EXPECT_EQ(xisim::OpenDevices(), 0);
    EXPECT_FALSE(xisim::State().acquiring);
}

// When the only handle is closed, the next open starts from the defaults again: downsampling 1 and
// the full 4904-pixel width, not the 3 set before.
TEST_F(XiApiTest, AFirstOpenFindsTheDefaultsAgain)
{
    HANDLE_XI h = Open();
    ASSERT_EQ(xiSetParamInt(h, "downsampling", 3), XI_OK);
    ASSERT_EQ(xiCloseDevice(h), XI_OK);
    h = Open();
    EXPECT_EQ(xisim::State().downsampling, 1);
    EXPECT_EQ(xisim::State().width, 4904);
}

// One row of the refusal table: call selects xiSetParamInt or xiSetParamFloat, value is held as a
// double so one table can hold both kinds, and status is the code expected back.
struct Refusal {
    const char* call;  // "int", "float"
    const char* name;
    double value;
    XI_RETURN status;
};

// Every refused set must leave the whole DeviceState equal to the snapshot taken before it. Limits
// behind the table: exposure 1 to 60000000, gain up to 40, downsampling up to 4, width in steps of
// 4 and height in steps of 2, region inside 4904 x 3280. Names that are read-only or read-only
// modifiers give XI_PARAM_REFUSED, while unknown names or modifiers give XI_UNKNOWN_PARAM.
TEST_F(XiApiTest, RefusedSettingsChangeNothing)
{
    const Refusal refusals[] = {
        {"int", "exposure", 0, XI_PARAM_REFUSED},
        {"int", "exposure", 60000001, XI_PARAM_REFUSED},
        {"float", "gain", -0.5, XI_PARAM_REFUSED},
        {"float", "gain", 40.5, XI_PARAM_REFUSED},
        {"float", "gain", std::numeric_limits<double>::quiet_NaN(), XI_PARAM_REFUSED},
        {"float", "gammaY", 0.2, XI_PARAM_REFUSED},
        {"float", "gammaY", 1.5, XI_PARAM_REFUSED},
        {"int", "downsampling", 8, XI_PARAM_REFUSED},
        {"int", "downsampling", 0, XI_PARAM_REFUSED},
        {"int", "imgdataformat", XI_RGB24, XI_PARAM_REFUSED},
        {"int", "imgdataformat", XI_RGB32, XI_PARAM_REFUSED},
        {"int", "imgdataformat", XI_RGB_PLANAR, XI_PARAM_REFUSED},
        {"int", "imgdataformat", 7, XI_PARAM_REFUSED},
        {"int", "width", 5472, XI_PARAM_REFUSED},  // beyond the sensor
        {"int", "height", 3648, XI_PARAM_REFUSED},
        {"int", "width", 1226, XI_PARAM_REFUSED},  // not a step of 4
        {"int", "height", 1093, XI_PARAM_REFUSED},
        {"int", "offsetX", 2, XI_PARAM_REFUSED},
        {"int", "offsetX", 4, XI_PARAM_REFUSED},  // the full-width region would leave the sensor
        {"int", "offsetY", 2, XI_PARAM_REFUSED},
        {"int", "bpc", 2, XI_PARAM_REFUSED},
        {"int", "output_bit_depth", 9, XI_PARAM_REFUSED},
        {"int", "device_sn", 1, XI_PARAM_REFUSED},
        {"int", "sensor_bit_depth", 8, XI_PARAM_REFUSED},
        {"int", "exposure:max", 5, XI_PARAM_REFUSED},
        {"float", "framerate", 5, XI_PARAM_REFUSED},
        {"int", "no_such_parameter", 1, XI_UNKNOWN_PARAM},
        {"int", "exposure:step", 1, XI_UNKNOWN_PARAM},
    };
    HANDLE_XI h = Open();
    // Exposure and gain are moved off their defaults first, so a refusal that reset them would
    // show up in the state comparison.
    ASSERT_EQ(xiSetParamInt(h, "exposure", 100000), XI_OK);
    ASSERT_EQ(xiSetParamFloat(h, "gain", 23.6f), XI_OK);
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::string(r.call) + " " + r.name + " " + std::to_string(r.value));
        const xisim::DeviceState before = xisim::State();
        // Each value is cast to the call's own type: 60000001 stays exact as an int, -0.5 and NaN
        // go through as floats.
        XI_RETURN status = std::string(r.call) == "int" ? xiSetParamInt(h, r.name, static_cast<int>(r.value))
                                                        : xiSetParamFloat(h, r.name, static_cast<float>(r.value));
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(xisim::State(), before);
    }

    // The generic setter: only 4-byte numbers.
    const xisim::DeviceState before = xisim::State();
    // A 2-byte short against a 4-byte integer parameter is reported as too small; a null pointer
    // or a string type is refused outright, and none of the three changes the state.
    short small = 5;
    EXPECT_EQ(xiSetParam(h, "exposure", &small, sizeof small, xiTypeInteger), XI_BUFFER_TOO_SMALL);
    EXPECT_EQ(xiSetParam(h, "exposure", nullptr, 4, xiTypeInteger), XI_PARAM_REFUSED);
    char text[] = "5";
    EXPECT_EQ(xiSetParam(h, "exposure", text, sizeof text, xiTypeString), XI_PARAM_REFUSED);
    EXPECT_EQ(xisim::State(), before);
    int exposure = 20000;
    EXPECT_EQ(xiSetParam(h, "exposure", &exposure, 4, xiTypeInteger), XI_OK);
    EXPECT_EQ(xisim::State().exposureUs, 20000);
}

// Whatever the cause of the failure (unknown name, injected refusal, dead or closed handle, lost
// device, zero-length buffer), the output must still hold the caller's preset value afterwards.
TEST_F(XiApiTest, FailedReadsKeepTheCallersPreset)
{
    HANDLE_XI h = Open();
    int value = -7;
    EXPECT_EQ(xiGetParamInt(h, "no_such_parameter", &value), XI_UNKNOWN_PARAM);
    // The injected failure applies only to xiGetParamInt on device_sn; the calls after it with
    // other names are not affected.
    xisim::FailParam("xiGetParamInt", "device_sn", XI_PARAM_REFUSED);
    EXPECT_EQ(xiGetParamInt(h, "device_sn", &value), XI_PARAM_REFUSED);
    EXPECT_EQ(xiGetParamInt(nullptr, "exposure", &value), XI_INVALID_HANDLE);  // only library-wide names on 0
    float number = 0.25f;
    // This name is read as text elsewhere in the file; read as a float it is refused.
    EXPECT_EQ(xiGetParamFloat(h, "sens_defects_corr_list_content", &number), XI_PARAM_REFUSED);
    char text[8] = "keep";
    EXPECT_EQ(xiGetParamString(h, "device_name", text, 0), XI_BUFFER_TOO_SMALL);

    HANDLE_XI closed = Open();
    ASSERT_EQ(xiCloseDevice(closed), XI_OK);
    EXPECT_EQ(xiGetParamInt(closed, "exposure", &value), XI_INVALID_HANDLE);
    // After the loss, the still-open handle h gives XI_DEVICE_LOST instead of XI_INVALID_HANDLE.
    xisim::LoseDevice();
    EXPECT_EQ(xiGetParamInt(h, "exposure", &value), XI_DEVICE_LOST);
    EXPECT_EQ(xiGetParamFloat(h, "framerate", &number), XI_DEVICE_LOST);

    EXPECT_EQ(value, -7);
    EXPECT_EQ(number, 0.25f);
    EXPECT_STREQ(text, "keep");
    // Only calls made on a handle that is not open are counted; the calls on h after the device is
    // lost do not count.
    EXPECT_EQ(camsim::DeadHandleCalls(), 2u);  // handle 0 and the closed handle
}

// With the manual clock, time moves only when the test says so. At 499000 us of a 500 ms time-out
// the grab must still be waiting, and the extra 1000 us reaches exactly 500000 and ends it.
TEST_F(XiApiTest, AGrabWaitsAtMostItsTimeOut)
{
    camsim::UseManualClock(0);
    HANDLE_XI h = Open();
    UseSmallFrames(h, XI_MONO8);
    ASSERT_EQ(xiStartAcquisition(h), XI_OK);
    // Blocking grabs keeps a started acquisition from delivering a frame, so only the time-out can
    // end the wait.
    xisim::SetGrabsBlocked(true);
    std::atomic<int> status{-1};
    XI_IMG image;
    std::thread grabber([&] { status = Grab(h, 500, image); });
    // Waiting until the simulator counts the grab as waiting makes sure the clock moves after the
    // wait began, not before.
    ASSERT_TRUE(Eventually([] { return xisim::WaitingGrabs() == 1; }));
    camsim::AdvanceClockUs(499000);
    // Real time is given so that a grab returning too early would already have changed status
    // before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(status.load(), -1);
    camsim::AdvanceClockUs(1000);
    grabber.join();
    EXPECT_EQ(status.load(), XI_TIMEOUT);
}

// A handle that was opened but never started still blocks in xiGetImage for the full time-out and
// then returns XI_TIMEOUT, not an error.
TEST_F(XiApiTest, WithoutAcquisitionAGrabTimesOut)
{
    camsim::UseManualClock(0);
    HANDLE_XI h = Open();
    std::atomic<int> status{-1};
    XI_IMG image;
    std::thread grabber([&] { status = Grab(h, 500, image); });
    ASSERT_TRUE(Eventually([] { return xisim::WaitingGrabs() == 1; }));
    camsim::AdvanceClockUs(500000);
    grabber.join();
    EXPECT_EQ(status.load(), XI_TIMEOUT);
}

// Losing the device wakes a blocked grab with XI_DEVICE_LOST. After that, every call on the handle
// and every new open fails the same way; counting still succeeds and reports no devices.
TEST_F(XiApiTest, ALostDeviceEndsAWaitingGrabAndEveryLaterCall)
{
    camsim::UseManualClock(0);
    HANDLE_XI h = Open();
    ASSERT_EQ(xiStartAcquisition(h), XI_OK);
    xisim::SetGrabsBlocked(true);
    std::atomic<int> status{-1};
    XI_IMG image;
    std::thread grabber([&] { status = Grab(h, 500, image); });
    ASSERT_TRUE(Eventually([] { return xisim::WaitingGrabs() == 1; }));
    xisim::LoseDevice();
    grabber.join();
    EXPECT_EQ(status.load(), XI_DEVICE_LOST);

    int i = 0;
    float f = 0;
    char text[16];
    HANDLE_XI other = nullptr;
    EXPECT_EQ(Grab(h, 0, image), XI_DEVICE_LOST);
    EXPECT_EQ(xiStartAcquisition(h), XI_DEVICE_LOST);
    EXPECT_EQ(xiStopAcquisition(h), XI_DEVICE_LOST);
    EXPECT_EQ(xiSetParamInt(h, "exposure", 1000), XI_DEVICE_LOST);
    EXPECT_EQ(xiSetParamFloat(h, "gain", 1.0f), XI_DEVICE_LOST);
    EXPECT_EQ(xiGetParamInt(h, "exposure", &i), XI_DEVICE_LOST);
    EXPECT_EQ(xiGetParamFloat(h, "gain", &f), XI_DEVICE_LOST);
    EXPECT_EQ(xiGetParamString(h, "device_name", text, sizeof text), XI_DEVICE_LOST);
    EXPECT_EQ(xiOpenDevice(0, &other), XI_DEVICE_LOST);
    DWORD count = 5;
    EXPECT_EQ(xiGetNumberDevices(&count), XI_OK);
    EXPECT_EQ(count, 0u);
    // The close reports the loss, but the handle count still drops to zero.
    EXPECT_EQ(xiCloseDevice(h), XI_DEVICE_LOST);
    EXPECT_EQ(xisim::OpenHandles(), 0);  // the handle is released all the same
}

// Closing the handle from another thread wakes its waiting grab, which returns XI_INVALID_HANDLE
// instead of running on to the time-out.
TEST_F(XiApiTest, ClosingAHandleEndsItsWaitingGrab)
{
    camsim::UseManualClock(0);
    HANDLE_XI h = Open();
    std::atomic<int> status{-1};
    XI_IMG image;
    std::thread grabber([&] { status = Grab(h, 500, image); });
    ASSERT_TRUE(Eventually([] { return xisim::WaitingGrabs() == 1; }));
    ASSERT_EQ(xiCloseDevice(h), XI_OK);
    grabber.join();
    EXPECT_EQ(status.load(), XI_INVALID_HANDLE);
}

// Mean brightness must rise strictly with exposure at fixed gain and with gain at fixed exposure,
// and never pass the 14-bit full scale of 16383.
TEST_F(XiApiTest, BrightnessRisesWithExposureAndGainUntilSaturation)
{
    camsim::UseManualClock(0);
    xisim::SetManualFrames(true);
    HANDLE_XI h = Open();
    UseSmallFrames(h, XI_MONO16);
    // Correction is turned on so that hot pixels do not add to the max or the saturated share
    // measured below.
    ASSERT_EQ(xiSetParamInt(h, "bpc", 1), XI_OK);
    ASSERT_EQ(xiStartAcquisition(h), XI_OK);
    XI_IMG image;
    // Sets both values, triggers one frame and grabs it. The MONO16 frame must fill exactly two
    // bytes per pixel, for example 1224 x 820 x 2 = 2007360 bytes.
    auto stats = [&](int exposureUs, float gainDb) {
        EXPECT_EQ(xiSetParamInt(h, "exposure", exposureUs), XI_OK);
        EXPECT_EQ(xiSetParamFloat(h, "gain", gainDb), XI_OK);
        EXPECT_TRUE(xisim::TriggerFrame());
        EXPECT_EQ(Grab(h, 0, image), XI_OK);
        EXPECT_EQ(image.bp_size, image.width * image.height * 2);
        return Stats16(buffer_.data(), image.width * image.height);
    };

    double previous = -1;
    for (int exposureUs : {100, 1000, 10000, 100000}) {
        FrameStats s = stats(exposureUs, 0.0f);
        EXPECT_GT(s.mean, previous) << exposureUs;
        EXPECT_LE(s.max, 16383);
        previous = s.mean;
    }
    previous = -1;
    for (float gainDb : {0.0f, 6.0f, 12.0f, 18.0f}) {
        FrameStats s = stats(10000, gainDb);
        EXPECT_GT(s.mean, previous) << gainDb;
        previous = s.mean;
    }

    // The first-start settings (0.1 s; the panel's 20 dB plus 3.6): well
    // exposed, with a few saturated spots.
    FrameStats start = stats(100000, 23.6f);
    // The mean must be between about 2457 and 9830 of 16383, and the saturated share above zero
    // but under 2 %.
    EXPECT_GT(start.mean, 0.15 * 16383);
    EXPECT_LT(start.mean, 0.6 * 16383);
    EXPECT_GT(start.saturatedShare, 0.0);
    EXPECT_LT(start.saturatedShare, 0.02);

    // Exposure and gain both at their maximums, 60000000 us and 40 dB, must clip more than 99 % of
    // the pixels.
    FrameStats blinding = stats(60000000, 40.0f);
    EXPECT_EQ(blinding.max, 16383);
    EXPECT_GT(blinding.saturatedShare, 0.99);
}

// The same scene grabbed in MONO16 and then RAW8 must agree sample by sample. With 14-bit samples,
// shifting right by 6 keeps their top eight bits: 16383 >> 6 = 255.
TEST_F(XiApiTest, EightBitFormatsCarryTheTopEightBits)
{
    camsim::UseManualClock(0);
    xisim::SetManualFrames(true);
    HANDLE_XI h = Open();
    UseSmallFrames(h, XI_MONO16);
    ASSERT_EQ(xiStartAcquisition(h), XI_OK);
    XI_IMG image;
    ASSERT_TRUE(xisim::TriggerFrame());
    ASSERT_EQ(Grab(h, 0, image), XI_OK);
    // Copied out because the next grab overwrites buffer_.
    std::vector<std::uint8_t> wide(buffer_.begin(), buffer_.begin() + image.bp_size);
    ASSERT_EQ(xiSetParamInt(h, "imgdataformat", XI_RAW8), XI_OK);
    ASSERT_TRUE(xisim::TriggerFrame());
    ASSERT_EQ(Grab(h, 0, image), XI_OK);
    EXPECT_EQ(image.frm, XI_RAW8);
    // The RAW8 frame has half the bytes of the MONO16 one at the same size.
    ASSERT_EQ(image.bp_size * 2, wide.size());
    // Checking every 997th byte samples the whole frame without comparing all 1003680 bytes.
    for (std::size_t i = 0; i < image.bp_size; i += 997)
        ASSERT_EQ(buffer_[i], Sample16(wide.data(), i) >> 6) << i;
}

// One frame-size case: named settings applied in order, then the width and height the device must
// report and deliver.
struct Geometry {
    const char* what;
    std::vector<std::pair<const char*, int>> settings;
    int width;
    int height;
};

// Sizes are the sensor size divided by the downsampling and rounded down to the steps, width by 4
// and height by 2: 4904 / 3 = 1634.7 gives 1632, and 3280 / 3 = 1093.3 gives 1092. The fast
// region's offsets (4904 - 1224) / 2 = 1840 and (3280 - 820) / 2 = 1230 center it.
TEST_F(XiApiTest, DownsamplingAndRegionGiveTheirFrameSizes)
{
    const Geometry cases[] = {
        {"full sensor", {}, 4904, 3280},
        {"downsampling 2", {{"downsampling", 2}}, 2452, 1640},
        {"downsampling 3", {{"downsampling", 3}}, 1632, 1092},
        {"downsampling 4", {{"downsampling", 4}}, 1224, 820},
        {"fast region",
         {{"downsampling", 1}, {"width", 1224}, {"height", 820}, {"offsetX", 1840}, {"offsetY", 1230}},
         1224,
         820},
        {"downsampling resets the region",
         {{"width", 1224}, {"height", 820}, {"offsetX", 1840}, {"offsetY", 1230}, {"downsampling", 3}},
         1632,
         1092},
        {"a region wider than the sensor is refused",
         {{"width", 1224}, {"height", 820}, {"offsetX", 0}, {"offsetY", 0}, {"width", 5472}, {"height", 3648}},
         1224,
         820},
    };
    camsim::UseManualClock(0);
    xisim::SetManualFrames(true);
    for (const Geometry& g : cases) {
        SCOPED_TRACE(g.what);
        // Each case starts from a reset simulator and sets the switches it needs again, so
        // settings from one case do not carry into the next.
        xisim::Reset();
        xisim::SetDevicePresent(true);
        xisim::SetManualFrames(true);
        HANDLE_XI h = Open();
        // Results are ignored on purpose: the last case depends on the refused 5472 and 3648
        // leaving the 1224 x 820 region in place.
        for (auto& [name, value] : g.settings)
            xiSetParamInt(h, name, value);
        int width = 0, height = 0;
        EXPECT_EQ(xiGetParamInt(h, "width", &width), XI_OK);
        EXPECT_EQ(xiGetParamInt(h, "height", &height), XI_OK);
        EXPECT_EQ(width, g.width);
        EXPECT_EQ(height, g.height);
        ASSERT_EQ(xiStartAcquisition(h), XI_OK);
        ASSERT_TRUE(xisim::TriggerFrame());
        XI_IMG image;
        ASSERT_EQ(Grab(h, 0, image), XI_OK);
        EXPECT_EQ(image.width, DWORD(g.width));
        EXPECT_EQ(image.height, DWORD(g.height));
        // MONO8 is the default format, so the frame is one byte per pixel.
        EXPECT_EQ(image.bp_size, DWORD(g.width * g.height));
        EXPECT_EQ(image.frm, XI_MONO8);
        EXPECT_EQ(xiCloseDevice(h), XI_OK);
    }
}

// A full frame and a region frame taken at the same clock time must match: each region row y
// equals full-frame row 1230 + y from column 1840, so row 0 starts at byte (1230 x 4904 + 1840) x
// 2 of the full frame.
TEST_F(XiApiTest, TheFastRegionIsTheMiddleOfTheFullFrame)
{
    camsim::UseManualClock(5000000);
    xisim::SetManualFrames(true);
    HANDLE_XI h = Open();
    ASSERT_EQ(xiSetParamInt(h, "imgdataformat", XI_MONO16), XI_OK);
    ASSERT_EQ(xiStartAcquisition(h), XI_OK);
    ASSERT_TRUE(xisim::TriggerFrame());
    XI_IMG image;
    ASSERT_EQ(Grab(h, 0, image), XI_OK);
    std::vector<std::uint8_t> full(buffer_.begin(), buffer_.begin() + image.bp_size);

    // The order matters: with the full-width region still in place, an offsetX of 4 is refused, so
    // the width and height shrink before the offsets are set.
    for (auto [name, value] : {std::pair{"width", 1224}, {"height", 820}, {"offsetX", 1840}, {"offsetY", 1230}})
        ASSERT_EQ(xiSetParamInt(h, name, value), XI_OK);
    ASSERT_TRUE(xisim::TriggerFrame());  // at the same moment: the moving disc has not moved
    ASSERT_EQ(Grab(h, 0, image), XI_OK);
    ASSERT_EQ(image.width, 1224u);
    EXPECT_EQ(image.offsetX, 1840u);
    for (int y = 0; y < 820; ++y)
        ASSERT_EQ(0, std::memcmp(buffer_.data() + std::size_t(y) * 1224 * 2,
                                 full.data() + (std::size_t(1230 + y) * 4904 + 1840) * 2, 1224 * 2))
            << "row " << y;
}

// The room is filled with 0xAB, with 64 extra bytes past the frame. One byte short must write
// nothing and leave bp_size as given; an exact fit must leave the 64 trailing bytes untouched.
TEST_F(XiApiTest, AFrameNeverWritesPastTheRoomGiven)
{
    camsim::UseManualClock(0);
    xisim::SetManualFrames(true);
    HANDLE_XI h = Open();
    UseSmallFrames(h, XI_MONO8);
    ASSERT_EQ(xiStartAcquisition(h), XI_OK);
    const DWORD frameBytes = 1224 * 820;
    std::vector<std::uint8_t> room(frameBytes + 64, 0xAB);
    XI_IMG image{};
    image.size = XI_IMG_RECORD_SIZE;
    image.bp = room.data();
    image.bp_size = frameBytes - 1;
    ASSERT_TRUE(xisim::TriggerFrame());
    EXPECT_EQ(xiGetImage(h, 0, &image), XI_BUFFER_TOO_SMALL);
    EXPECT_EQ(image.bp_size, frameBytes - 1);
    EXPECT_TRUE(std::all_of(room.begin(), room.end(), [](std::uint8_t b) { return b == 0xAB; }));

    image.bp_size = frameBytes;
    ASSERT_TRUE(xisim::TriggerFrame());
    EXPECT_EQ(xiGetImage(h, 0, &image), XI_OK);
    EXPECT_EQ(image.bp_size, frameBytes);
    EXPECT_TRUE(std::all_of(room.begin() + frameBytes, room.end(), [](std::uint8_t b) { return b == 0xAB; }));
}

// Frames complete on the clock every exposure period. A grab returns the newest frame not yet
// delivered and drops older ones; with none left, a grab waits for the next completion.
TEST_F(XiApiTest, AGrabTakesTheNewestUndeliveredFrameThenWaitsForTheNext)
{
    camsim::UseManualClock(0);
    HANDLE_XI h = Open();
    UseSmallFrames(h, XI_MONO8);
    ASSERT_EQ(xiSetParamInt(h, "exposure", 100000), XI_OK);
    EXPECT_EQ(xisim::FramePeriodUs(), 100000);
    ASSERT_EQ(xiStartAcquisition(h), XI_OK);
    // At 350000 us, frames 1 to 3 have completed at 100000, 200000 and 300000, and frame 3 is the
    // newest.
    camsim::AdvanceClockUs(350000);  // frames 1 to 3 are complete
    XI_IMG image;
    ASSERT_EQ(Grab(h, 0, image), XI_OK);
    EXPECT_EQ(image.nframe, 3u);
    EXPECT_EQ(image.tsUSec, 300000u);
    // Frame 3 was just delivered and frame 4 is not due before 400000, so a grab with time-out 0
    // finds nothing.
    EXPECT_EQ(Grab(h, 0, image), XI_TIMEOUT);

    std::atomic<int> status{-1};
    std::thread grabber([&] { status = Grab(h, 500, image); });
    ASSERT_TRUE(Eventually([] { return xisim::WaitingGrabs() == 1; }));
    // This moves the clock to 400000, where frame 4 completes and the waiting grab takes it.
    camsim::AdvanceClockUs(50000);
    grabber.join();
    EXPECT_EQ(status.load(), XI_OK);
    EXPECT_EQ(image.nframe, 4u);

    // A new exposure drops the frames exposed before it.
    camsim::AdvanceClockUs(250000);
    ASSERT_EQ(xiSetParamInt(h, "exposure", 200000), XI_OK);
    EXPECT_EQ(Grab(h, 0, image), XI_TIMEOUT);
    camsim::AdvanceClockUs(200000);
    EXPECT_EQ(Grab(h, 0, image), XI_OK);
    EXPECT_EQ(image.exposureUs, 200000u);
}

// A stamped frame holds its stamp in every sample, cut to the sample width: 0x12345 becomes 0x2345
// in MONO16, and 0x1C7 becomes 0xC7 in MONO8. This test leaves the clock at the simulator's
// default.
TEST_F(XiApiTest, StampedFramesHoldTheStampInEverySample)
{
    xisim::SetManualFrames(true);
    HANDLE_XI h = Open();
    UseSmallFrames(h, XI_MONO16);
    ASSERT_EQ(xiStartAcquisition(h), XI_OK);
    XI_IMG image;
    ASSERT_TRUE(xisim::TriggerStampedFrame(0x12345));
    ASSERT_EQ(Grab(h, 0, image), XI_OK);
    for (std::size_t i = 0; i < image.width * image.height; ++i)
        ASSERT_EQ(Sample16(buffer_.data(), i), 0x2345);
    ASSERT_EQ(xiSetParamInt(h, "imgdataformat", XI_MONO8), XI_OK);
    ASSERT_TRUE(xisim::TriggerStampedFrame(0x1C7));
    ASSERT_EQ(Grab(h, 0, image), XI_OK);
    EXPECT_TRUE(std::all_of(buffer_.begin(), buffer_.begin() + image.bp_size, [](std::uint8_t b) { return b == 0xC7; }));
}

// Two full-sensor frames of the same scene, taken before and after turning correction on with bpc.
TEST_F(XiApiTest, HotPixelsShowWhileCorrectionIsOff)
{
    camsim::UseManualClock(0);
    xisim::SetManualFrames(true);
    HANDLE_XI h = Open();
    ASSERT_EQ(xiSetParamInt(h, "imgdataformat", XI_MONO16), XI_OK);
    ASSERT_EQ(xiSetParamInt(h, "exposure", 20000), XI_OK);
    ASSERT_EQ(xiStartAcquisition(h), XI_OK);
    XI_IMG image;
    ASSERT_TRUE(xisim::TriggerFrame());
    ASSERT_EQ(Grab(h, 0, image), XI_OK);
    std::vector<std::uint8_t> uncorrected(buffer_.begin(), buffer_.begin() + image.bp_size);
    ASSERT_EQ(xiSetParamInt(h, "bpc", 1), XI_OK);
    ASSERT_TRUE(xisim::TriggerFrame());
    ASSERT_EQ(Grab(h, 0, image), XI_OK);

    std::size_t hot = 0;
    // At downsampling 1 the frame is the full 4904-pixel width, so a hot pixel's index is y x 4904
    // + x. Correction may only lower a hot pixel, and more than half of them must actually change.
    for (const camsim::HotPixel& p : camsim::HotPixels(camsim::Sensor::Ximea)) {
        std::size_t i = std::size_t(p.y) * 4904 + p.x;
        EXPECT_GE(Sample16(uncorrected.data(), i), Sample16(buffer_.data(), i));
        hot += Sample16(uncorrected.data(), i) > Sample16(buffer_.data(), i);
    }
    EXPECT_GT(hot, camsim::HotPixels(camsim::Sensor::Ximea).size() / 2);
    // Nothing else differs.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < image.width * image.height; ++i)
        differing += Sample16(uncorrected.data(), i) != Sample16(buffer_.data(), i);
    EXPECT_EQ(differing, hot);
}

// This library-wide name can be set and read on a null handle, with no device open, and does not
// count as a dead-handle call.
TEST_F(XiApiTest, TheProcessChainSwitchWorksBeforeTheOpen)
{
    EXPECT_EQ(xiSetParamInt(nullptr, "new_process_chain_enable", 0), XI_OK);
    int value = 7;
    EXPECT_EQ(xiGetParamInt(nullptr, "new_process_chain_enable", &value), XI_OK);
    EXPECT_EQ(value, 0);
    // A forced read-back changes only what xiGetParamInt returns; the stored setting stays 0.
    xisim::ForceRead("new_process_chain_enable", 1);
    EXPECT_EQ(xiGetParamInt(nullptr, "new_process_chain_enable", &value), XI_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(xisim::ProcessChainSetting(), 0);
    EXPECT_EQ(camsim::DeadHandleCalls(), 0u);
}

// The modifiers :max, :min and :inc read the limits that the refusal test enforces. :step is not a
// known modifier, and a string parameter has no :max.
TEST_F(XiApiTest, ModifiersReadTheLimits)
{
    HANDLE_XI h = Open();
    const std::pair<const char*, int> limits[] = {
        {"exposure:max", 60000000}, {"exposure:min", 1}, {"width:inc", 4},  {"height:inc", 2},
        {"offsetX:inc", 4},         {"offsetY:inc", 2},  {"width:max", 4904}, {"downsampling:max", 4},
    };
    for (auto [name, expected] : limits) {
        int value = -1;
        EXPECT_EQ(xiGetParamInt(h, name, &value), XI_OK) << name;
        EXPECT_EQ(value, expected) << name;
    }
    float gainMax = 0;
    EXPECT_EQ(xiGetParamFloat(h, "gain:max", &gainMax), XI_OK);
    EXPECT_EQ(gainMax, 40.0f);
    int value = -1;
    EXPECT_EQ(xiGetParamInt(h, "exposure:step", &value), XI_UNKNOWN_PARAM);
    char text[8];
    EXPECT_EQ(xiGetParamString(h, "device_name:max", text, sizeof text), XI_UNKNOWN_PARAM);
}

// A forced read-back can report a value the device would refuse, such as XI_RGB24, while the
// device state keeps MONO8.
TEST_F(XiApiTest, ForcedReadBacksOverrideTheDevice)
{
    HANDLE_XI h = Open();
    ASSERT_EQ(xiSetParamInt(h, "imgdataformat", XI_RGB24), XI_PARAM_REFUSED);
    xisim::ForceRead("imgdataformat", XI_RGB24);
    xisim::ForceRead("framerate", 5.81);
    int format = 0;
    float rate = 0;
    EXPECT_EQ(xiGetParamInt(h, "imgdataformat", &format), XI_OK);
    EXPECT_EQ(format, XI_RGB24);
    EXPECT_EQ(xiGetParamFloat(h, "framerate", &rate), XI_OK);
    EXPECT_EQ(rate, 5.81f);
    EXPECT_EQ(xisim::State().imgDataFormat, XI_MONO8);
    xisim::ClearForcedReads();
    EXPECT_EQ(xiGetParamFloat(h, "framerate", &rate), XI_OK);
    // Without the forced value, framerate is derived from the frame period: 1e6 / period in
    // microseconds.
    EXPECT_NEAR(rate, 1e6 / xisim::FramePeriodUs(), 1e-3);
}

// A 4-byte buffer receives three characters and a terminator. A text longer than the buffer is cut
// to size - 1 characters, 63 here, and the selected user list reads back as an empty string.
TEST_F(XiApiTest, TextIsCutToTheBufferWithATerminator)
{
    HANDLE_XI h = Open();
    char text[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(xiGetParamString(h, "device_name", text, sizeof text), XI_OK);
    EXPECT_STREQ(text, "MR1");
    char list[64];
    EXPECT_EQ(xiGetParamString(h, "sens_defects_corr_list_content", list, sizeof list), XI_OK);
    EXPECT_EQ(std::strlen(list), sizeof list - 1);  // the factory list is longer
    ASSERT_EQ(xiSetParamInt(h, "bpc_list_selector", 1), XI_OK);
    EXPECT_EQ(xiGetParamString(h, "sens_defects_corr_list_content", list, sizeof list), XI_OK);
    EXPECT_STREQ(list, "");  // the user list is empty
}

TEST_F(XiApiTest, InjectedFailuresHitOnlyTheirCallAndName)
{
    // The trailing 1 makes the failure hit only the next call: the first open fails and leaves the
    // handle null, and the second succeeds.
    xisim::FailCall("xiOpenDevice", XI_PARAM_REFUSED, 1);
    HANDLE_XI h = nullptr;
    EXPECT_EQ(xiOpenDevice(0, &h), XI_PARAM_REFUSED);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(xiOpenDevice(0, &h), XI_OK);
    xisim::FailParam("xiSetParamInt", "exposure", XI_PARAM_REFUSED);
    EXPECT_EQ(xiSetParamInt(h, "exposure", 5000), XI_PARAM_REFUSED);
    EXPECT_EQ(xiSetParamInt(h, "bpc", 1), XI_OK);
    // The failed set leaves exposure at 10000, the value the open started with.
    EXPECT_EQ(xisim::State().exposureUs, 10000);
    // Counting covers failed calls too: the refused exposure set and the bpc set make two, and
    // only one of them named exposure.
    EXPECT_EQ(camsim::CallCount("xiSetParamInt"), 2u);
    EXPECT_EQ(camsim::CallCount("xiSetParamInt", "exposure"), 1u);
}

// With no device present, counting succeeds with 0 and an open fails. Without a count argument,
// the injected failure on xiGetNumberDevices leaves count at its previous 0.
TEST_F(XiApiTest, NoDeviceMeansNoCountAndNoOpen)
{
    xisim::SetDevicePresent(false);
    DWORD count = 9;
    EXPECT_EQ(xiGetNumberDevices(&count), XI_OK);
    EXPECT_EQ(count, 0u);
    HANDLE_XI h = nullptr;
    EXPECT_NE(xiOpenDevice(0, &h), XI_OK);
    EXPECT_EQ(xiOpenDevice(1, &h), XI_PARAM_REFUSED);
    xisim::FailCall("xiGetNumberDevices", XI_PARAM_REFUSED);
    EXPECT_EQ(xiGetNumberDevices(&count), XI_PARAM_REFUSED);
    EXPECT_EQ(count, 0u);
}

// The grab thread grabs on its own handle while the user-interface thread
// reshapes the camera: every frame it gets is whole and self-consistent.
TEST_F(XiApiTest, GrabbingWhileTheModeChangesGivesConsistentFrames)
{
    // The ui handle owns the mode changes and the worker handle only grabs, as in the program's
    // two threads.
    HANDLE_XI ui = Open();
    HANDLE_XI worker = Open();
    ASSERT_EQ(xiSetParamInt(ui, "exposure", 1000), XI_OK);
    ASSERT_EQ(xiStartAcquisition(ui), XI_OK);
    std::atomic<bool> running{true};
    std::atomic<int> frames{0}, inconsistent{0};
    std::thread grabber([&] {
        std::vector<std::uint8_t> room(kGrabCapacity);
        // A time-out just loops again; only a closed handle or a lost device ends the thread
        // early.
        while (running) {
            XI_IMG image{};
            image.size = XI_IMG_RECORD_SIZE;
            image.bp = room.data();
            image.bp_size = static_cast<DWORD>(room.size());
            XI_RETURN status = xiGetImage(worker, 100, &image);
            if (status == XI_OK) {
                ++frames;
                // MONO16 uses two bytes per pixel and MONO8 one; any frame whose byte count
                // disagrees with its own width, height and format counts as torn.
                const DWORD bytes = (image.frm == XI_MONO16) ? 2 : 1;
                if (image.bp_size != image.width * image.height * bytes)
                    ++inconsistent;
            } else if (status == XI_INVALID_HANDLE || status == XI_DEVICE_LOST) {
                break;
            }
        }
    });
    // Mode 8 selects the centered 1224 x 820 region in MONO16; any other value is a downsampling
    // factor with MONO8. Going straight from region to downsampling and back exercises both
    // reshaping paths.
    const int modes[] = {3, 8, 1, 4, 8, 3, 1};
    for (int mode : modes) {
        // Each change is a stop, a reshape, then a restart, like the program's own mode switch.
        // The return codes are not checked, because this test is about the frames seen, not the
        // settings.
        xiStopAcquisition(ui);
        if (mode == 8) {
            xiSetParamInt(ui, "downsampling", 1);
            xiSetParamInt(ui, "width", 1224);
            xiSetParamInt(ui, "height", 820);
            xiSetParamInt(ui, "offsetX", 1840);
            xiSetParamInt(ui, "offsetY", 1230);
        } else {
            xiSetParamInt(ui, "downsampling", mode);
        }
        xiSetParamInt(ui, "imgdataformat", mode == 8 ? XI_MONO16 : XI_MONO8);
        xiStartAcquisition(ui);
        // The pause gives the grabber time to take frames in each mode before the next change.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // At least one frame must arrive, or a zero inconsistency count would prove nothing.
    EXPECT_TRUE(Eventually([&] { return frames.load() > 0; }, 20000));
    // The flag is read once per loop, so the thread ends after its current grab times out or
    // returns a frame.
    running = false;
    grabber.join();
    EXPECT_EQ(inconsistent.load(), 0);
}

}  // namespace
