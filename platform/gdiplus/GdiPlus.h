#pragma once
// Our stand-in for the few GDI+ calls of the engineering EXIF trial.
//
// What it offers is deliberately little: start-up and shut-down succeed;
// there are no image encoders; no image can be loaded (every load fails, so
// no image object ever exists); every call on an image therefore fails and
// leaves its outputs alone; nothing is ever written to disk.
#include <cstdint>

#include "platform/win/WinTypes.h"

namespace Gdiplus {

using WCHAR = wchar_t;
using PROPID = std::uint32_t;
using ULONG_PTR = std::uintptr_t;

struct GUID {
    DWORD Data1 = 0;
    WORD Data2 = 0;
    WORD Data3 = 0;
    BYTE Data4[8] = {};
};
using CLSID = GUID;

enum Status : int {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    NotImplemented = 6,
    Win32Error = 7,
    FileNotFound = 10,
    UnknownImageFormat = 13,
    UnsupportedGdiplusVersion = 17,
};

struct GdiplusStartupInput {
    std::uint32_t GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = 0;
    BOOL SuppressExternalCodecs = 0;
};
struct GdiplusStartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

// One encoder or decoder as the library describes it.
struct ImageCodecInfo {
    CLSID Clsid;
    GUID FormatID;
    const WCHAR* CodecName = nullptr;
    const WCHAR* DllName = nullptr;
    const WCHAR* FormatDescription = nullptr;
    const WCHAR* FilenameExtension = nullptr;
    const WCHAR* MimeType = nullptr;
    DWORD Flags = 0;
    DWORD Version = 0;
    DWORD SigCount = 0;
    DWORD SigSize = 0;
    const BYTE* SigPattern = nullptr;
    const BYTE* SigMask = nullptr;
};

// A metadata item of an image: id, byte length, type (5 = RATIONAL) and value.
struct PropertyItem {
    PROPID id = 0;
    ULONG length = 0;
    WORD type = 0;
    void* value = nullptr;
};

struct EncoderParameters;
struct GpImage;  // never created by this layer

// Start-up: needs an input of version 1; gives a non-zero token.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

// No encoders: count and total size 0. Fetching asks for exactly that.
Status GdipGetImageEncodersSize(UINT* numEncoders, UINT* size);
Status GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);

// Always fails; *image becomes null. FileNotFound when nothing is at the
// path, else UnknownImageFormat (this layer decodes nothing).
Status GdipLoadImageFromFile(const WCHAR* fileName, GpImage** image);
Status GdipDisposeImage(GpImage* image);

// On an image, all of these fail (InvalidParameter for a null one) and
// write nothing.
Status GdipGetPropertyCount(GpImage* image, UINT* count);
Status GdipSetPropertyItem(GpImage* image, const PropertyItem* item);
Status GdipSaveImageToFile(GpImage* image, const WCHAR* fileName, const CLSID* encoder,
                           const EncoderParameters* parameters);

}  // namespace Gdiplus
