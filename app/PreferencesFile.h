#pragma once
// The preferences file as text: 41 values, one a line, in a fixed order,
// with no keys. Free of windows: the main window reads and writes its own
// members through it, so the rules below are the only copy of the format.
//
// Each value is read from its own line, so a value that cannot be read
// costs only that line: its member keeps what it held and every other line
// is still taken. Numbers are read in the C locale and saturate at their
// type's limits. Lines may end in CR LF, LF or CR alone; the file is written
// with CR LF, and a text value is written without CR or LF so that it
// cannot split the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ImageFormatItem.h"

namespace PreferencesFile {

constexpr int kLineCount = 41;
// Anything larger is not a preferences file and is not read at all.
constexpr std::size_t kMaxBytes = 64 * 1024;

class Reader {
public:
    // `text` must outlive the reader.
    explicit Reader(std::string_view text);

    // Each reads line `line` (1-based) in its form into `out`; false, with
    // `out` as it was, when the file has no such line or the line does not
    // hold the form (which Unreadable then lists).
    // The whole line, blanks included.
    bool Text(int line, std::string& out);
    // A number, then nothing or blanks and anything: "12 ms" is 12, "12ms"
    // and "twelve" are unreadable; "-5" is 0 as unsigned.
    bool Signed(int line, std::int32_t& out);
    bool Unsigned(int line, std::uint32_t& out);
    // "0" or "1" as a number.
    bool Flag(int line, std::uint8_t& out);
    // The first blank-separated word; an empty line gives an empty word.
    bool Word(int line, std::string& out);

    // The lines the file has, at most kLineCount.
    int LineCount() const { return static_cast<int>(lines_.size()); }
    // Lines present whose value could not be read, in the order tried.
    const std::vector<int>& Unreadable() const { return unreadable_; }

private:
    const std::string_view* Line(int line) const;
    template <class T>
    bool Number(int line, T& out);
    bool Fail(int line);

    std::vector<std::string_view> lines_;
    std::vector<int> unreadable_;
};

class Writer {
public:
    // Each appends one line with its CR LF.
    void Text(std::string_view text);  // CR and LF left out
    void Signed(std::int32_t value);
    void Unsigned(std::uint32_t value);
    void Flag(std::uint8_t value);  // "1" for any non-zero value
    const std::string& Bytes() const { return out_; }

private:
    std::string out_;
};

// What reading does beyond storing values, each at its place in line order.
struct ReadEffects {
    std::function<void()> imageFolderRead;     // after line 1
    std::function<void()> imageFormatSettled;  // after the image-format rules of line 14
    std::function<void()> highlightLimitsRead; // after line 20, whether or not 19 and 20 were read
};

// Reads the 41 values into the members of the same names of `t` (the main
// window, or any record with those members; `CameraType` is read, not
// set), with the rules each line brings, in line order. The rules run
// whether or not their line could be read.
template <class Target>
void Read(Reader& in, Target& t, const ReadEffects& effects = {})
{
    const auto run = [](const std::function<void()>& f) {
        if (f)
            f();
    };

    if (in.Text(1, t.ImageFolder))
        run(effects.imageFolderRead);
    in.Signed(2, t.SaveType);
    in.Text(3, t.FilePrefix);
    in.Unsigned(4, t.FileNumber);
    in.Flag(5, t.AutoIncrement);
    in.Flag(6, t.ShowSaveDialog);
    in.Flag(7, t.PauseLiveOnSave);
    in.Flag(8, t.FlipVertical);
    in.Flag(9, t.FlipHorizontal);
    in.Flag(10, t.ExpandExposureRange);
    in.Unsigned(11, t.SavedExposure);
    in.Unsigned(12, t.SavedGain);
    in.Unsigned(13, t.SavedGamma);

    in.Unsigned(14, t.ImageFormat);
    // Only a Ximea camera offers the raw formats.
    if (t.CameraType == 2 && t.ImageFormat > 1)
        t.ImageFormat = 0;
    // The 16-bit choice of The Imaging Source follows a monochrome format.
    if (t.ImageFormat == 0 || t.ImageFormat == 1)
        t.TISSixteenBit = t.ImageFormat == 1 ? 1 : 0;
    SplitRawCopyItem(t.ImageFormat, t.SaveRawCopy);
    run(effects.imageFormatSettled);

    in.Flag(15, t.HotPixelCorrection);
    t.HotPixelCorrection = 1;
    in.Unsigned(16, t.FastFocusMode);
    in.Flag(17, t.ViewGamma);
    t.ViewGamma = (t.ImageFormat == 0 || t.ImageFormat == 1) ? 1 : 0;
    in.Flag(18, t.ExposureHighlight);
    in.Unsigned(19, t.HighlightHigh);
    in.Unsigned(20, t.HighlightLow);
    run(effects.highlightLimitsRead);
    in.Flag(21, t.SaveRawCopy);
    in.Signed(22, t.PreRecordFrames);
    t.PreRecordFrames = std::clamp(t.PreRecordFrames, 0, 40);
    in.Signed(23, t.MaxRecordSeconds);
    t.MaxRecordSeconds = std::clamp(t.MaxRecordSeconds, 0, 86399);
    in.Flag(24, t.EnforceMaxRecordTime);
    in.Signed(25, t.TimeLapseSkip);
    t.TimeLapseSkip = std::clamp(t.TimeLapseSkip, 0, 100);
    in.Flag(26, t.RotateView);

    std::string archive;
    if (in.Word(27, archive)) {
        if (archive == "Vexa") {
            t.ArchiveExportAvailable = 1;
            t.ExportOnSave = t.SaveType == 1 ? 1 : 0;
        } else {
            t.ArchiveExportAvailable = 0;
        }
    }

    in.Flag(28, t.ShowQuickPrefs);
    in.Flag(29, t.MaskComposite);
    t.MaskComposite = 1;
    in.Unsigned(30, t.ColorComPort);
    in.Flag(31, t.FastScanColorSave);
    in.Flag(32, t.ColorModuleEnabled);
    in.Unsigned(33, t.FastScanExposureMs);
    t.FastScanExposureMs = std::clamp(t.FastScanExposureMs, std::uint32_t{25}, std::uint32_t{200});
    t.FastScanExposure = static_cast<std::int32_t>(t.FastScanExposureMs);
    in.Flag(34, t.ShowPreviewAfterSave);
    in.Signed(35, t.PreviewAutoCloseMs);
    t.PreviewAutoCloseMs = std::clamp(t.PreviewAutoCloseMs, 0, 10000);
    // Tone mapping always starts off.
    in.Flag(36, t.ToneMappingEnabled);
    t.ToneMappingEnabled = 0;
    in.Flag(37, t.ShowToneMappingWindow);
    t.ShowToneMappingWindow = 0;
    in.Flag(38, t.ToneMappingAuto);
    t.ToneMappingAuto = 0;
    in.Signed(39, t.ToneMappingIntensity);

    // The integration word is the system's own: a short text from the file
    // restores it, a longer one is not taken over.
    std::string name;
    if (in.Text(40, name) && name.size() < 4)
        t.IntegrationName = "Integration";
    in.Flag(41, t.UseUVExposureValues);
}

// The file's 41 lines from the members of the same names of `s`.
template <class Source>
std::string Write(const Source& s)
{
    Writer out;
    out.Text(s.ImageFolder);                   // 1
    out.Signed(s.SaveType);                    // 2
    out.Text(s.FilePrefix);                    // 3
    out.Unsigned(s.FileNumber);                // 4
    out.Flag(s.AutoIncrement);                 // 5
    out.Flag(s.ShowSaveDialog);                // 6
    out.Flag(s.PauseLiveOnSave);               // 7
    out.Flag(s.FlipVertical);                  // 8
    out.Flag(s.FlipHorizontal);                // 9
    out.Flag(s.ExpandExposureRange);           // 10
    out.Unsigned(s.SavedExposure);             // 11
    out.Unsigned(s.SavedGain);                 // 12
    out.Unsigned(s.SavedGamma);                // 13
    out.Unsigned(s.ImageFormat);               // 14
    out.Flag(s.HotPixelCorrection);            // 15
    out.Unsigned(s.FastFocusMode);             // 16
    out.Flag(s.ViewGamma);                     // 17
    out.Flag(s.ExposureHighlight);             // 18
    out.Unsigned(s.HighlightHigh);             // 19
    out.Unsigned(s.HighlightLow);              // 20
    out.Flag(s.SaveRawCopy);                   // 21
    out.Signed(s.PreRecordFrames);             // 22
    out.Signed(s.MaxRecordSeconds);            // 23
    out.Flag(s.EnforceMaxRecordTime);          // 24
    out.Signed(s.TimeLapseSkip);               // 25
    out.Flag(s.RotateView);                    // 26
    out.Text(s.ArchiveExportAvailable ? "Vexa" : "NOVexa");  // 27
    out.Flag(s.ShowQuickPrefs);                // 28
    out.Flag(s.MaskComposite);                 // 29
    out.Unsigned(s.ColorComPort);              // 30
    out.Flag(s.FastScanColorSave);             // 31
    out.Flag(s.ColorModuleEnabled);            // 32
    out.Unsigned(s.FastScanExposureMs);        // 33
    out.Flag(s.ShowPreviewAfterSave);          // 34
    out.Signed(s.PreviewAutoCloseMs);          // 35
    // 36 to 39: tone mapping starts off, at intensity 0.
    for (int line = 36; line <= 39; ++line)
        out.Text("0");
    out.Text(s.IntegrationName);               // 40
    out.Flag(s.UseUVExposureValues);           // 41
    return out.Bytes();
}

}  // namespace PreferencesFile
