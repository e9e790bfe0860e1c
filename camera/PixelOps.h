#pragma once
// Pixel kernels of the live view and of saving: plain functions over frame
// buffers, free of windows, so that the main window's members, the save path,
// the tests and the benchmarks all run the same code.
//
// Every function that writes a buffer is told that buffer's capacity. A count
// larger than the capacity makes the function do nothing and return false; it
// never clips. Counts are 64-bit so that width x height x bytes cannot wrap
// past a bound.
//
// 16-bit samples are little-endian words holding 14-bit data; buffers need no
// particular alignment.
#include <cstdint>
#include <span>

namespace PixelOps {

// Capacities of the main window's buffers: the largest sensor frame is
// 5472 x 3648 = 19,961,856 samples.
inline constexpr std::uint64_t kFrameBufferCapacity = 64'340'480;   // GrabBuffer, FrameBuffer
inline constexpr std::uint64_t kDisplayBufferCapacity = 19'961'856; // DisplayBuffer, one byte per sample

// Bytes of a frame: width x height x (bitDepth / 8), formed in 64 bits.
std::uint64_t FrameByteCount(std::uint32_t width, std::uint32_t height, std::uint32_t bitDepth);

// The gamma slider's value as the gamma functions use it: exactly 0.0 would
// flatten every curve, so it stands for 1e-5.
float EffectiveGamma(float sliderValue);

// --- gamma -------------------------------------------------------------------

// 8-bit display gamma table (GammaLUT). For i = 0..255 with single-precision
// top = 255^g, base = 8^g, k = 247 / (top - base), t = max(i^g - base, 0):
// entry = min(trunc(t x k) + 8, 255); entries 0..7 are then set to 0..7.
// g = 1 gives the identity. `gamma` passes through EffectiveGamma.
void BuildGammaLUT(float gamma, std::span<std::uint32_t, 256> lut);

// The 16-bit gamma curve of a processed save as a table over every 16-bit
// input v: v <= 512 stays; above, with single-precision top = 16383^g,
// base = 512^g, k = 15871 / (top - base), t = max(v^g - base, 0):
// min(trunc(t x k) + 512, 16383). `gamma` passes through EffectiveGamma.
void BuildGamma16Table(float gamma, std::span<std::uint16_t, 65536> table);

// ApplyGamma16: the curve above, in place, over byteCount / 2 samples.
// The first form builds the table itself; the second reuses a built one.
bool ApplyGamma16(float gamma, std::uint8_t* samples, std::uint64_t byteCount, std::uint64_t capacity);
bool ApplyGamma16Table(std::span<const std::uint16_t, 65536> table, std::uint8_t* samples,
                       std::uint64_t byteCount, std::uint64_t capacity);

// ShiftSamples16: every sample shifted left by `shift` bits, keeping the low
// 16 bits (a shift of 16 or more clears it). In place over byteCount / 2 samples.
bool ShiftSamples16(std::uint8_t* samples, std::uint64_t byteCount, std::uint32_t shift, std::uint64_t capacity);

// Convert16To8HighByte: byte k of the buffer := high byte of sample k, in place,
// for byteCount / 2 samples (the first half of the buffer holds the result).
bool Convert16To8HighByte(std::uint8_t* buffer, std::uint64_t byteCount, std::uint64_t capacity);

// --- live view ---------------------------------------------------------------

// Bounded frame copy: byteCount bytes from src to dst, or nothing at all when
// byteCount exceeds either buffer.
bool CopyFrame(std::uint8_t* dst, std::uint64_t dstCapacity, const std::uint8_t* src, std::uint64_t srcCapacity,
               std::uint64_t byteCount);

// 180-degree turn in place: reverses the order of the samples in the first
// byteCount bytes. Bit depth 16 reverses 2-byte samples (a trailing odd byte
// stays), every other depth reverses bytes.
bool RotateFrame180(std::uint8_t* frame, std::uint64_t byteCount, std::uint32_t bitDepth, std::uint64_t capacity);

// ConvertToDisplay8: frame -> display bytes.
//  - byteCount above frameCapacity: nothing.
//  - bitDepth 8: byteCount display bytes, each lut[frame byte] (low 8 bits of
//    the entry) when useLUT, else the frame byte.
//  - bitDepth 16: byteCount / 2 display bytes from the little-endian samples s:
//    d = s >> 6 (14-bit data to 8 bits), then lut[d mod 256] when useLUT,
//    else d mod 256.
//  - the bytes to write above displayCapacity, or any other bit depth: nothing.
bool ConvertToDisplay8(const std::uint8_t* frame, std::uint64_t frameCapacity, std::uint64_t byteCount,
                       std::uint32_t bitDepth, bool useLUT, std::span<const std::uint32_t, 256> lut,
                       std::uint8_t* display, std::uint64_t displayCapacity);

// TakeFrame: the live view's pass over a new frame in one sweep, with the
// results of CopyFrame(frame <- src, byteCount), then, when `rotate`,
// RotateFrame180(frame, byteCount, bitDepth), then ConvertToDisplay8(frame,
// byteCount, bitDepth, useLUT, lut, display). All or nothing: whenever one of
// those would refuse (a count above a capacity, a bit depth other than 8 or
// 16) nothing is written and the result is false. src, frame and display are
// three distinct buffers.
bool TakeFrame(const std::uint8_t* src, std::uint64_t srcCapacity, std::uint8_t* frame, std::uint64_t frameCapacity,
               std::uint64_t byteCount, std::uint32_t bitDepth, bool rotate, bool useLUT,
               std::span<const std::uint32_t, 256> lut, std::uint8_t* display, std::uint64_t displayCapacity);

// Brightness multiplier of the Imaging Source path: for gain above 1 every
// display byte d of the first `count` becomes min(gain x d, 255), and the same
// value goes to the frame byte at the same index (display and frame are two
// distinct buffers). gain <= 1 changes nothing.
bool ApplyDisplayGain(std::int32_t gain, std::uint8_t* display, std::uint64_t displayCapacity, std::uint8_t* frame,
                      std::uint64_t frameCapacity, std::uint64_t count);

// --- integration -------------------------------------------------------------

// The integration methods by the index of the method list: 1 "Average",
// 2 "Average (Positive Only)"; every other index, 0 "Sum" and -1 (typed text,
// nothing selected) alike, sums.
enum class IntegrationMethod : std::uint8_t { Sum = 0, Average = 1, AveragePositive = 2 };
IntegrationMethod IntegrationMethodForIndex(std::int32_t index);

// IntegrateFrame8: one display frame into the accumulator. For each pixel i
// below `count`, with a = sum[i], c = display[i] x gain and s = a + c:
//   Sum              r = s
//   Average          r = c for the first frame, else s >> 1 (rounded down):
//                    a running average in which each new frame weighs one half
//   AveragePositive  r = the larger of a and Average's r: never below a
// and r limited to 0..255 (a negative gain cannot wrap it). r goes to
// display[i] and, unless newSum is null, to newSum[i]; newSum may be `sum`
// itself or a buffer of its own, which then keeps `sum` as it was (the undo
// copy costs nothing). A count above displayCapacity or sumCapacity (the
// capacity of `sum` and of `newSum`) does nothing and returns false.
bool IntegrateFrame8(IntegrationMethod method, bool firstFrame, std::int32_t gain, std::uint8_t* display,
                     std::uint64_t displayCapacity, const std::uint8_t* sum, std::uint8_t* newSum,
                     std::uint64_t sumCapacity, std::uint64_t count);

// --- colour composites ------------------------------------------------------

// A colour channel's gain as a table: entry d = d x gain / 100, exactly
// (truncated), at most 255; the gain is taken within 0..255 percent first.
// Gain 100 gives the identity.
void BuildChannelGainTable(std::int32_t gainPercent, std::span<std::uint8_t, 256> table);

// One channel of a colour composite from an 8-bit frame: for each of
// `count` pixels v = table[frame[i]] goes back into frame[i] and into
// plane[i]. A count that a buffer cannot hold does nothing and returns false.
bool StoreColorPlane(std::span<const std::uint8_t, 256> table, std::uint8_t* frame, std::uint64_t frameCapacity,
                     std::uint8_t* plane, std::uint64_t planeCapacity, std::uint64_t count);

// The composite of three planes: 3 bytes per pixel in blue, green, red
// order, `count` pixels. A count that a buffer cannot hold does nothing
// and returns false.
bool InterleaveColorPlanes(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                           std::uint64_t planeCapacity, std::uint8_t* composite, std::uint64_t compositeCapacity,
                           std::uint64_t count);

// --- palettes ----------------------------------------------------------------

struct PaletteColor {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    bool operator==(const PaletteColor&) const = default;
};

// With v = i x 255 / 256 (integer division, 0..254):
// grey palette entry i = (v, v, v).
void BuildGreyPaletteEntries(std::span<PaletteColor, 256> entries);

// Exposure-highlight palette for limits low L and high H (SetExposureHighlightLimits),
// channel by channel:
//   red   = 0 when i < L, (v + 192) mod 256 when i > H, else v;
//   green = v when L <= i <= H, else 0;
//   blue  = 0 when i > H, (v + 96) mod 256 when i < L, else v.
// With L <= H: a blue ramp below L, grey from L to H (a limit itself is grey),
// a red ramp above H. With L > H an index both below L and above H is black.
// A limit outside 0..255 returns false and leaves `entries` untouched.
bool BuildHighlightPaletteEntries(std::int32_t low, std::int32_t high, std::span<PaletteColor, 256> entries);

// --- zoom and readout --------------------------------------------------------

enum : std::int32_t { kZoom25 = 0, kZoom50 = 1, kZoom100 = 2, kZoom200 = 3, kZoomFit = 4 };

struct ViewSize {
    bool Valid = false;        // false: nothing to show, keep the view as it is
    std::uint32_t Width = 0;   // shown size of the image control
    std::uint32_t Height = 0;
    double Scale = 0.0;        // shown size / image size
    double ViewScale = 0.0;    // what the pixel readout divides by (Scale / resolution mode when fitted)
};

// Size of the shown image for a zoom mode (0 25 %, 1 50 %, 2 100 %, 3 200 %,
// 4 fit to the client area). Fit: when W x ch > H x cw the width limits,
// Scale = cw / W and the shown size is cw x trunc(H x cw / W); else
// Scale = ch / H and the shown size is trunc(W x ch / H) x ch; ViewScale =
// Scale / resolutionMode. The quotients are taken exactly, so a 5472 x 3648
// frame in 1100 x 600 shows 900 x 600. Fixed zooms: W >> 2 x H >> 2,
// W >> 1 x H >> 1, W x H, 2W x 2H. An image with no pixels, an empty client
// area when fitting, a resolution mode of 0 or an unknown zoom mode give
// Valid = false.
ViewSize ComputeViewSize(std::int32_t zoomMode, std::uint32_t imageWidth, std::uint32_t imageHeight,
                         std::uint32_t clientWidth, std::uint32_t clientHeight, std::uint32_t resolutionMode);

struct ReadoutPosition {
    bool Valid = false;  // false: no pixel to read (empty bitmap or no usable scale)
    std::uint32_t X = 0;
    std::uint32_t Y = 0;
};

// Pixel under the pointer at (viewX, viewY) of the image control:
// x = trunc(viewX / viewScale + 0.5), y likewise, each clamped to the bitmap.
ReadoutPosition MapReadoutPosition(std::int32_t viewX, std::int32_t viewY, double viewScale,
                                   std::uint32_t bitmapWidth, std::uint32_t bitmapHeight);

}  // namespace PixelOps
