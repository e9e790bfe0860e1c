// The integration kernel: the three methods for first and later frames,
// saturation at both ends, the display gain, the undo copy kept apart, and
// the vector form against the plain loop for every pair of bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ImagingTestSupport.h"
#include "camera/PixelOps.h"
#include "camera/PixelOpsVector.h"

using namespace PixelOps;

namespace {

using imagingtest::InBothForms;

// The method table written out for one pixel.
int Expected(IntegrationMethod m, bool first, std::int32_t gain, int a, int d)
{
    // The display byte is scaled by the gain in 64 bits, so even a gain of 1 << 30 times 255
    // cannot overflow before the clamp at the end.
    const long long c = static_cast<long long>(d) * gain;
    const long long s = a + c;
    // A first frame averages to the scaled display byte alone; later frames halve the sum rounding
    // towards minus infinity, so a sum of -3 gives -((3 + 1) / 2) = -2 rather than the -1 plain
    // division would give. Example: gain -5, a 10, d 100 gives c -500, s -490, average -245,
    // clamped to 0.
    const long long average = first ? c : (s >= 0 ? s / 2 : -((-s + 1) / 2));  // rounded down
    // Sum keeps a + c whether or not the frame is first, so a first Sum frame still adds to the
    // stored byte.
    long long r = s;
    if (m == IntegrationMethod::Average)
        r = average;
    // The positive-only average never goes below the stored byte: a 200 with d 10 averages to 105
    // but keeps 200.
    if (m == IntegrationMethod::AveragePositive)
        r = std::max<long long>(a, average);
    // Every method ends in a clamp to 0..255, so results saturate instead of wrapping.
    return static_cast<int>(std::clamp<long long>(r, 0, 255));
}

// Gives each method a readable label for the scoped traces; "?" covers a value outside the three
// enumerators.
const char* Name(IntegrationMethod m)
{
    switch (m) {
    case IntegrationMethod::Sum:
        return "Sum";
    case IntegrationMethod::Average:
        return "Average";
    case IntegrationMethod::AveragePositive:
        return "Average (Positive Only)";
    }
    return "?";
}

}  // namespace

// Indices 0, 1 and 2 pick Sum, Average and positive-only Average; any other index, including the
// most negative int, falls back to Sum.
TEST(IntegrationMethodForIndex, OnlyOneAndTwoAverage)
{
    EXPECT_EQ(IntegrationMethodForIndex(0), IntegrationMethod::Sum);
    EXPECT_EQ(IntegrationMethodForIndex(1), IntegrationMethod::Average);
    EXPECT_EQ(IntegrationMethodForIndex(2), IntegrationMethod::AveragePositive);
    for (std::int32_t other : {-1, 3, 100, -2147483647 - 1})
        EXPECT_EQ(IntegrationMethodForIndex(other), IntegrationMethod::Sum) << other;
}

// Each row gives the method, whether the frame is first, the gain, the stored byte a, the display
// byte d and the expected result r, which must land in both the display and the undo copy while
// the stored sum stays as it was.
TEST(IntegrateFrame8, MethodTable)
{
    using M = IntegrationMethod;
    struct Case {
        const char* what;
        M method;
        bool first;
        std::int32_t gain;
        std::uint8_t a, d, r;
    };
    const Case cases[] = {
        {"sum", M::Sum, false, 1, 10, 20, 30},
        {"sum of 200 and 100 saturates", M::Sum, false, 1, 200, 100, 255},
        {"sum of a first frame adds to what is there", M::Sum, true, 1, 7, 20, 27},
        {"average of a first frame is the frame", M::Average, true, 1, 200, 40, 40},
        {"average of later frames halves the sum", M::Average, false, 1, 40, 80, 60},
        {"average rounds down", M::Average, false, 1, 40, 81, 60},
        {"average of two full frames stays full", M::Average, false, 1, 255, 255, 255},
        {"positive-only average never lowers", M::AveragePositive, false, 1, 200, 10, 200},
        {"positive-only average raises", M::AveragePositive, false, 1, 10, 200, 105},
        {"positive-only first frame keeps the larger", M::AveragePositive, true, 1, 90, 40, 90},
        {"gain 6 with a display byte of 50 saturates", M::Sum, false, 6, 0, 50, 255},
        {"gain 6 on a first average", M::Average, true, 6, 0, 40, 240},
        {"gain 3 averaged", M::Average, false, 3, 100, 50, 125},
        {"gain 0 averaged halves the sum", M::Average, false, 0, 100, 50, 50},
        {"negative gain limited at 0, never wrapped", M::Sum, false, -2, 10, 100, 0},
        {"negative gain averaged limited at 0", M::Average, false, -5, 10, 100, 0},
        {"huge gain limited at 255", M::Average, true, 1 << 30, 0, 1, 255},
    };
    InBothForms([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Long enough for the vector form: every byte the same case.
            std::vector<std::uint8_t> display(70, c.d), sum(70, c.a), undo(70, 0xEE);
            // The arguments are method, first, gain, the display and its capacity, the old sum,
            // the buffer for the new sum, the sum capacity and the byte count; the undo copy
            // starts as 0xEE so an unwritten byte would show.
            ASSERT_TRUE(IntegrateFrame8(c.method, c.first, c.gain, display.data(), display.size(), sum.data(),
                                        undo.data(), sum.size(), display.size()));
            EXPECT_EQ(display, std::vector<std::uint8_t>(70, c.r));
            EXPECT_EQ(undo, std::vector<std::uint8_t>(70, c.r)) << "the new sum";
            EXPECT_EQ(sum, std::vector<std::uint8_t>(70, c.a)) << "the old sum is kept";
        }
    });
}

// Checks the kernel against Expected for every stored/display byte pair, each method, first and
// later frames, five gains including 0 and -1, and three places for the new sum.
TEST(IntegrateFrame8, EveryPairOfBytesEveryMethodBothFormsAndEveryOutput)
{
    // a runs over the rows, d over the columns: all 65536 pairs in one frame.
    std::vector<std::uint8_t> sumIn(65536 + 9), displayIn(65536 + 9);
    // Byte i holds i >> 8 as the stored value and i as the display value; the 9 bytes past 65536
    // wrap their stored value back to 0 and make the length odd, so bytes after the last whole
    // block are checked too.
    for (std::size_t i = 0; i < sumIn.size(); ++i) {
        sumIn[i] = static_cast<std::uint8_t>(i >> 8);
        displayIn[i] = static_cast<std::uint8_t>(i);
    }
    InBothForms([&] {
        for (IntegrationMethod m :
             {IntegrationMethod::Sum, IntegrationMethod::Average, IntegrationMethod::AveragePositive}) {
            for (bool first : {true, false}) {
                for (std::int32_t gain : {1, 2, 6, 0, -1}) {
                    // The new sum apart, in place, or not written (a preview).
                    for (int target = 0; target < 3; ++target) {
                        SCOPED_TRACE(testing::Message() << Name(m) << (first ? ", first frame" : "") << ", gain "
                                                        << gain << ", target " << target);
                        std::vector<std::uint8_t> display = displayIn, sum = sumIn, apart(sumIn.size(), 0xEE);
                        // Target 0 writes the new sum to a separate buffer, target 1 writes it
                        // over the old sum, and target 2 passes null so only the display changes.
                        std::uint8_t* newSum = target == 0 ? apart.data() : target == 1 ? sum.data() : nullptr;
                        ASSERT_TRUE(IntegrateFrame8(m, first, gain, display.data(), display.size(), sum.data(),
                                                    newSum, sum.size(), display.size()));
                        for (std::size_t i = 0; i < display.size(); ++i) {
                            const int r = Expected(m, first, gain, sumIn[i], displayIn[i]);
                            ASSERT_EQ(display[i], r) << "a " << int(sumIn[i]) << " d " << int(displayIn[i]);
                            // With a separate buffer or null the old sum must come through
                            // untouched; only target 1 may overwrite it.
                            if (target == 0) {
                                ASSERT_EQ(apart[i], r);
                                ASSERT_EQ(sum[i], sumIn[i]);
                            } else if (target == 1) {
                                ASSERT_EQ(sum[i], r);
                            } else {
                                ASSERT_EQ(sum[i], sumIn[i]);
                            }
                        }
                    }
                }
            }
        }
    });
}

// Runs one large Sum frame with the vector form switched off and then on, and requires
// byte-identical display and new-sum buffers.
TEST(IntegrateFrame8, FrameSizedCountsUseStreamingStoresWithTheSameResult)
{
    // Above the streaming size, with the buffers the station uses (aligned).
    const std::size_t n = 5472 * 800;
    // Keeps the test meaningful: n = 5472 × 800 = 4,377,600 bytes must reach the streaming
    // threshold.
    ASSERT_GE(n, vector::kStreamingBytes);
    std::vector<std::uint8_t> display(n), sum(n);
    // A fixed-seed linear congruential sequence gives the same pseudo-random bytes on every run;
    // the display takes bits 24 to 31 of each step and the sum bits 16 to 23.
    std::uint32_t x = 3;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        display[i] = static_cast<std::uint8_t>(x >> 24);
        sum[i] = static_cast<std::uint8_t>(x >> 16);
    }
    std::vector<std::uint8_t> plainDisplay = display, plainSum(n), fastDisplay = display, fastSum(n);
    vector::SetEnabled(false);
    ASSERT_TRUE(IntegrateFrame8(IntegrationMethod::Sum, false, 1, plainDisplay.data(), n, sum.data(), plainSum.data(),
                                n, n));
    // The vector form stays enabled after this call.
    vector::SetEnabled(true);
    ASSERT_TRUE(IntegrateFrame8(IntegrationMethod::Sum, false, 1, fastDisplay.data(), n, sum.data(), fastSum.data(),
                                n, n));
    EXPECT_TRUE(fastDisplay == plainDisplay);
    EXPECT_TRUE(fastSum == plainSum);
}

// A count above either the display or the sum capacity is refused before any byte is written; a
// count of 0 succeeds and leaves the display as it was.
TEST(IntegrateFrame8, CountAboveACapacityChangesNothing)
{
    std::vector<std::uint8_t> display(40, 9), sum(40, 3), apart(40, 0xEE);
    EXPECT_FALSE(IntegrateFrame8(IntegrationMethod::Sum, false, 1, display.data(), 39, sum.data(), apart.data(), 40, 40));
    EXPECT_FALSE(IntegrateFrame8(IntegrationMethod::Sum, false, 1, display.data(), 40, sum.data(), apart.data(), 39, 40));
    EXPECT_EQ(display, std::vector<std::uint8_t>(40, 9));
    EXPECT_EQ(sum, std::vector<std::uint8_t>(40, 3));
    EXPECT_EQ(apart, std::vector<std::uint8_t>(40, 0xEE));
    EXPECT_TRUE(IntegrateFrame8(IntegrationMethod::Sum, false, 1, display.data(), 40, sum.data(), apart.data(), 40, 0));
    EXPECT_EQ(display, std::vector<std::uint8_t>(40, 9));
}
