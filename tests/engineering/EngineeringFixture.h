#pragma once
// The engineering windows over the program's windows with a simulated camera
// of The Imaging Source (TISFixture), with the library's dialogs counted,
// and the one state in which their buttons must do nothing at all: a Ximea
// camera running with a grabber of The Imaging Source left behind without
// a device.
#include <algorithm>
#include <string>
#include <vector>

#include "../tis/TISFixture.h"

class EngineeringFixture : public TISFixture {
protected:
    void SetUp() override
    {
        TISFixture::SetUp();
        TIS_SetDialogHook([this](TIS_Dialog dialog, const std::string&, const std::string&) {
            dialogs.push_back(dialog);
            return 1;
        });
    }
    void TearDown() override
    {
        TIS_SetDialogHook({});
        if (leftover_ && Capture && Capture->TISGrabber)
            IC_ReleaseGrabber(&Capture->TISGrabber);
        TISFixture::TearDown();
    }

    // A small Ximea frame size the buttons must not overwrite, and a grabber
    // without a device under it; the library's call log starts empty.
    void OpenXimeaWithLeftoverGrabber()
    {
        OpenXimeaByHand();
        Capture->ImageWidth = 64;
        Capture->ImageHeight = 32;
        ASSERT_EQ(IC_InitLibrary(), IC_SUCCESS);
        Capture->TISGrabber = IC_CreateGrabber();
        ASSERT_NE(Capture->TISGrabber, nullptr);
        leftover_ = true;
        camsim::ClearCallLog();
    }

    // Nothing reached either camera library, no dialog was shown, and the
    // Ximea camera's image size stayed.
    void ExpectXimeaLeftAlone() const
    {
        EXPECT_EQ(Calls(std::nullopt), std::vector<std::string>{});
        EXPECT_TRUE(dialogs.empty());
        EXPECT_EQ(Capture->ImageWidth, 64u);
        EXPECT_EQ(Capture->ImageHeight, 32u);
    }

    // The test camera's format with 3x binning, into which either window
    // can put the camera.
    static constexpr const char* kBinned = "Y800 (1824x1216) [Binning 3x]";

    static bool Logged(const std::vector<String>& lines, const String& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The library's dialogs shown so far, in order.
    std::vector<TIS_Dialog> dialogs;

private:
    bool leftover_ = false;
};
