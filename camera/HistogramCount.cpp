/*
 * Counts byte and 16-bit sample histograms into the caller's bins, refusing a count above the
 * stated capacity or a null buffer with bytes to read. For a large 8-bit frame, Count8 publishes
 * the frame and slice size under the mutex and bumps the generation. Each helper counts its slice
 * into its own partial table and decrements pending, while the caller counts slice 0 and waits for
 * pending to reach zero before summing the tables. Helpers start with the first large frame and
 * are joined by the destructor.
 */
#include "camera/HistogramCount.h"

#include <algorithm>
#include <cstring>

namespace PixelOps {

bool CountHistogram8(const std::uint8_t* samples, std::uint64_t byteCount, std::uint64_t capacity,
                     std::span<std::uint32_t, 256> bins)
{
    if (byteCount > capacity || (byteCount != 0 && samples == nullptr))
        return false;
    std::uint32_t t0[256] = {}, t1[256] = {}, t2[256] = {}, t3[256] = {};
    std::uint64_t i = 0;
    // Eight bytes per load; memcpy allows an unaligned read, and byte order inside w is irrelevant
    // because every byte is counted once.
    for (; i + 8 <= byteCount; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, samples + i, 8);
        ++t0[w & 0xFF];
        ++t1[(w >> 8) & 0xFF];
        ++t2[(w >> 16) & 0xFF];
        ++t3[(w >> 24) & 0xFF];
        ++t0[(w >> 32) & 0xFF];
        ++t1[(w >> 40) & 0xFF];
        ++t2[(w >> 48) & 0xFF];
        ++t3[w >> 56];
    }
    // The tail of fewer than 8 bytes.
    for (; i < byteCount; ++i)
        ++t0[samples[i]];
    for (std::size_t v = 0; v < 256; ++v)
        bins[v] = t0[v] + t1[v] + t2[v] + t3[v];
    return true;
}

bool CountHistogram16(const std::uint8_t* samples, std::uint64_t byteCount, std::uint64_t capacity,
                      std::span<std::uint32_t, 16384> bins)
{
    if (byteCount > capacity || (byteCount != 0 && samples == nullptr))
        return false;
    std::fill(bins.begin(), bins.end(), 0u);
    // offset + 1 < byteCount, never byteCount - 1: a count of 0 must not
    // wrap to the whole address range.
    for (std::uint64_t offset = 0; offset + 1 < byteCount; offset += 2) {
        const std::uint32_t v = samples[offset] | (std::uint32_t{samples[offset + 1]} << 8);
        // bins has 16384 entries, so larger values are dropped rather than written out of range.
        if (v < 16384)
            ++bins[v];
    }
    return true;
}

unsigned ParallelHistogram::DefaultHelpers()
{
    const unsigned cores = std::thread::hardware_concurrency();
    // For example, 8 cores give 3 helpers and 2 cores give 1; 1 core, or 0 when unknown, gives
    // none.
    return cores <= 1 ? 0 : std::min(3u, cores - 1);
}

ParallelHistogram::ParallelHistogram(unsigned helpers) : helpers_(helpers), parts_(helpers + 1) {}

ParallelHistogram::~ParallelHistogram()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so a helper between its predicate check and its wait cannot miss it.
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void ParallelHistogram::Start()
{
    threads_.reserve(helpers_);
    for (unsigned k = 0; k < helpers_; ++k)
        threads_.emplace_back([this, k] { Work(k + 1); });
}

void ParallelHistogram::Work(unsigned index)
{
    std::uint64_t seen = 0;
    for (;;) {
        const std::uint8_t* samples = nullptr;
        std::uint64_t first = 0, count = 0;
        {
            std::unique_lock lock(mutex_);
            // A changed generation, not a flag, wakes each helper once per Count8; seen starts
            // equal to generation_, so nothing runs before the first frame.
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
            samples = samples_;
            // Clamped: with 10 bytes in 4 slices, slice_ is 3 and slice 3 starts at 9 and counts 1
            // byte.
            first = std::min(byteCount_, slice_ * index);
            count = std::min(byteCount_ - first, slice_);
        }
        CountHistogram8(samples + first, count, count, parts_[index]);
        {
            std::lock_guard lock(mutex_);
            --pending_;
        }
        done_.notify_one();
    }
}

bool ParallelHistogram::Count8(const std::uint8_t* samples, std::uint64_t byteCount, std::uint64_t capacity,
                               std::span<std::uint32_t, 256> bins)
{
    if (byteCount > capacity || (byteCount != 0 && samples == nullptr))
        return false;
    if (helpers_ == 0 || byteCount < kSliceThreshold)
        return CountHistogram8(samples, byteCount, capacity, bins);
    if (threads_.empty())
        Start();
    const unsigned slices = helpers_ + 1;
    {
        std::lock_guard lock(mutex_);
        samples_ = samples;
        byteCount_ = byteCount;
        // Ceiling division, so the slices cover every byte.
        slice_ = (byteCount + slices - 1) / slices;
        pending_ = helpers_;
        ++generation_;
    }
    wake_.notify_all();
    CountHistogram8(samples, std::min(byteCount, slice_), capacity, parts_[0]);
    {
        std::unique_lock lock(mutex_);
        // Once this returns, no helper still reads samples.
        done_.wait(lock, [&] { return pending_ == 0; });
    }
    for (std::size_t v = 0; v < 256; ++v) {
        std::uint32_t sum = 0;
        for (const auto& part : parts_)
            sum += part[v];
        bins[v] = sum;
    }
    return true;
}

}  // namespace PixelOps
