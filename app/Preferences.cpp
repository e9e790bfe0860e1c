// The preferences file: 41 values, one per line, in a fixed order, with no
// keys. Numbers are read and written in the C locale whatever the user's;
// the file is written with CR LF line ends and read with LF or CR LF.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/digitallumora.h"
#include "windows/SetupAltForm.h"

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the file's values in order as one stream. Text values take a whole
// line; every other value is the next whitespace-separated item. Once a
// value cannot be read as its form, no later value is taken from the file:
// each read then fails and leaves its target as it was.
class PrefsReader {
public:
    explicit PrefsReader(std::string text) : text_(std::move(text)) {}

    bool Line(String& out)
    {
        if (failed_ || pos_ >= text_.size())
            return Fail();
        const std::size_t start = pos_;
        const std::size_t end = text_.find('\n', pos_);
        std::size_t stop = end == std::string::npos ? text_.size() : end;
        pos_ = end == std::string::npos ? text_.size() : end + 1;
        if (stop > start && text_[stop - 1] == '\r')
            --stop;
        out.assign(text_, start, stop - start);
        return true;
    }

    bool Signed(std::int32_t& out) { return Number(out); }
    bool Unsigned(std::uint32_t& out) { return Number(out); }

    bool Flag(std::uint8_t& out)
    {
        std::uint32_t v = 0;
        if (!Number(v))
            return false;
        if (v > 1)
            return Fail();
        out = static_cast<std::uint8_t>(v);
        return true;
    }

    // One word from the next line: the rest of the current line is passed
    // over, then blanks; an empty line gives an empty word, and whatever
    // follows the word on its line is passed over too. Reading the word
    // within its own line keeps a blank line from shifting the later values.
    bool Word(String& out)
    {
        if (failed_)
            return false;
        SkipRestOfLine();
        if (pos_ >= text_.size())
            return Fail();
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
            ++pos_;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !IsSpace(text_[pos_]))
            ++pos_;
        out.assign(text_, start, pos_ - start);
        SkipRestOfLine();
        return true;
    }

    void SkipRestOfLine()
    {
        if (failed_)
            return;
        const std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string::npos ? text_.size() : end + 1;
    }

private:
    bool Fail()
    {
        failed_ = true;
        return false;
    }

    template <class T>
    bool Number(T& out)
    {
        if (failed_)
            return false;
        while (pos_ < text_.size() && IsSpace(text_[pos_]))
            ++pos_;
        std::size_t end = pos_;
        while (end < text_.size() && !IsSpace(text_[end]))
            ++end;
        if (end == pos_)
            return Fail();  // end of file
        const char* first = text_.data() + pos_;
        const char* last = text_.data() + end;
        T value{};
        // from_chars: decimal, no locale; an unsigned form takes no sign.
        const auto [ptr, ec] = std::from_chars(first, last, value);
        if (ec != std::errc() || ptr != last)
            return Fail();
        out = value;
        pos_ = end;
        return true;
    }

    std::string text_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

template <class T>
T Clamp(T v, T low, T high)
{
    return v < low ? low : (v > high ? high : v);
}

// A float made an unsigned count by truncation; negative, NaN or oversized
// values cannot reach the conversion.
std::uint32_t TruncToU32(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 4294967296.0f)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// The full-resolution exposure that a Fast Scan exposure stands for: the
// slider value times the Fast Scan gain, rounded to whole steps of 1/120 s
// (half a step rounds up), at least one step and at most 30 s; in
// microseconds, truncated. Counting whole steps keeps 3 x 1/120 s at
// exactly 25000 where float remainders would leave 24999.
std::uint32_t FastScanFullResolutionExposure(float sliderSeconds, float fastScanGain)
{
    const float e = sliderSeconds * fastScanGain;
    const double steps = static_cast<double>(e) * 120.0;
    double n = 0.0;
    if (steps >= 0.0) {  // false for NaN
        n = std::floor(steps);
        if (steps - n >= 0.5)
            n += 1.0;
    }
    n = Clamp(n, 1.0, 3600.0);
    return static_cast<std::uint32_t>(n * 1000000.0 / 120.0);
}

template <class T>
void AppendNumber(std::string& out, T value)
{
    char buffer[24];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;  // 24 characters hold any 32-bit value
    out.append(buffer, ptr);
}

}  // namespace

bool TCapture::LoadPreferences()
{
    const String path = StartDirectory + "/" + PrefsFileName;
    std::string text;
    bool opened = false;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, n);
        opened = !std::ferror(file);
        std::fclose(file);
    }
    if (!opened) {
        // First start: the stored values a camera of The Imaging Source
        // starts with, the family tried first.
        if (CameraType == 2) {
            SavedExposure = 100000;
            SavedGain = 200;
            SavedGamma = 1000;
        }
        return false;
    }

    PrefsReader in(std::move(text));
    if (in.Line(ImageFolder))
        SaveDialog1->SetInitialDir(ImageFolder);
    in.Signed(SaveType);
    in.SkipRestOfLine();
    in.Line(FilePrefix);
    in.Unsigned(FileNumber);
    in.Flag(AutoIncrement);
    in.Flag(ShowSaveDialog);
    in.Flag(PauseLiveOnSave);
    in.Flag(FlipVertical);
    in.Flag(FlipHorizontal);
    in.Flag(ExpandExposureRange);
    in.SkipRestOfLine();
    in.Unsigned(SavedExposure);
    in.Unsigned(SavedGain);
    in.Unsigned(SavedGamma);

    in.Unsigned(ImageFormat);
    // Only a Ximea camera offers the raw formats.
    if (CameraType == 2) {
        if (ImageFormat > 1)
            ImageFormat = 0;
        TISSixteenBit = ImageFormat == 1 ? 1 : 0;
    }
    Integration1->SetEnabled(true);
    switch (ImageFormat) {
    case 0:
        SaveRawCopy = 0;
        TISSixteenBit = 0;
        break;
    case 1:
        SaveRawCopy = 0;
        TISSixteenBit = 1;
        break;
    case 2:
    case 3:
        SaveRawCopy = 0;
        break;
    case 4:  // raw and monochrome 8 bit
        SaveRawCopy = 1;
        ImageFormat = 0;
        break;
    case 5:  // raw and monochrome 16 bit
        SaveRawCopy = 1;
        ImageFormat = 1;
        break;
    default:
        SaveRawCopy = 0;
        ImageFormat = 0;
        break;
    }
    ApplyImageFormatSelection();

    in.Flag(HotPixelCorrection);
    HotPixelCorrection = 1;
    in.SkipRestOfLine();
    in.Unsigned(FastFocusMode);
    in.Flag(ViewGamma);
    ViewGamma = (ImageFormat == 0 || ImageFormat == 1) ? 1 : 0;
    in.Flag(ExposureHighlight);
    in.SkipRestOfLine();
    in.Unsigned(HighlightHigh);
    in.Unsigned(HighlightLow);
    SetExposureHighlightLimits(static_cast<std::int32_t>(HighlightLow), static_cast<std::int32_t>(HighlightHigh));
    in.Flag(SaveRawCopy);
    in.SkipRestOfLine();
    in.Signed(PreRecordFrames);
    PreRecordFrames = Clamp(PreRecordFrames, 0, 40);
    in.Signed(MaxRecordSeconds);
    MaxRecordSeconds = Clamp(MaxRecordSeconds, 0, 86399);
    in.Flag(EnforceMaxRecordTime);
    in.SkipRestOfLine();
    in.Signed(TimeLapseSkip);
    TimeLapseSkip = Clamp(TimeLapseSkip, 0, 100);
    in.Flag(RotateView);

    String archive;
    if (in.Word(archive)) {
        if (archive == "Vexa") {
            ArchiveExportAvailable = 1;
            ExportOnSave = SaveType == 1 ? 1 : 0;
        } else {
            ArchiveExportAvailable = 0;
        }
    }

    in.Flag(ShowQuickPrefs);
    in.Flag(MaskComposite);
    MaskComposite = 1;
    in.SkipRestOfLine();
    in.Unsigned(ColorComPort);
    in.Flag(FastScanColorSave);
    in.Flag(ColorModuleEnabled);
    in.SkipRestOfLine();
    in.Unsigned(FastScanExposureMs);
    FastScanExposureMs = Clamp<std::uint32_t>(FastScanExposureMs, 25, 200);
    FastScanExposure = static_cast<std::int32_t>(FastScanExposureMs);
    in.Flag(ShowPreviewAfterSave);
    in.SkipRestOfLine();
    in.Signed(PreviewAutoCloseMs);
    PreviewAutoCloseMs = Clamp(PreviewAutoCloseMs, 0, 10000);
    in.Flag(ToneMappingEnabled);
    ToneMappingEnabled = 0;
    in.Flag(ShowToneMappingWindow);
    ShowToneMappingWindow = 0;
    in.Flag(ToneMappingAuto);
    ToneMappingAuto = 0;
    in.SkipRestOfLine();
    in.Signed(ToneMappingIntensity);
    in.SkipRestOfLine();

    // The integration word is the system's own: a short text from the file
    // restores it, a longer one is not taken over.
    String name;
    if (in.Line(name) && name.size() < 4)
        IntegrationName = "Integration";
    in.Flag(UseUVExposureValues);
    return true;
}

bool TCapture::SavePreferences(bool fromDialog)
{
    // With fromDialog the Preferences window takes its controls over before
    // this; that window does so itself once it exists.
    (void)fromDialog;

    // The control panel's exposure, gain, gamma and range.
    if (SetupAlt) {
        ExpandExposureRange = SetupAlt->CheckBox2->Checked() ? 1 : 0;
        const float exposure = static_cast<float>(SetupAlt->AbVExposureSlider->Value());
        if (CameraType == 2 && SetupAlt->RadioGroup1->ItemIndex() == 1)
            SavedExposure = FastScanFullResolutionExposure(exposure, static_cast<float>(FastScanGain));
        else
            SavedExposure = TruncToU32(exposure * 1000000.0f);
        SavedGain = TruncToU32(static_cast<float>(SetupAlt->AbVGainSlider->Value()) * 10.0f);
        SavedGamma = TruncToU32(static_cast<float>(SetupAlt->GammaVSlider->Value()) * 1000.0f);
    }
    FastScanExposureMs = static_cast<std::uint32_t>(FastScanExposure);

    std::string out;
    out.reserve(512);
    const auto line = [&out](std::string_view s) {
        out.append(s);
        out.append("\r\n");
    };
    const auto number = [&out](auto v) {
        AppendNumber(out, v);
        out.append("\r\n");
    };
    const auto flag = [&line](std::uint8_t v) { line(v ? "1" : "0"); };

    line(ImageFolder);                         // 1
    number(SaveType);                          // 2
    line(FilePrefix);                          // 3
    number(FileNumber);                        // 4
    flag(AutoIncrement);                       // 5
    flag(ShowSaveDialog);                      // 6
    flag(PauseLiveOnSave);                     // 7
    flag(FlipVertical);                        // 8
    flag(FlipHorizontal);                      // 9
    flag(ExpandExposureRange);                 // 10
    number(SavedExposure);                     // 11
    number(SavedGain);                         // 12
    number(SavedGamma);                        // 13
    number(ImageFormat);                       // 14
    flag(HotPixelCorrection);                  // 15
    number(FastFocusMode);                     // 16
    flag(ViewGamma);                           // 17
    flag(ExposureHighlight);                   // 18
    number(HighlightHigh);                     // 19
    number(HighlightLow);                      // 20
    flag(SaveRawCopy);                         // 21
    number(PreRecordFrames);                   // 22
    number(MaxRecordSeconds);                  // 23
    flag(EnforceMaxRecordTime);                // 24
    number(TimeLapseSkip);                     // 25
    flag(RotateView);                          // 26
    line(ArchiveExportAvailable ? "Vexa" : "NOVexa");  // 27
    flag(ShowQuickPrefs);                      // 28
    flag(MaskComposite);                       // 29
    number(ColorComPort);                      // 30
    flag(FastScanColorSave);                   // 31
    flag(ColorModuleEnabled);                  // 32
    number(FastScanExposureMs);                // 33
    flag(ShowPreviewAfterSave);                // 34
    number(PreviewAutoCloseMs);                // 35
    line("0");                                 // 36: tone mapping starts off
    line("0");                                 // 37
    line("0");                                 // 38
    line("0");                                 // 39
    line(IntegrationName);                     // 40
    flag(UseUVExposureValues);                 // 41

    const String path = StartDirectory + "/" + PrefsFileName;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        ShowMessage("Error saving preferences");
        return false;
    }
    // A file that could not be written whole is a failed save as well.
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        ShowMessage("Error saving preferences");
        return false;
    }
    return true;
}
