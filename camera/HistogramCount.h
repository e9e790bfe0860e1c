#pragma once
// Histograms of display images: one counter per sample value.
//
// Like the other pixel kernels these are told the capacity of the buffer they
// read; a count larger than it reads nothing and returns false.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace PixelOps {

// bins[v] := how many of the first byteCount bytes equal v (every bin is
// written). Counts into four partial tables, so that runs of equal bytes do
// not queue on one counter, and adds them up.
bool CountHistogram8(const std::uint8_t* samples, std::uint64_t byteCount, std::uint64_t capacity,
                     std::span<std::uint32_t, 256> bins);

// bins[v] := how many little-endian 16-bit samples at byte offsets 0, 2, 4, ...
// (offset + 1 < byteCount: an odd last byte is no sample) equal v, for
// v < 16384; larger samples are not counted. A byteCount of 0 or 1 counts
// nothing.
bool CountHistogram16(const std::uint8_t* samples, std::uint64_t byteCount, std::uint64_t capacity,
                      std::span<std::uint32_t, 16384> bins);

// CountHistogram8 over a large frame in slices on a few threads of its own
// (the calling thread counts one slice too), merging the partial counts when
// all are done. The threads start with the first large frame, wait idle
// between frames, and are joined when the counter goes. Small frames are
// counted on the calling thread alone. Not for use from two threads at once.
class ParallelHistogram {
public:
    // helpers: threads besides the caller's; by default up to 3, fewer on a
    // machine with fewer cores.
    explicit ParallelHistogram(unsigned helpers = DefaultHelpers());
    ~ParallelHistogram();
    ParallelHistogram(const ParallelHistogram&) = delete;
    ParallelHistogram& operator=(const ParallelHistogram&) = delete;

    bool Count8(const std::uint8_t* samples, std::uint64_t byteCount, std::uint64_t capacity,
                std::span<std::uint32_t, 256> bins);

    static unsigned DefaultHelpers();
    // Below this many bytes the calling thread counts alone.
    static constexpr std::uint64_t kSliceThreshold = 1u << 20;

private:
    void Start();
    void Work(unsigned index);

    unsigned helpers_;
    std::vector<std::thread> threads_;
    std::vector<std::array<std::uint32_t, 256>> parts_;  // one per slice
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::uint64_t generation_ = 0;
    unsigned pending_ = 0;
    bool stop_ = false;
    const std::uint8_t* samples_ = nullptr;
    std::uint64_t byteCount_ = 0;
    std::uint64_t slice_ = 0;
};

}  // namespace PixelOps
