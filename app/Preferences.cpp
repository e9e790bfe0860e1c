// Reading and writing the preferences file (its format is in PreferencesFile.h).
// The file is read whole, and only when it is a regular file of sane size,
// so a FIFO or a device in its place cannot hold up start-up; it is written
// under a temporary name and moved over the old file only when complete, so
// a failed or interrupted save leaves the previous file as it was.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/DebugForm.h"
#include "app/PreferencesFile.h"
#include "app/digitallumora.h"
#include "output/AtomicFile.h"
#include "windows/PrefFrm.h"
#include "windows/SetupAltForm.h"

namespace {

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
    n = std::clamp(n, 1.0, 3600.0);
    return static_cast<std::uint32_t>(n * 1000000.0 / 120.0);
}

// In the start folder; when that could not be had, in the current folder
// rather than in "/".
String PrefsPath(const TCapture& c)
{
    return c.StartDirectory.empty() ? c.PrefsFileName : c.StartDirectory + "/" + c.PrefsFileName;
}

enum class FileState { Read, Missing, Unreadable };

// The whole file into `text`, or why not into `reason`.
FileState ReadPrefsText(const String& path, std::string& text, String& reason)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return FileState::Missing;
        reason = std::strerror(errno);
        return FileState::Unreadable;
    }
    // Looked at before opening, so that opening has no effect on a device;
    // the open descriptor is checked again below.
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        return FileState::Unreadable;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return FileState::Unreadable;
    }
    FileState state = FileState::Read;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        state = FileState::Unreadable;
    } else {
        // One byte past the limit tells a file that grew too large.
        text.resize(PreferencesFile::kMaxBytes + 1);
        std::size_t used = 0;
        while (used < text.size()) {
            const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                reason = std::strerror(errno);
                state = FileState::Unreadable;
                break;
            }
            if (n == 0)
                break;
            used += static_cast<std::size_t>(n);
        }
        text.resize(used);
        if (state == FileState::Read && used > PreferencesFile::kMaxBytes) {
            reason = "larger than " + std::to_string(PreferencesFile::kMaxBytes / 1024) + " KiB";
            state = FileState::Unreadable;
        }
    }
    ::close(fd);
    return state;
}

}  // namespace

bool TCapture::LoadPreferences()
{
    const String path = PrefsPath(*this);
    std::string text;
    String reason;
    const FileState state = ReadPrefsText(path, text, reason);
    if (state != FileState::Read) {
        // A missing file is a first start; anything else is worth a line.
        if (state == FileState::Unreadable)
            Log("Preferences not read from " + path + " (" + reason + "); the built-in values stay");
        // First start: the stored values a camera of The Imaging Source
        // starts with, the family tried first.
        if (CameraType == 2) {
            SavedExposure = 100000;
            SavedGain = 200;
            SavedGamma = 1000;
        }
        return false;
    }

    PreferencesFile::Reader in(text);
    PreferencesFile::ReadEffects effects;
    effects.imageFolderRead = [this] { SaveDialog1->SetInitialDir(ImageFolder); };
    effects.imageFormatSettled = [this] {
        Integration1->SetEnabled(true);
        ApplyImageFormatSelection();
    };
    effects.highlightLimitsRead = [this] {
        SetExposureHighlightLimits(static_cast<std::int32_t>(HighlightLow), static_cast<std::int32_t>(HighlightHigh));
    };
    PreferencesFile::Read(in, *this, effects);

    for (const int line : in.Unreadable())
        Log("Preferences: line " + std::to_string(line) + " of " + path + " cannot be read; its value is kept");
    if (in.LineCount() < PreferencesFile::kLineCount)
        Log("Preferences: " + path + " ends after line " + std::to_string(in.LineCount()) +
            "; the later values are kept");
    return true;
}

bool TCapture::SavePreferences(bool fromDialog)
{
    if (fromDialog && PrefForm)
        PrefForm->TakeOverControls();

    // The control panel's exposure, gain, gamma and range. Until a camera
    // has started they are the form's own values, not the stored ones: a
    // run without a camera gives back what it read.
    if (SetupAlt && CameraSettingsOnPanel) {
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

    const String path = PrefsPath(*this);
    const std::string bytes = PreferencesFile::Write(*this);
    AtomicFile file(path);
    if (!file.Create() || !file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
        Log("Error saving preferences to " + path + ": " + file.Error());
        ShowMessage("Error saving preferences");
        return false;
    }
    return true;
}
