/*
 * Tests the pixel operations: the 8-bit gamma table and the 16-bit save curve, in-place 16-bit
 * shifts, high-byte extraction and 180-degree rotation, bounded frame copies, conversion into an
 * 8-bit display buffer, display gain, colour-plane interleaving, palettes, and the zoom and
 * readout geometry. The buffer operations take a byte count together with the capacity of each
 * buffer they touch, and each refusal case checks that the marker bytes placed beforehand (often
 * 0xEE) are still there. Small local helpers pack and read little-endian 16-bit samples, give a
 * plain reference for the save curve and fill test frames. Most cases pair inputs with expected
 * values worked out by hand.
 */
#include "camera/PixelOps.h"
#include "camera/PixelOpsVector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "GammaTables.h"
#include "ImagingTestSupport.h"

using namespace PixelOps;

namespace {

using imagingtest::GammaTable;
using imagingtest::InBothForms;
using imagingtest::Lut;

// The save curve written out plainly, one sample at a time.
std::uint16_t Gamma16Reference(float g, std::uint32_t v)
{
    // A gamma of exactly 0 is treated as 1e-5, as EffectiveGamma does, so top - base never becomes
    // 1 - 1 = 0 and k never divides by zero.
    if (g == 0.0f)
        g = 1e-5f;
    // Samples up to 512 pass through unchanged; above that, pow(v, g) between pow(512, g) and
    // pow(16383, g) is mapped linearly onto 512..16383, 15871 being 16383 - 512.
    if (v <= 512)
        return static_cast<std::uint16_t>(v);
    const float top = std::pow(16383.0f, g);
    const float base = std::pow(512.0f, g);
    const float k = 15871.0f / (top - base);
    // t is held at zero whenever pow(v, g) comes out below base.
    float t = std::pow(static_cast<float>(v), g) - base;
    if (t < 0.0f)
        t = 0.0f;
    // Worked example for g 0.5 and v 4096: top ≈ 127.996, base ≈ 22.627, k ≈ 150.62, t ≈ 41.373,
    // scaled ≈ 6231.7, truncated to 6231 plus 512 gives 6743, as WorkedValues expects.
    const float scaled = t * k;
    const double whole = std::trunc(static_cast<double>(scaled)) + 512.0;
    // Samples past the top clamp: with g 1, v 65535 gives t 65023, plus 512, cut back to 16383.
    return static_cast<std::uint16_t>(std::min(whole, 16383.0));
}

// Packs each value as two bytes, low byte first, the layout the 16-bit operations read.
std::vector<std::uint8_t> Samples16(std::initializer_list<std::uint16_t> values)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t v : values) {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

// Reads sample i back from the little-endian byte pairs.
std::uint16_t SampleAt(const std::vector<std::uint8_t>& bytes, std::size_t i)
{
    return static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// Byte i is (i * 7 + 3) mod 256, so neighbouring bytes differ and any reversal or misplaced copy
// shows.
std::vector<std::uint8_t> Sequence(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return v;
}

}  // namespace

// --- gamma table -------------------------------------------------------------

TEST(GammaLUT, IdentityAtOne)
{
    // At gamma 1 the 256-entry table maps every index to itself.
    const Lut lut = GammaTable(1.0f);
    for (std::uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(lut[i], i) << "entry " << i;
}

TEST(GammaLUT, ZeroGammaBehavesAsTinyGamma)
{
    // EffectiveGamma swaps only an exact 0 for 1e-5, so the table built for 0 must equal the one
    // built for 1e-5, while 0.7 passes through.
    EXPECT_EQ(GammaTable(0.0f), GammaTable(1e-5f));
    EXPECT_EQ(EffectiveGamma(0.0f), 1e-5f);
    EXPECT_EQ(EffectiveGamma(0.7f), 0.7f);
}

TEST(GammaLUT, FixedFloorBoundedAndMonotonicForEveryGamma)
{
    // Entries 0 to 7 equal their index for every gamma listed, including a negative gamma and 100;
    // every entry stays within a byte and the table never decreases.
    for (float g : {0.0f, 1e-5f, 0.3f, 0.45f, 0.7f, 1.0f, 1.3f, 2.0f, 5.0f, -1.0f, 100.0f}) {
        const Lut lut = GammaTable(g);
        for (std::uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(lut[i], i) << "g " << g;
        for (std::uint32_t i = 0; i < 256; ++i)
            EXPECT_LE(lut[i], 255u) << "g " << g << " entry " << i;
        for (std::uint32_t i = 1; i < 256; ++i)
            EXPECT_LE(lut[i - 1], lut[i]) << "g " << g << " entry " << i;
    }
}

TEST(GammaLUT, ValuesOfTheSinglePrecisionFormula)
{
    // Worked out independently in single precision.
    struct Case {
        float g;
        std::array<std::uint32_t, 10> expected;
    };
    // Entry 8 is the first index above the fixed floor of 0 to 7, and it is 8 in all three rows.
    const std::array<std::uint32_t, 10> index = {8, 9, 16, 32, 64, 100, 128, 200, 254, 255};
    const Case cases[] = {
        {0.5f, {8, 11, 30, 61, 105, 142, 167, 220, 254, 254}},
        {2.0f, {8, 8, 8, 11, 23, 45, 70, 159, 253, 255}},
        {0.3f, {8, 12, 39, 77, 125, 161, 183, 228, 254, 255}},
    };
    for (const Case& c : cases) {
        const Lut lut = GammaTable(c.g);
        for (std::size_t j = 0; j < index.size(); ++j)
            EXPECT_EQ(lut[index[j]], c.expected[j]) << "g " << c.g << " entry " << index[j];
    }
}

// --- 16-bit save curve ---------------------------------------------------------

TEST(ApplyGamma16, MatchesTheCurveOverEveryInput)
{
    std::vector<std::uint8_t> all(65536 * 2);
    for (float g : {0.0f, 0.3f, 0.5f, 0.85f, 1.0f, 2.0f, 5.0f}) {
        // The buffer is refilled with every sample 0..65535 for each gamma because ApplyGamma16
        // rewrites it in place.
        for (std::uint32_t v = 0; v < 65536; ++v) {
            all[2 * v] = static_cast<std::uint8_t>(v & 0xFF);
            all[2 * v + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        // Count and capacity are both the whole byte length, 131072 bytes for 65536 samples.
        ASSERT_TRUE(ApplyGamma16(g, all.data(), all.size(), all.size()));
        int mismatches = 0;
        for (std::uint32_t v = 0; v < 65536; ++v) {
            // Only the first five mismatches for a gamma are reported one by one; the total is
            // checked after the loop.
            if (SampleAt(all, v) != Gamma16Reference(g, v) && ++mismatches <= 5)
                ADD_FAILURE() << "g " << g << " sample " << v << ": " << SampleAt(all, v) << " expected "
                              << Gamma16Reference(g, v);
        }
        EXPECT_EQ(mismatches, 0) << "g " << g;
    }
}

TEST(ApplyGamma16, OneLeaves14BitDataAndClampsAbove)
{
    // With gamma 1, samples up to 16383 are unchanged and anything above clamps: 16384 gives t
    // 15872, plus 512 is 16384, cut to 16383.
    std::vector<std::uint8_t> s = Samples16({0, 512, 513, 9000, 16383, 16384, 65535});
    ASSERT_TRUE(ApplyGamma16(1.0f, s.data(), s.size(), s.size()));
    EXPECT_EQ(s, Samples16({0, 512, 513, 9000, 16383, 16383, 16383}));
}

TEST(ApplyGamma16, WorkedValues)
{
    std::vector<std::uint8_t> s = Samples16({513, 1000, 4096, 8192, 16383});
    ASSERT_TRUE(ApplyGamma16(0.5f, s.data(), s.size(), s.size()));
    EXPECT_EQ(s, Samples16({515, 1866, 6743, 10736, 16383}));
    s = Samples16({513, 1000, 4096, 8192, 16383});
    ASSERT_TRUE(ApplyGamma16(2.0f, s.data(), s.size(), s.size()));
    EXPECT_EQ(s, Samples16({512, 555, 1489, 4468, 16383}));
}

TEST(ApplyGamma16, TableFormMatchesAndOddTrailingByteStays)
{
    std::vector<std::uint16_t> table(65536);
    // The table form holds the curve for every 16-bit input; a table built at gamma 0.5 must give
    // the same 1866 and 6743 as the direct curve in WorkedValues.
    BuildGamma16Table(0.5f, std::span<std::uint16_t, 65536>(table.data(), 65536));
    std::vector<std::uint8_t> s = Samples16({1000, 4096});
    // A fifth, odd byte is not a whole sample and must come through unchanged even though the
    // count includes it.
    s.push_back(0xAB);
    ASSERT_TRUE(ApplyGamma16Table(std::span<const std::uint16_t, 65536>(table.data(), 65536), s.data(), s.size(),
                                  s.size()));
    std::vector<std::uint8_t> expected = Samples16({1866, 6743});
    expected.push_back(0xAB);
    EXPECT_EQ(s, expected);
}

// --- in-place 16-bit operations and their refusals ------------------------------

TEST(ShiftSamples16, ShiftsKeepingLow16Bits)
{
    struct Case {
        std::uint32_t shift;
        std::vector<std::uint8_t> expected;
    };
    // Samples are shifted left and only the low 16 bits kept: 0xFFFF << 2 is 0x3FFFC, stored as
    // 0xFFFC; shift 15 leaves only the low bit, at 0x8000; shifts of 16 or more, 40 included,
    // clear every sample.
    const Case cases[] = {
        {0, Samples16({0, 1, 16383, 0xFFFF})},
        {2, Samples16({0, 4, 65532, 0xFFFC})},
        {15, Samples16({0, 0x8000, 0x8000, 0x8000})},
        {16, Samples16({0, 0, 0, 0})},
        {40, Samples16({0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> s = Samples16({0, 1, 16383, 0xFFFF});
        ASSERT_TRUE(ShiftSamples16(s.data(), s.size(), c.shift, s.size()));
        EXPECT_EQ(s, c.expected) << "shift " << c.shift;
    }
}

TEST(Convert16To8HighByte, HighBytesInTheFirstHalf)
{
    std::vector<std::uint8_t> s(2 * 200);
    // Sample i has low byte i and high byte 255 - i, so after conversion byte i must hold 255 - i;
    // the second half of the buffer is not checked.
    for (std::size_t i = 0; i < 200; ++i) {
        s[2 * i] = static_cast<std::uint8_t>(i);
        s[2 * i + 1] = static_cast<std::uint8_t>(255 - i);
    }
    // The conversion runs in place: writing byte i never overtakes the read of sample i at bytes
    // 2i and 2i + 1.
    ASSERT_TRUE(Convert16To8HighByte(s.data(), s.size(), s.size()));
    for (std::size_t i = 0; i < 200; ++i)
        ASSERT_EQ(s[i], 255 - i) << "sample " << i;
}

TEST(InPlace16, CountAboveCapacityChangesNothing)
{
    const std::vector<std::uint8_t> original = Samples16({1000, 2000, 3000, 4000});
    std::vector<std::uint8_t> s = original;
    // Two bytes past the capacity: each of the four in-place operations must refuse and leave the
    // buffer as it was.
    const std::uint64_t tooMany = s.size() + 2;
    EXPECT_FALSE(ApplyGamma16(0.5f, s.data(), tooMany, s.size()));
    EXPECT_FALSE(ShiftSamples16(s.data(), tooMany, 2, s.size()));
    EXPECT_FALSE(Convert16To8HighByte(s.data(), tooMany, s.size()));
    EXPECT_FALSE(RotateFrame180(s.data(), tooMany, 16, s.size()));
    EXPECT_EQ(s, original);
}

// --- frame copy ------------------------------------------------------------------

TEST(FrameByteCount, FormedIn64Bits)
{
    // 5472 × 3648 pixels at 8 bits are 19,961,856 bytes; at 16 bits the count doubles.
    EXPECT_EQ(FrameByteCount(5472, 3648, 8), 19'961'856u);
    EXPECT_EQ(FrameByteCount(5472, 3648, 16), 39'923'712u);
    // 65536 x 32768 x 4 bytes is 2^33: in 32 bits it would wrap to 0 and pass any bound.
    EXPECT_EQ(FrameByteCount(65536, 32768, 32), std::uint64_t{1} << 33);
}

TEST(CopyFrame, BoundedByBothBuffers)
{
    const std::vector<std::uint8_t> src = Sequence(64);
    struct Case {
        std::uint64_t count, dstCapacity, srcCapacity;
        bool copies;
    };
    // Each row gives the count, the destination capacity, the source capacity and whether the copy
    // happens; the count must fit both, so 40 bytes from a 32-byte source into a 64-byte
    // destination is refused.
    const Case cases[] = {
        {0, 32, 64, true},
        {32, 32, 64, true},
        {33, 32, 64, false},
        {40, 64, 32, false},
        {FrameByteCount(65536, 32768, 32), kFrameBufferCapacity, kFrameBufferCapacity, false},
        {kFrameBufferCapacity + 1, kFrameBufferCapacity, kFrameBufferCapacity, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> dst(64, 0xEE);
        EXPECT_EQ(CopyFrame(dst.data(), c.dstCapacity, src.data(), c.srcCapacity, c.count), c.copies)
            << "count " << c.count;
        // A refused copy must leave all 64 destination bytes at 0xEE; an accepted one copies
        // exactly count bytes and nothing after them.
        const std::uint64_t copied = c.copies ? c.count : 0;
        for (std::size_t i = 0; i < dst.size(); ++i)
            ASSERT_EQ(dst[i], i < copied ? src[i] : 0xEE) << "count " << c.count << " byte " << i;
    }
}

// --- rotation --------------------------------------------------------------------

TEST(RotateFrame180, ReversesBytesForEightBitAndOtherDepths)
{
    // Depths 8, 24 and 32 are all reversed byte by byte, so the bytes inside a 24- or 32-bit pixel
    // come out reversed too; the lengths sit just around 8, 16 and 32.
    for (std::uint32_t depth : {8u, 24u, 32u}) {
        for (std::size_t n : {0, 1, 2, 7, 8, 15, 16, 17, 31, 32, 33, 100}) {
            std::vector<std::uint8_t> frame = Sequence(n);
            std::vector<std::uint8_t> expected = frame;
            std::reverse(expected.begin(), expected.end());
            ASSERT_TRUE(RotateFrame180(frame.data(), n, depth, n));
            EXPECT_EQ(frame, expected) << "depth " << depth << " bytes " << n;
        }
    }
}

TEST(RotateFrame180, ReversesSamplesForSixteenBit)
{
    for (std::size_t samples : {0, 1, 2, 3, 7, 8, 9, 16, 17, 50}) {
        std::vector<std::uint8_t> frame = Sequence(samples * 2 + 1);  // one odd byte after the samples
        std::vector<std::uint8_t> expected = frame;
        // Whole two-byte samples swap ends while each keeps its own byte order, and the trailing
        // odd byte stays where it was.
        for (std::size_t i = 0; i < samples; ++i) {
            expected[2 * i] = frame[2 * (samples - 1 - i)];
            expected[2 * i + 1] = frame[2 * (samples - 1 - i) + 1];
        }
        ASSERT_TRUE(RotateFrame180(frame.data(), frame.size(), 16, frame.size()));
        EXPECT_EQ(frame, expected) << samples << " samples";
    }
}

TEST(RotateFrame180, SmallImageTurnedAndBack)
{
    // 4 x 3, 16-bit: row r column c holds r * 10 + c.
    std::vector<std::uint8_t> frame;
    for (std::uint16_t r = 0; r < 3; ++r)
        for (std::uint16_t c = 0; c < 4; ++c)
            for (std::uint8_t b : Samples16({static_cast<std::uint16_t>(r * 10 + c)}))
                frame.push_back(b);
    const std::vector<std::uint8_t> original = frame;
    ASSERT_TRUE(RotateFrame180(frame.data(), frame.size(), 16, frame.size()));
    // After the half turn, row r column c holds the sample from row 2 - r column 3 - c; position
    // (0, 0) holds 23.
    for (std::uint16_t r = 0; r < 3; ++r)
        for (std::uint16_t c = 0; c < 4; ++c)
            EXPECT_EQ(SampleAt(frame, r * 4 + c), (2 - r) * 10 + (3 - c));
    // A second half turn must restore the original frame exactly.
    ASSERT_TRUE(RotateFrame180(frame.data(), frame.size(), 16, frame.size()));
    EXPECT_EQ(frame, original);
}

// --- display conversion ------------------------------------------------------------

TEST(ConvertToDisplay8, Conversions)
{
    // An inverting table: entry i is 255 - i.
    Lut inverse{};
    for (std::uint32_t i = 0; i < 256; ++i)
        inverse[i] = 255 - i;
    inverse[1] = 0x1FF;  // only the low byte of an entry reaches the display

    struct Case {
        const char* name;
        std::uint32_t depth;
        bool useLUT;
        std::vector<std::uint8_t> frame;
        std::vector<std::uint8_t> expected;
    };
    // 16-bit samples reach the display as (s >> 6) & 0xFF: 63 gives 0, 64 gives 1, 8191 gives 127,
    // 16383 gives 255, 16384 wraps to 0, and 0xFFFF gives 1023 & 0xFF = 255. Through the table,
    // 8191 gives 255 - 127 = 128, and 64 gives 1 and then the low byte of 0x1FF.
    const Case cases[] = {
        {"8-bit plain", 8, false, {0, 1, 128, 255}, {0, 1, 128, 255}},
        {"8-bit table", 8, true, {0, 1, 128, 255}, {255, 0xFF, 127, 0}},
        {"16-bit plain", 16, false, Samples16({0, 63, 64, 8191, 16383, 16384, 0xFFFF}), {0, 0, 1, 127, 255, 0, 255}},
        {"16-bit table", 16, true, Samples16({0, 63, 64, 8191, 16383, 16384}), {255, 255, 0xFF, 128, 0, 255}},
    };
    for (const Case& c : cases) {
        // The display starts as 0xEE and is larger than any case, so a write past the converted
        // bytes shows.
        std::vector<std::uint8_t> display(16, 0xEE);
        // The count is the frame's byte length, so a 16-bit case yields half as many display bytes
        // as it has frame bytes.
        ASSERT_TRUE(ConvertToDisplay8(c.frame.data(), c.frame.size(), c.frame.size(), c.depth, c.useLUT, inverse,
                                      display.data(), display.size()))
            << c.name;
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), display.begin())) << c.name;
        EXPECT_TRUE(std::all_of(display.begin() + static_cast<std::ptrdiff_t>(c.expected.size()), display.end(),
                                [](std::uint8_t b) { return b == 0xEE; }))
            << c.name << ": wrote past the converted bytes";
    }
}

TEST(ConvertToDisplay8, MatchesPerPixelRuleForAnyLengthAndChangingTables)
{
    // Lengths around the 8-pixel steps, and a table change between calls.
    const Lut tables[] = {GammaTable(0.5f), GammaTable(2.0f), GammaTable(1.0f)};
    // 1003 16-bit pixels filled from a fixed-seed pseudo-random sequence, taking the top byte of
    // each step.
    std::vector<std::uint8_t> frame(2 * 1003);
    std::uint32_t x = 99;
    for (std::uint8_t& b : frame) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    for (std::uint64_t n : {0, 1, 7, 8, 9, 15, 16, 17, 1003}) {
        for (const Lut& lut : tables) {
            for (bool useLUT : {true, false}) {
                SCOPED_TRACE(testing::Message() << n << " pixels, table entry 100 = " << lut[100] << ", use " << useLUT);
                std::vector<std::uint8_t> display(1010, 0xEE);
                // For 8 bits the count is n bytes, one per pixel; for 16 bits it is 2n bytes for n
                // pixels, with the same 1010-byte display.
                ASSERT_TRUE(ConvertToDisplay8(frame.data(), frame.size(), n, 8, useLUT, lut, display.data(), 1010));
                for (std::uint64_t i = 0; i < n; ++i)
                    ASSERT_EQ(display[i], useLUT ? lut[frame[i]] : frame[i]) << "8-bit pixel " << i;
                // display[n] must still be 0xEE: nothing is written past the last pixel.
                ASSERT_EQ(display[n], 0xEE);

                std::fill(display.begin(), display.end(), 0xEE);
                ASSERT_TRUE(ConvertToDisplay8(frame.data(), frame.size(), 2 * n, 16, useLUT, lut, display.data(), 1010));
                for (std::uint64_t i = 0; i < n; ++i) {
                    const std::uint32_t d = (SampleAt(frame, i) >> 6) & 0xFF;
                    ASSERT_EQ(display[i], useLUT ? lut[d] : d) << "16-bit pixel " << i;
                }
                ASSERT_EQ(display[n], 0xEE);
            }
        }
    }
}

TEST(ConvertToDisplay8, GammaOneTableEqualsPlainShift)
{
    std::vector<std::uint8_t> frame(2 * 1024);
    for (std::size_t i = 0; i < 1024; ++i) {
        // Sample i is i * 16, so the shifted display value climbs by 1 every 4 samples, ending at
        // 16368 >> 6 = 255.
        const auto s = static_cast<std::uint16_t>(i * 16);
        frame[2 * i] = static_cast<std::uint8_t>(s & 0xFF);
        frame[2 * i + 1] = static_cast<std::uint8_t>(s >> 8);
    }
    std::vector<std::uint8_t> viaTable(1024), plain(1024);
    // At gamma 1 the table is the identity, so looking up the shifted byte must give the same as
    // the plain shift.
    const Lut identity = GammaTable(1.0f);
    ASSERT_TRUE(ConvertToDisplay8(frame.data(), frame.size(), frame.size(), 16, true, identity, viaTable.data(), 1024));
    ASSERT_TRUE(ConvertToDisplay8(frame.data(), frame.size(), frame.size(), 16, false, identity, plain.data(), 1024));
    EXPECT_EQ(viaTable, plain);
    EXPECT_EQ(plain[1023], 255);  // 16368 >> 6
}

TEST(ConvertToDisplay8, RefusalsWriteNothing)
{
    const Lut identity = GammaTable(1.0f);
    const std::vector<std::uint8_t> frame = Sequence(64);
    struct Case {
        const char* name;
        std::uint64_t count, frameCapacity, displayCapacity;
        std::uint32_t depth;
    };
    // Refused: a count above the frame buffer, an 8-bit count above the 32-byte display, 66 bytes
    // of 16-bit data (33 samples) for 32 display bytes, and the depths 12 and 24.
    const Case cases[] = {
        {"count above the frame buffer", 65, 64, 64, 8},
        {"8-bit count above the display buffer", 33, 64, 32, 8},
        {"16-bit samples above the display buffer", 66, 64, 32, 16},
        {"12-bit", 16, 64, 64, 12},
        {"24-bit", 16, 64, 64, 24},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> display(64, 0xEE);
        EXPECT_FALSE(ConvertToDisplay8(frame.data(), c.frameCapacity, c.count, c.depth, false, identity,
                                       display.data(), c.displayCapacity))
            << c.name;
        EXPECT_TRUE(std::all_of(display.begin(), display.end(), [](std::uint8_t b) { return b == 0xEE; })) << c.name;
    }
}

TEST(ConvertToDisplay8, EightBitFrameNeverOverrunsTheDisplayBuffer)
{
    // An 8-bit frame count that fits the frame buffer but not the display
    // buffer: refused, nothing written.
    std::vector<std::uint8_t> frame(kDisplayBufferCapacity + 1, 7);
    std::vector<std::uint8_t> display(kDisplayBufferCapacity, 0);
    const Lut identity = GammaTable(1.0f);
    // One byte more than the display holds is refused even though the frame capacity allows it;
    // exactly the display capacity is accepted and fills the last byte with 7 through the identity
    // table.
    EXPECT_FALSE(ConvertToDisplay8(frame.data(), kFrameBufferCapacity, frame.size(), 8, true, identity,
                                   display.data(), kDisplayBufferCapacity));
    EXPECT_EQ(display.front(), 0);
    EXPECT_EQ(display.back(), 0);
    EXPECT_TRUE(ConvertToDisplay8(frame.data(), kFrameBufferCapacity, kDisplayBufferCapacity, 8, true, identity,
                                  display.data(), kDisplayBufferCapacity));
    EXPECT_EQ(display.back(), 7);
}

// --- display gain ---------------------------------------------------------------------

TEST(ApplyDisplayGain, MultipliesAndSaturatesIntoBothBuffers)
{
    struct Case {
        std::int32_t gain;
        std::vector<std::uint8_t> expected;
    };
    const std::vector<std::uint8_t> input = {0, 1, 40, 42, 50, 255};
    // Gains above 1 multiply and saturate, e.g. 42 × 6 = 252 and 50 × 6 = 300 clamped to 255;
    // gains 1, 0 and -3 leave the display as it was; a gain of 1e9 saturates every non-zero byte
    // instead of wrapping.
    const Case cases[] = {
        {6, {0, 6, 240, 252, 255, 255}},
        {1, input},
        {0, input},
        {-3, input},
        {1'000'000'000, {0, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> display = input;
        std::vector<std::uint8_t> frame(input.size(), 9);
        ASSERT_TRUE(ApplyDisplayGain(c.gain, display.data(), display.size(), frame.data(), frame.size(), display.size()));
        EXPECT_EQ(display, c.expected) << "gain " << c.gain;
        // Only a gain above 1 copies the result into the frame buffer; otherwise the frame keeps
        // its 9s.
        if (c.gain > 1)
            EXPECT_EQ(frame, c.expected) << "gain " << c.gain;
        else
            EXPECT_EQ(frame, std::vector<std::uint8_t>(input.size(), 9)) << "gain " << c.gain;
    }
    // Long rows, and a gain change between calls.
    for (std::int32_t gain : {3, 7}) {
        std::vector<std::uint8_t> display(1003), frame(1003, 9);
        // Bytes i * 13 (mod 256) cover many values over 1003 bytes, and running gain 3 and then 7
        // checks that each call uses its own gain.
        for (std::size_t i = 0; i < display.size(); ++i)
            display[i] = static_cast<std::uint8_t>(i * 13);
        const std::vector<std::uint8_t> before = display;
        ASSERT_TRUE(ApplyDisplayGain(gain, display.data(), display.size(), frame.data(), frame.size(), display.size()));
        for (std::size_t i = 0; i < display.size(); ++i) {
            const int expected = std::min(gain * before[i], 255);
            ASSERT_EQ(display[i], expected) << "gain " << gain << " byte " << i;
            ASSERT_EQ(frame[i], expected) << "gain " << gain << " byte " << i;
        }
    }

    std::vector<std::uint8_t> display = input, frame(3, 9);
    // A 3-byte frame buffer cannot take the 6-byte count, so the call is refused and the display
    // is untouched.
    EXPECT_FALSE(ApplyDisplayGain(6, display.data(), display.size(), frame.data(), frame.size(), display.size()));
    EXPECT_EQ(display, input);
}

// --- palettes ----------------------------------------------------------------------------

namespace PixelOps {
// How a colour shows in a failure message.
void PrintTo(const PaletteColor& c, std::ostream* os)
{
    *os << "(" << int(c.Red) << ", " << int(c.Green) << ", " << int(c.Blue) << ")";
}
}  // namespace PixelOps

namespace {
using Palette = std::array<PaletteColor, 256>;
}  // namespace

TEST(ColorComposite, GainTableIsExactAndHeldWithinTheByteRange)
{
    std::array<std::uint8_t, 256> table{};
    for (std::int32_t gain : {-40, 0, 1, 33, 50, 99, 100, 101, 150, 255, 256, 100000}) {
        SCOPED_TRACE(gain);
        BuildChannelGainTable(gain, table);
        // The gain is clamped to 0..255 before use, and each entry is d × g / 100 in integer
        // arithmetic capped at 255: gain 150 maps 200 to 300, capped at 255, and gain 33 maps 100
        // to 33.
        const std::uint32_t g = static_cast<std::uint32_t>(std::clamp(gain, 0, 255));
        for (std::uint32_t d = 0; d < 256; ++d)
            ASSERT_EQ(table[d], std::min<std::uint32_t>(d * g / 100, 255)) << d;
    }
    // A gain of 100 must give the identity table.
    BuildChannelGainTable(100, table);
    for (std::uint32_t d = 0; d < 256; ++d)
        ASSERT_EQ(table[d], d);
}

TEST(ColorComposite, PlanesInterleaveIntoBlueGreenRedAndOversizedCountsWriteNothing)
{
    // Odd lengths reach the tail after the vector blocks; the plain loop
    // alone gives the same.
    InBothForms([] {
        for (std::uint64_t n : {0ull, 1ull, 7ull, 31ull, 33ull, 100ull, 1027ull}) {
            SCOPED_TRACE(n);
            std::vector<std::uint8_t> r(n), g(n), b(n);
            for (std::uint64_t i = 0; i < n; ++i) {
                r[i] = static_cast<std::uint8_t>(i * 7);
                g[i] = static_cast<std::uint8_t>(i * 11 + 1);
                b[i] = static_cast<std::uint8_t>(i * 13 + 2);
            }
            std::vector<std::uint8_t> out(3 * n + 3, 0xEE);
            // The argument before the output is the capacity of each plane and the last is the
            // pixel count; each output pixel is blue, green, red, and out[3n] must stay 0xEE.
            ASSERT_TRUE(InterleaveColorPlanes(r.data(), g.data(), b.data(), n, out.data(), 3 * n, n));
            for (std::uint64_t i = 0; i < n; ++i) {
                ASSERT_EQ(out[3 * i], b[i]);
                ASSERT_EQ(out[3 * i + 1], g[i]);
                ASSERT_EQ(out[3 * i + 2], r[i]);
            }
            EXPECT_EQ(out[3 * n], 0xEE);
        }
    });
    std::vector<std::uint8_t> plane(8, 1), out(24, 0xEE);
    // An output of 23 bytes for 8 pixels, or planes of 7 bytes for 8 pixels, is refused and
    // nothing is written.
    EXPECT_FALSE(InterleaveColorPlanes(plane.data(), plane.data(), plane.data(), 8, out.data(), 23, 8));
    EXPECT_FALSE(InterleaveColorPlanes(plane.data(), plane.data(), plane.data(), 7, out.data(), 24, 8));
    EXPECT_EQ(out, std::vector<std::uint8_t>(24, 0xEE));

    std::array<std::uint8_t, 256> half{};
    // A gain of 50 halves each byte: 9 becomes 4, 200 becomes 100, 255 becomes 127.
    BuildChannelGainTable(50, half);
    std::vector<std::uint8_t> frame = {0, 9, 200, 255}, into(4, 0xEE);
    // A 3-byte target cannot take 4 bytes, so even the frame is left as it was; the accepted call
    // rewrites the frame in place through the table and copies the same bytes into the target.
    EXPECT_FALSE(StoreColorPlane(half, frame.data(), 4, into.data(), 3, 4));
    EXPECT_EQ(frame, (std::vector<std::uint8_t>{0, 9, 200, 255}));
    EXPECT_TRUE(StoreColorPlane(half, frame.data(), 4, into.data(), 4, 4));
    EXPECT_EQ(frame, (std::vector<std::uint8_t>{0, 4, 100, 127}));
    EXPECT_EQ(into, frame);
}

TEST(Palettes, GreyRamp)
{
    Palette p{};
    // Entry 0 is black, entry 128 is grey 127 and entry 255 is grey 254.
    BuildGreyPaletteEntries(p);
    EXPECT_EQ(p[0], (PaletteColor{0, 0, 0}));
    EXPECT_EQ(p[128], (PaletteColor{127, 127, 127}));
    EXPECT_EQ(p[255], (PaletteColor{254, 254, 254}));
}

TEST(Palettes, HighlightEntries)
{
    struct Entry {
        int index;
        PaletteColor color;
    };
    struct Case {
        std::int32_t low, high;
        std::vector<Entry> entries;
    };
    // Checked entries between the limits are grey, e.g. 100 shows 99; below the low limit they are
    // blue and above the high limit red, the same per index in both first rows (entry 0 is (0, 0,
    // 96) and entry 225 is (160, 0, 0)). With limits 0 and 255 no checked entry is coloured; with
    // crossed limits 255 and 0, entry 100 is black.
    const Case cases[] = {
        {32, 224,
         {{0, {0, 0, 96}},
          {31, {0, 0, 126}},
          {32, {31, 31, 31}},
          {100, {99, 99, 99}},
          {224, {223, 223, 223}},
          {225, {160, 0, 0}},
          {255, {190, 0, 0}}}},
        {100, 150,
         {{0, {0, 0, 96}},
          {31, {0, 0, 126}},
          {32, {0, 0, 127}},
          {99, {0, 0, 194}},
          {100, {99, 99, 99}},
          {150, {149, 149, 149}},
          {151, {86, 0, 0}},
          {224, {159, 0, 0}},
          {225, {160, 0, 0}},
          {255, {190, 0, 0}}}},
        {0, 255, {{0, {0, 0, 0}}, {31, {30, 30, 30}}, {224, {223, 223, 223}}, {255, {254, 254, 254}}}},
        {255, 0, {{0, {0, 0, 96}}, {100, {0, 0, 0}}, {255, {190, 0, 0}}}},
    };
    for (const Case& c : cases) {
        Palette p{};
        ASSERT_TRUE(BuildHighlightPaletteEntries(c.low, c.high, p));
        for (const Entry& e : c.entries)
            EXPECT_EQ(p[e.index], e.color) << "limits " << c.low << ".." << c.high << " entry " << e.index;
    }
}

TEST(Palettes, LimitsOutsideTheByteRangeAreRefused)
{
    // A limit below 0 or above 255 on either side is refused, and the palette keeps its marker
    // colour (1, 2, 3) in every entry.
    for (auto [low, high] : {std::pair{-1, 224}, std::pair{32, 256}, std::pair{256, 224}, std::pair{32, -5}}) {
        Palette p{};
        p.fill(PaletteColor{1, 2, 3});
        EXPECT_FALSE(BuildHighlightPaletteEntries(low, high, p)) << low << ".." << high;
        EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](const PaletteColor& c) { return c == PaletteColor{1, 2, 3}; }));
    }
}

// --- zoom and readout ---------------------------------------------------------------------

TEST(ComputeViewSize, Sizes)
{
    struct Case {
        std::int32_t zoom;
        std::uint32_t w, h, cw, ch, mode;
        bool valid;
        std::uint32_t shownW, shownH;
        double scale, viewScale;
    };
    // Each row gives zoom, image size, client size, mode, validity, shown size and the two scales.
    // Fit takes the smaller of the two client/image ratios and truncates the other side, e.g. 3648
    // × 1100 / 5472 = 733.3 gives 733; fixed zooms scale by 0.25, 0.5, 1 or 2 whatever the client
    // size, and in the shown 100% row ViewScale stays 1 even with mode 8.
    const Case cases[] = {
        // Fit: height limits, exactly 900 x 600.
        {kZoomFit, 5472, 3648, 1100, 600, 1, true, 900, 600, 600.0 / 3648, 600.0 / 3648},
        // Fit: width limits.
        {kZoomFit, 5472, 3648, 1100, 1100, 1, true, 1100, 733, 1100.0 / 5472, 1100.0 / 5472},
        // Fit with a downsampling mode: the readout scale is divided by it.
        {kZoomFit, 1632, 1092, 800, 600, 3, true, 800, 535, 800.0 / 1632, 800.0 / 1632 / 3},
        // The exact quotient 1067 x 600 / 582 = 1100, which trunc(W x (ch / H)) in double misses by one.
        {kZoomFit, 1067, 582, 1200, 600, 1, true, 1100, 600, 600.0 / 582, 600.0 / 582},
        // Products beyond 32 bits still choose the right side.
        {kZoomFit, 5472, 3648, 800'000, 1'000'000, 1, true, 800'000, 533'333, 800'000.0 / 5472, 800'000.0 / 5472},
        {kZoom25, 1632, 1092, 1, 1, 1, true, 408, 273, 0.25, 0.25},
        {kZoom50, 5472, 3648, 1, 1, 1, true, 2736, 1824, 0.5, 0.5},
        {kZoom100, 1224, 820, 1, 1, 8, true, 1224, 820, 1.0, 1.0},
        {kZoom200, 1224, 820, 1, 1, 1, true, 2448, 1640, 2.0, 2.0},
        // Nothing to show or nothing to fit into.
        {kZoomFit, 0, 0, 1100, 600, 1, false, 0, 0, 0, 0},
        {kZoom100, 0, 0, 1100, 600, 1, false, 0, 0, 0, 0},
        {kZoomFit, 5472, 0, 1100, 600, 1, false, 0, 0, 0, 0},
        {kZoomFit, 5472, 3648, 0, 600, 1, false, 0, 0, 0, 0},
        {kZoomFit, 5472, 3648, 1100, 600, 0, false, 0, 0, 0, 0},
        {5, 5472, 3648, 1100, 600, 1, false, 0, 0, 0, 0},
        {-1, 5472, 3648, 1100, 600, 1, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ViewSize v = ComputeViewSize(c.zoom, c.w, c.h, c.cw, c.ch, c.mode);
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " image " << c.w << "x" << c.h << " client " << c.cw
                                        << "x" << c.ch << " mode " << c.mode);
        EXPECT_EQ(v.Valid, c.valid);
        // Sizes and scales of an invalid result are not checked.
        if (!c.valid)
            continue;
        EXPECT_EQ(v.Width, c.shownW);
        EXPECT_EQ(v.Height, c.shownH);
        EXPECT_DOUBLE_EQ(v.Scale, c.scale);
        EXPECT_DOUBLE_EQ(v.ViewScale, c.viewScale);
    }
}

TEST(MapReadoutPosition, Mapping)
{
    // The fit scale ComputeViewSize gives for a 3648-high image in a 600-high client.
    const double fit = 600.0 / 3648;
    struct Case {
        std::int32_t x, y;
        double scale;
        std::uint32_t bw, bh;
        bool valid;
        std::uint32_t px, py;
    };
    // A view position maps to position / scale rounded to nearest with halves up, then held inside
    // the bitmap: 899 / (600 / 3648) = 5465.9 rounds to 5466, while 900 gives 5472, clamped to
    // 5471; negative positions go to 0, and the int maximum over 1e-300 clamps to the last pixel.
    // A scale of 0, a negative, infinite or NaN scale, or a zero-width bitmap, gives an invalid
    // result.
    const Case cases[] = {
        {100, 50, 0.5, 5472, 3648, true, 200, 100},
        {1, 3, 2.0, 5472, 3648, true, 1, 2},  // halves round up
        {0, 0, 2.0, 5472, 3648, true, 0, 0},
        {899, 599, fit, 5472, 3648, true, 5466, 3642},
        {900, 600, fit, 5472, 3648, true, 5471, 3647},  // clamped to the bitmap
        {-40, -1, 1.0, 5472, 3648, true, 0, 0},
        {std::numeric_limits<std::int32_t>::max(), 10, 1e-300, 1632, 1092, true, 1631, 1091},
        {10, 10, 0.0, 5472, 3648, false, 0, 0},
        {10, 10, -1.0, 5472, 3648, false, 0, 0},
        {10, 10, std::numeric_limits<double>::infinity(), 5472, 3648, false, 0, 0},
        {10, 10, std::numeric_limits<double>::quiet_NaN(), 5472, 3648, false, 0, 0},
        {10, 10, 1.0, 0, 3648, false, 0, 0},
    };
    for (const Case& c : cases) {
        const ReadoutPosition r = MapReadoutPosition(c.x, c.y, c.scale, c.bw, c.bh);
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") scale " << c.scale);
        EXPECT_EQ(r.Valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(r.X, c.px);
            EXPECT_EQ(r.Y, c.py);
        }
    }
}
