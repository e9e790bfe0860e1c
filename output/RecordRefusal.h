#pragma once
// What the encoders check of an image record before anything is created,
// with the one report each gives for a refused record.
#include <cstdint>
#include <string>

#include "platform/xiapi/xiApi.h"

// Why `image` cannot be written to `path` as `fileKind` ("TIFF", "a
// bitmap"), or "" when it can: its format code has no layout
// (bytesPerPixel 0), no pixel would be stored (storedWidth or height 0, or
// no pixel buffer), or its buffer holds fewer than width x height x
// bytesPerPixel bytes.
inline std::string RecordRefusal(const std::string& path, const XI_IMG& image, std::uint32_t bytesPerPixel,
                                 std::uint32_t storedWidth, const char* fileKind)
{
    if (bytesPerPixel == 0)
        return path + ": image format " + std::to_string(static_cast<int>(image.frm)) + " cannot be written as " +
               fileKind;
    if (storedWidth == 0 || image.height == 0 || image.bp == nullptr)
        return path + ": no image to write (" + std::to_string(image.width) + " x " + std::to_string(image.height) +
               " pixels)";
    const std::uint64_t imageBytes = std::uint64_t{image.width} * bytesPerPixel * image.height;
    if (imageBytes > image.bp_size)
        return path + ": the image needs " + std::to_string(imageBytes) + " bytes but its buffer holds " +
               std::to_string(image.bp_size);
    return {};
}
