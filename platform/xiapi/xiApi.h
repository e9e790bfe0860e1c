#pragma once
// Our stand-in for the Ximea camera library's call surface: the calls,
// parameter names and status values the system uses, over a simulated camera.
//
// Device 0 is a mono 14-bit 4904 x 3280 sensor (when attached: see
// HALVORN_CAMERAS). Every handle opened on it shares one parameter set and
// one acquisition. All calls are thread-safe and none waits longer than its
// time-out. A refused setting changes nothing; a failed read leaves the
// caller's value as it was.
//
// Parameters (i integer, f float, s text; ":min", ":max" and ":inc" read
// the limits of a numeric one):
//   "exposure" i, microseconds, 1 .. 60,000,000
//   "gain" f, dB, 0 .. 40;  "gammaY" f, 0.3 .. 1.0 (1 = linear)
//   "device_sn" i, read only;  "device_name" s, read only
//   "new_process_chain_enable" i, 0/1: library-wide, also on handle 0
//   "buffer_policy" i 0/1;  "bpc" i 0/1 (hot-pixel correction);
//   "bpc_list_selector" i 0 factory / 1 user;
//   "sens_defects_corr_list_content" s, read only: the selected list
//   "downsampling" i 1..4: each change resets the region to the full
//       downsampled size (3: 1632 x 1092, 4: 1224 x 820)
//   "downsampling_type" i 0/1;  "sensor_feature_selector" i 0..4,
//   "sensor_feature_value" i 0/1 for the selected feature (4: timing mode)
//   "width" i (steps of 4), "height" i (steps of 2), "offsetX" i (steps of
//       4), "offsetY" i (steps of 2): the region, within the sensor
//   "imgdataformat" i: 0, 1, 5, 6 (XI_MONO8 .. XI_RAW16); 2..4 refused
//   "output_bit_depth", "image_data_bit_depth" i, 8..14;
//   "sensor_bit_depth" i, 14, read only
//   "framerate" f, frames per second, read only
// 8-bit formats deliver sample >> 6; 16-bit formats the 14-bit sample,
// right-aligned, little-endian.
#include "platform/win/WinTypes.h"

using XI_RETURN = int;
using HANDLE_XI = void*;

// Status values.
constexpr XI_RETURN XI_OK = 0;
constexpr XI_RETURN XI_INVALID_HANDLE = 1;     // null, closed or unknown handle
constexpr XI_RETURN XI_TIMEOUT = 10;           // no frame within the time-out
constexpr XI_RETURN XI_UNKNOWN_PARAM = 11;     // no such parameter (or modifier)
constexpr XI_RETURN XI_PARAM_REFUSED = 12;     // value out of range, read-only, wrong type, bad argument, no device
constexpr XI_RETURN XI_BUFFER_TOO_SMALL = 13;  // the frame or text does not fit
constexpr XI_RETURN XI_DEVICE_LOST = 20;       // the camera is gone: every later call

enum XI_IMG_FORMAT : int {
    XI_MONO8 = 0,
    XI_MONO16 = 1,
    XI_RGB24 = 2,
    XI_RGB32 = 3,
    XI_RGB_PLANAR = 4,
    XI_RAW8 = 5,
    XI_RAW16 = 6,
};

// Value types of xiSetParam.
enum XI_PRM_TYPE : int {
    xiTypeInteger = 0,
    xiTypeFloat = 1,
    xiTypeString = 2,
};

// The frame record: used for frames of both camera families, for the
// hand-off from the grab threads and as the input of every writer.
// `size` is always 264, the record size the system was written against.
struct XI_IMG {
    DWORD size = 0;
    LPVOID bp = nullptr;
    DWORD bp_size = 0;
    XI_IMG_FORMAT frm = XI_MONO8;
    DWORD width = 0;
    DWORD height = 0;
    DWORD nframe = 0;
    DWORD tsSec = 0;
    DWORD tsUSec = 0;
    // Set by xiGetImage alongside the above: the settings of the frame.
    DWORD exposureUs = 0;
    float gainDb = 0;
    DWORD downsampling = 0;
    DWORD offsetX = 0;
    DWORD offsetY = 0;
};

constexpr DWORD XI_IMG_RECORD_SIZE = 264;

// Number of attached devices (0 or 1).
XI_RETURN xiGetNumberDevices(DWORD* count);
// Opens device 0 (any further handle shares the device's state).
XI_RETURN xiOpenDevice(DWORD deviceIndex, HANDLE_XI* handle);
// Closes one handle; the device stops acquiring when its last handle closes.
XI_RETURN xiCloseDevice(HANDLE_XI handle);
XI_RETURN xiStartAcquisition(HANDLE_XI handle);
XI_RETURN xiStopAcquisition(HANDLE_XI handle);
// Waits up to timeoutMs for a frame: the newest one not yet delivered, else
// the next. On XI_OK the pixels are in image->bp (rows packed, never more
// than image->bp_size bytes) and bp_size, width, height, frm, nframe and the
// time stamp describe them; a frame larger than bp_size gives
// XI_BUFFER_TOO_SMALL and writes nothing.
XI_RETURN xiGetImage(HANDLE_XI handle, DWORD timeoutMs, XI_IMG* image);

XI_RETURN xiSetParamInt(HANDLE_XI handle, const char* name, int value);
XI_RETURN xiSetParamFloat(HANDLE_XI handle, const char* name, float value);
// value points at a 4-byte int (xiTypeInteger) or float (xiTypeFloat), or at
// `size` bytes of text (xiTypeString).
XI_RETURN xiSetParam(HANDLE_XI handle, const char* name, void* value, DWORD size, XI_PRM_TYPE type);
XI_RETURN xiGetParamInt(HANDLE_XI handle, const char* name, int* value);
XI_RETURN xiGetParamFloat(HANDLE_XI handle, const char* name, float* value);
// Text (numbers in decimal), cut to size - 1 bytes and NUL-terminated.
XI_RETURN xiGetParamString(HANDLE_XI handle, const char* name, void* buffer, DWORD size);
