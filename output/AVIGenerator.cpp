#include "output/AVIGenerator.h"

#include <cstring>
#include <new>

BITMAPINFO AviGreyFrameFormat(std::uint32_t width, std::uint32_t height)
{
    BITMAPINFO format;
    BITMAPINFOHEADER& h = format.bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = static_cast<LONG>(width);
    h.biHeight = static_cast<LONG>(height);
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(AviRowBytes(width) * height);
    // Players take an 8-bit frame without a table for colour indices of a
    // palette of their own; with it every player shows the grey the camera saw.
    h.biClrUsed = 256;
    for (int i = 0; i < 256; ++i)
        format.bmiColors[i].rgbRed = format.bmiColors[i].rgbGreen = format.bmiColors[i].rgbBlue = BYTE(i);
    return format;
}

CAVIGenerator::CAVIGenerator()
{
    // All zero rather than the header's defaults: no format until one is set.
    std::memset(static_cast<void*>(&FrameFormat), 0, sizeof FrameFormat);
}

CAVIGenerator::~CAVIGenerator() = default;

void CAVIGenerator::SetFrameFormat(const BITMAPINFO& format)
{
    FrameFormat = format;
}

HRESULT CAVIGenerator::OpenAviFile()
{
    LastError = "Ok";
    if ((VideoForWindowsVersion() >> 16) < 0x010A) {
        LastError = "Version of Video for Windows too old. Come on, join the 21th century!";
        return 1;
    }
    AVIFileInit();
    libraryInUse_ = true;

    const BITMAPINFOHEADER& header = FrameFormat.bmiHeader;
    // The frame in the file's row order is built here for every write; a
    // recording that cannot have it does not start.
    frameBytes_ = header.biSizeImage;
    frame_.reset(new (std::nothrow) std::uint8_t[frameBytes_ > 0 ? frameBytes_ : 1]());
    if (!frame_) {
        LastError = "AVI error: out of memory";
        return AVIERR_MEMORY;
    }

    HRESULT result = AVIFileOpenA(&AviFile, FileName.c_str(), OF_WRITE | OF_CREATE, nullptr);
    if (result != AVIERR_OK) {
        // The name is text, never a format.
        LastError = "AVI Engine failed to initialize. Check filename " + FileName + ".";
        return result;
    }

    AVISTREAMINFOA info;
    info.fccType = streamtypeVIDEO;
    info.fccHandler = 0;
    info.dwScale = 1;
    info.dwRate = FrameRate;
    info.dwSuggestedBufferSize = header.biSizeImage;
    info.rcFrame.left = 0;
    info.rcFrame.top = 0;
    info.rcFrame.right = header.biWidth;
    info.rcFrame.bottom = header.biHeight;
    result = AVIFileCreateStreamA(AviFile, &RawStream, &info);
    if (result != AVIERR_OK) {
        LastError = "AVI Stream creation failed. Check Bitmap info.";
        return result;
    }

    AVICOMPRESSOPTIONS options;
    options.fccType = streamtypeVIDEO;
    options.fccHandler = MakeFourCC('D', 'I', 'B', ' ');
    options.dwFlags = AVICOMPRESSF_VALID;
    result = AVIMakeCompressedStream(&CompressedStream, RawStream, &options, nullptr);
    if (result != AVIERR_OK) {
        LastError = "AVI Compressed Stream creation failed.";
        return result;
    }

    AVICOMPRESSOPTIONS* list[1] = {&options};
    result = AVISaveOptionsFree(1, list);
    if (result != AVIERR_OK) {
        LastError = "Error releasing memory";
        return result;
    }

    result = AVIStreamSetFormat(CompressedStream, 0, &FrameFormat,
                                LONG(header.biSize + 4 * header.biClrUsed));
    if (result != AVIERR_OK) {
        LastError = "AVI Compressed Stream format setting failed.";
        return result;
    }
    FrameIndex = 0;
    return AVIERR_OK;
}

HRESULT CAVIGenerator::AddFrame(const std::uint8_t* pixels)
{
    if (CompressedStream == nullptr || pixels == nullptr || !frame_)
        return AVIERR_BADHANDLE;
    const BITMAPINFOHEADER& header = FrameFormat.bmiHeader;
    const std::uint32_t width = header.biWidth > 0 ? std::uint32_t(header.biWidth) : 0;
    const std::uint32_t height = header.biHeight > 0 ? std::uint32_t(header.biHeight) : 0;
    const std::uint64_t stride = AviRowBytes(width);
    if (stride * height > frameBytes_)
        return AVIERR_BADFORMAT;
    // Bottom row first; the padding at each row's end stays zero.
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(frame_.get() + stride * (height - 1 - y), pixels + std::uint64_t{width} * y, width);
    const HRESULT result = AVIStreamWrite(CompressedStream, FrameIndex, 1, frame_.get(), LONG(header.biSizeImage),
                                          AVIIF_KEYFRAME, nullptr, nullptr);
    if (result == AVIERR_OK)
        ++FrameIndex;
    return result;
}

void CAVIGenerator::CloseAviFile()
{
    if (RawStream) {
        AVIStreamRelease(RawStream);
        RawStream = nullptr;
    }
    if (CompressedStream) {
        AVIStreamRelease(CompressedStream);
        CompressedStream = nullptr;
    }
    if (AviFile) {
        AVIFileRelease(AviFile);
        AviFile = nullptr;
    }
    if (libraryInUse_) {
        AVIFileExit();
        libraryInUse_ = false;
    }
    frame_.reset();
    frameBytes_ = 0;
}
