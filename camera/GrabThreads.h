#pragma once
// The one record shared by the grab thread and the user-interface thread.
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/xiapi/xiApi.h"

struct TGrabThreadData {
    XI_IMG GrabImage{};       // the Ximea grab record; bp = GrabBuffer
    XI_IMG PublishedImage{};  // the record handed to the user-interface thread
    // Set to 1 by the worker at entry and cleared on a fatal grab error or by
    // a stop; every side reads it in program order, so it stays seq_cst.
    std::atomic<std::int32_t> GrabRunning{0};
    // The worker publishes record and pixels, then stores 1 with release;
    // the consumer loads with acquire before copying, stores 0 with release.
    std::atomic<std::int32_t> NewFrame{0};
    std::atomic<std::int32_t> GrabPaused{0};
    std::atomic<std::uint32_t> GrabErrors{0};
    std::atomic<std::uint32_t> GrabFrames{0};
    // Only the user-interface thread touches the thread object; it is always joined.
    std::thread GrabThreadHandle;
};

extern TGrabThreadData GrabThreadData;
extern TGrabThreadData* GrabThreadDataPtr;
// Set by a worker as its last act (release); start and stop poll it (acquire).
extern std::atomic<std::int32_t> GrabThreadEnded;
constexpr std::uint32_t GrabSleepMs = 1;
