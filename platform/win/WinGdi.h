#pragma once
// Drawing stand-in: palettes, device contexts, device-independent bitmaps and
// the few shape calls the program makes. Pixel stores live here, Qt-free, so
// the camera libraries can use them; the form layer paints them on screen.
//
// A device context holds a selected palette, a stretch mode, colours and the
// current pen and brush; shapes drawn into it are recorded (in the context's
// own coordinates) for whoever shows them. SetDIBits writes into a bitmap's
// pixel store; with DIB_PAL_COLORS it installs the context's palette as the
// bitmap's colour table, so a palette switch shows at the next drawing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

struct PALETTEENTRY {
    BYTE peRed = 0;
    BYTE peGreen = 0;
    BYTE peBlue = 0;
    BYTE peFlags = 0;
};
// Always room for 256 entries; palNumEntries says how many count.
struct LOGPALETTE {
    WORD palVersion = 0x300;
    WORD palNumEntries = 0;
    PALETTEENTRY palPalEntry[256] = {};
};
struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};
struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    LONG biWidth = 0;
    LONG biHeight = 0;  // negative: the first row is the top row
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
// Room for a full colour table; with DIB_PAL_COLORS the table holds 16-bit
// palette indices instead (read through bmiColors as raw bytes).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256] = {};
};
#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    WORD bfType = 0x4D42;  // "BM"
    DWORD bfSize = 0;
    WORD bfReserved1 = 0;
    WORD bfReserved2 = 0;
    DWORD bfOffBits = 0;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;
constexpr DWORD BI_RGB = 0;

constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr int STRETCH_DELETESCANS = COLORONCOLOR;

constexpr BYTE PC_RESERVED = 0x01;
constexpr BYTE PC_EXPLICIT = 0x02;
constexpr BYTE PC_NOCOLLAPSE = 0x04;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int DEFAULT_PALETTE = 15;

// DrawEdge.
constexpr UINT BDR_RAISEDOUTER = 0x0001;
constexpr UINT BDR_SUNKENOUTER = 0x0002;
constexpr UINT BDR_RAISEDINNER = 0x0004;
constexpr UINT BDR_SUNKENINNER = 0x0008;
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 0x0001;
constexpr UINT BF_TOP = 0x0002;
constexpr UINT BF_RIGHT = 0x0004;
constexpr UINT BF_BOTTOM = 0x0008;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;

constexpr DWORD SRCCOPY = 0x00CC0020;

namespace win {

// A bitmap's pixels and colour table. Rows are 4-byte aligned, top row
// first. The store is allocated once, at exact capacity, zero-filled lazily
// by the system; it never grows.
class Dib {
public:
    Dib(int width, int height, int bitsPerPixel);  // 8, 24 or 32 bits
    // Pixels in the caller's memory, which must hold SizeBytes() and
    // outlive the bitmap; it is neither zeroed nor freed here.
    Dib(int width, int height, int bitsPerPixel, std::uint8_t* store);
    Dib(const Dib& other);  // deep copy, into a store of its own
    Dib& operator=(const Dib&) = delete;
    ~Dib();

    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bpp_; }
    std::size_t Stride() const { return stride_; }
    std::size_t SizeBytes() const { return stride_ * std::size_t(height_); }
    // Null for an empty (0-wide or 0-high) bitmap.
    std::uint8_t* Row(int y) { return bits_ ? bits_ + stride_ * std::size_t(y) : nullptr; }
    const std::uint8_t* Row(int y) const { return bits_ ? bits_ + stride_ * std::size_t(y) : nullptr; }
    std::uint8_t* Bits() { return bits_; }
    const std::uint8_t* Bits() const { return bits_; }
    // False for pixels in the caller's memory.
    bool OwnsBits() const { return ownsBits_; }

    // Colour table of an 8-bit bitmap (grey ramp until something installs one).
    RGBQUAD colors[256];
    // Raised by every change of pixels or colours; painters compare it.
    std::uint64_t generation = 0;

    static std::size_t StrideFor(int width, int bitsPerPixel);

private:
    int width_;
    int height_;
    int bpp_;
    std::size_t stride_;
    std::uint8_t* bits_ = nullptr;
    bool ownsBits_ = true;
};

}  // namespace win

// A bitmap handle: the pixel store, shared copy-on-write between bitmaps
// assigned from one another, and a notice to the owner when pixels change.
struct HBITMAP__ {
    std::shared_ptr<win::Dib> dib;
    std::function<void()> changed;

    // Detaches from every other sharer first (one copy, at most once per
    // assignment). Null for an empty bitmap.
    win::Dib* Writable();
    const win::Dib* Readable() const { return dib.get(); }
    void NotifyChanged();
};

// Palettes.
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
BOOL DeleteObject(HGDIOBJ object);

// Device contexts: a window's (released with ReleaseDC) or a memory one
// (CreateCompatibleDC, DeleteDC). Either keeps what is selected into it.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);

// Copies `lines` rows starting at bitmap row `startScan`-from-the-bottom
// (Windows' order; with a negative height the first source row is the top
// row) into the bitmap. Source rows are rounded up to 4 bytes. Rows and
// columns beyond the bitmap are dropped. 8-bit sources into an 8-bit bitmap
// copy indices; DIB_PAL_COLORS installs the context's palette (through the
// header's index table when it has one) as the bitmap's colour table,
// DIB_RGB_COLORS installs the header's colour table. 24-bit sources (B, G, R)
// go into 24-bit bitmaps. Rows that are the bitmap's own (a bitmap whose
// pixels lie in the source buffer) are already in place and not copied.
// Returns the number of rows copied, 0 on failure.
int SetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT usage);

// Drawing objects and shapes.
HGDIOBJ GetStockObject(int which);
HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
COLORREF SetTextColor(HDC dc, COLORREF color);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL TextOutA(HDC dc, int x, int y, const char* text, int length);

namespace win {

// One recorded shape, in the context's coordinates, with the colours that
// were current when it was drawn.
struct GdiShape {
    enum class Kind { Rectangle, Edge, Line, Text };
    Kind kind = Kind::Rectangle;
    RECT rect;  // Line: from (left, top) to (right, bottom); Text: at (left, top)
    COLORREF penColor = 0;
    bool penNull = false;
    COLORREF brushColor = 0;
    bool brushNull = false;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    COLORREF textColor = 0;
    UINT edge = 0;
    UINT edgeFlags = 0;
    std::string text;
};

// A context whose drawing is only recorded: the camera library's overlay.
HDC CreateRecordingDC();
std::vector<GdiShape> RecordedShapes(HDC dc);
void ClearRecording(HDC dc);
// What a context holds, for painters and tests.
HPALETTE SelectedPalette(HDC dc);
HWND WindowOfDC(HDC dc);
// The 256 colours of a palette (unused entries black); false for a null or
// unknown handle.
bool PaletteColors(HPALETTE palette, RGBQUAD out[256]);
// Live drawing objects (palettes, brushes, pens) and contexts, for leak tests.
std::size_t LiveGdiObjects();
std::size_t LiveDCs();

}  // namespace win
