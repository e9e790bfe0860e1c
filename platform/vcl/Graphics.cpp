/*
 * Provides the fonts, brushes, pens, canvas, bitmaps and pictures that program code draws with, on
 * top of Qt. Font, brush and pen setters run OnChange only when a value really changes. A canvas
 * draws either through a QPainter lent by a paint event (BeginPaint to EndPaint) or onto its
 * bitmap's pixels, which it wraps in a QImage for the length of one drawing call and then reports
 * as changed. A bitmap keeps its pixels in a win::Dib that is made on first use and can be shared
 * between bitmaps. A picture holds one bitmap and passes its change notices on.
 */
#include "platform/vcl/Graphics.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "platform/vcl/Internal.h"

using namespace vcl::detail;
using vcl::Guard;

void TGraphicsObject::Changed()
{
    if (OnChange) OnChange();
}

// ---------------------------------------------------------------- TFont

TFont::TFont() = default;

// Copies all five fields and reports one change even when nothing differs; a null source or the
// font itself changes nothing.
void TFont::Assign(const TFont* source)
{
    if (!source || source == this) return;
    color_ = source->color_;
    height_ = source->height_;
    name_ = source->name_;
    style_ = source->style_;
    pitch_ = source->pitch_;
    Changed();
}

void TFont::SetColor(TColor c)
{
    if (c == color_) return;
    color_ = c;
    Changed();
}

void TFont::SetHeight(int h)
{
    if (h == height_) return;
    height_ = h;
    Changed();
}

// A positive height is read as pixels too. For example, height -16 gives (1152 + 48) / 96 = 12
// points, and -15 gives 1128 / 96 = 11.
int TFont::Size() const
{
    // Points at 96 pixels per inch, rounded as the class library does.
    const int px = height_ < 0 ? -height_ : height_;
    return (px * 72 + 48) / 96;
}

// The negative result is a character height in pixels. For example, 12 points gives -(1188 / 72) =
// -16, and Size maps that back to 12.
void TFont::SetSize(int points)
{
    SetHeight(-((points * 96 + 36) / 72));
}

void TFont::SetName(const String& n)
{
    if (n == name_) return;
    name_ = n;
    Changed();
}

void TFont::SetStyle(TFontStyles s)
{
    if (s == style_) return;
    style_ = s;
    Changed();
}

void TFont::SetPitch(TFontPitch p)
{
    pitch_ = p;
}

QFont TFont::ToQFont() const
{
    QFont f(FontFamily());
    f.setStyleHint(QFont::SansSerif);
    // For example, cell height 20 gives (80 + 2) / 5 = 16 pixels. Heights 0 and 1 give 0 and 1
    // here, so height 0 falls to the 11-pixel fallback below.
    int px = height_ < 0 ? -height_ : (height_ * 4 + 2) / 5;  // a cell height holds about 5/4 of the em
    if (px <= 0) px = 11;
    f.setPixelSize(px);
    f.setBold(style_.Contains(fsBold));
    f.setItalic(style_.Contains(fsItalic));
    f.setUnderline(style_.Contains(fsUnderline));
    f.setStrikeOut(style_.Contains(fsStrikeOut));
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// ---------------------------------------------------------------- brush, pen

void TBrush::SetColor(TColor c)
{
    if (c == color_) return;
    color_ = c;
    Changed();
}

void TBrush::SetStyle(TBrushStyle s)
{
    if (s == style_) return;
    style_ = s;
    Changed();
}

void TBrush::Assign(const TBrush* source)
{
    if (!source) return;
    color_ = source->color_;
    style_ = source->style_;
    Changed();
}

void TPen::SetColor(TColor c)
{
    if (c == color_) return;
    color_ = c;
    Changed();
}

void TPen::SetStyle(TPenStyle s)
{
    if (s == style_) return;
    style_ = s;
    Changed();
}

void TPen::SetWidth(int w)
{
    if (w == width_) return;
    width_ = w;
    Changed();
}

// ---------------------------------------------------------------- TCanvas

namespace {

// The QImage points at the Dib's own memory, so drawing on it writes the bitmap directly and it
// must not outlive the Dib. Depths other than 24 and 32 give a null image, which callers treat as
// nothing to draw.
QImage WrapDib(win::Dib* dib)
{
    if (!dib || !dib->Bits()) return QImage();
    switch (dib->BitsPerPixel()) {
    case 24:
        return QImage(dib->Bits(), dib->Width(), dib->Height(), qsizetype(dib->Stride()), QImage::Format_BGR888);
    case 32:
        return QImage(dib->Bits(), dib->Width(), dib->Height(), qsizetype(dib->Stride()), QImage::Format_RGB32);
    default:
        return QImage();
    }
}

// Any graphic but a non-empty TBitmap gives a null image. An 8-bit bitmap is wrapped as indices
// with a colour table built from all 256 of the Dib's entries.
QImage ImageOf(const TGraphic* g)
{
    auto* b = dynamic_cast<const TBitmap*>(g);
    if (!b || !b->Pixels() || !b->Pixels()->Bits()) return QImage();
    const win::Dib* dib = b->Pixels();
    auto* bits = const_cast<std::uint8_t*>(dib->Bits());
    if (dib->BitsPerPixel() == 8) {
        QImage img(bits, dib->Width(), dib->Height(), qsizetype(dib->Stride()), QImage::Format_Indexed8);
        QList<QRgb> table(256);
        for (int i = 0; i < 256; ++i) table[i] = qRgb(dib->colors[i].rgbRed, dib->colors[i].rgbGreen, dib->colors[i].rgbBlue);
        img.setColorTable(table);
        return img;
    }
    return WrapDib(const_cast<win::Dib*>(dib));
}

}  // namespace

TCanvas::TCanvas() = default;
TCanvas::~TCanvas() = default;

// Until EndPaint, every drawing call uses this painter, and Begin and End neither make nor end
// one. ClipRect reports the clip given here.
void TCanvas::BeginPaint(QPainter* painter, const TRect& clip)
{
    painter_ = painter;
    clip_ = clip;
}

void TCanvas::EndPaint()
{
    painter_ = nullptr;
}

// When no painter was lent, the bitmap's pixels are made or unshared and then wrapped. This fails
// with no bitmap, a zero size or an 8-bit bitmap (WrapDib gives null), so drawing calls on an
// 8-bit bitmap draw nothing, while SetPixel still writes it.
bool TCanvas::Begin()
{
    if (painter_) return true;
    if (!bitmap_) return false;
    win::Dib* dib = bitmap_->WritablePixels();
    ownImage_ = std::make_unique<QImage>(WrapDib(dib));
    if (ownImage_->isNull()) {
        ownImage_.reset();
        return false;
    }
    own_ = std::make_unique<QPainter>(ownImage_.get());
    painter_ = own_.get();
    return true;
}

// Acts only on a painter that Begin made. The painter ends before its image is dropped. The
// bitmap's change notice reaches its OnChange through the hook the TBitmap constructor sets, once
// per drawing call.
void TCanvas::End()
{
    if (!own_) return;
    own_->end();
    own_.reset();
    ownImage_.reset();
    painter_ = nullptr;
    if (bitmap_) bitmap_->Handle()->NotifyChanged();
}

void TCanvas::FillRect(const TRect& r)
{
    if (brush_.Style() == bsClear || !Begin()) return;
    painter_->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(brush_.Color()));
    End();
}

// The fill leaves out the right and bottom edges. The outline is drawn one pixel smaller because a
// 1-pixel Qt pen covers one pixel past the rectangle; (0,0,10,5) outlines x 0..9, y 0..4. The
// outline is always one pixel wide, whatever the pen width.
void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    if (!Begin()) return;
    if (brush_.Style() != bsClear)
        painter_->fillRect(QRect(left, top, right - left, bottom - top), ToQColor(brush_.Color()));
    if (pen_.Style() != psClear && right - left > 0 && bottom - top > 0) {
        painter_->setPen(QPen(ToQColor(pen_.Color()), 1));
        painter_->setBrush(Qt::NoBrush);
        painter_->drawRect(left, top, right - left - 1, bottom - top - 1);
    }
    End();
}

void TCanvas::Ellipse(int left, int top, int right, int bottom)
{
    if (!Begin()) return;
    painter_->setPen(pen_.Style() == psClear ? QPen(Qt::NoPen) : QPen(ToQColor(pen_.Color()), pen_.Width()));
    painter_->setBrush(brush_.Style() == bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(brush_.Color())));
    // Uses the same one-smaller box as Rectangle, but with the pen's width.
    painter_->drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
    End();
}

void TCanvas::FrameRect(const TRect& r)
{
    if (!Begin()) return;
    // Outlines in the brush colour; the pen is not used.
    painter_->setPen(QPen(ToQColor(brush_.Color()), 1));
    painter_->setBrush(Qt::NoBrush);
    painter_->drawRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
    End();
}

void TCanvas::MoveTo(int x, int y)
{
    penPos_ = TPoint{x, y};
}

// The pen position moves even when nothing can be drawn or the pen is clear.
void TCanvas::LineTo(int x, int y)
{
    if (Begin()) {
        if (pen_.Style() != psClear) {
            painter_->setPen(QPen(ToQColor(pen_.Color()), pen_.Width()));
            painter_->drawLine(penPos_.X, penPos_.Y, x, y);
        }
        End();
    }
    penPos_ = TPoint{x, y};
}

void TCanvas::TextOut(int x, int y, const String& text)
{
    if (!Begin()) return;
    const QFont f = font_.ToQFont();
    painter_->setFont(f);
    const QString s = QString::fromStdString(text);
    const QFontMetrics fm(f);
    // The box is as wide as the text's advance and one font line high. The pen position below
    // moves by that width, so successive TextOut calls follow on from each other.
    const QRect box(x, y, fm.horizontalAdvance(s), fm.height());
    if (brush_.Style() != bsClear) painter_->fillRect(box, ToQColor(brush_.Color()));
    painter_->setPen(ToQColor(font_.Color()));
    painter_->drawText(box, Qt::AlignLeft | Qt::AlignTop, s);
    End();
    penPos_ = TPoint{x + box.width(), y};
}

void TCanvas::TextRect(const TRect& r, int x, int y, const String& text)
{
    if (!Begin()) return;
    // The save and restore keep this clip from staying on a lent painter after the call.
    painter_->save();
    painter_->setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()));
    const QFont f = font_.ToQFont();
    painter_->setFont(f);
    if (brush_.Style() != bsClear) painter_->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(brush_.Color()));
    painter_->setPen(ToQColor(font_.Color()));
    // The very wide box lets the text run on, so only the clip to r cuts it.
    painter_->drawText(QRect(x, y, 100000, QFontMetrics(f).height()), Qt::AlignLeft | Qt::AlignTop,
                       QString::fromStdString(text));
    painter_->restore();
    End();
}

int TCanvas::TextWidth(const String& text) const
{
    return QFontMetrics(font_.ToQFont()).horizontalAdvance(QString::fromStdString(text));
}

// Every string gives the font's line height.
int TCanvas::TextHeight(const String&) const
{
    return QFontMetrics(font_.ToQFont()).height();
}

void TCanvas::Draw(int x, int y, TGraphic* graphic)
{
    if (!graphic) return;
    const QImage img = ImageOf(graphic);
    if (img.isNull() || !Begin()) return;
    painter_->drawImage(QPoint(x, y), img);
    End();
}

void TCanvas::StretchDraw(const TRect& r, TGraphic* graphic)
{
    if (!graphic) return;
    const QImage img = ImageOf(graphic);
    if (img.isNull() || !Begin()) return;
    painter_->drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), img);
    End();
}

// Reads bitmap memory only: a lent painter is never read. No bitmap, no pixels yet, or a point out
// of range gives clBlack. Pixels() is used, so nothing is created or unshared.
TColor TCanvas::Pixels(int x, int y) const
{
    if (!bitmap_) return clBlack;
    const win::Dib* dib = bitmap_->Pixels();
    if (!dib || !dib->Bits() || x < 0 || y < 0 || x >= dib->Width() || y >= dib->Height()) return clBlack;
    const std::uint8_t* row = dib->Row(y);
    if (dib->BitsPerPixel() == 8) {
        const RGBQUAD& q = dib->colors[row[x]];
        return TColorRGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    const int n = dib->BitsPerPixel() / 8;
    // Pixels are stored blue, green, red. For example, at 32 bits pixel 3 takes bytes 14, 13 and
    // 12 as red, green and blue.
    return TColorRGB(row[x * n + 2], row[x * n + 1], row[x * n]);
}

void TCanvas::SetPixel(int x, int y, TColor c)
{
    // With a bitmap target the point is written to memory, even while a painter is lent.
    if (painter_ && !bitmap_) {
        painter_->setPen(ToQColor(c));
        painter_->drawPoint(x, y);
        return;
    }
    if (!bitmap_) return;
    win::Dib* dib = bitmap_->WritablePixels();
    if (!dib || !dib->Bits() || x < 0 || y < 0 || x >= dib->Width() || y >= dib->Height()) return;
    std::uint8_t* row = dib->Row(y);
    // Red is in the low byte of v, and blue in the third.
    const TColor v = ColorToRGB(c);
    if (dib->BitsPerPixel() == 8) {
        // The nearest entry of the colour table.
        int best = 0, bestD = 1 << 30;
        for (int i = 0; i < 256; ++i) {
            const int dr = dib->colors[i].rgbRed - (v & 0xFF);
            const int dg = dib->colors[i].rgbGreen - ((v >> 8) & 0xFF);
            const int db = dib->colors[i].rgbBlue - ((v >> 16) & 0xFF);
            const int d = dr * dr + dg * dg + db * db;
            // The strict test keeps the lowest index among equally near entries.
            if (d < bestD) {
                bestD = d;
                best = i;
            }
        }
        row[x] = std::uint8_t(best);
    } else {
        const int n = dib->BitsPerPixel() / 8;
        row[x * n] = std::uint8_t((v >> 16) & 0xFF);
        row[x * n + 1] = std::uint8_t((v >> 8) & 0xFF);
        row[x * n + 2] = std::uint8_t(v & 0xFF);
    }
    bitmap_->Handle()->NotifyChanged();
}

TRect TCanvas::ClipRect() const
{
    if (painter_) return clip_;
    if (bitmap_) return Rect(0, 0, bitmap_->Width(), bitmap_->Height());
    return TRect{};
}

// ---------------------------------------------------------------- TBitmap

TBitmap::TBitmap()
{
    // Routes the handle's change notices into Touched, so that canvas drawing reaches OnChange.
    handle_.changed = [this] { Touched(); };
}

TBitmap::~TBitmap() = default;

int TBitmap::BitsPerPixel() const
{
    // 15- and 16-bit formats are stored at 24 bits, and any format not listed at 8.
    switch (format_) {
    case pf15bit:
    case pf16bit:
    case pf24bit:
        return 24;
    case pf32bit:
        return 32;
    default:
        return 8;
    }
}

void TBitmap::Reallocate()
{
    // Made on first use, at its final size.
    handle_.dib.reset();
    Touched();
}

void TBitmap::Touched()
{
    if (OnChange) OnChange();
}

// A negative width clamps to 0. An unchanged width keeps the pixels; any other width drops them.
void TBitmap::SetWidth(int w)
{
    w = std::max(w, 0);
    if (w == width_) return;
    width_ = w;
    Reallocate();
}

void TBitmap::SetHeight(int h)
{
    h = std::max(h, 0);
    if (h == height_) return;
    height_ = h;
    Reallocate();
}

void TBitmap::SetSize(int w, int h)
{
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w == width_ && h == height_) return;
    width_ = w;
    height_ = h;
    Reallocate();
}

void TBitmap::SetPixelFormat(TPixelFormat f)
{
    const int before = BitsPerPixel();
    format_ = f;
    // Format changes that keep the stored depth, such as pf16bit to pf24bit, keep the pixels.
    if (BitsPerPixel() != before) Reallocate();
}

void TBitmap::Assign(const TBitmap* source)
{
    if (source == this) return;
    // A null source empties the bitmap.
    if (!source) {
        width_ = height_ = 0;
        handle_.dib.reset();
        Touched();
        return;
    }
    width_ = source->width_;
    height_ = source->height_;
    format_ = source->format_;
    const std::shared_ptr<win::Dib>& dib = source->handle_.dib;
    // Shared until either side writes; pixels in another's memory, which
    // changes without writing through the bitmap, are copied at once.
    handle_.dib = dib && !dib->OwnsBits() ? std::make_shared<win::Dib>(*dib) : dib;
    Touched();
}

win::Dib* TBitmap::WritablePixels()
{
    if (!handle_.dib) {
        // With a zero dimension there are no pixels, and callers get null. The external store is
        // used only when it holds the whole image; otherwise the Dib gets its own memory.
        if (width_ == 0 || height_ == 0) return nullptr;
        const std::size_t bytes = win::Dib::StrideFor(width_, BitsPerPixel()) * std::size_t(height_);
        if (store_ && bytes <= storeCapacity_)
            handle_.dib = std::make_shared<win::Dib>(width_, height_, BitsPerPixel(), store_);
        else
            handle_.dib = std::make_shared<win::Dib>(width_, height_, BitsPerPixel());
    }
    return handle_.Writable();
}

void TBitmap::UsePixelsAt(std::uint8_t* store, std::size_t capacity)
{
    // Pixels already where they belong stay, with what they show: the
    // view asks again with every frame it draws.
    const bool inPlace = store ? handle_.dib && handle_.dib.use_count() == 1 && handle_.dib->Bits() == store
                               : !handle_.dib || handle_.dib->OwnsBits();
    // The capacity is checked only when the pixels are next made, in WritablePixels.
    store_ = store;
    storeCapacity_ = store ? capacity : 0;
    if (inPlace)
        return;
    // The next use makes the store where it now belongs; the pixels there
    // are whatever that memory holds.
    handle_.dib.reset();
    Touched();
}

void* TBitmap::ScanLine(int row)
{
    // An empty bitmap or a row outside 0..height-1 throws rather than returning a pointer.
    if (row < 0 || row >= height_ || width_ == 0) throw Exception("Scan line index out of range");
    win::Dib* dib = WritablePixels();
    // The generation goes up each time a row is handed out, since the caller may write through it.
    ++dib->generation;
    return dib->Row(row);
}

HBITMAP TBitmap::Handle()
{
    // Makes sure pixels exist before the handle is given out.
    WritablePixels();
    return &handle_;
}

TCanvas* TBitmap::Canvas()
{
    // Made on first use; it belongs to the bitmap and draws onto it.
    if (!canvas_) {
        canvas_ = std::make_unique<TCanvas>();
        canvas_->SetBitmapTarget(this);
    }
    return canvas_.get();
}

void TBitmap::SetPalette(HPALETTE palette)
{
    RGBQUAD colors[256];
    // Copies all 256 colours, and only into an 8-bit Dib; with any other depth, an unreadable
    // palette or no size, nothing changes.
    if (!win::PaletteColors(palette, colors)) return;
    win::Dib* dib = WritablePixels();
    if (!dib || dib->BitsPerPixel() != 8) return;
    std::memcpy(dib->colors, colors, sizeof colors);
    handle_.NotifyChanged();
}

bool TBitmap::SharesPixelsWith(const TBitmap* other) const
{
    // True only when both bitmaps hold the same Dib object; two empty bitmaps give false.
    return other && handle_.dib && handle_.dib == other->handle_.dib;
}

// ---------------------------------------------------------------- TPicture

TPicture::TPicture() : bitmap_(std::make_unique<TBitmap>())
{
    // A change to the bitmap, whether through Assign, a resize or drawing, runs the picture's
    // OnChange.
    bitmap_->OnChange = [this] {
        if (OnChange) OnChange();
    };
}

TPicture::~TPicture() = default;

TBitmap* TPicture::Bitmap()
{
    return bitmap_.get();
}

void TPicture::SetBitmap(const TBitmap* source)
{
    bitmap_->Assign(source);
}

void TPicture::SetGraphic(const TGraphic* source)
{
    // A graphic that is not a TBitmap, or null, empties the bitmap.
    bitmap_->Assign(dynamic_cast<const TBitmap*>(source));
}

void TPicture::Assign(const TPicture* source)
{
    // A null source leaves the picture as it is, unlike SetBitmap(nullptr), which empties it.
    if (!source || source == this) return;
    bitmap_->Assign(source->bitmap_.get());
}

int TPicture::Width() const
{
    return bitmap_->Width();
}

int TPicture::Height() const
{
    return bitmap_->Height();
}
