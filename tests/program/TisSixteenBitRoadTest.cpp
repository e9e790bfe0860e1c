// A 16-bit snapshot of a camera of The Imaging Source through the whole
// program: that family's 16-bit sink fills each word from the top, so the
// TIFF holds samples over the whole 16-bit range, and what keeps the high
// byte of each sample (the preview after the save, a BMP of the snapshot)
// shows the picture as bright as the camera's 8-bit format does. The BMP is
// read back by this file's own reader (headers, palette, rows), the TIFFs
// with libtiff; the 8-bit snapshot of the same scene is the yardstick.
#include "ProgramFixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/digitallumora.h"
#include "platform/vcl/Testing.h"
#include "support/FileBytes.h"
#include "windows/PrefFrm.h"
#include "windows/PreviewFrm.h"
#include "windows/SetupAltForm.h"

namespace {

using program::Picture;
using program::PictureSummary;
using program::ProgramFixture;
using program::kTISHeight;
using program::kTISWidth;

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// An 8-bit bitmap file as the grey picture it shows: every header field the
// picture depends on checked, each pixel looked up in the file's own colour
// table, rows stored bottom-up turned top row first.
Picture ReadGreyBitmap(const std::filesystem::path& file)
{
    Picture p;
    const std::vector<std::uint8_t> b = testsupport::FileBytes(file);
    auto fail = [&p](const std::string& why) {
        p.error = why;
        return p;
    };
    if (b.size() < 1078)
        return fail("file of " + std::to_string(b.size()) + " bytes");
    if (b[0] != 'B' || b[1] != 'M')
        return fail("no BM signature");
    if (U32(b, 2) != b.size())
        return fail("file size field " + std::to_string(U32(b, 2)) + ", file " + std::to_string(b.size()));
    const std::uint32_t offset = U32(b, 10);
    const std::uint32_t header = U32(b, 14);
    const auto width = static_cast<std::int32_t>(U32(b, 18));
    const auto height = static_cast<std::int32_t>(U32(b, 22));
    if (header != 40 || U16(b, 26) != 1 || U16(b, 28) != 8 || U32(b, 30) != 0)
        return fail("not an uncompressed 8-bit bitmap with a 40-byte header");
    if (width <= 0 || height <= 0)
        return fail("not a bottom-up bitmap of positive size");
    std::uint8_t grey[256];
    for (int i = 0; i < 256; ++i) {
        const std::size_t at = 54 + 4 * std::size_t(i);
        if (b[at] != b[at + 1] || b[at + 1] != b[at + 2])
            return fail("colour table entry " + std::to_string(i) + " is not grey");
        grey[i] = b[at];
    }
    const std::size_t stride = (std::size_t(width) + 3) / 4 * 4;
    if (offset < 1078 || offset + stride * std::size_t(height) != b.size())
        return fail("pixel rows do not fill the file");
    p.width = static_cast<std::uint32_t>(width);
    p.height = static_cast<std::uint32_t>(height);
    p.bitsPerSample = 8;
    p.samplesPerPixel = 1;
    p.samples.resize(std::size_t(p.width) * p.height);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        const std::uint8_t* row = b.data() + offset + stride * (p.height - 1 - y);
        std::uint16_t* out = p.samples.data() + std::size_t(y) * p.width;
        for (std::uint32_t x = 0; x < p.width; ++x)
            out[x] = grey[row[x]];
    }
    return p;
}

// A picture of the scene as bright as the 8-bit snapshot: its quarters
// within two levels of the yardstick's (the moving disc aside, the frames
// are alike) and its bright spots at white.
void ExpectAsBrightAs(const PictureSummary& seen, const PictureSummary& yardstick, const char* what)
{
    SCOPED_TRACE(what);
    for (int q = 0; q < 4; ++q)
        EXPECT_NEAR(seen.quarterMeans[q], yardstick.quarterMeans[q], 2.0) << "quarter " << q;
    EXPECT_EQ(seen.max, 255);
}

class TisSixteenBitRoadTest : public ProgramFixture {
protected:
    // 's' with the save dialog choosing `name`; the preview that follows is
    // read and closed with 's'.
    Picture SnapshotTo(const std::string& name)
    {
        AnswerSaveDialog(ImageFolder() / name);
        if (!PressS() || !Preview->Visible()) {
            Picture none;
            none.error = "no preview after saving " + name;
            return none;
        }
        Picture shown = program::BitmapPicture(Preview->Image1->Picture()->Bitmap()->Pixels());
        vcl::testing::UserType(Preview, 's');
        EXPECT_FALSE(Preview->Visible());
        return shown;
    }
};

TEST_F(TisSixteenBitRoadTest, SnapshotSpansTheSixteenBitRangeAndShowsAsBrightAsEightBits)
{
    UseCameras("tis");
    WritePrefs(DefaultPrefs().ImageFormat(1).ShowSaveDialog(true).ShowPreviewAfterSave(true));
    Picture previews[2];
    ASSERT_EQ(Run([&] {
                  ASSERT_EQ(Capture->CameraType, 2);
                  ASSERT_EQ(Capture->BitDepth, 16u);
                  previews[0] = SnapshotTo("snap16.tif");
                  previews[1] = SnapshotTo("snap16.bmp");
                  // The yardstick: the 8-bit format of the same scene.
                  UsePreferences([] { vcl::testing::UserChoose(PrefForm->FormatBox, 0); }, true);  // "8-bit"
                  ASSERT_EQ(Capture->BitDepth, 8u);
                  AnswerSaveDialog(ImageFolder() / "snap8.tif");
                  ASSERT_TRUE(PressS());
                  CloseBox();
              }),
              0);

    const Picture eight = ReadImage("snap8.tif");
    ASSERT_TRUE(eight.Ok()) << eight.error;
    ASSERT_EQ(eight.bitsPerSample, 8);
    ExpectLit(eight, "snap8.tif");
    const PictureSummary yardstick = eight.Summarize();
    ASSERT_EQ(yardstick.max, 255) << "the scene's bright spots";

    // The TIFF: the sensor's 14 bits at the top of each sample, the bright
    // spots at the top of the range, and its high bytes the 8-bit picture.
    const Picture tif = ReadImage("snap16.tif");
    ASSERT_TRUE(tif.Ok()) << tif.error;
    EXPECT_EQ(tif.bitsPerSample, 16);
    EXPECT_EQ(tif.width, kTISWidth);
    EXPECT_EQ(tif.height, kTISHeight);
    ExpectLit(tif, "snap16.tif");
    const PictureSummary wide = tif.Summarize();
    EXPECT_EQ(wide.max, 16383 << 2);
    EXPECT_EQ(wide.bitsUsed & 3, 0) << "not aligned to the top";
    EXPECT_EQ(wide.bitsUsed & 0xC000, 0xC000) << "the top bits unused";
    PictureSummary highBytes = wide;
    for (double& m : highBytes.quarterMeans)
        m /= 256.0;
    highBytes.max = static_cast<std::uint16_t>(wide.max >> 8);
    ExpectAsBrightAs(highBytes, yardstick, "snap16.tif, high bytes");

    // The BMP of the second snapshot and both previews.
    const Picture bmp = ReadGreyBitmap(ImageFolder() / "snap16.bmp");
    ASSERT_TRUE(bmp.Ok()) << bmp.error;
    EXPECT_EQ(bmp.width, kTISWidth);
    EXPECT_EQ(bmp.height, kTISHeight);
    ExpectAsBrightAs(bmp.Summarize(), yardstick, "snap16.bmp");
    EXPECT_GT(program::MatchScene(bmp, camsim::Sensor::TisLarge).correlation, 0.9);
    for (const Picture& shown : previews) {
        ASSERT_TRUE(shown.Ok()) << shown.error;
        ASSERT_EQ(shown.width, kTISWidth);
        ASSERT_EQ(shown.height, kTISHeight);
        ExpectAsBrightAs(shown.Summarize(), yardstick, "preview");
    }
}

}  // namespace
