#include "app/FixedBuffer.h"

#include <cstdint>
#include <new>
#include <utility>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

FixedBuffer::FixedBuffer(std::size_t capacity) : data_(nullptr), capacity_(capacity)
{
    // Placed on a 2 MB boundary and backed in 2 MB pages where the system
    // offers them: a frame's first touch then costs a few dozen page faults
    // instead of thousands (the first frame after a camera start touches
    // several frame buffers), and a buffer written from its start holds at
    // most one such page beyond what was written. Refused, it stays in
    // small pages.
    const std::size_t span = capacity + kHugePage;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    if (aligned != start)
        ::munmap(p, aligned - start);
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t end = (aligned + capacity + page - 1) & ~(page - 1);
    if (start + span > end)
        ::munmap(reinterpret_cast<void*>(end), start + span - end);
    data_ = reinterpret_cast<std::uint8_t*>(aligned);
    ::madvise(data_, capacity, MADV_HUGEPAGE);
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
