#pragma once
// The colour window ("Color Image Creator", stay-on-top) for the screen tests
// that open it: the colour module turning on COM4, the window opened from the
// control panel in a camera mode, and its composite captured, so that its
// "Save" answers.
//
//   class MyColourTest : public screen::ColourWindowFixture<screen::ScreenFixture> {};
//   TEST_P(MyColourTest, Something)
//   {
//       ASSERT_NO_FATAL_FAILURE(StartColourModule());
//       ASSERT_EQ(Run([&] {
//           ASSERT_NO_FATAL_FAILURE(OpenColourWindow());
//           ASSERT_NO_FATAL_FAILURE(CaptureComposite());
//           ...
//       }), 0);
//   }
//   INSTANTIATE_TEST_SUITE_P(Modes, MyColourTest, screen::ColourCases(), screen::ColourCaseName);
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "ScreenFixture.h"
#include "app/digitallumora.h"
#include "camera/FilterFrm.h"
#include "platform/vcl/Testing.h"
#include "support/SimWheel.h"
#include "windows/SetupAltForm.h"

namespace screen {

struct ColourCase {
    const char* name;
    const char* cameras;
    int cameraMode;  // 0 "Full Resolution": "Save" opens the save dialog; 1 "Fast Scan": the refusal
};
// ctest names a case by what this prints; the default would print the
// struct's bytes, pointers among them, so the names would change from run
// to run.
inline void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

// Both answers of "Save": the dialog (Ximea, full resolution) and the
// refusal (The Imaging Source, fast scan).
inline auto ColourCases()
{
    return ::testing::Values(ColourCase{"XimeaFullResolution", "ximea", 0},
                             ColourCase{"ImagingSourceFastScan", "tis", 1});
}
inline std::string ColourCaseName(const ::testing::TestParamInfo<ColourCase>& info) { return info.param.name; }

template <class Fixture>
class ColourWindowFixture : public Fixture, public ::testing::WithParamInterface<ColourCase> {
protected:
    // Before Run: the wheel on COM4 (it lives as long as the test), the
    // case's cameras, and preferences that enable the module there and show
    // the save dialog.
    void StartColourModule()
    {
        SimWheelOptions options;
        options.start = 'R';
        options.moveTime = std::chrono::milliseconds(150);
        wheel_.emplace(4, options);
        ASSERT_TRUE(wheel_->Ok());
        this->UseCameras(GetParam().cameras);
        this->UseRealClock();  // the port probe waits for the wheel's answer
        this->WritePrefs(
            this->DefaultPrefs().ColorModuleEnabled(true).ColorComPort(4).FastScanColorSave(false).ShowSaveDialog(
                true));
    }

    // Inside Run: the wheel found, the case's camera mode chosen, and the
    // window opened by "Save Color".
    void OpenColourWindow()
    {
        const ColourCase& c = GetParam();
        ASSERT_TRUE(Capture->CameraRunning);
        ASSERT_TRUE(this->WaitForPortSearch());
        ASSERT_TRUE(Capture->FilterWheel.connected);
        if (c.cameraMode != 0) {
            vcl::testing::UserChoose(SetupAlt->RadioGroup1, c.cameraMode);
            ASSERT_TRUE(this->WaitForFrameShown());
        }
        this->Click(SetupAlt->Panel6);  // "Save Color"
        ASSERT_TRUE(FilterForm->Visible());
    }

    // Inside Run, with the window open: "Begin Capture" by its key, and the
    // three captures done ("Save" enabled).
    void CaptureComposite()
    {
        ASSERT_TRUE(this->WaitUntil([] { return FilterForm->Button7->Enabled(); }));
        this->PressKey('s');  // "Begin Capture"
        ASSERT_TRUE(this->WaitUntil([] { return FilterForm->Button5->Enabled(); }));
    }

    // `dialog` is what "Save" brings up in the case's mode: the save dialog
    // at full resolution, the refusal in fast scan.
    void ExpectSaveAnswer(QWidget* dialog) const
    {
        if (GetParam().cameraMode != 0) {
            EXPECT_EQ(TextOf(dialog), "Saving Fast-Scan color images is currently disabled - check Preferences!");
        } else {
            EXPECT_EQ(dialog->windowTitle().toStdString(), "Save As");
        }
    }

private:
    ScopedSerialDir serialDir_;
    std::optional<SimWheel> wheel_;
};

}  // namespace screen
