#pragma once
// Frames of noise for the benchmarks, the same in every run: each byte or
// sample is one step of a linear congruential sequence, so that no kernel
// meets a pattern it could take a shortcut through.
#include <cstdint>
#include <cstring>

inline std::uint32_t NoiseStep(std::uint32_t x)
{
    return x * 1664525u + 1013904223u;
}

// `bytes` bytes of 8-bit noise from `seed`; returns the sequence's state,
// from which a further frame goes on.
inline std::uint32_t FillNoise8(std::uint8_t* p, std::uint64_t bytes, std::uint32_t seed)
{
    for (std::uint64_t i = 0; i < bytes; ++i) {
        seed = NoiseStep(seed);
        p[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    return seed;
}

// 16-bit samples of 14-bit noise from `seed` over `bytes` bytes, as the
// sensor delivers them, or shifted left by `shift` bits as the save path
// stores them.
inline void FillNoise14(std::uint8_t* p, std::uint64_t bytes, std::uint32_t seed, int shift = 0)
{
    for (std::uint64_t i = 0; i + 1 < bytes; i += 2) {
        seed = NoiseStep(seed);
        const auto s = static_cast<std::uint16_t>(((seed >> 8) & 0x3FFF) << shift);
        std::memcpy(p + i, &s, 2);
    }
}
