/*
 * Builds, reads and writes the station's preferences file as a fixed array of 41 text lines. The
 * constructor fills in the built-in defaults, Parse turns bytes back into the same shape, and
 * Bytes joins the lines again. Every named setter goes through Set, which indexes the 1-based line
 * number with at(), or through Flag, which writes "1" or "0". Each setter returns the object, so a
 * test can chain calls from the defaults and change only the lines it cares about before writing
 * the file.
 */
#include "PrefsFile.h"

#include <utility>

namespace program {

// ---- PrefsFile ------------------------------------------------------------------------

PrefsFile::PrefsFile()
    : lines_{"",   "0", "Halvorn_", "0",  "1",    "1", "1", "0", "0", "0",  "400000", "20", "0", "0",
             "1",  "0", "1",        "0",  "224",  "32", "0", "0", "600", "0", "0",     "0",  "Vexa",
             "0",  "1", "4",        "0",  "0",    "45", "1", "0", "0",   "0", "0",     "0",  "Integration",
             "0"}
{
}

PrefsFile PrefsFile::WellExposed(const std::string& imageFolder)
{
    // 16.4 dB on the Ximea gain slider is 20 dB at the camera.
    return PrefsFile().ImageFolder(imageFolder).SavedExposureUs(100000).SavedGainTenths(164).SavedGammaThousandths(
        1000);
}

PrefsFile PrefsFile::Parse(const std::string& bytes)
{
    // Parse starts from an all-empty array, not from the defaults. A short file therefore leaves
    // its missing lines empty rather than at built-in values.
    PrefsFile p;
    p.lines_.fill(std::string());
    std::size_t pos = 0;
    for (int n = 0; n < kLines && pos < bytes.size(); ++n) {
        const std::size_t end = bytes.find_first_of("\r\n", pos);
        const std::size_t stop = end == std::string::npos ? bytes.size() : end;
        p.lines_[n] = bytes.substr(pos, stop - pos);
        // CR LF is one line end; CR or LF alone is one too.
        pos = stop + (bytes.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
    }
    return p;
}

// Every one of the 41 lines, the last included, is followed by lineEnd. Parse of this output
// therefore gives the same lines back.
std::string PrefsFile::Bytes(const std::string& lineEnd) const
{
    std::string out;
    for (const std::string& line : lines_)
        out += line + lineEnd;
    return out;
}

const std::string& PrefsFile::Line(int n) const
{
    // n is 1-based. Any n outside 1..41 makes at() throw std::out_of_range; n = 0 wraps to a huge
    // index.
    return lines_.at(static_cast<std::size_t>(n - 1));
}

// Opens Set to callers for lines without a named setter, such as 36 to 39, and for text no setter
// would produce, like "garbage".
PrefsFile& PrefsFile::SetLine(int n, std::string text)
{
    return Set(n, std::move(text));
}

PrefsFile& PrefsFile::Set(int n, std::string text)
{
    lines_.at(static_cast<std::size_t>(n - 1)) = std::move(text);
    return *this;
}

PrefsFile& PrefsFile::Flag(int n, bool on)
{
    return Set(n, on ? "1" : "0");
}

PrefsFile& PrefsFile::ImageFolder(const std::string& folder) { return Set(1, folder); }
PrefsFile& PrefsFile::SaveType(int type) { return Set(2, std::to_string(type)); }
PrefsFile& PrefsFile::FilePrefix(const std::string& prefix) { return Set(3, prefix); }
// Takes a 32-bit unsigned value, so numbers up to 4294967295, such as 4000000000, are written in
// full.
PrefsFile& PrefsFile::FileNumber(std::uint32_t number) { return Set(4, std::to_string(number)); }
PrefsFile& PrefsFile::AutoIncrement(bool on) { return Flag(5, on); }
PrefsFile& PrefsFile::ShowSaveDialog(bool on) { return Flag(6, on); }
PrefsFile& PrefsFile::PauseLiveOnSave(bool on) { return Flag(7, on); }
PrefsFile& PrefsFile::FlipVertical(bool on) { return Flag(8, on); }
PrefsFile& PrefsFile::FlipHorizontal(bool on) { return Flag(9, on); }
PrefsFile& PrefsFile::ExpandExposureRange(bool on) { return Flag(10, on); }
PrefsFile& PrefsFile::SavedExposureUs(std::uint32_t us) { return Set(11, std::to_string(us)); }
PrefsFile& PrefsFile::SavedGainTenths(std::uint32_t tenths) { return Set(12, std::to_string(tenths)); }
PrefsFile& PrefsFile::SavedGammaThousandths(std::uint32_t thousandths) { return Set(13, std::to_string(thousandths)); }
PrefsFile& PrefsFile::ImageFormat(std::uint32_t format) { return Set(14, std::to_string(format)); }
PrefsFile& PrefsFile::HotPixelCorrection(bool on) { return Flag(15, on); }
PrefsFile& PrefsFile::FastFocusMode(std::uint32_t mode) { return Set(16, std::to_string(mode)); }
PrefsFile& PrefsFile::ViewGamma(bool on) { return Flag(17, on); }
PrefsFile& PrefsFile::ExposureHighlight(bool on) { return Flag(18, on); }
PrefsFile& PrefsFile::HighlightHigh(std::uint32_t value) { return Set(19, std::to_string(value)); }
PrefsFile& PrefsFile::HighlightLow(std::uint32_t value) { return Set(20, std::to_string(value)); }
PrefsFile& PrefsFile::SaveRawCopy(bool on) { return Flag(21, on); }
PrefsFile& PrefsFile::PreRecordFrames(int frames) { return Set(22, std::to_string(frames)); }
PrefsFile& PrefsFile::MaxRecordSeconds(int seconds) { return Set(23, std::to_string(seconds)); }
PrefsFile& PrefsFile::EnforceMaxRecordTime(bool on) { return Flag(24, on); }
PrefsFile& PrefsFile::TimeLapseSkip(int frames) { return Set(25, std::to_string(frames)); }
PrefsFile& PrefsFile::RotateView(bool on) { return Flag(26, on); }
// Writes one of two fixed words rather than a flag digit.
PrefsFile& PrefsFile::ArchiveExport(bool available) { return Set(27, available ? "Vexa" : "NOVexa"); }
PrefsFile& PrefsFile::ShowQuickPrefs(bool on) { return Flag(28, on); }
PrefsFile& PrefsFile::MaskComposite(bool on) { return Flag(29, on); }
PrefsFile& PrefsFile::ColorComPort(std::uint32_t port) { return Set(30, std::to_string(port)); }
PrefsFile& PrefsFile::FastScanColorSave(bool on) { return Flag(31, on); }
PrefsFile& PrefsFile::ColorModuleEnabled(bool on) { return Flag(32, on); }
PrefsFile& PrefsFile::FastScanExposureMs(std::uint32_t ms) { return Set(33, std::to_string(ms)); }
PrefsFile& PrefsFile::ShowPreviewAfterSave(bool on) { return Flag(34, on); }
PrefsFile& PrefsFile::PreviewAutoCloseMs(int ms) { return Set(35, std::to_string(ms)); }
PrefsFile& PrefsFile::IntegrationName(const std::string& name) { return Set(40, name); }
PrefsFile& PrefsFile::UseUVExposureValues(bool on) { return Flag(41, on); }

}  // namespace program
