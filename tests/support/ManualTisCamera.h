#pragma once
// A camera of The Imaging Source on the simulated library, live without
// display, its clock stopped so that it delivers frames only when a test
// triggers one, handed to the main window as its open camera.
#include <gtest/gtest.h>

#include "app/digitallumora.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/xiapi/CameraSim.h"

// Opens it into `grabber` in a video format and sink; a step that fails
// fails the test (call it under ASSERT_NO_FATAL_FAILURE).
inline void OpenManualTISCamera(HGRABBER& grabber, const char* format, int sink)
{
    const char* model = "Halvorn Camera v2.0";
    camsim::UseManualClock(0);
    tissim::SetAttachedModels({model});
    tissim::SetManualFrames(true);
    ASSERT_EQ(IC_InitLibrary(nullptr), IC_SUCCESS);
    grabber = IC_CreateGrabber();
    ASSERT_NE(grabber, nullptr);
    ASSERT_EQ(IC_OpenVideoCaptureDevice(grabber, model), IC_SUCCESS);
    ASSERT_EQ(IC_SetVideoFormat(grabber, format), IC_SUCCESS);
    ASSERT_EQ(IC_SetFormat(grabber, sink), IC_SUCCESS);
    ASSERT_EQ(IC_StartLive(grabber, 0), IC_SUCCESS);
    Capture->CameraType = 2;
    Capture->CameraRunning = 1;
    Capture->TISGrabber = grabber;
}
