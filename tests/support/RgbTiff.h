#pragma once
// A colour TIFF as libtiff's own scan-line reader gives it back, split into
// its red, green and blue planes: the independent reader of saved colour
// composites.
#include <tiffio.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

struct RgbTiff {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 0;
    std::uint16_t bits = 0;
    std::uint16_t photometric = 0;
    std::array<std::vector<std::uint8_t>, 3> channels;  // red, green, blue, rows top to bottom
    bool ok = false;  // 8-bit samples, three per pixel, every row read
};

inline RgbTiff ReadRgbTiff(const std::filesystem::path& path)
{
    RgbTiff f;
    TIFF* tif = TIFFOpen(path.string().c_str(), "r");
    if (!tif)
        return f;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric);
    if (f.samples == 3 && f.bits == 8) {
        std::vector<std::uint8_t> row(std::size_t(f.width) * 3);
        for (auto& c : f.channels)
            c.resize(std::size_t(f.width) * f.height);
        f.ok = true;
        // Plain pointers: the tests build unoptimised, and a composite is
        // tens of millions of samples.
        std::uint8_t* planes[3] = {f.channels[0].data(), f.channels[1].data(), f.channels[2].data()};
        const std::uint8_t* in = row.data();
        for (std::uint32_t y = 0; y < f.height && f.ok; ++y) {
            f.ok = TIFFReadScanline(tif, row.data(), y) == 1;
            const std::size_t at = std::size_t(y) * f.width;
            for (std::uint32_t x = 0; x < f.width; ++x)
                for (int k = 0; k < 3; ++k)
                    planes[k][at + x] = in[3 * x + k];
        }
    }
    TIFFClose(tif);
    return f;
}
