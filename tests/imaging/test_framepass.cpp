// The live frame pass in one sweep (TakeFrame) against the separate passes
// it replaces, and the vector forms of the kernels against their plain
// loops: every input value, lengths around the 32- and 64-pixel blocks, buffers at
// any alignment, and frames large enough for streaming stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "GammaTables.h"
#include "ImagingTestSupport.h"
#include "camera/PixelOps.h"
#include "camera/PixelOpsVector.h"

using namespace PixelOps;

namespace {

using imagingtest::GammaTable;
using imagingtest::InBothForms;
using imagingtest::Lut;

// A table with no order at all, and bits above the low byte that must not
// reach the display.
Lut ScrambledTable()
{
    // Each step of a linear congruential generator fills one entry with its top 24 bits, so
    // entries are unordered and most have bits above the low byte set.
    Lut lut{};
    std::uint32_t x = 7;
    for (std::uint32_t& e : lut) {
        x = x * 1664525u + 1013904223u;
        e = x >> 8;
    }
    return lut;
}

// The tables the view uses, and one that is none of them.
std::vector<Lut> Tables()
{
    // Four gamma tables plus the scrambled one; the callers cast entries to a byte, so only the
    // low byte should reach the display.
    return {GammaTable(0.6f), GammaTable(0.3f), GammaTable(2.0f), GammaTable(1.0f), ScrambledTable()};
}

// A byte buffer starting `offset` bytes past a 64-byte boundary.
class Buffer {
public:
    // The allocation is 64-aligned and size + offset + 64 bytes long, all set to fill. Bytes
    // written past size therefore show up in WithTail, whose 32 extra bytes stay inside the
    // allocation for any offset.
    Buffer(std::size_t size, std::size_t offset, std::uint8_t fill)
        : storage_(new (std::align_val_t(64)) std::uint8_t[size + offset + 64]), offset_(offset), size_(size)
    {
        std::memset(storage_.get(), fill, size + offset + 64);
    }
    std::uint8_t* data() { return storage_.get() + offset_; }
    const std::uint8_t* data() const { return storage_.get() + offset_; }
    std::size_t size() const { return size_; }
    // The buffer and 32 bytes after it.
    std::vector<std::uint8_t> WithTail() const { return {data(), data() + size_ + 32}; }

private:
    struct Free {
        // Memory from the aligned array new must be freed with the matching aligned array delete.
        void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t(64)); }
    };
    std::unique_ptr<std::uint8_t[], Free> storage_;
    std::size_t offset_;
    std::size_t size_;
};

// Fills with the top byte of each generator step; the same seed always gives the same bytes.
void FillNoise(std::uint8_t* p, std::size_t n, std::uint32_t seed)
{
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        p[i] = static_cast<std::uint8_t>(seed >> 24);
    }
}

struct PassResult {
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> display;
    bool ok = false;
};

// The separate passes the live view ran before the one sweep.
PassResult SeparatePasses(const Buffer& src, std::size_t bytes, std::uint32_t depth, bool rotate, bool useLUT,
                          const Lut& lut, std::size_t frameOffset, std::size_t displayOffset)
{
    Buffer frame(bytes, frameOffset, 0xEE);
    Buffer display(bytes, displayOffset, 0xDD);
    PassResult r;
    // && stops at the first pass that fails, and the turn runs only when rotate is set. Both
    // outputs start as 0xEE and 0xDD, so any byte written outside the count differs in the tails.
    r.ok = CopyFrame(frame.data(), bytes, src.data(), bytes, bytes) &&
           (!rotate || RotateFrame180(frame.data(), bytes, depth, bytes)) &&
           ConvertToDisplay8(frame.data(), bytes, bytes, depth, useLUT, lut, display.data(), bytes);
    r.frame = frame.WithTail();
    r.display = display.WithTail();
    return r;
}

PassResult OneSweep(const Buffer& src, std::size_t bytes, std::uint32_t depth, bool rotate, bool useLUT,
                    const Lut& lut, std::size_t frameOffset, std::size_t displayOffset)
{
    Buffer frame(bytes, frameOffset, 0xEE);
    Buffer display(bytes, displayOffset, 0xDD);
    PassResult r;
    // Given the same fills, offsets and arguments as SeparatePasses, TakeFrame must leave
    // byte-identical frame and display buffers, tails included.
    r.ok = TakeFrame(src.data(), bytes, frame.data(), bytes, bytes, depth, rotate, useLUT, lut, display.data(), bytes);
    r.frame = frame.WithTail();
    r.display = display.WithTail();
    return r;
}

}  // namespace

TEST(TakeFrame, EqualsCopyTurnAndConvertForEveryLengthTableAndAlignment)
{
    const std::vector<Lut> tables = Tables();
    InBothForms([&] {
        for (std::uint32_t depth : {8u, 16u}) {
            // Lengths sit on both sides of 32, 64 and 128 and include zero. At 16 bits, odd
            // lengths leave a trailing byte that is not a whole sample.
            for (std::size_t bytes : {0, 1, 2, 31, 32, 33, 63, 64, 65, 95, 127, 128, 129, 1003, 4096, 4099}) {
                for (std::size_t srcOffset : {0, 1, 32}) {
                    Buffer src(bytes, srcOffset, 0);
                    // The seed depends on length and offset, so each source holds different noise.
                    FillNoise(src.data(), bytes, static_cast<std::uint32_t>(bytes * 31 + srcOffset));
                    for (std::size_t outOffset : {0, 3, 32}) {
                        for (bool rotate : {false, true}) {
                            for (bool useLUT : {false, true}) {
                                for (const Lut& lut : tables) {
                                    SCOPED_TRACE(testing::Message()
                                                 << depth << "-bit, " << bytes << " bytes, source +" << srcOffset
                                                 << ", outputs +" << outOffset << (rotate ? ", turned" : "")
                                                 << (useLUT ? ", table entry 100 = " : ", no table ") << lut[100]);
                                    const PassResult expected =
                                        SeparatePasses(src, bytes, depth, rotate, useLUT, lut, outOffset, outOffset);
                                    const PassResult got =
                                        OneSweep(src, bytes, depth, rotate, useLUT, lut, outOffset, outOffset);
                                    ASSERT_TRUE(expected.ok);
                                    ASSERT_TRUE(got.ok);
                                    ASSERT_EQ(got.frame, expected.frame);
                                    ASSERT_EQ(got.display, expected.display);
                                    // Without a table the output cannot depend on which table is
                                    // passed, so only the first one is run.
                                    if (!useLUT)
                                        break;  // the table is not read
                                }
                            }
                        }
                    }
                }
            }
        }
    });
}

TEST(TakeFrame, EverySixteenBitSampleAndEveryByteThroughEveryTable)
{
    // All 65536 sample values, turned and not: the display byte is the
    // table entry of the sample's bits 6..13, the frame holds the samples.
    Buffer src16(2 * 65536, 0, 0);
    for (std::uint32_t v = 0; v < 65536; ++v) {
        src16.data()[2 * v] = static_cast<std::uint8_t>(v);
        src16.data()[2 * v + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    // 768 bytes of i × 7 cover all 256 values three times; at 8 bits the turn simply reverses the
    // bytes.
    Buffer src8(256 * 3, 0, 0);
    for (std::size_t i = 0; i < src8.size(); ++i)
        src8.data()[i] = static_cast<std::uint8_t>(i * 7);
    InBothForms([&] {
        for (const Lut& lut : Tables()) {
            for (bool rotate : {false, true}) {
                SCOPED_TRACE(testing::Message() << "table entry 100 = " << lut[100] << (rotate ? ", turned" : ""));
                std::vector<std::uint8_t> frame(2 * 65536), display(65536);
                ASSERT_TRUE(TakeFrame(src16.data(), src16.size(), frame.data(), frame.size(), src16.size(), 16, rotate,
                                      true, lut, display.data(), display.size()));
                for (std::uint32_t i = 0; i < 65536; ++i) {
                    const std::uint32_t v = rotate ? 65535 - i : i;
                    ASSERT_EQ(frame[2 * i] | frame[2 * i + 1] << 8, int(v)) << "sample " << i;
                    ASSERT_EQ(display[i], static_cast<std::uint8_t>(lut[(v >> 6) & 0xFF])) << "sample " << v;
                }
                std::vector<std::uint8_t> frame8(src8.size()), display8(src8.size());
                ASSERT_TRUE(TakeFrame(src8.data(), src8.size(), frame8.data(), frame8.size(), src8.size(), 8, rotate,
                                      true, lut, display8.data(), display8.size()));
                for (std::size_t i = 0; i < src8.size(); ++i) {
                    const std::uint8_t v = src8.data()[rotate ? src8.size() - 1 - i : i];
                    ASSERT_EQ(frame8[i], v) << "byte " << i;
                    ASSERT_EQ(display8[i], static_cast<std::uint8_t>(lut[v])) << "byte " << i;
                }
            }
        }
    });
}

TEST(TakeFrame, FramesLargeEnoughForStreamingStoresMatchThePlainLoops)
{
    // A quarter of a full sensor frame at 16 bits and a full-width strip at
    // 8 bits: above the size from which outputs bypass the caches.
    for (std::uint32_t depth : {8u, 16u}) {
        // 5472 × 912 × 2 = 9,980,928 bytes and 5472 × 1000 = 5,472,000 bytes; the assertion below
        // checks that both reach the streaming size.
        const std::size_t bytes = depth == 16 ? 5472 * 912 * 2 : 5472 * 1000;
        ASSERT_GE(bytes, vector::kStreamingBytes);
        Buffer src(bytes, 0, 0);
        FillNoise(src.data(), bytes, depth);
        const Lut lut = GammaTable(0.6f);
        for (bool rotate : {false, true}) {
            SCOPED_TRACE(testing::Message() << depth << "-bit" << (rotate ? ", turned" : ""));
            // With the vector forms off, the result is the plain loops' reference; both switches
            // are left on when the test ends.
            vector::SetEnabled(false);
            const PassResult plain = OneSweep(src, bytes, depth, rotate, true, lut, 0, 0);
            vector::SetEnabled(true);
            for (bool wide : {true, false}) {
                SCOPED_TRACE(wide ? "64 pixels at a time where the processor can" : "32 pixels at a time");
                vector::SetWideEnabled(wide);
                const PassResult fast = OneSweep(src, bytes, depth, rotate, true, lut, 0, 0);
                ASSERT_TRUE(fast.ok);
                // ASSERT_TRUE on == keeps a failure from printing megabytes of vector contents.
                ASSERT_TRUE(fast.frame == plain.frame);
                ASSERT_TRUE(fast.display == plain.display);
            }
            vector::SetWideEnabled(true);
        }
    }
}

TEST(TakeFrame, AnyRefusalWritesNothing)
{
    const Lut lut = GammaTable(0.6f);
    Buffer src(64, 0, 5);
    struct Case {
        const char* name;
        // The capacities are passed apart from the real 64-byte buffers, so each case claims less
        // room than exists and the refusal must come before any write.
        std::uint64_t count, srcCapacity, frameCapacity, displayCapacity;
        std::uint32_t depth;
    };
    // At 16 bits, 64 bytes are 32 samples, one more than a display capacity of 31; at 8 bits, 64
    // bytes need 64 display bytes against 63. Depths 12 and 24 are refused however much room there
    // is.
    const Case cases[] = {
        {"count above the source", 64, 60, 64, 64, 8},
        {"count above the frame buffer", 64, 64, 63, 64, 16},
        {"8-bit bytes above the display buffer", 64, 64, 64, 63, 8},
        {"16-bit samples above the display buffer", 64, 64, 64, 31, 16},
        {"12-bit", 64, 64, 64, 64, 12},
        {"24-bit", 48, 64, 64, 64, 24},
    };
    InBothForms([&] {
        for (const Case& c : cases) {
            // Turning and the table are both on, so a refusal must hold for the full pipeline; the
            // 0xEE and 0xDD fills expose any byte written.
            std::vector<std::uint8_t> frame(64, 0xEE), display(64, 0xDD);
            EXPECT_FALSE(TakeFrame(src.data(), c.srcCapacity, frame.data(), c.frameCapacity, c.count, c.depth, true,
                                   true, lut, display.data(), c.displayCapacity))
                << c.name;
            EXPECT_EQ(frame, std::vector<std::uint8_t>(64, 0xEE)) << c.name;
            EXPECT_EQ(display, std::vector<std::uint8_t>(64, 0xDD)) << c.name;
        }
    });
}

TEST(VectorKernels, ShiftSamplesOfEveryValueByEveryShift)
{
    std::vector<std::uint8_t> all(2 * 65536 + 1);
    for (std::uint32_t v = 0; v < 65536; ++v) {
        all[2 * v] = static_cast<std::uint8_t>(v);
        all[2 * v + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    // With offset 0 the copy has 131073 bytes, so this last byte belongs to no sample and must
    // stay 0xAB.
    all.back() = 0xAB;  // an odd trailing byte is no sample
    InBothForms([&] {
        for (std::uint32_t shift : {0u, 1u, 2u, 6u, 15u, 16u, 17u}) {
            for (std::size_t offset : {0, 1}) {
                // Starting one byte in pairs each sample's high byte with the next one's low byte
                // and misaligns the data. The expected values are taken from the same offset.
                std::vector<std::uint8_t> s(all.begin() + static_cast<std::ptrdiff_t>(offset), all.end());
                const std::size_t samples = s.size() / 2;
                ASSERT_TRUE(ShiftSamples16(s.data(), s.size(), shift, s.size()));
                for (std::size_t i = 0; i < samples; ++i) {
                    const std::uint32_t v = all[offset + 2 * i] | all[offset + 2 * i + 1] << 8;
                    // Shifts of 16 or more must give 0 rather than wrapping the shift count; shift
                    // 6 of 0x1234 gives 0x48D00 & 0xFFFF = 0x8D00.
                    const std::uint32_t expected = shift >= 16 ? 0 : (v << shift) & 0xFFFF;
                    ASSERT_EQ(std::uint32_t(s[2 * i] | s[2 * i + 1] << 8), expected)
                        << "shift " << shift << " sample " << i << " offset " << offset;
                }
                if (s.size() % 2 != 0) {
                    ASSERT_EQ(s.back(), all.back());
                }
            }
        }
    });
}

TEST(VectorKernels, DisplayGainOfEveryByteForEveryGain)
{
    std::vector<std::uint8_t> bytes(256 * 4 + 5);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 3);
    InBothForms([&] {
        for (std::int32_t gain : {2, 3, 6, 85, 254, 255, 256, 300, 1 << 30}) {
            // The frame starts at 9, so the check below proves the gained byte is written to both
            // buffers.
            std::vector<std::uint8_t> display = bytes, frame(bytes.size(), 9);
            ASSERT_TRUE(ApplyDisplayGain(gain, display.data(), display.size(), frame.data(), frame.size(),
                                         display.size()));
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                // Computed in 64 bits because 2^30 × 255 overflows 32; gain 85 maps byte 2 to 170
                // and byte 3 to the cap of 255.
                const std::int64_t expected = std::min<std::int64_t>(std::int64_t{gain} * bytes[i], 255);
                ASSERT_EQ(display[i], expected) << "gain " << gain << " byte " << int(bytes[i]);
                ASSERT_EQ(frame[i], expected) << "gain " << gain << " byte " << int(bytes[i]);
            }
        }
    });
}

TEST(VectorKernels, EightBitTableOfEveryByteInPlaceAndApart)
{
    // 1283 bytes leave a tail past any whole block; because 11 is odd, each run of 256 values of i
    // × 11 + 5 takes every byte value.
    std::vector<std::uint8_t> frame(256 * 5 + 3);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i * 11 + 5);
    InBothForms([&] {
        for (const Lut& lut : Tables()) {
            std::vector<std::uint8_t> display(frame.size(), 0);
            ASSERT_TRUE(ConvertToDisplay8(frame.data(), frame.size(), frame.size(), 8, true, lut, display.data(),
                                          display.size()));
            for (std::size_t i = 0; i < frame.size(); ++i)
                ASSERT_EQ(display[i], static_cast<std::uint8_t>(lut[frame[i]])) << "byte " << i;
        }
    });
}
