#include <array>

#include "app/digitallumora.h"
#include "camera/PixelOps.h"

HPALETTE CreateDisplayPalette(std::span<const PixelOps::PaletteColor, 256> colors)
{
    LOGPALETTE palette;
    palette.palVersion = 0x300;
    palette.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        palette.palPalEntry[i].peRed = colors[i].Red;
        palette.palPalEntry[i].peGreen = colors[i].Green;
        palette.palPalEntry[i].peBlue = colors[i].Blue;
        palette.palPalEntry[i].peFlags = PC_RESERVED | PC_NOCOLLAPSE;
    }
    return CreatePalette(&palette);
}

bool TCapture::SetExposureHighlightLimits(std::int32_t low, std::int32_t high)
{
    std::array<PixelOps::PaletteColor, 256> colors{};
    if (!PixelOps::BuildHighlightPaletteEntries(low, high, colors))
        return false;
    HighlightHigh = static_cast<std::uint32_t>(high);
    HighlightLow = static_cast<std::uint32_t>(low);
    if (HighlightPalette)
        DeleteObject(HighlightPalette);
    HighlightPalette = CreateDisplayPalette(colors);
    return true;
}
