#pragma once
// The preferences file of the station as a test or a benchmark writes and
// reads it: 41 lines in a fixed order. Needs nothing but the standard
// library, so that benchmarks can use it too.
#include <array>
#include <cstdint>
#include <string>

namespace program {

// The 41 lines of preferences.ini, in file order, with a named setter for
// each. A new PrefsFile holds the values the station writes for its
// built-in defaults (line 1, the image folder, is empty).
class PrefsFile {
public:
    static constexpr int kLines = 41;

    PrefsFile();
    // The built-in defaults with `imageFolder` and a well-exposed scene of
    // the simulated cameras: 0.1 s, 20 dB at the camera (16.4 dB on the
    // Ximea gain slider), gamma 1.0.
    static PrefsFile WellExposed(const std::string& imageFolder);
    // Lines split at LF, CR LF or CR; lines past the end stay empty.
    static PrefsFile Parse(const std::string& bytes);
    // The file's bytes: every line followed by `lineEnd`.
    std::string Bytes(const std::string& lineEnd = "\r\n") const;

    // Line n (1..41) as text.
    const std::string& Line(int n) const;
    PrefsFile& SetLine(int n, std::string text);

    PrefsFile& ImageFolder(const std::string& folder);      // 1
    PrefsFile& SaveType(int type);                           // 2
    PrefsFile& FilePrefix(const std::string& prefix);       // 3
    PrefsFile& FileNumber(std::uint32_t number);             // 4
    PrefsFile& AutoIncrement(bool on);                       // 5
    PrefsFile& ShowSaveDialog(bool on);                      // 6
    PrefsFile& PauseLiveOnSave(bool on);                     // 7
    PrefsFile& FlipVertical(bool on);                        // 8
    PrefsFile& FlipHorizontal(bool on);                      // 9
    PrefsFile& ExpandExposureRange(bool on);                 // 10 ("x30")
    PrefsFile& SavedExposureUs(std::uint32_t us);            // 11
    PrefsFile& SavedGainTenths(std::uint32_t tenths);        // 12 (control panel dB x 10)
    PrefsFile& SavedGammaThousandths(std::uint32_t thousandths);  // 13
    // 14: 0 "Monochrome 8 bit", 1 "Monochrome 16 bit", 2 "Raw 8 bit",
    // 3 "Raw 16 bit", 4 and 5 raw and monochrome 8 and 16 bit.
    PrefsFile& ImageFormat(std::uint32_t format);
    PrefsFile& HotPixelCorrection(bool on);                  // 15
    PrefsFile& FastFocusMode(std::uint32_t mode);            // 16
    PrefsFile& ViewGamma(bool on);                           // 17
    PrefsFile& ExposureHighlight(bool on);                   // 18
    PrefsFile& HighlightHigh(std::uint32_t value);           // 19
    PrefsFile& HighlightLow(std::uint32_t value);            // 20
    PrefsFile& SaveRawCopy(bool on);                         // 21
    PrefsFile& PreRecordFrames(int frames);                  // 22
    PrefsFile& MaxRecordSeconds(int seconds);                // 23
    PrefsFile& EnforceMaxRecordTime(bool on);                // 24
    PrefsFile& TimeLapseSkip(int frames);                    // 25
    PrefsFile& RotateView(bool on);                          // 26
    PrefsFile& ArchiveExport(bool available);                // 27 "Vexa" / "NOVexa"
    PrefsFile& ShowQuickPrefs(bool on);                      // 28
    PrefsFile& MaskComposite(bool on);                       // 29
    PrefsFile& ColorComPort(std::uint32_t port);             // 30
    PrefsFile& FastScanColorSave(bool on);                   // 31
    PrefsFile& ColorModuleEnabled(bool on);                  // 32
    PrefsFile& FastScanExposureMs(std::uint32_t ms);         // 33
    PrefsFile& ShowPreviewAfterSave(bool on);                // 34
    PrefsFile& PreviewAutoCloseMs(int ms);                   // 35
    // 36 to 39: the tone-mapping lines, always written as "0" (SetLine).
    PrefsFile& IntegrationName(const std::string& name);    // 40
    PrefsFile& UseUVExposureValues(bool on);                 // 41

private:
    PrefsFile& Set(int n, std::string text);
    PrefsFile& Flag(int n, bool on);
    std::array<std::string, kLines> lines_;
};

}  // namespace program
