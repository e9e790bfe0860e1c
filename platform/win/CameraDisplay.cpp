/*
 * Holds three process-wide callbacks (frame painter, frame clearer and window-size source) in one
 * mutex-guarded record. The setters replace them under the lock. Each caller copies its callback
 * under the lock and then invokes the copy after releasing it, so a slow callback never blocks the
 * setters or the other callers. Calls with no installed callback, a null window or an empty frame
 * do nothing (or return false).
 */
#include "platform/win/CameraDisplay.h"

#include <mutex>

namespace {

struct Sink {
    std::mutex m;
    win::CameraDisplaySink paint;
    win::CameraDisplayClear clear;
    win::CameraWindowSizeSource size;
};

Sink& TheSink()
{
    // A function-local static is created on first use, with thread-safe initialisation.
    static Sink s;
    return s;
}

}  // namespace

namespace win {

void SetCameraDisplaySink(CameraDisplaySink paint, CameraDisplayClear clear)
{
    std::lock_guard<std::mutex> lock(TheSink().m);
    TheSink().paint = std::move(paint);
    TheSink().clear = std::move(clear);
}

void PaintCameraFrame(HWND window, const CameraFrame& frame)
{
    CameraDisplaySink paint;
    {
        std::lock_guard<std::mutex> lock(TheSink().m);
        paint = TheSink().paint;
    }
    // Frames are dropped when there is no sink, no window, no pixels or a non-positive size.
    if (paint && window && frame.pixels && frame.width > 0 && frame.height > 0) paint(window, frame);
}

void ClearCameraFrame(HWND window)
{
    CameraDisplayClear clear;
    {
        std::lock_guard<std::mutex> lock(TheSink().m);
        clear = TheSink().clear;
    }
    if (clear && window) clear(window);
}

void SetCameraWindowSizeSource(CameraWindowSizeSource source)
{
    std::lock_guard<std::mutex> lock(TheSink().m);
    TheSink().size = std::move(source);
}

bool CameraWindowSize(HWND window, int* width, int* height)
{
    CameraWindowSizeSource size;
    {
        std::lock_guard<std::mutex> lock(TheSink().m);
        size = TheSink().size;
    }
    // This returns false with no source or a null window, and never calls the source in those
    // cases.
    return size && window && size(window, width, height);
}

}  // namespace win
