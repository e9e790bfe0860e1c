#pragma once
// The display gamma table as the pixel tests build it.
#include <array>
#include <cstdint>

#include "camera/PixelOps.h"

namespace imagingtest {

using Lut = std::array<std::uint32_t, 256>;

inline Lut GammaTable(float g)
{
    Lut lut{};
    PixelOps::BuildGammaLUT(g, lut);
    return lut;
}

}  // namespace imagingtest
