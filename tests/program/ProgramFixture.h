#pragma once
// Whole-program tests: the station started as `main` starts it (HalvornMain:
// every window created in order, the first show, the camera start), in a
// start folder of its own holding a preferences file the test wrote, with
// the simulated cameras that HALVORN_CAMERAS names. The test drives the
// operator's actions through the form layer (keys, clicks, menu entries,
// scripted answers to modal things) while real frames flow through the real
// grab threads, ends the program as the operator does (close box, "Exit"),
// and reads every output back with an independent reader: libtiff for the
// images, the preferences file as bytes. Every road of the station gets a
// test here, in every mode the preferences allow.
//
// A road, from the preferences to the files (XimeaRoadTest.cpp has tables
// of them, one TEST_P case per mode):
//
//   using namespace program;
//   class MyRoad : public ProgramFixture {};
//
//   TEST_F(MyRoad, SavesTheFrameThroughTheDialog)
//   {
//       UseCameras("ximea");                    // HALVORN_CAMERAS for this test
//       WritePrefs(DefaultPrefs().FileNumber(7).ImageFormat(1));  // PrefsFile.h: one setter per line
//       ASSERT_EQ(Run([&] {
//           ASSERT_TRUE(WaitForFrameShown());     // real frames through the real grab thread
//           ExpectLit(ShownView(), "live view");  // what the view draws
//           AnswerSaveDialog(ImageFolder() / "shot.tif");
//           ASSERT_TRUE(PressS());                // 's' as typed; the save runs; snap lock released
//           CloseBox();                           // or ExitFromMenu(), ExitFromPanel()
//       }), 0);
//       const Picture tif = ReadImage("shot.tif");  // libtiff's own reading
//       EXPECT_EQ(tif.bitsPerSample, 16);
//       ExpectLit(tif, "shot.tif");                // the whole frame, every quarter
//       EXPECT_EQ(MatchScene(tif).turn, Turn::None);  // the right way up
//       EXPECT_EQ(SavedFiles(), std::vector<std::string>{"shot.tif"});
//       EXPECT_EQ(WrittenPrefs().Line(4), "8");    // the number stored at exit
//       ASSERT_EQ(Run([&] { ... }), 0);            // a restart from the file that exit wrote
//   }
//
// The road (the function given to Run) runs inside the program's message
// loop once the main window has been shown. A failed ASSERT leaves the road
// only; the fixture then closes the main window with the close box, so a
// failing road never hangs. Waits are bounded (kWaitMs) and never measure
// speed: speed is measured in bench/ (program_probe).
//
// Modal things (message boxes, the save dialog, modal windows) are scripted:
// push an answer before the action that raises it (AnswerSaveDialog,
// vcl::ModalSeam::Push); an unanswered one fails the test, and
// vcl::ModalSeam::Records() tells what was asked. An exception
// box fails the test unless AllowExceptionBoxes() was called.
//
// The program's Sleep runs on a fake clock (the first show's second and the
// resume's second cost nothing); the grab threads rest in real time. A road
// that needs the program's own waits calls UseRealClock() before Run.
//
// Extending: a road for another family, window or output uses the same
// calls; what it reads of the program is the program's own state (Capture,
// SetupAlt, ...), valid only inside the road. WaitForFrameShown() sees the
// frames the live view takes from either family (Ximea, and The Imaging
// Source while it grabs in software); WaitForPainting() sees the frames the
// library of The Imaging Source paints into the camera panel itself.
// MatchScene takes the sensor (and binning and region) of other cameras and
// modes. The simulated cameras' own controls (xiSim.h, tisSim.h: failures,
// slow calls, stamped frames) may be used before or during a run; the
// fixture resets them around each test.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PrefsFile.h"
#include "platform/vcl/ModalSeam.h"
#include "platform/win/WinApi.h"
#include "platform/xiapi/SimScene.h"

class QImage;
class TControl;
class TMenuItem;
namespace win {
class Dib;
}
namespace tissim {
struct GrabberState;
}

namespace program {

// ---- Images as read back ----------------------------------------------------------

// What a picture holds, by quarter (top left, top right, bottom left,
// bottom right).
struct PictureSummary {
    std::array<double, 4> quarterMeans{};
    std::array<double, 4> quarterZeroShares{};  // share of samples that are 0
    std::uint16_t min = 0;
    std::uint16_t max = 0;
    std::uint16_t bitsUsed = 0;  // every sample or-ed: 14-bit data shifted by 2 leaves bits 0 and 1 clear
    bool Flat() const { return min == max; }
};

// Full frames of the simulated cameras: the Ximea sensor, and the larger
// sensor of The Imaging Source.
inline constexpr std::uint32_t kXimeaWidth = 4904;
inline constexpr std::uint32_t kXimeaHeight = 3280;
inline constexpr std::uint32_t kTISWidth = 5472;
inline constexpr std::uint32_t kTISHeight = 3648;

// A grey image: one sample per pixel, rows in the order stored (top row of
// the file first).
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitsPerSample = 0;
    int samplesPerPixel = 0;
    int orientation = 1;  // the TIFF Orientation tag (1: rows top to bottom, columns left to right)
    std::vector<std::uint16_t> samples;
    std::string error;  // why nothing could be read; empty when read

    bool Ok() const { return error.empty(); }
    std::uint16_t At(std::uint32_t x, std::uint32_t y) const { return samples[std::size_t(y) * width + x]; }
    // One pass over the picture.
    PictureSummary Summarize() const;
    // Block means on a cols x rows grid, row by row.
    std::vector<double> Grid(int cols, int rows) const;
    // The samples of an 8-bit picture as bytes, rows top first.
    std::vector<std::uint8_t> Bytes() const;
    // Samples that differ from `expected` (one byte per sample, in the same
    // order); a sample missing on either side counts as differing.
    std::size_t Differing(const std::vector<std::uint8_t>& expected) const;
};

// An 8-bit grey picture of width x height from `samples` (rows top to
// bottom), for pictures read back other than from a TIFF file: a video
// frame, one channel of a colour file. `error` names a sample count other
// than width x height.
Picture GreyPicture(const std::vector<std::uint8_t>& samples, std::uint32_t width, std::uint32_t height);
// The same with 16-bit samples, two bytes each, low byte first.
Picture GreyPicture16(const std::vector<std::uint8_t>& samples, std::uint32_t width, std::uint32_t height);
// An 8-bit grey picture of an image as Qt holds it: qGray of each pixel.
// `error` says when the image is null.
Picture GreyPicture(const QImage& image);

// Each 16-bit sample (low byte first) shifted right by `shift` and cut to
// its low 8 bits: the bytes a view or a preview makes of a 16-bit frame.
std::vector<std::uint8_t> EightBitSamples(const std::uint8_t* samples, std::size_t count, int shift);

// The pixels of an 8-bit bitmap a window draws (display values, before its
// colour table). `error` says so when `dib` is missing, empty or not 8-bit.
Picture BitmapPicture(const win::Dib* dib);

// The file read with libtiff's own reading calls (strips or scan lines),
// independently of the station's writer. Only 8- and 16-bit grey images
// give samples; anything else sets `error`.
Picture ReadTiff(const std::filesystem::path& file);

// How a picture lies against the scene the simulated camera looks at.
enum class Turn { None, FlipVertical, FlipHorizontal, Rotate180 };
const char* TurnName(Turn turn);
struct SceneMatch {
    Turn turn = Turn::None;     // the best of the four
    double correlation = 0.0;   // of the best (1: the same picture up to brightness)
};
// Compares coarse block means of the picture with the scene as the sensor
// sees it (the region of picture size at x0, y0 after binning): which way
// up the picture is. Brightness, gamma and bit depth do not matter.
SceneMatch MatchScene(const Picture& picture, camsim::Sensor sensor = camsim::Sensor::Ximea, int binning = 1,
                      int x0 = 0, int y0 = 0);

std::ostream& operator<<(std::ostream& out, Turn turn);

// ---- The fixture ---------------------------------------------------------------------

class ProgramFixture : public ::testing::Test {
protected:
    // Bound of every wait: generous for a loaded machine under sanitizers.
    static constexpr int kWaitMs = 30000;

    ProgramFixture();
    ~ProgramFixture() override;

    // ---- Before a run ----
    // HALVORN_CAMERAS for this test's runs: "ximea", "tis", "tis,ximea", "none".
    void UseCameras(const std::string& cameras);
    // PrefsFile::WellExposed with this test's image folder.
    PrefsFile DefaultPrefs() const { return PrefsFile::WellExposed(images_.string()); }
    void WritePrefs(const PrefsFile& prefs) const;
    void WritePrefsBytes(const std::string& bytes) const;
    // The program's Sleep waits for real from now on.
    void UseRealClock();
    // Exception boxes are expected: Run does not fail on them.
    void AllowExceptionBoxes() { allowExceptionBoxes_ = true; }
    // Runs start in `folder` instead of this test's own start folder: a
    // station in a child process shares the start folder (and through its
    // preferences the image folder) of the test that started it.
    void UseStartFolder(const std::filesystem::path& folder);

    // ---- A run ----
    // Starts the program as main does (HalvornMain), runs `road` inside its
    // message loop once the main window is shown, closes the window with
    // the close box if the road left it open, and returns the program's exit
    // status. Each call is a new run in the same start folder: the second
    // reads the preferences file the first one wrote.
    int Run(const std::function<void()>& road);

    // ---- Inside a road ----
    // Runs the event loop until `condition` holds; false after timeoutMs.
    bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs);
    // Frames the live view has taken from the grab thread of either family.
    std::uint64_t FramesShown() const;
    // Waits until the live view has taken and drawn a frame after this call.
    bool WaitForFrameShown(int timeoutMs = kWaitMs);
    // Frames the library of The Imaging Source has painted into the camera
    // panel so far, and a wait for `frames` more of them.
    static std::uint64_t Painted();
    bool WaitForPainting(std::uint64_t frames = 2);
    // What the camera of The Imaging Source the program opened holds now.
    static tissim::GrabberState TISCamera();
    // Waits until the start-up search for the filter wheel's port is over.
    bool WaitForPortSearch();
    // The picture the live view draws (the view bitmap: display values).
    Picture ShownView() const;
    // The lines of the program's log, and how many of them hold `text`.
    static std::vector<String> LogLines();
    static std::size_t LogLinesContaining(const std::string& text);
    // A character typed into the main window (its key preview sees it first).
    void PressKey(char ch);
    // Ctrl+<key> as typed into the main window.
    void PressCtrlKey(WORD key);
    // Ctrl+P as typed; `edit` runs in the modal Preferences window, then
    // "Save" or "Cancel" is pressed. The window is gone afterwards.
    void UsePreferences(const std::function<void()>& edit, bool save);
    // The image folder turned to `folder` in the Preferences, and saved.
    void TurnToFolder(const std::filesystem::path& folder);
    // 's' typed into the main window, then waits until the control panel's
    // snap lock is free again (the save has returned). False when the lock
    // was never taken, or not released in time.
    bool PressS();
    // The next save dialog chooses this file; `during` runs while it is open.
    void AnswerSaveDialog(const std::filesystem::path& file, std::function<void()> during = {});
    void Click(TControl* control);
    void Choose(TMenuItem* item);
    // The record window shown and its "Begin Recording" clicked; returns once
    // the recording runs and has written `frames` frames. Its checks are
    // ASSERTs: call it inside ASSERT_NO_FATAL_FAILURE.
    void StartRecording(std::int32_t frames);
    // The three ways out: the window's close box, Actions > "Exit", and the
    // control panel's "Exit".
    void CloseBox();
    void ExitFromMenu();
    void ExitFromPanel();
    // One of the three by number: 0 close box, 1 "Exit" in the menu, 2 the panel's "Exit".
    void LeaveBy(int way);

    // ---- Outputs ----
    std::filesystem::path StartFolder() const { return start_; }
    std::filesystem::path ImageFolder() const { return images_; }
    std::filesystem::path PrefsPath() const { return start_ / "preferences.ini"; }
    std::string PrefsBytes() const;
    PrefsFile WrittenPrefs() const { return PrefsFile::Parse(PrefsBytes()); }
    // Names of the files in `folder` (none if it is missing), sorted.
    static std::vector<std::string> FilesIn(const std::filesystem::path& folder);
    // The same for the image folder.
    std::vector<std::string> SavedFiles() const { return FilesIn(images_); }
    // The hidden files in `folder`: temporary files.
    static std::vector<std::string> HiddenIn(const std::filesystem::path& folder);
    Picture ReadImage(const std::string& name) const { return ReadTiff(images_ / name); }

    // ---- Checks every road needs ----
    // Every quarter of the picture holds the scene: no quarter black or
    // mostly zeros, and the picture is not flat.
    static void ExpectLit(const Picture& picture, const std::string& what);

private:
    std::filesystem::path root_;
    std::filesystem::path start_;
    std::filesystem::path images_;
    std::optional<std::string> camerasBefore_;
    bool camerasSet_ = false;
    std::unique_ptr<win::FakeClock> clock_;
    vcl::ModalSeam::Script script_;
    bool allowExceptionBoxes_ = false;
    int runs_ = 0;
};

}  // namespace program
