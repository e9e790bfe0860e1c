/*
 * Writes an AVI recording of 8-bit grey frames through the AVIFile library. The caller sets the
 * header from AviGreyFrameFormat before OpenAviFile, because the open sizes the row table from its
 * height and stores that format in the stream. AddFrame hands the library each frame as row pieces
 * pointing into the caller's pixels. CloseAviFile releases the streams, the file and the library,
 * including what a failed open left set.
 */
#include "output/AVIGenerator.h"

#include <cerrno>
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
    // For width 10 and height 5, AviRowBytes(10) = (80 + 31) / 32 * 4 = 12, so the image is 60
    // bytes.
    h.biSizeImage = static_cast<DWORD>(AviRowBytes(width) * height);
    // Players take an 8-bit frame without a table for colour indices of a
    // palette of their own; with it every player shows the grey the camera saw.
    h.biClrUsed = 256;
    // Entry i has all three channels at i, so a pixel value of 128 shows as mid grey.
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
    // This return comes before AVIFileInit, so libraryInUse_ stays false and CloseAviFile makes no
    // AVIFileExit.
    if ((VideoForWindowsVersion() >> 16) < 0x010A) {
        LastError = "Version of Video for Windows too old. Come on, join the 21th century!";
        return 1;
    }
    AVIFileInit();
    libraryInUse_ = true;

    SystemError = 0;
    const BITMAPINFOHEADER& header = FrameFormat.bmiHeader;
    // Every frame goes out as a row table over the camera's pixels; a
    // recording that cannot have the table does not start.
    const std::uint32_t height = header.biHeight > 0 ? std::uint32_t(header.biHeight) : 0;
    // One piece for each row and one for its padding; a height of 480 gives 960 entries.
    rowParts_ = std::size_t{height} * 2;
    // At least one entry, so a zero height still leaves rows_ set and only a failed allocation
    // leaves it empty.
    rows_.reset(new (std::nothrow) iovec[rowParts_ > 0 ? rowParts_ : 1]);
    if (!rows_) {
        rowParts_ = 0;
        LastError = "AVI error: out of memory";
        return AVIERR_MEMORY;
    }

    HRESULT result = AVIFileOpenA(&AviFile, FileName.c_str(), OF_WRITE | OF_CREATE, nullptr);
    if (result != AVIERR_OK) {
        // errno is kept only when the file itself could not be opened.
        SystemError = result == AVIERR_FILEOPEN ? errno : 0;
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

    // The header plus 4 bytes for each colour-table entry: 1024 bytes for the 256 grey entries.
    result = AVIStreamSetFormat(CompressedStream, 0, &FrameFormat,
                                LONG(header.biSize + 4 * header.biClrUsed));
    if (result != AVIERR_OK) {
        SystemError = result == AVIERR_FILEWRITE ? errno : 0;
        LastError = "AVI Compressed Stream format setting failed.";
        return result;
    }
    FrameIndex = 0;
    return AVIERR_OK;
}

HRESULT CAVIGenerator::AddFrame(const std::uint8_t* pixels)
{
    if (CompressedStream == nullptr || pixels == nullptr || !rows_)
        return AVIERR_BADHANDLE;
    const BITMAPINFOHEADER& header = FrameFormat.bmiHeader;
    const std::uint32_t width = header.biWidth > 0 ? std::uint32_t(header.biWidth) : 0;
    const std::uint32_t height = header.biHeight > 0 ? std::uint32_t(header.biHeight) : 0;
    const std::uint64_t stride = AviRowBytes(width);
    // This catches a format changed after the open: a taller frame would overrun the table made
    // for the old height, and the image size must match the padded rows.
    if (std::size_t{height} * 2 > rowParts_ || stride * height != header.biSizeImage)
        return AVIERR_BADFORMAT;
    // Bottom row first, each followed by the zeros that pad it to 4 bytes.
    static std::uint8_t padding[4] = {};
    // Between 0 and 3 bytes: width 10 gives stride 12 and pad 2, and width 12 gives no padding
    // pieces.
    const std::size_t pad = std::size_t(stride - width);
    std::size_t parts = 0;
    // y runs from height - 1 down to 0, so the pixels' bottom row goes first; with height 3 the
    // order is rows 2, 1, 0.
    for (std::uint32_t y = height; y-- > 0;) {
        rows_[parts++] = iovec{const_cast<std::uint8_t*>(pixels) + std::uint64_t{width} * y, width};
        if (pad != 0)
            rows_[parts++] = iovec{padding, pad};
    }
    const HRESULT result =
        AVIStreamWriteParts(CompressedStream, FrameIndex, 1, rows_.get(), int(parts), AVIIF_KEYFRAME, nullptr, nullptr);
    // FrameIndex moves only on success, so the next frame takes the failed frame's position.
    if (result == AVIERR_OK)
        ++FrameIndex;
    else if (result == AVIERR_FILEWRITE)
        SystemError = errno;
    return result;
}

void CAVIGenerator::CloseAviFile()
{
    // The library leaves errno alone unless the file's completion fails.
    errno = 0;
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
    // If errno is still 0, SystemError keeps the value from an earlier failure.
    if (errno != 0)
        SystemError = errno;
    if (libraryInUse_) {
        AVIFileExit();
        libraryInUse_ = false;
    }
    // The table is freed at every close; the next open makes one for its own height.
    rows_.reset();
    rowParts_ = 0;
}
