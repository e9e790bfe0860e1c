/*
 * Tests for TIFFWriter: the pixel layout it picks for each format code, the tags and EXIF entries
 * it writes, how it turns gain and exposure into RATIONAL values, byte order under each flip, and
 * how it refuses bad frames and fails on unwritable targets without leaving files behind.
 * MakeFrame builds a frame with a known byte pattern, and each test writes it into a TempFolder.
 * The tests then check the file two ways: through libtiff, and through ParseDirectory, a
 * byte-level reader that returns each entry's stored type, count and raw value bytes, which
 * libtiff would convert on read. The last test calls detail::RewriteEntryAsRational directly on a
 * file built by hand.
 */
#include "output/TIFFWriter.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ImagingTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/ImageRecord.h"

namespace fs = std::filesystem;

namespace {

using imagingtest::ReadAll;
using imagingtest::TempFolder;

// A frame of recognisable pixels: byte b of pixel (r, c) = r * 37 + c * 11 + b * 101.
struct Frame {
    // Owns the bytes that image is built from; tests compare a copy taken before a write with this
    // vector after it, to see that the writer leaves the caller's buffer unchanged.
    std::vector<std::uint8_t> pixels;
    XI_IMG image;
};

// Bytes per pixel come from LayoutOf, so a format whose layout has zero bytes gives an empty
// buffer.
Frame MakeFrame(XI_IMG_FORMAT frm, std::uint32_t width, std::uint32_t height)
{
    const std::uint32_t bpp = TIFFWriter::LayoutOf(frm).BytesPerPixel;
    Frame f;
    // Widened to size_t before multiplying, so the product cannot wrap in 32 bits.
    f.pixels.resize(std::size_t{width} * height * bpp);
    // The pattern wraps modulo 256: for pixel (4, 6) byte 2, 148 + 66 + 202 = 416 is stored as
    // 160. This makes rows, columns and bytes within a pixel tell apart after a flip.
    for (std::uint32_t r = 0; r < height; ++r)
        for (std::uint32_t c = 0; c < width; ++c)
            for (std::uint32_t b = 0; b < bpp; ++b)
                f.pixels[(std::size_t{r} * width + c) * bpp + b] = static_cast<std::uint8_t>(r * 37 + c * 11 + b * 101);
    f.image = ImageRecord(f.pixels, frm, width, height);
    return f;
}

// Only exposure and gain are set; every other field keeps ImageMeta's default.
ImageMeta Meta(float exposure, float gain)
{
    ImageMeta m;
    m.Exposure = exposure;
    m.Gain = gain;
    return m;
}

// --- a plain reader of the directory entries, for the exact types in the file

struct Entry {
    // The TIFF field type code exactly as stored in the entry, e.g. 3 SHORT, 5 RATIONAL.
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> data;  // the value bytes, wherever they lie

    // Copies the i-th 4-byte value in host order; memcpy does no bounds check, so the caller must
    // know that data holds at least 4 * (i + 1) bytes.
    std::uint32_t U32(std::size_t i) const
    {
        std::uint32_t v;
        std::memcpy(&v, data.data() + 4 * i, 4);
        return v;
    }
    std::uint16_t U16(std::size_t i) const
    {
        std::uint16_t v;
        std::memcpy(&v, data.data() + 2 * i, 2);
        return v;
    }
    // A RATIONAL is two LONGs, numerator then denominator, so value i sits at LONG indices 2i and
    // 2i + 1.
    std::pair<std::uint32_t, std::uint32_t> Rational(std::size_t i = 0) const { return {U32(2 * i), U32(2 * i + 1)}; }
    // Keeps every byte, including a trailing NUL if the entry has one. The UNDEFINED version entry
    // of count 4 has none, so it compares equal to a four-character string.
    std::string Text() const { return std::string(data.begin(), data.end()); }
};

using Directory = std::map<std::uint16_t, Entry>;

// Reads one IFD: a 2-byte entry count, then 12-byte entries of tag, type, count, and value or
// offset. The next-directory link after the entries is not followed. file.at throws on a read past
// the end, and typeSize.at throws for a type code that is not in the table.
Directory ParseDirectory(const std::vector<std::uint8_t>& file, std::uint32_t offset)
{
    // Byte size of each TIFF type code: BYTE, ASCII, SHORT, LONG, RATIONAL, UNDEFINED, FLOAT,
    // DOUBLE, IFD.
    static const std::map<std::uint16_t, std::uint32_t> typeSize = {{1, 1}, {2, 1}, {3, 2}, {4, 4}, {5, 8},
                                                                     {7, 1}, {11, 4}, {12, 8}, {13, 4}};
    // Little-endian assembly, matching the "II" byte-order mark that Parse expects.
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(file.at(at) | (file.at(at + 1) << 8)); };
    auto u32 = [&](std::size_t at) {
        // The top byte is widened before the 24-bit shift, because file.at promotes to int and
        // shifting a byte of 0x80 or more into an int's sign bit is not well defined before C++20.
        return static_cast<std::uint32_t>(file.at(at) | (file.at(at + 1) << 8) | (file.at(at + 2) << 16) |
                                          (std::uint32_t{file.at(at + 3)} << 24));
    };
    Directory dir;
    const std::uint16_t n = u16(offset);
    for (std::uint16_t i = 0; i < n; ++i) {
        // Entry i starts 2 bytes past the count, 12 bytes apart: for a directory at 8, entry 3 is
        // at 8 + 2 + 36 = 46.
        const std::size_t at = offset + 2 + 12 * std::size_t{i};
        Entry e;
        e.type = u16(at + 2);
        e.count = u32(at + 4);
        // For example, a RATIONAL of count 4 needs 32 bytes and is stored out of line, while a
        // SHORT of count 1 needs 2 bytes and lies in the entry's own value field.
        const std::size_t bytes = std::size_t{typeSize.at(e.type)} * e.count;
        const std::size_t from = bytes <= 4 ? at + 8 : u32(at + 8);
        e.data.assign(file.begin() + static_cast<std::ptrdiff_t>(from),
                      file.begin() + static_cast<std::ptrdiff_t>(from + bytes));
        // Keyed by tag; a repeated tag would keep only its last entry.
        dir[u16(at)] = e;
    }
    return dir;
}

// exif stays empty when the main directory has no EXIF pointer.
struct ParsedFile {
    Directory main;
    Directory exif;
};

// The header's bytes 4 to 7 give the first IFD's offset. The EXPECT checks record a failure but do
// not stop the parse.
ParsedFile Parse(const std::string& path)
{
    const std::vector<std::uint8_t> file = ReadAll(path);
    EXPECT_GE(file.size(), 8u);
    EXPECT_EQ(file[0], 'I');  // little-endian, as the samples lie in memory
    EXPECT_EQ(file[1], 'I');
    std::uint32_t first;
    std::memcpy(&first, file.data() + 4, 4);
    ParsedFile p;
    p.main = ParseDirectory(file, first);
    // The EXIF pointer's value is the file offset of the EXIF directory.
    if (p.main.count(TIFFTAG_EXIFIFD))
        p.exif = ParseDirectory(file, p.main[TIFFTAG_EXIFIFD].U32(0));
    return p;
}

// Uses the first rational only: 78/1 gives 78.0 and 0/1 gives 0.0. A zero denominator gives -1.0,
// which no expected value equals.
double RationalValue(const Entry& e)
{
    const auto [num, den] = e.Rational();
    return den == 0 ? -1.0 : static_cast<double>(num) / den;
}

// Reads the pixels back with libtiff, strip by strip.
std::vector<std::uint8_t> ReadPixels(TIFF* tif, std::uint32_t height, std::uint32_t rowBytes)
{
    // One strip per row, matching the writer's RowsPerStrip of 1, so strip r is row r. A short
    // read is reported with its strip index, and the rest of that row stays zero.
    std::vector<std::uint8_t> out(std::size_t{height} * rowBytes);
    for (std::uint32_t r = 0; r < height; ++r) {
        const tmsize_t got = TIFFReadEncodedStrip(tif, r, out.data() + std::size_t{r} * rowBytes, rowBytes);
        EXPECT_EQ(got, static_cast<tmsize_t>(rowBytes)) << "strip " << r;
    }
    return out;
}

// A float or double libtiff field, whichever its table declares.
double GetReal(TIFF* tif, ttag_t tag)
{
    // TIFFGetField writes through the pointer by the field's declared size, so the variable must
    // be a double when that size is 8 and a float otherwise. An unknown or unset tag gives -1.0.
    const TIFFField* field = TIFFFieldWithTag(tif, tag);
    if (field == nullptr)
        return -1.0;
    if (TIFFFieldSetGetSize(field) == 8) {
        double v = -1.0;
        return TIFFGetField(tif, tag, &v) == 1 ? v : -1.0;
    }
    float v = -1.0f;
    return TIFFGetField(tif, tag, &v) == 1 ? static_cast<double>(v) : -1.0;
}

}  // namespace

// --- layouts and tags ----------------------------------------------------------------------

TEST(TIFFWriter, LayoutFollowsTheFormatCode)
{
    // An all-zero expectation marks a format the writer does not lay out: planar RGB, and the
    // codes 7 and -1.
    struct Case {
        XI_IMG_FORMAT frm;
        std::uint16_t photometric, samples, bits;
        std::uint32_t bytes;
    };
    const Case cases[] = {
        {XI_MONO8, 1, 1, 8, 1},  {XI_RAW8, 1, 1, 8, 1},  {XI_MONO16, 1, 1, 16, 2},
        {XI_RAW16, 1, 1, 16, 2}, {XI_RGB24, 2, 3, 8, 3}, {XI_RGB32, 2, 4, 8, 4},
        {XI_RGB_PLANAR, 0, 0, 0, 0}, {static_cast<XI_IMG_FORMAT>(7), 0, 0, 0, 0},
        {static_cast<XI_IMG_FORMAT>(-1), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const TIFFWriter::PixelLayout l = TIFFWriter::LayoutOf(c.frm);
        EXPECT_EQ(l.Photometric, c.photometric) << "frm " << c.frm;
        EXPECT_EQ(l.SamplesPerPixel, c.samples) << "frm " << c.frm;
        EXPECT_EQ(l.BitsPerSample, c.bits) << "frm " << c.frm;
        EXPECT_EQ(l.BytesPerPixel, c.bytes) << "frm " << c.frm;
    }
}

// A 24 x 5 mono frame with exposure 0.4 s and gain 20.3, checked through libtiff and then entry by
// entry in the raw file.
TEST(TIFFWriter, TagsAndExifOfAnEightBitFrame)
{
    TempFolder folder;
    const std::string path = folder.File("frame.tif");
    Frame f = MakeFrame(XI_MONO8, 24, 5);
    const TIFFWriter::Result result = TIFFWriter::WriteImage(path, f.image, false, false, Meta(0.4f, 20.3f));
    ASSERT_TRUE(result.Ok) << result.Message;
    EXPECT_EQ(result.Code(), 0);
    EXPECT_TRUE(result.Message.empty());
    EXPECT_TRUE(result.Warnings.empty()) << result.Warnings;

    // Through libtiff.
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // TIFFNumberOfDirectories follows only the chain of main directories. The EXIF directory is
    // reached through its pointer tag, so the count stays 1.
    EXPECT_EQ(TIFFNumberOfDirectories(tif), 1u);  // the EXIF directory hangs off the image, not after it
    std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
    std::uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, compression = 0;
    char *make = nullptr, *model = nullptr, *software = nullptr, *serial = nullptr;
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_MAKE, &make), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_MODEL, &model), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_SOFTWARE, &software), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_CAMERASERIALNUMBER, &serial), 1);
    EXPECT_EQ(width, 24u);
    EXPECT_EQ(height, 5u);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(samples, 1);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(compression, COMPRESSION_NONE);
    // One row per strip, so the 5 rows give the 5 strips checked below.
    EXPECT_EQ(rowsPerStrip, 1u);
    EXPECT_STREQ(make, "Vantorq");
    EXPECT_STREQ(model, "20MP CMOS");
    EXPECT_STREQ(software, "Halvorn 2.1.3");
    EXPECT_STREQ(serial, "43400000");
    EXPECT_EQ(TIFFNumberOfStrips(tif), 5u);
    EXPECT_EQ(ReadPixels(tif, 5, 24), f.pixels);

    toff_t exifOffset = 0;
    ASSERT_EQ(TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset), 1);
    ASSERT_EQ(TIFFReadEXIFDirectory(tif, exifOffset), 1);
    EXPECT_NEAR(GetReal(tif, EXIFTAG_EXPOSURETIME), 0.4, 1e-6);
    EXPECT_NEAR(GetReal(tif, EXIFTAG_FOCALLENGTH), 78.0, 1e-9);
    // FNumber is stored as 0/1, which reads as 0.
    EXPECT_NEAR(GetReal(tif, EXIFTAG_FNUMBER), 0.0, 1e-12);
    EXPECT_NEAR(GetReal(tif, EXIFTAG_MAXAPERTUREVALUE), 4.0, 1e-9);
    std::uint16_t focal35 = 0;
    std::uint32_t pixelX = 0, pixelY = 0;
    EXPECT_EQ(TIFFGetField(tif, EXIFTAG_FOCALLENGTHIN35MMFILM, &focal35), 1);
    EXPECT_EQ(TIFFGetField(tif, EXIFTAG_PIXELXDIMENSION, &pixelX), 1);
    EXPECT_EQ(TIFFGetField(tif, EXIFTAG_PIXELYDIMENSION, &pixelY), 1);
    EXPECT_EQ(focal35, 78);
    EXPECT_EQ(pixelX, 24u);
    EXPECT_EQ(pixelY, 5u);
    // Returns from the EXIF directory to the main one; TIFFReadDirectory then fails because no
    // directory follows it.
    ASSERT_EQ(TIFFSetDirectory(tif, 0), 1);
    EXPECT_EQ(TIFFReadDirectory(tif), 0);  // no second image
    TIFFClose(tif);

    // The entries as they lie in the file: types and counts.
    ParsedFile p = Parse(path);
    // Type 0 checks only the count. ASCII counts include the terminating NUL, so a 7-character
    // make gives 8 and the 13-character software string gives 14. Tags 273 and 279 have count 5,
    // one strip offset and one byte count per row.
    struct Expect {
        std::uint16_t tag, type;
        std::uint32_t count;
    };
    // Type 0: libtiff picks SHORT or LONG by the value.
    for (const Expect& e : {Expect{256, 0, 1}, {257, 0, 1}, {258, 3, 1}, {259, 3, 1}, {262, 3, 1}, {271, 2, 8},
                            {272, 2, 10}, {273, 0, 5}, {277, 3, 1}, {278, 0, 1}, {279, 0, 5}, {284, 3, 1},
                            {305, 2, 14}, {50735, 2, 9}, {50736, 5, 4}}) {
        ASSERT_TRUE(p.main.count(e.tag)) << "main tag " << e.tag;
        if (e.type != 0) {
            EXPECT_EQ(p.main[e.tag].type, e.type) << "main tag " << e.tag;
        }
        EXPECT_EQ(p.main[e.tag].count, e.count) << "main tag " << e.tag;
    }
    ASSERT_TRUE(p.main.count(TIFFTAG_EXIFIFD));
    // Tag 50736 holds four rationals: the first two equal 78, the last two equal 4.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(static_cast<double>(p.main[50736].U32(2 * i)) / p.main[50736].U32(2 * i + 1),
                         i < 2 ? 78.0 : 4.0);
    // Types and counts of the nine EXIF entries. Tag 36864 is UNDEFINED with 4 bytes, and the
    // pixel dimensions are LONG even though 24 and 5 would fit a SHORT.
    for (const Expect& e : {Expect{36864, 7, 4}, {37386, 5, 1}, {41989, 3, 1}, {33434, 5, 1}, {33437, 5, 1},
                            {41991, 5, 1}, {37381, 5, 1}, {40962, 4, 1}, {40963, 4, 1}}) {
        ASSERT_TRUE(p.exif.count(e.tag)) << "EXIF tag " << e.tag;
        EXPECT_EQ(p.exif[e.tag].type, e.type) << "EXIF tag " << e.tag;
        EXPECT_EQ(p.exif[e.tag].count, e.count) << "EXIF tag " << e.tag;
    }
    // Exactly nine, so any extra EXIF entry fails the test.
    EXPECT_EQ(p.exif.size(), 9u);
    EXPECT_EQ(p.exif[36864].Text(), "0221");
    EXPECT_NEAR(RationalValue(p.exif[33434]), 0.4, 1e-6);
    // 20.3f reaches the file as 203/10, within 1e-5 of 20.3.
    EXPECT_NEAR(RationalValue(p.exif[41991]), 20.3, 1e-5);  // GainControl: the gain in dB
    EXPECT_DOUBLE_EQ(RationalValue(p.exif[37386]), 78.0);
    EXPECT_EQ(p.exif[41989].U16(0), 78);
    EXPECT_EQ(p.exif[33437].Rational(), std::make_pair(0u, 1u));  // FNumber 0/1
    EXPECT_DOUBLE_EQ(RationalValue(p.exif[37381]), 4.0);
    EXPECT_EQ(p.exif[40962].U32(0), 24u);
    EXPECT_EQ(p.exif[40963].U32(0), 5u);
}

// Each case writes a fresh 4 x 2 frame over the same gain.tif, with exposure fixed at 1 s, so only
// the gain entry varies.
TEST(TIFFWriter, GainValuesOfTheRationalEntry)
{
    TempFolder folder;
    struct Case {
        float gain;
        std::uint32_t num, den;
    };
    // The slider's value on a step: its range starts at 0.000001 dB.
    auto onStep = [](int step, double to, int steps) {
        return static_cast<float>(0.000001 + step * (to - 0.000001) / steps);
    };
    // The gain to the two decimals the control panel shows, over 100, 10 or
    // 1: never the float's own fraction (2 dB on the Ximea slider is
    // 2.0000009, which libtiff writes as 2097153/1048576). Zero as 0/1; a
    // value RATIONAL cannot hold (negative, not a number) as 0/1 too.
    const Case cases[] = {
        {0.0f, 0, 1},
        {24.0f, 24, 1},
        {-3.6f, 0, 1},
        {NAN, 0, 1},
        {onStep(20, 36.0, 360), 2, 1},         // Ximea 2.00 dB
        {onStep(164, 36.0, 360), 164, 10},     // Ximea 16.40 dB
        {onStep(1002, 24.0, 1956), 1229, 100},  // The Imaging Source 12.29 dB (12.294477)
        {onStep(1, 24.0, 1956), 1, 100},        // 0.01 dB (0.0122700)
        {20.3f, 203, 10},
        {0.004f, 0, 1},  // shown as 0.00
    };
    for (const Case& c : cases) {
        const std::string path = folder.File("gain.tif");
        Frame f = MakeFrame(XI_MONO8, 4, 2);
        const TIFFWriter::Result result = TIFFWriter::WriteImage(path, f.image, false, false, Meta(1.0f, c.gain));
        ASSERT_TRUE(result.Ok) << "gain " << c.gain << ": " << result.Message;
        ParsedFile p = Parse(path);
        // The gain entry must be RATIONAL in the file whatever type libtiff's own field table
        // gives it.
        EXPECT_EQ(p.exif[41991].type, TIFF_RATIONAL);
        EXPECT_EQ(p.exif[41991].Rational(), std::make_pair(c.num, c.den)) << "gain " << c.gain;
        EXPECT_EQ(p.exif[33437].Rational(), std::make_pair(0u, 1u));
    }
}

TEST(TIFFWriter, ExposureValuesOfTheRationalEntry)
{
    TempFolder folder;
    // The exposure to the microsecond the camera works in, reduced: never
    // the float's own fraction (0.1 s is 0.100000001 as a float, which
    // libtiff writes as 13421773/134217728).
    const struct {
        float seconds;
        std::uint32_t num, den;
    } cases[] = {
        {0.1f, 1, 10},
        {0.0005f, 1, 2000},
        {0.000001f, 1, 1000000},
        {0.4f, 2, 5},
        {1.0f, 1, 1},
        {0.0166667f, 16667, 1000000},  // 1/60 s on the UV steps, to the microsecond
        {45.5f, 91, 2},                 // the "x30" range
        {0.0f, 0, 1},
        {NAN, 0, 1},
    };
    for (const auto& c : cases) {
        const std::string path = folder.File("exposure.tif");
        Frame f = MakeFrame(XI_MONO8, 4, 2);
        const TIFFWriter::Result result = TIFFWriter::WriteImage(path, f.image, false, false, Meta(c.seconds, 2.0f));
        ASSERT_TRUE(result.Ok) << "exposure " << c.seconds << ": " << result.Message;
        ParsedFile p = Parse(path);
        EXPECT_EQ(p.exif[33434].type, TIFF_RATIONAL);
        EXPECT_EQ(p.exif[33434].Rational(), std::make_pair(c.num, c.den)) << "exposure " << c.seconds;
        // Gain is fixed at 2.0 and must come out as 2/1 in every case.
        EXPECT_EQ(p.exif[41991].Rational(), std::make_pair(2u, 1u));
    }
}

// --- pixels and flips ------------------------------------------------------------------------------

TEST(TIFFWriter, PixelsWithFlipsForEveryFormat)
{
    // The flips index runs 0 to 3: bit 0 is the vertical flip and bit 1 is the horizontal flip, so
    // 3 is both.
    TempFolder folder;
    const XI_IMG_FORMAT formats[] = {XI_MONO8, XI_RAW8, XI_MONO16, XI_RAW16, XI_RGB24, XI_RGB32};
    for (XI_IMG_FORMAT frm : formats) {
        for (int flips = 0; flips < 4; ++flips) {
            const bool flipV = flips & 1;
            const bool flipH = flips & 2;
            SCOPED_TRACE(testing::Message() << "frm " << frm << " vertical " << flipV << " horizontal " << flipH);
            const std::uint32_t w = 7, h = 5;
            const TIFFWriter::PixelLayout layout = TIFFWriter::LayoutOf(frm);
            const std::uint32_t bpp = layout.BytesPerPixel;
            Frame f = MakeFrame(frm, w, h);
            const std::vector<std::uint8_t> before = f.pixels;
            const std::string path = folder.File("flip.tif");
            const TIFFWriter::Result result = TIFFWriter::WriteImage(path, f.image, flipV, flipH, Meta(0.1f, 2.0f));
            ASSERT_TRUE(result.Ok) << result.Message;
            // The writer must flip into a buffer of its own, never into the caller's.
            EXPECT_EQ(f.pixels, before) << "the caller's pixels changed";

            TIFF* tif = TIFFOpen(path.c_str(), "r");
            ASSERT_NE(tif, nullptr);
            std::uint16_t bits = 0, samples = 0, photometric = 0;
            TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
            TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
            TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
            EXPECT_EQ(bits, layout.BitsPerSample);
            EXPECT_EQ(samples, layout.SamplesPerPixel);
            EXPECT_EQ(photometric, layout.Photometric);
            // One strip per row, for every format.
            EXPECT_EQ(TIFFNumberOfStrips(tif), h);
            const std::vector<std::uint8_t> file = ReadPixels(tif, h, w * bpp);
            TIFFClose(tif);
            for (std::uint32_t r = 0; r < h; ++r)
                for (std::uint32_t c = 0; c < w; ++c) {
                    // File row r holds memory row h - 1 - r under a vertical flip: with h = 5,
                    // file row 0 is memory row 4. A horizontal flip moves whole pixels, so the
                    // bytes inside a pixel, such as the RGB samples, keep their order.
                    const std::uint32_t mr = flipV ? h - 1 - r : r;
                    const std::uint32_t mc = flipH ? w - 1 - c : c;
                    for (std::uint32_t b = 0; b < bpp; ++b)
                        ASSERT_EQ(file[(r * w + c) * bpp + b], before[(mr * w + mc) * bpp + b])
                            << "file pixel (" << r << ", " << c << ") byte " << b;
                }
        }
    }
}

TEST(TIFFWriter, SixteenBitSamplesKeepTheirValues)
{
    TempFolder folder;
    const std::string path = folder.File("sixteen.tif");
    // Each value is stored low byte first, the order the file declares with "II".
    const std::uint16_t values[] = {0, 1, 255, 256, 16383, 65532, 0xFFFF, 0x1234};
    std::vector<std::uint8_t> pixels;
    for (std::uint16_t v : values) {
        pixels.push_back(static_cast<std::uint8_t>(v & 0xFF));
        pixels.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    const XI_IMG image = ImageRecord(pixels, XI_MONO16, 4, 2);
    ASSERT_TRUE(TIFFWriter::WriteImage(path, image, true, true, Meta(0.2f, 1.0f)).Ok);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint16_t row[4];
    ASSERT_EQ(TIFFReadEncodedStrip(tif, 0, row, sizeof row), static_cast<tmsize_t>(sizeof row));
    // Both flips: the first file row is the last memory row, right to left.
    EXPECT_EQ(row[0], 0x1234);
    EXPECT_EQ(row[1], 0xFFFF);
    EXPECT_EQ(row[2], 65532);
    EXPECT_EQ(row[3], 16383);
    TIFFClose(tif);
}

TEST(TIFFWriter, FrameLargerThanTheWriteBuffer)
{
    // 1500 x 400 x 2 bytes spans the writer's buffer more than once.
    TempFolder folder;
    const std::string path = folder.File("large.tif");
    // 1500 x 400 x 2 is 1,200,000 bytes, 3000 bytes per row.
    Frame f = MakeFrame(XI_MONO16, 1500, 400);
    const std::vector<std::uint8_t> before = f.pixels;
    ASSERT_TRUE(TIFFWriter::WriteImage(path, f.image, true, false, Meta(0.5f, 3.0f)).Ok);
    EXPECT_EQ(f.pixels, before);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    const std::vector<std::uint8_t> file = ReadPixels(tif, 400, 3000);
    TIFFClose(tif);
    // Vertical flip only, so file row r equals memory row 399 - r byte for byte: file row 0 is
    // memory row 399.
    for (std::uint32_t r = 0; r < 400; ++r)
        ASSERT_EQ(0, std::memcmp(&file[r * 3000], &before[(399 - r) * 3000], 3000)) << "row " << r;
}

// A file larger than the new image must be replaced whole. A 16-byte frame's file is far below
// 100000 bytes, so a tail left from the old content would fail the size check.
TEST(TIFFWriter, ReplacesAnExistingFile)
{
    TempFolder folder;
    const std::string path = folder.File("again.tif");
    {
        std::ofstream old(path, std::ios::binary);
        old << std::string(100000, 'x');
    }
    Frame f = MakeFrame(XI_MONO8, 8, 2);
    ASSERT_TRUE(TIFFWriter::WriteImage(path, f.image, false, false, Meta(0.1f, 1.0f)).Ok);
    EXPECT_LT(fs::file_size(path), 100000u);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(ReadPixels(tif, 2, 8), f.pixels);
    TIFFClose(tif);
}

// --- refusals and failures ---------------------------------------------------------------------------

TEST(TIFFWriter, RefusedBeforeAnyFileIsTouched)
{
    TempFolder folder;
    // bpSizeDelta makes bp_size disagree with the frame's dimensions; nullPixels sets bp to null.
    struct Case {
        const char* name;
        XI_IMG_FORMAT frm;
        std::uint32_t width, height;
        std::int64_t bpSizeDelta;  // added to width x height x bytes per pixel
        bool nullPixels;
        bool formatRefused;
    };
    const Case cases[] = {
        {"format 4", XI_RGB_PLANAR, 8, 4, 0, false, true},
        {"format 7", static_cast<XI_IMG_FORMAT>(7), 8, 4, 0, false, true},
        {"0 x 0", XI_MONO8, 0, 0, 0, false, false},
        {"width 0", XI_MONO16, 0, 4, 0, false, false},
        {"height 0", XI_MONO8, 8, 0, 0, false, false},
        {"8-bit buffer one byte short", XI_MONO8, 8, 4, -1, false, false},
        {"16-bit frame over 8-bit bytes", XI_MONO16, 8, 4, -32, false, false},
        {"no pixels", XI_MONO8, 8, 4, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 8 * 4 * 4 = 128 bytes covers the largest case; the value 0x55 shows any write into the
        // buffer.
        std::vector<std::uint8_t> pixels(8 * 4 * 4, 0x55);
        XI_IMG image;
        image.size = XI_IMG_RECORD_SIZE;
        image.bp = c.nullPixels ? nullptr : pixels.data();
        // At least 1, so a refused format whose layout has 0 bytes per pixel still gets bp_size =
        // width x height, e.g. 8 * 4 = 32. The 16-bit short case gives 8 * 4 * 2 - 32 = 32, an
        // 8-bit frame's size, and the one-byte-short case gives 31.
        const std::uint32_t bpp = std::max<std::uint32_t>(TIFFWriter::LayoutOf(c.frm).BytesPerPixel, 1);
        image.bp_size = static_cast<DWORD>(std::int64_t{c.width} * c.height * bpp + c.bpSizeDelta);
        image.frm = c.frm;
        image.width = c.width;
        image.height = c.height;

        const std::string fresh = folder.File("fresh.tif");
        TIFFWriter::Result r = TIFFWriter::WriteImage(fresh, image, true, true, Meta(0.1f, 1.0f));
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.FormatRefused, c.formatRefused);
        // Code() is 1 only when the format is refused; refusals for size or missing pixels give 0.
        EXPECT_EQ(r.Code(), c.formatRefused ? 1 : 0);
        EXPECT_FALSE(r.Message.empty());
        EXPECT_FALSE(fs::exists(fresh));

        // An existing file of that name stays as it was.
        const std::string existing = folder.File("existing.tif");
        {
            std::ofstream out(existing, std::ios::binary);
            out << "keep me";
        }
        r = TIFFWriter::WriteImage(existing, image, false, false, Meta(0.1f, 1.0f));
        EXPECT_FALSE(r.Ok);
        // 7 is the length of "keep me", so the existing file was not opened for writing.
        EXPECT_EQ(fs::file_size(existing), 7u);
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == 0x55; }));
    }
}

// Three targets that cannot be opened as files. stderr is captured because libtiff's default
// handlers print there, and the error must appear only in Result.Message.
TEST(TIFFWriter, UnwritableTargetsAreReportedOnce)
{
    TempFolder folder;
    const std::string plainFile = folder.File("plain.txt");
    {
        std::ofstream out(plainFile);
        out << "x";
    }
    fs::create_directory(folder.Path() / "sub.tif");
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"a path under a regular file", plainFile + "/image.tif"},
        {"a folder", folder.File("sub.tif")},
        {"a missing folder", folder.File("missing/image.tif")},
    };
    Frame f = MakeFrame(XI_MONO16, 16, 8);
    const std::vector<std::uint8_t> before = f.pixels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        const TIFFWriter::Result r = TIFFWriter::WriteImage(c.path, f.image, true, true, Meta(0.1f, 1.0f));
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(r.Ok);
        EXPECT_FALSE(fs::is_regular_file(c.path));
        // Nothing left behind, a temporary file neither.
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"plain.txt", "sub.tif"}));
        EXPECT_EQ(r.Code(), 0);
        EXPECT_NE(r.Message.find(c.path), std::string::npos) << r.Message;
        // The message must be a single line.
        EXPECT_EQ(r.Message.find('\n'), std::string::npos) << "one line: " << r.Message;
        EXPECT_TRUE(printed.empty()) << "reported elsewhere too: " << printed;
        EXPECT_EQ(f.pixels, before);
    }
}

// The limit holds only inside the inner scope, so the final save below runs without it. 64 x 32 x
// 2 bytes of pixels already make 4096 bytes, so the file cannot fit under the limit.
TEST(TIFFWriter, WriteErrorIsAFailureWithOneMessageAndLeavesNothingBehind)
{
    // Writes past 4 KiB fail as on a full disk; the frame alone is 4 KiB.
    TempFolder folder;
    const std::string path = folder.File("Halvorn_7.tif");
    Frame f = MakeFrame(XI_MONO16, 64, 32);
    const std::vector<std::uint8_t> before = f.pixels;
    struct Case {
        const char* name;
        const char* existing;  // nullptr: no file of that name yet
    };
    const Case cases[] = {{"a new name", nullptr}, {"over an older file", "older"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existing)
            std::ofstream(path, std::ios::binary) << c.existing;
        TIFFWriter::Result r;
        testing::internal::CaptureStderr();
        {
            FileSizeLimit full(4096);
            r = TIFFWriter::WriteImage(path, f.image, true, true, Meta(0.1f, 1.0f));
        }
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Code(), 0);
        // The message must carry the text of EFBIG, the error for a file past the size limit, and
        // the target path.
        EXPECT_NE(r.Message.find(std::strerror(EFBIG)), std::string::npos) << r.Message;
        EXPECT_NE(r.Message.find(path), std::string::npos) << r.Message;
        EXPECT_TRUE(printed.empty()) << "reported elsewhere too: " << printed;
        EXPECT_EQ(f.pixels, before);
        // No half file under the capture's name, the older file untouched,
        // no temporary file.
        if (c.existing) {
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.existing);
        } else {
            EXPECT_FALSE(fs::exists(path));
        }
        // Only the older file remains when there was one; otherwise the folder is empty.
        EXPECT_EQ(folder.Names().size(), c.existing ? 1u : 0u);
    }

    // The next save under that name goes through and is whole.
    ASSERT_TRUE(TIFFWriter::WriteImage(path, f.image, false, false, Meta(0.1f, 1.0f)).Ok);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"Halvorn_7.tif"});
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // 64 pixels of 2 bytes make 128 bytes per row, for 32 rows.
    EXPECT_EQ(ReadPixels(tif, 32, 128), f.pixels);
    TIFFClose(tif);
}

// --- the RATIONAL rewrite used when a library declares GainControl as SHORT ------------------------

TEST(TIFFWriter, RewriteEntryAsRational)
{
    // Builds a one-pixel file by hand, then writes an EXIF directory holding a SHORT entry, to
    // test the rewrite apart from WriteImage.
    TempFolder folder;
    const std::string path = folder.File("rewrite.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    std::uint8_t pixel = 0;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    ASSERT_EQ(TIFFWriteEncodedStrip(tif, 0, &pixel, 1), 1);
    ASSERT_EQ(TIFFWriteDirectory(tif), 1);
    // TIFFCreateEXIFDirectory returns 0 on success, unlike the setters, which return 1.
    ASSERT_EQ(TIFFCreateEXIFDirectory(tif), 0);
    // A SHORT entry standing in for one the field table declares as SHORT.
    ASSERT_EQ(TIFFSetField(tif, EXIFTAG_FOCALLENGTHIN35MMFILM, 0), 1);
    std::uint64_t exifOffset = 0;
    // Writes the EXIF directory on its own and stores its file offset in exifOffset.
    ASSERT_EQ(TIFFWriteCustomDirectory(tif, &exifOffset), 1);
    // 20.299999237060547 is 20.3f as a double; it must come out as 203/10, the same two-decimal
    // form the gain test expects.
    EXPECT_TRUE(TIFFWriter::detail::RewriteEntryAsRational(tif, EXIFTAG_FOCALLENGTHIN35MMFILM, 20.299999237060547));
    ASSERT_EQ(TIFFSetDirectory(tif, 0), 1);
    // Sets the pointer on the main directory so that Parse can find the EXIF directory in the
    // closed file.
    ASSERT_EQ(TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset), 1);
    TIFFClose(tif);

    ParsedFile p = Parse(path);
    ASSERT_TRUE(p.exif.count(EXIFTAG_FOCALLENGTHIN35MMFILM));
    EXPECT_EQ(p.exif[EXIFTAG_FOCALLENGTHIN35MMFILM].type, TIFF_RATIONAL);
    EXPECT_EQ(p.exif[EXIFTAG_FOCALLENGTHIN35MMFILM].count, 1u);
    EXPECT_EQ(p.exif[EXIFTAG_FOCALLENGTHIN35MMFILM].Rational(), std::make_pair(203u, 10u));
}
