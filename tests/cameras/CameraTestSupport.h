/*
 * Gives every camera test a fixture that resets the shared camera simulator and both library
 * simulators before and after each test. It also supplies a real-time polling helper for
 * conditions that other threads bring about, and statistics over 8- and 16-bit sample buffers.
 * Sample16 reads one 16-bit sample at a sample index. Stats16 and Stats8 fold every sample into
 * one FrameStats: mean, maximum and the share at full scale.
 */
#pragma once
// Shared pieces of the camera-library tests: a fixture that starts every
// test from a clean simulator, and small frame helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/tisgrabber/tisSim.h"
#include "platform/xiapi/CameraSim.h"
#include "platform/xiapi/xiSim.h"

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        camsim::ResetShared();
        xisim::Reset();
        tissim::Reset();
    }
    void TearDown() override
    {
        // Resetting again after the test keeps open devices, hooks or injected failures from
        // reaching the next test, even when a failed ASSERT ended the test body early.
        xisim::Reset();
        tissim::Reset();
        camsim::ResetShared();
    }
};

// Polls (real time) until the condition holds or a generous limit passes.
inline bool Eventually(const std::function<bool()>& condition, int limitMs = 5000)
{
    // The deadline comes from std::chrono::steady_clock, apart from any simulated clock the test
    // drives.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last check after the deadline counts a condition that turned true during the final
    // sleep. With limitMs at 0 or below the loop is skipped and only this check runs.
    return condition();
}

inline std::uint16_t Sample16(const std::uint8_t* p, std::size_t index)
{
    std::uint16_t v;
    // memcpy instead of a pointer cast keeps the read defined for any alignment of p. The bytes
    // are taken in host byte order, and index counts samples, not bytes.
    std::memcpy(&v, p + 2 * index, 2);
    return v;
}

struct FrameStats {
    double mean = 0;
    int max = 0;
    double saturatedShare = 0;  // share of samples at full scale
};

inline FrameStats Stats16(const std::uint8_t* p, std::size_t samples)
{
    FrameStats s;
    std::size_t saturated = 0;
    double sum = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        int v = Sample16(p, i);
        sum += v;
        s.max = std::max(s.max, v);
        // 16383 is the largest 14-bit value; any sample at or above it counts as saturated.
        saturated += v >= 16383;
    }
    // An empty buffer gives a mean and share of zero instead of a division by zero.
    s.mean = samples ? sum / samples : 0;
    s.saturatedShare = samples ? double(saturated) / samples : 0;
    return s;
}

inline FrameStats Stats8(const std::uint8_t* p, std::size_t samples)
{
    FrameStats s;
    std::size_t saturated = 0;
    double sum = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        sum += p[i];
        s.max = std::max<int>(s.max, p[i]);
        // For 8-bit samples only 255 counts as full scale.
        saturated += p[i] == 255;
    }
    s.mean = samples ? sum / samples : 0;
    s.saturatedShare = samples ? double(saturated) / samples : 0;
    return s;
}
