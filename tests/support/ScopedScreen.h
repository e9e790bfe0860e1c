#pragma once
// A desktop of a given size for one test: windows placed by formula land
// where the formula puts them only on a screen large enough to hold them;
// on a smaller one the form layer brings them back onto it.
#include "platform/vcl/Forms.h"

class ScopedScreen {
public:
    ScopedScreen(const TRect& screen, const TRect& workArea) { vcl::SetScreenGeometry(screen, workArea); }
    ~ScopedScreen() { vcl::ResetScreenGeometry(); }
    ScopedScreen(const ScopedScreen&) = delete;
    ScopedScreen& operator=(const ScopedScreen&) = delete;

    // 1920 x 1080 with a 40-pixel task bar.
    static ScopedScreen FullHd() { return ScopedScreen(Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1040)); }
    // 1280 x 1024 with a 40-pixel task bar: a screen less wide, for its
    // height, than the preview's picture.
    static ScopedScreen Sxga() { return ScopedScreen(Rect(0, 0, 1280, 1024), Rect(0, 0, 1280, 984)); }
    // 2560 x 1440: room for the control panel's tall layout with the HDR
    // Control window under it.
    static ScopedScreen Tall() { return ScopedScreen(Rect(0, 0, 2560, 1440), Rect(0, 0, 2560, 1400)); }
};
