/*
 * Emulates a subset of GDI in memory. Palettes, brushes, pens and contexts are heap objects
 * tracked in two mutex-guarded registries, and every call checks a handle's registration before
 * using it. Drawing calls rasterise nothing; they append GdiShape records with the context's
 * current pen, brush and text state, which RecordedShapes returns. Bitmap pixels live in a Dib
 * that bitmaps share copy-on-write. SetDIBits copies rows into a Dib and rebuilds its colour table
 * from an RGB table or from the context's palette.
 */
#include "platform/win/WinGdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

// Drawing objects and contexts are plain heap objects behind opaque
// handles. A registry keeps the live ones, so that a stale or foreign
// handle is refused instead of followed.
struct HGDIOBJ__ {
    enum class Kind { Palette, Brush, Pen } kind;
    // Stock objects are shared for the whole run; DeleteObject accepts them but never frees them.
    bool stock = false;
    // Palette.
    RGBQUAD colors[256] = {};
    // The number of valid palette entries in colors, from 0 to 256.
    UINT entries = 0;
    // Brush / pen.
    COLORREF color = 0;
    // A null brush or pen marks its shapes as not filled or not outlined.
    bool null = false;
    int style = 0;
    int width = 1;
};

struct HDC__ {
    // The window GetDC received; null for compatible and recording contexts.
    HWND window = nullptr;
    bool recording = false;
    HPALETTE palette = nullptr;
    int stretchMode = BLACKONWHITE;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    COLORREF textColor = 0;
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    // The current pen position, set by MoveToEx and LineTo, where the next LineTo starts.
    POINT pos;
    std::vector<win::GdiShape> shapes;
};

namespace {

// One mutex guards both registries, and also the slot clearing in DeleteObject.
std::mutex& RegistryMutex()
{
    static std::mutex m;
    return m;
}
// Like the system's handle tables, these outlive every caller: objects the
// program never deletes (its palettes) stay owned here until the process ends.
std::unordered_set<HGDIOBJ>& Objects()
{
    static auto* s = new std::unordered_set<HGDIOBJ>;
    return *s;
}
std::unordered_set<HDC>& Contexts()
{
    static auto* s = new std::unordered_set<HDC>;
    return *s;
}

bool IsObject(HGDIOBJ o)
{
    // This checks registration only; the lock is released before the caller reads the object.
    std::lock_guard<std::mutex> lock(RegistryMutex());
    return o && Objects().count(o) != 0;
}
bool IsDC(HDC dc)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    return dc && Contexts().count(dc) != 0;
}
HGDIOBJ Register(HGDIOBJ o)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Objects().insert(o);
    return o;
}
HDC RegisterDC(HDC dc)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Contexts().insert(dc);
    return dc;
}

// The stock constants index 16 slots, all created once on the first call to Stock.
HGDIOBJ Stock(int which)
{
    // Stock objects live for the whole run and are never deleted.
    static HGDIOBJ objects[16] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        auto brush = [](COLORREF c, bool null) {
            auto* o = new HGDIOBJ__{HGDIOBJ__::Kind::Brush};
            o->stock = true;
            o->color = c;
            o->null = null;
            return o;
        };
        auto pen = [](COLORREF c, bool null) {
            auto* o = new HGDIOBJ__{HGDIOBJ__::Kind::Pen};
            o->stock = true;
            o->color = c;
            o->null = null;
            return o;
        };
        objects[WHITE_BRUSH] = brush(0xFFFFFF, false);
        objects[LTGRAY_BRUSH] = brush(RGB(192, 192, 192), false);
        objects[GRAY_BRUSH] = brush(RGB(128, 128, 128), false);
        objects[DKGRAY_BRUSH] = brush(RGB(64, 64, 64), false);
        objects[BLACK_BRUSH] = brush(0, false);
        objects[NULL_BRUSH] = brush(0, true);
        objects[WHITE_PEN] = pen(0xFFFFFF, false);
        objects[BLACK_PEN] = pen(0, false);
        objects[NULL_PEN] = pen(0, true);
        // The default palette: the 20 static colours' spirit, as a grey ramp.
        auto* pal = new HGDIOBJ__{HGDIOBJ__::Kind::Palette};
        pal->stock = true;
        pal->entries = 256;
        for (int i = 0; i < 256; ++i) {
            pal->colors[i].rgbRed = pal->colors[i].rgbGreen = pal->colors[i].rgbBlue = BYTE(i);
        }
        objects[DEFAULT_PALETTE] = pal;
        // The stock objects are registered so that IsObject and SelectObject accept them.
        std::lock_guard<std::mutex> lock(RegistryMutex());
        for (auto* o : objects)
            if (o) Objects().insert(o);
    });
    // An out-of-range index returns null, but only after the stock objects exist.
    if (which < 0 || which >= 16) return nullptr;
    return objects[which];
}

HDC NewDC(HWND window, bool recording)
{
    auto* dc = new HDC__;
    dc->window = window;
    dc->recording = recording;
    // A new context starts with the white brush, the black pen and the default palette.
    dc->brush = Stock(WHITE_BRUSH);
    dc->pen = Stock(BLACK_PEN);
    dc->palette = Stock(DEFAULT_PALETTE);
    return RegisterDC(dc);
}

win::GdiShape ShapeFor(HDC dc, win::GdiShape::Kind kind)
{
    // The shape captures the pen, brush and text state as it is now; later selections do not
    // change shapes already recorded. A cleared slot leaves GdiShape's defaults.
    win::GdiShape s;
    s.kind = kind;
    if (dc->pen) {
        s.penColor = dc->pen->color;
        s.penNull = dc->pen->null;
    }
    if (dc->brush) {
        s.brushColor = dc->brush->color;
        s.brushNull = dc->brush->null;
    }
    s.bkColor = dc->bkColor;
    s.bkMode = dc->bkMode;
    s.textColor = dc->textColor;
    return s;
}

}  // namespace

// ---------------------------------------------------------------- Dib

namespace win {

std::size_t Dib::StrideFor(int width, int bitsPerPixel)
{
    // Rows are padded to whole 32-bit words. For example, width 10 at 24 bpp gives 240 bits, so
    // (240 + 31) / 32 * 4 = 32 bytes; at 8 bpp it gives 12 bytes.
    const std::size_t bits = std::size_t(std::max(width, 0)) * std::size_t(bitsPerPixel);
    return ((bits + 31) / 32) * 4;
}

Dib::Dib(int width, int height, int bitsPerPixel)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      bpp_(bitsPerPixel),
      stride_(StrideFor(width, bitsPerPixel))
{
    // The colour table starts as a grey ramp: index i shows as grey level i.
    for (int i = 0; i < 256; ++i) {
        colors[i].rgbRed = colors[i].rgbGreen = colors[i].rgbBlue = BYTE(i);
        colors[i].rgbReserved = 0;
    }
    const std::size_t n = SizeBytes();
    if (n) {
        // calloc: the system hands out zeroed pages lazily.
        bits_ = static_cast<std::uint8_t*>(std::calloc(n, 1));
        if (!bits_) throw std::bad_alloc();
    }
}

// The pixels are borrowed from store: ownsBits_ is false, so the destructor leaves them alone. A
// zero-size image keeps a null pointer.
Dib::Dib(int width, int height, int bitsPerPixel, std::uint8_t* store)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      bpp_(bitsPerPixel),
      stride_(StrideFor(width, bitsPerPixel)),
      bits_(SizeBytes() ? store : nullptr),
      ownsBits_(false)
{
    for (int i = 0; i < 256; ++i) {
        colors[i].rgbRed = colors[i].rgbGreen = colors[i].rgbBlue = BYTE(i);
        colors[i].rgbReserved = 0;
    }
}

// A copy always owns fresh pixels and keeps the source's generation, colours and layout.
Dib::Dib(const Dib& other)
    : generation(other.generation),
      width_(other.width_),
      height_(other.height_),
      bpp_(other.bpp_),
      stride_(other.stride_)
{
    std::memcpy(colors, other.colors, sizeof colors);
    const std::size_t n = SizeBytes();
    if (n) {
        bits_ = static_cast<std::uint8_t*>(std::malloc(n));
        if (!bits_) throw std::bad_alloc();
        std::memcpy(bits_, other.bits_, n);
    }
}

Dib::~Dib()
{
    if (ownsBits_)
        std::free(bits_);
}

}  // namespace win

win::Dib* HBITMAP__::Writable()
{
    // A bitmap without a Dib returns null, and SetDIBits then fails.
    if (!dib) return nullptr;
    // Copy-on-write: when others share the Dib, this bitmap takes a private copy first, so their
    // pixels stay unchanged.
    if (dib.use_count() > 1) dib = std::make_shared<win::Dib>(*dib);
    return dib.get();
}

void HBITMAP__::NotifyChanged()
{
    // Raising generation lets holders of the Dib notice new pixels; the changed callback is
    // optional.
    if (dib) ++dib->generation;
    if (changed) changed();
}

// ---------------------------------------------------------------- palettes

HPALETTE CreatePalette(const LOGPALETTE* palette)
{
    if (!palette) return nullptr;
    auto* o = new HGDIOBJ__{HGDIOBJ__::Kind::Palette};
    // At most 256 entries are kept; further source entries are ignored.
    o->entries = std::min<UINT>(palette->palNumEntries, 256);
    for (UINT i = 0; i < o->entries; ++i) {
        o->colors[i].rgbRed = palette->palPalEntry[i].peRed;
        o->colors[i].rgbGreen = palette->palPalEntry[i].peGreen;
        o->colors[i].rgbBlue = palette->palPalEntry[i].peBlue;
        o->colors[i].rgbReserved = palette->palPalEntry[i].peFlags;  // a palette keeps its entries' flags here
    }
    return Register(o);
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL)
{
    if (!IsDC(dc)) return nullptr;
    // Only a registered palette may be selected; anything else fails and the old palette stays.
    if (!IsObject(palette) || palette->kind != HGDIOBJ__::Kind::Palette) return nullptr;
    HPALETTE old = dc->palette;
    dc->palette = palette;
    return old;
}

UINT RealizePalette(HDC dc)
{
    if (!IsDC(dc) || !dc->palette) return 0;
    // Realizing only reports the entry count of the selected palette.
    return dc->palette->entries;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries)
{
    if (!IsObject(palette) || palette->kind != HGDIOBJ__::Kind::Palette) return 0;
    // A null output array returns the palette's entry count.
    if (!entries) return palette->entries;
    UINT n = 0;
    // Copying stops at the palette's end or after count entries. For example, 16 entries with
    // start 10 and count 10 give 6.
    for (UINT i = start; i < palette->entries && n < count; ++i, ++n) {
        entries[n].peRed = palette->colors[i].rgbRed;
        entries[n].peGreen = palette->colors[i].rgbGreen;
        entries[n].peBlue = palette->colors[i].rgbBlue;
        entries[n].peFlags = palette->colors[i].rgbReserved;
    }
    return n;
}

BOOL DeleteObject(HGDIOBJ object)
{
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        if (!object || !Objects().count(object)) return FALSE;
        // Deleting a stock object reports success and leaves it in place.
        if (object->stock) return TRUE;
        // Contexts still holding it fall back to the stock objects.
        for (HDC dc : Contexts()) {
            // Cleared slots are read as follows: ShapeFor skips a null pen or brush, and SetDIBits
            // uses the stock default palette for a null palette.
            if (dc->palette == object) dc->palette = nullptr;
            if (dc->brush == object) dc->brush = nullptr;
            if (dc->pen == object) dc->pen = nullptr;
        }
        Objects().erase(object);
    }
    // The object is freed after leaving the registry, so no later lookup can find it.
    delete object;
    return TRUE;
}

// ---------------------------------------------------------------- contexts

HDC GetDC(HWND window)
{
    return NewDC(window, false);
}

int ReleaseDC(HWND, HDC dc)
{
    // Releasing deletes the context, whatever the window argument.
    return DeleteDC(dc) ? 1 : 0;
}

HDC CreateCompatibleDC(HDC)
{
    // The source context is ignored; the new context has no window.
    return NewDC(nullptr, false);
}

BOOL DeleteDC(HDC dc)
{
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        if (!dc || !Contexts().count(dc)) return FALSE;
        Contexts().erase(dc);
    }
    delete dc;
    return TRUE;
}

int SetStretchBltMode(HDC dc, int mode)
{
    // Modes outside BLACKONWHITE to HALFTONE are refused with 0, and the mode stays unchanged.
    if (!IsDC(dc) || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    const int old = dc->stretchMode;
    dc->stretchMode = mode;
    return old;
}

int GetStretchBltMode(HDC dc)
{
    return IsDC(dc) ? dc->stretchMode : 0;
}

int SetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT usage)
{
    if (!bitmap || !bits || !info) return 0;
    // Palette-index colours need a registered context to take the palette from.
    if (usage == DIB_PAL_COLORS && !IsDC(dc)) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0) return 0;
    if (h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32) return 0;
    win::Dib* dib = bitmap->Writable();
    if (!dib) return 0;
    // 8-bit data only goes into an 8-bit Dib and the reverse; 24- and 32-bit data may convert into
    // each other.
    if ((h.biBitCount == 8) != (dib->BitsPerPixel() == 8)) return 0;

    // A negative height means the rows are stored top row first.
    const bool topDown = h.biHeight < 0;
    const long srcHeight = topDown ? -long(h.biHeight) : long(h.biHeight);
    const std::size_t srcStride = win::Dib::StrideFor(h.biWidth, h.biBitCount);
    const int srcBpp = h.biBitCount / 8;
    const int dstBpp = dib->BitsPerPixel() / 8;
    const int cols = std::min<int>(h.biWidth, dib->Width());
    const auto* src = static_cast<const std::uint8_t*>(bits);

    // Top-down rows that fill the bitmap's rows exactly lie one after
    // another in both: one copy for all of them, which for a full frame
    // runs at the speed of a plain memcpy instead of row by row.
    const std::size_t rowBytes = std::size_t(cols) * std::size_t(srcBpp);
    // The single-copy path needs top-down rows of equal pixel size whose source and bitmap strides
    // both equal the copied row length.
    const bool oneBlock = topDown && srcBpp == dstBpp && rowBytes == srcStride && srcStride == dib->Stride();

    // Source row k (in memory order) is image row y from the top.
    int copied = 0;
    std::size_t blockRows = 0;
    for (UINT k = 0; k < lines; ++k) {
        const long scan = long(startScan) + long(k);  // counted from the bottom
        if (scan >= srcHeight) break;
        // Bottom-up scans count from the bottom, e.g. with 100 rows, startScan 0 and k 0 give
        // image row 99.
        const long y = topDown ? scan : srcHeight - 1 - scan;
        ++copied;
        // Rows outside the bitmap still count toward the returned number of scan lines.
        if (y < 0 || y >= dib->Height()) continue;  // beyond the bitmap: dropped
        if (oneBlock) {
            ++blockRows;  // rows startScan, startScan + 1, ... of the bitmap
            continue;
        }
        const std::uint8_t* s = src + srcStride * k;
        std::uint8_t* d = dib->Row(int(y));
        if (srcBpp == dstBpp) {
            // Nothing is copied when the caller passes the Dib's own row memory.
            if (d != s)
                std::memmove(d, s, std::size_t(cols) * std::size_t(srcBpp));
        } else {
            // Converting between 24 and 32 bits copies the three colour bytes, drops a source's
            // fourth byte, and writes 0 as a 32-bit destination's fourth byte.
            for (int x = 0; x < cols; ++x) {
                d[x * dstBpp + 0] = s[x * srcBpp + 0];
                d[x * dstBpp + 1] = s[x * srcBpp + 1];
                d[x * dstBpp + 2] = s[x * srcBpp + 2];
                if (dstBpp == 4) d[x * dstBpp + 3] = 0;
            }
        }
    }

    // The block starts at bitmap row startScan and covers every counted row in one move.
    if (blockRows != 0 && dib->Row(int(startScan)) != src)
        std::memmove(dib->Row(int(startScan)), src, blockRows * srcStride);

    if (h.biBitCount == 8) {
        if (usage == DIB_PAL_COLORS) {
            HPALETTE pal = dc->palette ? dc->palette : Stock(DEFAULT_PALETTE);
            // The header's table holds 16-bit indices into the palette; an
            // empty table means the identity.
            const auto* idx = reinterpret_cast<const std::uint8_t*>(info->bmiColors);
            // When biClrUsed is 0, index i maps to palette entry i.
            const UINT used = h.biClrUsed ? std::min<UINT>(h.biClrUsed, 256) : 0;
            for (UINT i = 0; i < 256; ++i) {
                UINT p = i;
                if (used) {
                    // Table entries past the used count become black.
                    if (i >= used) {
                        dib->colors[i] = RGBQUAD{};
                        continue;
                    }
                    // Each index is two bytes, low byte first.
                    p = UINT(idx[2 * i]) | (UINT(idx[2 * i + 1]) << 8);
                }
                // An index past the palette's entries gives black; the reserved byte is cleared so
                // palette flags do not leak into the Dib.
                dib->colors[i] = p < pal->entries ? pal->colors[p] : RGBQUAD{};
                dib->colors[i].rgbReserved = 0;
            }
        } else {
            // An RGB table with biClrUsed 0 is read as a full 256 entries.
            const UINT used = h.biClrUsed ? std::min<UINT>(h.biClrUsed, 256) : 256;
            for (UINT i = 0; i < 256; ++i) dib->colors[i] = i < used ? info->bmiColors[i] : RGBQUAD{};
        }
    }
    // Listeners are notified once, after both the pixels and the colour table are updated.
    bitmap->NotifyChanged();
    return copied;
}

// ---------------------------------------------------------------- shapes

HGDIOBJ GetStockObject(int which)
{
    return Stock(which);
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto* o = new HGDIOBJ__{HGDIOBJ__::Kind::Brush};
    // Only the low 24 bits of the colour are kept.
    o->color = color & 0xFFFFFF;
    return Register(o);
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    auto* o = new HGDIOBJ__{HGDIOBJ__::Kind::Pen};
    o->style = style;
    o->width = width;
    o->color = color & 0xFFFFFF;
    // A PS_NULL pen draws no outline.
    o->null = style == PS_NULL;
    return Register(o);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    if (!IsDC(dc) || !IsObject(object)) return nullptr;
    HGDIOBJ old = nullptr;
    // The slot matching the object's kind is replaced; its previous occupant is returned.
    switch (object->kind) {
    case HGDIOBJ__::Kind::Brush:
        old = dc->brush;
        dc->brush = object;
        break;
    case HGDIOBJ__::Kind::Pen:
        old = dc->pen;
        dc->pen = object;
        break;
    case HGDIOBJ__::Kind::Palette:
        old = dc->palette;
        dc->palette = object;
        break;
    }
    return old;
}

COLORREF SetBkColor(HDC dc, COLORREF color)
{
    // An unknown context returns 0xFFFFFFFF and changes nothing.
    if (!IsDC(dc)) return 0xFFFFFFFF;
    const COLORREF old = dc->bkColor;
    dc->bkColor = color;
    return old;
}

int SetBkMode(HDC dc, int mode)
{
    if (!IsDC(dc)) return 0;
    const int old = dc->bkMode;
    dc->bkMode = mode;
    return old;
}

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    if (!IsDC(dc)) return 0xFFFFFFFF;
    const COLORREF old = dc->textColor;
    dc->textColor = color;
    return old;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    if (!IsDC(dc)) return FALSE;
    auto s = ShapeFor(dc, win::GdiShape::Kind::Rectangle);
    s.rect = RECT{left, top, right, bottom};
    dc->shapes.push_back(std::move(s));
    return TRUE;
}

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags)
{
    if (!IsDC(dc) || !rect) return FALSE;
    auto s = ShapeFor(dc, win::GdiShape::Kind::Edge);
    s.rect = *rect;
    s.edge = edge;
    s.edgeFlags = flags;
    dc->shapes.push_back(std::move(s));
    return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous)
{
    if (!IsDC(dc)) return FALSE;
    if (previous) *previous = dc->pos;
    dc->pos = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y)
{
    if (!IsDC(dc)) return FALSE;
    auto s = ShapeFor(dc, win::GdiShape::Kind::Line);
    // The line's endpoints are stored in rect as (from, to). Moving pos to the end lets
    // consecutive LineTo calls draw a connected path.
    s.rect = RECT{dc->pos.x, dc->pos.y, x, y};
    dc->shapes.push_back(std::move(s));
    dc->pos = POINT{x, y};
    return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, const char* text, int length)
{
    if (!IsDC(dc) || !text || length < 0) return FALSE;
    auto s = ShapeFor(dc, win::GdiShape::Kind::Text);
    // Text is recorded at its start point with a zero-size rectangle.
    s.rect = RECT{x, y, x, y};
    // Exactly length bytes are kept; embedded NULs included.
    s.text.assign(text, std::size_t(length));
    dc->shapes.push_back(std::move(s));
    return TRUE;
}

namespace win {

HDC CreateRecordingDC()
{
    return NewDC(nullptr, true);
}

std::vector<GdiShape> RecordedShapes(HDC dc)
{
    if (!IsDC(dc)) return {};
    // The caller gets a copy; the recording continues until ClearRecording.
    return dc->shapes;
}

void ClearRecording(HDC dc)
{
    if (IsDC(dc)) dc->shapes.clear();
}

HPALETTE SelectedPalette(HDC dc)
{
    return IsDC(dc) ? dc->palette : nullptr;
}

HWND WindowOfDC(HDC dc)
{
    return IsDC(dc) ? dc->window : nullptr;
}

bool PaletteColors(HPALETTE palette, RGBQUAD out[256])
{
    if (!IsObject(palette) || palette->kind != HGDIOBJ__::Kind::Palette) return false;
    // Slots past the palette's entries come out black.
    for (int i = 0; i < 256; ++i) out[i] = UINT(i) < palette->entries ? palette->colors[i] : RGBQUAD{};
    return true;
}

std::size_t LiveGdiObjects()
{
    // This call forces the stock objects into being; they are skipped in the count.
    Stock(0);
    std::lock_guard<std::mutex> lock(RegistryMutex());
    std::size_t n = 0;
    for (auto* o : Objects())
        if (!o->stock) ++n;
    return n;
}

std::size_t LiveDCs()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // Every live context counts, whether or not it records.
    return Contexts().size();
}

}  // namespace win
