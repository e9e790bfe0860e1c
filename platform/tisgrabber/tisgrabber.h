#pragma once
// Our stand-in for The Imaging Source camera library (tisgrabber): the calls
// the system makes, over simulated cameras, plus a few calls of our own
// (TIS_ prefix) for the rotation filter and for the form layer's display
// and dialogs. Qt-free and thread-safe: one lock per grabber, never held
// while a call waits.
//
// A result of 1 (IC_SUCCESS) means success; anything else is a failure and
// changes nothing. A null, released or unknown grabber, or a grabber without
// an open device where one is needed, fails.
//
// Cameras (attached per HALVORN_CAMERAS "tis", or by tests):
//   "Halvorn Camera v2.0" (5472 x 3648 mono sensor) with the video formats
//     "Y800 (5472x3648)" up to 19 frames/s, "Y16 (5472x3648)" 19,
//     "Y800 (2736x1824) [Binning 2x]" 50, "Y800 (1824x1216) [Binning 3x]" 70,
//     "Y800 (640x480) [Binning 3x]" 140 (the centre of the 3x binned image);
//   tests may attach "DMx 41BU02" or "DMx 41AU02" (1280 x 960) with only
//     "Y800 (1280x960)" up to 15 frames/s and the 8-bit sink.
// Sinks: 0 Y800 (8 bits, sample >> 6), 4 Y16 (the 14 bits aligned to the
// top of little-endian words, sample << 2, so that they span the whole
// 16-bit range; an 8-bit format there fills the high byte). Frame k of a
// stream completes at its start + k x max(exposure, 1 / frame rate).
//
// Properties: camera property 4 exposure (2^value seconds, -13..4, auto
// available); video property 0 brightness (0..255, black level x 4),
// 5 gamma (1..500, 100 x gamma), 9 gain (1..1957 over 0..24 dB, auto
// available); "Tone Mapping" with switches "Enable" and "Auto" and value
// "Intensity" (-8..8); "Exposure" "Value" (s) and "Gain" "Value" (dB), each
// with an "Auto" switch.
#include <functional>
#include <string>
#include <vector>

#include "platform/win/CameraDisplay.h"
#include "platform/win/WinTypes.h"

struct HGRABBER_t;
using HGRABBER = HGRABBER_t*;

// Results.
constexpr int IC_SUCCESS = 1;
constexpr int IC_ERROR = 0;            // refused or failed (snap time-out)
constexpr int TIS_NO_GRABBER = -1;     // null, released or unknown grabber
constexpr int TIS_NO_DEVICE = -2;      // no device open on the grabber (or it was lost)
constexpr int TIS_NOT_AVAILABLE = -3;  // no such format, property, element or filter
constexpr int TIS_NOT_LIVE = -4;       // no stream, or the stream stopped while waiting

// Sink formats.
constexpr int TIS_SINK_Y800 = 0;
constexpr int TIS_SINK_Y16 = 4;

// Property codes.
constexpr int TIS_CAMERA_EXPOSURE = 4;
constexpr int TIS_VIDEO_BRIGHTNESS = 0;
constexpr int TIS_VIDEO_GAMMA = 5;
constexpr int TIS_VIDEO_GAIN = 9;

// A frame filter as the library hands it out: the filter itself, whether it
// has a dialog, and its parameters (owned by the library until the filter
// is deleted). Passed by value to the filter calls.
struct HFRAMEFILTER_PARAM {
    char Name[32];
    int Type;  // TIS_FILTERPARAM_*
};
struct HFRAMEFILTER {
    void* Handle = nullptr;  // null: no filter
    int HasDialog = 0;
    int ParameterCount = 0;
    HFRAMEFILTER_PARAM* Parameters = nullptr;
};
constexpr int TIS_FILTERPARAM_BOOLEAN = 0;
constexpr int TIS_FILTERPARAM_INTEGER = 1;
constexpr int TIS_FILTERPARAM_FLOAT = 2;
constexpr int TIS_FILTERPARAM_STRING = 3;

// ---- Library and grabbers ----
int IC_InitLibrary(const char* licenseKey = nullptr);
HGRABBER IC_CreateGrabber();
// Stops the stream, closes the device, fails waiting snaps, frees the
// grabber and its image, and sets *grabber to null.
void IC_ReleaseGrabber(HGRABBER* grabber);
void IC_CloseLibrary();

// ---- Device ----
// Opens the attached camera of this model name (exact); the device opens at
// its first video format, the Y800 sink, the format's top frame rate and
// automatic exposure and gain on. A camera is open on one grabber at a time.
int IC_OpenVideoCaptureDevice(HGRABBER grabber, const char* modelName);
int IC_CloseVideoCaptureDevice(HGRABBER grabber);

// ---- Video format, sink, frame rate ----
// A format change (also while live) fails a waiting snap; the frame rate is
// lowered to the new format's top rate when above it.
int IC_SetVideoFormat(HGRABBER grabber, const char* format);
int IC_SetFormat(HGRABBER grabber, int sinkFormat);
int IC_SetFrameRate(HGRABBER grabber, float framesPerSecond);
float IC_GetFrameRate(HGRABBER grabber);  // 0 on failure
int IC_GetVideoFormatWidth(HGRABBER grabber);   // 0 on failure
int IC_GetVideoFormatHeight(HGRABBER grabber);  // 0 on failure
int IC_GetVideoFormatCount(HGRABBER grabber);   // 0 on failure
// The name, cut to size - 1 bytes and NUL-terminated.
int IC_ListVideoFormatbyIndex(HGRABBER grabber, char* buffer, int size, int index);

// ---- Live stream and display ----
// The window the library paints into while live with display on.
int IC_SetHWnd(HGRABBER grabber, HWND window);
// 1 display (the frames are painted into the window), 0 none. Also resumes
// a suspended stream; 1 when the stream runs.
int IC_StartLive(HGRABBER grabber, int showVideo);
// Stop and suspend fail a waiting snap; the window keeps its last picture.
int IC_StopLive(HGRABBER grabber);
int IC_SuspendLive(HGRABBER grabber);

// ---- Snapping ----
// Holds the newest frame not yet snapped on this grabber, waiting for the
// next one up to timeoutMs (-1: no limit). Fails at once without a running
// stream, and when stop, suspend, a format change, closing or release
// interrupts the wait.
int IC_SnapImage(HGRABBER grabber, int timeoutMs);
// The grabber's one image buffer (39,923,712 bytes, allocated at the first
// snap and never moved until release): the last snapped frame, rows packed,
// top row first. Null before any snap, or without a device.
unsigned char* IC_GetImagePtr(HGRABBER grabber);
// Width, height, bits per pixel (8/16) and sink format of the images the
// current video format and sink give (valid before any snap too). Null
// outputs are skipped; on failure nothing is written.
int IC_GetImageDescription(HGRABBER grabber, LONG* width, LONG* height, int* bitsPerPixel, int* colorFormat);

// ---- Properties ----
int IC_SetExpAbsVal(HGRABBER grabber, float seconds);  // 0.000001 .. 30
int IC_EnableExpRegValAuto(HGRABBER grabber, int on);
int IC_IsCameraPropertyAutoAvailable(HGRABBER grabber, int property);
int IC_IsVideoPropertyAutoAvailable(HGRABBER grabber, int property);
int IC_EnableAutoCameraProperty(HGRABBER grabber, int property, int on);
int IC_EnableAutoVideoProperty(HGRABBER grabber, int property, int on);
int IC_GetAutoCameraProperty(HGRABBER grabber, int property, int* on);
int IC_SetCameraProperty(HGRABBER grabber, int property, LONG value);
int IC_SetVideoProperty(HGRABBER grabber, int property, LONG value);
int IC_SetPropertySwitch(HGRABBER grabber, const char* property, const char* element, int on);
int IC_SetPropertyAbsoluteValue(HGRABBER grabber, const char* property, const char* element, float value);
int IC_GetPropertyAbsoluteValue(HGRABBER grabber, const char* property, const char* element, float* value);

// ---- Frame filters ----
// The library's filters: "Rotate Flip" with the integer parameter
// "Rotation Angle" (0 or 180).
int IC_GetAvailableFrameFilterCount();
// Copies up to `count` names, each cut to 49 bytes and NUL-terminated, into
// the 50-byte buffers names[0..count-1]; returns the number copied.
int IC_GetAvailableFrameFilters(char** names, int count);
int IC_FrameFilterSetParameterInt(HFRAMEFILTER filter, const char* parameter, int value);
int IC_FrameFilterGetParameterInt(HFRAMEFILTER filter, const char* parameter, int* value);
int IC_FrameFilterShowDialog(HFRAMEFILTER filter);
// Ours: create a filter by name into *filter; attach it to the grabber's
// open device (it then acts on every frame: display and snaps; closing the
// device detaches it); delete it (detaches it and empties the record).
int TIS_CreateFrameFilter(const char* name, HFRAMEFILTER* filter);
int TIS_AttachFrameFilter(HGRABBER grabber, HFRAMEFILTER filter);
int TIS_DeleteFrameFilter(HFRAMEFILTER* filter);

// ---- Overlay ----
// With the overlay enabled, the shapes drawn into the context between
// IC_BeginPaint and IC_EndPaint (image coordinates) are shown over every
// painted frame; each paint replaces the previous one. White is the
// overlay's drop-out colour: a shape filled in white (a fresh context's
// brush) shows only its outline. IC_BeginPaint gives null when the form
// layer installed no overlay contexts (see below).
int IC_EnableOverlay(HGRABBER grabber, int on);
HDC IC_BeginPaint(HGRABBER grabber);
int IC_EndPaint(HGRABBER grabber);

// ---- Dialogs and settings files ----
// The device-selection dialog lists the attached cameras. Confirmed (the
// dialog's result 1), it returns a new grabber with the first attached
// camera that is not open elsewhere opened on it (no device when there is
// none), which the caller releases; cancelled, or with the library not
// initialised, null.
HGRABBER IC_ShowDeviceSelectionDialog(HGRABBER grabber);
int IC_ShowInternalPropertyPage(HGRABBER grabber);
int IC_ShowPropertyDialog(HGRABBER grabber);
// Plain text, CR LF line ends, written to the path as given: under a
// temporary name beside it first, which replaces the file only once the
// whole text is on disk.
int IC_SaveDeviceSettings(HGRABBER grabber, const char* fileName);
int IC_SaveDeviceStateToFile(HGRABBER grabber, const char* fileName);

// ---- The form layer's hooks (ours) ----
struct TIS_DisplayHooks {
    // Paints a frame (8-bit, already rotated, overlay in frame coordinates)
    // into the window. Called on the library's own thread per live frame,
    // or on the caller's thread for a repaint after IC_EndPaint; must copy
    // what it keeps and return without waiting for the user-interface thread
    // and without calling this library.
    std::function<void(HWND window, const win::CameraFrame& frame)> paint;
    // The window should show its own background again (device closed).
    std::function<void(HWND window)> clear;
    // The window's client size, asked on the caller's thread in IC_SetHWnd:
    // frames are then drawn at an integer step no coarser than that size
    // needs. Without it frames come at full size.
    std::function<bool(HWND window, int* width, int* height)> windowSize;
    // A context that records shapes, the shapes it holds, and its deletion
    // (the drawing stand-in's recording context). Without them IC_BeginPaint
    // gives null.
    std::function<HDC()> createOverlayContext;
    std::function<std::vector<win::GdiShape>(HDC context)> overlayShapes;
    std::function<void(HDC context)> deleteOverlayContext;
};
// Installs the hooks (an empty set removes them); install before live starts.
void TIS_SetDisplayHooks(TIS_DisplayHooks hooks);

enum class TIS_Dialog { DeviceSelection, InternalPropertyPage, PropertyDialog, FrameFilter };
// Shows one of the library's dialogs modally on the caller's thread (the
// modal seam): title and a text describing what it shows; returns the
// dialog's result. Without a hook no dialog appears and the call succeeds.
using TIS_DialogHook = std::function<int(TIS_Dialog dialog, const std::string& title, const std::string& text)>;
void TIS_SetDialogHook(TIS_DialogHook hook);
