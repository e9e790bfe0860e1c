// The main window's TIFF writer over the encoder, and the debug window's
// EXIF trial through GDI+.
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "app/digitallumora.h"
#include "output/SavePath.h"
#include "output/TIFFWriter.h"
#include "platform/gdiplus/GdiPlus.h"

bool TCapture::SaveTIFFFile(const String& name, const XI_IMG& image, bool flipVertical, bool flipHorizontal,
                            const ImageMeta& meta)
{
    const TIFFWriter::Result result = TIFFWriter::WriteImage(name, image, flipVertical, flipHorizontal, meta);
    // The encoder gathers everything libtiff reports into one text, so a
    // failed file costs the operator one box, however many calls failed.
    if (!result.Ok)
        ShowMessage(result.Message);
    return result.Ok;
}

int TCapture::SaveTIFF(const String& name, const XI_IMG& image, bool flipVertical, bool flipHorizontal,
                       const ImageMeta& meta)
{
    const bool refused = TIFFWriter::LayoutOf(image.frm).BytesPerPixel == 0;
    SaveTIFFFile(name, image, flipVertical, flipHorizontal, meta);
    return refused ? 1 : 0;
}

// ---------------------------------------------------------------------------
// EXIF trial

int GetEncoderClsid(const Gdiplus::WCHAR* mimeType, Gdiplus::CLSID* clsid)
{
    UINT count = 0;
    UINT size = 0;
    Gdiplus::GdipGetImageEncodersSize(&count, &size);
    if (size == 0 || mimeType == nullptr || clsid == nullptr)
        return -1;
    // The records come as one block of `size` bytes: the array followed by
    // the texts it points at.
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]);
    if (!block)
        return -1;
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(block.get());
    if (Gdiplus::GdipGetImageEncoders(count, size, codecs) != Gdiplus::Ok)
        return -1;
    for (UINT i = 0; i < count; ++i) {
        if (codecs[i].MimeType != nullptr && std::wcscmp(codecs[i].MimeType, mimeType) == 0) {
            *clsid = codecs[i].Clsid;
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TCapture::ExifTest()
{
    Gdiplus::GdiplusStartupInput input;
    input.GdiplusVersion = GdiplusInput.GdiplusVersion;
    input.DebugEventCallback = GdiplusInput.DebugEventCallback;
    input.SuppressBackgroundThread = GdiplusInput.SuppressBackgroundThread ? 1 : 0;
    input.SuppressExternalCodecs = GdiplusInput.SuppressExternalCodecs ? 1 : 0;
    Gdiplus::ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    GdiplusToken = token;

    Gdiplus::GpImage* image = nullptr;
    Gdiplus::GdipLoadImageFromFile(L"C:/Lumora_Images/Halvorn_198.tif", &image);

    // A failed call leaves the count as preset, so an image that did not
    // load shows 0.
    UINT count = 0;
    Gdiplus::GdipGetPropertyCount(image, &count);
    ShowMessage(IntToStr(count));

    // FocalLength 79/1 as one RATIONAL.
    auto* rational = new std::uint32_t[2]{79, 1};
    Gdiplus::PropertyItem item;
    item.id = 37386;
    item.length = 8;
    item.type = 5;
    item.value = rational;
    Gdiplus::GdipSetPropertyItem(image, &item);

    count = 0;
    Gdiplus::GdipGetPropertyCount(image, &count);
    ShowMessage(IntToStr(count));

    Gdiplus::CLSID jpeg;
    GetEncoderClsid(L"image/jpeg", &jpeg);
    Gdiplus::GdipSaveImageToFile(image, L"C:/Lumora_Images/Halvorn_198b.jpeg", &jpeg, nullptr);

    delete[] rational;
    if (image != nullptr)
        Gdiplus::GdipDisposeImage(image);
    Gdiplus::GdiplusShutdown(GdiplusToken);
}
