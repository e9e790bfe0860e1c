#pragma once
// The camera library's live display: it hands each frame for a window (the
// handle it was given with IC_SetHWnd) to whatever display sink the form
// layer installed. The sink copies the frame and paints it later on the
// user-interface thread, scaled to the window; callable from any thread.
// Without a sink (no form layer) frames are dropped.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/win/WinGdi.h"
#include "platform/win/WinTypes.h"

namespace win {

struct CameraFrame {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;          // bytes from one row to the next
    int bitsPerPixel = 8;    // 8, or 16 (little-endian samples)
    int shift16 = 6;         // 16-bit samples show as sample >> shift16, at most 255
    bool rotate180 = false;  // shown turned by 180 degrees
    // Overlay shapes in image coordinates, scaled with the image.
    const GdiShape* overlay = nullptr;
    std::size_t overlayCount = 0;
};

using CameraDisplaySink = std::function<void(HWND window, const CameraFrame& frame)>;
using CameraDisplayClear = std::function<void(HWND window)>;

// The form layer installs these once; an empty function removes them.
void SetCameraDisplaySink(CameraDisplaySink paint, CameraDisplayClear clear);

// Paint a frame into the window (copied before return).
void PaintCameraFrame(HWND window, const CameraFrame& frame);
// Forget the window's last frame: it shows its own background again.
void ClearCameraFrame(HWND window);

// The window's client size in pixels (false for an unknown window); ask it
// on the user-interface thread. The form layer installs the source.
using CameraWindowSizeSource = std::function<bool(HWND window, int* width, int* height)>;
void SetCameraWindowSizeSource(CameraWindowSizeSource source);
bool CameraWindowSize(HWND window, int* width, int* height);

// Connecting the camera library's display hooks, for whoever wires the
// program together: paint = PaintCameraFrame, clear = ClearCameraFrame,
// windowSize = CameraWindowSize, overlay context = CreateRecordingDC /
// RecordedShapes / DeleteDC (WinGdi.h).

}  // namespace win
