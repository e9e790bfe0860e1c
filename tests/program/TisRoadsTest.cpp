// Roads of a camera of The Imaging Source through the whole program, and the
// camera-mode switch of both families: start-up from a preferences file, the
// library's live display painting into the camera panel, 's' and the saved
// files, Full Resolution / Fast Scan / HDR Scan and back with the frames of
// each mode and the exposure and gain on the camera, pause and resume, and
// the ways out while live and while paused.
#include "ProgramFixture.h"

#include <QImage>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/digitallumora.h"
#include "camera/GrabThreads.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/vcl/Testing.h"
#include "platform/xiapi/CameraSim.h"
#include "support/ScopedScreen.h"
#include "platform/xiapi/xiSim.h"
#include "windows/PrefFrm.h"
#include "windows/QuickPrefFrm.h"
#include "windows/SetupAltForm.h"
#include "windows/wdrfrm.h"

namespace {

using program::Picture;
using program::ProgramFixture;
using program::Turn;
using program::kTISHeight;
using program::kTISWidth;
using program::kXimeaHeight;
using program::kXimeaWidth;

class TisRoadsTest : public ProgramFixture {
protected:
    // What the camera panel shows is the camera's picture, not its own
    // background: bright and dark parts both.
    static void ExpectPanelShowsPicture()
    {
        const QImage shown = vcl::testing::Grab(Capture->DMXPanel);
        ASSERT_FALSE(shown.isNull());
        int lo = 255, hi = 0;
        for (int y = shown.height() / 8; y < shown.height(); y += shown.height() / 8 + 1)
            for (int x = shown.width() / 8; x < shown.width(); x += shown.width() / 8 + 1) {
                const int v = qGray(shown.pixel(x, y));
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        EXPECT_GT(hi - lo, 40) << "the panel shows a flat picture";
    }

    // The camera has the exposure and gain the control panel shows.
    static void ExpectSlidersOnTheCamera(const char* what)
    {
        SCOPED_TRACE(what);
        const double exposure = SetupAlt->AbVExposureSlider->Value();
        const double gain = SetupAlt->AbVGainSlider->Value();
        if (Capture->CameraType == 2) {
            EXPECT_NEAR(TISCamera().exposureSeconds, std::max(exposure, 0.001), 1e-6);
            EXPECT_NEAR(TISCamera().gainDb, gain, 0.02);
        } else {
            EXPECT_NEAR(xisim::State().exposureUs, exposure * 1e6, 1.0);
            EXPECT_NEAR(xisim::State().gainDb, gain + 3.6, 0.01);
        }
    }

    void ChooseMode(int mode) { vcl::testing::UserChoose(SetupAlt->RadioGroup1, mode); }

    // Frames taken before a change of mode may still be on their way to the
    // view, more of them on a busy machine: true once the view shows a
    // frame of the new mode's size (one taken after the change).
    bool WaitForViewOfSize(std::uint32_t width, std::uint32_t height)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < end) {
            if (!WaitForFrameShown())
                return false;
            if (Capture->DisplayImage.width == width && Capture->DisplayImage.height == height)
                return true;
        }
        return false;
    }
};

// 8 bits upright, 16 bits with the view turned: the library paints into the
// panel, and 's' saves the whole frame at the format's depth, turned as the
// view is.
TEST_F(TisRoadsTest, LiveDisplayAndSnapshotAtEightAndSixteenBits)
{
    struct Case {
        const char* what;
        std::uint32_t imageFormat;
        bool rotate;
        int bits;
        Turn turn;
    };
    const Case cases[] = {{"8 bits", 0, false, 8, Turn::None}, {"16 bits, turned", 1, true, 16, Turn::Rotate180}};
    std::uint32_t number = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseCameras("tis");
        WritePrefs(DefaultPrefs().FileNumber(number).ShowSaveDialog(false).ImageFormat(c.imageFormat).RotateView(
            c.rotate));
        ASSERT_EQ(Run([&] {
                      ASSERT_EQ(Capture->CameraType, 2);
                      ASSERT_EQ(Capture->CameraRunning, 1);
                      EXPECT_EQ(Capture->BitDepth, std::uint32_t(c.bits));
                      EXPECT_TRUE(Capture->DMXPanel->Visible());
                      EXPECT_EQ(SetupAlt->Panel4->Caption(), "Pause Live");
                      EXPECT_EQ(Capture->ZoomMode, 4);
                      ASSERT_TRUE(WaitForPainting());
                      ExpectPanelShowsPicture();
                      EXPECT_EQ(TISCamera().rotation, c.rotate ? 180 : 0);
                      ASSERT_TRUE(PressS());
                      // Live goes on after a snapshot of this camera.
                      EXPECT_EQ(Capture->Live, 1);
                      EXPECT_TRUE(WaitForPainting());
                      CloseBox();
                  }),
                  0);
        const std::string name = "Halvorn_" + std::to_string(number) + ".tif";
        const Picture tif = ReadImage(name);
        ASSERT_TRUE(tif.Ok()) << tif.error;
        EXPECT_EQ(tif.width, kTISWidth);
        EXPECT_EQ(tif.height, kTISHeight);
        EXPECT_EQ(tif.bitsPerSample, c.bits);
        ExpectLit(tif, name);
        const program::SceneMatch match = MatchScene(tif, camsim::Sensor::TisLarge);
        EXPECT_EQ(match.turn, c.turn);
        EXPECT_GT(match.correlation, 0.9);
        EXPECT_EQ(WrittenPrefs().Line(4), std::to_string(number + 1));
        EXPECT_EQ(tissim::OpenDevices(), 0);
        EXPECT_EQ(tissim::LiveGrabbers(), 0);
        EXPECT_EQ(camsim::DeadHandleCalls(), 0u);
        ++number;
    }
}

// The camera panel follows the zoom in the maximised window on a full-HD
// screen: under "Fit to Window" it fills the tighter side of the scroll
// box's room inside its frame, the frame's proportions kept, from start-up
// on and again after the other zooms; at 25, 50, 100 and 200 % it has the
// frame's size at that scale, with the view centred where it overflows the
// box.
TEST_F(TisRoadsTest, CameraPanelFollowsTheZoomInTheMaximisedWindow)
{
    const ScopedScreen screen = ScopedScreen::FullHd();
    const auto expectFitted = [](const char* what) {
        SCOPED_TRACE(what);
        TScrollBox* box = Capture->ScrollBox1;
        // The box is the maximised window's: all of its client width.
        EXPECT_EQ(box->Width(), Capture->ClientWidth());
        EXPECT_GT(box->Height(), 900);
        const int w = Capture->DMXPanel->Width();
        const int h = Capture->DMXPanel->Height();
        // Fitted, nothing to scroll: the room is the box's client area.
        ASSERT_FALSE(box->HorzScrollBar()->IsScrollBarVisible());
        ASSERT_FALSE(box->VertScrollBar()->IsScrollBarVisible());
        EXPECT_LE(w, box->ClientWidth());
        EXPECT_LE(h, box->ClientHeight());
        // Within the 2 pixels the fit leaves and its rounding of the tighter side.
        const bool heightDecides = double(box->ClientHeight()) / kTISHeight < double(box->ClientWidth()) / kTISWidth;
        EXPECT_GE(heightDecides ? h : w, (heightDecides ? box->ClientHeight() : box->ClientWidth()) - 3);
        EXPECT_NEAR(double(w) / h, double(kTISWidth) / kTISHeight, 0.005);
        // At the box's origin, as the Ximea view lies.
        EXPECT_EQ(Capture->DMXPanel->Left(), 0);
        EXPECT_EQ(Capture->DMXPanel->Top(), 0);
    };
    UseCameras("tis");
    WritePrefs(DefaultPrefs());
    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->CameraType, 2);
                  ASSERT_EQ(Capture->WindowState(), wsMaximized);
                  ASSERT_TRUE(WaitForPainting());
                  EXPECT_EQ(Capture->ZoomMode, 4);
                  EXPECT_EQ(SetupAlt->ComboBox1->Text(), "Fit to Window");
                  expectFitted("after start-up");

                  struct Zoom {
                      int index;
                      int width;
                      int height;
                  };
                  for (const Zoom z : {Zoom{0, 1368, 912}, Zoom{1, 2736, 1824}, Zoom{2, 5472, 3648},
                                       Zoom{3, 10944, 7296}}) {
                      SCOPED_TRACE(z.index);
                      vcl::testing::UserChoose(SetupAlt->ComboBox1, z.index);
                      EXPECT_EQ(Capture->ZoomMode, z.index);
                      EXPECT_EQ(Capture->DMXPanel->Width(), z.width);
                      EXPECT_EQ(Capture->DMXPanel->Height(), z.height);
                      EXPECT_TRUE(WaitForPainting());
                      // The middle of the frame in the middle of the box where it overflows.
                      TScrollBox* box = Capture->ScrollBox1;
                      for (TControlScrollBar* bar : {box->HorzScrollBar(), box->VertScrollBar()}) {
                          const int side = bar == box->HorzScrollBar() ? box->Width() : box->Height();
                          if (bar->Range() > side)
                              EXPECT_EQ(bar->Position(), (bar->Range() - side) / 2);
                          else
                              EXPECT_EQ(bar->Position(), 0);
                      }
                  }
                  vcl::testing::UserChoose(SetupAlt->ComboBox1, 4);
                  EXPECT_TRUE(WaitForPainting());
                  expectFitted("back to the fit");
                  CloseBox();
              }),
              0);
}

// Full Resolution, Fast Scan, HDR Scan and back on The Imaging Source: Fast
// Scan's binned frames reach the live view by software grabbing, HDR Scan
// goes back to the library's display with tone mapping on, the exposure and
// gain move with the mode and land on the camera, 's' saves nothing outside
// Full Resolution except through the gamma slider's S key, and back in Full
// Resolution the saved image is whole.
TEST_F(TisRoadsTest, CameraModesOfTheImagingSource)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs().FileNumber(1).ShowSaveDialog(false).ShowPreviewAfterSave(false));
    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->CameraType, 2);
                  ASSERT_TRUE(WaitForPainting());
                  const double fullExposure = SetupAlt->AbVExposureSlider->Value();

                  ChooseMode(1);  // Fast Scan
                  EXPECT_EQ(TISCamera().videoFormat, "Y800 (1824x1216) [Binning 3x]");
                  ASSERT_TRUE(WaitForFrameShown());
                  const Picture fast = ShownView();
                  EXPECT_EQ(fast.width, 1824u);
                  EXPECT_EQ(fast.height, 1216u);
                  // The scene, whole and upright (its darkest corner is black
                  // at a sixth of the exposure).
                  const program::SceneMatch scene = MatchScene(fast, camsim::Sensor::TisLarge, 3);
                  EXPECT_EQ(scene.turn, Turn::None);
                  EXPECT_GT(scene.correlation, 0.9);
                  EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), fullExposure / 6, 0.0011);
                  ExpectSlidersOnTheCamera("Fast Scan");
                  EXPECT_FALSE(PressS());
                  EXPECT_TRUE(SavedFiles().empty());
                  // The gamma slider's S key is the one way to a snapshot here.
                  vcl::testing::UserKeyUp(SetupAlt->GammaVSlider, 0x53);
                  EXPECT_TRUE(WaitUntil([] { return SetupAlt->SnapLock == 0; }));
                  EXPECT_EQ(SavedFiles(), std::vector<std::string>{"Halvorn_1.tif"});

                  ChooseMode(2);  // HDR Scan
                  EXPECT_EQ(TISCamera().videoFormat, "Y800 (1824x1216) [Binning 3x]");
                  EXPECT_EQ(Capture->TISIntegrationMode.load(), 0);
                  EXPECT_TRUE(TISCamera().toneMapping);
                  EXPECT_TRUE(WaitForPainting());
                  EXPECT_NEAR(SetupAlt->AbVGainSlider->Value(), 22.5, 0.02);
                  EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 0.017, 1e-4);
                  ExpectSlidersOnTheCamera("HDR Scan");
                  EXPECT_FALSE(PressS());

                  ChooseMode(0);  // back to Full Resolution
                  EXPECT_EQ(TISCamera().videoFormat, "Y800 (5472x3648)");
                  EXPECT_FALSE(TISCamera().toneMapping);
                  EXPECT_NEAR(SetupAlt->AbVGainSlider->Value(), 20.0, 0.02);
                  ExpectSlidersOnTheCamera("Full Resolution");
                  ASSERT_TRUE(WaitForPainting());
                  ASSERT_TRUE(PressS());
                  CloseBox();
              }),
              0);
    const Picture binned = ReadImage("Halvorn_1.tif");
    ASSERT_TRUE(binned.Ok()) << binned.error;
    EXPECT_EQ(binned.width, 1824u);
    EXPECT_EQ(binned.height, 1216u);
    const Picture full = ReadImage("Halvorn_2.tif");
    ASSERT_TRUE(full.Ok()) << full.error;
    EXPECT_EQ(full.width, kTISWidth);
    EXPECT_EQ(full.height, kTISHeight);
    EXPECT_EQ(full.bitsPerSample, 8);
    ExpectLit(full, "Full Resolution again");
    EXPECT_EQ(SavedFiles(), (std::vector<std::string>{"Halvorn_1.tif", "Halvorn_2.tif"}));
}

// The same for a Ximea camera: each mode delivers frames of its own size,
// the exposure/gain trade lands on the camera, 's' saves nothing outside
// Full Resolution, and back there the saved image is whole.
TEST_F(TisRoadsTest, CameraModesOfTheXimeaCamera)
{
    UseCameras("ximea");
    // 0.4 s at 20 dB on the slider: HDR Scan trades exposure for gain.
    WritePrefs(DefaultPrefs().FileNumber(1).ShowSaveDialog(false).SavedExposureUs(400000).SavedGainTenths(200));
    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->CameraType, 1);
                  bool first = true;
                  struct Step {
                      int mode;
                      std::uint32_t width;
                      std::uint32_t height;
                  };
                  for (const Step s : {Step{1, 1632, 1092}, Step{2, 1224, 820}, Step{0, 4904, 3280},
                                       Step{2, 1224, 820}, Step{0, 4904, 3280}}) {
                      SCOPED_TRACE(s.mode);
                      ChooseMode(s.mode);
                      EXPECT_TRUE(WaitForViewOfSize(s.width, s.height)) << "no frame of the mode was shown";
                      const Picture view = ShownView();
                      EXPECT_EQ(view.width, s.width);
                      EXPECT_EQ(view.height, s.height);
                      ExpectSlidersOnTheCamera("after the switch");
                      if (first) {
                          // 0.4 s x 0.333 traded down to Fast Scan's 45 ms in three steps.
                          EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 0.0471, 0.0011);
                          EXPECT_NEAR(SetupAlt->AbVGainSlider->Value(), 29.6, 0.06);
                          EXPECT_EQ(SetupAlt->TradeSteps, 3u);
                          first = false;
                      }
                      if (s.mode != 0) {
                          EXPECT_FALSE(PressS());
                          EXPECT_TRUE(SavedFiles().empty());
                      }
                  }
                  // Full Resolution to HDR Scan at 0.4 s and 20 dB: two steps.
                  SetupAlt->AbVExposureSlider->SetValue(0.4);
                  SetupAlt->AbVGainSlider->SetValue(20.0);
                  ChooseMode(2);
                  EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 0.2, 0.0011);
                  EXPECT_NEAR(SetupAlt->AbVGainSlider->Value(), 26.2, 0.06);
                  EXPECT_EQ(SetupAlt->TradeSteps, 2u);
                  ExpectSlidersOnTheCamera("traded");
                  ChooseMode(0);
                  ASSERT_TRUE(WaitForViewOfSize(kXimeaWidth, kXimeaHeight));
                  ASSERT_TRUE(PressS());
                  CloseBox();
              }),
              0);
    const Picture tif = ReadImage("Halvorn_1.tif");
    ASSERT_TRUE(tif.Ok()) << tif.error;
    EXPECT_EQ(tif.width, kXimeaWidth);
    EXPECT_EQ(tif.height, kXimeaHeight);
    ExpectLit(tif, "Full Resolution again");
    EXPECT_EQ(SavedFiles(), std::vector<std::string>{"Halvorn_1.tif"});
}

// Pause and resume, then out of the program while live and while paused, by
// each way out: the camera is closed and nothing is left open.
TEST_F(TisRoadsTest, PauseResumeAndTheWaysOut)
{
    struct Case {
        const char* cameras;
        bool pausedAtExit;
        int way;  // 0 close box, 1 "Exit" in the menu, 2 the panel's "Exit"
    };
    // With both families attached, The Imaging Source is started first.
    const Case cases[] = {{"tis", false, 0},   {"tis", true, 0},   {"tis", true, 1},         {"tis", false, 2},
                          {"ximea", true, 0}, {"ximea", true, 1}, {"tis,ximea", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cameras) + (c.pausedAtExit ? ", paused" : ", live") + ", way " +
                     std::to_string(c.way));
        UseCameras(c.cameras);
        WritePrefs(DefaultPrefs());
        const bool tis = std::string(c.cameras).rfind("tis", 0) == 0;
        ASSERT_EQ(Run([&] {
                      ASSERT_EQ(Capture->CameraRunning, 1);
                      ASSERT_EQ(Capture->CameraType, tis ? 2 : 1);
                      // Frames come, stop while paused, and come again.
                      const auto flowing = [&] { return tis ? WaitForPainting() : WaitForFrameShown(); };
                      ASSERT_TRUE(flowing());
                      Click(SetupAlt->Panel4);
                      EXPECT_EQ(Capture->LivePaused, 1);
                      EXPECT_EQ(SetupAlt->Panel4->Caption(), "Resume Live");
                      if (tis) {
                          EXPECT_EQ(TISCamera().live, 2);
                      }
                      vcl::testing::Pump(300);
                      const std::uint64_t frozen = tis ? Painted() : FramesShown();
                      vcl::testing::Pump(300);
                      EXPECT_EQ(tis ? Painted() : FramesShown(), frozen);
                      Click(SetupAlt->Panel4);
                      EXPECT_EQ(Capture->LivePaused, 0);
                      EXPECT_EQ(Capture->Live, 1);
                      ASSERT_TRUE(flowing());
                      if (c.pausedAtExit)
                          Click(SetupAlt->Panel4);
                      LeaveBy(c.way);
                  }),
                  0);
        EXPECT_EQ(tissim::OpenDevices(), 0);
        EXPECT_EQ(tissim::LiveGrabbers(), 0);
        EXPECT_EQ(xisim::OpenHandles(), 0);
        EXPECT_EQ(camsim::DeadHandleCalls(), 0u);
    }
}

// ---- A start of The Imaging Source that fails ------------------------------------------

// What the operator can see of the windows a camera start arranges, one
// line per fact: every control of the control panel, the quick-preferences
// strip and the Preferences window (place, size, shown, enabled, caption,
// colours; slider ranges, values and scales; ticks; list items and choice),
// the windows' own place and limits, and the main menu's entries that a
// start hides.
void AddControlFacts(std::map<std::string, std::string>& facts, const std::string& at, TControl* c)
{
    auto put = [&](const std::string& what, const std::string& value) { facts[at + "." + what] = value; };
    put("bounds", std::to_string(c->Left()) + "," + std::to_string(c->Top()) + " " + std::to_string(c->Width()) +
                      "x" + std::to_string(c->Height()));
    put("visible", std::to_string(c->Visible()));
    put("enabled", std::to_string(c->Enabled()));
    put("caption", c->Caption());
    put("colour", std::to_string(c->Color()));
    put("font", std::to_string(c->Font()->Color()));
    put("limits", std::to_string(c->Constraints()->MinWidth()) + " " + std::to_string(c->Constraints()->MaxWidth()) +
                      " " + std::to_string(c->Constraints()->MinHeight()) + " " +
                      std::to_string(c->Constraints()->MaxHeight()));
    if (auto* box = dynamic_cast<TCheckBox*>(c))
        put("checked", std::to_string(box->Checked()));
    if (auto* list = dynamic_cast<TComboBox*>(c)) {
        std::string items;
        for (int i = 0; i < list->Items()->Count(); ++i)
            items += list->Items()->Strings(i) + "|";
        put("items", items);
        put("index", std::to_string(list->ItemIndex()));
    }
    if (auto* group = dynamic_cast<TRadioGroup*>(c))
        put("index", std::to_string(group->ItemIndex()));
    if (auto* slider = dynamic_cast<TAbVSlider*>(c)) {
        put("range", std::to_string(slider->DigitalFrom()) + ".." + std::to_string(slider->DigitalTo()) + " " +
                         std::to_string(slider->ValueFrom()) + ".." + std::to_string(slider->ValueTo()));
        put("value", std::to_string(slider->Value()));
        put("scale", std::to_string(slider->ScaleSteps()) + " " + slider->ScaleFormat());
        put("colours", std::to_string(slider->TrenchColor()) + " " + std::to_string(slider->ScaleColor()) + " " +
                           std::to_string(slider->BevelOuterColor()));
    }
    if (auto* parent = dynamic_cast<TWinControl*>(c)) {
        for (int i = 0; i < parent->ControlCount(); ++i) {
            TControl* child = parent->Controls(i);
            const std::string name = child->Name().empty() ? "#" + std::to_string(i) : child->Name();
            AddControlFacts(facts, at + "/" + name, child);
        }
    }
}

std::map<std::string, std::string> WindowFacts()
{
    std::map<std::string, std::string> facts;
    AddControlFacts(facts, "panel", SetupAlt);
    AddControlFacts(facts, "strip", QuickPref);
    AddControlFacts(facts, "preferences", PrefForm);
    for (TMenuItem* item : {Capture->Histogram1, Capture->Integration1})
        facts["menu." + item->Caption()] = std::to_string(item->Visible()) + std::to_string(item->Enabled());
    // The main window's view, and the HDR Control window the tall layout places.
    auto size = [](int w, int h) { return std::to_string(w) + "x" + std::to_string(h); };
    facts["view.bitmaps"] = size(BMFull->Width(), BMFull->Height()) + " " +
                            size(BMBinned->Width(), BMBinned->Height()) + " " +
                            size(BMFastROI->Width(), BMFastROI->Height());
    facts["view.image"] = std::to_string(Capture->Image1->Visible()) + " " +
                          size(Capture->Image1->Picture()->Width(), Capture->Image1->Picture()->Height());
    facts["view.camera panel"] = std::to_string(Capture->DMXPanel->Visible());
    facts["view.frame"] = size(static_cast<int>(Capture->ImageWidth), static_cast<int>(Capture->ImageHeight)) + " " +
                          std::to_string(Capture->BitDepth) + " bits";
    facts["tone window"] = std::to_string(WDRForm->Left()) + "," + std::to_string(WDRForm->Top()) + " " +
                           std::to_string(WDRForm->Visible());
    return facts;
}

// Where two sets of facts differ, as lines to print.
std::string Differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b)
{
    std::string out;
    for (const auto& [key, value] : a) {
        const auto other = b.find(key);
        if (other == b.end())
            out += key + ": " + value + " / (none)\n";
        else if (other->second != value)
            out += key + ": " + value + " / " + other->second + "\n";
    }
    for (const auto& [key, value] : b)
        if (a.find(key) == a.end())
            out += key + ": (none) / " + value + "\n";
    return out;
}

// With both cameras attached, a start of The Imaging Source that fails at
// any deciding step after it has begun to arrange the windows (its tall
// layout, its defaults and the stored values on the control panel) gives
// them back as it found them: the Ximea start that follows arranges them
// exactly as a plain Ximea run does (short layout, no "HDR..." or UV box,
// "x30" as stored, the stored 5 s on the slider), a typed 10 s gives 10 s,
// and the preferences file the close box writes is byte for byte a plain
// Ximea run's.
TEST_F(TisRoadsTest, AFailedStartOfTheImagingSourceLeavesNothingForTheXimeaStart)
{
    const program::PrefsFile prefs = DefaultPrefs()
                                         .SavedExposureUs(5'000'000)
                                         .ExpandExposureRange(true)
                                         .UseUVExposureValues(true)
                                         .ImageFormat(3)
                                         .PauseLiveOnSave(true)
                                         .ShowQuickPrefs(true)
                                         .ShowSaveDialog(false);
    // The road of every run: the windows as the start left them, then 10 s
    // typed into the exposure box.
    auto road = [this](std::map<std::string, std::string>& facts) {
        ASSERT_EQ(Capture->CameraType, 1);
        ASSERT_EQ(Capture->CameraRunning, 1);
        ASSERT_TRUE(WaitForFrameShown());
        facts = WindowFacts();
        EXPECT_FALSE(SetupAlt->HDRButton->Visible());
        EXPECT_FALSE(SetupAlt->UVExpValsCheckBox->Visible());
        EXPECT_TRUE(SetupAlt->CheckBox2->Checked());
        EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 5.0, 0.001);
        vcl::testing::UserEdit(SetupAlt->ExpEdit, "10");
        Click(SetupAlt->ExpEditButton);
        EXPECT_NEAR(SetupAlt->AbVExposureSlider->Value(), 10.0, 0.001);
        EXPECT_EQ(xisim::State().exposureUs, static_cast<int>(SetupAlt->AbVExposureSlider->Value() * 1e6));
        CloseBox();
    };

    UseCameras("ximea");
    WritePrefs(prefs);
    std::map<std::string, std::string> plain;
    ASSERT_EQ(Run([&] { road(plain); }), 0);
    const std::string plainFile = PrefsBytes();
    ASSERT_FALSE(plain.empty());

    struct Failure {
        const char* step;
        std::function<void()> make;
    };
    const Failure failures[] = {
        {"library", [] { tissim::FailCall("IC_InitLibrary", IC_ERROR); }},
        {"grabber", [] { tissim::FailCall("IC_CreateGrabber", 0); }},
        {"device", [] { tissim::FailCall("IC_OpenVideoCaptureDevice", IC_ERROR); }},
        {"live start", [] { tissim::FailCall("IC_StartLive", IC_ERROR, 1); }},
        {"grab thread", [] { RefuseGrabThreadStarts(1); }},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.step);
        UseCameras("tis,ximea");
        failure.make();
        WritePrefs(prefs);
        std::map<std::string, std::string> after;
        ASSERT_EQ(Run([&] { road(after); }), 0);
        RefuseGrabThreadStarts(0);
        EXPECT_EQ(Differences(plain, after), "") << "plain Ximea run / after the failed start";
        EXPECT_EQ(PrefsBytes(), plainFile);
        EXPECT_EQ(tissim::OpenDevices(), 0);
    }
}

}  // namespace
