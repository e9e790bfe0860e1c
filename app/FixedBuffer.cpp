#include "app/FixedBuffer.h"

#include <new>
#include <utility>
#include <sys/mman.h>

FixedBuffer::FixedBuffer(std::size_t capacity) : data_(nullptr), capacity_(capacity)
{
    void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(p);
    // Backed in 2 MB pages where the system offers them: a frame's first
    // touch then costs a few dozen page faults instead of thousands (the
    // first frame after a camera start touches several frame buffers), and
    // a buffer written from its start holds at most one such page beyond
    // what was written. Refused, it stays in small pages.
    ::madvise(p, capacity, MADV_HUGEPAGE);
}

FixedBuffer::~FixedBuffer()
{
    ::munmap(data_, capacity_);
}

void FixedBuffer::Zero()
{
    if (::madvise(data_, capacity_, MADV_DONTNEED) != 0) {
        for (std::size_t i = 0; i < capacity_; ++i)
            data_[i] = 0;
    }
}

void FixedBuffer::Swap(FixedBuffer& other) noexcept
{
    std::swap(data_, other.data_);
    std::swap(capacity_, other.capacity_);
}
