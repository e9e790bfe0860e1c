#include "output/BMPWriter.h"

#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "camera/PixelOps.h"
#include "output/AtomicFile.h"
#include "output/RecordRefusal.h"
#include "output/TIFFWriter.h"

namespace BMPWriter {

namespace {

void PutU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// File header, information header and the grey colour table.
void FillHeaders(std::uint8_t* h, const Shape& shape, std::uint32_t height)
{
    std::memset(h, 0, kPixelOffset);
    h[0] = 'B';
    h[1] = 'M';
    PutU32(h + 2, static_cast<std::uint32_t>(shape.FileSize));
    PutU32(h + 10, kPixelOffset);
    PutU32(h + 14, 40);
    PutU32(h + 18, shape.StoredWidth);
    PutU32(h + 22, height);  // positive: bottom-up rows
    PutU16(h + 26, 1);
    PutU16(h + 28, shape.BitsPerPixel);
    // compression 0, image size 0
    PutU32(h + 38, 3780);  // pixels per metre
    PutU32(h + 42, 3780);
    // colours used 0, important colours 0
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint8_t* entry = h + 54 + 4 * i;
        entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(i);
    }
}

// Rows per system call, and the most bytes one batch holds.
constexpr std::uint64_t kBatchRows = 256;
constexpr std::uint64_t kBatchBytes = 1u << 20;

}  // namespace

Shape ShapeOf(const XI_IMG& image)
{
    Shape s;
    s.SourceBytesPerPixel = TIFFWriter::LayoutOf(image.frm).BytesPerPixel;
    if (s.SourceBytesPerPixel == 0)
        return s;
    s.StoredWidth = image.width & ~3u;
    // A 16-bit bitmap is read as 5-5-5 colour by every program: 16-bit
    // samples are stored as 8-bit grey, the way the view shows them.
    s.BitsPerPixel = static_cast<std::uint16_t>(s.SourceBytesPerPixel == 2 ? 8 : 8 * s.SourceBytesPerPixel);
    s.RowBytes = std::uint64_t{s.StoredWidth} * (s.BitsPerPixel / 8);
    s.FileSize = kPixelOffset + s.RowBytes * image.height;
    return s;
}

Result WriteImage(const std::string& path, const XI_IMG& image, Reduce16 reduce16)
{
    Result result;
    const Shape shape = ShapeOf(image);
    result.Message = RecordRefusal(path, image, shape.SourceBytesPerPixel, shape.StoredWidth, "a bitmap");
    if (!result.Message.empty()) {
        result.FormatRefused = shape.SourceBytesPerPixel == 0;
        result.Reason = result.Message.substr(std::min(result.Message.size(), path.size() + 2));
        return result;
    }
    const std::uint64_t sourceRow = std::uint64_t{image.width} * shape.SourceBytesPerPixel;
    if (shape.FileSize > 0xFFFFFFFFu) {
        result.Reason = "the image is too large for a bitmap file";
        result.Message = path + ": " + result.Reason;
        return result;
    }

    const bool reduce = shape.SourceBytesPerPixel == 2;
    // Rows go out bottom-up, each as one piece; a batch of them per system
    // call, since a call per row costs more than the copy it makes.
    const std::uint64_t rowsPerBatch =
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(kBatchRows, kBatchBytes / shape.RowBytes));
    std::unique_ptr<std::uint8_t[]> reduced;
    if (reduce) {
        // Room for a batch of reduced rows, and one row of samples.
        reduced.reset(new (std::nothrow) std::uint8_t[rowsPerBatch * shape.RowBytes + 2 * shape.StoredWidth]);
        if (!reduced) {
            result.Reason = "out of memory";
            result.Message = path + ": " + result.Reason;
            return result;
        }
    }

    AtomicFile file(path);
    if (!file.Create()) {
        // Which step failed matters here: the temporary file, or something
        // that is not a file standing under the name.
        result.Reason = file.Error();
        result.Message = path + ": " + file.Error();
        return result;
    }
    std::array<std::uint8_t, kPixelOffset> header;
    FillHeaders(header.data(), shape, image.height);
    bool ok = file.Write(header.data(), header.size());

    static constexpr std::array<std::uint32_t, 256> kNoTable{};
    const auto* pixels = static_cast<const std::uint8_t*>(image.bp);
    const std::uint64_t sampleBytes = 2 * std::uint64_t{shape.StoredWidth};
    std::uint8_t* samples = reduce ? reduced.get() + rowsPerBatch * shape.RowBytes : nullptr;
    std::vector<iovec> batch;
    batch.reserve(static_cast<std::size_t>(rowsPerBatch));
    std::uint32_t r = image.height;
    while (ok && r > 0) {
        batch.clear();
        while (r > 0 && batch.size() < rowsPerBatch) {
            --r;
            const std::uint8_t* source = pixels + r * sourceRow;
            if (!reduce) {
                batch.push_back({const_cast<std::uint8_t*>(source), static_cast<std::size_t>(shape.RowBytes)});
                continue;
            }
            std::uint8_t* row = reduced.get() + batch.size() * shape.RowBytes;
            if (reduce16 == Reduce16::Shift6) {
                PixelOps::ConvertToDisplay8(source, sampleBytes, sampleBytes, 16, false, kNoTable, row,
                                            shape.StoredWidth);
            } else {
                std::memcpy(samples, source, sampleBytes);
                PixelOps::Convert16To8HighByte(samples, sampleBytes, sampleBytes);
                std::memcpy(row, samples, shape.StoredWidth);
            }
            batch.push_back({row, static_cast<std::size_t>(shape.RowBytes)});
        }
        ok = file.Write(batch);
    }
    if (ok)
        ok = file.Commit();
    if (!ok) {
        // The system's reason is what the operator can act on (a full disk).
        result.Reason = file.SystemError() != 0 ? std::strerror(file.SystemError()) : file.Error();
        result.Message = path + ": " + file.Error();
        file.Abandon();
        return result;
    }
    result.Ok = true;
    return result;
}

}  // namespace BMPWriter
