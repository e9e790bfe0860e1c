#pragma once
// The vector forms of the pixel kernels (AVX2), for PixelOps.cpp and the
// tests that hold them to the plain loops. Each runs over whole blocks of 32
// (or 64) pixels only and returns how many pixels it did (a multiple of 32); the
// caller finishes the rest with the plain loop. They take no capacities: the
// public kernels in PixelOps.h check every bound before calling them.
//
// `streaming` lets a kernel write a frame-sized output that is not read
// again at once (the work frame, the undo copy, a save's samples) past the
// caches (non-temporal stores), where that output is 32-byte aligned.
// Display bytes always go through the caches: the histogram, integration
// and the drawing read them right after.
#include <cstdint>

namespace PixelOps::vector {

// True when this processor runs the vector kernels and they are switched on.
bool Enabled();
// Tests switch the vector kernels off to compare them with the plain loops;
// switching on where the processor lacks AVX2 keeps them off.
void SetEnabled(bool on);
// True when the passes through a byte table run 64 pixels at a time
// (AVX-512 with VBMI, and the vector kernels on). Tests switch them off to
// hold the AVX2 forms to the plain loops as well.
bool WideEnabled();
void SetWideEnabled(bool on);

// Frames at least this large are written with streaming stores.
inline constexpr std::uint64_t kStreamingBytes = 4u << 20;

// out[i] = table[in[i]]; `in` may be `out`.
std::uint64_t Lookup8(const std::uint8_t* in, std::uint8_t* out, std::uint64_t n, const std::uint8_t* table);

// The 8-bit frame pass: frame[i] = src[i] (src[n - 1 - i] when turning),
// display[i] = table[frame[i]] (frame[i] itself without a table).
std::uint64_t Take8(const std::uint8_t* src, std::uint8_t* frame, std::uint8_t* display, std::uint64_t n,
                    bool rotate, const std::uint8_t* table, bool streaming);

// The 16-bit frame pass over n little-endian samples: frame sample i = src
// sample i (src sample n - 1 - i when turning), unless `frame` is null;
// display[i] = table[(sample >> 6) & 0xFF] (the index itself without a table).
std::uint64_t Take16(const std::uint8_t* src, std::uint8_t* frame, std::uint8_t* display, std::uint64_t n,
                     bool rotate, const std::uint8_t* table, bool streaming);

// Every one of n samples shifted left by `shift` (below 16), in place.
std::uint64_t Shift16(std::uint8_t* samples, std::uint64_t n, std::uint32_t shift, bool streaming);

// display[i] = frame[i] = min(gain x display[i], 255) for a gain of 2..255.
std::uint64_t Gain8(std::uint8_t* display, std::uint8_t* frame, std::uint64_t n, std::uint32_t gain);

// One integration step with a display gain of 1 (the method's codes as
// IntegrationMethod in PixelOps.h: 0 sum, 1 average, 2 average keeping the
// larger). display[i] := r and, unless newSum is null, newSum[i] := r;
// newSum may be sum itself.
std::uint64_t Integrate8(int method, bool firstFrame, std::uint8_t* display, const std::uint8_t* sum,
                         std::uint8_t* newSum, std::uint64_t n, bool streaming);

// The colour composite of three planes: out[3i] = b[i], out[3i + 1] = g[i],
// out[3i + 2] = r[i].
std::uint64_t Interleave3(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b, std::uint8_t* out,
                          std::uint64_t n);

}  // namespace PixelOps::vector
