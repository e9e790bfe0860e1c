// The save path from "Save..." to files on disk: names and numbering, the
// dialog, raw copies, 16-bit conversions, flips, the overwrite rules, the
// snapshot of The Imaging Source, the colour composite, refusals and write
// failures. Every TIFF written is read back with libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QImage>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../mainwindow/MainWindowFixture.h"
#include "output/SavePath.h"
#include "output/TIFFWriter.h"
#include "platform/gdiplus/GdiPlus.h"
#include "platform/tisgrabber/tisSim.h"
#include "platform/xiapi/CameraSim.h"
#include "support/FileBytes.h"
#include "support/FileSizeLimit.h"
#include "support/ImageRecord.h"
#include "support/ManualTisCamera.h"
#include "support/ModalAnswers.h"
#include "support/RuntimeDir.h"

namespace fs = std::filesystem;
using vcl::ModalAnswer;
using vcl::ModalKind;
using vcl::ModalSeam;

namespace {

// Message texts are matched character for character by ModalSeam::Count, so any change to the
// program's wording makes the counts drop to zero.
constexpr const char* kFileExists = "File with the same name already exists!";
constexpr const char* kOutOfBounds = "Save Failed - dimensions out of bounds";
constexpr const char* kNoImage = "Save Failed - no image to save";
constexpr const char* kSnapFailed = "Save Failed - no image from the camera";

// ---------------------------------------------------------------------------
// Reading a TIFF back

struct TiffFile {
    // Stays false when TIFFOpen fails; every other field then keeps its default, so checks on
    // width or pixels fail as well.
    bool opened = false;
    int directories = 0;
    std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
    std::uint16_t bits = 0, samples = 0, photometric = 0, compression = 0, planar = 0;
    std::string make, model, software, serial;
    std::vector<std::uint8_t> pixels;
    // A value of -1 means "not read". GetReal returns it for an absent tag, so an EXIF value
    // missing from a file shows up as -1 and never as 0.
    double exposure = -1, focal = -1, fnumber = -1, maxAperture = -1;
    std::uint16_t focal35 = 0;
    std::uint32_t pixelX = 0, pixelY = 0;
};

// A float or double field, whichever libtiff's table declares.
double GetReal(TIFF* tif, ttag_t tag)
{
    // TIFFFieldWithTag gives null for a tag libtiff does not know; that case returns -1 instead of
    // calling TIFFGetField with a tag it cannot type.
    const TIFFField* field = TIFFFieldWithTag(tif, tag);
    if (field == nullptr)
        return -1.0;
    // The pointer handed to TIFFGetField must match the field's storage size: 8 bytes is read into
    // a double, anything else into a float, and the float is widened on return.
    if (TIFFFieldSetGetSize(field) == 8) {
        double v = -1.0;
        return TIFFGetField(tif, tag, &v) == 1 ? v : -1.0;
    }
    float v = -1.0f;
    return TIFFGetField(tif, tag, &v) == 1 ? static_cast<double>(v) : -1.0;
}

std::string GetText(TIFF* tif, ttag_t tag)
{
    const char* s = nullptr;
    // An absent tag or a null string both come back as an empty std::string, so a comparison with
    // an expected make or model fails cleanly instead of crashing.
    return TIFFGetField(tif, tag, &s) == 1 && s ? std::string(s) : std::string();
}

// Only the first image directory is read. The EXIF sub-directory is read last because reading it
// makes libtiff leave the image's own directory.
TiffFile ReadTiff(const std::string& path)
{
    TiffFile f;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return f;
    f.opened = true;
    // This is counted before anything else, while the file is still positioned on its first
    // directory. The tests expect exactly one directory, which rules out thumbnails or a second
    // page.
    f.directories = TIFFNumberOfDirectories(tif);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &f.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &f.compression);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &f.planar);
    f.make = GetText(tif, TIFFTAG_MAKE);
    f.model = GetText(tif, TIFFTAG_MODEL);
    f.software = GetText(tif, TIFFTAG_SOFTWARE);
    f.serial = GetText(tif, TIFFTAG_CAMERASERIALNUMBER);
    // This is the byte length of one row. An 8 x 5 grey file at 8 bits gives 8 bytes, and a 5-wide
    // 16-bit file gives 5 * 1 * 16 / 8 = 10 bytes.
    const std::size_t rowBytes = std::size_t{f.width} * f.samples * f.bits / 8;
    f.pixels.resize(rowBytes * f.height);
    // Strip r is read as row r, so this relies on one row per strip, which the writer is shown to
    // produce (rowsPerStrip == 1). Each strip must return exactly rowBytes bytes, or the EXPECT
    // reports it.
    for (std::uint32_t r = 0; r < f.height; ++r)
        EXPECT_EQ(TIFFReadEncodedStrip(tif, r, f.pixels.data() + r * rowBytes, static_cast<tmsize_t>(rowBytes)),
                  static_cast<tmsize_t>(rowBytes));
    // The EXIF directory is opened only when the image directory holds an offset to it; otherwise
    // every EXIF field keeps its -1 or 0 default.
    toff_t exif = 0;
    if (TIFFGetField(tif, TIFFTAG_EXIFIFD, &exif) == 1 && TIFFReadEXIFDirectory(tif, exif) == 1) {
        f.exposure = GetReal(tif, EXIFTAG_EXPOSURETIME);
        f.focal = GetReal(tif, EXIFTAG_FOCALLENGTH);
        f.fnumber = GetReal(tif, EXIFTAG_FNUMBER);
        f.maxAperture = GetReal(tif, EXIFTAG_MAXAPERTUREVALUE);
        // These are integer tags read straight into their fields; each one stays 0 when the tag is
        // absent.
        TIFFGetField(tif, EXIFTAG_FOCALLENGTHIN35MMFILM, &f.focal35);
        TIFFGetField(tif, EXIFTAG_PIXELXDIMENSION, &f.pixelX);
        TIFFGetField(tif, EXIFTAG_PIXELYDIMENSION, &f.pixelY);
    }
    TIFFClose(tif);
    return f;
}

// GainControl holds the gain as a RATIONAL, which libtiff's own table may
// not expect; read that one entry from the file itself.
double ExifGain(const std::string& path)
{
    // The file is parsed by hand in little-endian order; b.at throws on a short or truncated file
    // instead of reading past its end.
    const std::vector<std::uint8_t> b = testsupport::FileBytes(path);
    // Two bytes are assembled low byte first. Bytes 0x34, 0x12 give 0x1234.
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8); };
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
                                          std::uint32_t{b.at(at + 3)} << 24);
    };
    // A TIFF directory is a 2-byte entry count followed by 12-byte entries (tag, type, count,
    // value). The lookup returns the entry's offset, or 0 when the tag is not there. Offset 0 can
    // never be an entry, because the file header sits there.
    auto find = [&](std::uint32_t ifd, std::uint16_t tag) -> std::size_t {
        for (std::uint16_t i = 0, n = u16(ifd); i < n; ++i)
            if (u16(ifd + 2 + 12 * i) == tag)
                return ifd + 2 + 12 * i;
        return 0;
    };
    // Bytes 4 to 7 of the header hold the offset of the first directory, where the image's tags,
    // including the EXIF pointer, are listed.
    const std::size_t exifEntry = find(u32(4), TIFFTAG_EXIFIFD);
    if (!exifEntry)
        return -1;
    // The value field of the EXIF pointer entry, 8 bytes into it, is the offset of the EXIF
    // directory, which is searched next for the gain tag.
    const std::size_t gain = find(u32(exifEntry + 8), EXIFTAG_GAINCONTROL);
    // The gain must be stored as a single RATIONAL. Its 8 bytes do not fit in the entry, so the
    // entry's value field holds an offset to them.
    if (!gain || u16(gain + 2) != TIFF_RATIONAL || u32(gain + 4) != 1)
        return -1;
    const std::uint32_t at = u32(gain + 8);
    // The result is numerator divided by denominator. For example 25 / 2 gives 12.5; a zero
    // denominator gives -1 instead of a division by zero.
    return u32(at + 4) == 0 ? -1 : double(u32(at)) / u32(at + 4);
}

// Bytes are regrouped in pairs as the strip read delivered them; an odd trailing byte would be
// dropped by the size / 2.
std::vector<std::uint16_t> Samples16(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// A bitmap read back by Qt's reader: size, and for 8-bit grey files the
// grey value of every pixel, top row first; the header fields from the
// bytes.
struct Bitmap {
    int width = 0, height = 0;
    std::uint16_t bits = 0;
    bool greyTable = false;
    std::vector<std::uint8_t> grey;
};

// 1078 bytes is the 14-byte file header, the 40-byte info header and a 256-entry, 4-byte palette.
// A smaller file cannot be the 8-bit palette bitmap expected, so this reports a failure and
// returns an empty result.
Bitmap ReadBitmap(const std::string& path)
{
    Bitmap b;
    const std::vector<std::uint8_t> bytes = testsupport::FileBytes(path);
    if (bytes.size() < 1078) {
        ADD_FAILURE() << path << ": " << bytes.size() << " bytes";
        return b;
    }
    // The bits-per-pixel field sits 28 bytes into the file (14 bytes into the info header), low
    // byte first.
    b.bits = static_cast<std::uint16_t>(bytes[28] | bytes[29] << 8);
    b.greyTable = true;
    // A grey table means palette entry i holds blue, green and red all equal to i. A single
    // differing entry clears the flag.
    for (int i = 0; i < 256; ++i)
        if (bytes[54 + 4 * i] != i || bytes[55 + 4 * i] != i || bytes[56 + 4 * i] != i)
            b.greyTable = false;
    // Qt decodes the pixels independently of the header parse above; qGray of a grey palette
    // colour gives back the index itself, so grey holds the stored values row by row from the top.
    const QImage image(QString::fromStdString(path));
    EXPECT_FALSE(image.isNull()) << path;
    b.width = image.width();
    b.height = image.height();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            b.grey.push_back(static_cast<std::uint8_t>(qGray(image.pixel(x, y))));
    return b;
}

// ---------------------------------------------------------------------------

// What the save reached after writing.
struct RecordingNeighbours : TSaveNeighbours {
    // Each preview is stored as a record, whose bp pointer the snapshot tests follow to check the
    // pixels.
    std::vector<XI_IMG> previews;
    // Storing FileNumber at the moment of the call shows whether the number had already advanced.
    // A refresh seen as {8} after a save numbered 7 means the increment came first.
    std::vector<std::uint32_t> refreshedAt;  // FileNumber at each quick-preferences refresh
    void ShowSavedImagePreview(const XI_IMG& record) override { previews.push_back(record); }
    void RefreshQuickPref() override { refreshedAt.push_back(Capture->FileNumber); }
};

// This builds the save dialog's answer. The filter index is passed through as given, and the table
// uses index 2 to reach the bitmap filter.
ModalAnswer Choose(const std::string& name, int filterIndex = 0)
{
    ModalAnswer a = ModalAnswer::File(name, filterIndex);
    a.expect = ModalKind::SaveDialog;
    return a;
}
ModalAnswer CancelDialog()
{
    ModalAnswer a = ModalAnswer::Cancel();
    a.expect = ModalKind::SaveDialog;
    return a;
}
// This is the Yes/No message dialog that asks about a raw copy's taken name. It is a separate
// modal kind from the overwrite prompt, which is answered with IDYES/IDNO.
ModalAnswer Replace(bool yes)
{
    ModalAnswer a = ModalAnswer::Button(yes ? mrYes : mrNo);
    a.expect = ModalKind::MessageDlg;
    return a;
}

// The fixture points the capture window at a fresh image folder with prefix "Halvorn_", number 7,
// no dialog and no raw copy, so every expected name in the tests follows from these defaults.
class SavePathTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        // The simulators are reset before the window fixture starts, so the window is built
        // against clean simulator state.
        camsim::ResetShared();
        tissim::Reset();
        MainWindowFixture::SetUp();
        folder_ = dir_ / "images";
        fs::create_directories(folder_);
        TCapture* c = Capture;
        c->ImageFolder = folder_.string();
        c->SaveDialog1->SetInitialDir(folder_.string());
        c->FilePrefix = "Halvorn_";
        c->FileNumber = 7;
        c->AutoIncrement = 1;
        c->ShowSaveDialog = 0;
        c->SaveRawCopy = 0;
        c->ImageFormat = 0;
        // With CameraType 1 and a running camera, SaveImage takes the frame-record road that logs
        // the XI_Image method. The snapshot tests switch away from it by opening a grabber.
        c->CameraType = 1;
        c->CameraRunning = 1;
        // Previews and quick-preference refreshes go to neighbours_ rather than real windows.
        // TearDown puts SaveWindows back, so Capture does not keep a pointer into a destroyed
        // fixture.
        c->SaveNeighbours = &neighbours_;
        SetupAlt->AbVExposureSlider->SetValue(0.25);
        SetupAlt->AbVGainSlider->SetValue(12.5);
        // The sliders snap to their steps: what they hold is what a save records.
        exposure_ = SetupAlt->AbVExposureSlider->Value();
        gain_ = SetupAlt->AbVGainSlider->Value();
        ASSERT_NEAR(exposure_, 0.25, 0.002);
        ASSERT_NEAR(gain_, 12.5, 0.1);
    }
    void TearDown() override
    {
        // The grabber is released and Capture's handle cleared before the window fixture tears
        // down, so nothing in the window can still reach a released grabber.
        if (grabber_) {
            IC_ReleaseGrabber(&grabber_);
            Capture->TISGrabber = nullptr;
        }
        Capture->CameraRunning = 0;
        Capture->SaveNeighbours = &Capture->SaveWindows;
        MainWindowFixture::TearDown();
        camsim::ResetShared();
    }

    std::string In(const std::string& name) const { return (folder_ / name).string(); }

    // Only names are compared, and the set makes the order of directory listing irrelevant.
    std::set<std::string> Files() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_))
            names.insert(e.path().filename().string());
        return names;
    }

    // The default content "kept" is what later checks compare against, to prove that a save
    // neither overwrote nor truncated the file.
    void Touch(const std::string& name, const std::string& content = "kept") const
    {
        std::ofstream(In(name), std::ios::binary) << content;
    }

    std::string Contents(const std::string& name) const
    {
        std::ifstream in(In(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // An 8-bit frame (byte i = i * 7 + 3) and its display image (255 - frame).
    void LoadFrame8(std::uint32_t w, std::uint32_t h)
    {
        // A worked example of the loop: pixel 0 gets frame 3 and display 252, pixel 1 gets frame
        // 10 and display 245. The byte cast wraps the frame value modulo 256, so the pattern
        // repeats through the buffer.
        TCapture* c = Capture;
        c->BitDepth = 8;
        for (std::uint32_t i = 0; i < w * h; ++i) {
            c->FrameBuffer[i] = static_cast<std::uint8_t>(i * 7 + 3);
            c->DisplayBuffer[i] = static_cast<std::uint8_t>(255 - c->FrameBuffer[i]);
        }
        SetRecords(w, h, XI_MONO8, w * h);
    }

    // A 16-bit frame cycling through `samples`; the display image is the
    // high bits, as the live view makes it.
    void LoadFrame16(std::uint32_t w, std::uint32_t h, const std::vector<std::uint16_t>& samples,
                     XI_IMG_FORMAT frm = XI_MONO16)
    {
        // Samples repeat with period samples.size(). With {10, 20, 30} on a 3 x 2 frame, each row
        // holds 10, 20, 30.
        TCapture* c = Capture;
        c->BitDepth = 16;
        for (std::uint32_t i = 0; i < w * h; ++i) {
            const std::uint16_t v = samples[i % samples.size()];
            // Each sample is copied in host byte order, two bytes per pixel, which is how the save
            // reads 16-bit frames.
            std::memcpy(c->FrameBuffer.data() + 2 * i, &v, 2);
            // Shifting a 14-bit sample right by 6 gives its 8-bit display value. For example 16383
            // becomes 255 and 1000 becomes 15.
            c->DisplayBuffer[i] = static_cast<std::uint8_t>(v >> 6);
        }
        SetRecords(w, h, frm, 2 * w * h);
    }

    // Both records point into Capture's own buffers. The display record is always one byte per
    // pixel (MONO8), whatever the frame's format, so refusal cases spoil a single field at a time
    // from a consistent start.
    void SetRecords(std::uint32_t w, std::uint32_t h, XI_IMG_FORMAT frm, std::uint32_t frameBytes)
    {
        TCapture* c = Capture;
        c->FrameImage.bp = c->FrameBuffer.data();
        c->FrameImage.bp_size = frameBytes;
        c->FrameImage.frm = frm;
        c->FrameImage.width = w;
        c->FrameImage.height = h;
        c->DisplayImage.bp = c->DisplayBuffer.data();
        c->DisplayImage.bp_size = w * h;
        c->DisplayImage.frm = XI_MONO8;
        c->DisplayImage.width = w;
        c->DisplayImage.height = h;
    }

    // This copies the first n bytes. The tests compare such a copy before and after a save to show
    // that flips and conversions worked on a copy and left the buffer as it was.
    std::vector<std::uint8_t> FrameBytes(std::size_t n) const
    {
        return {Capture->FrameBuffer.data(), Capture->FrameBuffer.data() + n};
    }
    std::vector<std::uint8_t> DisplayBytes(std::size_t n) const
    {
        return {Capture->DisplayBuffer.data(), Capture->DisplayBuffer.data() + n};
    }

    // IndexOf matches a whole memo line, so the text must equal the logged line exactly, ellipses
    // included.
    bool Logged(const std::string& line) const { return Debug->Memo1->Lines()->IndexOf(line) >= 0; }

    // A camera of The Imaging Source, live, delivering frames only when a
    // test triggers one.
    void OpenTISCamera(int sink)
    {
        // The video format's 640 x 480 is the size every snapshot file and preview is checked
        // against. The sink picks 8-bit (Y800) or 16-bit (Y16) samples.
        ASSERT_NO_FATAL_FAILURE(OpenManualTISCamera(grabber_, "Y800 (640x480) [Binning 3x]", sink));
        // With no integrated image present, SaveImage on a camera of this kind takes a snapshot
        // instead of saving the frame records.
        Capture->IntegratedImagePresent = 0;
    }

    ScopedRuntimeDir runtime_;  // no Vexa but the test's own
    fs::path folder_;
    double exposure_ = 0;
    double gain_ = 0;
    RecordingNeighbours neighbours_;
    // This stays null until OpenTISCamera; TearDown and the per-case loop release it only when
    // set.
    HGRABBER grabber_ = nullptr;
};

// ---------------------------------------------------------------------------
// Names

TEST(SaveNames, BaseRawAndExtension)
{
    // The name is folder, then prefix, then the decimal number, with exactly one slash between
    // folder and prefix whether or not the folder ends in one.
    EXPECT_EQ(SaveNames::BaseName("/data/Halvorn_Images", "Halvorn_", 7), "/data/Halvorn_Images/Halvorn_7");
    EXPECT_EQ(SaveNames::BaseName("/data/Halvorn_Images/", "Halvorn_", 0), "/data/Halvorn_Images/Halvorn_0");
    // The largest 32-bit number is written in full, with no sign or wrap.
    EXPECT_EQ(SaveNames::BaseName("/d", "p", 4294967295u), "/d/p4294967295");
    EXPECT_EQ(SaveNames::BaseName("/d", "p", 10), "/d/p10");

    struct Case {
        const char* name;
        const char* extension;
        bool bitmap;
        const char* raw;
    };
    // Extension comes back lower-case. RawName puts "_raw" before the last dot of the file name,
    // keeping the original case, and a dot in a directory name does not count as an extension.
    const Case cases[] = {
        {"/a/shot.tif", ".tif", false, "/a/shot_raw.tif"},
        {"/a/shot.TIF", ".tif", false, "/a/shot_raw.TIF"},
        {"/a/shot.tiff", ".tiff", false, "/a/shot_raw.tiff"},
        {"/a/shot.bmp", ".bmp", true, "/a/shot_raw.bmp"},
        {"/a/shot.BMP", ".bmp", true, "/a/shot_raw.BMP"},
        {"/a/shot.Bmp", ".bmp", true, "/a/shot_raw.Bmp"},
        {"/a/shot", "", false, "/a/shot_raw"},
        {"/a.b/shot", "", false, "/a.b/shot_raw"},
        {"/a.b/shot.x.tif", ".tif", false, "/a.b/shot.x_raw.tif"},
        {"/a/shot.bmp.tif", ".tif", false, "/a/shot.bmp_raw.tif"},
        {"/a/sh.o", ".o", false, "/a/sh_raw.o"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SaveNames::Extension(c.name), c.extension) << c.name;
        EXPECT_EQ(SaveNames::IsBitmapName(c.name), c.bitmap) << c.name;
        EXPECT_EQ(SaveNames::RawName(c.name), c.raw) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Numbering, the dialog and the overwrite rules, as a table

struct NumberingCase {
    const char* title;
    bool autoIncrement;
    bool dialog;
    bool rawCopy;
    std::vector<std::string> existing;       // files there before the save
    // Answers are built from the folder at run time, because the dialog's chosen name must be a
    // full path into the test's own folder.
    std::vector<std::function<ModalAnswer(const std::string& folder)>> answers;
    std::set<std::string> written;           // new files after the save
    std::uint32_t number;                    // FileNumber afterwards
    int existsMessages;                      // "File with the same name already exists!"
    // An empty preset means "not checked by name". The loop then expects the dialog's old name
    // "previous" when the dialog was on, and no dialog at all when it was off.
    const char* dialogPreset;                // the dialog's name when it opened ("" none)
};

TEST_F(SavePathTest, NumberingDialogAndOverwriteTable)
{
    // The name is captured by value in the returned factory, so each case keeps its own file name
    // after the loop moves on.
    auto choose = [](const char* n, int filterIndex = 0) {
        return [n, filterIndex](const std::string& folder) { return Choose(folder + "/" + n, filterIndex); };
    };
    auto cancel = [](const std::string&) { return CancelDialog(); };
    auto ok = [](const std::string&) { return MessageBoxOk(); };
    auto replace = [](bool yes) { return [yes](const std::string&) { return Replace(yes); }; };
    auto overwrite = [](int id) {
        return [id](const std::string&) {
            ModalAnswer a = ModalAnswer::Button(id);
            a.expect = ModalKind::OverwritePrompt;
            return a;
        };
    };
    // Trace of "direct, name taken, other name chosen": Halvorn_7.tif exists, so the exists
    // message is answered OK; the dialog opens preset to Halvorn_7, other.tif is chosen and
    // written, and FileNumber goes from 7 to 8.
    const std::vector<NumberingCase> cases = {
        {"direct, numbering on", true, false, false, {}, {}, {"Halvorn_7.tif"}, 8, 0, ""},
        {"direct, numbering off", false, false, false, {}, {}, {"Halvorn_7.tif"}, 7, 0, ""},
        {"direct with raw copy", true, false, true, {}, {}, {"Halvorn_7.tif", "Halvorn_7_raw.tif"}, 8, 0, ""},
        {"direct, name taken, dialog cancelled", true, false, false, {"Halvorn_7.tif"}, {ok, cancel}, {}, 7, 1,
         "Halvorn_7"},
        {"direct, name taken, other name chosen", true, false, false, {"Halvorn_7.tif"}, {ok, choose("other.tif")},
         {"other.tif"}, 8, 1, "Halvorn_7"},
        {"direct, only the raw copy's name taken", true, false, true, {"Halvorn_7_raw.tif"}, {ok, cancel}, {}, 7, 1,
         "Halvorn_7"},
        {"dialog cancelled", true, true, false, {}, {cancel}, {}, 7, 0, "Halvorn_7"},
        {"dialog, typed name without extension", true, true, false, {}, {choose("shot")}, {"shot.tif"}, 8, 0,
         "Halvorn_7"},
        // The bitmap filter gives a bare name ".bmp": a bitmap.
        {"dialog, bitmap filter and a bare name", true, true, false, {}, {choose("shot", 2)}, {"shot.bmp"}, 8, 0,
         "Halvorn_7"},
        {"dialog, numbering off", false, true, false, {}, {choose("shot.tif")}, {"shot.tif"}, 7, 0, ""},
        {"dialog with raw copy", true, true, true, {}, {choose("shot.tif")}, {"shot.tif", "shot_raw.tif"}, 8, 0,
         "Halvorn_7"},
        {"dialog, raw copy's name taken, kept, then cancelled", true, true, true, {"shot_raw.tif"},
         {choose("shot.tif"), replace(false), cancel}, {}, 7, 0, "Halvorn_7"},
        {"dialog, raw copy's name taken, replaced", true, true, true, {"shot_raw.tif"},
         {choose("shot.tif"), replace(true)}, {"shot.tif", "shot_raw.tif"}, 8, 0, "Halvorn_7"},
        {"dialog, chosen name taken, kept, then cancelled", true, true, false, {"shot.tif"},
         {choose("shot.tif"), overwrite(IDNO), cancel}, {}, 7, 0, "Halvorn_7"},
    };
    for (const NumberingCase& k : cases) {
        SCOPED_TRACE(k.title);
        // The folder is emptied before each case so that Files() sees only what that case's save
        // and pre-existing files produced.
        for (const auto& e : fs::directory_iterator(folder_))
            fs::remove_all(e.path());
        for (const std::string& f : k.existing)
            Touch(f);
        ModalSeam::ClearRecords();
        neighbours_.refreshedAt.clear();
        TCapture* c = Capture;
        c->FileNumber = 7;
        c->AutoIncrement = k.autoIncrement;
        c->ShowSaveDialog = k.dialog;
        c->SaveRawCopy = k.rawCopy;
        // An old name and filter are set so the case can tell whether the save reset the dialog.
        // With numbering off and the dialog on, the dialog still shows "previous".
        c->SaveDialog1->SetFileName("previous");
        c->SaveDialog1->SetFilterIndex(1);
        LoadFrame8(6, 4);
        for (const auto& a : k.answers)
            ModalSeam::Push(a(folder_.string()));

        c->SaveImage();

        // A leftover answer means a modal the case expected never opened. ClearAnswers then stops
        // it from answering a modal in the next case.
        EXPECT_EQ(ModalSeam::PendingAnswers(), 0u);
        ModalSeam::ClearAnswers();
        std::set<std::string> expected(k.existing.begin(), k.existing.end());
        expected.insert(k.written.begin(), k.written.end());
        EXPECT_EQ(Files(), expected);
        // Pre-existing files that the case does not overwrite must still hold "kept", which shows
        // a refused or cancelled save left them untouched.
        for (const std::string& f : k.existing)
            if (!k.written.count(f)) {
                EXPECT_EQ(Contents(f), "kept") << f;
            }
        for (const std::string& f : k.written) {
            // Bitmap names are read with Qt and everything else with libtiff, matching the writer
            // that the name chooses.
            if (SaveNames::IsBitmapName(f)) {
                EXPECT_FALSE(QImage(QString::fromStdString(In(f))).isNull()) << f;
            } else {
                EXPECT_TRUE(ReadTiff(In(f)).opened) << f;
            }
        }
        EXPECT_EQ(c->FileNumber, k.number);
        EXPECT_EQ(ModalSeam::Count(ModalKind::Message, kFileExists), std::size_t(k.existsMessages));
        // Any number other than 7 means the save counted. Exactly one refresh must then have run,
        // after the number had reached 8, and none when the save was refused or cancelled.
        const bool advanced = k.number != 7;
        EXPECT_EQ(neighbours_.refreshedAt, advanced ? std::vector<std::uint32_t>{8} : std::vector<std::uint32_t>{});
        if (advanced) {
            // After a counted save the dialog holds the next base name with no folder and no
            // extension.
            EXPECT_EQ(c->SaveDialog1->FileName(), "Halvorn_8");
        }
        std::string preset;
        bool opened = false;
        // Only the first save dialog's preset is taken; a second dialog, opened after a refusal,
        // is not what the case's preset describes.
        for (const auto& r : ModalSeam::Records())
            if (r.request.kind == ModalKind::SaveDialog && !opened) {
                preset = r.request.fileName;
                opened = true;
            }
        if (*k.dialogPreset) {
            EXPECT_EQ(preset, In(k.dialogPreset));
        } else if (k.dialog) {
            EXPECT_EQ(preset, "previous");
        } else {
            EXPECT_FALSE(opened);
        }
        // The save panel's caption must be back to "Save..." on every road, cancelled ones
        // included.
        EXPECT_EQ(SetupAlt->Panel3->Caption(), "Save...");
    }
}

// ---------------------------------------------------------------------------
// What the files hold

TEST_F(SavePathTest, EightBitWithRawCopyWritesTheDisplayImageAndTheFrame)
{
    // With a raw copy and an 8-bit frame, the main file holds the display image and the raw file
    // holds the frame, so each is compared with its own buffer.
    Capture->SaveRawCopy = 1;
    LoadFrame8(8, 5);
    const auto frame = FrameBytes(40);
    const auto display = DisplayBytes(40);

    Capture->SaveImage();

    const TiffFile main = ReadTiff(In("Halvorn_7.tif"));
    const TiffFile raw = ReadTiff(In("Halvorn_7_raw.tif"));
    ASSERT_TRUE(main.opened);
    ASSERT_TRUE(raw.opened);
    EXPECT_EQ(main.pixels, display);
    EXPECT_EQ(raw.pixels, frame);
    for (const TiffFile* f : {&main, &raw}) {
        EXPECT_EQ(f->directories, 1);
        EXPECT_EQ(f->width, 8u);
        EXPECT_EQ(f->height, 5u);
        EXPECT_EQ(f->bits, 8);
        EXPECT_EQ(f->samples, 1);
        EXPECT_EQ(f->photometric, PHOTOMETRIC_MINISBLACK);
        EXPECT_EQ(f->compression, COMPRESSION_NONE);
        EXPECT_EQ(f->planar, PLANARCONFIG_CONTIG);
        // One row per strip is also what ReadTiff depends on when it reads strip r as row r.
        EXPECT_EQ(f->rowsPerStrip, 1u);
        EXPECT_EQ(f->make, "Vantorq");
        EXPECT_EQ(f->model, "20MP CMOS");
        EXPECT_EQ(f->software, "Halvorn 2.1.3");
        EXPECT_EQ(f->serial, "43400000");
        EXPECT_NEAR(f->exposure, exposure_, 1e-6);
        EXPECT_NEAR(f->focal, 78.0, 1e-6);
        EXPECT_EQ(f->focal35, 78);
        // FNumber is written as exactly zero, so an exact comparison is used here instead of a
        // tolerance.
        EXPECT_EQ(f->fnumber, 0.0);
        EXPECT_NEAR(f->maxAperture, 4.0, 1e-6);
        EXPECT_EQ(f->pixelX, 8u);
        EXPECT_EQ(f->pixelY, 5u);
    }
    // The gain is read from the raw bytes of the main file only, through ExifGain, because
    // libtiff's table may not expect a RATIONAL there.
    EXPECT_NEAR(ExifGain(In("Halvorn_7.tif")), gain_, 1e-5);
    EXPECT_EQ(FrameBytes(40), frame);
    EXPECT_EQ(DisplayBytes(40), display);
    EXPECT_TRUE(Logged("Attempting to save using normal XI_Image method..."));
    EXPECT_TRUE(Logged("...Skipping save dialog for tif save..."));
    EXPECT_TRUE(Logged("...Saving 8-bit..."));
}

TEST_F(SavePathTest, MetadataFollowsTheSliders)
{
    SetupAlt->AbVExposureSlider->SetValue(1.5);
    SetupAlt->AbVGainSlider->SetValue(2.0);  // a float near 2 on its step
    // Exposure is set to -1 first so the check proves FillImageMeta wrote it, not that it happened
    // to match.
    ImageMeta meta;
    meta.Exposure = -1;
    Capture->FillImageMeta(meta);
    EXPECT_FLOAT_EQ(meta.Exposure, static_cast<float>(SetupAlt->AbVExposureSlider->Value()));
    EXPECT_NEAR(meta.Exposure, 1.5, 0.01);
    EXPECT_EQ(meta.FocalLength, 78.0f);
    EXPECT_EQ(meta.FocalLength35mm, 78);
    EXPECT_EQ(meta.FNumber, 0.0f);
    EXPECT_FLOAT_EQ(meta.Gain, static_cast<float>(SetupAlt->AbVGainSlider->Value()));

    LoadFrame8(4, 2);
    Capture->SaveImage();
    EXPECT_NEAR(ReadTiff(In("Halvorn_7.tif")).exposure, SetupAlt->AbVExposureSlider->Value(), 1e-6);
    // The gain as the panel shows it, exactly.
    EXPECT_EQ(SetupAlt->GainEdit->Text(), "2.00");
    // A gain that the panel shows as "2.00" must come back as the rational 2 exactly, with no
    // float rounding.
    EXPECT_EQ(ExifGain(In("Halvorn_7.tif")), 2.0);
}

// Processed = gamma curve then shift by 2; raw = shift only; the frame
// itself is left as it was.
TEST_F(SavePathTest, SixteenBitProcessedAndRawConversions)
{
    // The samples cover 0, the 512 point below which the curve keeps samples, a gamma-lifted
    // middle value and 16383, the 14-bit full scale.
    const std::vector<std::uint16_t> samples = {0, 1, 100, 512, 513, 1000, 4096, 8191, 12000, 16383};
    struct Case {
        float gamma;
        std::uint32_t imageFormat;
        bool rawCopy;
        bool mainFile;
        bool rawFile;
    };
    // As the table records: format 1 writes the processed main file (plus a raw copy when asked),
    // format 3 writes the raw file alone unless a raw copy is also asked, format 2 writes only the
    // raw file, and format 0 with a 16-bit frame still writes a 16-bit main file.
    const Case cases[] = {
        {1.0f, 1, false, true, false}, {0.5f, 1, true, true, true}, {0.5f, 3, false, false, true},
        {0.5f, 3, true, true, true},   {0.5f, 0, false, true, false},  // a 16-bit frame under an 8-bit format
        {0.5f, 2, false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("gamma " + std::to_string(k.gamma) + " format " + std::to_string(k.imageFormat) +
                     (k.rawCopy ? " raw copy" : ""));
        for (const auto& e : fs::directory_iterator(folder_))
            fs::remove_all(e.path());
        SetupAlt->GammaVSlider->SetValue(k.gamma);
        Capture->ImageFormat = k.imageFormat;
        Capture->SaveRawCopy = k.rawCopy;
        LoadFrame16(5, 2, samples);
        const auto before = FrameBytes(20);

        Capture->SaveImage();

        std::set<std::string> expected;
        if (k.mainFile)
            expected.insert("Halvorn_7.tif");
        if (k.rawFile)
            expected.insert("Halvorn_7_raw.tif");
        EXPECT_EQ(Files(), expected);
        std::array<std::uint16_t, 65536> curve{};
        // The expected curve is built by the same table function the save uses, so each sample's
        // expected value is looked up instead of recomputed.
        PixelOps::BuildGamma16Table(k.gamma, curve);
        if (k.mainFile) {
            const TiffFile f = ReadTiff(In("Halvorn_7.tif"));
            EXPECT_EQ(f.bits, 16);
            const auto got = Samples16(f.pixels);
            ASSERT_EQ(got.size(), 10u);
            for (std::size_t i = 0; i < 10; ++i)
                EXPECT_EQ(got[i], static_cast<std::uint16_t>(curve[samples[i]] << 2)) << samples[i];
            EXPECT_EQ(got[0], 0);
            EXPECT_EQ(got[3], 512 << 2);     // up to 512 the curve keeps the sample
            EXPECT_EQ(got[9], 16383 << 2);   // full scale stays full scale
            if (k.gamma == 1.0f)
                EXPECT_EQ(got[5], 1000 << 2);
            else
                EXPECT_GT(got[5], 1000 << 2);  // gamma below 1 lifts the middle
        }
        if (k.rawFile) {
            const TiffFile f = ReadTiff(In("Halvorn_7_raw.tif"));
            EXPECT_EQ(f.bits, 16);
            const auto got = Samples16(f.pixels);
            ASSERT_EQ(got.size(), 10u);
            // A raw sample is only shifted. For example 100 becomes 400, whatever the gamma.
            for (std::size_t i = 0; i < 10; ++i)
                EXPECT_EQ(got[i], static_cast<std::uint16_t>(samples[i] << 2));
        }
        EXPECT_EQ(FrameBytes(20), before);
        EXPECT_TRUE(Logged("...Saving 16-bit..."));
        // Each case's save advances the number, so it is reset for the next case to write under
        // the same names again.
        Capture->FileNumber = 7;
    }
}

// In a raw-only save with the dialog, the chosen name is used as it stands, with no "_raw" added.
// The 3 x 2 frame {10, 20, 30} is written as 40, 80, 120 on both rows.
TEST_F(SavePathTest, RawSixteenBitWithTheDialogGoesUnderTheChosenName)
{
    Capture->ShowSaveDialog = 1;
    Capture->ImageFormat = 3;
    LoadFrame16(3, 2, {10, 20, 30});
    ModalSeam::Push(Choose(In("plain.tif")));
    Capture->SaveImage();
    EXPECT_EQ(Files(), std::set<std::string>{"plain.tif"});
    const auto got = Samples16(ReadTiff(In("plain.tif")).pixels);
    EXPECT_EQ(got, (std::vector<std::uint16_t>{40, 80, 120, 40, 80, 120}));
    EXPECT_EQ(Capture->FileNumber, 8u);
}

TEST_F(SavePathTest, FlipsChangeOnlyTheFile)
{
    // 16-bit 4 x 3, sample (r, c) = 100 r + c.
    std::vector<std::uint16_t> samples;
    // Each sample encodes its position as 100 * row + column, so a flipped file can be traced back
    // to the source pixel.
    for (std::uint16_t r = 0; r < 3; ++r)
        for (std::uint16_t c = 0; c < 4; ++c)
            samples.push_back(static_cast<std::uint16_t>(100 * r + c));
    Capture->ImageFormat = 3;
    struct Case {
        bool v, h;
    };
    for (const Case k : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(k.v ? "vertical " : "") + (k.h ? "horizontal" : ""));
        for (const auto& e : fs::directory_iterator(folder_))
            fs::remove_all(e.path());
        Capture->FileNumber = 7;
        Capture->FlipVertical = k.v;
        Capture->FlipHorizontal = k.h;
        LoadFrame16(4, 3, samples);
        const auto before = FrameBytes(24);
        Capture->SaveImage();
        // Format 3 writes the raw file alone, and that is the file read back for each flip.
        const auto got = Samples16(ReadTiff(In("Halvorn_7_raw.tif")).pixels);
        ASSERT_EQ(got.size(), 12u);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                // A vertical flip puts source row 2 - r in file row r, and a horizontal one puts
                // column 3 - c in column c. With both flips, file (0, 0) holds source (2, 3) =
                // 203, written as 812.
                const int sr = k.v ? 2 - r : r;
                const int sc = k.h ? 3 - c : c;
                EXPECT_EQ(got[r * 4 + c], (100 * sr + sc) << 2) << r << "," << c;
            }
        EXPECT_EQ(FrameBytes(24), before);
    }
}

TEST_F(SavePathTest, TheDisplayImageIsWrittenFlippedAndLeftAsItWas)
{
    Capture->FlipVertical = 1;
    Capture->FlipHorizontal = 1;
    LoadFrame8(4, 3);
    const auto display = DisplayBytes(12);
    Capture->SaveImage();
    const auto got = ReadTiff(In("Halvorn_7.tif")).pixels;
    ASSERT_EQ(got.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(got[i], display[11 - i]) << i;  // turned by 180 degrees
    EXPECT_EQ(DisplayBytes(12), display);
}

TEST_F(SavePathTest, AnIntegratedImageIsSavedAsEightBitsFromTheDisplayImage)
{
    // Camera types 1 and 2 are both covered, and both must take the integrated image the same way.
    for (int family : {1, 2}) {
        SCOPED_TRACE(family);
        for (const auto& e : fs::directory_iterator(folder_))
            fs::remove_all(e.path());
        Capture->FileNumber = 7;
        Capture->CameraType = family;
        Capture->SaveRawCopy = 1;
        // The last frame record is 16-bit, but the display buffer holds the integrated image (1,
        // 11, 21 ... 71). Both files must be 8-bit copies of it even though a raw copy of the
        // frame was asked for.
        LoadFrame16(4, 2, {1000, 2000});  // the last frame: 16 bits
        for (int i = 0; i < 8; ++i)
            Capture->DisplayBuffer[i] = static_cast<std::uint8_t>(10 * i + 1);
        Capture->IntegratedImagePresent = 1;
        const auto integrated = DisplayBytes(8);
        Capture->SaveImage();
        EXPECT_EQ(Files(), (std::set<std::string>{"Halvorn_7.tif", "Halvorn_7_raw.tif"}));
        for (const char* f : {"Halvorn_7.tif", "Halvorn_7_raw.tif"}) {
            const TiffFile t = ReadTiff(In(f));
            EXPECT_EQ(t.bits, 8) << f;
            EXPECT_EQ(t.pixels, integrated) << f;
        }
        EXPECT_TRUE(Logged("...Saving 8-bit..."));
    }
}

// ---------------------------------------------------------------------------
// Refusals and failures

struct RefusalCase {
    const char* title;
    std::function<void(TCapture&)> spoil;
    const char* message;
};

TEST_F(SavePathTest, ARefusedSaveCreatesNothingAndKeepsTheNumber)
{
    // A 6 x 4 8-bit frame needs 24 bytes, so a bp_size of 23 is one byte short. The MONO16 code
    // makes the same 24-byte buffer need 48 bytes.
    const std::vector<RefusalCase> cases = {
        {"frame larger than its buffer", [](TCapture& c) { c.FrameImage.bp_size = 6 * 4 - 1; }, kOutOfBounds},
        {"display image larger than its buffer (raw copy would fit)",
         [](TCapture& c) { c.DisplayImage.bp_size = 6 * 4 - 1; }, kOutOfBounds},
        {"0 x 0 frame",
         [](TCapture& c) {
             c.FrameImage.width = 0;
             c.FrameImage.height = 0;
         },
         kNoImage},
        {"0 rows", [](TCapture& c) { c.FrameImage.height = 0; }, kNoImage},
        {"display image without pixels", [](TCapture& c) { c.DisplayImage.bp = nullptr; }, kNoImage},
        {"16-bit format code over an 8-bit buffer", [](TCapture& c) { c.FrameImage.frm = XI_MONO16; }, kOutOfBounds},
        {"planar format code", [](TCapture& c) { c.FrameImage.frm = XI_RGB_PLANAR; },
         "Save Failed - image format not supported"},
    };
    // Every refusal is also run with the dialog on, to show that the dialog changes neither the
    // message nor the untouched number.
    for (bool dialog : {false, true}) {
        for (const RefusalCase& k : cases) {
            SCOPED_TRACE(std::string(k.title) + (dialog ? " (dialog)" : ""));
            ModalSeam::ClearRecords();
            Capture->FileNumber = 7;
            Capture->SaveRawCopy = 1;
            Capture->ShowSaveDialog = dialog;
            LoadFrame8(6, 4);
            k.spoil(*Capture);
            // Going by the case titles, the display-image cases are refused only after the dialog
            // has been answered, so only they are given a chosen name. The other cases are refused
            // before any dialog opens.
            const bool refusedBeforeDialog = std::string(k.title).find("display") == std::string::npos;
            if (dialog && !refusedBeforeDialog)
                ModalSeam::Push(Choose(In("shot.tif")));
            // The single OK is for the refusal message. A second message of any kind would find no
            // answer left, and the count check would catch it.
            ModalSeam::Push(MessageBoxOk());
            Capture->SaveImage();
            EXPECT_EQ(ModalSeam::PendingAnswers(), 0u);
            ModalSeam::ClearAnswers();
            EXPECT_TRUE(Files().empty());
            EXPECT_EQ(ModalSeam::Count(ModalKind::Message, k.message), 1u);
            EXPECT_EQ(ModalSeam::Count(ModalKind::Message), 1u);
            EXPECT_EQ(Capture->FileNumber, 7u);
            EXPECT_TRUE(neighbours_.refreshedAt.empty());
            EXPECT_EQ(SetupAlt->Panel3->Caption(), "Save...");
        }
    }
}

// A raw-only 16-bit save writes just the raw file, and that is the name
// checked before writing.
TEST_F(SavePathTest, ARawOnlySaveChecksTheRawName)
{
    // Format 3 writes only the raw file, so the taken raw name triggers the exists message (OK)
    // and then the dialog, which is cancelled; the file keeps "kept" and the number stays 7.
    Capture->ImageFormat = 3;
    LoadFrame16(2, 2, {5});
    Touch("Halvorn_7_raw.tif");
    ModalSeam::Push(MessageBoxOk());
    ModalSeam::Push(CancelDialog());
    Capture->SaveImage();
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, kFileExists), 1u);
    EXPECT_EQ(Contents("Halvorn_7_raw.tif"), "kept");
    EXPECT_EQ(Files(), std::set<std::string>{"Halvorn_7_raw.tif"});
    EXPECT_EQ(Capture->FileNumber, 7u);

    fs::remove(In("Halvorn_7_raw.tif"));
    Touch("Halvorn_7.tif");  // not written by this save: no reason to stop
    // With the raw name free, the save goes ahead even though the main name is taken, because this
    // save never writes the main file.
    Capture->SaveImage();
    EXPECT_EQ(Files(), (std::set<std::string>{"Halvorn_7.tif", "Halvorn_7_raw.tif"}));
    EXPECT_EQ(Contents("Halvorn_7.tif"), "kept");
    EXPECT_EQ(Capture->FileNumber, 8u);
}

// The record's format code decides the sample size and the 8/16-bit case,
// whatever BitDepth last said.
TEST_F(SavePathTest, TheFormatCodeDecidesOverAStaleBitDepth)
{
    // The 16-bit frame is still written as 16-bit despite BitDepth 8. That means 3 x 2 x 2 = 12
    // bytes, and the third sample is 300 << 2 = 1200.
    Capture->ImageFormat = 1;
    LoadFrame16(3, 2, {100, 200, 300});
    Capture->BitDepth = 8;  // stale
    Capture->SaveImage();
    TiffFile f = ReadTiff(In("Halvorn_7.tif"));
    EXPECT_EQ(f.bits, 16);
    EXPECT_EQ(f.pixels.size(), 12u);
    EXPECT_EQ(Samples16(f.pixels)[2], 300 << 2);

    Capture->SaveRawCopy = 1;
    LoadFrame8(3, 2);
    // A size of exactly 6 bytes fits the 8-bit frame, but would fail the bounds check if the stale
    // BitDepth of 16 (12 bytes) were used. The absence of any message shows the format code
    // decided.
    Capture->FrameImage.bp_size = 6;  // exactly the 8-bit frame
    Capture->BitDepth = 16;           // stale: would read 12 bytes
    Capture->SaveImage();
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message), 0u);
    f = ReadTiff(In("Halvorn_8_raw.tif"));
    EXPECT_EQ(f.bits, 8);
    EXPECT_EQ(f.pixels, FrameBytes(6));
    EXPECT_EQ(ReadTiff(In("Halvorn_8.tif")).pixels, DisplayBytes(6));
    EXPECT_EQ(Capture->FileNumber, 9u);
}

// A save that went ahead has used its number, whether its writes succeeded
// or not: the number advances and the quick preferences show it.
TEST_F(SavePathTest, AWriteErrorIsReportedOnceAndTheNumberMovesOn)
{
    // Tests run as root, so a folder under a regular file is the place no
    // one can write to.
    Touch("blocker");
    // Creating "sub" under a regular file fails, so every write to this folder fails, whatever the
    // user's rights.
    Capture->ImageFolder = In("blocker") + "/sub";
    std::uint32_t number = 7;
    for (bool rawCopy : {false, true}) {
        SCOPED_TRACE(rawCopy);
        ModalSeam::ClearRecords();
        Capture->SaveRawCopy = rawCopy;
        LoadFrame8(6, 4);
        ModalSeam::Push(MessageBoxOk());
        Capture->SaveImage();
        EXPECT_EQ(ModalSeam::PendingAnswers(), 0u);
        ModalSeam::ClearAnswers();
        ASSERT_EQ(ModalSeam::Count(ModalKind::Message), 1u);
        // The message must name the full path with the number this save used: Halvorn_7 on the
        // first pass and Halvorn_8 on the second.
        const std::string name = "blocker/sub/Halvorn_" + std::to_string(number);
        EXPECT_NE(ModalSeam::Records()[0].request.text.find(name), String::npos)
            << ModalSeam::Records()[0].request.text;
        // The number advances after each failed write, and the refresh sees the new value.
        EXPECT_EQ(Capture->FileNumber, ++number);
        EXPECT_EQ(neighbours_.refreshedAt.back(), number);
        EXPECT_EQ(Files(), std::set<std::string>{"blocker"});
    }
}

TEST_F(SavePathTest, ASaveCutShortLeavesNoFileAndTheNextSaveTakesTheNextNumber)
{
    // The disk fills up halfway through the file.
    LoadFrame8(64, 64);
    const auto display = DisplayBytes(64 * 64);
    ModalSeam::Push(MessageBoxOk());
    {
        // The limit is lifted when the block ends, so the next save below writes a whole file.
        FileSizeLimit full(2048);
        Capture->SaveImage();
    }
    ASSERT_EQ(ModalSeam::Count(ModalKind::Message), 1u);
    // The message names the full path of the file that could not be written.
    EXPECT_NE(ModalSeam::Records()[0].request.text.find(In("Halvorn_7.tif")), String::npos)
        << ModalSeam::Records()[0].request.text;
    EXPECT_EQ(Capture->FileNumber, 8u);
    // No half file under the capture's name, nor a temporary one.
    EXPECT_TRUE(Files().empty());

    // The next save: no question, and a whole file.
    ModalSeam::ClearRecords();
    // The second save runs with no modal at all and takes number 8, because the failed save still
    // used 7.
    Capture->SaveImage();
    EXPECT_TRUE(ModalSeam::Records().empty());
    EXPECT_EQ(Files(), std::set<std::string>{"Halvorn_8.tif"});
    const TiffFile saved = ReadTiff(In("Halvorn_8.tif"));
    ASSERT_TRUE(saved.opened);
    EXPECT_EQ(saved.pixels, display);
    EXPECT_EQ(Capture->FileNumber, 9u);
}

TEST_F(SavePathTest, ABitmapNameGoesToTheBitmapWriterInEitherLetterCase)
{
    Capture->ShowSaveDialog = 1;
    std::uint32_t number = 7;
    for (const char* name : {"shot.bmp", "shot.BMP"}) {
        SCOPED_TRACE(name);
        for (const auto& e : fs::directory_iterator(folder_))
            fs::remove_all(e.path());
        LoadFrame8(4, 4);
        ModalSeam::Push(Choose(In(name)));
        Capture->SaveImage();
        EXPECT_EQ(ModalSeam::PendingAnswers(), 0u);
        // The chosen name is used in the letter case given, and the bitmap writer is picked for
        // ".BMP" as well as ".bmp".
        EXPECT_TRUE(ModalSeam::Records().size() == 1);  // the dialog alone
        // Under the name chosen, and the picture as shown.
        EXPECT_EQ(Files(), std::set<std::string>{name});
        const Bitmap b = ReadBitmap(In(name));
        EXPECT_EQ(b.width, 4);
        EXPECT_EQ(b.height, 4);
        EXPECT_EQ(b.grey, DisplayBytes(16));
        EXPECT_EQ(Capture->FileNumber, ++number);
        ModalSeam::ClearRecords();
    }
}

// The picture a bitmap save writes: the display image when the view shows
// the 8-bit frame through the gamma table, else the frame itself, 16-bit
// frames as 8-bit grey the way they are shown.
TEST_F(SavePathTest, ABitmapHoldsThePictureAsShownInEightBitGrey)
{
    Capture->ShowSaveDialog = 1;
    struct Case {
        const char* title;
        std::uint32_t bitDepth, imageFormat;
        bool viewGamma;
        bool display;  // the display image, else the frame's 8-bit view
    };
    // In short, only an 8-bit frame shown through the gamma table in a non-raw format takes the
    // display image. Every other case takes the frame's own 8-bit view.
    const Case cases[] = {
        {"8 bits through the gamma table", 8, 0, true, true},
        {"8 bits without the gamma table", 8, 0, false, false},
        {"8 bits, raw format", 8, 2, true, false},
        {"16 bits", 16, 1, true, false},
        {"raw 16 bits", 16, 3, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        Capture->ImageFormat = k.imageFormat;
        Capture->ViewGamma = k.viewGamma;
        std::vector<std::uint8_t> view(7 * 3);
        if (k.bitDepth == 8) {
            LoadFrame8(7, 3);  // display image = 255 - frame
            // For 8-bit frames the frame's own view is the frame bytes; the display image differs
            // from them (255 - frame), so the two sources cannot be mistaken for each other.
            view = FrameBytes(view.size());
        } else {
            // Format 3 gets the RAW16 code and the others MONO16, so both 16-bit codes go through
            // the bitmap path.
            LoadFrame16(7, 3, {0, 63, 64, 0x1234, 16383, 9000, 300}, k.imageFormat == 3 ? XI_RAW16 : XI_MONO16);
            // The display image here is sample >> 6, the frame's 8-bit view.
            view = DisplayBytes(view.size());
            // Filling the display buffer with 1 makes a bitmap drawn from the display image show
            // only 1s, which the expected values rule out.
            for (std::size_t i = 0; i < view.size(); ++i)
                Capture->DisplayBuffer[i] = 1;  // what the view shows is not what the file takes
        }
        if (k.display)
            view = DisplayBytes(view.size());
        // The frame copy is 21 bytes at 8 bits and 42 at 16 bits, enough to show that the frame
        // itself was not changed by the conversion.
        const std::vector<std::uint8_t> frame = FrameBytes(7 * 3 * k.bitDepth / 8);
        fs::remove(In("shot.bmp"));
        ModalSeam::Push(Choose(In("shot.bmp")));
        Capture->SaveImage();
        EXPECT_EQ(ModalSeam::PendingAnswers(), 0u);
        const Bitmap b = ReadBitmap(In("shot.bmp"));
        EXPECT_EQ(b.bits, 8);
        EXPECT_TRUE(b.greyTable);
        // Stored width 4: the three columns beyond it are dropped.
        EXPECT_EQ(b.width, 4);
        EXPECT_EQ(b.height, 3);
        std::vector<std::uint8_t> expected;
        // The expected picture takes the first 4 bytes of each 7-byte source row, top row first,
        // matching the 4-wide bitmap.
        for (int r = 0; r < 3; ++r)
            expected.insert(expected.end(), view.begin() + 7 * r, view.begin() + 7 * r + 4);
        EXPECT_EQ(b.grey, expected);
        EXPECT_EQ(FrameBytes(frame.size()), frame);  // the frame as it was
    }
}

TEST_F(SavePathTest, ASixteenBitSnapshotBitmapKeepsTheHighBytes)
{
    // The Y16 sink gives 16-bit snapshot samples, so every pixel carries the stamp 0x1234. The
    // bitmap keeps its high byte, 0x12.
    OpenTISCamera(TIS_SINK_Y16);
    Capture->ShowSaveDialog = 1;
    ASSERT_EQ(tissim::TriggerStampedFrame(0x1234), 1);
    ModalSeam::Push(Choose(In("snap.bmp")));
    ASSERT_TRUE(Capture->CaptureDMXImage());
    const Bitmap b = ReadBitmap(In("snap.bmp"));
    EXPECT_EQ(b.bits, 8);
    EXPECT_EQ(b.width, 640);
    EXPECT_EQ(b.height, 480);
    EXPECT_EQ(b.grey, std::vector<std::uint8_t>(640 * 480, 0x12));
    // The snapshot bitmap counts as a save, so the number moves from 7 to 8.
    EXPECT_EQ(Capture->FileNumber, 8u);
}

TEST_F(SavePathTest, ABitmapThatCannotBeWrittenIsReportedOnceAndCounted)
{
    Capture->ShowSaveDialog = 1;
    LoadFrame8(8, 8);
    // A folder that is not there.
    const std::string missing = In("missing") + "/shot.bmp";
    ModalSeam::Push(Choose(missing));
    ModalSeam::Push(MessageBoxOk());
    Capture->SaveImage();
    EXPECT_EQ(ModalSeam::PendingAnswers(), 0u);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message), 1u);
    // The reason, as the system gave it.
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "Save Failed - cannot write " + missing +
                                                       ": cannot create a temporary file (No such file or directory)"),
              1u);
    // Even this failed write used its number, and the quick preferences were refreshed at 8.
    EXPECT_EQ(Capture->FileNumber, 8u);
    EXPECT_EQ(neighbours_.refreshedAt, std::vector<std::uint32_t>{8});

    // A write that fails halfway over a file that was there: the file is
    // kept as it was and nothing else is left.
    ModalSeam::ClearRecords();
    // The second pass overwrites an existing "kept" file: the dialog picks it, the overwrite
    // prompt is answered Yes, and then the write fails.
    Touch("shot.bmp");
    ModalSeam::Push(Choose(In("shot.bmp")));
    ModalAnswer replace = ModalAnswer::Button(IDYES);
    replace.expect = ModalKind::OverwritePrompt;
    ModalSeam::Push(replace);
    ModalSeam::Push(MessageBoxOk());
    {
        // The 1078-byte headers fit under 1100, but the 64 bytes of 8 x 8 rows would bring the
        // file to 1142, so the write fails after the headers.
        const FileSizeLimit limit(1100);  // the headers fit, the rows do not
        Capture->SaveImage();
    }
    EXPECT_EQ(ModalSeam::PendingAnswers(), 0u);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "Save Failed - cannot write " + In("shot.bmp") + ": File too large"),
              1u);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message), 1u);
    // The old file survives with its content "kept", and no temporary file is left beside it.
    EXPECT_EQ(Contents("shot.bmp"), "kept");
    EXPECT_EQ(Files(), std::set<std::string>{"shot.bmp"});
    EXPECT_EQ(Capture->FileNumber, 9u);
}

TEST_F(SavePathTest, ExportToVexaIsCalledInsteadOfWritingAndItsFailureIsCounted)
{
    // No Vexa: the operator is told once, nothing is written, no dialog
    // opens, and the number moves on as after any hand-over.
    Capture->ExportOnSave = 1;
    Capture->ShowSaveDialog = 1;
    Capture->SaveRawCopy = 1;
    LoadFrame8(4, 2);
    ModalSeam::Push(MessageBoxOk());
    Capture->SaveImage();
    EXPECT_EQ(ModalSeam::PendingAnswers(), 0u);
    EXPECT_TRUE(Files().empty());
    ASSERT_EQ(ModalSeam::Records().size(), 1u);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message,
                               "Error: Vexa software not running! Please configure Vexa or choose another save option."),
              1u);
    EXPECT_EQ(Capture->FileNumber, 8u);
    EXPECT_EQ(SetupAlt->Panel3->Caption(), "Save...");
}

TEST_F(SavePathTest, ASaveTypeWithoutAWriterWritesNothingButCountsTheSave)
{
    // SaveType 1 goes to no writer, yet the save is still counted: the number advances and no
    // modal opens.
    Capture->SaveType = 1;
    LoadFrame8(4, 2);
    Capture->SaveImage();
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(ModalSeam::Records().empty());
    EXPECT_EQ(Capture->FileNumber, 8u);
    EXPECT_EQ(SetupAlt->Panel3->Caption(), "Save...");
}

TEST_F(SavePathTest, TheSavePanelShowsTheSaveWhileItRuns)
{
    Capture->ShowSaveDialog = 1;
    LoadFrame8(4, 2);
    String during;
    TColor colour = clBlack;
    ModalAnswer a = Choose(In("shot.tif"));
    // This runs while the dialog is open, which is the only point during the save where the
    // panel's state can be observed from a test.
    a.during = [&] {
        during = SetupAlt->Panel3->Caption();
        colour = SetupAlt->Panel3->Font()->Color();
    };
    ModalSeam::Push(a);
    Capture->SaveImage();
    EXPECT_EQ(during, "Saving as tif...");
    EXPECT_EQ(colour, clBlue);
    EXPECT_EQ(SetupAlt->Panel3->Caption(), "Save...");
    EXPECT_EQ(SetupAlt->Panel3->Font()->Color(), clBlack);
}

// ---------------------------------------------------------------------------
// The snapshot of The Imaging Source

TEST_F(SavePathTest, ASnapshotIsSavedAndPreviewed)
{
    OpenTISCamera(TIS_SINK_Y800);
    ASSERT_EQ(tissim::TriggerStampedFrame(0x5A), 1);
    // The stamped image is uniform, so the vertical flip cannot change its pixels; this checks
    // that a flip set on the snapshot road does not stop the save.
    Capture->FlipVertical = 1;

    Capture->SaveImage();  // the control panel's save: no integrated image, so a snapshot

    EXPECT_TRUE(Logged("Attempting to save using CaptureDMXImage..."));
    const TiffFile f = ReadTiff(In("Halvorn_7.tif"));
    ASSERT_TRUE(f.opened);
    EXPECT_EQ(f.width, 640u);
    EXPECT_EQ(f.height, 480u);
    EXPECT_EQ(f.bits, 8);
    EXPECT_EQ(f.pixels, std::vector<std::uint8_t>(640 * 480, 0x5A));
    // The snapshot's EXIF exposure comes from the slider value stored at SetUp, the same as on the
    // frame-record road.
    EXPECT_NEAR(f.exposure, exposure_, 1e-6);
    EXPECT_EQ(Capture->FileNumber, 8u);
    // After the snapshot save the dialog holds the next base name, just as after a frame-record
    // save.
    EXPECT_EQ(Capture->SaveDialog1->FileName(), "Halvorn_8");
    ASSERT_EQ(neighbours_.previews.size(), 1u);
    const XI_IMG& p = neighbours_.previews[0];
    EXPECT_EQ(p.width, 640u);
    EXPECT_EQ(p.height, 480u);
    EXPECT_EQ(p.frm, XI_MONO8);
    EXPECT_EQ(p.bp_size, 640u * 480u);
    // A copy out of the library's image, which the grab thread's next snap
    // would rewrite.
    EXPECT_NE(p.bp, IC_GetImagePtr(grabber_));
    ASSERT_NE(p.bp, nullptr);
    const auto* previewed = static_cast<const std::uint8_t*>(p.bp);
    // The preview's pixels must equal the snapshot even though they sit in a separate buffer.
    EXPECT_EQ(std::vector<std::uint8_t>(previewed, previewed + 640 * 480), std::vector<std::uint8_t>(640 * 480, 0x5A));
    EXPECT_EQ(SetupAlt->Panel3->Caption(), "Save...");
}

// The grab thread snaps on the same grabber: from the snap until the image is
// copied out it must wait, and the save goes on from the copy, with the lock
// free while the dialog is open.
TEST_F(SavePathTest, ASnapshotHoldsTheImageLockUntilItIsCopiedOut)
{
    OpenTISCamera(TIS_SINK_Y800);
    Capture->ShowSaveDialog = 1;
    std::atomic<bool> heldDuringSnap{false};
    // The camera thread waits until the save is blocked inside a snap. A failed try_lock then
    // shows the save held the image lock during the snap; releasing the frame afterwards lets the
    // snap finish.
    std::thread camera([&] {
        while (tissim::WaitingSnaps() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::unique_lock probe(GrabThreadData.TISImageMutex, std::try_to_lock);
        heldDuringSnap.store(!probe.owns_lock());
        // The lock is given back at once if the probe got it, so the probe itself cannot block the
        // save.
        if (probe.owns_lock())
            probe.unlock();
        tissim::TriggerStampedFrame(0x33);
    });
    bool freeDuringDialog = false;
    ModalAnswer save = Choose(In("snap.tif"));
    // While the dialog is open, the lock must be free, and a second snap (0x77) rewrites the
    // library's image. The file must still hold 0x33, which only a copy taken before the dialog
    // can give.
    save.during = [&] {
        std::unique_lock probe(GrabThreadData.TISImageMutex, std::try_to_lock);
        freeDuringDialog = probe.owns_lock();
        // Another snap meanwhile rewrites the library's image.
        tissim::TriggerStampedFrame(0x77);
        EXPECT_EQ(IC_SnapImage(grabber_, 1000), IC_SUCCESS);
    };
    ModalSeam::Push(save);

    EXPECT_TRUE(Capture->CaptureDMXImage());
    // The thread is joined before the checks, so heldDuringSnap holds its final value. It is
    // atomic because it is written on the other thread.
    camera.join();

    EXPECT_TRUE(heldDuringSnap.load());
    EXPECT_TRUE(freeDuringDialog);
    const TiffFile f = ReadTiff(In("snap.tif"));
    ASSERT_TRUE(f.opened);
    EXPECT_EQ(f.pixels, std::vector<std::uint8_t>(640 * 480, 0x33));
    ASSERT_EQ(neighbours_.previews.size(), 1u);
    const auto* previewed = static_cast<const std::uint8_t*>(neighbours_.previews[0].bp);
    EXPECT_EQ(std::vector<std::uint8_t>(previewed, previewed + 640 * 480), std::vector<std::uint8_t>(640 * 480, 0x33));
}

// The record's format follows the bits the camera reports, not ImageFormat.
TEST_F(SavePathTest, ASnapshotsFormatFollowsTheCamerasBits)
{
    struct Case {
        int sink;
        std::uint32_t imageFormat;
        std::uint16_t bits;
    };
    // The sink and ImageFormat are chosen to disagree: Y800 under format 1 still saves 8 bits, and
    // Y16 under format 0 still saves 16.
    for (const Case k : {Case{TIS_SINK_Y800, 1, 8}, Case{TIS_SINK_Y16, 0, 16}}) {
        SCOPED_TRACE(k.sink);
        // Each case starts from a new grabber and a reset simulator, so the sink of the previous
        // case cannot carry over.
        if (grabber_) {
            IC_ReleaseGrabber(&grabber_);
            tissim::Reset();
        }
        for (const auto& e : fs::directory_iterator(folder_))
            fs::remove_all(e.path());
        Capture->FileNumber = 7;
        OpenTISCamera(k.sink);
        Capture->ImageFormat = k.imageFormat;
        ASSERT_EQ(tissim::TriggerStampedFrame(0x1234), 1);
        ASSERT_TRUE(Capture->CaptureDMXImage());
        const TiffFile f = ReadTiff(In("Halvorn_7.tif"));
        EXPECT_EQ(f.bits, k.bits);
        // The pixel byte count is 640 x 480 at 1 byte per pixel for 8 bits and 2 bytes per pixel
        // for 16 bits.
        EXPECT_EQ(f.pixels.size(), 640u * 480u * k.bits / 8);
        EXPECT_EQ(ModalSeam::Count(ModalKind::Message), 0u);
        ASSERT_FALSE(neighbours_.previews.empty());
        EXPECT_EQ(neighbours_.previews.back().frm, k.bits == 16 ? XI_MONO16 : XI_MONO8);
    }
}

TEST_F(SavePathTest, AFailedSnapshotSavesNothingSaysSoAndKeepsTheNumber)
{
    OpenTISCamera(TIS_SINK_Y800);
    // The next IC_SnapImage is made to fail with IC_ERROR.
    tissim::FailCall("IC_SnapImage", IC_ERROR, 1);
    ModalSeam::Push(MessageBoxOk());
    EXPECT_FALSE(Capture->CaptureDMXImage());
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, kSnapFailed), 1u);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(Capture->FileNumber, 7u);
    EXPECT_TRUE(neighbours_.previews.empty());

    // Also when an earlier snapshot is still in the library's image.
    ASSERT_EQ(tissim::TriggerStampedFrame(1), 1);
    ASSERT_TRUE(Capture->CaptureDMXImage());
    EXPECT_EQ(Capture->FileNumber, 8u);
    tissim::FailCall("IC_SnapImage", IC_ERROR, 1);
    ModalSeam::Push(MessageBoxOk());
    EXPECT_FALSE(Capture->CaptureDMXImage());
    EXPECT_EQ(Files(), std::set<std::string>{"Halvorn_7.tif"});
    EXPECT_EQ(Capture->FileNumber, 8u);
    EXPECT_EQ(neighbours_.previews.size(), 1u);
}

TEST_F(SavePathTest, SnapshotEdgeCases)
{
    // No camera of The Imaging Source: nothing at all.
    EXPECT_FALSE(Capture->CaptureDMXImage());
    OpenTISCamera(TIS_SINK_Y800);

    // A snapshot that cannot be described: false, nothing shown.
    ASSERT_EQ(tissim::TriggerStampedFrame(2), 1);
    tissim::FailCall("IC_GetImageDescription", IC_ERROR, 1);
    // When the image description cannot be read, the call returns false without any message.
    EXPECT_FALSE(Capture->CaptureDMXImage());
    EXPECT_TRUE(ModalSeam::Records().empty());

    // No pixels.
    ASSERT_EQ(tissim::TriggerStampedFrame(3), 1);
    // When the image pointer cannot be obtained, the call returns false after one message. Nothing
    // is written or previewed, and the number stays at 7.
    tissim::FailCall("IC_GetImagePtr", IC_ERROR, 1);
    ModalSeam::Push(MessageBoxOk());
    EXPECT_FALSE(Capture->CaptureDMXImage());
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "Failed to allocate memory for snapped photo"), 1u);
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(neighbours_.previews.empty());
    EXPECT_EQ(Capture->FileNumber, 7u);
}

// A cancelled dialog still makes the call return true without writing or counting. Whether a
// preview appears depends only on ShowPreviewAfterSave.
TEST_F(SavePathTest, ASnapshotsDialogCancelledStillShowsThePreview)
{
    OpenTISCamera(TIS_SINK_Y800);
    Capture->ShowSaveDialog = 1;
    for (bool preview : {true, false}) {
        SCOPED_TRACE(preview);
        neighbours_.previews.clear();
        Capture->ShowPreviewAfterSave = preview;
        ASSERT_EQ(tissim::TriggerStampedFrame(9), 1);
        ModalSeam::Push(CancelDialog());
        EXPECT_TRUE(Capture->CaptureDMXImage());
        EXPECT_TRUE(Files().empty());
        EXPECT_EQ(Capture->FileNumber, 7u);
        EXPECT_EQ(neighbours_.previews.size(), preview ? 1u : 0u);
    }
}

// On this road the taken-name dialog is preset with the full path including ".tif", whereas the
// frame-record road presets the base name without an extension. "other.TIFF" is written as a TIFF.
TEST_F(SavePathTest, ASnapshotsNameTakenOpensTheDialogWithTheTifName)
{
    OpenTISCamera(TIS_SINK_Y800);
    Touch("Halvorn_7.tif");
    ASSERT_EQ(tissim::TriggerStampedFrame(4), 1);
    ModalSeam::Push(MessageBoxOk());
    ModalSeam::Push(Choose(In("other.TIFF")));  // not ".bmp": a TIFF, whatever the letter case
    EXPECT_TRUE(Capture->CaptureDMXImage());
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, kFileExists), 1u);
    std::string preset;
    for (const auto& r : ModalSeam::Records())
        if (r.request.kind == ModalKind::SaveDialog)
            preset = r.request.fileName;
    EXPECT_EQ(preset, In("Halvorn_7.tif"));
    EXPECT_EQ(Contents("Halvorn_7.tif"), "kept");
    EXPECT_TRUE(ReadTiff(In("other.TIFF")).opened);
    EXPECT_EQ(Capture->FileNumber, 8u);
}

TEST_F(SavePathTest, ALongExposureShowsTheNoteOnlyWhileSnapping)
{
    OpenTISCamera(TIS_SINK_Y800);
    TPanel* note = Capture->NotePanel;
    const int top = note->Top();
    const int left = note->Left();

    SetupAlt->AbVExposureSlider->SetValue(0.5);
    ASSERT_EQ(tissim::TriggerStampedFrame(5), 1);
    ASSERT_TRUE(Capture->CaptureDMXImage());
    // A 0.5 s exposure leaves the note where it was. A 1.5 s exposure moves it to 200 pixels above
    // the bottom, centred horizontally, and hides and disables it once the snap is over.
    EXPECT_EQ(note->Top(), top) << "a short exposure leaves the note alone";
    EXPECT_EQ(note->Left(), left);

    SetupAlt->AbVExposureSlider->SetValue(1.5);
    ASSERT_EQ(tissim::TriggerStampedFrame(6), 1);
    ASSERT_TRUE(Capture->CaptureDMXImage());
    EXPECT_EQ(note->Top(), Capture->ClientHeight() - note->Height() - 200);
    EXPECT_EQ(note->Left(), Capture->ClientWidth() / 2 - note->Width() / 2);
    EXPECT_FALSE(note->Visible());
    EXPECT_FALSE(note->Enabled());
    EXPECT_EQ(Capture->NoteText1->Caption(), "Capturing long exposure - maintain lighting!");
}

// ---------------------------------------------------------------------------
// The whole road: "Save..." on the control panel

TEST_F(SavePathTest, SaveOnTheControlPanelWritesTheFrame)
{
    // Live view is running and set to pause on save, so LivePaused must be true after the click.
    Capture->LivePaused = 0;
    Capture->PauseLiveOnSave = 1;
    Capture->SaveRawCopy = 1;
    LoadFrame8(16, 8);
    const auto frame = FrameBytes(128);

    // The panel click goes through SetupAlt to the same save. With a frame record loaded, it
    // writes the raw frame and the display image as main.
    SetupAlt->Panel3Click(SetupAlt->Panel3);

    EXPECT_EQ(ReadTiff(In("Halvorn_7_raw.tif")).pixels, frame);
    EXPECT_EQ(ReadTiff(In("Halvorn_7.tif")).pixels, DisplayBytes(128));
    EXPECT_EQ(Capture->FileNumber, 8u);
    EXPECT_TRUE(Capture->LivePaused);
    EXPECT_EQ(SetupAlt->Panel3->Caption(), "Save...");

    // A camera of The Imaging Source: the same click takes a snapshot.
    OpenTISCamera(TIS_SINK_Y16);
    ASSERT_EQ(tissim::TriggerStampedFrame(0x2ABC), 1);
    SetupAlt->Panel3Click(SetupAlt->Panel3);
    const TiffFile snap = ReadTiff(In("Halvorn_8.tif"));
    EXPECT_EQ(snap.bits, 16);
    EXPECT_EQ(snap.width, 640u);
    EXPECT_EQ(Capture->FileNumber, 9u);
    EXPECT_EQ(neighbours_.refreshedAt, (std::vector<std::uint32_t>{8, 9}));
}

// ---------------------------------------------------------------------------
// The colour composite

TEST_F(SavePathTest, TheColourCompositeIsSavedAsRGBAndStaysBGR)
{
    // The buffer holds 3 x 2 pixels of 3 bytes each, value i * 13 + 1. Pixel 0 is 1, 14, 27 in
    // blue, green, red order.
    std::vector<std::uint8_t> bgr(3 * 3 * 2);
    for (std::size_t i = 0; i < bgr.size(); ++i)
        bgr[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const auto before = bgr;
    XI_IMG composite = ImageRecord(bgr, XI_RGB24, 3, 2);

    // A cancelled colour save writes nothing and keeps number 7; its dialog was preset with the
    // base name without an extension.
    ModalSeam::Push(CancelDialog());
    Capture->SaveColorImage(composite);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(Capture->FileNumber, 7u);
    EXPECT_EQ(ModalSeam::Records()[0].request.fileName, In("Halvorn_7"));

    ModalSeam::Push(Choose(In("colour.bmp")));  // always TIFF, whatever the name
    Capture->SaveColorImage(composite);
    // The channel swap is made in a copy: the caller's blue-green-red buffer is unchanged after
    // the save.
    EXPECT_EQ(bgr, before);
    const TiffFile f = ReadTiff(In("colour.bmp"));
    EXPECT_EQ(f.photometric, PHOTOMETRIC_RGB);
    EXPECT_EQ(f.samples, 3);
    EXPECT_EQ(f.bits, 8);
    ASSERT_EQ(f.pixels.size(), bgr.size());
    // The file is stored red first. Pixel 0 is written as 27, 14, 1: the buffer's third byte, then
    // its second, then its first.
    for (std::size_t p = 0; p < 6; ++p) {
        EXPECT_EQ(f.pixels[3 * p], before[3 * p + 2]);
        EXPECT_EQ(f.pixels[3 * p + 1], before[3 * p + 1]);
        EXPECT_EQ(f.pixels[3 * p + 2], before[3 * p]);
    }
    EXPECT_EQ(Capture->FileNumber, 8u);
    EXPECT_EQ(neighbours_.refreshedAt, std::vector<std::uint32_t>{8});

    // A file that cannot be written: said once, and its number used.
    ModalSeam::Push(Choose(In("missing") + "/colour.tif"));
    ModalSeam::Push(MessageBoxOk());
    Capture->SaveColorImage(composite);
    EXPECT_EQ(ModalSeam::PendingAnswers(), 0u);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message), 1u);
    EXPECT_EQ(bgr, before);
    EXPECT_EQ(Capture->FileNumber, 9u);

    // A 3 x 2 RGB24 image needs 18 bytes; 17 is refused as out of bounds before writing, and the
    // number stays at 9.
    composite.bp_size = 17;  // one byte short
    ModalSeam::Push(MessageBoxOk());
    Capture->SaveColorImage(composite);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, kOutOfBounds), 1u);
    EXPECT_EQ(bgr, before);
    EXPECT_EQ(Capture->FileNumber, 9u);
}

// ---------------------------------------------------------------------------
// SaveTIFF's own result, and the EXIF trial

TEST_F(SavePathTest, SaveTIFFShowsOneMessagePerFailedFile)
{
    LoadFrame8(4, 2);
    ImageMeta meta;
    // As pinned here, SaveTIFF returns 1 only for the planar format. The short buffer and the
    // unwritable path also return 0, but each still shows one message and writes no file.
    EXPECT_EQ(Capture->SaveTIFF(In("ok.tif"), Capture->FrameImage, false, false, meta), 0);
    EXPECT_TRUE(ModalSeam::Records().empty());

    XI_IMG planar = Capture->FrameImage;
    planar.frm = XI_RGB_PLANAR;
    ModalSeam::Push(MessageBoxOk());
    EXPECT_EQ(Capture->SaveTIFF(In("planar.tif"), planar, false, false, meta), 1);
    EXPECT_FALSE(fs::exists(In("planar.tif")));

    XI_IMG tooSmall = Capture->FrameImage;
    tooSmall.bp_size = 7;
    ModalSeam::Push(MessageBoxOk());
    EXPECT_EQ(Capture->SaveTIFF(In("small.tif"), tooSmall, false, false, meta), 0);
    EXPECT_FALSE(fs::exists(In("small.tif")));

    Touch("file");
    ModalSeam::Push(MessageBoxOk());
    EXPECT_EQ(Capture->SaveTIFF(In("file") + "/x.tif", Capture->FrameImage, true, true, meta), 0);
    // Three messages in all: planar, short buffer and unwritable path. The successful first call
    // showed none.
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message), 3u);
}

TEST_F(SavePathTest, TheExifTrialFindsNothingAndWritesNothing)
{
    Gdiplus::CLSID clsid;
    clsid.Data1 = 77;
    // No JPEG encoder is found: the call returns -1 and leaves the caller's CLSID exactly as it
    // was (Data1 still 77).
    EXPECT_EQ(GetEncoderClsid(L"image/jpeg", &clsid), -1);
    EXPECT_EQ(clsid.Data1, 77u);

    // Entries in the test directory are counted before the trial, so any file it left behind would
    // change the count.
    const auto before = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
    ModalSeam::Push(MessageBoxOk());
    ModalSeam::Push(MessageBoxOk());
    Capture->ExifTest();
    // The trial shows "0" twice, and the GDI+ token is non-zero afterwards.
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, "0"), 2u);
    EXPECT_NE(Capture->GdiplusToken, 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), before);
    // The trial must not create an entry named "C:" relative to the working directory.
    EXPECT_FALSE(fs::exists("C:"));
}

}  // namespace
