#pragma once
// The program's windows as start-up builds them, with simulated wheels on
// pseudo-terminals (made before the main window, which connects at start),
// frames handed to the live view as the Ximea consumer takes them, and the
// wheel's bytes checked as the wheel received them.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "../mainwindow/MainWindowFixture.h"
#include "camera/GrabThreads.h"
#include "serial/WaitUntil.h"
#include "support/ImageRecord.h"
#include "support/SimWheel.h"

class ColourFixture : public MainWindowFixture {
protected:
    void TearDown() override
    {
        GrabThreadData.NewFrame.store(0);
        MainWindowFixture::TearDown();
    }

    // The colour module switched on and stored that way, then a new run of
    // the program, which reads it at start.
    void RestartWithModule(bool on, std::uint32_t port)
    {
        Capture->ColorModuleEnabled = on ? 1 : 0;
        Capture->ColorComPort = port;
        ASSERT_TRUE(Capture->SavePreferences(false));
        Restart();
        ASSERT_EQ(Capture->ColorModuleEnabled, on ? 1 : 0);
        ASSERT_EQ(Capture->ColorComPort, port);
    }

    using MainWindowFixture::ShowFrame;
    // A frame of the usual size, every pixel `value`.
    void ShowFrame(std::uint8_t value) { ShowFrame(kWidth, kHeight, value); }

    // The wheel says `bytes`; the 100 ms poll reads them.
    void Report(SimWheel& wheel, const std::string& bytes)
    {
        ASSERT_TRUE(Arrive(wheel, Capture->FilterWheel.link, bytes));
        Capture->FilterWheelTimerTimer(Capture->FilterWheelTimer);
    }

    // What the wheel has received since the last check is exactly `bytes`.
    static void ExpectSent(SimWheel& wheel, const std::string& bytes)
    {
        EXPECT_TRUE(wheel.WaitReceived(bytes.size(), kArrival));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(wheel.Received(), bytes);
        wheel.ClearReceived();
    }

    static constexpr std::uint32_t kWidth = 64;
    static constexpr std::uint32_t kHeight = 32;

    ScopedSerialDir serialDir_;
};
