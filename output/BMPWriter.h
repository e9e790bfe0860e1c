#pragma once
// The Windows bitmap encoder behind SaveBMP: one image record as an
// uncompressed bitmap with a 256-entry grey colour table, rows bottom-up.
// Free of windows: it reports instead of showing anything.
#include <cstdint>
#include <string>

#include "platform/xiapi/xiApi.h"

namespace BMPWriter {

// How 16-bit samples become the 8-bit grey pixels of the file.
enum class Reduce16 {
    Shift6,    // 14-bit data, as the live view shows it: sample >> 6
    HighByte,  // data over the whole 16-bit range: the sample's high byte
};

struct Result {
    bool Ok = false;             // the file is complete on disk under its name
    bool FormatRefused = false;  // the record's format code has no bitmap layout; nothing created
    std::string Message;         // when not Ok: what went wrong, for the log
    // When not Ok: why, for the operator, without the path: the system's
    // reason for a failed write ("No space left on device"), or the step
    // that failed with it, or the writer's own reason.
    std::string Reason;

    // SaveBMP's result: 1 written or refused format, 0 not written.
    int Code() const { return Ok || FormatRefused ? 1 : 0; }
};

inline constexpr std::uint32_t kPixelOffset = 1078;  // 14 + 40 + 256 x 4

// The file's shape for a record: stored width (width rounded down to a
// multiple of 4), bits per pixel in the file (16-bit records become 8-bit
// grey), bytes per stored row and the whole file size. BitsPerPixel 0 for
// a refused format code.
struct Shape {
    std::uint32_t StoredWidth = 0;
    std::uint16_t BitsPerPixel = 0;
    std::uint32_t SourceBytesPerPixel = 0;
    std::uint64_t RowBytes = 0;
    std::uint64_t FileSize = 0;
};
Shape ShapeOf(const XI_IMG& image);

// Writes `image` (bp, frm, width, height, bp_size; rows top to bottom,
// packed) to `path`: formats 0 and 5 as 8 bits, 1 and 6 reduced to 8 bits
// by `reduce16`, 2 and 3 as 24 and 32 bits with the record's bytes as they
// are. The last memory row goes first; the columns beyond the stored width
// are dropped; each row goes out whole, straight from the record (16-bit
// rows once reduced), a batch of rows per system call. The file is written
// under a temporary name in its folder and renamed over `path` only when
// complete.
//
// Refused before anything is created: a format code without layout, no
// stored pixels (width below 4 or height 0), no pixel buffer, width x height
// x bytes per pixel above bp_size, or a file beyond 4 GiB.
Result WriteImage(const std::string& path, const XI_IMG& image, Reduce16 reduce16);

}  // namespace BMPWriter
