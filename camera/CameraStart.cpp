// Camera start and stop of both families, as the main window's frame calls
// them. No camera library is opened here yet: a start reports failure and
// touches nothing, a stop has no device to close.
#include <atomic>

#include "app/digitallumora.h"

bool TCapture::StartTISCamera()
{
    return false;
}

bool TCapture::StartXimeaCamera()
{
    return false;
}

bool TCapture::StopXimeaCamera()
{
    return true;
}

bool TCapture::StopDMXCamera()
{
    return true;
}

bool TCapture::StartXimeaGrabThread(HANDLE_XI handle)
{
    (void)handle;
    return false;
}

namespace {

// Ends whatever grab thread exists: the worker leaves its loop once
// GrabRunning is clear, and the thread object is always joined.
void EndGrabThread()
{
    GrabThreadData.GrabRunning.store(0);
    GrabThreadData.NewFrame.store(0, std::memory_order_release);
    if (GrabThreadData.GrabThreadHandle.joinable())
        GrabThreadData.GrabThreadHandle.join();
}

}  // namespace

bool TCapture::StopXimeaGrabThread(HANDLE_XI handle)
{
    (void)handle;
    EndGrabThread();
    return true;
}

bool TCapture::StopTISGrabThread()
{
    EndGrabThread();
    return true;
}

bool TCapture::ResizeDMXPanel(int width, int height, bool byZoom)
{
    (void)width;
    (void)height;
    (void)byZoom;
    return true;
}

void TCapture::SetTISToneMappingEnable(bool on)
{
    ToneMappingEnabled = on ? 1 : 0;
}
