#pragma once
// The one scene every simulated camera looks at, and the frames made from it.
//
// The scene is fixed in sensor coordinates: gradients, a grey-step wedge,
// a Siemens star and bar gratings for focusing, a fine texture, a target
// with sharp edges, a lamp with a glow and a few small bright spots, and one
// slowly moving disc. Scene values are in units of full scale at 1 s and
// 0 dB: a sample is scene x exposure (s) x 10^(gain dB / 20), tone-mapped
// when asked, clipped at full scale, then raised to the gamma and delivered
// as 14 bits (16383). At 0.1 s and 20 dB the scene lies between about 5 %
// and 60 % of full scale and only the lamp and the spots saturate.
//
// Speed: each sensor's scene is painted once (lazily) into a 16-bit base
// image, binned bases are averaged from it once, and a frame is one table
// look-up per pixel plus the moving disc and the hot pixels.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace camsim {

enum class Sensor {
    Ximea,     // 4904 x 3280, 14-bit mono
    TisLarge,  // 5472 x 3648 ("Halvorn Camera v2.0")
    TisSmall,  // 1280 x 960 (first-group models)
};

struct Size2 {
    int width = 0;
    int height = 0;
};
Size2 SensorSize(Sensor sensor);
// The base after binning n x n (the sensor size divided by n, rounded down).
Size2 BinnedSize(Sensor sensor, int binning);

constexpr int kFullScale = 16383;

// The camera settings a frame is made with.
struct Exposure {
    double seconds = 0.1;
    double gainDb = 20.0;
    double gamma = 1.0;  // output = full scale x (signal / full scale)^gamma
    bool toneMapping = false;
    double toneIntensity = 0.0;  // -8 (gentle) .. 8 (strong)
    int blackLevel = 0;          // added to every sample, 14-bit units
    bool operator==(const Exposure&) const = default;
};

struct RenderJob {
    Sensor sensor = Sensor::Ximea;
    int binning = 1;            // sensor pixels per frame pixel, each way
    int x0 = 0;                 // region origin and size in binned pixels
    int y0 = 0;
    int width = 0;
    int height = 0;
    int step = 1;               // every step-th pixel each way (display only)
    int bytesPerSample = 1;     // 1: sample >> 6; 2: 14 bits, little-endian
    bool eightBitData = false;  // 2-byte samples that carry 8 significant bits
    // 2-byte samples fill the word from its top bit (the 14 bits shifted
    // left by 2), as a 16-bit sink of The Imaging Source delivers them;
    // otherwise they are right-aligned, as the Ximea camera delivers them.
    bool msbAligned = false;
    bool rotate180 = false;
    bool hotPixels = false;
    Exposure exposure;
    std::int64_t frameTimeUs = 0;          // places the moving disc
    std::optional<std::uint32_t> stamp;  // a flat test frame of this value
};

int OutputWidth(const RenderJob& job);
int OutputHeight(const RenderJob& job);
std::size_t FrameBytes(const RenderJob& job);

// Starts painting a sensor's scene in the background, once per process, so
// that the first frame of a camera just opened is not held up by it: the
// cameras call this when a device opens.
void PrepareScene(Sensor sensor);

// Writes the frame as packed rows, top row first, FrameBytes(job) bytes.
// A region outside the binned base gives a black frame. Thread-safe.
void RenderFrame(const RenderJob& job, std::uint8_t* dst);
// Processor time all threads have spent in RenderFrame so far, in
// nanoseconds: what the simulated cameras' drawing costs the process, so
// that a measurement of the station can leave it out.
std::uint64_t RenderCpuNs();

// The drawing's own large blocks (the scene bases), for an account of the
// process's memory.
struct MemoryBlock {
    std::string name;
    const void* data = nullptr;
    std::size_t bytes = 0;
};
std::vector<MemoryBlock> MemoryBlocks();

// The 14-bit sample delivered for a scene value (without black level
// clipping details beyond full scale); for tests and the table.
int SampleFor(double sceneValue, const Exposure& exposure);

struct HotPixel {
    int x = 0;  // sensor coordinates
    int y = 0;
    float strength = 0;  // added scene value
};
// The defective pixels of a sensor (the same every run).
const std::vector<HotPixel>& HotPixels(Sensor sensor);

}  // namespace camsim
