/*
 * Checks FixedBuffer at several capacities: each buffer starts on a 2 MiB boundary, starts zeroed,
 * can be written at its first and last byte, is cleared by Zero, and Swap trades storage between
 * two buffers rather than copying contents.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "app/FixedBuffer.h"

TEST(FixedBuffer, StartsOnA2MBBoundaryWritableToItsLastByteZeroedAndSwapped)
{
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    // Capacities are one byte, one past 4096, exactly 2 MiB, an uneven size past three boundaries,
    // and 40 MiB.
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{4097}, kHuge, 3 * kHuge + 5, std::size_t{40} << 20}) {
        SCOPED_TRACE(capacity);
        FixedBuffer b(capacity);
        ASSERT_NE(b.data(), nullptr);
        EXPECT_EQ(b.capacity(), capacity);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % kHuge, 0u);
        EXPECT_EQ(b.data()[0], 0);
        EXPECT_EQ(b.data()[capacity - 1], 0);
        b.data()[0] = 1;
        b.data()[capacity - 1] = 2;
        EXPECT_EQ(b.data()[capacity - 1], 2);
        b.Zero();
        EXPECT_EQ(b.data()[0], 0);
        EXPECT_EQ(b.data()[capacity - 1], 0);

        FixedBuffer other(capacity);
        other.data()[capacity - 1] = 3;
        std::uint8_t* const mine = b.data();
        b.Swap(other);
        EXPECT_EQ(other.data(), mine);
        EXPECT_EQ(b.data()[capacity - 1], 3);
    }
}
