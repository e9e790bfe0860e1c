#pragma once
// Helpers shared by the driver of The Imaging Source: its start and stop,
// its modes and the switch to software grabbing.
#include <cstdint>

#include "platform/tisgrabber/tisgrabber.h"

class TCapture;

// The bits per pixel the grabber's current format and sink give (8 or 16),
// as the library reports them; `fallback` when it reports nothing usable.
// A format the camera refused leaves the old one, so asking is the only
// way to know what the frames are.
std::uint32_t TISFormatBits(HGRABBER grabber, std::uint32_t fallback);

// A camera of this family is open on the grabber. CameraRunning alone also
// holds for a running Ximea camera, under which a grabber may be left from
// a start of this family that went wrong; the engineering controls that
// act on this family ask this first.
bool TISCameraOpen(const TCapture& c);
// TISCameraOpen for the station's camera object, false before it exists.
bool TISOpen();

// The frame rate of the full-resolution mode.
inline constexpr float kTISFullRate = 19.0f;

// The full-resolution video format (Y16 when `sixteenBit`, else Y800), its
// sink and the bit depth the camera then reports, as the camera mode 1 sets
// them; the mode's log line when `announce`.
void SetFullSizeFormat(TCapture& c, bool sixteenBit, bool announce);

// ImageHeight and ImageWidth from the grabber's current video format; a
// negative answer (no device) reads as 0.
void ReadFormatSize(TCapture& c);

// Closes the device (when one is open, CameraRunning), deletes the rotation
// filter and releases the grabber (the handle becomes null). The grab
// thread must have ended.
void ReleaseTISGrabber(TCapture& c);
