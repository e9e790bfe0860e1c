// The Ximea camera: opening, configuring and starting device 0 with its
// grab thread and the control panel, stopping and closing it, judging a
// library status, and the one-shot frame-rate readout.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "app/DebugForm.h"
#include "app/Decimal.h"
#include "app/digitallumora.h"
#include "windows/SetupAltForm.h"

namespace {

constexpr TColor kLime = TColorRGB(0, 255, 0);

// The class library's general floating-point text: up to 15 significant
// digits, the C locale. A float is widened first, so 5.81 shows as
// 5.80999994277954.
String Printf(const char* format, int a)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, format, a);
    return buf;
}

// Room for the defect list read at start: a few thousand entries.
constexpr std::size_t kDefectListBytes = 65536;

}  // namespace

bool TCapture::StartXimeaCamera()
{
    // 1. Window set-up.
    DMXPanel->Hide();
    if (SetupAlt) {
        SetupAlt->RadioGroup1->SetEnabled(true);
        SetupAlt->RadioGroup1->Show();
    }
    EnableGammaAdjustment1->SetEnabled(true);
    if (SetupAlt) {
        SetupAlt->StaticTextCamConnected->Hide();
        SetupAlt->StaticTextCamNotConnected->Show();
        TAbVSlider* gamma = SetupAlt->GammaVSlider;
        gamma->SetValueFrom(0.3);
        gamma->SetValueTo(1.0);
        gamma->SetDigitalFrom(30);
        gamma->SetDigitalTo(100);
        gamma->SetValue(0.3);
    }

    // 2. Quick preferences.
    PlaceQuickPrefs();

    // 3. Colour module, docking, the control panel.
    EnableColorModule(ColorModuleEnabled != 0);
    ShowSetupWindow1Click(this);
    if (SetupAlt)
        SetupAlt->Show();

    // A start that fails after the open closes the device again, so that
    // the other family, or the next attempt, starts from a clean state.
    const auto fail = [this](XI_RETURN status, bool opened) {
        const bool stopCloses = XimeaHandle && CameraRunning;
        CheckXimeaResult(status, true);
        if (opened && !stopCloses)
            xiCloseDevice(XimeaHandle);
        XimeaHandle = nullptr;
        CameraRunning = 0;
        return false;
    };

    // 4. Devices.
    Log("Attempting to start camera...");
    Log("Get number of devices:");
    DWORD count = 0;
    if (const XI_RETURN status = xiGetNumberDevices(&count); status != XI_OK) {
        CameraRunning = 0;
        return false;
    }
    Log(std::to_string(count));

    // 5. The library's processing chain, switched off before the open.
    xiSetParamInt(nullptr, "new_process_chain_enable", 0);
    int processChain = 0;
    xiGetParamInt(nullptr, "new_process_chain_enable", &processChain);
    Log(processChain ? "xiAPI New Process Chain is ENABLED" : "xiAPI New Process Chain is DISABLED");

    // 6. Open.
    HANDLE_XI opened = nullptr;
    if (const XI_RETURN status = xiOpenDevice(0, &opened); status != XI_OK)
        return fail(status, false);
    XimeaHandle = opened;

    // 7. Serial number.
    Log("Get Device serial number:");
    int serial = static_cast<int>(DeviceSerialNumber);
    if (const XI_RETURN status = xiGetParamInt(XimeaHandle, "device_sn", &serial); status != XI_OK)
        return fail(status, true);
    DeviceSerialNumber = static_cast<std::uint32_t>(serial);
    Log(std::to_string(static_cast<std::int32_t>(DeviceSerialNumber)));

    // 8. Exposure limit.
    int maxExposure = 0;
    xiGetParamInt(XimeaHandle, "exposure:max", &maxExposure);
    Log(Printf("Max. exposure to be set : %d us", maxExposure));

    // 9. Exposure.
    int exposure = static_cast<int>(std::min<std::uint32_t>(XimeaExposure.load(std::memory_order_relaxed), 0x7fffffff));
    const XI_RETURN exposureStatus = xiSetParam(XimeaHandle, "exposure", &exposure, 4, xiTypeInteger);
    Log("SetParam");
    if (exposureStatus != XI_OK)
        return fail(exposureStatus, true);

    // 10. Gain and image format.
    xiSetParamFloat(XimeaHandle, "gain", XimeaGain);
    SetXimeaImageFormat(static_cast<std::int32_t>(ImageFormat));

    // 11. Acquisition.
    Log("StartAcqisition");
    if (const XI_RETURN status = xiStartAcquisition(XimeaHandle); status != XI_OK)
        return fail(status, true);

    // 12. Running, with its grab thread.
    xiSetParamInt(XimeaHandle, "buffer_policy", 1);
    Log("Finished starting camera...");
    CameraRunning = 1;
    StartXimeaGrabThread(XimeaHandle);

    // 13. Connected.
    if (SetupAlt) {
        SetupAlt->SetEnabled(true);
        SetupAlt->StaticTextCamConnected->Show();
        SetupAlt->StaticTextCamNotConnected->Hide();
    }

    // 14. Hot pixels: with the new processing chain both lists, user list
    //     first; otherwise as the preferences say.
    Log("Enabling Hot Pixel Correction...");
    if (processChain) {
        std::vector<char> defects(kDefectListBytes, '\0');
        std::snprintf(defects.data(), defects.size(), "%s", "Empty list goes here");
        xiGetParamString(XimeaHandle, "sens_defects_corr_list_content", defects.data(),
                         static_cast<DWORD>(defects.size()));
        defects.back() = '\0';
        Log(defects.data());
        xiSetParamInt(XimeaHandle, "bpc_list_selector", 1);
        xiSetParamInt(XimeaHandle, "bpc", 1);
        xiSetParamInt(XimeaHandle, "bpc_list_selector", 0);
        xiSetParamInt(XimeaHandle, "bpc", 1);
    } else {
        xiSetParamInt(XimeaHandle, "bpc", HotPixelCorrection ? 1 : 0);
    }

    // 15. The stored exposure, gain and gamma, through the sliders.
    LoadSavedCameraSettings();

    // 16. Downsampling type.
    int downsamplingType = 0;
    xiGetParamInt(XimeaHandle, "downsampling_type", &downsamplingType);
    xiSetParamInt(XimeaHandle, "downsampling_type", 0);
    xiGetParamInt(XimeaHandle, "downsampling_type", &downsamplingType);
    Log("Downsampling Type:");
    Log(std::to_string(downsamplingType));

    // 17. Bit depths: the output as deep as the sensor.
    int sensorDepth = -1;
    int outputDepth = -1;
    int imageDepth = -1;
    const auto readDepths = [&] {
        xiGetParamInt(XimeaHandle, "sensor_bit_depth", &sensorDepth);
        xiGetParamInt(XimeaHandle, "output_bit_depth", &outputDepth);
        xiGetParamInt(XimeaHandle, "image_data_bit_depth", &imageDepth);
    };
    readDepths();
    Log("Setting output bit depth to max");
    xiSetParamInt(XimeaHandle, "output_bit_depth", sensorDepth);
    readDepths();
    Log("SensorDataBitDepth:");
    Log(std::to_string(sensorDepth));
    Log("OutputDataBitDepth:");
    Log(std::to_string(outputDepth));
    Log("ImageDataBitDepth:");
    Log(std::to_string(imageDepth));

    // 18. Region increments.
    int widthInc = 0;
    int heightInc = 0;
    int offsetXInc = 0;
    int offsetYInc = 0;
    xiGetParamInt(XimeaHandle, "width:inc", &widthInc);
    xiGetParamInt(XimeaHandle, "height:inc", &heightInc);
    xiGetParamInt(XimeaHandle, "offsetX:inc", &offsetXInc);
    xiGetParamInt(XimeaHandle, "offsetY:inc", &offsetYInc);
    {
        char line[160];
        std::snprintf(line, sizeof line, "Smallest pixel increments[ W: %d, H: %d, Xoff: %d, Yoff %d]", widthInc,
                      heightInc, offsetXInc, offsetYInc);
        Log(line);
    }

    // 19. Frame rate.
    float frameRate = 0.0f;
    xiGetParamFloat(XimeaHandle, "framerate", &frameRate);
    Log("Reported Camera Framerate:");
    Log(Decimal::General(static_cast<double>(frameRate)));

    // 20. Running.
    if (SetupAlt) {
        SetupAlt->LiveText->SetCaption("Camera Running");
        SetupAlt->LiveText->Font()->SetColor(kLime);
        SetupAlt->LiveText->Show();
    }
    return true;
}

bool TCapture::StopXimeaCamera()
{
    if (!XimeaHandle || !CameraRunning)
        return true;
    FrameTimer->SetEnabled(false);
    FrameProgressTick->SetEnabled(false);
    xiStopAcquisition(XimeaHandle);
    xiCloseDevice(XimeaHandle);
    CameraRunning = 0;
    Live = 0;
    return true;
}

void TCapture::CheckXimeaResult(int status, bool stop)
{
    if (status != XI_OK && stop)
        StopXimeaCamera();
}

void TCapture::FPSTimerTimer(TObject* Sender)
{
    (void)Sender;
    if (CameraType == 1 && CameraRunning) {
        float frameRate = 0.0f;
        xiGetParamFloat(XimeaHandle, "framerate", &frameRate);
        if (Debug)
            Debug->FPSLabel->SetCaption(Decimal::General(static_cast<double>(frameRate)));
    }
    FPSTimer->SetEnabled(false);  // once per run of the program
}
