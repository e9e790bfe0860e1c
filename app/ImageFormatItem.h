#pragma once
// The image-format items as the Preferences window's box lists them and the
// preferences file stores them: 0 Mono 8, 1 Mono 16, 2 and 3 the raw
// formats, 4 Mono 8 with a raw copy, 5 Mono 16 with a raw copy.
#include <cstdint>

// A two-file item becomes its monochrome format plus the raw-copy flag; a
// single format saves no raw copy; an unknown item is Mono 8 without one.
inline void SplitRawCopyItem(std::uint32_t& imageFormat, std::uint8_t& saveRawCopy)
{
    switch (imageFormat) {
    case 0:
    case 1:
    case 2:
    case 3:
        saveRawCopy = 0;
        break;
    case 4:
        saveRawCopy = 1;
        imageFormat = 0;
        break;
    case 5:
        saveRawCopy = 1;
        imageFormat = 1;
        break;
    default:
        saveRawCopy = 0;
        imageFormat = 0;
        break;
    }
}
