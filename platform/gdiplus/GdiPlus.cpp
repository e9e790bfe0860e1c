/*
 * Answers the GDI+ start-up, encoder and image calls without decoding anything. Start-up hands out
 * tokens from a shared atomic counter, the encoder list is always empty, and a load only checks
 * whether something exists at the path before reporting an unknown format. Since no load yields an
 * image, each image call rejects a null image with InvalidParameter and otherwise reports
 * NotImplemented.
 */
#include "platform/gdiplus/GdiPlus.h"

#include <atomic>
#include <string>

#include <sys/stat.h>

namespace Gdiplus {

namespace {

// Starts at 1 and fetch_add returns the old value, so tokens run 1, 2, 3… and none is zero.
std::atomic<ULONG_PTR> g_nextToken{1};

// The path as bytes: each wide character taken as one byte when it is one,
// anything else stands for a name no file can have here.
bool NarrowPath(const WCHAR* wide, std::string& out)
{
    out.clear();
    for (const WCHAR* p = wide; *p; ++p) {
        if (*p <= 0 || *p > 0x7F)
            return false;
        out += static_cast<char>(*p);
    }
    return true;
}

}  // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output)
{
    if (token == nullptr || input == nullptr)
        return InvalidParameter;
    if (input->GdiplusVersion != 1)
        return UnsupportedGdiplusVersion;
    if (output != nullptr)
        *output = GdiplusStartupOutput{};
    *token = g_nextToken.fetch_add(1);
    return Ok;
}

void GdiplusShutdown(ULONG_PTR) {}

Status GdipGetImageEncodersSize(UINT* numEncoders, UINT* size)
{
    if (numEncoders == nullptr || size == nullptr)
        return InvalidParameter;
    *numEncoders = 0;
    *size = 0;
    return Ok;
}

Status GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders)
{
    (void)encoders;
    // The caller must ask for exactly the zero count and zero size that GdipGetImageEncodersSize
    // reported; any other request is a GenericError.
    return numEncoders == 0 && size == 0 ? Ok : GenericError;
}

Status GdipLoadImageFromFile(const WCHAR* fileName, GpImage** image)
{
    if (image == nullptr)
        return InvalidParameter;
    *image = nullptr;
    if (fileName == nullptr)
        return InvalidParameter;
    std::string path;
    struct stat st;
    // A path with a non-ASCII character reports FileNotFound even when a file is there.
    if (!NarrowPath(fileName, path) || ::stat(path.c_str(), &st) != 0)
        return FileNotFound;
    return UnknownImageFormat;
}

Status GdipDisposeImage(GpImage* image)
{
    return image == nullptr ? InvalidParameter : NotImplemented;
}

Status GdipGetPropertyCount(GpImage* image, UINT* count)
{
    (void)count;
    return image == nullptr ? InvalidParameter : NotImplemented;
}

Status GdipSetPropertyItem(GpImage* image, const PropertyItem* item)
{
    (void)item;
    return image == nullptr ? InvalidParameter : NotImplemented;
}

Status GdipSaveImageToFile(GpImage* image, const WCHAR* fileName, const CLSID* encoder,
                           const EncoderParameters* parameters)
{
    (void)fileName;
    (void)encoder;
    (void)parameters;
    return image == nullptr ? InvalidParameter : NotImplemented;
}

}  // namespace Gdiplus
