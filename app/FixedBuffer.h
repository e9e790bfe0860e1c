#pragma once
#include <cstddef>
#include <cstdint>

// A frame buffer of fixed capacity for the life of the main window.
// The pages come from the kernel already zeroed and are only backed by
// memory once written (in 2 MB pages where the system allows), so the
// ~350 MB of buffers cost nothing at start-up and a camera that never
// delivers full-size frames never touches them.
class FixedBuffer {
public:
    explicit FixedBuffer(std::size_t capacity);
    ~FixedBuffer();
    FixedBuffer(const FixedBuffer&) = delete;
    FixedBuffer& operator=(const FixedBuffer&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }
    operator std::uint8_t*() const { return data_; }

    // Zeroes the whole buffer by handing its pages back to the kernel: the
    // next touch sees fresh zero pages, and memory is only used again once
    // written.
    void Zero();

    // Trades the storage of two buffers: no byte moves, nothing is
    // allocated. The integration's accumulator and its undo copy change
    // places this way after each frame.
    void Swap(FixedBuffer& other) noexcept;

private:
    std::uint8_t* data_;
    std::size_t capacity_;
};
