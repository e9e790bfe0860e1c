#pragma once
// The program's windows with a live camera of The Imaging Source on the
// simulated library, delivering frames only when a test triggers one, and
// a folder of the test's own for the videos.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../mainwindow/MainWindowFixture.h"
#include "RiffWalker.h"
#include "VideoTestSupport.h"
#include "output/AVIGenerator.h"
#include "platform/avifile/VfwSim.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/xiapi/CameraSim.h"
#include "support/ManualTisCamera.h"
#include "support/ModalAnswers.h"

class VideoFixture : public MainWindowFixture {
protected:
    static constexpr const char* kSmall = "Y800 (640x480) [Binning 3x]";

    void SetUp() override
    {
        camsim::ResetShared();
        tissim::Reset();
        vfwsim::Reset();
        MainWindowFixture::SetUp();
        folder_ = dir_ / "videos";
        std::filesystem::create_directories(folder_);
        TCapture* c = Capture;
        c->ImageFolder = folder_.string();
        c->FilePrefix = "Clip_";
        c->FileNumber = 4;
        c->TimeLapseSkip = 0;
        c->TimeLapseCounter = 0;
        c->EnforceMaxRecordTime = 0;
    }
    void TearDown() override
    {
        TCapture* c = Capture;
        if (c->Recording)
            c->StopAviRecording();
        EXPECT_EQ(vfwsim::OpenFiles(), 0);
        EXPECT_EQ(vfwsim::InitCount(), 0);
        if (grabber_) {
            IC_ReleaseGrabber(&grabber_);
            c->TISGrabber = nullptr;
        }
        c->CameraRunning = 0;
        win::SetTimeOfDaySource({});
        MainWindowFixture::TearDown();
        vfwsim::Reset();
        camsim::ResetShared();
    }

    // The camera, live without display, in a video format and sink.
    void OpenCamera(const char* format = kSmall, int sink = TIS_SINK_Y800)
    {
        ASSERT_NO_FATAL_FAILURE(OpenManualTISCamera(grabber_, format, sink));
    }

    // Another video format, as a mode change sets it.
    void SwitchFormat(const char* format)
    {
        ASSERT_EQ(IC_StopLive(grabber_), IC_SUCCESS);
        ASSERT_EQ(IC_SetVideoFormat(grabber_, format), IC_SUCCESS);
        ASSERT_EQ(IC_StartLive(grabber_, 0), IC_SUCCESS);
    }

    // The camera's next frame, as the library holds it after the snap that
    // takes it: width x height bytes, top row first.
    std::vector<std::uint8_t> LibraryImage(std::size_t bytes) const
    {
        const unsigned char* p = IC_GetImagePtr(grabber_);
        return p ? std::vector<std::uint8_t>(p, p + bytes) : std::vector<std::uint8_t>{};
    }

    // One frame triggered and handed to the recording; the camera's frame
    // when it was stored, empty when not.
    std::vector<std::uint8_t> RecordOne(std::size_t bytes = 640 * 480)
    {
        EXPECT_EQ(tissim::TriggerFrame(), 1);
        if (!Capture->AddAviFrame())
            return {};
        return LibraryImage(bytes);
    }

    std::string In(const std::string& name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
    HGRABBER grabber_ = nullptr;
};
