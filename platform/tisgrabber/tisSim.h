#pragma once
// Test controls of the simulated cameras behind tisgrabber.h. The shared
// parts (clock, call log, HALVORN_CAMERAS parsing) are in
// platform/xiapi/CameraSim.h. Thread-safe; Reset only while no call waits.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/tisgrabber/tisgrabber.h"
#include "platform/xiapi/CameraSim.h"

namespace tissim {

// Releases every grabber (stopping their streams and display threads),
// deletes every filter, closes the library, removes the hooks and forgets
// attached models, failures, blocked snaps, device loss and manual frames.
void Reset();

// The attached camera models, replacing the environment's choice (until
// Reset). Names outside the catalogue are ignored.
void SetAttachedModels(const std::vector<std::string>& models);
// The catalogue: "Halvorn Camera v2.0", "DMx 41BU02", "DMx 41AU02".
std::vector<std::string> KnownModels();

// The call (e.g. "IC_StartLive") returns `result` instead of working,
// `times` times or for ever (-1); FailName only for one name (model,
// format, property "Tone Mapping/Intensity" as property/element, filter
// parameter). A failing IC_GetImagePtr gives null, IC_CreateGrabber null,
// IC_GetFrameRate and the size queries 0.
void FailCall(const std::string& call, int result, int times = -1);
void FailName(const std::string& call, const std::string& name, int result, int times = -1);

// While blocked, snaps find no frame and wait until their time-out (or an
// interruption); the live display goes on.
void SetSnapsBlocked(bool blocked);
// The camera of every grabber is gone: calls needing the device give
// TIS_NO_DEVICE, waiting snaps fail at once, no model opens until Reset.
void LoseDevices();

// Manual frames: streams complete frames only when triggered. A stamped
// frame has every sample equal to the stamp, masked to the bits the sink
// carries: the low byte for Y800, the top 14 bits of the word (0xFFFC) for
// Y16.
// Returns how many running streams got the frame.
void SetManualFrames(bool manual);
int TriggerFrame();
int TriggerStampedFrame(std::uint32_t stamp);

// State for checks.
struct GrabberState {
    bool valid = false;  // a live grabber handle
    bool deviceOpen = false;
    std::string model;
    std::string videoFormat;
    int sink = 0;
    float frameRate = 0;
    int live = 0;  // 0 stopped, 1 running, 2 suspended
    bool display = false;
    HWND window = nullptr;
    double exposureSeconds = 0;
    double gainDb = 0;
    int gamma = 0;  // 100 x gamma
    int brightness = 0;
    bool autoExposure = false;
    bool autoGain = false;
    bool toneMapping = false;
    bool toneMappingAuto = false;
    float toneIntensity = 0;
    bool overlay = false;
    int overlayShapes = 0;
    bool filterAttached = false;
    int rotation = 0;
    const unsigned char* imageBuffer = nullptr;
    std::uint64_t framesPainted = 0;
    int waitingSnaps = 0;
};
GrabberState State(HGRABBER grabber);
int LiveGrabbers();  // created and not released
int OpenDevices();   // devices open on grabbers
int LiveFilters();   // created and not deleted
int WaitingSnaps();  // on all grabbers
bool LibraryInitialised();

}  // namespace tissim
