#pragma once
// Test controls of the simulated Ximea camera behind xiApi.h. The shared
// parts (clock, call log, HALVORN_CAMERAS parsing) are in CameraSim.h.
// Everything here is thread-safe; Reset only while no call is waiting.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/xiapi/CameraSim.h"
#include "platform/xiapi/xiApi.h"

namespace xisim {

// Closes every handle, forgets device loss, injected failures, forced
// reads, blocked grabs and manual frames, restores the device's defaults,
// the library-wide process-chain switch and the environment's choice of
// attached camera. The shared clock and call log are left to
// camsim::ResetShared.
void Reset();

// Attach or detach the camera regardless of HALVORN_CAMERAS (until Reset).
void SetDevicePresent(bool present);

// The call (e.g. "xiGetImage", "xiSetParamInt") returns `status` instead of
// working, `times` times or for ever (-1). FailParam limits it to one
// parameter name, modifier included ("exposure", "exposure:max").
void FailCall(const std::string& call, int status, int times = -1);
void FailParam(const std::string& call, const std::string& name, int status, int times = -1);

// The call for this parameter (modifier included) waits `milliseconds` of
// real time before it does anything, `times` times or for ever (-1): a slow
// driver, to make a race between the two threads' calls show every time.
void DelayParam(const std::string& call, const std::string& name, int milliseconds, int times = 1);

// Reads of this name (any handle, handle 0 included) succeed with this value
// whatever the device holds: e.g. "imgdataformat" 2, "framerate" 5.81,
// "new_process_chain_enable" 1.
void ForceRead(const std::string& name, double value);
void ClearForcedReads();

// While blocked, grabs find no frame and wait out their time-out (returning
// XI_TIMEOUT) unless unblocked, lost or closed meanwhile.
void SetGrabsBlocked(bool blocked);
// The camera is gone: every later call on its handles (and every open)
// returns XI_DEVICE_LOST and waiting grabs return it at once. Closing a
// handle still releases it.
void LoseDevice();

// Manual frames: frames complete only when a test triggers them (while
// acquiring). A stamped frame has every sample equal to the stamp (masked
// to the format's bits) and nframe equal to its frame number.
void SetManualFrames(bool manual);
bool TriggerFrame();
bool TriggerStampedFrame(std::uint32_t stamp);

// State for checks.
struct DeviceState {
    int exposureUs = 0;
    float gainDb = 0;
    float gammaY = 0;
    int bufferPolicy = 0;
    int bpc = 0;
    int bpcListSelector = 0;
    int downsampling = 0;
    int downsamplingType = 0;
    int sensorFeatureSelector = 0;
    int timingMode = 0;
    int width = 0;
    int height = 0;
    int offsetX = 0;
    int offsetY = 0;
    int imgDataFormat = 0;
    int outputBitDepth = 0;
    int imageDataBitDepth = 0;
    bool acquiring = false;
    bool operator==(const DeviceState&) const = default;
};
DeviceState State();
int OpenHandles();
int OpenDevices();          // 1 while any handle is open
int WaitingGrabs();         // grabs now waiting for a frame
int ProcessChainSetting();  // "new_process_chain_enable" as set
std::uint64_t FramesDelivered();
// The frame period now (µs): max(exposure, the read-out time of the region).
std::int64_t FramePeriodUs();

}  // namespace xisim
