#include "camera/GrabThreads.h"

TGrabThreadData GrabThreadData;
TGrabThreadData* GrabThreadDataPtr = &GrabThreadData;
std::atomic<std::int32_t> GrabThreadEnded{0};
