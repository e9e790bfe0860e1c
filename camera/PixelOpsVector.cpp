// AVX2 forms of the pixel kernels. The program is built for the baseline
// x86-64 processor; these functions are compiled for AVX2 on their own and
// run only where the processor has it (checked once at run time).
//
// The byte table is the one step the compiler cannot vectorise: AVX2 has no
// byte gather, so a 256-entry table is applied as sixteen 16-entry shuffles,
// each picking the bytes whose high four bits select its row. For row k the
// index is (x - 16k) saturated-plus 0x70: inside the row that is 0x70 + the
// low four bits, outside it has the top bit set, and a shuffle gives 0 for
// an index with the top bit set, so the sixteen results can simply be
// OR-ed. Two running ORs keep the chain of dependent steps short.
//
// Where the processor has AVX-512 with its byte permutes (VBMI), the passes
// that go through the table run 64 pixels at a time instead: two 128-entry
// permutes and one blend on the index's top bit apply the whole table,
// which makes the gamma table cost next to nothing beside the memory
// traffic of a frame.
#include "camera/PixelOpsVector.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HALVORN_X86 1
#endif

namespace PixelOps::vector {

#ifdef HALVORN_X86

namespace {

bool ProcessorHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

bool ProcessorHasVbmi()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}

std::atomic<bool>& Switch()
{
    static std::atomic<bool> on{true};
    return on;
}

std::atomic<bool>& WideSwitch()
{
    static std::atomic<bool> on{true};
    return on;
}

// The 64-pixel table kernels run when both switches are on.
bool Wide()
{
    return ProcessorHasVbmi() && WideSwitch().load(std::memory_order_relaxed);
}

#define AVX2 __attribute__((target("avx2")))

struct Rows {
    __m256i row[16];
};

AVX2 inline void LoadRows(const std::uint8_t* table, Rows& t)
{
    for (int k = 0; k < 16; ++k)
        t.row[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
}

AVX2 inline __m256i Lookup(const Rows& t, __m256i x)
{
    const __m256i bias = _mm256_set1_epi8(0x70);
    const __m256i step = _mm256_set1_epi8(16);
    __m256i even = _mm256_setzero_si256();
    __m256i odd = _mm256_setzero_si256();
    for (int k = 0; k < 16; k += 2) {
        even = _mm256_or_si256(even, _mm256_shuffle_epi8(t.row[k], _mm256_adds_epu8(x, bias)));
        x = _mm256_sub_epi8(x, step);
        odd = _mm256_or_si256(odd, _mm256_shuffle_epi8(t.row[k + 1], _mm256_adds_epu8(x, bias)));
        x = _mm256_sub_epi8(x, step);
    }
    return _mm256_or_si256(even, odd);
}

AVX2 inline __m256i Load(const std::uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Streaming store where allowed (the caller checked the alignment), else a plain one.
template <bool Streaming>
AVX2 inline void Store(std::uint8_t* p, __m256i v)
{
    if constexpr (Streaming)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Streaming stores are weakly ordered: fenced before the kernel returns, so
// that whatever runs next, on any thread, sees the pixels.
template <bool Streaming>
inline void Fence()
{
    if constexpr (Streaming)
        _mm_sfence();
}

AVX2 inline __m256i ReverseBytes(__m256i v)
{
    const __m256i lanes = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  //
                                           15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, lanes), 0x4E);
}

AVX2 inline __m256i ReverseWords(__m256i v)
{
    const __m256i lanes = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1,  //
                                           14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, lanes), 0x4E);
}

bool Aligned(const void* p)
{
    return (reinterpret_cast<std::uintptr_t>(p) & 31) == 0;
}

// ---- kernels, one instance per choice made once per call -------------------------

AVX2 std::uint64_t Lookup8Impl(const std::uint8_t* in, std::uint8_t* out, std::uint64_t n, const std::uint8_t* table)
{
    Rows t;
    LoadRows(table, t);
    std::uint64_t i = 0;
    for (; i + 32 <= n; i += 32)
        Store<false>(out + i, Lookup(t, Load(in + i)));
    return i;
}

template <bool Streaming, bool Rotate, bool Mapped>
AVX2 std::uint64_t Take8Impl(const std::uint8_t* src, std::uint8_t* frame, std::uint8_t* display, std::uint64_t n,
                             const std::uint8_t* table)
{
    Rows t;
    if constexpr (Mapped)
        LoadRows(table, t);
    std::uint64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = Rotate ? ReverseBytes(Load(src + (n - i - 32))) : Load(src + i);
        Store<Streaming>(frame + i, v);
        if constexpr (Mapped)
            Store<false>(display + i, Lookup(t, v));
        else
            Store<false>(display + i, v);
    }
    Fence<Streaming>();
    return i;
}

template <bool Streaming, bool Rotate, bool Mapped, bool Copy>
AVX2 std::uint64_t Take16Impl(const std::uint8_t* src, std::uint8_t* frame, std::uint8_t* display, std::uint64_t n,
                              const std::uint8_t* table)
{
    Rows t;
    if constexpr (Mapped)
        LoadRows(table, t);
    const __m256i low = _mm256_set1_epi16(0x00FF);
    std::uint64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i a, b;
        if constexpr (Rotate) {
            a = ReverseWords(Load(src + 2 * (n - i - 16)));
            b = ReverseWords(Load(src + 2 * (n - i - 32)));
        } else {
            a = Load(src + 2 * i);
            b = Load(src + 2 * i + 32);
        }
        if constexpr (Copy) {
            Store<Streaming>(frame + 2 * i, a);
            Store<Streaming>(frame + 2 * i + 32, b);
        }
        // 14-bit samples to their top eight bits (mod 256 for wider ones),
        // packed per 128-bit lane and put back in order.
        const __m256i da = _mm256_and_si256(_mm256_srli_epi16(a, 6), low);
        const __m256i db = _mm256_and_si256(_mm256_srli_epi16(b, 6), low);
        __m256i d = _mm256_permute4x64_epi64(_mm256_packus_epi16(da, db), 0xD8);
        if constexpr (Mapped)
            d = Lookup(t, d);
        Store<false>(display + i, d);
    }
    Fence<Streaming>();
    return i;
}

template <bool Streaming>
AVX2 std::uint64_t Shift16Impl(std::uint8_t* samples, std::uint64_t n, std::uint32_t shift)
{
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    std::uint64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_sll_epi16(Load(samples + 2 * i), count);
        const __m256i b = _mm256_sll_epi16(Load(samples + 2 * i + 32), count);
        Store<Streaming>(samples + 2 * i, a);
        Store<Streaming>(samples + 2 * i + 32, b);
    }
    Fence<Streaming>();
    return i;
}

// The floor of (a + b) / 2 per byte: the rounded-up average less the bit lost.
AVX2 inline __m256i FloorAverage(__m256i a, __m256i b)
{
    const __m256i one = _mm256_set1_epi8(1);
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), one));
}

template <int Method, bool First, bool Streaming, bool Commit>
AVX2 std::uint64_t Integrate8Impl(std::uint8_t* display, const std::uint8_t* sum, std::uint8_t* newSum,
                                  std::uint64_t n)
{
    std::uint64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = Load(sum + i);
        const __m256i c = Load(display + i);
        __m256i r;
        if constexpr (Method == 0)
            r = _mm256_adds_epu8(a, c);
        else if constexpr (Method == 1)
            r = First ? c : FloorAverage(a, c);
        else
            r = _mm256_max_epu8(a, First ? c : FloorAverage(a, c));
        // The display is read again at once (histogram, drawing): kept in the caches.
        Store<false>(display + i, r);
        if constexpr (Commit)
            Store<Streaming>(newSum + i, r);
    }
    Fence<Streaming>();
    return i;
}

template <int Method, bool First>
std::uint64_t Integrate8For(std::uint8_t* display, const std::uint8_t* sum, std::uint8_t* newSum, std::uint64_t n,
                            bool streaming)
{
    if (newSum == nullptr)
        return Integrate8Impl<Method, First, false, false>(display, sum, nullptr, n);
    if (streaming)
        return Integrate8Impl<Method, First, true, true>(display, sum, newSum, n);
    return Integrate8Impl<Method, First, false, true>(display, sum, newSum, n);
}

AVX2 std::uint64_t Gain8Impl(std::uint8_t* display, std::uint8_t* frame, std::uint64_t n, std::uint32_t gain)
{
    const __m256i g = _mm256_set1_epi16(static_cast<short>(gain));
    const __m256i top = _mm256_set1_epi16(255);
    const __m256i zero = _mm256_setzero_si256();
    std::uint64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i d = Load(display + i);
        // Products of at most 255 x 255 fit 16 bits unsigned; limited to
        // 255 before packing, which reads them as signed.
        const __m256i lo = _mm256_min_epu16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), g), top);
        const __m256i hi = _mm256_min_epu16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), g), top);
        const __m256i r = _mm256_packus_epi16(lo, hi);
        Store<false>(display + i, r);
        Store<false>(frame + i, r);
    }
    return i;
}

// The three-way interleave is left to the compiler, which turns it into
// byte shuffles and permutes when it may use AVX2.
AVX2 std::uint64_t Interleave3Impl(const std::uint8_t* __restrict r, const std::uint8_t* __restrict g,
                                   const std::uint8_t* __restrict b, std::uint8_t* __restrict out, std::uint64_t n)
{
    const std::uint64_t blocks = n / 32 * 32;
    for (std::uint64_t i = 0; i < blocks; ++i) {
        out[3 * i] = b[i];
        out[3 * i + 1] = g[i];
        out[3 * i + 2] = r[i];
    }
    return blocks;
}

// ---- 64-pixel forms of the table passes (AVX-512 VBMI) -----------------------------

#define VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

struct Quarters {
    __m512i q[4];  // table entries 0..63, 64..127, 128..191, 192..255
};

VBMI inline void LoadQuarters(const std::uint8_t* table, Quarters& t)
{
    for (int k = 0; k < 4; ++k)
        t.q[k] = _mm512_loadu_si512(table + 64 * k);
}

VBMI inline __m512i Lookup64(const Quarters& t, __m512i x)
{
    // Each permute reads the index's low seven bits over two quarters; the
    // top bit chooses between the halves.
    const __m512i low = _mm512_permutex2var_epi8(t.q[0], x, t.q[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.q[2], x, t.q[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

VBMI inline __m512i Load64(const std::uint8_t* p)
{
    return _mm512_loadu_si512(p);
}

template <bool Streaming>
VBMI inline void Store64(std::uint8_t* p, __m512i v)
{
    if constexpr (Streaming)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(p), v);
    else
        _mm512_storeu_si512(p, v);
}

VBMI inline __m512i ReverseBytes64(__m512i v)
{
    const __m512i order = _mm512_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                          21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
                                          40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58,
                                          59, 60, 61, 62, 63);
    return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, order, v);
}

VBMI inline __m512i ReverseWords64(__m512i v)
{
    const __m512i order = _mm512_set_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    return _mm512_maskz_permutexvar_epi16(~__mmask32{0}, order, v);
}

bool Aligned64(const void* p)
{
    return (reinterpret_cast<std::uintptr_t>(p) & 63) == 0;
}

VBMI std::uint64_t Lookup8Wide(const std::uint8_t* in, std::uint8_t* out, std::uint64_t n, const std::uint8_t* table)
{
    Quarters t;
    LoadQuarters(table, t);
    std::uint64_t i = 0;
    for (; i + 64 <= n; i += 64)
        Store64<false>(out + i, Lookup64(t, Load64(in + i)));
    return i;
}

template <bool Streaming, bool Rotate>
VBMI std::uint64_t Take8Wide(const std::uint8_t* src, std::uint8_t* frame, std::uint8_t* display, std::uint64_t n,
                             const std::uint8_t* table)
{
    Quarters t;
    LoadQuarters(table, t);
    std::uint64_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i v = Rotate ? ReverseBytes64(Load64(src + (n - i - 64))) : Load64(src + i);
        Store64<Streaming>(frame + i, v);
        Store64<false>(display + i, Lookup64(t, v));
    }
    Fence<Streaming>();
    return i;
}

template <bool Streaming, bool Rotate, bool Copy>
VBMI std::uint64_t Take16Wide(const std::uint8_t* src, std::uint8_t* frame, std::uint8_t* display, std::uint64_t n,
                              const std::uint8_t* table)
{
    Quarters t;
    LoadQuarters(table, t);
    // Byte k of the result is byte 2k of a:b, the low byte of sample k.
    const __m512i even = _mm512_set_epi8(126, 124, 122, 120, 118, 116, 114, 112, 110, 108, 106, 104, 102, 100, 98,
                                         96, 94, 92, 90, 88, 86, 84, 82, 80, 78, 76, 74, 72, 70, 68, 66, 64, 62, 60,
                                         58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28, 26, 24, 22,
                                         20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    std::uint64_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m512i a, b;
        if constexpr (Rotate) {
            a = ReverseWords64(Load64(src + 2 * (n - i - 32)));
            b = ReverseWords64(Load64(src + 2 * (n - i - 64)));
        } else {
            a = Load64(src + 2 * i);
            b = Load64(src + 2 * i + 64);
        }
        if constexpr (Copy) {
            Store64<Streaming>(frame + 2 * i, a);
            Store64<Streaming>(frame + 2 * i + 64, b);
        }
        // Each sample's bits 6..13 (mod 256 for wider ones): the low byte of
        // every sample shifted down, a's 32 then b's, picked in order.
        const __m512i d = _mm512_permutex2var_epi8(_mm512_srli_epi16(a, 6), even, _mm512_srli_epi16(b, 6));
        Store64<false>(display + i, Lookup64(t, d));
    }
    Fence<Streaming>();
    return i;
}

}  // namespace

bool Enabled()
{
    return ProcessorHasAvx2() && Switch().load(std::memory_order_relaxed);
}

void SetEnabled(bool on)
{
    Switch().store(on, std::memory_order_relaxed);
}

bool WideEnabled()
{
    return Enabled() && Wide();
}

void SetWideEnabled(bool on)
{
    WideSwitch().store(on, std::memory_order_relaxed);
}

std::uint64_t Lookup8(const std::uint8_t* in, std::uint8_t* out, std::uint64_t n, const std::uint8_t* table)
{
    if (Wide())
        return Lookup8Wide(in, out, n, table);
    return Lookup8Impl(in, out, n, table);
}

std::uint64_t Take8(const std::uint8_t* src, std::uint8_t* frame, std::uint8_t* display, std::uint64_t n,
                    bool rotate, const std::uint8_t* table, bool streaming)
{
    if (table != nullptr && Wide()) {
        if (streaming && Aligned64(frame))
            return rotate ? Take8Wide<true, true>(src, frame, display, n, table)
                          : Take8Wide<true, false>(src, frame, display, n, table);
        return rotate ? Take8Wide<false, true>(src, frame, display, n, table)
                      : Take8Wide<false, false>(src, frame, display, n, table);
    }
    const bool s = streaming && Aligned(frame);
    const bool m = table != nullptr;
    if (s) {
        if (rotate)
            return m ? Take8Impl<true, true, true>(src, frame, display, n, table)
                     : Take8Impl<true, true, false>(src, frame, display, n, table);
        return m ? Take8Impl<true, false, true>(src, frame, display, n, table)
                 : Take8Impl<true, false, false>(src, frame, display, n, table);
    }
    if (rotate)
        return m ? Take8Impl<false, true, true>(src, frame, display, n, table)
                 : Take8Impl<false, true, false>(src, frame, display, n, table);
    return m ? Take8Impl<false, false, true>(src, frame, display, n, table)
             : Take8Impl<false, false, false>(src, frame, display, n, table);
}

std::uint64_t Take16(const std::uint8_t* src, std::uint8_t* frame, std::uint8_t* display, std::uint64_t n,
                     bool rotate, const std::uint8_t* table, bool streaming)
{
    const bool m = table != nullptr;
    if (m && Wide()) {
        if (frame == nullptr)
            return Take16Wide<false, false, false>(src, nullptr, display, n, table);
        if (streaming && Aligned64(frame))
            return rotate ? Take16Wide<true, true, true>(src, frame, display, n, table)
                          : Take16Wide<true, false, true>(src, frame, display, n, table);
        return rotate ? Take16Wide<false, true, true>(src, frame, display, n, table)
                      : Take16Wide<false, false, true>(src, frame, display, n, table);
    }
    if (frame == nullptr) {
        // Conversion only, from the frame in place.
        return m ? Take16Impl<false, false, true, false>(src, nullptr, display, n, table)
                 : Take16Impl<false, false, false, false>(src, nullptr, display, n, table);
    }
    const bool s = streaming && Aligned(frame);
    if (s) {
        if (rotate)
            return m ? Take16Impl<true, true, true, true>(src, frame, display, n, table)
                     : Take16Impl<true, true, false, true>(src, frame, display, n, table);
        return m ? Take16Impl<true, false, true, true>(src, frame, display, n, table)
                 : Take16Impl<true, false, false, true>(src, frame, display, n, table);
    }
    if (rotate)
        return m ? Take16Impl<false, true, true, true>(src, frame, display, n, table)
                 : Take16Impl<false, true, false, true>(src, frame, display, n, table);
    return m ? Take16Impl<false, false, true, true>(src, frame, display, n, table)
             : Take16Impl<false, false, false, true>(src, frame, display, n, table);
}

std::uint64_t Shift16(std::uint8_t* samples, std::uint64_t n, std::uint32_t shift, bool streaming)
{
    if (streaming && Aligned(samples))
        return Shift16Impl<true>(samples, n, shift);
    return Shift16Impl<false>(samples, n, shift);
}

std::uint64_t Gain8(std::uint8_t* display, std::uint8_t* frame, std::uint64_t n, std::uint32_t gain)
{
    return Gain8Impl(display, frame, n, gain);
}

std::uint64_t Integrate8(int method, bool firstFrame, std::uint8_t* display, const std::uint8_t* sum,
                         std::uint8_t* newSum, std::uint64_t n, bool streaming)
{
    const bool s = streaming && newSum != nullptr && Aligned(newSum);
    switch (method) {
    case 1:
        return firstFrame ? Integrate8For<1, true>(display, sum, newSum, n, s)
                          : Integrate8For<1, false>(display, sum, newSum, n, s);
    case 2:
        return firstFrame ? Integrate8For<2, true>(display, sum, newSum, n, s)
                          : Integrate8For<2, false>(display, sum, newSum, n, s);
    default:
        return Integrate8For<0, false>(display, sum, newSum, n, s);
    }
}

std::uint64_t Interleave3(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b, std::uint8_t* out,
                          std::uint64_t n)
{
    return Interleave3Impl(r, g, b, out, n);
}

#else  // no x86: the plain loops do everything

bool Enabled()
{
    return false;
}
void SetEnabled(bool) {}
bool WideEnabled()
{
    return false;
}
void SetWideEnabled(bool) {}
std::uint64_t Lookup8(const std::uint8_t*, std::uint8_t*, std::uint64_t, const std::uint8_t*)
{
    return 0;
}
std::uint64_t Take8(const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint64_t, bool, const std::uint8_t*, bool)
{
    return 0;
}
std::uint64_t Take16(const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint64_t, bool, const std::uint8_t*, bool)
{
    return 0;
}
std::uint64_t Shift16(std::uint8_t*, std::uint64_t, std::uint32_t, bool)
{
    return 0;
}
std::uint64_t Gain8(std::uint8_t*, std::uint8_t*, std::uint64_t, std::uint32_t)
{
    return 0;
}
std::uint64_t Integrate8(int, bool, std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint64_t, bool)
{
    return 0;
}
std::uint64_t Interleave3(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint64_t)
{
    return 0;
}

#endif

}  // namespace PixelOps::vector
