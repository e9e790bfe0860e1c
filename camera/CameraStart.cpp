// Camera start and stop of The Imaging Source, as the main window's frame
// calls them, and the pause and resume of its live stream. No camera of
// that family is opened yet: a start reports failure and touches nothing;
// a stop ends the grab thread, if one runs, before anything of the camera
// could go away.
#include <atomic>

#include "app/digitallumora.h"

bool TCapture::StartTISCamera()
{
    return false;
}

bool TCapture::StopDMXCamera()
{
    if (GrabThreadData.GrabThreadHandle.joinable()) {
        // No snap may reach the grabber once the thread is told to end.
        TISIntegrationMode.store(0, std::memory_order_relaxed);
        StopTISGrabThread();
    }
    return true;
}

bool TCapture::ResizeDMXPanel(int width, int height, bool byZoom)
{
    (void)width;
    (void)height;
    (void)byZoom;
    return true;
}

bool TCapture::PauseTISLive()
{
    if (!Live || !CameraRunning || !TISGrabber)
        return false;
    FrameTimer->SetEnabled(false);
    FrameProgressTick->SetEnabled(false);
    IC_SuspendLive(TISGrabber);
    Live = 0;
    return true;
}

bool TCapture::ResumeTISLive()
{
    if (!CameraRunning || !TISGrabber)
        return false;
    IC_SetHWnd(TISGrabber, DMXPanel->Handle());
    // Display on, also while software grabbing is on.
    if (IC_StartLive(TISGrabber, 1) == 1) {
        FrameTimer->SetEnabled(true);
        FrameProgressTick->SetEnabled(true);
        Live = 1;
        return true;
    }
    FrameTimer->SetEnabled(false);
    FrameProgressTick->SetEnabled(false);
    Live = 0;
    return false;
}

void TCapture::SetTISToneMappingEnable(bool on)
{
    ToneMappingEnabled = on ? 1 : 0;
}
