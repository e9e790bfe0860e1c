// Roads of a save through the whole program where the station must keep its
// word: a disk that fills up between the raw copy and the image, the gain
// and exposure in the EXIF directory, and the quick preferences and the Preferences
// window telling what the next save writes.
#include "ProgramFixture.h"

#include <gmock/gmock.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "app/digitallumora.h"
#include "platform/vcl/Testing.h"
#include "support/FileBytes.h"
#include "support/ModalAnswers.h"
#include "support/SmallDisk.h"
#include "windows/IntegrationFrm.h"
#include "windows/PrefFrm.h"
#include "windows/QuickPrefFrm.h"
#include "windows/SetupAltForm.h"

namespace {

using program::Picture;
using program::ProgramFixture;
using program::kTISHeight;
using program::kTISWidth;
using program::kXimeaHeight;
using program::kXimeaWidth;
using vcl::ModalSeam;

class SaveRoadsTest : public ProgramFixture {
protected:
    void ExpectWholeFrame(const std::string& name, std::uint32_t width, std::uint32_t height, int bits)
    {
        ExpectWholeFrameIn(ImageFolder(), name, width, height, bits);
    }
    void ExpectWholeFrameIn(const std::filesystem::path& folder, const std::string& name, std::uint32_t width,
                            std::uint32_t height, int bits)
    {
        SCOPED_TRACE(name);
        const Picture tif = program::ReadTiff(folder / name);
        ASSERT_TRUE(tif.Ok()) << tif.error;
        EXPECT_EQ(tif.width, width);
        EXPECT_EQ(tif.height, height);
        EXPECT_EQ(tif.bitsPerSample, bits);
        ExpectLit(tif, name);
    }

    // Preferences under which 's' saves at once, numbered from `number`,
    // and the live view goes on: no dialog, no pause, no preview after it.
    program::PrefsFile SavingAtOnce(std::uint32_t number = 1) const
    {
        return DefaultPrefs().FileNumber(number).ShowSaveDialog(false).PauseLiveOnSave(false).ShowPreviewAfterSave(
            false);
    }

    // The image folder without what an earlier case saved.
    void ClearSaves()
    {
        for (const std::string& name : SavedFiles())
            std::filesystem::remove(ImageFolder() / name);
    }

    // Inside the road: the camera running and, on a Ximea camera, its frames
    // shown (the library of The Imaging Source paints its own).
    void WaitForTheCamera()
    {
        ASSERT_EQ(Capture->CameraRunning, 1);
        if (Capture->CameraType == 1) {
            ASSERT_TRUE(WaitForFrameShown());
        }
    }
};

// The raw copy fits on the disk, the image after it does not: the writer's
// message, the raw file complete, no trace of the image, and the number
// used (the quick preferences show the next). With room again the next 's'
// saves the next number whole, asking nothing.
TEST_F(SaveRoadsTest, ADiskFullAfterTheRawFileUsesTheNumberAndTheNextSaveIsWhole)
{
    // An 8-bit frame makes a file of a little over 16 MB.
    const std::uint64_t oneFile = std::uint64_t{kXimeaWidth} * kXimeaHeight;
    SmallDisk disk(ImageFolder(), oneFile * 3 / 2);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Error();
    // The image folder is the small disk, as this process reaches it.
    const std::filesystem::path images = disk.Path();
    UseCameras("ximea");
    WritePrefs(DefaultPrefs()
                   .ImageFolder(images.string())
                   .FileNumber(1)
                   .ShowSaveDialog(false)
                   .PauseLiveOnSave(false)
                   .SaveRawCopy(true)
                   .ShowQuickPrefs(true));

    ASSERT_EQ(Run([&] {
                  ASSERT_TRUE(WaitForFrameShown());
                  ModalSeam::ClearRecords();
                  ModalSeam::Push(MessageBoxOk());
                  ASSERT_TRUE(PressS());
                  EXPECT_EQ(ModalSeam::PendingAnswers(), 0u);
                  ASSERT_EQ(ModalSeam::Records().size(), 1u);
                  const String& said = ModalSeam::Records()[0].request.text;
                  EXPECT_NE(said.find("Halvorn_1.tif: No space left on device"), String::npos) << said;
                  EXPECT_EQ(FilesIn(images), std::vector<std::string>{"Halvorn_1_raw.tif"});
                  EXPECT_EQ(Capture->FileNumber, 2u);
                  EXPECT_EQ(QuickPref->SaveNumEdit->Text(), "2");
                  EXPECT_EQ(QuickPref->NextSaveLabel->Caption(), images.string() + "/Halvorn_2");

                  ASSERT_TRUE(disk.Resize(oneFile * 4)) << disk.Error();
                  ModalSeam::ClearRecords();
                  ASSERT_TRUE(WaitForFrameShown());
                  ASSERT_TRUE(PressS());
                  EXPECT_TRUE(ModalSeam::Records().empty());  // neither "already exists" nor the dialog
                  EXPECT_EQ(QuickPref->SaveNumEdit->Text(), "3");
                  CloseBox();
              }),
              0);
    EXPECT_EQ(FilesIn(images), (std::vector<std::string>{"Halvorn_1_raw.tif", "Halvorn_2.tif", "Halvorn_2_raw.tif"}));
    for (const char* name : {"Halvorn_1_raw.tif", "Halvorn_2.tif", "Halvorn_2_raw.tif"})
        ExpectWholeFrameIn(images, name, kXimeaWidth, kXimeaHeight, 8);
    // Nothing reached the folder under the disk.
    EXPECT_TRUE(SavedFiles().empty());
    EXPECT_EQ(WrittenPrefs().Line(4), "3");
}

// A RATIONAL entry of the EXIF directory as it lies in the file: the
// numerator and denominator, read without libtiff, whose own reading hands
// out a float (in which 13421773/134217728 and 1/10 are the same 0.1).
// Classic little-endian TIFF, as the station writes it; {0, 0} when the
// entry is not there.
std::pair<std::uint32_t, std::uint32_t> ExifRational(const std::filesystem::path& file, std::uint16_t tag)
{
    const std::vector<std::uint8_t> bytes = testsupport::FileBytes(file);
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return at + 2 <= bytes.size() ? bytes[at] | bytes[at + 1] << 8 : 0;
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return at + 4 <= bytes.size() ? u16(at) | u16(at + 2) << 16 : 0;
    };
    // The entry `wanted` of the directory at `ifd`: its value field's offset.
    auto find = [&](std::size_t ifd, std::uint16_t wanted) -> std::size_t {
        const std::uint32_t count = u16(ifd);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t entry = ifd + 2 + 12 * std::size_t{i};
            if (u16(entry) == wanted)
                return entry;
        }
        return 0;
    };
    if (bytes.size() < 8 || bytes[0] != 'I' || u16(2) != 42)
        return {0, 0};
    const std::size_t exifEntry = find(u32(4), TIFFTAG_EXIFIFD);
    if (!exifEntry)
        return {0, 0};
    const std::size_t entry = find(u32(exifEntry + 8), tag);
    if (!entry || u16(entry + 2) != TIFF_RATIONAL || u32(entry + 4) != 1)
        return {0, 0};
    const std::size_t value = u32(entry + 8);
    return {u32(value), u32(value + 4)};
}

// The gain on the control panel is the slider's float on its step (2 dB on
// the Ximea slider is 2.0000009); the file holds it as the panel shows it,
// and the slider's exposure to the microsecond the camera works in (the
// slider snaps the stored exposure to its step; the float of 0.1 s would
// otherwise be written as 13421773/134217728).
// The two families differ in their slider's steps and in the save behind
// 's': the Ximea frame, or a snapshot of The Imaging Source.
TEST_F(SaveRoadsTest, TheExifGainAndExposureAreTheValuesAsShown)
{
    struct Case {
        const char* cameras;
        std::uint32_t gainTenths;
        const char* shown;
        std::uint32_t hundredths;  // the shown gain over 100
        std::uint32_t exposureUs;  // stored; the slider snaps it to its step
    };
    const Case cases[] = {
        {"ximea", 20, "2.00", 200, 100000},
        {"ximea", 164, "16.40", 1640, 250000},
        {"tis", 123, "12.29", 1229, 100000},
        {"tis", 200, "20.00", 2000, 50000},
    };
    std::uint32_t number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cameras) + " " + c.shown);
        UseCameras(c.cameras);
        WritePrefs(SavingAtOnce(number).SavedGainTenths(c.gainTenths).SavedExposureUs(c.exposureUs));
        std::uint64_t sliderUs = 0;
        ASSERT_EQ(Run([&] {
                      ASSERT_NO_FATAL_FAILURE(WaitForTheCamera());
                      EXPECT_EQ(SetupAlt->GainEdit->Text(), c.shown);
                      const double seconds = static_cast<float>(SetupAlt->AbVExposureSlider->Value());
                      sliderUs = static_cast<std::uint64_t>(std::llround(seconds * 1e6));
                      EXPECT_NEAR(seconds, c.exposureUs / 1e6, 0.0011) << "the slider's step";
                      ASSERT_TRUE(PressS());
                      CloseBox();
                  }),
                  0);
        const std::filesystem::path file = ImageFolder() / ("Halvorn_" + std::to_string(number++) + ".tif");
        const auto [gainNum, gainDen] = ExifRational(file, EXIFTAG_GAINCONTROL);
        ASSERT_NE(gainDen, 0u) << "no GainControl RATIONAL";
        EXPECT_TRUE(100 % gainDen == 0 && gainNum * (100 / gainDen) == c.hundredths)
            << "gain " << gainNum << "/" << gainDen << " written for " << c.shown;
        const auto [expNum, expDen] = ExifRational(file, EXIFTAG_EXPOSURETIME);
        ASSERT_NE(expDen, 0u) << "no ExposureTime RATIONAL";
        EXPECT_TRUE(1000000 % expDen == 0 && std::uint64_t{expNum} * (1000000 / expDen) == sliderUs)
            << "exposure " << expNum << "/" << expDen << " written for " << sliderUs << " us";
    }
}

// What the strip and the raw file's hint say is what 's' writes: on a
// Ximea camera the raw copy and its hint; on the camera of The Imaging
// Source, whose snapshots write none, neither, though the setting is left
// from a Ximea session. A text typed into the bit-depth box that names no
// item hides the hint on either family, and the save then writes the plain
// 8-bit file alone.
// Alt+S in the main window is a menu key, not the save key: nothing is
// saved, no dialog or box comes, and 's' then saves as ever.
TEST_F(SaveRoadsTest, AltSInTheMainWindowSavesNothing)
{
    for (const char* cameras : {"ximea", "tis"}) {
        SCOPED_TRACE(cameras);
        ClearSaves();
        UseCameras(cameras);
        WritePrefs(SavingAtOnce());
        ASSERT_EQ(Run([&] {
                      ASSERT_NO_FATAL_FAILURE(WaitForTheCamera());
                      vcl::testing::UserActivate(Capture);
                      const std::size_t asked = ModalSeam::Records().size();
                      for (const TShiftState shift : {TShiftState{ssAlt}, TShiftState{ssAlt, ssShift}}) {
                          const char ch = shift.Contains(ssShift) ? 'S' : 's';
                          vcl::testing::UserKeyDown(Capture, 'S', shift, ch);
                          EXPECT_EQ(SetupAlt->SnapLock, 0) << "Alt+" << ch << " took the snap lock";
                          vcl::testing::UserKeyUp(Capture, 'S', shift);
                      }
                      vcl::testing::Pump(100);
                      EXPECT_THAT(SavedFiles(), ::testing::IsEmpty());
                      EXPECT_EQ(ModalSeam::Records().size(), asked) << "Alt+S opened a dialog or box";
                      ASSERT_TRUE(PressS());
                      CloseBox();
                  }),
                  0);
        EXPECT_EQ(SavedFiles(), std::vector<std::string>{"Halvorn_1.tif"});
    }
}

TEST_F(SaveRoadsTest, TheStripAndTheHintSayWhatTheNextSaveWrites)
{
    struct Case {
        const char* cameras;
        const char* strip;  // Mono 16 with the raw copy set
        bool hint;
        std::vector<std::string> files;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {"ximea", "tif 16-bit Mono and Raw", true, {"Halvorn_1.tif", "Halvorn_1_raw.tif"}, kXimeaWidth, kXimeaHeight},
        {"tis", "tif 16-bit Mono", false, {"Halvorn_1.tif"}, kTISWidth, kTISHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cameras);
        ClearSaves();
        UseCameras(c.cameras);
        WritePrefs(SavingAtOnce().ImageFormat(1).SaveRawCopy(true).ShowQuickPrefs(true));
        ASSERT_EQ(Run([&] {
                      ASSERT_NO_FATAL_FAILURE(WaitForTheCamera());
                      const bool ximea = Capture->CameraType == 1;
                      ASSERT_TRUE(QuickPref->Visible());
                      EXPECT_EQ(QuickPref->SaveFormatLabel->Caption(), c.strip);
                      ASSERT_TRUE(PressS());
                      EXPECT_EQ(SavedFiles(), c.files);

                      bool hintAtShow = !c.hint;
                      bool hintTyped = true;
                      UsePreferences(
                          [&] {
                              hintAtShow = PrefForm->WarnText2->Visible();
                              vcl::testing::UserEdit(PrefForm->FormatBox, "12 bit");
                              hintTyped = PrefForm->WarnText2->Visible();
                          },
                          true);
                      EXPECT_EQ(hintAtShow, c.hint);
                      EXPECT_FALSE(hintTyped);
                      EXPECT_EQ(QuickPref->SaveFormatLabel->Caption(), "tif 8-bit Mono");
                      if (ximea) {
                          // The frames the camera now gives are 8-bit.
                          ASSERT_TRUE(WaitUntil([] { return Capture->FrameImage.frm == XI_MONO8; }));
                          ASSERT_TRUE(WaitForFrameShown());
                      }
                      ASSERT_TRUE(PressS());
                      CloseBox();
                  }),
                  0);
        std::vector<std::string> files = c.files;
        files.push_back("Halvorn_2.tif");
        EXPECT_EQ(SavedFiles(), files);
        for (const std::string& name : c.files)
            ExpectWholeFrame(name, c.width, c.height, 16);
        ExpectWholeFrame("Halvorn_2.tif", c.width, c.height, 8);
        EXPECT_EQ(WrittenPrefs().Line(14), "0");
        EXPECT_EQ(WrittenPrefs().Line(21), "0");
    }
}

// What the strip says the next 's' writes, read back: the bit depth and
// whether a raw file comes with it.
struct StripSays {
    int bits = 0;
    bool raw = false;
};

StripSays ReadStrip(const String& text)
{
    StripSays says;
    says.bits = text.find("16-bit") != String::npos ? 16 : 8;
    const String raw = " and Raw";
    says.raw = text.size() >= raw.size() && text.compare(text.size() - raw.size(), raw.size(), raw) == 0;
    return says;
}

// While an integrated image exists, 's' saves it as the 8-bit picture it is
// (with its raw copy when that is set, also on The Imaging Source, whose
// snapshots have none): the strip says so from the first integrated frame,
// keeps saying so after an undo, and once a reset has taken the image away
// says the camera's format again. Each time the files 's' then writes are
// read back with libtiff and held to what the strip said.
TEST_F(SaveRoadsTest, TheStripSaysWhatTheNextSaveWritesWhileAnIntegratedImageExists)
{
    struct Case {
        const char* cameras;
        std::uint32_t format;
        bool rawCopy;
        const char* before;      // the strip before integrating
        const char* integrated;  // while an integrated image exists
    };
    const Case cases[] = {
        {"ximea", 0, false, "tif 8-bit Mono", "tif 8-bit Mono"},
        {"ximea", 1, true, "tif 16-bit Mono and Raw", "tif 8-bit Mono and Raw"},
        {"tis", 0, false, "tif 8-bit Mono", "tif 8-bit Mono"},
        {"tis", 1, true, "tif 16-bit Mono", "tif 8-bit Mono and Raw"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.cameras) + (k.format == 1 ? " 16-bit" : " 8-bit"));
        ClearSaves();
        UseCameras(k.cameras);
        WritePrefs(SavingAtOnce().ImageFormat(k.format).SaveRawCopy(k.rawCopy).ShowQuickPrefs(true));
        // What each 's' wrote, against what the strip said just before it.
        std::vector<std::pair<std::uint32_t, StripSays>> saves;
        auto save = [&] {
            saves.emplace_back(Capture->FileNumber, ReadStrip(QuickPref->SaveFormatLabel->Caption()));
            ASSERT_TRUE(PressS());
        };
        ASSERT_EQ(Run([&] {
                      ASSERT_NO_FATAL_FAILURE(WaitForTheCamera());
                      const bool ximea = Capture->CameraType == 1;
                      ASSERT_TRUE(QuickPref->Visible());
                      EXPECT_EQ(QuickPref->SaveFormatLabel->Caption(), k.before);

                      Click(SetupAlt->Panel2);  // "Start Integration"
                      ASSERT_TRUE(WaitUntil([] { return Capture->IntegratedImagePresent != 0; }));
                      EXPECT_EQ(QuickPref->SaveFormatLabel->Caption(), k.integrated);
                      ASSERT_TRUE(WaitUntil([] { return Integration->FrameCount >= 2; }));
                      Click(SetupAlt->Panel2);  // pause: the sum stays
                      if (ximea) {
                          // Undo takes a frame back, not the image.
                          Choose(Capture->Integration1);
                          ASSERT_TRUE(Integration->Visible());
                          Click(Integration->Panel3);  // "Subtract Last Frame"
                          EXPECT_EQ(QuickPref->SaveFormatLabel->Caption(), k.integrated);
                      }
                      save();

                      Click(SetupAlt->Panel5);  // "Reset Integration": the image is gone
                      EXPECT_EQ(Capture->IntegratedImagePresent, 0);
                      EXPECT_EQ(QuickPref->SaveFormatLabel->Caption(), k.before);
                      if (ximea) {
                          ASSERT_TRUE(WaitForFrameShown());
                      }
                      save();
                      CloseBox();
                  }),
                  0);
        ASSERT_EQ(saves.size(), 2u);
        std::vector<std::string> expected;
        for (const auto& [number, says] : saves) {
            const std::string base = "Halvorn_" + std::to_string(number);
            SCOPED_TRACE(base);
            const Picture main = ReadImage(base + ".tif");
            ASSERT_TRUE(main.Ok()) << main.error;
            EXPECT_EQ(main.bitsPerSample, says.bits);
            expected.push_back(base + ".tif");
            if (says.raw) {
                const Picture raw = ReadImage(base + "_raw.tif");
                ASSERT_TRUE(raw.Ok()) << raw.error;
                EXPECT_EQ(raw.bitsPerSample, says.bits);
                expected.push_back(base + "_raw.tif");
            }
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(SavedFiles(), expected);  // nothing the strip did not say
    }
}

}  // namespace
