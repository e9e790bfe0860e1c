#include "camera/PixelOps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "camera/PixelOpsVector.h"

static_assert(std::endian::native == std::endian::little,
              "frame samples are little-endian words and are read as native ones");

namespace PixelOps {
namespace {

// Frame buffers are byte arrays that hold 16-bit samples at any address:
// read and write them through a type that may alias bytes and needs no
// alignment, which the vectoriser handles with unaligned loads.
using Sample16 = std::uint16_t __attribute__((may_alias, aligned(1)));

inline std::uint64_t Load64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store64(std::uint8_t* p, std::uint64_t v)
{
    std::memcpy(p, &v, sizeof v);
}

// Four 16-bit lanes of a 64-bit word in reverse order.
inline std::uint64_t ReverseWords(std::uint64_t v)
{
    v = (v << 32) | (v >> 32);
    return ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
}

// A float product clamped into [0, limit] before it becomes an integer, so a
// non-finite or oversized intermediate can never reach the conversion.
inline std::uint32_t TruncClamped(float value, float limit)
{
    if (!(value >= 0.0f))
        return 0;  // negative or NaN
    if (value >= limit)
        return static_cast<std::uint32_t>(limit);
    return static_cast<std::uint32_t>(value);
}

void ReverseBytes(std::uint8_t* start, std::uint64_t n)
{
    // Swap 8-byte blocks from both ends towards the middle.
    std::uint8_t* lo = start;
    std::uint8_t* hi = start + n;
    while (n >= 16) {
        hi -= 8;
        const std::uint64_t a = Load64(lo);
        const std::uint64_t b = Load64(hi);
        Store64(lo, __builtin_bswap64(b));
        Store64(hi, __builtin_bswap64(a));
        lo += 8;
        n -= 16;
    }
    // At most 15 bytes remain in the middle, between lo and hi.
    std::reverse(lo, hi);
}

void ReverseSamples16(std::uint8_t* start, std::uint64_t samples)
{
    std::uint8_t* lo = start;
    std::uint8_t* hi = start + samples * 2;
    while (samples >= 8) {
        hi -= 8;
        const std::uint64_t a = Load64(lo);
        const std::uint64_t b = Load64(hi);
        Store64(lo, ReverseWords(b));
        Store64(hi, ReverseWords(a));
        lo += 8;
        samples -= 8;
    }
    // At most 7 samples remain in the middle; swapped through copies, as the
    // frame may lie at any address (std::reverse would take references that
    // need 2-byte alignment).
    while (hi - lo >= 4) {
        hi -= 2;
        std::uint8_t a[2], b[2];
        std::memcpy(a, lo, 2);
        std::memcpy(b, hi, 2);
        std::memcpy(lo, b, 2);
        std::memcpy(hi, a, 2);
        lo += 2;
    }
}

// A byte table applied two bytes at a time: entry v (two input bytes, the
// first in the low half) holds both output bytes. 128 KiB, built per thread
// on first use and again only when the byte table changes; the halved count
// of lookups makes a table pass near the speed of a copy.
struct PairTable {
    bool valid = false;
    std::uint8_t key[256] = {};
    std::uint16_t pairs[65536] = {};
};

const std::uint16_t* PairTableFor(const std::uint8_t (&table)[256])
{
    static thread_local std::unique_ptr<PairTable> cache;
    if (!cache)
        cache = std::make_unique<PairTable>();
    PairTable& c = *cache;
    if (!c.valid || std::memcmp(c.key, table, 256) != 0) {
        for (std::uint32_t hi = 0; hi < 256; ++hi)
            for (std::uint32_t lo = 0; lo < 256; ++lo)
                c.pairs[hi << 8 | lo] = static_cast<std::uint16_t>(table[lo] | table[hi] << 8);
        std::memcpy(c.key, table, 256);
        c.valid = true;
    }
    return c.pairs;
}

// Below this many bytes a table is applied byte by byte: building the pair
// table would cost more than it saves.
constexpr std::uint64_t kPairTableBytes = 1u << 16;

// out[i] = table[in[i]] for n bytes, eight at a time through the pair table;
// with a second output the same bytes go there too. `in` may be `out`.
template <bool TwoOutputs>
void PairLookupBytes(const std::uint8_t* in, std::uint8_t* out, std::uint8_t* __restrict out2, std::uint64_t n,
                     const std::uint8_t (&table)[256])
{
    if (n < kPairTableBytes) {
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint8_t o = table[in[i]];
            out[i] = o;
            if constexpr (TwoOutputs)
                out2[i] = o;
        }
        return;
    }
    const std::uint16_t* __restrict pairs = PairTableFor(table);
    std::uint64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t v = Load64(in + i);
        const std::uint64_t o = std::uint64_t{pairs[v & 0xFFFF]} | std::uint64_t{pairs[(v >> 16) & 0xFFFF]} << 16 |
                                std::uint64_t{pairs[(v >> 32) & 0xFFFF]} << 32 | std::uint64_t{pairs[v >> 48]} << 48;
        Store64(out + i, o);
        if constexpr (TwoOutputs)
            Store64(out2 + i, o);
    }
    for (; i < n; ++i) {
        const std::uint8_t o = table[in[i]];
        out[i] = o;
        if constexpr (TwoOutputs)
            out2[i] = o;
    }
}

// out[i] = table[in[i]] for n bytes; `in` may be `out`.
void LookupBytes(const std::uint8_t* in, std::uint8_t* out, std::uint64_t n, const std::uint8_t (&table)[256])
{
    std::uint64_t done = 0;
    if (vector::Enabled())
        done = vector::Lookup8(in, out, n, table);
    PairLookupBytes<false>(in + done, out + done, nullptr, n - done, table);
}

// A table that maps every byte to itself, which is the same as no table.
bool IsIdentity(const std::uint8_t (&table)[256])
{
    for (std::uint32_t i = 0; i < 256; ++i)
        if (table[i] != i)
            return false;
    return true;
}

// The display table as bytes (only the low byte of an entry reaches the
// display); false when it maps every byte to itself (gamma 1).
bool DisplayTable(std::span<const std::uint32_t, 256> lut, std::uint8_t (&table)[256])
{
    for (std::uint32_t i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint8_t>(lut[i]);
    return !IsIdentity(table);
}

constexpr std::uint64_t kRefused = ~std::uint64_t{0};

// Display bytes of a frame of byteCount bytes: one per byte at 8 bits, one
// per sample at 16; kRefused for another depth or more than the display holds.
std::uint64_t DisplayCount(std::uint64_t byteCount, std::uint32_t bitDepth, std::uint64_t displayCapacity)
{
    if (bitDepth != 8 && bitDepth != 16)
        return kRefused;
    const std::uint64_t n = bitDepth == 8 ? byteCount : byteCount / 2;
    return n > displayCapacity ? kRefused : n;
}

inline std::uint16_t LoadSample(const std::uint8_t* p, std::uint64_t i)
{
    return static_cast<std::uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
}

inline void StoreSample(std::uint8_t* p, std::uint64_t i, std::uint16_t v)
{
    p[2 * i] = static_cast<std::uint8_t>(v);
    p[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

std::uint64_t FrameByteCount(std::uint32_t width, std::uint32_t height, std::uint32_t bitDepth)
{
    return std::uint64_t{width} * height * (bitDepth / 8);
}

float EffectiveGamma(float sliderValue)
{
    return sliderValue == 0.0f ? 1e-5f : sliderValue;
}

void BuildGammaLUT(float gamma, std::span<std::uint32_t, 256> lut)
{
    const float g = EffectiveGamma(gamma);
    const float top = std::pow(255.0f, g);
    const float base = std::pow(8.0f, g);
    const float k = 247.0f / (top - base);
    for (std::uint32_t i = 0; i < 256; ++i) {
        float t = std::pow(static_cast<float>(i), g) - base;
        if (t < 0.0f)
            t = 0.0f;
        const float scaled = t * k;
        lut[i] = TruncClamped(scaled, 247.0f) + 8;  // at most 255
    }
    for (std::uint32_t i = 0; i < 8; ++i)
        lut[i] = i;
}

void BuildGamma16Table(float gamma, std::span<std::uint16_t, 65536> table)
{
    const float g = EffectiveGamma(gamma);
    const float top = std::pow(16383.0f, g);
    const float base = std::pow(512.0f, g);
    const float k = 15871.0f / (top - base);
    for (std::uint32_t v = 0; v <= 512; ++v)
        table[v] = static_cast<std::uint16_t>(v);
    for (std::uint32_t v = 513; v < 65536; ++v) {
        float t = std::pow(static_cast<float>(v), g) - base;
        if (t < 0.0f)
            t = 0.0f;
        const float scaled = t * k;
        table[v] = static_cast<std::uint16_t>(TruncClamped(scaled, 15871.0f) + 512);  // at most 16383
    }
}

bool ApplyGamma16Table(std::span<const std::uint16_t, 65536> table, std::uint8_t* samples, std::uint64_t byteCount,
                       std::uint64_t capacity)
{
    if (byteCount > capacity)
        return false;
    const std::uint16_t* __restrict t = table.data();
    Sample16* __restrict s = reinterpret_cast<Sample16*>(samples);
    const std::uint64_t n = byteCount / 2;
    for (std::uint64_t i = 0; i < n; ++i)
        s[i] = t[s[i]];
    return true;
}

bool ApplyGamma16(float gamma, std::uint8_t* samples, std::uint64_t byteCount, std::uint64_t capacity)
{
    if (byteCount > capacity)
        return false;
    // The 128 KiB table is kept per thread and rebuilt only for a new gamma;
    // building it costs far less than one pass over a frame in any case.
    struct Cache {
        float gamma = std::numeric_limits<float>::quiet_NaN();
        std::uint16_t table[65536] = {};
    };
    static thread_local std::unique_ptr<Cache> cache;
    if (!cache)
        cache = std::make_unique<Cache>();
    const float g = EffectiveGamma(gamma);
    if (!(g == cache->gamma)) {
        BuildGamma16Table(g, cache->table);
        cache->gamma = g;
    }
    return ApplyGamma16Table(cache->table, samples, byteCount, capacity);
}

bool ShiftSamples16(std::uint8_t* samples, std::uint64_t byteCount, std::uint32_t shift, std::uint64_t capacity)
{
    if (byteCount > capacity)
        return false;
    Sample16* __restrict s = reinterpret_cast<Sample16*>(samples);
    const std::uint64_t n = byteCount / 2;
    if (shift >= 16) {
        for (std::uint64_t i = 0; i < n; ++i)
            s[i] = 0;
        return true;
    }
    std::uint64_t done = 0;
    if (vector::Enabled())
        done = vector::Shift16(samples, n, shift, byteCount >= vector::kStreamingBytes);
    for (std::uint64_t i = done; i < n; ++i)
        s[i] = static_cast<std::uint16_t>(s[i] << shift);
    return true;
}

bool Convert16To8HighByte(std::uint8_t* buffer, std::uint64_t byteCount, std::uint64_t capacity)
{
    if (byteCount > capacity)
        return false;
    const std::uint64_t n = byteCount / 2;
    // Output byte k lands at or before input byte 2k, so a forward pass is
    // safe in place. Work in blocks through a local array: each block is
    // read whole before it is written, which lets the compiler vectorise.
    constexpr std::uint64_t kBlock = 64;
    std::uint64_t k = 0;
    for (; k + kBlock <= n; k += kBlock) {
        std::uint8_t out[kBlock];
        const Sample16* in = reinterpret_cast<const Sample16*>(buffer + 2 * k);
        for (std::uint64_t j = 0; j < kBlock; ++j)
            out[j] = static_cast<std::uint8_t>(in[j] >> 8);
        std::memcpy(buffer + k, out, kBlock);
    }
    for (; k < n; ++k)
        buffer[k] = buffer[2 * k + 1];
    return true;
}

bool CopyFrame(std::uint8_t* dst, std::uint64_t dstCapacity, const std::uint8_t* src, std::uint64_t srcCapacity,
               std::uint64_t byteCount)
{
    if (byteCount > dstCapacity || byteCount > srcCapacity)
        return false;
    if (byteCount != 0)
        std::memcpy(dst, src, byteCount);
    return true;
}

bool RotateFrame180(std::uint8_t* frame, std::uint64_t byteCount, std::uint32_t bitDepth, std::uint64_t capacity)
{
    if (byteCount > capacity)
        return false;
    if (bitDepth == 16)
        ReverseSamples16(frame, byteCount / 2);
    else
        ReverseBytes(frame, byteCount);
    return true;
}

bool ConvertToDisplay8(const std::uint8_t* frame, std::uint64_t frameCapacity, std::uint64_t byteCount,
                       std::uint32_t bitDepth, bool useLUT, std::span<const std::uint32_t, 256> lut,
                       std::uint8_t* display, std::uint64_t displayCapacity)
{
    const std::uint64_t n = DisplayCount(byteCount, bitDepth, displayCapacity);
    if (byteCount > frameCapacity || n == kRefused)
        return false;

    std::uint8_t table[256];
    const bool mapped = useLUT && DisplayTable(lut, table);

    if (bitDepth == 8) {
        if (!mapped) {
            if (n != 0)
                std::memcpy(display, frame, n);
        } else {
            LookupBytes(frame, display, n, table);
        }
        return true;
    }

    std::uint64_t i = 0;
    if (vector::Enabled())
        i = vector::Take16(frame, nullptr, display, n, false, mapped ? table : nullptr, false);
    const Sample16* __restrict in = reinterpret_cast<const Sample16*>(frame);
    std::uint8_t* __restrict out = display;
    if (!mapped) {
        for (; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(in[i] >> 6);
        return true;
    }
    // Eight samples per step, gathered into one 8-byte store.
    const std::uint8_t* __restrict t = table;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t a = Load64(frame + 2 * i);
        const std::uint64_t b = Load64(frame + 2 * i + 8);
        const std::uint64_t o =
            std::uint64_t{t[(a >> 6) & 0xFF]} | std::uint64_t{t[(a >> 22) & 0xFF]} << 8 |
            std::uint64_t{t[(a >> 38) & 0xFF]} << 16 | std::uint64_t{t[(a >> 54) & 0xFF]} << 24 |
            std::uint64_t{t[(b >> 6) & 0xFF]} << 32 | std::uint64_t{t[(b >> 22) & 0xFF]} << 40 |
            std::uint64_t{t[(b >> 38) & 0xFF]} << 48 | std::uint64_t{t[(b >> 54) & 0xFF]} << 56;
        Store64(out + i, o);
    }
    for (; i < n; ++i)
        out[i] = t[(in[i] >> 6) & 0xFF];
    return true;
}

bool TakeFrame(const std::uint8_t* src, std::uint64_t srcCapacity, std::uint8_t* frame, std::uint64_t frameCapacity,
               std::uint64_t byteCount, std::uint32_t bitDepth, bool rotate, bool useLUT,
               std::span<const std::uint32_t, 256> lut, std::uint8_t* display, std::uint64_t displayCapacity)
{
    const std::uint64_t n = DisplayCount(byteCount, bitDepth, displayCapacity);
    if (byteCount > srcCapacity || byteCount > frameCapacity || n == kRefused)
        return false;
    if (!vector::Enabled()) {
        // The separate passes are the plain form of the one sweep.
        CopyFrame(frame, frameCapacity, src, srcCapacity, byteCount);
        if (rotate)
            RotateFrame180(frame, byteCount, bitDepth, frameCapacity);
        ConvertToDisplay8(frame, frameCapacity, byteCount, bitDepth, useLUT, lut, display, displayCapacity);
        return true;
    }

    std::uint8_t table[256];
    const bool mapped = useLUT && DisplayTable(lut, table);
    const bool streaming = byteCount >= vector::kStreamingBytes;
    if (bitDepth == 8) {
        std::uint64_t i = vector::Take8(src, frame, display, n, rotate, mapped ? table : nullptr, streaming);
        for (; i < n; ++i) {
            const std::uint8_t v = rotate ? src[n - 1 - i] : src[i];
            frame[i] = v;
            display[i] = mapped ? table[v] : v;
        }
        return true;
    }
    std::uint64_t i = vector::Take16(src, frame, display, n, rotate, mapped ? table : nullptr, streaming);
    for (; i < n; ++i) {
        const std::uint16_t v = LoadSample(src, rotate ? n - 1 - i : i);
        StoreSample(frame, i, v);
        const auto d = static_cast<std::uint8_t>(v >> 6);
        display[i] = mapped ? table[d] : d;
    }
    if (byteCount % 2 != 0)
        frame[byteCount - 1] = src[byteCount - 1];  // a trailing odd byte is copied, never turned
    return true;
}

bool ApplyDisplayGain(std::int32_t gain, std::uint8_t* display, std::uint64_t displayCapacity, std::uint8_t* frame,
                      std::uint64_t frameCapacity, std::uint64_t count)
{
    if (count > displayCapacity || count > frameCapacity)
        return false;
    if (gain <= 1)
        return true;
    // Any gain of 256 or more already saturates every non-zero byte.
    const std::uint32_t g = static_cast<std::uint32_t>(std::min<std::int32_t>(gain, 256));
    std::uint64_t done = 0;
    if (vector::Enabled())
        done = vector::Gain8(display, frame, count, std::min<std::uint32_t>(g, 255));
    std::uint8_t table[256];
    for (std::uint32_t d = 0; d < 256; ++d)
        table[d] = static_cast<std::uint8_t>(std::min<std::uint32_t>(g * d, 255));
    PairLookupBytes<true>(display + done, display + done, frame + done, count - done, table);
    return true;
}

IntegrationMethod IntegrationMethodForIndex(std::int32_t index)
{
    switch (index) {
    case 1:
        return IntegrationMethod::Average;
    case 2:
        return IntegrationMethod::AveragePositive;
    default:
        return IntegrationMethod::Sum;
    }
}

bool IntegrateFrame8(IntegrationMethod method, bool firstFrame, std::int32_t gain, std::uint8_t* display,
                     std::uint64_t displayCapacity, const std::uint8_t* sum, std::uint8_t* newSum,
                     std::uint64_t sumCapacity, std::uint64_t count)
{
    if (count > displayCapacity || count > sumCapacity)
        return false;
    std::uint64_t i = 0;
    if (gain == 1 && vector::Enabled())
        i = vector::Integrate8(static_cast<int>(method), firstFrame, display, sum, newSum, count,
                               count >= vector::kStreamingBytes);
    for (; i < count; ++i) {
        const std::int64_t a = sum[i];
        const std::int64_t c = std::int64_t{display[i]} * gain;
        const std::int64_t s = a + c;
        const std::int64_t average = firstFrame ? c : s >> 1;  // rounds down, also below zero
        std::int64_t r = s;
        if (method == IntegrationMethod::Average)
            r = average;
        else if (method == IntegrationMethod::AveragePositive)
            r = std::max(a, average);
        const auto out = static_cast<std::uint8_t>(std::clamp<std::int64_t>(r, 0, 255));
        display[i] = out;
        if (newSum != nullptr)
            newSum[i] = out;
    }
    return true;
}

void BuildChannelGainTable(std::int32_t gainPercent, std::span<std::uint8_t, 256> table)
{
    const std::uint32_t gain = static_cast<std::uint32_t>(std::clamp<std::int32_t>(gainPercent, 0, 255));
    for (std::uint32_t d = 0; d < 256; ++d)
        table[d] = static_cast<std::uint8_t>(std::min<std::uint32_t>(d * gain / 100, 255));
}

bool StoreColorPlane(std::span<const std::uint8_t, 256> table, std::uint8_t* frame, std::uint64_t frameCapacity,
                     std::uint8_t* plane, std::uint64_t planeCapacity, std::uint64_t count)
{
    if (count > frameCapacity || count > planeCapacity)
        return false;
    std::uint8_t lut[256];
    std::memcpy(lut, table.data(), sizeof lut);
    // At the usual gain of 100 the frame keeps its bytes and the plane is a
    // plain copy.
    if (IsIdentity(lut)) {
        if (count != 0)
            std::memcpy(plane, frame, count);
    } else {
        PairLookupBytes<true>(frame, frame, plane, count, lut);
    }
    return true;
}

bool InterleaveColorPlanes(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                           std::uint64_t planeCapacity, std::uint8_t* composite, std::uint64_t compositeCapacity,
                           std::uint64_t count)
{
    if (count > planeCapacity || count > compositeCapacity / 3)
        return false;
    std::uint64_t i = 0;
    if (vector::Enabled())
        i = vector::Interleave3(red, green, blue, composite, count);
    const std::uint8_t* __restrict r = red;
    const std::uint8_t* __restrict g = green;
    const std::uint8_t* __restrict b = blue;
    std::uint8_t* __restrict out = composite;
    for (; i < count; ++i) {
        out[3 * i] = b[i];
        out[3 * i + 1] = g[i];
        out[3 * i + 2] = r[i];
    }
    return true;
}

void BuildGreyPaletteEntries(std::span<PaletteColor, 256> entries)
{
    for (std::uint32_t i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 255 / 256);
        entries[i] = PaletteColor{v, v, v};
    }
}

bool BuildHighlightPaletteEntries(std::int32_t low, std::int32_t high, std::span<PaletteColor, 256> entries)
{
    if (low < 0 || low > 255 || high < 0 || high > 255)
        return false;
    const auto L = static_cast<std::uint32_t>(low);
    const auto H = static_cast<std::uint32_t>(high);
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t v = i * 255 / 256;
        PaletteColor c;
        c.Red = static_cast<std::uint8_t>(i < L ? 0 : i > H ? (v + 192) % 256 : v);
        c.Green = static_cast<std::uint8_t>(i >= L && i <= H ? v : 0);
        c.Blue = static_cast<std::uint8_t>(i > H ? 0 : i < L ? (v + 96) % 256 : v);
        entries[i] = c;
    }
    return true;
}

ViewSize ComputeViewSize(std::int32_t zoomMode, std::uint32_t imageWidth, std::uint32_t imageHeight,
                         std::uint32_t clientWidth, std::uint32_t clientHeight, std::uint32_t resolutionMode)
{
    ViewSize v;
    if (imageWidth == 0 || imageHeight == 0)
        return v;
    const std::uint64_t W = imageWidth;
    const std::uint64_t H = imageHeight;
    switch (zoomMode) {
    case kZoomFit: {
        if (clientWidth == 0 || clientHeight == 0 || resolutionMode == 0)
            return v;
        const std::uint64_t cw = clientWidth;
        const std::uint64_t ch = clientHeight;
        // Products in 64 bits: a wide frame times a tall client area must not wrap.
        if (W * ch > H * cw) {
            v.Scale = static_cast<double>(cw) / static_cast<double>(W);
            v.Width = clientWidth;
            v.Height = static_cast<std::uint32_t>(H * cw / W);
        } else {
            v.Scale = static_cast<double>(ch) / static_cast<double>(H);
            v.Width = static_cast<std::uint32_t>(W * ch / H);
            v.Height = clientHeight;
        }
        v.ViewScale = v.Scale / static_cast<double>(resolutionMode);
        v.Valid = true;
        return v;
    }
    case kZoom25:
        v.Scale = 0.25;
        v.Width = imageWidth >> 2;
        v.Height = imageHeight >> 2;
        break;
    case kZoom50:
        v.Scale = 0.5;
        v.Width = imageWidth >> 1;
        v.Height = imageHeight >> 1;
        break;
    case kZoom100:
        v.Scale = 1.0;
        v.Width = imageWidth;
        v.Height = imageHeight;
        break;
    case kZoom200:
        if (W * 2 > std::numeric_limits<std::uint32_t>::max() || H * 2 > std::numeric_limits<std::uint32_t>::max())
            return v;
        v.Scale = 2.0;
        v.Width = imageWidth * 2;
        v.Height = imageHeight * 2;
        break;
    default:
        return v;
    }
    v.ViewScale = v.Scale;
    v.Valid = true;
    return v;
}

ReadoutPosition MapReadoutPosition(std::int32_t viewX, std::int32_t viewY, double viewScale,
                                   std::uint32_t bitmapWidth, std::uint32_t bitmapHeight)
{
    ReadoutPosition r;
    if (bitmapWidth == 0 || bitmapHeight == 0 || !(viewScale > 0.0) || !std::isfinite(viewScale))
        return r;
    // Clamp in double, before the value becomes an integer.
    auto map = [viewScale](std::int32_t p, std::uint32_t extent) -> std::uint32_t {
        const double t = std::trunc(static_cast<double>(p) / viewScale + 0.5);
        const double last = static_cast<double>(extent - 1);
        if (!(t > 0.0))
            return 0;
        if (t >= last)
            return extent - 1;
        return static_cast<std::uint32_t>(t);
    };
    r.X = map(viewX, bitmapWidth);
    r.Y = map(viewY, bitmapHeight);
    r.Valid = true;
    return r;
}

}  // namespace PixelOps
