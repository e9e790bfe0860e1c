// The save path: from "Save..." (and the 's' keys behind it) to files on
// disk or a hand-over to Vexa. File names and numbering, which record goes
// to which writer for each bit depth and option, the 16-bit conversions on
// a private work copy, the save dialog, the snapshot of The Imaging Source,
// the colour composite, and what follows a save.
//
// Every save is planned first and written second: the records and every
// file it will write are checked before the first file is created, so a
// refused save leaves the disk as it was, and nothing that exists is
// replaced without the operator having agreed to it. Once a save has gone
// ahead its number is used, whether every write succeeded or not: a file
// it did write (a raw copy before the disk filled up) must not stand in
// the way of the next save, which takes the next number.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "app/DebugForm.h"
#include "app/digitallumora.h"
#include "output/SavePath.h"
#include "output/TIFFWriter.h"
#include "platform/tisgrabber/tisgrabber.h"
#include "windows/QuickPrefFrm.h"
#include "windows/SetupAltForm.h"

// ---------------------------------------------------------------------------
// File names

namespace SaveNames {

std::string BaseName(const std::string& folder, const std::string& prefix, std::uint32_t number)
{
    std::string name = folder;
    if (name.empty() || name.back() != '/')
        name += '/';
    return name + prefix + std::to_string(number);
}

namespace {
// Position of the last '.' of the file name (after the last '/'), or npos.
std::size_t LastDotOfFileName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos || dot < from ? std::string::npos : dot;
}
}  // namespace

std::string Extension(const std::string& path)
{
    const std::size_t dot = LastDotOfFileName(path);
    if (dot == std::string::npos)
        return std::string();
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return ext;
}

bool IsBitmapName(const std::string& path)
{
    return Extension(path) == ".bmp";
}

std::string RawName(const std::string& path)
{
    const std::size_t dot = LastDotOfFileName(path);
    if (dot == std::string::npos)
        return path + "_raw";
    return path.substr(0, dot) + "_raw" + path.substr(dot);
}

}  // namespace SaveNames

// ---------------------------------------------------------------------------
// The windows a save reaches afterwards. Each call is made only once its
// window offers it.

void TSaveWindows::ShowSavedImagePreview(const XI_IMG& record)
{
    owner_.ShowSavedImagePreview(record);
}

void TSaveWindows::RefreshQuickPref()
{
    if (QuickPref)
        QuickPref->RefreshQuickPref();
}

// ---------------------------------------------------------------------------
// Planning and writing

namespace {

constexpr const char* kOutOfMemory = "Save Failed - out of memory";
constexpr const char* kOutOfBounds = "Save Failed - dimensions out of bounds";
constexpr const char* kNoImage = "Save Failed - no image to save";
constexpr const char* kUnsupported = "Save Failed - image format not supported";
constexpr const char* kSnapFailed = "Save Failed - no image from the camera";
constexpr const char* kNoSnapPixels = "Failed to allocate memory for snapped photo";

// Why a record cannot be written, or null when it can: it must have pixels
// and a size, a format code with a layout, and a buffer that holds
// width x height x bytes per pixel.
const char* RecordProblem(const XI_IMG& r)
{
    if (r.width == 0 || r.height == 0 || r.bp == nullptr)
        return kNoImage;
    const std::uint32_t bytesPerPixel = TIFFWriter::LayoutOf(r.frm).BytesPerPixel;
    if (bytesPerPixel == 0)
        return kUnsupported;
    if (std::uint64_t{r.width} * r.height * bytesPerPixel > r.bp_size)
        return kOutOfBounds;
    return nullptr;
}

std::uint32_t BytesPerPixel(const XI_IMG& r)
{
    return TIFFWriter::LayoutOf(r.frm).BytesPerPixel;
}

// The format code of a snapshot, from the bits per pixel the camera reports.
std::optional<XI_IMG_FORMAT> SnapshotFormat(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 8: return XI_MONO8;
    case 16: return XI_MONO16;
    case 24: return XI_RGB24;
    case 32: return XI_RGB32;
    default: return std::nullopt;
    }
}

enum class Writer { TIFF, BMP, Vexa };
// What is done to the work copy before its write and undone after it.
enum class Conversion { None, Shift, GammaShift };

struct Write {
    Writer writer;
    String name;  // none for Vexa
    const XI_IMG* record;
    Conversion conversion = Conversion::None;
};
using Plan = std::vector<Write>;

// The private copy of the frame that the raw and 16-bit files come from.
struct WorkCopy {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t size = 0;
    const std::uint8_t* source = nullptr;  // where a restore copies from
    XI_IMG record{};
};

// The files of one TIFF (or hand-over) save: the main image and the raw copy.
// 8 bits: the raw copy is the frame as taken, the main image the display
// image. 16 bits: the raw file holds the samples shifted to the 16-bit range,
// the main file the gamma curve then the shift; which of them are written
// follows the image format (2 and 3 are the raw formats) and the raw-copy
// option.
Plan SavePlan(Writer writer, bool sixteenBit, bool rawFormat, bool rawCopy, const String& main, const String& raw,
              const XI_IMG* saveRecord, const XI_IMG* displayImage)
{
    Plan plan;
    if (!sixteenBit) {
        if (rawCopy)
            plan.push_back({writer, raw, saveRecord});
        plan.push_back({writer, main, displayImage});
        return plan;
    }
    if (rawFormat || rawCopy)
        plan.push_back({writer, raw, saveRecord, Conversion::Shift});
    if (!rawFormat || rawCopy)
        plan.push_back({writer, main, saveRecord, Conversion::GammaShift});
    return plan;
}

bool RecordsFit(const Plan& plan)
{
    for (const Write& w : plan) {
        if (const char* problem = RecordProblem(*w.record)) {
            ShowMessage(problem);
            return false;
        }
    }
    return true;
}

bool AnyTargetExists(TCapture& c, const Plan& plan)
{
    for (const Write& w : plan)
        if (w.writer != Writer::Vexa && c.ImageFileExists(w.name))
            return true;
    return false;
}

String FileNameOnly(const String& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == String::npos ? path : path.substr(slash + 1);
}

// Asks before replacing any existing file of the plan other than `confirmed`
// (the name the dialog has already asked about). False: the operator said no.
bool ReplaceAgreed(TCapture& c, const Plan& plan, const String& confirmed)
{
    for (const Write& w : plan) {
        if (w.writer == Writer::Vexa || w.name == confirmed || !c.ImageFileExists(w.name))
            continue;
        const String question = FileNameOnly(w.name) + " already exists.\nDo you want to replace it?";
        if (MessageDlg(question, mtWarning, mbYesNo) != mrYes)
            return false;
    }
    return true;
}

bool Convert(TCapture& c, WorkCopy& work, Conversion conversion)
{
    switch (conversion) {
    case Conversion::None:
        return true;
    case Conversion::Shift:
        return c.ShiftSamples16(work.size, 2, work.bytes.get(), work.size);
    case Conversion::GammaShift:
        return c.ApplyGamma16(work.size, work.bytes.get(), work.size) &&
               c.ShiftSamples16(work.size, 2, work.bytes.get(), work.size);
    }
    return false;
}

void Restore(WorkCopy& work)
{
    std::memcpy(work.bytes.get(), work.source, work.size);
}

// Writes the plan in order. The first failure ends the save: it has been
// reported once (by the writer, or here for a writer that reports nothing)
// and nothing after it is written. True when the save went ahead: a writer
// (or the hand-over) was called, whatever it made of it. Only a conversion
// refused before the first write leaves the save as if never begun.
bool RunPlan(TCapture& c, const Plan& plan, WorkCopy* work, const ImageMeta& meta)
{
    bool begun = false;
    for (const Write& w : plan) {
        const bool converts = w.conversion != Conversion::None && work != nullptr;
        if (converts && !Convert(c, *work, w.conversion)) {
            Restore(*work);
            ShowMessage(kOutOfBounds);
            return begun;
        }
        begun = true;
        bool ok = false;
        switch (w.writer) {
        case Writer::TIFF:
            ok = c.SaveTIFFFile(w.name, *w.record, c.FlipVertical != 0, c.FlipHorizontal != 0, meta);
            break;
        case Writer::BMP:
            ok = c.SaveBMP(w.name, *w.record) == 1;  // the writer reports its own failure
            break;
        case Writer::Vexa:
            ok = c.ExportToVexa(*w.record) == 0;  // the hand-over reports its own failures
            break;
        }
        if (converts)
            Restore(*work);
        if (!ok)
            break;
    }
    return begun;
}

void Advance(TCapture& c)
{
    ++c.FileNumber;
    c.SaveDialog1->SetFileName(c.FilePrefix + std::to_string(c.FileNumber));
    c.SaveNeighbours->RefreshQuickPref();
}

// The save panel's caption while a save runs, back to "Save..." in black on
// every way out.
class SaveCaption {
public:
    explicit SaveCaption(const TCapture& c)
    {
        if (!SetupAlt || !SetupAlt->Panel3)
            return;
        panel_ = SetupAlt->Panel3;
        if (c.ExportOnSave) {
            panel_->SetCaption("Saving to Vexa...");
            panel_->Font()->SetColor(clRed);
        } else if (c.SaveType == 0) {
            panel_->SetCaption("Saving as tif...");
            panel_->Font()->SetColor(clBlue);
        }
        SetupAlt->Repaint();
    }
    ~SaveCaption()
    {
        if (panel_ && SetupAlt && SetupAlt->Panel3 == panel_) {
            panel_->SetCaption("Save...");
            panel_->Font()->SetColor(clBlack);
        }
    }
    SaveCaption(const SaveCaption&) = delete;
    SaveCaption& operator=(const SaveCaption&) = delete;

private:
    TPanel* panel_ = nullptr;
};

// Capacity of the window's buffer that `p` points at; for any other buffer
// the record's own byte count is all there is to go by.
std::uint64_t SourceCapacity(const TCapture& c, const void* p, std::uint64_t recordBytes)
{
    if (p == c.FrameBuffer.data())
        return c.FrameBuffer.capacity();
    if (p == c.DisplayBuffer.data())
        return c.DisplayBuffer.capacity();
    return recordBytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Members

String TCapture::SaveBaseName() const
{
    return SaveNames::BaseName(ImageFolder, FilePrefix, FileNumber);
}

bool TCapture::ImageFileExists(const String& name)
{
    if (name.empty())
        return false;
    // Anything at the path counts, readable or not: a save must not replace
    // it unasked.
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::symlink_status(name, ec);
    return st.type() != std::filesystem::file_type::not_found && st.type() != std::filesystem::file_type::none;
}

void TCapture::FillImageMeta(ImageMeta& meta)
{
    meta = ImageMeta{};
    meta.Exposure = SetupAlt ? static_cast<float>(SetupAlt->AbVExposureSlider->Value()) : 0.0f;
    meta.FocalLength = 78.0f;
    meta.FocalLength35mm = 78;
    meta.FNumber = 0.0f;
    meta.Gain = SetupAlt ? static_cast<float>(SetupAlt->AbVGainSlider->Value()) : 0.0f;
}

void TCapture::SaveImage()
{
    const String base = SaveBaseName();
    const SaveCaption caption(*this);

    if (CameraType == 2 && !IntegratedImagePresent) {
        Log("Attempting to save using CaptureDMXImage...");
        CaptureDMXImage();
        return;
    }
    Log("Attempting to save using normal XI_Image method...");

    // The frame (or the integrated image), its size and sample size from
    // its own record: the record says what its pixels are.
    const bool integrated = IntegratedImagePresent != 0;
    const XI_IMG& source = integrated ? DisplayImage : FrameImage;
    XI_IMG probe = source;
    probe.bp = integrated ? DisplayImage.bp : FrameBuffer.data();
    probe.bp_size = static_cast<DWORD>(
        std::min<std::uint64_t>(source.bp_size, SourceCapacity(*this, probe.bp, source.bp_size)));
    if (const char* problem = RecordProblem(probe)) {
        ShowMessage(problem);
        return;
    }
    const std::uint32_t bytesPerPixel = BytesPerPixel(probe);
    const auto n = static_cast<std::uint32_t>(std::uint64_t{probe.width} * probe.height * bytesPerPixel);

    WorkCopy work;
    work.bytes.reset(new (std::nothrow) std::uint8_t[n]);
    if (!work.bytes) {
        ShowMessage(kOutOfMemory);
        return;
    }
    work.size = n;
    work.source = static_cast<const std::uint8_t*>(probe.bp);
    std::memcpy(work.bytes.get(), work.source, n);
    work.record.size = XI_IMG_RECORD_SIZE;
    work.record.bp = work.bytes.get();
    work.record.bp_size = n;
    work.record.frm = probe.frm;
    work.record.width = probe.width;
    work.record.height = probe.height;

    ImageMeta meta;
    FillImageMeta(meta);

    const bool sixteenBit = bytesPerPixel == 2;
    const bool rawFormat = ImageFormat == 2 || ImageFormat == 3;
    const bool rawCopy = SaveRawCopy != 0;
    const char* savingLine = sixteenBit ? "...Saving 16-bit..." : "...Saving 8-bit...";

    bool toDialog = ShowSaveDialog && !ExportOnSave;
    if (!toDialog) {
        if (ExportOnSave) {
            const Plan plan =
                SavePlan(Writer::Vexa, sixteenBit, rawFormat, rawCopy, String(), String(), &work.record, &DisplayImage);
            if (RecordsFit(plan) && RunPlan(*this, plan, &work, meta) && AutoIncrement)
                Advance(*this);
        } else if (SaveType == 0) {
            Log("...Skipping save dialog for tif save...");
            const Plan plan = SavePlan(Writer::TIFF, sixteenBit, rawFormat, rawCopy, base + ".tif", base + "_raw.tif",
                                       &work.record, &DisplayImage);
            if (!RecordsFit(plan))
                return;
            if (AnyTargetExists(*this, plan)) {
                ShowMessage(SaveNames::kFileExists);
                toDialog = true;
            } else {
                Log(savingLine);
                if (RunPlan(*this, plan, &work, meta) && AutoIncrement)
                    Advance(*this);
            }
        } else if (AutoIncrement) {
            // Neither a file nor a hand-over for this save type; the number
            // moves on as after any save.
            Advance(*this);
        }
    }
    if (!toDialog)
        return;

    if (AutoIncrement)
        SaveDialog1->SetFileName(base);
    const bool dialogAsks = SaveDialog1->Options().Contains(ofOverwritePrompt);
    for (;;) {
        if (!SaveDialog1->Execute())
            return;
        const String name = SaveDialog1->FileName();
        Plan plan;
        if (SaveNames::IsBitmapName(name)) {
            // The picture as shown when the view shows the frame through the
            // gamma table, else the frame itself.
            const bool shown = BytesPerPixel(FrameImage) == 1 && ViewGamma && ImageFormat == 0;
            plan.push_back({Writer::BMP, name, shown ? &DisplayImage : &FrameImage});
        } else {
            const String raw = rawCopy ? SaveNames::RawName(name) : name;
            plan = SavePlan(Writer::TIFF, sixteenBit, rawFormat, rawCopy, name, raw, &work.record, &DisplayImage);
        }
        if (!RecordsFit(plan))
            return;
        if (!ReplaceAgreed(*this, plan, dialogAsks ? name : String()))
            continue;  // back to the dialog for another name
        if (!SaveNames::IsBitmapName(name)) {
            Log(savingLine);
            if (!sixteenBit && !rawCopy)
                Log("Attempting to save to file: " + name);
        }
        if (RunPlan(*this, plan, &work, meta) && AutoIncrement)
            Advance(*this);
        return;
    }
}

bool TCapture::CaptureDMXImage()
{
    if (!CameraRunning || TISGrabber == nullptr)
        return false;

    const bool longExposure = SetupAlt && SetupAlt->AbVExposureSlider->Value() > 1.0;
    if (longExposure) {
        NotePanel->SetTop(ClientHeight() - NotePanel->Height() - 200);
        NotePanel->SetLeft(ClientWidth() / 2 - NotePanel->Width() / 2);
        NotePanel->SetEnabled(true);
        NotePanel->Show();
        NotePanel->Repaint();
    }
    // From the snap until the image is copied out, the grab thread may not
    // snap on the same grabber: its snap would rewrite the library's image.
    // Released before any message.
    std::unique_lock image(GrabThreadData.TISImageMutex);
    // No time-out: the exposure may take as long as it is set to.
    const int snapped = IC_SnapImage(TISGrabber, -1);
    if (longExposure) {
        NotePanel->Hide();
        NotePanel->SetEnabled(false);
    }
    if (snapped != IC_SUCCESS) {
        image.unlock();
        // The library's image still holds an earlier snapshot: nothing of it
        // is saved or shown.
        ShowMessage(kSnapFailed);
        return false;
    }

    LONG width = 0;
    LONG height = 0;
    int bitsPerPixel = 0;
    int colorFormat = 0;
    if (IC_GetImageDescription(TISGrabber, &width, &height, &bitsPerPixel, &colorFormat) != IC_SUCCESS)
        return false;

    XI_IMG snapshot{};
    snapshot.size = XI_IMG_RECORD_SIZE;
    snapshot.width = width > 0 ? static_cast<DWORD>(width) : 0;
    snapshot.height = height > 0 ? static_cast<DWORD>(height) : 0;
    const std::uint64_t bytes =
        bitsPerPixel > 0 ? std::uint64_t{snapshot.width} * snapshot.height * static_cast<std::uint32_t>(bitsPerPixel) / 8
                         : 0;
    const unsigned char* library = IC_GetImagePtr(TISGrabber);
    if (library == nullptr) {
        image.unlock();
        ShowMessage(kNoSnapPixels);
        return false;
    }
    if (bytes > SnapshotBuffer.capacity()) {
        image.unlock();
        ShowMessage(kOutOfBounds);
        return false;
    }
    std::memcpy(SnapshotBuffer.data(), library, static_cast<std::size_t>(bytes));
    image.unlock();
    snapshot.bp = SnapshotBuffer.data();
    snapshot.bp_size = static_cast<DWORD>(bytes);

    const std::optional<XI_IMG_FORMAT> format = SnapshotFormat(bitsPerPixel);
    if (!format) {
        ShowMessage(kUnsupported);
        return false;
    }
    snapshot.frm = *format;
    if (const char* problem = RecordProblem(snapshot)) {
        ShowMessage(problem);
        return false;
    }

    ImageMeta meta;
    FillImageMeta(meta);
    const String base = SaveBaseName();

    bool refused = false;
    if (!ShowSaveDialog || ExportOnSave) {
        Plan plan;
        if (ExportOnSave) {
            plan.push_back({Writer::Vexa, String(), &snapshot});
        } else if (ImageFileExists(base + ".tif")) {
            ShowMessage(SaveNames::kFileExists);
            refused = true;
        } else {
            plan.push_back({Writer::TIFF, base + ".tif", &snapshot});
        }
        if (!refused && RunPlan(*this, plan, nullptr, meta) && AutoIncrement)
            Advance(*this);
    }
    if (refused || (ShowSaveDialog && !ExportOnSave)) {
        if (AutoIncrement)
            SaveDialog1->SetFileName(refused ? base + ".tif" : base);
        const bool dialogAsks = SaveDialog1->Options().Contains(ofOverwritePrompt);
        while (SaveDialog1->Execute()) {
            const String name = SaveDialog1->FileName();
            Plan plan;
            plan.push_back({SaveNames::IsBitmapName(name) ? Writer::BMP : Writer::TIFF, name, &snapshot});
            if (!ReplaceAgreed(*this, plan, dialogAsks ? name : String()))
                continue;
            if (RunPlan(*this, plan, nullptr, meta) && AutoIncrement)
                Advance(*this);
            break;
        }
    }

    if (ShowPreviewAfterSave)
        SaveNeighbours->ShowSavedImagePreview(snapshot);
    return true;
}

void TCapture::SaveColorImage(XI_IMG& record)
{
    ImageMeta meta;
    FillImageMeta(meta);
    SaveDialog1->SetFileName(SaveBaseName());

    const char* problem = RecordProblem(record);
    if (!problem && BytesPerPixel(record) != 3)
        problem = kUnsupported;
    if (problem) {
        ShowMessage(problem);
        return;
    }
    if (!SaveDialog1->Execute())
        return;
    const String name = SaveDialog1->FileName();

    // The file wants red-green-blue; the composite stays blue-green-red
    // once this returns, and the window is never shown the swapped order.
    auto* pixels = static_cast<std::uint8_t*>(record.bp);
    const std::uint64_t count = std::uint64_t{record.width} * record.height;
    auto swapRedBlue = [&] {
        for (std::uint64_t i = 0; i < count; ++i)
            std::swap(pixels[3 * i], pixels[3 * i + 2]);
    };
    swapRedBlue();
    const TIFFWriter::Result result = TIFFWriter::WriteImage(name, record, false, false, meta);
    swapRedBlue();

    // A failed write has used its number as any save's does.
    if (!result.Ok)
        ShowMessage(result.Message);
    if (AutoIncrement) {
        ++FileNumber;
        SaveNeighbours->RefreshQuickPref();
    }
}
