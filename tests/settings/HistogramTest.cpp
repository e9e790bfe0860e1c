// The histogram: the counting kernels over known frames, and the window that
// plots each displayed frame and sets the highlight limits from it.
#include <algorithm>
#include <array>
#include <numeric>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../mainwindow/MainWindowFixture.h"
#include "camera/HistogramCount.h"
#include "camera/PixelOps.h"
#include "platform/vcl/Testing.h"

namespace {

using vcl::ModalAnswer;
using vcl::ModalSeam;

// Counts only the first `count` bytes into zeroed bins with a plain loop; `count` must not exceed
// `bytes.size()`. It is the expected result the kernel is compared with.
std::array<std::uint32_t, 256> Reference8(const std::vector<std::uint8_t>& bytes, std::size_t count)
{
    std::array<std::uint32_t, 256> bins{};
    for (std::size_t i = 0; i < count; ++i)
        ++bins[bytes[i]];
    return bins;
}

// A fixed seed gives the same bytes on every run, so a failure can be reproduced. Each 32-bit draw
// keeps only its low 8 bits.
std::vector<std::uint8_t> Noise(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

// ---- Kernels ---------------------------------------------------------------

TEST(HistogramCount, EightBitCountsEveryByteWhateverTheLength)
{
    const std::vector<std::uint8_t> bytes = Noise(1000, 7);
    std::array<std::uint32_t, 256> bins{};
    // Lengths around the eight-byte steps, and none at all.
    for (const std::size_t count : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 999u, 1000u}) {
        SCOPED_TRACE(count);
        // The bins are filled with junk before each call, so the comparison only passes if the
        // kernel clears all 256 bins itself rather than adding to what is already there.
        bins.fill(0xDEAD);
        // The second argument is how many bytes to count; the third is how many bytes the buffer
        // holds.
        ASSERT_TRUE(PixelOps::CountHistogram8(bytes.data(), count, bytes.size(), bins));
        EXPECT_EQ(bins, Reference8(bytes, count));
    }
    // A flat frame lands in one bin.
    const std::vector<std::uint8_t> flat(4096, 200);
    ASSERT_TRUE(PixelOps::CountHistogram8(flat.data(), flat.size(), flat.size(), bins));
    EXPECT_EQ(bins[200], 4096u);
    // Empty neighbours show that the value 200 did not spill into the bins next to it.
    EXPECT_EQ(bins[199] + bins[201], 0u);
    // More than the buffer holds: nothing counted.
    bins.fill(3);
    // The bins were set to 3 first, and `bins[0]` still holds 3 afterwards. A rejected length
    // therefore leaves the bins exactly as they were; they are not even cleared.
    EXPECT_FALSE(PixelOps::CountHistogram8(bytes.data(), bytes.size() + 1, bytes.size(), bins));
    EXPECT_EQ(bins[0], 3u);
}

TEST(HistogramCount, SixteenBitCountsWholeSamplesBelowTheLimit)
{
    // Samples 0, 16383, 16384, 65535, 5, then an odd byte.
    const std::vector<std::uint8_t> bytes = {0x00, 0x00, 0xFF, 0x3F, 0x00, 0x40, 0xFF, 0xFF, 0x05, 0x00, 0x07};
    // Pre-filling with 9 shows that the kernel zeroes all 16384 bins. The fixed-extent span
    // matches the kernel's bin parameter.
    std::vector<std::uint32_t> storage(16384, 9);
    std::span<std::uint32_t, 16384> bins(storage.data(), 16384);
    // Little-endian pairs give 0, 16383, 16384, 65535 and 5. The samples 16384 and 65535 are at or
    // above the bin count and are skipped, and the eleventh byte has no partner. That is why the
    // total below is 3.
    ASSERT_TRUE(PixelOps::CountHistogram16(bytes.data(), bytes.size(), bytes.size(), bins));
    EXPECT_EQ(bins[0], 1u);
    EXPECT_EQ(bins[16383], 1u);
    EXPECT_EQ(bins[5], 1u);
    EXPECT_EQ(bins[7], 0u);  // the odd last byte is no sample
    std::uint32_t total = 0;
    for (std::uint32_t b : bins)
        total += b;
    EXPECT_EQ(total, 3u);

    // A count of 0 or 1 reads nothing (no wrap to the whole address range);
    // the buffer here has room for exactly those bytes.
    for (const std::uint64_t count : {0u, 1u}) {
        // The storage is refilled each pass, so the count of zeros proves that every bin was
        // cleared even when no sample was read.
        std::vector<std::uint8_t> one(1, 0x11);
        std::fill(storage.begin(), storage.end(), 9u);
        ASSERT_TRUE(PixelOps::CountHistogram16(one.data(), count, one.size(), bins));
        EXPECT_EQ(std::count(storage.begin(), storage.end(), 0u), 16384);
    }
    // A count of 12 is one byte more than the 11-byte buffer holds, so the call is refused.
    EXPECT_FALSE(PixelOps::CountHistogram16(bytes.data(), 12, bytes.size(), bins));
}

TEST(HistogramCount, ParallelCountEqualsTheSingleCount)
{
    PixelOps::ParallelHistogram counter(3);
    // This frame is 19,961,856 bytes, well above every smaller count tried below.
    const std::vector<std::uint8_t> frame = Noise(5472 * 3648, 11);
    std::array<std::uint32_t, 256> single{};
    std::array<std::uint32_t, 256> parallel{};
    // A full frame, sizes that do not split evenly, and one below the
    // threshold; twice each, as the threads are reused.
    for (const std::size_t count : {frame.size(), std::size_t{3 * 1048576 + 7}, std::size_t{1048576 + 1},
                                    std::size_t{1000}, frame.size()}) {
        // The counts are the whole frame, 3,145,735, 1,048,577, 1000, and the whole frame again.
        // The same counter object serves all of them in turn.
        SCOPED_TRACE(count);
        ASSERT_TRUE(PixelOps::CountHistogram8(frame.data(), count, frame.size(), single));
        // Filling with 1 makes any bin the parallel count fails to overwrite differ from the
        // single count.
        parallel.fill(1);
        ASSERT_TRUE(counter.Count8(frame.data(), count, frame.size(), parallel));
        EXPECT_EQ(parallel, single);
    }
    EXPECT_FALSE(counter.Count8(frame.data(), frame.size() + 1, frame.size(), parallel));
}

// ---- The window ----------------------------------------------------------------

class HistogramWindowTest : public MainWindowFixture {
protected:
    // The frame's size is passed as the buffer bound, so a `count` above it exercises the refusal
    // path. The `const_cast` is there only because `UpdateHistogram` takes a non-const pointer.
    void Update(const std::vector<std::uint8_t>& frame, std::uint32_t count, bool sixteenBit = false)
    {
        HistogramForm->UpdateHistogram(count, const_cast<std::uint8_t*>(frame.data()), sixteenBit, frame.size());
    }

    // Reads one Y value per bar of `Series2`, in order, so index i is bin i.
    std::vector<double> Bars() const
    {
        std::vector<double> bars;
        for (int i = 0; i < HistogramForm->Series2->Count(); ++i)
            bars.push_back(HistogramForm->Series2->YValue(i));
        return bars;
    }

    // The EXPECT checks that all 256 entries were copied out of the highlight palette.
    static std::array<PALETTEENTRY, 256> Palette()
    {
        std::array<PALETTEENTRY, 256> entries{};
        EXPECT_EQ(GetPaletteEntries(Capture->HighlightPalette, 0, 256, entries.data()), 256u);
        return entries;
    }

    // Builds the expected entries with the same `PixelOps` routine from the limits, then compares
    // only red and blue at each index.
    static void ExpectHighlightPalette(std::int32_t low, std::int32_t high)
    {
        std::array<PixelOps::PaletteColor, 256> expected{};
        ASSERT_TRUE(PixelOps::BuildHighlightPaletteEntries(low, high, expected));
        const auto entries = Palette();
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(entries[i].peRed, expected[i].Red) << i;
            EXPECT_EQ(entries[i].peBlue, expected[i].Blue) << i;
        }
    }
};

TEST_F(HistogramWindowTest, PlotsTheCountsOfEachFrame)
{
    // A frame of 100 x 50 with a ramp: every value 0..249 twenty times over.
    std::vector<std::uint8_t> frame(5000);
    // Using `i % 250` over 5000 bytes gives each value 0 to 249 exactly 5000 / 250 = 20 times and
    // leaves 250 to 255 at zero.
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i % 250);
    Update(frame, 5000);
    const std::vector<double> bars = Bars();
    ASSERT_EQ(bars.size(), 256u);
    EXPECT_EQ(bars[0], 20.0);
    EXPECT_EQ(bars[249], 20.0);
    EXPECT_EQ(bars[250], 0.0);
    EXPECT_EQ(HistogramForm->Bins[17], 20u);
    EXPECT_TRUE(HistogramForm->Chart2->Enabled());
    EXPECT_EQ(HistogramForm->Series2->ValueColor(0), clBlack);

    // A frame of no bytes: 256 empty bars.
    Update(frame, 0);
    // Even a count of 0 yields all 256 bars, each at zero.
    EXPECT_EQ(Bars(), std::vector<double>(256, 0.0));

    // A count beyond the buffer does nothing at all.
    Update(frame, 5000);
    // The window is first restored to the 5000-byte plot. Then 5001, one byte past the buffer,
    // must leave those bars and the chart's enabled state unchanged.
    Update(frame, 5001);
    EXPECT_EQ(Bars(), bars);
    EXPECT_TRUE(HistogramForm->Chart2->Enabled());

    // The 16-bit flag: every sample value its own bar, large ones not counted.
    std::vector<std::uint8_t> wide = {0x10, 0x00, 0x10, 0x00, 0x00, 0x40, 0x33};
    // The samples are 16, 16 and 16384; the last one is at the limit and not counted. The seventh
    // byte is unpaired, so two counts land in bar 16 out of 16384 bars.
    Update(wide, 7, true);
    const std::vector<double> bars16 = Bars();
    ASSERT_EQ(bars16.size(), 16384u);
    EXPECT_EQ(bars16[16], 2.0);
    EXPECT_EQ(std::accumulate(bars16.begin(), bars16.end(), 0.0), 2.0);
}

TEST_F(HistogramWindowTest, ScanModesLeaveTheChartEmptyAndDisabled)
{
    const std::vector<std::uint8_t> frame(640, 9);
    Capture->ScanModeActive = 1;
    for (int k = 0; k < 2; ++k) {
        // A second update in scan mode must also leave the series empty, not just the first one.
        Update(frame, 640);
        EXPECT_EQ(HistogramForm->Series2->Count(), 0);
        EXPECT_FALSE(HistogramForm->Chart2->Enabled());
    }
    Capture->ScanModeActive = 0;
    Update(frame, 640);
    // All 640 bytes are 9, so bar 9 holds them all.
    EXPECT_EQ(Bars()[9], 640.0);
    EXPECT_TRUE(HistogramForm->Chart2->Enabled());
}

TEST_F(HistogramWindowTest, LimitsFromTheBarsAndTheirEdits)
{
    HistogramForm->Show();
    using vcl::testing::UserClick;
    using vcl::testing::UserEdit;
    struct Case {
        TEdit* edit;
        TButton* button;
        const char* text;
        std::uint32_t low;
        std::uint32_t high;
    };
    // The rows run in order, and each one starts from the limits the previous row left. Low starts
    // at 32. In these rows the high limit lands within 128 to 255 ("300" becomes 255, "50" becomes
    // 128), while for the low limit unparsable or negative text gives 0 and "99999999999" gives
    // 127. In "  +200x", the leading blanks, the sign and the trailing letter do not stop it
    // reading 200.
    const Case cases[] = {
        {HistogramForm->Edit2, HistogramForm->Button5, "300", 32, 255},
        {HistogramForm->Edit2, HistogramForm->Button5, "50", 32, 128},
        {HistogramForm->Edit2, HistogramForm->Button5, "  +200x", 32, 200},
        {HistogramForm->Edit1, HistogramForm->Button4, "abc", 0, 200},
        {HistogramForm->Edit1, HistogramForm->Button4, "-7", 0, 200},
        {HistogramForm->Edit1, HistogramForm->Button4, "99999999999", 127, 200},
        {HistogramForm->Edit1, HistogramForm->Button4, "64", 64, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UserEdit(c.edit, c.text);
        UserClick(c.button);
        EXPECT_EQ(Capture->HighlightLow, c.low);
        EXPECT_EQ(Capture->HighlightHigh, c.high);
    }
    EXPECT_EQ(HistogramForm->TrackBar1->Position(), 64);
    // The high edit is rewritten with the value that was taken over, "200", replacing the raw
    // typed text.
    EXPECT_EQ(HistogramForm->Edit2->Text(), "200");
    ExpectHighlightPalette(64, 200);

    // Moving a bar sets the limit and its edit.
    vcl::testing::UserMoveTo(HistogramForm->TrackBar2, 180);
    // Moving the bar alone updates the stored high limit, its edit and the palette, with no button
    // press.
    EXPECT_EQ(Capture->HighlightHigh, 180u);
    EXPECT_EQ(HistogramForm->Edit2->Text(), "180");
    ExpectHighlightPalette(64, 180);

    // The switch goes straight to the view.
    vcl::testing::UserToggle(HistogramForm->CheckBox1);
    // Each toggle flips the stored switch immediately, 0 to 1 and back.
    EXPECT_EQ(Capture->ExposureHighlight, 1);
    vcl::testing::UserToggle(HistogramForm->CheckBox1);
    EXPECT_EQ(Capture->ExposureHighlight, 0);
}

TEST_F(HistogramWindowTest, ShowTakesTheStoredLimitsOrReplacesThemOnce)
{
    // Limits the bars can show: shown as stored, not applied again.
    ASSERT_TRUE(Capture->SetExposureHighlightLimits(10, 250));
    Capture->ExposureHighlight = 1;
    // The handle is kept so the check below can show that this Show left the palette as it was.
    const HPALETTE before = Capture->HighlightPalette;
    HistogramForm->Show();
    EXPECT_EQ(HistogramForm->TrackBar1->Position(), 10);
    EXPECT_EQ(HistogramForm->TrackBar2->Position(), 250);
    EXPECT_EQ(HistogramForm->Edit1->Text(), "10");
    EXPECT_EQ(HistogramForm->Edit2->Text(), "250");
    EXPECT_EQ(Capture->HighlightPalette, before);
    EXPECT_TRUE(HistogramForm->CheckBox1->Checked());
    HistogramForm->Hide();

    // A low limit of 128 or a high one below 128: 32 and 224, applied.
    for (const auto& [low, high] : {std::pair{128, 200}, std::pair{10, 127}}) {
        // A low limit of 128 or a high limit of 127 falls outside what the bars show. Each such
        // pair is replaced by 32 and 224, which are stored and rebuilt into the palette. Hiding
        // between passes makes every Show check the limits again.
        ASSERT_TRUE(Capture->SetExposureHighlightLimits(low, high));
        HistogramForm->Show();
        EXPECT_EQ(HistogramForm->TrackBar1->Position(), 32);
        EXPECT_EQ(HistogramForm->TrackBar2->Position(), 224);
        EXPECT_EQ(Capture->HighlightLow, 32u);
        EXPECT_EQ(Capture->HighlightHigh, 224u);
        ExpectHighlightPalette(32, 224);
        HistogramForm->Hide();
    }
}

TEST_F(HistogramWindowTest, SmallLargeAndTheLayoutThatFollows)
{
    HistogramForm->Show();
    // Button2 gives the large 850 x 600 size and Button1 the small 396 x 452 one. The layout
    // checks below are made at the small size.
    vcl::testing::UserClick(HistogramForm->Button2);
    EXPECT_EQ(HistogramForm->Width(), 850);
    EXPECT_EQ(HistogramForm->Height(), 600);
    vcl::testing::UserClick(HistogramForm->Button1);
    EXPECT_EQ(HistogramForm->Width(), 396);
    EXPECT_EQ(HistogramForm->Height(), 452);
    const int w = HistogramForm->ClientWidth();
    const int h = HistogramForm->ClientHeight();
    EXPECT_EQ(HistogramForm->Panel2->Top(), h - 110);
    EXPECT_EQ(HistogramForm->Panel2->Width(), w - 12);
    EXPECT_EQ(HistogramForm->Chart2->Width(), w - 96);
    EXPECT_EQ(HistogramForm->Chart2->Height(), h - 110);
    const int pw = HistogramForm->Panel2->Width();
    EXPECT_EQ(HistogramForm->TrackBar1->Width(), pw / 2 - 45);
    EXPECT_EQ(HistogramForm->TrackBar2->Left(), pw / 2 - 1);
    EXPECT_EQ(HistogramForm->Button5->Left(), pw - 21);
    // The check box sits 48 + 3 pixels below the top of the panel, which is placed at h - 110.
    EXPECT_EQ(HistogramForm->CheckBox1->Top(), h - 110 + 48 + 3);
    // It cannot be made smaller.
    HistogramForm->SetBounds(0, 0, 200, 200);
    // A 200 x 200 request is held at the small size, so 396 x 452 acts as the minimum.
    EXPECT_EQ(HistogramForm->Width(), 396);
    EXPECT_EQ(HistogramForm->Height(), 452);
}

TEST_F(HistogramWindowTest, LowerCaseSSnapsOnlyWhenASnapshotMayRun)
{
    int saves = 0;
    // The counter stands in for the save, so the test can tell whether a key press started a
    // snapshot.
    SetupAlt->SaveAction = [&] { ++saves; };
    Capture->CameraType = 1;
    Capture->CameraRunning = 1;
    Capture->LivePaused = 1;
    Capture->PauseLiveOnSave = 1;
    HistogramForm->Show();
    struct Case {
        const char* what;
        char key;
        bool running, locked, scan;
        int saves;
    };
    // Only a lowercase 's', with the camera running, the lock free and no scan mode, saves.
    const Case cases[] = {
        {"'s'", 's', true, false, false, 1},
        {"'S'", 'S', true, false, false, 0},
        {"lock held", 's', true, true, false, 0},
        {"no camera", 's', false, false, false, 0},
        {"scan mode", 's', true, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        saves = 0;
        Capture->CameraRunning = c.running;
        // The lock is set on every pass, because the first case's snapshot leaves it held.
        SetupAlt->SnapLock = c.locked;
        Capture->ScanModeActive = c.scan;
        vcl::testing::UserType(HistogramForm, c.key);
        EXPECT_EQ(saves, c.saves);
        if (c.saves) {
            // A snapshot takes the lock and starts the timer that presumably frees it again.
            EXPECT_EQ(SetupAlt->SnapLock, 1);
            EXPECT_TRUE(SetupAlt->SnapLockTimer->Enabled());
        }
    }
    // The action captures the local `saves` by reference, so it is cleared before that variable
    // goes out of scope.
    SetupAlt->SaveAction = nullptr;
}

}  // namespace
