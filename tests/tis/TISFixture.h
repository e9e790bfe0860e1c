#pragma once
// The program's windows with a simulated camera of The Imaging Source
// started as the main window starts it: real grab thread, frames made only
// when a test triggers them, every library call logged.
#include <string>
#include <vector>

#include "../acquisition/AcquisitionFixture.h"
#include "platform/tisgrabber/tisSim.h"

class TISFixture : public AcquisitionFixture {
protected:
    static constexpr const char* kCamera = "Halvorn Camera v2.0";

    // Attaches the model and starts it through StartTISCamera.
    void StartTIS(const char* model = kCamera)
    {
        tissim::SetAttachedModels({model});
        tissim::SetManualFrames(true);
        ASSERT_TRUE(Capture->StartTISCamera());
        ASSERT_NE(Capture->TISGrabber, nullptr);
    }

    tissim::GrabberState Camera() const { return tissim::State(Capture->TISGrabber); }

    // Nothing of a camera of this family is left: no grabber, device,
    // filter or thread.
    void ExpectNothingLeft() const
    {
        EXPECT_EQ(Capture->TISGrabber, nullptr);
        EXPECT_EQ(tissim::LiveGrabbers(), 0);
        EXPECT_EQ(tissim::OpenDevices(), 0);
        EXPECT_EQ(tissim::LiveFilters(), 0);
        EXPECT_EQ(Capture->RotateFlipFilter.Handle, nullptr);
        EXPECT_FALSE(GrabThreadData.GrabThreadHandle.joinable());
        EXPECT_EQ(Capture->CameraRunning, 0);
        EXPECT_EQ(Capture->Live, 0);
    }
};
