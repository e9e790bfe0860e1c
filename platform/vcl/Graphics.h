#pragma once
// Fonts, brushes, pens, canvases and bitmaps.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/vcl/System.h"
#include "platform/win/WinGdi.h"

class QPainter;
class QImage;
class QFont;

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
enum TFontPitch { fpDefault, fpVariable, fpFixed };
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Owner notification for the small graphics objects; the layer uses it.
class TGraphicsObject : public TObject {
public:
    std::function<void()> OnChange;

protected:
    void Changed();
};

// One fixed sans family replaces every named font; sizes are kept in
// pixels (Height < 0: character height, as laid out) so layouts hold.
namespace vcl {
// The one family every control, menu, dialog and box is drawn in, on
// every machine: the set-up installs it (fonts-liberation), and it has the
// widths of the family the windows were laid out for. Whatever else a
// machine has never takes its place.
inline constexpr const char* kFontFamily = "Liberation Sans";
// The desktop's own texts (menu bar and menus, dialogs, message boxes,
// hints) in that family at the system's 9 points.
inline constexpr int kDesktopFontPixels = 12;
// Empty while the family is installed; otherwise the line to log once:
// the captions are then drawn in a substitute and may be cut.
String MissingFontNotice(const String& family = kFontFamily);
}  // namespace vcl

class TFont : public TGraphicsObject {
public:
    TFont();
    void Assign(const TFont* source);

    TColor Color() const { return color_; }
    void SetColor(TColor c);
    // Pixel height: negative is the character height (the usual form).
    int Height() const { return height_; }
    void SetHeight(int h);
    // Points at 96 pixels per inch.
    int Size() const;
    void SetSize(int points);
    String Name() const { return name_; }
    void SetName(const String& n);  // kept, not used for drawing: every font is vcl::kFontFamily
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles s);
    TFontPitch Pitch() const { return pitch_; }
    void SetPitch(TFontPitch p);

    // The Qt font for this description (layer use).
    QFont ToQFont() const;

private:
    TColor color_ = clWindowText;
    int height_ = -11;
    String name_ = "Tahoma";
    TFontStyles style_;
    TFontPitch pitch_ = fpDefault;
};

class TBrush : public TGraphicsObject {
public:
    TColor Color() const { return color_; }
    void SetColor(TColor c);
    TBrushStyle Style() const { return style_; }
    void SetStyle(TBrushStyle s);
    void Assign(const TBrush* source);

private:
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
};

class TPen : public TGraphicsObject {
public:
    TColor Color() const { return color_; }
    void SetColor(TColor c);
    TPenStyle Style() const { return style_; }
    void SetStyle(TPenStyle s);
    int Width() const { return width_; }
    void SetWidth(int w);

private:
    TColor color_ = clBlack;
    TPenStyle style_ = psSolid;
    int width_ = 1;
};

class TGraphic;

// Draws on whatever the layer gives it: a control while it paints, or a
// 24/32-bit bitmap. Outside of both, drawing does nothing.
class TCanvas : public TObject {
public:
    TCanvas();
    ~TCanvas() override;

    TFont* Font() { return &font_; }
    TBrush* Brush() { return &brush_; }
    TPen* Pen() { return &pen_; }

    void FillRect(const TRect& r);
    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void Ellipse(int left, int top, int right, int bottom);
    void FrameRect(const TRect& r);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    TPoint PenPos() const { return penPos_; }
    void TextOut(int x, int y, const String& text);
    void TextRect(const TRect& r, int x, int y, const String& text);
    int TextWidth(const String& text) const;
    int TextHeight(const String& text) const;
    void Draw(int x, int y, TGraphic* graphic);
    void StretchDraw(const TRect& r, TGraphic* graphic);
    TColor Pixels(int x, int y) const;
    void SetPixel(int x, int y, TColor c);
    TRect ClipRect() const;

    // Layer use: what the canvas draws on now.
    void BeginPaint(QPainter* painter, const TRect& clip);
    void EndPaint();
    QPainter* Painter() const { return painter_; }
    void SetBitmapTarget(class TBitmap* bitmap) { bitmap_ = bitmap; }

private:
    bool Begin();
    void End();
    TFont font_;
    TBrush brush_;
    TPen pen_;
    TPoint penPos_;
    QPainter* painter_ = nullptr;  // borrowed while a control paints
    TBitmap* bitmap_ = nullptr;
    std::unique_ptr<QPainter> own_;
    std::unique_ptr<QImage> ownImage_;
    TRect clip_;
};

class TGraphic : public TObject {
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool Empty() const { return Width() == 0 || Height() == 0; }
    std::function<void()> OnChange;  // layer use: the picture's notice
};

// A bitmap of fixed size: 8-bit indexed (ScanLine byte x of row y is the
// index; the colour table decides the colour) or 24/32-bit (B, G, R rows).
// A bitmap that nobody gave a format is 8-bit, as the view bitmaps are.
// Assigning shares the pixels until either side writes (ScanLine, Handle
// used for writing, Canvas): one copy at most per assignment.
class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetWidth(int w);
    void SetHeight(int h);
    void SetSize(int w, int h);
    TPixelFormat PixelFormat() const { return format_; }
    void SetPixelFormat(TPixelFormat f);
    void Assign(const TBitmap* source);

    // Row pointer for reading or writing (detaches a shared store).
    void* ScanLine(int row);
    // The drawing handle (SetDIBits writes through it). The store is made
    // on first use.
    HBITMAP Handle();
    TCanvas* Canvas();
    // Installs a palette's colours as the colour table of an 8-bit bitmap.
    void SetPalette(HPALETTE palette);
    // The bitmap's pixels lie in the caller's `store` of `capacity` bytes
    // (its rows top down, each padded to 4 bytes), which must outlive this
    // use: drawing from that buffer into the bitmap then moves nothing.
    // Null, or rows that do not fit, give the bitmap a store of its own
    // again. A copy assigned from the bitmap still gets pixels of its own
    // when either side writes through the bitmap.
    void UsePixelsAt(std::uint8_t* store, std::size_t capacity);
    void Dormant() {}
    void FreeImage() {}

    // Layer use.
    const win::Dib* Pixels() const { return handle_.Readable(); }
    win::Dib* WritablePixels();
    int BitsPerPixel() const;
    bool SharesPixelsWith(const TBitmap* other) const;

private:
    void Reallocate();
    void Touched();
    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = pfDevice;
    HBITMAP__ handle_;
    std::unique_ptr<TCanvas> canvas_;
    std::uint8_t* store_ = nullptr;  // the caller's pixel memory (UsePixelsAt)
    std::size_t storeCapacity_ = 0;
};

class TPicture : public TObject {
public:
    TPicture();
    ~TPicture() override;
    // Never null; an empty bitmap until something is assigned.
    TBitmap* Bitmap();
    // Copies (shares copy-on-write) the source's pixels; null empties it.
    void SetBitmap(const TBitmap* source);
    TGraphic* Graphic() { return bitmap_.get(); }
    void SetGraphic(const TGraphic* source);
    void Assign(const TPicture* source);
    int Width() const;
    int Height() const;

    std::function<void()> OnChange;  // layer use: the image control repaints

private:
    std::unique_ptr<TBitmap> bitmap_;
};
