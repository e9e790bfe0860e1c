#pragma once
// The TIFF encoder behind SaveTIFF: one image record as an uncompressed TIFF
// with the camera's tags and an EXIF sub-directory, written through libtiff.
// Free of windows: it reports instead of showing anything, so the caller can
// show exactly one message per failed save.
#include <cstdint>
#include <string>

#include "platform/xiapi/xiApi.h"

typedef struct tiff TIFF;  // libtiff's file handle, as tiffio.h declares it

// Values of the EXIF directory, filled for every save from the control panel.
// Five 4-byte values in this order.
struct ImageMeta {
    float Exposure = 0.0f;             // exposure slider value, seconds
    float FocalLength = 78.0f;         // mm
    std::int32_t FocalLength35mm = 78; // mm, 35 mm film equivalent
    float FNumber = 0.0f;
    float Gain = 0.0f;                 // gain slider value, dB as shown
};
static_assert(sizeof(ImageMeta) == 20, "ImageMeta is five 4-byte values");

namespace TIFFWriter {

struct Result {
    bool Ok = false;             // the file is complete on disk
    bool FormatRefused = false;  // the record's format code has no TIFF layout
    std::string Message;         // when not Ok: the whole report, one text for one message box
    std::string Warnings;        // libtiff's warnings, if any; never shown on their own

    // SaveTIFF's own result: 1 for a refused format code, 0 otherwise.
    int Code() const { return FormatRefused ? 1 : 0; }
};

// Layout of a format code: 0 mono 8 and 5 raw 8 (1 byte), 1 mono 16 and
// 6 raw 16 (2 bytes), 2 RGB 24 (3 bytes), 3 RGB 32 (4 bytes, four samples,
// no ExtraSamples). BytesPerPixel 0 for every other code.
struct PixelLayout {
    std::uint16_t Photometric = 0;
    std::uint16_t SamplesPerPixel = 0;
    std::uint16_t BitsPerSample = 0;
    std::uint32_t BytesPerPixel = 0;
};
PixelLayout LayoutOf(XI_IMG_FORMAT frm);

// Writes `image` (bp, frm, width, height; rows top to bottom, packed) to
// `path`, one row per strip, uncompressed, 16-bit samples as they lie in
// memory (little-endian). flipVertical puts the last memory row first in the
// file; flipHorizontal writes each row right to left. The caller's pixels are
// only read, never changed.
//
// Refused before any file is touched: a format code without layout, a width
// or height of 0, no pixels, or width x height x bytes per pixel above
// bp_size. The file is written under a temporary name in the target's folder
// and renamed over `path` only when every write, flush and close succeeded;
// any failure is reported in Message, never as Ok, and leaves `path` as it
// was (no file where there was none) and no temporary file behind.
Result WriteImage(const std::string& path, const XI_IMG& image, bool flipVertical, bool flipHorizontal,
                  const ImageMeta& meta);

namespace detail {
// Rewrites the entry `tag` of the directory just written (by
// TIFFWriteCustomDirectory or TIFFWriteDirectory) as one RATIONAL holding
// `value` to the two decimals the control panel shows (2.00 as 2/1, 20.30
// as 203/10): how GainControl holds the gain exactly, also with a libtiff
// whose field table declares the tag as SHORT.
bool RewriteEntryAsRational(TIFF* tif, std::uint16_t tag, double value);
// The same for an exposure in seconds, held exactly to the microsecond the
// camera works in (0.1 s as 1/10).
bool RewriteEntryAsMicroseconds(TIFF* tif, std::uint16_t tag, double seconds);
}  // namespace detail

}  // namespace TIFFWriter
