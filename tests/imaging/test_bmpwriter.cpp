// The bitmap encoder: headers, colour table, row order and width rounding
// read back from the file by hand and by Qt's image reader; 16-bit records
// as 8-bit grey; refusals and failures that leave nothing behind.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ImagingTestSupport.h"
#include "output/BMPWriter.h"
#include "support/FileSizeLimit.h"
#include "support/ImageRecord.h"

namespace fs = std::filesystem;

namespace {

using imagingtest::ReadAll;

// Builds the value from four bytes with the lowest byte first, as the bitmap headers store them;
// for example, bytes 36 04 00 00 give 0x436 = 1078. b.at throws when the file is too short, so a
// truncated file fails the test instead of reading past the end.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t{b.at(at)} | std::uint32_t{b.at(at + 1)} << 8 | std::uint32_t{b.at(at + 2)} << 16 |
           std::uint32_t{b.at(at + 3)} << 24;
}
// Two-byte form of U32: low byte first, with the same bounds checking through b.at.
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// The file's headers as the format defines them, read from the bytes.
struct Headers {
    std::string signature;
    std::uint32_t fileSize = 0, reserved = 0, pixelOffset = 0, infoSize = 0, width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0, bits = 0;
    std::uint32_t compression = 0, imageSize = 0, xPpm = 0, yPpm = 0, colorsUsed = 0, important = 0;
    // Starts true and is cleared by Parse as soon as any of the 256 colour-table entries is not
    // (i, i, i, 0).
    bool greyTable = true;
};

// Anything shorter than 1078 bytes returns the default Headers. That is 14 bytes of file header,
// 40 of info header and 256 four-byte colour entries. The empty signature then fails the "BM"
// check.
Headers Parse(const std::vector<std::uint8_t>& b)
{
    Headers h;
    if (b.size() < 1078)
        return h;
    h.signature.assign(b.begin(), b.begin() + 2);
    h.fileSize = U32(b, 2);
    h.reserved = U32(b, 6);
    h.pixelOffset = U32(b, 10);
    h.infoSize = U32(b, 14);
    h.width = U32(b, 18);
    // Read as signed because the sign of the height picks the row order; the tests expect the
    // positive value, which means the rows are stored bottom-up.
    h.height = static_cast<std::int32_t>(U32(b, 22));
    h.planes = U16(b, 26);
    h.bits = U16(b, 28);
    h.compression = U32(b, 30);
    h.imageSize = U32(b, 34);
    h.xPpm = U32(b, 38);
    h.yPpm = U32(b, 42);
    h.colorsUsed = U32(b, 46);
    h.important = U32(b, 50);
    // Entry i sits at 54 + 4i as blue, green, red and a fourth byte. A grey table needs the first
    // three equal to i and the fourth zero.
    for (std::uint32_t i = 0; i < 256; ++i)
        if (b[54 + 4 * i] != i || b[55 + 4 * i] != i || b[56 + 4 * i] != i || b[57 + 4 * i] != 0)
            h.greyTable = false;
    return h;
}

// Each test gets its own folder_; Names() lists what is in it, which the tests use to check that
// no temporary file is left over.
class BMPWriterTest : public ::testing::Test {
protected:
    imagingtest::TempFolder folder_;
};

// ---------------------------------------------------------------------------

struct HeaderCase {
    const char* title;
    XI_IMG_FORMAT frm;
    std::uint32_t width, height;
    // Bytes per pixel in the record handed to the writer. The 16-bit formats use 2 here but 8 in
    // bits, because the writer stores them reduced to grey.
    std::uint32_t bytesPerPixelIn;
    std::uint16_t bits;        // in the file
    // Width written to the file: the record's width rounded down to a multiple of 4 pixels, so
    // 1226 gives 1224 and 7, 5 or 6 give 4. Each stored row is then a whole number of 4-byte words
    // with no padding.
    std::uint32_t storedWidth;
};

TEST_F(BMPWriterTest, HeaderTableForEachFormatAndWidth)
{
    const HeaderCase cases[] = {
        {"8-bit full sensor", XI_MONO8, 5472, 3648, 1, 8, 5472},
        {"8-bit 1226 wide: two columns dropped", XI_MONO8, 1226, 4, 1, 8, 1224},
        {"raw 8-bit, odd width", XI_RAW8, 7, 3, 1, 8, 4},
        {"16-bit full sensor as 8-bit grey", XI_MONO16, 5472, 3648, 2, 8, 5472},
        {"raw 16-bit, width 5", XI_RAW16, 5, 2, 2, 8, 4},
        {"24-bit", XI_RGB24, 6, 2, 3, 24, 4},
        {"32-bit", XI_RGB32, 4, 2, 4, 32, 4},
    };
    for (const HeaderCase& k : cases) {
        SCOPED_TRACE(k.title);
        // Pixel values do not matter here; the buffer only has to be exactly width × height ×
        // bytes per pixel.
        std::vector<std::uint8_t> pixels(std::size_t{k.width} * k.height * k.bytesPerPixelIn, 0x11);
        const std::string path = folder_.File("shot.bmp");
        // Reduce16 only changes 16-bit records; the 8-, 24- and 32-bit cases ignore it.
        const BMPWriter::Result r =
            BMPWriter::WriteImage(path, ImageRecord(pixels, k.frm, k.width, k.height), BMPWriter::Reduce16::Shift6);
        ASSERT_TRUE(r.Ok) << r.Message;
        EXPECT_EQ(r.Code(), 1);
        const std::vector<std::uint8_t> b = ReadAll(path);
        const Headers h = Parse(b);
        // For the 24-bit case, width 6 is stored as 4, giving 12 bytes per row and a file size of
        // 1078 + 12 × 2 = 1102.
        const std::uint64_t rowBytes = std::uint64_t{k.storedWidth} * k.bits / 8;
        EXPECT_EQ(rowBytes % 4, 0u);
        EXPECT_EQ(h.signature, "BM");
        // The file holds the headers and table followed by the rows and nothing else; every case
        // expects the 1078-byte table block, colour formats included.
        EXPECT_EQ(h.fileSize, 1078 + rowBytes * k.height);
        EXPECT_EQ(b.size(), h.fileSize);
        EXPECT_EQ(h.reserved, 0u);
        EXPECT_EQ(h.pixelOffset, 1078u);
        EXPECT_EQ(h.infoSize, 40u);
        EXPECT_EQ(h.width, k.storedWidth);
        EXPECT_EQ(h.height, static_cast<std::int32_t>(k.height));
        EXPECT_EQ(h.planes, 1);
        EXPECT_EQ(h.bits, k.bits);
        EXPECT_EQ(h.compression, 0u);
        EXPECT_EQ(h.imageSize, 0u);
        // 3780 pixels per metre in both directions is the common 96 dots-per-inch resolution.
        EXPECT_EQ(h.xPpm, 3780u);
        EXPECT_EQ(h.yPpm, 3780u);
        EXPECT_EQ(h.colorsUsed, 0u);
        EXPECT_EQ(h.important, 0u);
        EXPECT_TRUE(h.greyTable);
        EXPECT_EQ(folder_.Names().size(), 1u);  // no temporary name left behind
    }
    // The sensor's full 8-bit frame: 1078 + 5472 x 3648 bytes.
    EXPECT_EQ(BMPWriter::ShapeOf([] {
                  XI_IMG r;
                  r.frm = XI_MONO8;
                  r.width = 5472;
                  r.height = 3648;
                  return r;
              }())
                  .FileSize,
              19'962'934u);
}

TEST_F(BMPWriterTest, RowsBottomUpAndColumnsBeyondTheStoredWidthDropped)
{
    // 6 x 3, byte = 16 x row + column: the file's first row is the image's
    // last, and columns 4 and 5 are gone.
    std::vector<std::uint8_t> pixels(6 * 3);
    // Each byte is 16 × row + column, so its high nibble names the row and its low nibble the
    // column.
    for (std::uint32_t r = 0; r < 3; ++r)
        for (std::uint32_t c = 0; c < 6; ++c)
            pixels[r * 6 + c] = static_cast<std::uint8_t>(16 * r + c);
    const std::vector<std::uint8_t> before = pixels;
    const std::string path = folder_.File("rows.bmp");
    ASSERT_TRUE(BMPWriter::WriteImage(path, ImageRecord(pixels, XI_MONO8, 6, 3), BMPWriter::Reduce16::Shift6).Ok);
    // The writer must leave the caller's pixels untouched.
    EXPECT_EQ(pixels, before);

    const std::vector<std::uint8_t> b = ReadAll(path);
    const std::vector<std::uint8_t> stored(b.begin() + 1078, b.end());
    // Image row 2 (32…35) comes first and row 0 last; each row keeps columns 0 to 3 only.
    EXPECT_EQ(stored, (std::vector<std::uint8_t>{32, 33, 34, 35, 16, 17, 18, 19, 0, 1, 2, 3}));

    // An independent reader sees the picture the right way up, in grey.
    QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 4);
    EXPECT_EQ(image.height(), 3);
    // Qt reports an 8-bit file with a colour table as indexed, and the grey table maps each index
    // v to (v, v, v).
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const int v = 16 * y + x;
            EXPECT_EQ(image.pixel(x, y), qRgb(v, v, v)) << x << "," << y;
        }
}

TEST_F(BMPWriterTest, SixteenBitRecordsBecomeEightBitGreyAsTheyAreShown)
{
    // One row of known samples, 14-bit data and full 16-bit range.
    const std::vector<std::uint16_t> samples = {0, 0x003F, 0x0040, 0x1234, 16383, 0xFFFF, 0x8000, 0x00FF};
    std::vector<std::uint8_t> pixels(samples.size() * 2);
    // The samples are copied in host byte order; the expected bytes below assume the low byte
    // comes first.
    std::memcpy(pixels.data(), samples.data(), pixels.size());
    const std::vector<std::uint8_t> before = pixels;
    struct Case {
        BMPWriter::Reduce16 reduce;
        std::vector<std::uint8_t> expected;
    };
    // Shift6 takes the low byte of s >> 6: 0x1234 >> 6 = 0x48, 0xFFFF gives 0x3FF whose low byte
    // is 0xFF, and 0x8000 gives 0x200 whose low byte is 0. HighByte takes s >> 8: 0x3FFF gives
    // 0x3F.
    const Case cases[] = {
        // The live view's s >> 6, low byte.
        {BMPWriter::Reduce16::Shift6, {0, 0, 1, 0x48, 255, 0xFF, 0x00, 3}},
        // The snapshot preview's high byte.
        {BMPWriter::Reduce16::HighByte, {0, 0, 0, 0x12, 0x3F, 0xFF, 0x80, 0}},
    };
    for (const Case& k : cases) {
        const std::string path = folder_.File("wide.bmp");
        ASSERT_TRUE(BMPWriter::WriteImage(path, ImageRecord(pixels, XI_MONO16, 8, 1), k.reduce).Ok);
        EXPECT_EQ(pixels, before);  // reduced row by row, never in the caller's buffer
        const std::vector<std::uint8_t> b = ReadAll(path);
        EXPECT_EQ(Parse(b).bits, 8);
        EXPECT_TRUE(Parse(b).greyTable);
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 1078, b.end()), k.expected);
        QImage image(QString::fromStdString(path));
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.isGrayscale());
        // Pixel 3 holds 0x1234, so Qt's grey value must equal the reduced byte: 0x48 or 0x12.
        EXPECT_EQ(qGray(image.pixel(3, 0)), k.expected[3]);
    }
}

// Width 4 at 3 bytes is a 12-byte row, a multiple of 4, so nothing is dropped and the file's pixel
// bytes equal the record's.
TEST_F(BMPWriterTest, ColourRecordsKeepTheirBytes)
{
    // 24 bits: blue, green, red per pixel as the record holds them.
    std::vector<std::uint8_t> pixels = {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33};
    const std::string path = folder_.File("colour.bmp");
    ASSERT_TRUE(BMPWriter::WriteImage(path, ImageRecord(pixels, XI_RGB24, 4, 1), BMPWriter::Reduce16::Shift6).Ok);
    const std::vector<std::uint8_t> b = ReadAll(path);
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 1078, b.end()), pixels);
    QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    // Pixel 1 is stored as 11, 21, 31; Qt reads bitmap pixels as blue, green, red, which gives
    // rgb(31, 21, 11).
    EXPECT_EQ(image.pixel(1, 0), qRgb(31, 21, 11));
}

TEST_F(BMPWriterTest, RefusalsCreateNothing)
{
    std::vector<std::uint8_t> pixels(64, 1);
    struct Case {
        const char* title;
        XI_IMG record;
        bool formatRefused;
        int code;
    };
    // Builds a record over the 64-byte buffer, then replaces its stated size and, if asked, clears
    // the pixel pointer.
    auto with = [&](XI_IMG_FORMAT frm, std::uint32_t w, std::uint32_t h, DWORD bpSize, bool noPixels = false) {
        XI_IMG r = ImageRecord(pixels, frm, w, h);
        r.bp_size = bpSize;
        if (noPixels)
            r.bp = nullptr;
        return r;
    };
    // Only an unsupported format sets FormatRefused and code 1; every malformed record gives code
    // 0. An 8 × 8 16-bit record needs 128 bytes but states 64. 65536 × 32768 samples × 2 bytes is
    // 2^32, which wraps to 0 in 32 bits. Width 3 rounds down to 0 stored columns.
    const Case cases[] = {
        {"planar RGB", with(XI_RGB_PLANAR, 4, 4, 64), true, 1},
        {"unknown code 7", with(static_cast<XI_IMG_FORMAT>(7), 4, 4, 64), true, 1},
        {"buffer one byte short", with(XI_MONO8, 8, 8, 63), false, 0},
        {"16-bit counted as bytes", with(XI_MONO16, 8, 8, 64), false, 0},
        {"width x height wraps 32 bits", with(XI_MONO16, 65536, 32768, 64), false, 0},
        {"narrower than one stored group", with(XI_MONO8, 3, 4, 64), false, 0},
        {"no rows", with(XI_MONO8, 4, 0, 64), false, 0},
        {"no pixels", with(XI_MONO8, 4, 4, 64, true), false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        const BMPWriter::Result r = BMPWriter::WriteImage(folder_.File("x.bmp"), k.record, BMPWriter::Reduce16::Shift6);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.FormatRefused, k.formatRefused);
        EXPECT_EQ(r.Code(), k.code);
        EXPECT_FALSE(r.Message.empty());
        // A refusal must come before any file is created, so the folder stays empty.
        EXPECT_EQ(folder_.Names().size(), 0u);
    }
}

TEST_F(BMPWriterTest, FailuresToCreateOrWriteLeaveTheOldFileAndNothingElse)
{
    std::vector<std::uint8_t> pixels(16 * 16, 7);
    const XI_IMG record = ImageRecord(pixels, XI_MONO8, 16, 16);

    // A folder that does not exist.
    BMPWriter::Result r = BMPWriter::WriteImage(folder_.File("missing/shot.bmp"), record, BMPWriter::Reduce16::Shift6);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Code(), 0);
    EXPECT_NE(r.Message.find("missing/shot.bmp"), std::string::npos) << r.Message;
    // Reason carries the system's error text separately from Message, which names the path.
    EXPECT_EQ(r.Reason, "cannot create a temporary file (No such file or directory)");

    // A write that fails halfway (the file-size limit): the file that was
    // there stays as it was.
    std::ofstream(folder_.File("kept.bmp"), std::ios::binary) << "old";
    {
        // Inside this block the headers (1078 bytes) fit under 1200, but 16 rows of 16 bytes make
        // 1334, so the write fails partway. The braces end the limit before the file is read back.
        const FileSizeLimit limit(1200);  // the headers fit, the rows do not
        r = BMPWriter::WriteImage(folder_.File("kept.bmp"), record, BMPWriter::Reduce16::Shift6);
    }
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Code(), 0);
    EXPECT_NE(r.Message.find("write"), std::string::npos) << r.Message;
    EXPECT_EQ(r.Reason, "File too large");  // the system's reason, for the operator
    const std::vector<std::uint8_t> kept = ReadAll(folder_.File("kept.bmp"));
    // Only a temporary file was written, and it was never put in the old file's place.
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");

    // A name held by a folder: never replaced.
    fs::create_directories(folder_.Path() / "taken.bmp" / "inside");
    r = BMPWriter::WriteImage(folder_.File("taken.bmp"), record, BMPWriter::Reduce16::Shift6);
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Message.find("taken.bmp"), std::string::npos) << r.Message;
    EXPECT_NE(r.Reason.find("not a regular file"), std::string::npos) << r.Reason;
    EXPECT_TRUE(fs::is_directory(folder_.Path() / "taken.bmp" / "inside"));
    // Exactly kept.bmp and the folder remain; no temporary from either failure is left.
    EXPECT_EQ(folder_.Names().size(), 2u);  // kept.bmp and the folder
}

}  // namespace
