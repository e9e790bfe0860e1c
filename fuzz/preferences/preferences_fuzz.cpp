// The preferences file's reader and writer. Whatever a file holds: reading
// it, writing the values out and reading that again gives the same file;
// the written file has 41 lines ending in CR LF and no other line break;
// and the clamps, forced values and image-format rules hold after each read.
//
// The first byte of an input chooses the camera family the file is read
// for (odd: Ximea, even: The Imaging Source); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/PreferencesFile.h"

namespace {

// The members the file holds, named as the main window names them, with
// its built-in values.
struct Prefs {
    // Before each read this is overwritten with the family that the input's first byte picks.
    // Family 2 is the one whose formats stop at 1 and whose TISSixteenBit must follow the format.
    std::int32_t CameraType = 2;
    std::string ImageFolder = "/home/operator/Halvorn_Images";
    std::int32_t SaveType = 0;
    std::string FilePrefix = "Halvorn_";
    std::uint32_t FileNumber = 0;
    std::uint8_t AutoIncrement = 1;
    std::uint8_t ShowSaveDialog = 1;
    std::uint8_t PauseLiveOnSave = 1;
    std::uint8_t FlipVertical = 0;
    std::uint8_t FlipHorizontal = 0;
    std::uint8_t ExpandExposureRange = 0;
    std::uint32_t SavedExposure = 400000;
    std::uint32_t SavedGain = 20;
    std::uint32_t SavedGamma = 0;
    std::uint32_t ImageFormat = 0;
    std::uint8_t TISSixteenBit = 0;
    std::uint8_t SaveRawCopy = 0;
    std::uint8_t HotPixelCorrection = 1;
    std::uint32_t FastFocusMode = 0;
    std::uint8_t ViewGamma = 1;
    std::uint8_t ExposureHighlight = 0;
    std::uint32_t HighlightHigh = 224;
    std::uint32_t HighlightLow = 32;
    std::int32_t PreRecordFrames = 0;
    std::int32_t MaxRecordSeconds = 600;
    std::uint8_t EnforceMaxRecordTime = 0;
    std::int32_t TimeLapseSkip = 0;
    std::uint8_t RotateView = 0;
    std::uint8_t ArchiveExportAvailable = 1;
    std::uint8_t ExportOnSave = 0;
    std::uint8_t ShowQuickPrefs = 0;
    std::uint8_t MaskComposite = 1;
    std::uint32_t ColorComPort = 4;
    std::uint8_t FastScanColorSave = 0;
    std::uint8_t ColorModuleEnabled = 0;
    std::uint32_t FastScanExposureMs = 45;
    // After every read this must equal FastScanExposureMs.
    std::int32_t FastScanExposure = 45;
    std::uint8_t ShowPreviewAfterSave = 1;
    std::int32_t PreviewAutoCloseMs = 0;
    std::uint8_t ToneMappingEnabled = 0;
    std::uint8_t ShowToneMappingWindow = 0;
    std::uint8_t ToneMappingAuto = 0;
    std::int32_t ToneMappingIntensity = 1;
    // Whatever the file holds, a read must leave this word as it is here.
    std::string IntegrationName = "Integration";
    std::uint8_t UseUVExposureValues = 0;
};

void Require(bool holds, const char* property)
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

bool IsFlag(std::uint8_t v)
{
    return v == 0 || v == 1;
}

// Checks what every read must leave in the members, whatever the file held: forced values, ranges,
// the format's rules for each family, and flags that are 0 or 1.
void RequireRules(const Prefs& p)
{
    Require(p.HotPixelCorrection == 1 && p.MaskComposite == 1, "forced on");
    Require(p.ToneMappingEnabled == 0 && p.ShowToneMappingWindow == 0 && p.ToneMappingAuto == 0, "forced off");
    Require(p.PreRecordFrames >= 0 && p.PreRecordFrames <= 40, "PreRecordFrames 0..40");
    Require(p.MaxRecordSeconds >= 0 && p.MaxRecordSeconds <= 86399, "MaxRecordSeconds 0..86399");
    Require(p.TimeLapseSkip >= 0 && p.TimeLapseSkip <= 100, "TimeLapseSkip 0..100");
    Require(p.FastScanExposureMs >= 25 && p.FastScanExposureMs <= 200, "FastScanExposureMs 25..200");
    Require(p.FastScanExposure == static_cast<std::int32_t>(p.FastScanExposureMs), "FastScanExposure copies line 33");
    Require(p.PreviewAutoCloseMs >= 0 && p.PreviewAutoCloseMs <= 10000, "PreviewAutoCloseMs 0..10000");
    // Family 2 allows formats 0 and 1, and any other family allows 0 to 3. For example, format 3
    // passes for family 1 but fails for family 2.
    Require(p.ImageFormat <= (p.CameraType == 2 ? 1u : 3u), "image format within the family's formats");
    if (p.CameraType == 2)
        Require(p.TISSixteenBit == (p.ImageFormat == 1 ? 1 : 0), "TISSixteenBit follows the format");
    // In either family, ViewGamma must be 1 exactly when the format is 0 or 1, so format 2 needs
    // it at 0.
    Require(p.ViewGamma == (p.ImageFormat <= 1 ? 1 : 0), "ViewGamma follows the format");
    Require(p.IntegrationName == "Integration", "the integration word is the system's own");
    for (std::uint8_t flag :
         {p.AutoIncrement, p.ShowSaveDialog, p.PauseLiveOnSave, p.FlipVertical, p.FlipHorizontal,
          p.ExpandExposureRange, p.SaveRawCopy, p.ExposureHighlight, p.EnforceMaxRecordTime, p.RotateView,
          p.ArchiveExportAvailable, p.ShowQuickPrefs, p.FastScanColorSave, p.ColorModuleEnabled,
          p.ShowPreviewAfterSave, p.UseUVExposureValues})
        Require(IsFlag(flag), "flags are 0 or 1");
}

// Counts CR LF pairs and rejects a CR with no LF after it and an LF with no CR before it. Skipping
// the LF of each pair keeps it from being seen as a bare one. For example, "a\r\nb\r\n" counts 2
// lines.
void RequireShape(const std::string& file)
{
    int lines = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\r') {
            Require(i + 1 < file.size() && file[i + 1] == '\n', "CR only before LF");
            ++lines;
            ++i;
        } else {
            Require(file[i] != '\n', "LF only after CR");
        }
    }
    // The count alone would let text follow the last CR LF; ends_with rejects that.
    Require(lines == PreferencesFile::kLineCount && file.ends_with("\r\n"), "41 lines, each ending in CR LF");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte is the family, so the file is size - 1 bytes. The zero check comes first
    // because size - 1 would wrap for an empty input.
    if (size == 0 || size - 1 > PreferencesFile::kMaxBytes)
        return 0;  // a larger file is never read
    // For example, a first byte of 0x05 reads for family 1 and 0x04 reads for family 2.
    const int cameraType = (data[0] & 1) ? 1 : 2;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    Prefs first;
    first.CameraType = cameraType;
    // The effects count these, so each can be checked to fire once per read.
    int formatSettled = 0;
    int highlightsRead = 0;
    PreferencesFile::ReadEffects effects;
    effects.imageFormatSettled = [&] {
        ++formatSettled;
        // The callback sees the members partway through the read, so this checks that the format
        // already lies within 0..3 when the effect fires.
        Require(first.ImageFormat <= 3, "the format is settled before its effect");
    };
    effects.highlightLimitsRead = [&] { ++highlightsRead; };
    PreferencesFile::Reader in(text);
    PreferencesFile::Read(in, first, effects);
    Require(formatSettled == 1 && highlightsRead == 1, "each effect once per read");
    RequireRules(first);

    // Written from the members of the first read; its shape is checked before it is read back.
    const std::string written = PreferencesFile::Write(first);
    RequireShape(written);

    Prefs second;
    // The same family as the first read, so the family rules agree on both sides.
    second.CameraType = cameraType;
    PreferencesFile::Reader again(written);
    PreferencesFile::Read(again, second);
    // Any line the reader could not parse would be listed by Unreadable. A written file must have
    // none of these and exactly kLineCount lines.
    Require(again.LineCount() == PreferencesFile::kLineCount && again.Unreadable().empty(),
            "every line of a written file reads back");
    RequireRules(second);
    // The second write must match the first byte for byte, so writing then reading the file
    // changes nothing.
    Require(PreferencesFile::Write(second) == written, "load, save, load gives the same file");
    return 0;
}
