/*
 * Renders the frames of the simulated cameras from one fixed synthetic scene. For each sensor and
 * binning a base image of scene values, stored as 16-bit numbers in units of 1/16384, is made once
 * and cached: the full-resolution base is painted, and binned bases are averaged from it. A frame
 * is drawn by a Drawing, which sends each region pixel through a lookup table built from the
 * exposure settings. It then lays a moving disc and the hot pixels over the result. Stamped frames
 * skip the scene and only fill the buffer, and the processor time spent painting and drawing is
 * summed for RenderCpuNs.
 */
#include "platform/xiapi/SimScene.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <time.h>

// 16-bit samples are copied into the caller's buffer byte for byte, so on this host the low byte
// comes first.
static_assert(std::endian::native == std::endian::little, "16-bit samples are stored in host order");

namespace camsim {

namespace {

// Base images hold scene values in units of 1/16384: up to 4x full scale.
constexpr double kBaseUnit = 16384.0;
// One table entry for every possible 16-bit base value, so any base value indexes a table
// directly.
constexpr int kLutSize = 65536;

// The negated test sends zero, negative and NaN values to 0. Values of about 4.0 and above
// saturate at 65535, and 0.5 becomes 8192.5 + rounding, which gives 8192.
std::uint16_t Encode(double scene)
{
    if (!(scene > 0.0))
        return 0;
    double v = scene * kBaseUnit + 0.5;
    return v >= 65535.0 ? std::uint16_t(65535) : static_cast<std::uint16_t>(v);
}

// Exact inverse of Encode up to its rounding: 8192 gives 0.5.
double Decode(std::uint16_t value)
{
    return value / kBaseUnit;
}

// A fixed mix of two coordinates into 32 bits, so the random texture is the same every time a base
// is painted.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y)
{
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// ---- Painting the scene -----------------------------------------------------

// Scene coordinates are centred and measured in sensor heights: py runs from
// -0.5 (top) to 0.5 (bottom), px from -A to A with A = width / (2 height).
struct Canvas {
    // Row-major base values, width x height.
    std::uint16_t* pixels;
    int width;
    int height;
    double halfWidth;

    // Example for a 4904 x 3280 sensor: A is about 0.7476, so x = 0 gives 0.5/3280 - 0.7476, just
    // inside the left edge.
    double Px(int x) const { return (x + 0.5) / height - halfWidth; }
    double Py(int y) const { return (y + 0.5) / height - 0.5; }

    // Calls f(px, py, x, y, value) for every pixel whose centre lies in the
    // box; f changes the scene value in place.
    template <class F>
    void Paint(double px0, double px1, double py0, double py1, F f)
    {
        // The index box is widened by floor and ceil, then clamped to the canvas. The exact centre
        // tests below decide which pixels belong, so a box partly off the canvas paints only the
        // part inside it.
        int x0 = std::max(0, static_cast<int>(std::floor((px0 + halfWidth) * height - 0.5)));
        int x1 = std::min(width - 1, static_cast<int>(std::ceil((px1 + halfWidth) * height - 0.5)));
        int y0 = std::max(0, static_cast<int>(std::floor((py0 + 0.5) * height - 0.5)));
        int y1 = std::min(height - 1, static_cast<int>(std::ceil((py1 + 0.5) * height - 0.5)));
        for (int y = y0; y <= y1; ++y) {
            double py = Py(y);
            if (py < py0 || py > py1)
                continue;
            std::uint16_t* row = pixels + std::size_t(y) * width;
            for (int x = x0; x <= x1; ++x) {
                double px = Px(x);
                if (px < px0 || px > px1)
                    continue;
                // Each pixel is decoded, changed and re-encoded. Painters that add (the lamp glow)
                // therefore build on earlier layers, and each pass rounds to 1/16384.
                double value = Decode(row[x]);
                f(px, py, x, y, value);
                row[x] = Encode(value);
            }
        }
    }
};

// Layers are painted in order, and later ones overwrite or add to earlier ones. Column positions
// and their squares are computed once per column, not once per pixel.
void PaintScene(Canvas& c)
{
    // Gradients with a soft vignette: brighter to the right and downwards.
    std::vector<double> colPx(c.width);
    std::vector<double> colPx2(c.width);
    for (int x = 0; x < c.width; ++x) {
        colPx[x] = c.Px(x);
        colPx2[x] = colPx[x] * colPx[x];
    }
    for (int y = 0; y < c.height; ++y) {
        double py = c.Py(y);
        // The 0.16 x halfWidth term cancels the column term at the left edge (px = -A). The level
        // there is 0.09 + 0.12 x (py + 0.5), so the gradient starts above zero on every row.
        double rowLevel = 0.09 + 0.12 * (py + 0.5) + 0.16 * c.halfWidth;
        double rowVignette = 1.0 - 0.35 * py * py;
        std::uint16_t* row = c.pixels + std::size_t(y) * c.width;
        for (int x = 0; x < c.width; ++x) {
            double level = rowLevel + 0.16 * colPx[x];
            row[x] = Encode(level * (rowVignette - 0.35 * colPx2[x]));
        }
    }

    // Grey-step wedge along the bottom: twelve patches with sharp edges.
    c.Paint(-0.60, 0.60, 0.34, 0.44, [](double px, double, int, int, double& v) {
        // px from -0.60 to 0.60 maps onto steps 0..11. The right edge would give 12, and the clamp
        // keeps it in step 11. Values run from 0.02 to 0.60.
        int step = std::clamp(static_cast<int>((px + 0.60) / 1.20 * 12.0), 0, 11);
        v = 0.02 + step * (0.58 / 11.0);
    });

    // Siemens star: 36 cycles, for focusing; dark rim.
    constexpr double starX = -0.38, starY = -0.12, starR = 0.17;
    // The box is padded by 0.005 so that the dark rim band, which reaches starR + 0.004, lies
    // inside it.
    c.Paint(starX - starR - 0.005, starX + starR + 0.005, starY - starR - 0.005, starY + starR + 0.005,
            [=](double px, double py, int, int, double& v) {
                double dx = px - starX, dy = py - starY;
                double r = std::sqrt(dx * dx + dy * dy);
                if (r > starR + 0.004)
                    return;
                if (r > starR) {
                    v = 0.02;
                    return;
                }
                // Near the centre the sectors are narrower than a pixel. At 3280 rows a radius of
                // 0.003 is about 10 pixels, with a circumference of about 62 pixels for 72
                // sectors, so this spot is painted flat.
                if (r < 0.003) {
                    v = 0.30;
                    return;
                }
                // sin(36 x angle) changes sign 72 times around the circle: 36 bright and 36 dark
                // sectors.
                v = std::sin(36.0 * std::atan2(dy, dx)) > 0.0 ? 0.55 : 0.06;
            });

    // Bar gratings from fine to coarse.
    const double periods[4] = {0.0015, 0.003, 0.006, 0.012};
    // Four strips 0.08 high with tops at -0.42, -0.32, -0.22 and -0.12. At 3280 rows the finest
    // period is about 4.9 pixels.
    for (int i = 0; i < 4; ++i) {
        double top = -0.42 + 0.10 * i;
        double period = periods[i];
        c.Paint(0.02, 0.50, top, top + 0.08, [=](double px, double, int, int, double& v) {
            double phase = (px - 0.02) / period;
            // The first half of each period is bright.
            v = phase - std::floor(phase) < 0.5 ? 0.50 : 0.08;
        });
    }

    // Fine random texture.
    c.Paint(-0.64, -0.46, 0.08, 0.28, [](double, double, int x, int y, double& v) {
        // The top 24 bits of the hash, scaled to [0, 1), give values from 0.12 up to 0.42.
        v = 0.12 + 0.30 * (Hash(std::uint32_t(x), std::uint32_t(y)) >> 8) / double(1u << 24);
    });

    // Target: a dark square holding a bright one, all edges sharp.
    c.Paint(0.10, 0.40, 0.02, 0.30, [](double, double, int, int, double& v) { v = 0.015; });
    c.Paint(0.18, 0.32, 0.09, 0.23, [](double, double, int, int, double& v) { v = 0.60; });

    // A lamp with a glow: saturates at ordinary settings, shows tone mapping.
    constexpr double lampX = 0.56, lampY = -0.30;
    // The core at radius 0.025 is set to 2.5, above full scale; the base can hold that because it
    // reaches 4x. Outside the core the Gaussian glow adds to whatever was painted beneath it.
    c.Paint(lampX - 0.20, lampX + 0.20, lampY - 0.20, lampY + 0.20, [=](double px, double py, int, int, double& v) {
        double dx = px - lampX, dy = py - lampY;
        double r2 = dx * dx + dy * dy;
        if (r2 < 0.025 * 0.025)
            v = 2.5;
        else
            v += 0.6 * std::exp(-r2 / (0.06 * 0.06));
    });

    // Small bright spots.
    const double spots[6][2] = {{-0.10, 0.00}, {0.62, 0.15}, {-0.60, -0.36}, {0.00, -0.45}, {-0.20, 0.25}, {0.45, 0.42}};
    for (const auto& s : spots) {
        double sx = s[0], sy = s[1];
        // A radius of 0.005 is about 16 pixels at 3280 rows. The value 1.8 lies above full scale,
        // so the spots saturate unless exposure or tone mapping bring them down.
        c.Paint(sx - 0.005, sx + 0.005, sy - 0.005, sy + 0.005, [=](double px, double py, int, int, double& v) {
            double dx = px - sx, dy = py - sy;
            if (dx * dx + dy * dy <= 0.005 * 0.005)
                v = 1.8;
        });
    }
}

// ---- Cached bases and tables ------------------------------------------------

// The bases are the largest blocks of the drawing: each lies in pages of
// its own, in 2 MB pages where the system offers them, so that painting one
// does not take a page fault every 4 KB.
struct PagesFree {
    // munmap needs the length of the mapping, so the deleter carries it.
    std::size_t bytes = 0;
    void operator()(std::uint16_t* p) const { ::munmap(p, bytes); }
};
using BasePixels = std::unique_ptr<std::uint16_t[], PagesFree>;

// An anonymous mapping starts zero-filled. A failed mapping becomes std::bad_alloc. The huge-page
// advice is only a hint: without it the block is used in ordinary pages.
BasePixels AllocateBase(std::size_t samples)
{
    const std::size_t bytes = samples * sizeof(std::uint16_t);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    ::madvise(p, bytes, MADV_HUGEPAGE);
    return BasePixels(static_cast<std::uint16_t*>(p), PagesFree{bytes});
}

// Keyed by (sensor, binning). Nothing here erases an entry, so a pointer returned by Base stays
// valid while the process runs.
struct BaseCache {
    std::mutex mutex;
    std::map<std::pair<int, int>, BasePixels> bases;
};

BaseCache& Bases()
{
    // Never destroyed, so the map and its mappings outlive static destruction.
    static BaseCache* cache = new BaseCache;  // kept for threads still drawing at exit
    return *cache;
}

// The caller must hold cache.mutex. For a binned base this function calls itself directly, not
// Base, because the std::mutex already held is not recursive.
const std::uint16_t* BaseLocked(BaseCache& cache, Sensor sensor, int binning)
{
    auto key = std::make_pair(static_cast<int>(sensor), binning);
    auto it = cache.bases.find(key);
    if (it != cache.bases.end())
        return it->second.get();
    Size2 size = BinnedSize(sensor, binning);
    BasePixels pixels = AllocateBase(std::size_t(size.width) * size.height);
    if (binning == 1) {
        Canvas canvas{pixels.get(), size.width, size.height, size.width / (2.0 * size.height)};
        PaintScene(canvas);
    } else {
        // BinnedSize truncates, so any full-resolution columns and rows beyond a whole number of
        // blocks are ignored.
        const std::uint16_t* full = BaseLocked(cache, sensor, 1);
        const int fullWidth = SensorSize(sensor).width;
        const std::uint32_t area = std::uint32_t(binning) * binning;
        for (int by = 0; by < size.height; ++by) {
            std::uint16_t* out = pixels.get() + std::size_t(by) * size.width;
            for (int bx = 0; bx < size.width; ++bx) {
                std::uint32_t sum = 0;
                for (int dy = 0; dy < binning; ++dy) {
                    const std::uint16_t* in = full + std::size_t(by * binning + dy) * fullWidth + std::size_t(bx) * binning;
                    for (int dx = 0; dx < binning; ++dx)
                        sum += in[dx];
                }
                // Rounded mean of the block. For binning 2, four values summing to 10 give (10 +
                // 2) / 4 = 3.
                out[bx] = static_cast<std::uint16_t>((sum + area / 2) / area);
            }
        }
    }
    const std::uint16_t* result = pixels.get();
    cache.bases.emplace(key, std::move(pixels));
    return result;
}

// Painting a missing base happens under the cache lock, so every other caller needing any base
// waits until it is done.
const std::uint16_t* Base(Sensor sensor, int binning)
{
    BaseCache& cache = Bases();
    std::lock_guard lock(cache.mutex);
    return BaseLocked(cache, sensor, binning);
}

// a = 2^(intensity/4), with intensity clamped to -8..8, so a lies in 0.25..4. t = 4 always maps to
// exactly 1. With intensity 0, t = 1 maps to 0.5 x 1.25 = 0.625, and the slope near zero is (1 +
// 4a)/4, above 1.
double ToneMap(double t, double intensity)
{
    // Highlight compression with a white point four times full scale: what
    // would saturate comes back below full scale, shadows lift slightly.
    constexpr double white = 4.0;
    double a = std::exp2(std::clamp(intensity, -8.0, 8.0) / 4.0);
    return t / (1.0 + a * t) * ((1.0 + a * white) / white);
}

// The order is tone map, clamp to [0, 1], gamma, scale to kFullScale, add blackLevel, then clamp
// again. A gamma that is zero, negative or not finite counts as 1. For example, t = 0.5 with gamma
// 1 and black level 0 gives half of kFullScale, rounded.
int Convert(double t, const Exposure& e)
{
    if (e.toneMapping)
        t = ToneMap(t, e.toneIntensity);
    t = std::clamp(t, 0.0, 1.0);
    double gamma = (e.gamma > 0.0 && std::isfinite(e.gamma)) ? e.gamma : 1.0;
    double out = t > 0.0 ? std::pow(t, gamma) * kFullScale : 0.0;
    long v = std::lround(out) + e.blackLevel;
    return static_cast<int>(std::clamp<long>(v, 0, kFullScale));
}

// Exposure time times linear gain: 20 dB gives x10 and 6 dB about x1.995. Negative or non-finite
// seconds give 0, which yields a frame at the black level. A non-finite gain counts as 0 dB.
double Scale(const Exposure& e)
{
    double seconds = std::isfinite(e.seconds) ? std::max(0.0, e.seconds) : 0.0;
    double gain = std::isfinite(e.gainDb) ? e.gainDb : 0.0;
    return seconds * std::pow(10.0, gain / 20.0);
}

// Conversion tables for one set of camera settings, indexed by base value:
// the 14-bit sample, and the 8-bit one (sample >> 6).
struct Lut {
    std::vector<std::uint16_t> wide = std::vector<std::uint16_t>(kLutSize);
    std::vector<std::uint8_t> narrow = std::vector<std::uint8_t>(kLutSize);
};

// Six tables are kept, and the oldest inserted entry is dropped first; a hit does not reorder. The
// mutex and cache are never destroyed, like the bases. A frame holds its table through the shared
// pointer, so it survives being evicted mid-frame.
std::shared_ptr<const Lut> LutFor(const Exposure& e)
{
    static std::mutex& mutex = *new std::mutex;
    static auto& cache = *new std::vector<std::pair<Exposure, std::shared_ptr<const Lut>>>;
    {
        std::lock_guard lock(mutex);
        for (auto& entry : cache)
            if (entry.first == e)
                return entry.second;
    }
    // The 65536-entry table is built outside the lock, so other frames are not held up while it is
    // computed.
    auto lut = std::make_shared<Lut>();
    const double scale = Scale(e);
    for (int b = 0; b < kLutSize; ++b) {
        const int v = Convert(Decode(static_cast<std::uint16_t>(b)) * scale, e);
        lut->wide[b] = static_cast<std::uint16_t>(v);
        lut->narrow[b] = static_cast<std::uint8_t>(v >> 6);
    }
    std::lock_guard lock(mutex);
    if (cache.size() >= 6)
        cache.erase(cache.begin());
    cache.emplace_back(e, lut);
    return lut;
}

// Output positions along one axis that show region coordinates r0..r1.
struct AxisMap {
    int length;  // region length
    int step;
    bool reverse;
    int Region(int i) const { return reverse ? length - 1 - i * step : i * step; }
    // Output index range [i0, i1] covering region range [r0, r1].
    void Range(int r0, int r1, int count, int& i0, int& i1) const
    {
        r0 = std::max(r0, 0);
        r1 = std::min(r1, length - 1);
        if (r0 > r1) {
            i0 = 0;
            i1 = -1;
            return;
        }
        // Example: length 10, step 3, r0 = 2, r1 = 7 gives a = 2 and b = 7, so i0 = 1 and i1 = 2.
        // Those outputs show region 3 and 6, or 6 and 3 when reversed, since Region(1) = 9 - 3.
        int a = reverse ? length - 1 - r1 : r0;
        int b = reverse ? length - 1 - r0 : r1;
        i0 = (a + step - 1) / step;
        i1 = std::min(b / step, count - 1);
    }
};


// One frame being drawn: the region, the tables and the moving disc.
class Drawing {
public:
    // Keeps a reference to the job, so the job must outlive the Drawing. Fetching the base may
    // block while it is painted, or paint it here.
    explicit Drawing(const RenderJob& job)
        : job_(job),
          outW_(OutputWidth(job)),
          outH_(OutputHeight(job)),
          step_(std::max(1, job.step)),
          binning_(std::max(1, job.binning)),
          bs_(BinnedSize(job.sensor, binning_)),
          base_(Base(job.sensor, binning_)),
          lut_(LutFor(job.exposure)),
          ax_{job.width, step_, job.rotate180},
          ay_{job.height, step_, job.rotate180},
          wide_(job.bytesPerSample == 2),
          keep_(job.eightBitData ? 0x3FC0 : 0x3FFF),
          shift_(job.msbAligned ? 2 : 0)
    {
        const Size2 sensor = SensorSize(job.sensor);
        halfWidth_ = sensor.width / (2.0 * sensor.height);
        // Binned pixels per sensor height; the scene's unit of length is one sensor height.
        pxPerUnit_ = double(sensor.height) / binning_;
        // A slow Lissajous path about the centre, in sensor heights.
        const double t = job.frameTimeUs / 1e6;
        // Periods of 47 s and 31 s, amplitudes 0.42 and 0.25 sensor heights. The position depends
        // only on frameTimeUs, so the same time always gives the same frame.
        discX_ = 0.42 * std::sin(2.0 * std::numbers::pi * t / 47.0);
        discY_ = 0.25 * std::sin(2.0 * std::numbers::pi * t / 31.0 + 1.0);
    }

    // The scene through the settings' table, and the hot pixels.
    void DrawStill(std::uint8_t* dst) const
    {
        const std::uint8_t* narrow = lut_->narrow.data();
        const std::uint16_t* wideLut = lut_->wide.data();
        for (int j = 0; j < outH_; ++j) {
            // The region row in the binned base. It is mirrored and subsampled by ay_, then offset
            // by the region origin.
            const std::uint16_t* row = base_ + std::size_t(job_.y0 + ay_.Region(j)) * bs_.width + job_.x0;
            const std::uint16_t* last = row + job_.width - 1;
            if (!wide_) {
                std::uint8_t* out = dst + std::size_t(j) * outW_;
                // Three loops of one look-up each: straight, mirrored with step 1 (read backwards
                // from the row's last pixel), and the general mapping through AxisMap.
                if (step_ == 1 && !job_.rotate180) {
                    for (int i = 0; i < outW_; ++i)
                        out[i] = narrow[row[i]];
                } else if (step_ == 1) {
                    for (int i = 0; i < outW_; ++i)
                        out[i] = narrow[*(last - i)];
                } else {
                    for (int i = 0; i < outW_; ++i)
                        out[i] = narrow[row[ax_.Region(i)]];
                }
            } else {
                // Byte copies: the caller's buffer need not be aligned for words.
                std::uint8_t* out = dst + std::size_t(j) * outW_ * 2;
                auto store = [&](int i, std::uint16_t b) {
                    const std::uint16_t v = static_cast<std::uint16_t>((wideLut[b] & keep_) << shift_);
                    std::memcpy(out + 2 * std::size_t(i), &v, 2);
                };
                if (step_ == 1 && !job_.rotate180) {
                    for (int i = 0; i < outW_; ++i)
                        store(i, row[i]);
                } else if (step_ == 1) {
                    for (int i = 0; i < outW_; ++i)
                        store(i, *(last - i));
                } else {
                    for (int i = 0; i < outW_; ++i)
                        store(i, row[ax_.Region(i)]);
                }
            }
        }
        // Hot pixels are drawn after the scene, from the unconverted base value plus their signal.
        // DrawDisc must run afterwards, because it covers them and adds again those that lie
        // inside the disc.
        if (!job_.hotPixels)
            return;
        for (const HotPixel& p : HotPixels(job_.sensor)) {
            int i, j;
            if (HotPosition(p, i, j))
                Put(dst, i, j, Plus(BaseAt(p), p));
        }
    }

    // The moving disc: a grey face with a dark rim, under the hot pixels.
    void DrawDisc(std::uint8_t* dst) const
    {
        // Scene coordinates to region pixel coordinates; the inverse of the mapping used in
        // DiscAt.
        auto toRegionX = [&](double px) { return (px + halfWidth_) * pxPerUnit_ - 0.5 - job_.x0; };
        auto toRegionY = [&](double py) { return (py + 0.5) * pxPerUnit_ - 0.5 - job_.y0; };
        int i0, i1, j0, j1;
        // The disc's bounding box in region coordinates becomes an output index range. DiscAt then
        // makes the exact circle test, pixel by pixel.
        ax_.Range(static_cast<int>(std::floor(toRegionX(discX_ - kDiscR))),
                  static_cast<int>(std::ceil(toRegionX(discX_ + kDiscR))), outW_, i0, i1);
        ay_.Range(static_cast<int>(std::floor(toRegionY(discY_ - kDiscR))),
                  static_cast<int>(std::ceil(toRegionY(discY_ + kDiscR))), outH_, j0, j1);
        for (int j = j0; j <= j1; ++j) {
            for (int i = i0; i <= i1; ++i) {
                const std::uint16_t* value = DiscAt(ax_.Region(i), ay_.Region(j));
                if (value)
                    Put(dst, i, j, *value);
            }
        }
        if (!job_.hotPixels || i0 > i1 || j0 > j1)
            return;
        for (const HotPixel& p : HotPixels(job_.sensor)) {
            int i, j;
            if (!HotPosition(p, i, j) || i < i0 || i > i1 || j < j0 || j > j1)
                continue;
            if (const std::uint16_t* value = DiscAt(ax_.Region(i), ay_.Region(j)))
                Put(dst, i, j, Plus(*value, p));
        }
    }

private:
    // Disc radius in sensor heights; the rim is the outer 0.005 of it.
    static constexpr double kDiscR = 0.04;

    // Converts one base value through the same table as DrawStill and writes it at output position
    // (i, j).
    void Put(std::uint8_t* dst, int i, int j, std::uint16_t baseValue) const
    {
        if (!wide_) {
            dst[std::size_t(j) * outW_ + i] = lut_->narrow[baseValue];
        } else {
            const std::uint16_t v = static_cast<std::uint16_t>((lut_->wide[baseValue] & keep_) << shift_);
            std::memcpy(dst + (std::size_t(j) * outW_ + i) * 2, &v, 2);
        }
    }

    // The disc's base value at a region pixel, or null outside the disc.
    const std::uint16_t* DiscAt(int rx, int ry) const
    {
        // Encoded once. The returned pointer refers to these statics, so it stays valid after the
        // call.
        static const std::uint16_t face = Encode(0.42), rim = Encode(0.03);
        const double px = (job_.x0 + rx + 0.5) / pxPerUnit_ - halfWidth_;
        const double py = (job_.y0 + ry + 0.5) / pxPerUnit_ - 0.5;
        const double dx = px - discX_, dy = py - discY_;
        const double r2 = dx * dx + dy * dy;
        if (r2 > kDiscR * kDiscR)
            return nullptr;
        return r2 > (kDiscR - 0.005) * (kDiscR - 0.005) ? &rim : &face;
    }

    // Where a hot pixel shows in the frame, if it does.
    bool HotPosition(const HotPixel& p, int& i, int& j) const
    {
        // Hot pixels are placed in full-sensor coordinates. Dividing by the binning finds the
        // binned pixel, and pixels in the truncated edge beyond the binned size do not show.
        const int bx = p.x / binning_, by = p.y / binning_;
        if (bx >= bs_.width || by >= bs_.height)
            return false;
        const int rx = bx - job_.x0, ry = by - job_.y0;
        if (rx < 0 || ry < 0 || rx >= job_.width || ry >= job_.height)
            return false;
        const int ox = job_.rotate180 ? job_.width - 1 - rx : rx;
        const int oy = job_.rotate180 ? job_.height - 1 - ry : ry;
        // Only pixels on the sampling grid appear. Example: x = 101, binning 2 gives 50; with x0 =
        // 10 that is rx = 40, and with step 4 it gives i = 10.
        if (ox % step_ != 0 || oy % step_ != 0)
            return false;
        i = ox / step_;
        j = oy / step_;
        return true;
    }

    std::uint16_t BaseAt(const HotPixel& p) const
    {
        return base_[std::size_t(p.y / binning_) * bs_.width + p.x / binning_];
    }

    // A hot pixel adds its signal to its share of the binned pixel.
    std::uint16_t Plus(std::uint16_t value, const HotPixel& p) const
    {
        // The strength is in scene units, spread over the binned area: with binning 2 a quarter of
        // it is added. The sum is capped at 65535.
        const double sum = value + p.strength * kBaseUnit / (double(binning_) * binning_);
        return static_cast<std::uint16_t>(std::min(65535.0, sum));
    }

    const RenderJob& job_;
    int outW_;
    int outH_;
    int step_;
    int binning_;
    Size2 bs_;
    const std::uint16_t* base_;
    std::shared_ptr<const Lut> lut_;
    AxisMap ax_;
    AxisMap ay_;
    bool wide_;
    std::uint16_t keep_;
    int shift_;
    double halfWidth_ = 0;
    double pxPerUnit_ = 0;
    double discX_ = 0;
    double discY_ = 0;
};

}  // namespace

// ---- Public -----------------------------------------------------------------

Size2 SensorSize(Sensor sensor)
{
    switch (sensor) {
    case Sensor::Ximea:
        return {4904, 3280};
    case Sensor::TisLarge:
        return {5472, 3648};
    case Sensor::TisSmall:
        return {1280, 960};
    }
    // Reached only for a value outside the enumeration: a zero size.
    return {};
}

Size2 BinnedSize(Sensor sensor, int binning)
{
    Size2 s = SensorSize(sensor);
    binning = std::max(1, binning);
    // Truncates: 4904 / 3 = 1634, which drops two sensor columns.
    return {s.width / binning, s.height / binning};
}

int OutputWidth(const RenderJob& job)
{
    int step = std::max(1, job.step);
    // Rounds up: width 10 with step 3 gives 4 output columns.
    return job.width <= 0 ? 0 : (job.width + step - 1) / step;
}

int OutputHeight(const RenderJob& job)
{
    int step = std::max(1, job.step);
    return job.height <= 0 ? 0 : (job.height + step - 1) / step;
}

std::size_t FrameBytes(const RenderJob& job)
{
    return std::size_t(OutputWidth(job)) * OutputHeight(job) * (job.bytesPerSample == 2 ? 2 : 1);
}

// The same conversion as the tables, but without first rounding the scene value to 1/16384, so it
// can differ from a drawn sample by that rounding.
int SampleFor(double sceneValue, const Exposure& exposure)
{
    return Convert(sceneValue * Scale(exposure), exposure);
}

const std::vector<HotPixel>& HotPixels(Sensor sensor)
{
    auto make = [](Sensor s, std::uint64_t seed) {
        Size2 size = SensorSize(s);
        std::vector<HotPixel> pixels;
        std::uint64_t x = seed;
        auto next = [&x] {
            // A fixed 64-bit linear congruential generator with a fixed seed per sensor, so the
            // hot pixels are the same in every run. The upper 31 bits are used, and two hot pixels
            // may fall on the same place.
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<std::uint32_t>(x >> 33);
        };
        for (int i = 0; i < 160; ++i) {
            HotPixel p;
            p.x = static_cast<int>(next() % std::uint32_t(size.width));
            p.y = static_cast<int>(next() % std::uint32_t(size.height));
            // Strength runs from 0.15 up to 0.15 + 2.35 x 0.999, about 2.50, in scene units.
            p.strength = 0.15f + 2.35f * static_cast<float>(next() % 1000) / 1000.0f;
            pixels.push_back(p);
        }
        return pixels;
    };
    // Built on first use and never destroyed.
    static const auto* ximea = new std::vector<HotPixel>(make(Sensor::Ximea, 0x5eed0001));
    static const auto* large = new std::vector<HotPixel>(make(Sensor::TisLarge, 0x5eed0002));
    static const auto* small = new std::vector<HotPixel>(make(Sensor::TisSmall, 0x5eed0003));
    switch (sensor) {
    case Sensor::Ximea:
        return *ximea;
    case Sensor::TisLarge:
        return *large;
    case Sensor::TisSmall:
        return *small;
    }
    return *ximea;
}

namespace {

// Only a running total, so relaxed ordering is enough.
std::atomic<std::uint64_t> renderCpuNs{0};

std::uint64_t ThreadCpuNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
}

// Adds the processor time of the drawing thread from here to the end of
// the scope to the count.
class RenderClock {
public:
    RenderClock() : start_(ThreadCpuNs()) {}
    // Measures this thread's processor time only, so time spent waiting on the base lock is not
    // counted.
    ~RenderClock() { renderCpuNs.fetch_add(ThreadCpuNs() - start_, std::memory_order_relaxed); }
    RenderClock(const RenderClock&) = delete;
    RenderClock& operator=(const RenderClock&) = delete;

private:
    std::uint64_t start_;
};

}  // namespace

void PrepareScene(Sensor sensor)
{
    // The painters are joined when the process ends, like every thread of
    // the station: one still painting then is waited for.
    struct Painters {
        std::mutex mutex;
        std::thread threads[3];
        ~Painters()
        {
            for (std::thread& t : threads)
                if (t.joinable())
                    t.join();
        }
    };
    static Painters painters;
    // One painter slot per sensor. An index beyond the slots is ignored, and a slot that already
    // has a thread returns at once, so each sensor's full base is prepared at most once. Binned
    // bases are still made on first use.
    const auto index = static_cast<std::size_t>(sensor);
    std::lock_guard lock(painters.mutex);
    if (index >= std::size(painters.threads) || painters.threads[index].joinable())
        return;
    // A frame that needs the base meanwhile waits for it at the bases' lock.
    painters.threads[index] = std::thread([sensor] {
        const RenderClock clock;
        // Only the full-resolution base is painted here; binned bases are averaged from it when a
        // frame first needs them.
        Base(sensor, 1);
    });
}

std::uint64_t RenderCpuNs()
{
    return renderCpuNs.load(std::memory_order_relaxed);
}

std::vector<MemoryBlock> MemoryBlocks()
{
    std::vector<MemoryBlock> blocks;
    {
        BaseCache& cache = Bases();
        std::lock_guard lock(cache.mutex);
        // Lists each cached base with its size, two bytes per sample, copied out while the lock is
        // held.
        for (const auto& [key, pixels] : cache.bases) {
            const Size2 size = BinnedSize(static_cast<Sensor>(key.first), key.second);
            blocks.push_back({"scene base " + std::to_string(size.width) + "x" + std::to_string(size.height),
                              pixels.get(), std::size_t(size.width) * std::size_t(size.height) * 2});
        }
    }
    return blocks;
}

void RenderFrame(const RenderJob& job, std::uint8_t* dst)
{
    const RenderClock clock;
    const int outW = OutputWidth(job);
    const int outH = OutputHeight(job);
    // An empty region or a null buffer writes nothing.
    if (outW == 0 || outH == 0 || dst == nullptr)
        return;
    const std::size_t bytes = FrameBytes(job);

    if (job.stamp) {
        if (job.bytesPerSample != 2) {
            // Eight-bit frames are filled with the stamp's low byte. Sixteen-bit frames keep the
            // top 14 bits when msbAligned and the low 14 bits otherwise.
            std::memset(dst, static_cast<int>(*job.stamp & 0xFFu), bytes);
        } else {
            const std::uint16_t v = static_cast<std::uint16_t>(*job.stamp & (job.msbAligned ? 0xFFFCu : 0x3FFFu));
            // The sample once, then ever larger copies of what is filled.
            std::size_t filled = std::min<std::size_t>(bytes, 2);
            std::memcpy(dst, &v, filled);
            while (filled < bytes) {
                // Each copy doubles the filled part (2, 4, 8, ... bytes), so a frame takes only
                // logarithmically many copies.
                const std::size_t n = std::min(filled, bytes - filled);
                std::memcpy(dst + filled, dst, n);
                filled += n;
            }
        }
        return;
    }

    const Size2 bs = BinnedSize(job.sensor, std::max(1, job.binning));
    // A region outside the binned sensor gives an all-zero frame instead of reading beyond the
    // base.
    if (job.x0 < 0 || job.y0 < 0 || job.x0 + job.width > bs.width || job.y0 + job.height > bs.height) {
        std::memset(dst, 0, bytes);
        return;
    }
    // Every frame is drawn whole from the scene: one table look-up per
    // pixel, at memory speed. A copy of the still part kept for the next
    // frame would save little time and cost a frame's worth of memory.
    const Drawing frame(job);
    // The still part must come first: DrawDisc overwrites it and puts back the hot pixels on the
    // disc.
    frame.DrawStill(dst);
    frame.DrawDisc(dst);
}

}  // namespace camsim
