#pragma once
// An image record over pixels the caller owns, filled as a camera library
// hands one out: rows top to bottom, packed, `bytes` of them in the buffer.
// Tests and benchmarks change a field afterwards where they need a record
// that is not so.
#include <cstdint>
#include <vector>

#include "platform/xiapi/xiApi.h"

inline XI_IMG ImageRecord(void* pixels, std::uint64_t bytes, XI_IMG_FORMAT frm, std::uint32_t width,
                          std::uint32_t height)
{
    XI_IMG r{};
    r.size = XI_IMG_RECORD_SIZE;
    r.bp = pixels;
    r.bp_size = static_cast<DWORD>(bytes);
    r.frm = frm;
    r.width = width;
    r.height = height;
    return r;
}

// The record over the whole of `pixels`.
inline XI_IMG ImageRecord(std::vector<std::uint8_t>& pixels, XI_IMG_FORMAT frm, std::uint32_t width,
                          std::uint32_t height)
{
    return ImageRecord(pixels.data(), pixels.size(), frm, width, height);
}
