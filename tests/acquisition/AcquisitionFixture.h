#pragma once
// The program's windows as start-up builds them (fake clock for the user-
// interface thread, every modal thing scripted), with the simulated cameras
// reset around each test and helpers to read the program log, the library
// call log and to set up a camera of either family by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../mainwindow/MainWindowFixture.h"
#include "camera/GrabThreads.h"
#include "platform/xiapi/CameraSim.h"

class AcquisitionFixture : public MainWindowFixture {
protected:
    void SetUp() override
    {
        camsim::ResetShared();
        xisim::Reset();
        tissim::Reset();
        // No camera unless a test attaches one, whatever the environment says.
        xisim::SetDevicePresent(false);
        tissim::SetAttachedModels({});
        GrabThreadData.GrabCapacity.store(kDefaultGrabCapacity);
        GrabThreadData.GrabPaused.store(0);
        GrabThreadData.NewFrame.store(0);
        GrabThreadData.Ximea.Reset();
        MainWindowFixture::SetUp();
        camsim::SetDeadHandleHook([](const camsim::CallRecord& r) {
            ADD_FAILURE() << "call on a dead handle: " << r.call << " " << r.name;
        });
    }

    void TearDown() override
    {
        // The camera goes the way "Exit" takes it: the thread first.
        if (Capture) {
            if (Capture->CameraType == 1) {
                Capture->StopXimeaGrabThread(Capture->XimeaHandle);
                Capture->StopXimeaCamera();
            } else {
                // A stopped stream fails a waiting snap: the thread ends at once.
                if (Capture->TISGrabber)
                    IC_StopLive(Capture->TISGrabber);
                Capture->StopDMXCamera();
                if (Capture->TISGrabber) {
                    IC_StopLive(Capture->TISGrabber);
                    IC_CloseVideoCaptureDevice(Capture->TISGrabber);
                    IC_ReleaseGrabber(&Capture->TISGrabber);
                }
            }
        }
        camsim::SetDeadHandleHook({});
        MainWindowFixture::TearDown();
        camsim::ResetShared();
    }

    // ---- Program log ----
    std::vector<String> LogLines() const { return Debug->Memo1->Lines()->Items(); }
    std::size_t LogMark() const { return LogLines().size(); }
    std::vector<String> LogSince(std::size_t mark) const
    {
        const std::vector<String> all = LogLines();
        return std::vector<String>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
    }

    // ---- Library calls ----
    // "call name" of every call to `library` since the log was last cleared,
    // in order; of every library with nullopt.
    static std::vector<std::string> Calls(std::optional<camsim::Library> library = camsim::Library::Xi)
    {
        std::vector<std::string> out;
        for (const camsim::CallRecord& r : camsim::CallLog())
            if (!library || r.library == *library)
                out.push_back(r.name.empty() ? r.call : r.call + " " + r.name);
        return out;
    }
    // Index of the first call equal to `what` at or after `from`; npos when none.
    static std::size_t Find(const std::vector<std::string>& calls, const std::string& what, std::size_t from = 0)
    {
        for (std::size_t i = from; i < calls.size(); ++i)
            if (calls[i] == what)
                return i;
        return std::string::npos;
    }

    // ---- Cameras by hand ----
    // A Ximea camera opened and acquiring on the user-interface side, as the
    // start leaves it, without the start's window work. Small frames keep
    // the simulator quick; manual frames come only when triggered.
    void OpenXimeaByHand(int width = 64, int height = 32)
    {
        xisim::SetDevicePresent(true);
        xisim::SetManualFrames(true);
        ASSERT_EQ(xiOpenDevice(0, &Capture->XimeaHandle), XI_OK);
        ASSERT_EQ(xiSetParamInt(Capture->XimeaHandle, "width", width), XI_OK);
        ASSERT_EQ(xiSetParamInt(Capture->XimeaHandle, "height", height), XI_OK);
        ASSERT_EQ(xiStartAcquisition(Capture->XimeaHandle), XI_OK);
        Capture->CameraType = 1;
        Capture->CameraRunning = 1;
        Capture->BitDepth = 8;
    }

    // A camera of The Imaging Source open on a grabber in the given format,
    // streaming without the library's display, frames only when triggered.
    void OpenTISByHand(const char* format = "Y800 (640x480) [Binning 3x]")
    {
        tissim::SetAttachedModels({"Halvorn Camera v2.0"});
        tissim::SetManualFrames(true);
        ASSERT_EQ(IC_InitLibrary(), IC_SUCCESS);
        Capture->TISGrabber = IC_CreateGrabber();
        ASSERT_NE(Capture->TISGrabber, nullptr);
        ASSERT_EQ(IC_OpenVideoCaptureDevice(Capture->TISGrabber, "Halvorn Camera v2.0"), IC_SUCCESS);
        ASSERT_EQ(IC_SetVideoFormat(Capture->TISGrabber, format), IC_SUCCESS);
        ASSERT_EQ(IC_StartLive(Capture->TISGrabber, 0), IC_SUCCESS);
        Capture->CameraType = 2;
        Capture->CameraRunning = 1;
        Capture->Live = 1;
        Capture->BitDepth = 8;
    }

    // Waits (real time) for something the worker does. The bound is
    // generous: under ThreadSanitizer on a busy machine the first frame of
    // the large sensor (its scene painted once, tens of megabytes touched)
    // comes after ten seconds and more.
    static bool Eventually(const std::function<bool()>& condition, int limitMs = 60000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }

    // Every one of `bytes` bytes at p equals `value`.
    static bool AllBytes(const std::uint8_t* p, std::size_t bytes, std::uint8_t value)
    {
        return std::all_of(p, p + bytes, [value](std::uint8_t b) { return b == value; });
    }
};
