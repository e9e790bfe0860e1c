/*
 * Provides the panel, bevel, timer, image and scroll box controls, all painted with QPainter, and
 * the camera display that panels show. Camera frames arrive through sinks registered with
 * win::SetCameraDisplaySink: SinkPaint copies each frame into a per-handle CameraView under that
 * view's mutex and queues a single repaint on the Qt event loop, and TPanel's paint then scales
 * the copy into its rectangle. TScrollBox keeps two TControlScrollBar objects whose ranges and
 * positions drive the Qt bars and the viewport, and its updating_ flag stops the feedback between
 * them. TImage samples its bitmap into a small reused buffer, a band of rows at a time.
 */
#include "platform/vcl/ExtCtrls.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMetaObject>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/vcl/Internal.h"
#include "platform/win/CameraDisplay.h"

using namespace vcl::detail;
using vcl::Guard;

namespace {

// One camera display per window handle: the last frame, copied.
struct CameraView {
    // Guards pixels, size, rotation, hasFrame and overlay, which the sink writes and the paint
    // reads.
    std::mutex m;
    std::vector<std::uint8_t> pixels;  // 8-bit, packed rows; reused
    int width = 0;
    int height = 0;
    bool rotate180 = false;
    // False after SinkClear; the panel then draws its usual border, bevels and caption.
    bool hasFrame = false;
    std::vector<win::GdiShape> overlay;
    // Set while a repaint is queued, so frames that arrive faster than paints queue only one.
    std::atomic<bool> pending{false};
    // Counts queued repaints that found their control still there; CameraFramesPainted reads it.
    std::uint64_t painted = 0;  // user-interface thread
};

// Function-local statics, so the map and its mutex exist on first use whatever the order of static
// initialisation.
std::mutex& ViewsMutex()
{
    static std::mutex m;
    return m;
}
std::map<HWND, std::shared_ptr<CameraView>>& Views()
{
    static std::map<HWND, std::shared_ptr<CameraView>> v;
    return v;
}
// Looks up a handle's view under the map lock, creating an empty one only when create is true; the
// returned shared_ptr keeps the view alive for the caller even if DropView erases it meanwhile.
std::shared_ptr<CameraView> FindView(HWND h, bool create)
{
    std::lock_guard<std::mutex> lock(ViewsMutex());
    auto it = Views().find(h);
    if (it != Views().end()) return it->second;
    if (!create) return nullptr;
    auto v = std::make_shared<CameraView>();
    Views()[h] = v;
    return v;
}
void DropView(HWND h)
{
    std::lock_guard<std::mutex> lock(ViewsMutex());
    Views().erase(h);
}

// Coalesces repaints: exchange returns the old flag, so only the first caller after a paint posts
// the lambda.
void QueueRepaint(HWND h, const std::shared_ptr<CameraView>& view)
{
    if (view->pending.exchange(true)) return;  // one paint in flight is enough
    QCoreApplication* app = QCoreApplication::instance();
    // Without a Qt application nothing could run the lambda, so the flag is reset to let a later
    // frame try again.
    if (!app) {
        view->pending = false;
        return;
    }
    // Queued to the application object's thread. The lambda looks the view up again by handle,
    // because by then the panel may be destroyed and its view dropped.
    QMetaObject::invokeMethod(
        app,
        [h] {
            auto v = FindView(h, false);
            if (!v) return;
            // Cleared before update, so a frame that arrives during the paint queues another one.
            v->pending = false;
            if (TWinControl* c = ControlFromHandle(h)) {
                ++v->painted;
                if (QWidget* w = c->Widget()) w->update();
            }
        },
        Qt::QueuedConnection);
}

// Scales the stored 8-bit frame to the w by h control by nearest-pixel sampling, converts only the
// clipped part to grey RGB, and draws the overlay on top. The view's mutex is held throughout, so
// a sink call waits until the paint is done.
void PaintFrame(QPainter* p, const TRect& clip, int w, int h, CameraView& v)
{
    std::lock_guard<std::mutex> lock(v.m);
    if (!v.hasFrame || v.width <= 0 || v.height <= 0 || w <= 0 || h <= 0) return;
    // The clip is limited to the control's rectangle, and nothing is drawn if no area is left.
    const int x0 = std::max(clip.Left, 0), y0 = std::max(clip.Top, 0);
    const int x1 = std::min(clip.Right, w), y1 = std::min(clip.Bottom, h);
    if (x1 <= x0 || y1 <= y0) return;
    QImage out(x1 - x0, y1 - y0, QImage::Format_RGB32);
    std::vector<int> cols(std::size_t(x1 - x0));
    // Turned frames sample from the opposite corner.
    for (int x = x0; x < x1; ++x) {
        const int dx = v.rotate180 ? w - 1 - x : x;
        // The source column is dx times the frame width over w, in 64 bits: a 640-wide frame in a
        // 320-wide panel maps x = 10 to column 20.
        const int sx = int((long long)dx * v.width / w);
        cols[std::size_t(x - x0)] = sx;
    }
    for (int y = y0; y < y1; ++y) {
        const int dy = v.rotate180 ? h - 1 - y : y;
        const int sy = int((long long)dy * v.height / h);
        // Rows are packed at width bytes each, as SinkPaint stores them.
        const std::uint8_t* row = v.pixels.data() + std::size_t(sy) * std::size_t(v.width);
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y - y0));
        for (int x = 0; x < x1 - x0; ++x) {
            const std::uint8_t g = row[cols[std::size_t(x)]];
            dst[x] = qRgb(g, g, g);
        }
    }
    p->drawImage(QPoint(x0, y0), out);
    // Overlay shapes are in image coordinates.
    const double kx = double(w) / v.width, ky = double(h) / v.height;
    for (const auto& s : v.overlay) {
        QRectF r(s.rect.left * kx, s.rect.top * ky, (s.rect.right - s.rect.left) * kx, (s.rect.bottom - s.rect.top) * ky);
        // Mirroring moves a box at the image's top left to the control's bottom right.
        if (v.rotate180) r = QRectF(w - r.right(), h - r.bottom(), r.width(), r.height());
        switch (s.kind) {
        case win::GdiShape::Kind::Rectangle:
            p->setPen(s.penNull ? QPen(Qt::NoPen) : QPen(ToQColor(TColor(s.penColor))));
            p->setBrush(s.brushNull ? QBrush(Qt::NoBrush) : QBrush(ToQColor(TColor(s.brushColor))));
            p->drawRect(r);
            break;
        // Edge draws a white rectangle, then a grey one a pixel inside it.
        case win::GdiShape::Kind::Edge:
            p->setBrush(Qt::NoBrush);
            p->setPen(QPen(QColor(255, 255, 255)));
            p->drawRect(r);
            p->setPen(QPen(QColor(105, 105, 105)));
            p->drawRect(r.adjusted(1, 1, -1, -1));
            break;
        case win::GdiShape::Kind::Line:
            p->setPen(QPen(ToQColor(TColor(s.penColor))));
            // A line runs from its rectangle's top-left corner to its bottom-right corner.
            p->drawLine(QPointF(r.left(), r.top()), QPointF(r.right(), r.bottom()));
            break;
        case win::GdiShape::Kind::Text:
            p->setPen(QPen(ToQColor(TColor(s.textColor))));
            // The point given to drawText is the baseline start, so the text sits above the
            // rectangle's top edge.
            p->drawText(r.topLeft(), QString::fromStdString(s.text));
            break;
        }
    }
}

// Draws width nested one-pixel rings, shrinking r by one on every side each time, so the caller's
// r ends up inside the bevel; bvSpace shrinks without drawing. Raised is light at top and left and
// dark at bottom and right; lowered is the reverse.
void DrawBevel(QPainter* p, QRect& r, TBevelCut cut, int width)
{
    if (cut == bvNone) return;
    const QColor light(255, 255, 255), dark(160, 160, 160);
    for (int i = 0; i < width; ++i) {
        if (cut != bvSpace) {
            const QColor tl = cut == bvRaised ? light : dark;
            const QColor br = cut == bvRaised ? dark : light;
            p->setPen(tl);
            p->drawLine(r.left(), r.top(), r.right(), r.top());
            p->drawLine(r.left(), r.top(), r.left(), r.bottom());
            p->setPen(br);
            p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            p->drawLine(r.right(), r.top(), r.right(), r.bottom());
        }
        r.adjust(1, 1, -1, -1);
    }
}

}  // namespace

namespace vcl {

// Wraps the caller's pixels in a CameraFrame, leaving the fields not set here at CameraFrame's own
// values, and passes it to win::PaintCameraFrame.
void PostCameraFrame(HWND window, const std::uint8_t* pixels8, int width, int height, int stride)
{
    win::CameraFrame f;
    f.pixels = pixels8;
    f.width = width;
    f.height = height;
    f.stride = stride;
    win::PaintCameraFrame(window, f);
}

namespace {
// Copies the frame into its window's view, creating the view on first use; 16-bit samples are
// shifted right by shift16 and clamped to 255. Frames with no window, no pixels or no area are
// ignored.
void SinkPaint(HWND window, const win::CameraFrame& f)
{
    if (!window || !f.pixels || f.width <= 0 || f.height <= 0) return;
    auto view = FindView(window, true);
    {
        std::lock_guard<std::mutex> lock(view->m);
        const std::size_t n = std::size_t(f.width) * std::size_t(f.height);
        if (view->pixels.size() != n) view->pixels.resize(n);  // capacity kept for smaller frames
        // A stride of zero or less means packed rows: width times bytes per pixel.
        const int stride = f.stride > 0 ? f.stride : f.width * (f.bitsPerPixel / 8);
        for (int y = 0; y < f.height; ++y) {
            const std::uint8_t* src = f.pixels + std::size_t(y) * std::size_t(stride);
            std::uint8_t* dst = view->pixels.data() + std::size_t(y) * std::size_t(f.width);
            if (f.bitsPerPixel == 16) {
                for (int x = 0; x < f.width; ++x) {
                    // Low byte first; with shift16 = 4, the 12-bit value 4095 gives 255.
                    const unsigned s = unsigned(src[2 * x]) | (unsigned(src[2 * x + 1]) << 8);
                    dst[x] = std::uint8_t(std::min(255u, s >> f.shift16));
                }
            } else {
                std::memcpy(dst, src, std::size_t(f.width));
            }
        }
        view->width = f.width;
        view->height = f.height;
        view->rotate180 = f.rotate180;
        // The overlay is copied, so the caller's array need not outlive the call.
        view->overlay.assign(f.overlay, f.overlay + f.overlayCount);
        view->hasFrame = true;
    }
    QueueRepaint(window, view);
}

// Only an existing view is cleared; its pixels stay but are no longer drawn.
void SinkClear(HWND window)
{
    auto view = FindView(window, false);
    if (!view) return;
    {
        std::lock_guard<std::mutex> lock(view->m);
        view->hasFrame = false;
    }
    QueueRepaint(window, view);
}
}  // namespace

// Registers the sinks, and answers window-size queries from the control's client area; an unknown
// handle returns false and leaves width and height untouched.
void InstallCameraDisplaySink()
{
    win::SetCameraDisplaySink(SinkPaint, SinkClear);
    win::SetCameraWindowSizeSource([](HWND h, int* width, int* height) {
        TWinControl* c = ControlFromHandle(h);
        if (!c) return false;
        if (width) *width = c->ClientWidth();
        if (height) *height = c->ClientHeight();
        return true;
    });
}

// Zero for a handle that has no view.
std::uint64_t CameraFramesPainted(HWND window)
{
    auto v = FindView(window, false);
    return v ? v->painted : 0;
}

}  // namespace vcl

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner)
{
    // Opaque because PaintPanel first fills its whole clip.
    auto* w = new PlainWidget(this);
    w->setAttribute(Qt::WA_OpaquePaintEvent);
    w->paint = [this](QPainter* p, const TRect& clip) { PaintPanel(p, clip); };
    SetWidget(w);
    width_ = 185;
    height_ = 41;
}

// The widget is detached before the view is dropped; a repaint already queued finds no view and
// does nothing.
TPanel::~TPanel()
{
    DetachWidget();
    DropView(Handle());
}

// Fills the clip with the panel colour; when a camera frame is present, it replaces the border,
// bevels and caption entirely.
void TPanel::PaintPanel(QPainter* p, const TRect& clip)
{
    QRect r(0, 0, width_, height_);
    p->fillRect(QRect(clip.Left, clip.Top, clip.Width(), clip.Height()), ToQColor(color_));
    if (auto view = FindView(Handle(), false)) {
        bool has = false;
        {
            std::lock_guard<std::mutex> lock(view->m);
            // hasFrame is read and the lock released before PaintFrame, which takes the same
            // non-recursive mutex again.
            has = view->hasFrame;
        }
        if (has) {
            PaintFrame(p, clip, width_, height_, *view);
            return;
        }
    }
    // Layers from the outside in: a single frame line, the BorderWidth gap, the outer bevel, the
    // inner bevel, and the caption centred vertically in what remains.
    if (borderStyle_ == bsSingle) {
        p->setPen(QColor(0, 0, 0));
        p->drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    r.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
    DrawBevel(p, r, bevelOuter_, bevelWidth_);
    DrawBevel(p, r, bevelInner_, bevelWidth_);
    if (!text_.empty()) {
        p->setFont(font_->ToQFont());
        p->setPen(ToQColor(font_->Color()));
        Qt::Alignment a = Qt::AlignVCenter;
        a |= alignment_ == taLeftJustify ? Qt::AlignLeft : alignment_ == taRightJustify ? Qt::AlignRight : Qt::AlignHCenter;
        p->drawText(r, int(a), QString::fromStdString(text_));
    }
}

// One pixel for bsSingle, otherwise none; ClientOffset adds it to BorderWidth.
int TPanel::FrameThickness() const
{
    return borderStyle_ == bsSingle ? 1 : 0;
}

TPoint TPanel::ClientOffset() const
{
    const int o = borderWidth_ + FrameThickness();
    return TPoint{o, o};
}

// The client area loses the offset on both sides and never goes below zero: a 185-wide panel with
// BorderWidth 2 and a single frame is 179 wide.
int TPanel::ClientWidth() const
{
    return std::max(0, width_ - 2 * ClientOffset().X);
}

int TPanel::ClientHeight() const
{
    return std::max(0, height_ - 2 * ClientOffset().Y);
}

// Aligned children are also kept clear of each drawn bevel, BevelWidth per bevel.
TRect TPanel::AlignClientRect() const
{
    int inset = 0;
    if (bevelOuter_ != bvNone) inset += bevelWidth_;
    if (bevelInner_ != bvNone) inset += bevelWidth_;
    TRect r = ClientRect();
    r.Left += inset;
    r.Top += inset;
    r.Right -= inset;
    r.Bottom -= inset;
    return r;
}

void TPanel::SetBevelInner(TBevelCut b)
{
    bevelInner_ = b;
    Realign();
    Invalidate();
}

void TPanel::SetBevelOuter(TBevelCut b)
{
    bevelOuter_ = b;
    Realign();
    Invalidate();
}

void TPanel::SetBevelWidth(int w)
{
    // The width is at least 1.
    bevelWidth_ = std::max(w, 1);
    Realign();
    Invalidate();
}

void TPanel::SetBorderStyle(TBorderStyle s)
{
    borderStyle_ = s;
    // The frame moves the client origin, so each child's geometry is applied again before
    // realigning.
    for (TControl* c : controls_) c->ApplyGeometry();
    Realign();
    Invalidate();
}

void TPanel::SetAlignment(TAlignment a)
{
    alignment_ = a;
    Invalidate();
}

void TPanel::Repaint()
{
    TControl::Repaint();
}

void TPanel::TextChanged()
{
    Invalidate();
}

void TPanel::ApplyFont()
{
    TControl::ApplyFont();
}

void TPanel::ApplyColor()
{
    Invalidate();
}

// ---------------------------------------------------------------- TBevel

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner)
{
    width_ = 50;
    height_ = 50;
    transparent_ = true;
}

void TBevel::SetShape(TBevelShape s)
{
    shape_ = s;
    Invalidate();
}

void TBevel::SetStyle(TBevelStyle s)
{
    style_ = s;
    Invalidate();
}

// Draws one-pixel lines, light then grey for raised and the reverse for bsLowered; bsSpacer, or a
// missing painter, draws nothing.
void TBevel::Paint()
{
    QPainter* p = canvas_.Painter();
    if (!p || shape_ == bsSpacer) return;
    const QColor c1 = style_ == bsLowered ? QColor(160, 160, 160) : QColor(255, 255, 255);
    const QColor c2 = style_ == bsLowered ? QColor(255, 255, 255) : QColor(160, 160, 160);
    const int w = width_, h = height_;
    auto line = [&](QColor c, int x1, int y1, int x2, int y2) {
        p->setPen(c);
        p->drawLine(x1, y1, x2, y2);
    };
    switch (shape_) {
    case bsBox:
        line(c1, 0, 0, w - 1, 0);
        line(c1, 0, 0, 0, h - 1);
        line(c2, 0, h - 1, w - 1, h - 1);
        line(c2, w - 1, 0, w - 1, h - 1);
        break;
    case bsFrame:
        p->setPen(c1);
        // Two equal rectangles a pixel apart, c1 first and then c2.
        p->drawRect(0, 0, w - 2, h - 2);
        p->setPen(c2);
        p->drawRect(1, 1, w - 2, h - 2);
        break;
    case bsTopLine:
        line(c1, 0, 0, w - 1, 0);
        line(c2, 0, 1, w - 1, 1);
        break;
    case bsBottomLine:
        line(c1, 0, h - 2, w - 1, h - 2);
        line(c2, 0, h - 1, w - 1, h - 1);
        break;
    case bsLeftLine:
        line(c1, 0, 0, 0, h - 1);
        line(c2, 1, 0, 1, h - 1);
        break;
    case bsRightLine:
        line(c1, w - 2, 0, w - 2, h - 1);
        line(c2, w - 1, 0, w - 1, h - 1);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- TTimer

namespace {
// While a timer's handler runs, deleting the timer must wait.
thread_local int tickDepth = 0;
}

// A precise timer owned by a unique_ptr; the timeout connection uses the timer itself as its
// context object.
TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), timer_(std::make_unique<QTimer>())
{
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { Tick(); });
    Update();
}

// Destroyed from inside a handler on this thread, the emitting QTimer is released to deleteLater
// rather than deleted at once; otherwise the unique_ptr deletes it here.
TTimer::~TTimer()
{
    timer_->stop();
    QObject::disconnect(timer_.get(), nullptr, nullptr, nullptr);
    if (tickDepth > 0) timer_.release()->deleteLater();
}

void TTimer::SetEnabled(bool v)
{
    if (v == enabled_) return;
    enabled_ = v;
    Update();
}

void TTimer::SetInterval(unsigned ms)
{
    if (ms == interval_) return;
    interval_ = ms;
    Update();
}

// Every change restarts the period; an interval above INT_MAX is clamped for QTimer, and an
// interval of 0 stops the timer.
void TTimer::Update()
{
    if (enabled_ && interval_ > 0)
        timer_->start(int(std::min<unsigned>(interval_, 0x7FFFFFFF)));  // restarts the period
    else
        timer_->stop();
}

bool TTimer::Running() const
{
    return timer_->isActive();
}

// Ignored when disabled, with no interval or handler, or during destruction; tickDepth counts the
// handler calls running on this thread, which the destructor checks.
void TTimer::Tick()
{
    if (!enabled_ || interval_ == 0 || !OnTimer || IsDestroying()) return;
    ++tickDepth;
    Guard([this] { OnTimer(this); });
    --tickDepth;
}

// ---------------------------------------------------------------- TImage

struct TImage::Cache {
    QImage buffer;           // one band of the exposed area
    std::vector<int> cols;   // source column per shown column
};

// Parts of the control may stay unpainted, so its widget is not marked opaque; each picture change
// calls PictureChanged.
TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), cache_(std::make_unique<Cache>())
{
    width_ = 105;
    height_ = 105;
    if (QWidget* w = Widget()) w->setAttribute(Qt::WA_OpaquePaintEvent, false);
    picture_.OnChange = [this] { PictureChanged(); };
}

// The picture's callback is cleared so that it cannot call into an image being destroyed.
TImage::~TImage()
{
    picture_.OnChange = nullptr;
}

// With AutoSize and a non-empty picture, the control takes the picture's size before repainting.
void TImage::PictureChanged()
{
    if (autoSize_ && picture_.Width() > 0 && picture_.Height() > 0)
        SetBounds(left_, top_, picture_.Width(), picture_.Height());
    Invalidate();
}

void TImage::SetStretch(bool v)
{
    stretch_ = v;
    Invalidate();
}

void TImage::SetCenter(bool v)
{
    center_ = v;
    Invalidate();
}

void TImage::SetProportional(bool v)
{
    proportional_ = v;
    Invalidate();
}

void TImage::SetAutoSize(bool v)
{
    autoSize_ = v;
    PictureChanged();
}

// The picture's own size, placed at the origin or centred. It is scaled when Stretch is on, or
// when Proportional is on and the picture is larger than the control; Proportional keeps the
// aspect ratio. An empty picture gives an empty rectangle.
TRect TImage::DestRect() const
{
    const int bw = const_cast<TPicture&>(picture_).Width(), bh = const_cast<TPicture&>(picture_).Height();
    if (bw <= 0 || bh <= 0) return TRect{};
    int w = bw, h = bh;
    if (stretch_ || (proportional_ && (bw > width_ || bh > height_))) {
        if (proportional_ && bw > 0 && bh > 0) {
            // Compares aspect ratios by cross-multiplying in 64 bits: a 400x200 picture in a
            // 100x100 control has 100*200 < 100*400, so it is 100 wide and 50 high.
            if ((long long)width_ * bh > (long long)height_ * bw) {
                h = height_;
                w = int((long long)bw * height_ / bh);
            } else {
                w = width_;
                h = int((long long)bh * width_ / bw);
            }
        } else {
            w = width_;
            h = height_;
        }
    }
    int x = 0, y = 0;
    if (center_) {
        x = (width_ - w) / 2;
        y = (height_ - h) / 2;
    }
    return Bounds(x, y, w, h);
}

void TImage::Paint()
{
    if (QPainter* p = canvas_.Painter()) PaintImage(p, canvas_.ClipRect());
}

void TImage::PaintImage(QPainter* p, const TRect& clip)
{
    // Nothing is drawn without bitmap pixels or with an empty destination.
    const win::Dib* dib = picture_.Bitmap()->Pixels();
    if (!dib || !dib->Bits()) return;
    const TRect d = DestRect();
    if (d.Width() <= 0 || d.Height() <= 0) return;
    const int x0 = std::max(clip.Left, d.Left), y0 = std::max(clip.Top, d.Top);
    // The exposed area is the clip intersected with the destination and with the control.
    const int x1 = std::min({clip.Right, d.Right, width_}), y1 = std::min({clip.Bottom, d.Bottom, height_});
    if (x1 <= x0 || y1 <= y0) return;
    const int ew = x1 - x0, eh = y1 - y0;
    // Only the exposed part, sampled at the nearest pixel through the
    // colour table, a band of rows at a time: the band is reused across
    // bands and paints and stays small (a whole exposed view of 32-bit
    // pixels would be several megabytes kept for nothing between paints).
    constexpr int kBandRows = 32;
    QImage& buf = cache_->buffer;
    // The buffer only grows, to at least the exposed width and up to 32 rows, and stays in the
    // cache for later paints.
    if (buf.width() < ew || buf.height() < std::min(eh, kBandRows))
        buf = QImage(std::max(ew, buf.width()), std::max(std::min(eh, kBandRows), buf.height()), QImage::Format_RGB32);
    auto& cols = cache_->cols;
    cols.resize(std::size_t(ew));
    const int bw = dib->Width(), bh = dib->Height();
    // Nearest source column for each shown column: a 200-wide destination over a 100-pixel bitmap
    // maps shown column 7 to source column 3.
    for (int x = 0; x < ew; ++x) cols[std::size_t(x)] = int((long long)(x0 + x - d.Left) * bw / d.Width());
    const int bpp = dib->BitsPerPixel();
    QRgb table[256];
    if (bpp == 8)
        for (int i = 0; i < 256; ++i) table[i] = qRgb(dib->colors[i].rgbRed, dib->colors[i].rgbGreen, dib->colors[i].rgbBlue);
    const auto sourceRow = [&](int y) { return int((long long)(y0 + y - d.Top) * bh / d.Height()); };
    // The sampled part of a source row, asked for two rows ahead: a large
    // bitmap is mostly outside the caches, and each shown row starts a new
    // stretch of memory that the processor would otherwise wait for.
    const std::size_t sampledFrom = std::size_t(cols.front()) * std::size_t(bpp / 8);
    const std::size_t sampledTo = std::size_t(cols.back() + 1) * std::size_t(bpp / 8);
    // Prefetches every 64 bytes between the first and the last sampled column of a source row;
    // rows past the exposed height are skipped.
    const auto prefetchRow = [&](int y) {
        if (y >= eh) return;
        const std::uint8_t* row = dib->Row(sourceRow(y));
        for (std::size_t at = sampledFrom; at < sampledTo; at += 64) __builtin_prefetch(row + at);
    };
    prefetchRow(0);
    prefetchRow(1);
    // Each band of up to buf.height() rows is filled and then drawn at its offset; the last band
    // may be shorter.
    for (int band = 0; band < eh; band += buf.height()) {
        const int rows = std::min(buf.height(), eh - band);
        for (int y = band; y < band + rows; ++y) {
            prefetchRow(y + 2);
            const int sy = sourceRow(y);
            const std::uint8_t* row = dib->Row(sy);
            auto* dst = reinterpret_cast<QRgb*>(buf.scanLine(y - band));
            if (bpp == 8) {
                // 8-bit pixels go through the table; other depths are read as bpp/8 bytes per
                // pixel, blue first.
                for (int x = 0; x < ew; ++x) dst[x] = table[row[cols[std::size_t(x)]]];
            } else {
                const int n = bpp / 8;
                for (int x = 0; x < ew; ++x) {
                    const std::uint8_t* s = row + std::size_t(cols[std::size_t(x)]) * std::size_t(n);
                    dst[x] = qRgb(s[2], s[1], s[0]);
                }
            }
        }
        p->drawImage(QPoint(x0, y0 + band), buf, QRect(0, 0, ew, rows));
    }
}

// ---------------------------------------------------------------- scroll bars

TControlScrollBar::TControlScrollBar(TScrollBox* box, bool horizontal) : box_(box), horizontal_(horizontal) {}

int TControlScrollBar::Range() const
{
    return range_;
}

// Clamped at zero and applied to the box at once; SetAutoRange only stores it, so auto scrolling
// can set both ranges before applying them once.
void TControlScrollBar::SetRange(int r)
{
    range_ = std::max(r, 0);
    box_->ApplyRanges();
}

void TControlScrollBar::SetAutoRange(int r)
{
    range_ = std::max(r, 0);
}

bool TControlScrollBar::IsScrollBarVisible() const
{
    const auto m = box_->Measure();
    return horizontal_ ? m.showH : m.showV;
}

// Clamped to 0 .. Range minus the client extent. On a change, the children move by the old
// position minus the new one, so going from 0 to 30 moves them 30 up or left, and the Qt bars are
// laid out again.
void TControlScrollBar::SetPosition(int p)
{
    const auto m = box_->Measure();
    const int client = horizontal_ ? m.clientW : m.clientH;
    const int maxPos = std::max(0, Range() - client);
    p = std::clamp(p, 0, maxPos);
    if (p == position_) return;
    const int delta = position_ - p;
    position_ = p;
    if (horizontal_)
        box_->MoveChildren(delta, 0);
    else
        box_->MoveChildren(0, delta);
    box_->LayoutParts();
}

// Reached from the Qt bar's valueChanged handler, with the same clamping.
void TControlScrollBar::UserScrolled(int p)
{
    SetPosition(p);
}

void TControlScrollBar::SetSize(int s)
{
    size_ = std::max(s, 0);
    box_->ApplyRanges();
}

void TControlScrollBar::SetTracking(bool v)
{
    tracking_ = v;
    box_->LayoutParts();
}

void TControlScrollBar::SetColor(TColor c)
{
    color_ = c;
    box_->LayoutParts();
}

void TControlScrollBar::SetVisible(bool v)
{
    visible_ = v;
    box_->ApplyRanges();
}

// ---------------------------------------------------------------- TScrollBox

struct TScrollBox::Parts {
    PlainWidget* viewport = nullptr;
    QScrollBar* h = nullptr;
    QScrollBar* v = nullptr;
};

// The outer widget paints the frame and the corner between the bars; children live in a viewport
// widget placed inside the frame, and the two bars are its siblings.
TScrollBox::TScrollBox(TComponent* AOwner)
    : TWinControl(AOwner), horz_(this, true), vert_(this, false), parts_(std::make_unique<Parts>())
{
    auto* w = new PlainWidget(this);
    w->setAttribute(Qt::WA_OpaquePaintEvent);  // paints all of itself
    w->paint = [this](QPainter* p, const TRect&) {
        const QRect r(0, 0, width_, height_);
        p->fillRect(r, ToQColor(clBtnFace));
        if (borderStyle_ == bsNone) return;
        p->setPen(QColor(160, 160, 160));
        p->drawRect(r.adjusted(0, 0, -1, -1));
        p->setPen(QColor(105, 105, 105));
        p->drawRect(r.adjusted(1, 1, -2, -2));
        // Fills the corner square where the two bars meet.
        p->fillRect(QRect(width_ - FrameThickness() - vert_.Size(), height_ - FrameThickness() - horz_.Size(),
                          vert_.Size(), horz_.Size()),
                    ToQColor(clBtnFace));
    };
    auto* vp = new PlainWidget(this, w);
    vp->setAttribute(Qt::WA_OpaquePaintEvent);
    vp->paint = [this](QPainter* p, const TRect& clip) { PaintBackground(p, clip); };
    vp->show();
    parts_->viewport = vp;
    parts_->h = new QScrollBar(Qt::Horizontal, w);
    parts_->v = new QScrollBar(Qt::Vertical, w);
    parts_->h->setAutoFillBackground(true);
    parts_->v->setAutoFillBackground(true);
    // User scrolling is forwarded only while LayoutParts is not setting the bars and the box is
    // not being destroyed.
    QObject::connect(parts_->h, &QScrollBar::valueChanged, w, [this](int p) {
        if (!updating_ && !IsDestroying()) Guard([&] { horz_.UserScrolled(p); });
    });
    QObject::connect(parts_->v, &QScrollBar::valueChanged, w, [this](int p) {
        if (!updating_ && !IsDestroying()) Guard([&] { vert_.UserScrolled(p); });
    });
    // A new brush colour shows at once; a change of style alone only says
    // how the next paint treats the background, as the class library's
    // brush does: the view's repaint with a clear brush (its drawing of a
    // frame) must not be followed by a second, full repaint when the brush
    // is made solid again.
    brush_.OnChange = [this] {
        // Only a colour different from the last one shown updates the viewport.
        if (brush_.Color() == shownBrushColor_) return;
        shownBrushColor_ = brush_.Color();
        if (parts_ && parts_->viewport) parts_->viewport->update();
    };
    SetWidget(w);
    width_ = 185;
    height_ = 41;
    // The brush colour and the layout are applied once the widget exists.
    brush_.SetColor(color_);
    LayoutParts();
}

// The brush callback, the viewport's links back to this box and the bars' signals are cut before
// the children go, so nothing calls into a box being torn down; the remaining controls are deleted
// last to first.
TScrollBox::~TScrollBox()
{
    brush_.OnChange = nullptr;
    DetachWidget();
    if (parts_->viewport) {
        parts_->viewport->ctl = nullptr;
        parts_->viewport->paint = nullptr;
    }
    parts_->h->blockSignals(true);
    parts_->v->blockSignals(true);
    DestroyComponents();
    while (!controls_.empty()) delete controls_.back();
}

QWidget* TScrollBox::ClientWidget() const
{
    return parts_ ? parts_->viewport : Widget();
}

// The vertical bar shows when the vertical range exceeds the inside height, and the horizontal one
// when its range exceeds the width left beside the vertical bar; if only the horizontal bar shows,
// the height it takes may then call for the vertical bar. With 200x100 inside, ranges 210 and 90
// and bars 17: vertical not at first, horizontal because 210 > 200, then vertical because 90 > 83.
TScrollBox::Metrics TScrollBox::Measure() const
{
    const int f = FrameThickness();
    const int w0 = std::max(0, width_ - 2 * f), h0 = std::max(0, height_ - 2 * f);
    const int hr = horz_.Range(), vr = vert_.Range();
    bool showV = vert_.Visible() && vr > h0;
    bool showH = horz_.Visible() && hr > w0 - (showV ? vert_.Size() : 0);
    if (showH && !showV) showV = vert_.Visible() && vr > h0 - horz_.Size();
    Metrics m;
    m.showH = showH;
    m.showV = showV;
    m.clientW = std::max(0, w0 - (showV ? vert_.Size() : 0));
    m.clientH = std::max(0, h0 - (showH ? horz_.Size() : 0));
    return m;
}

TPoint TScrollBox::ClientOffset() const
{
    return TPoint{0, 0};  // the children sit in the viewport
}

// The client area's screen origin is inside the frame, where the viewport sits.
TPoint TScrollBox::ClientOrigin() const
{
    const TPoint o = TWinControl::ClientOrigin();
    return TPoint{o.X + FrameThickness(), o.Y + FrameThickness()};
}

int TScrollBox::ClientWidth() const
{
    return Measure().clientW;
}

int TScrollBox::ClientHeight() const
{
    return Measure().clientH;
}

void TScrollBox::MoveChildren(int dx, int dy)
{
    for (TControl* c : controls_) {
        // As the class library does: scrolling moves the children.
        c->ScrolledBy(dx, dy);
    }
}

void TScrollBox::ScrollBy(int dx, int dy)
{
    MoveChildren(dx, dy);
}

// Scrolls the least amount that brings the control into view; a control larger than the client
// area is aligned by its left or top edge.
void TScrollBox::ScrollInView(TControl* c)
{
    if (!c) return;
    const auto m = Measure();
    if (c->Left() < 0)
        horz_.SetPosition(horz_.Position() + c->Left());
    else if (c->Left() + c->Width() > m.clientW)
        horz_.SetPosition(horz_.Position() + std::min(c->Left(), c->Left() + c->Width() - m.clientW));
    if (c->Top() < 0)
        vert_.SetPosition(vert_.Position() + c->Top());
    else if (c->Top() + c->Height() > m.clientH)
        vert_.SetPosition(vert_.Position() + std::min(c->Top(), c->Top() + c->Height() - m.clientH));
}

// With AutoScroll, each range becomes the farthest edge of the visible children, in content
// coordinates found by adding back the current position.
void TScrollBox::UpdateScrollBars()
{
    if (updating_) return;
    if (autoScroll_) {
        // The content's extent, in content coordinates.
        int hr = 0, vr = 0;
        for (TControl* c : controls_) {
            // alClient children add to neither range; top- and bottom-aligned children add only to
            // the vertical range, left- and right-aligned ones only to the horizontal.
            if (!c->Visible() || c->Align() == alClient) continue;
            if (c->Align() != alTop && c->Align() != alBottom)
                hr = std::max(hr, c->Left() + horz_.Position() + c->Width());
            if (c->Align() != alLeft && c->Align() != alRight)
                vr = std::max(vr, c->Top() + vert_.Position() + c->Height());
        }
        horz_.SetAutoRange(hr);
        vert_.SetAutoRange(vr);
    }
    ApplyRanges();
}

// Positions are pulled back inside the ranges with updating_ set, so UpdateScrollBars and
// ApplyRanges return at once if they are reached again; the parts are laid out afterwards.
void TScrollBox::ApplyRanges()
{
    if (updating_) return;
    // Positions stay within the ranges.
    const auto m = Measure();
    const int maxH = std::max(0, horz_.Range() - m.clientW), maxV = std::max(0, vert_.Range() - m.clientH);
    updating_ = true;
    if (horz_.Position() > maxH) horz_.SetPosition(maxH);
    if (vert_.Position() > maxV) vert_.SetPosition(maxV);
    updating_ = false;
    LayoutParts();
}

// Places the viewport and both bars from Measure, and copies the range, page, step, tracking and
// colour to each Qt bar. updating_ is restored to its earlier value so nested calls keep it, and
// setValue runs with signals blocked so it does not count as user scrolling.
void TScrollBox::LayoutParts()
{
    if (!parts_ || !parts_->viewport) return;
    const auto m = Measure();
    const int f = FrameThickness();
    const bool was = updating_;
    updating_ = true;
    parts_->viewport->setGeometry(f, f, m.clientW, m.clientH);
    auto setup = [&](QScrollBar* bar, TControlScrollBar& sb, bool show, int client, QRect geo) {
        bar->setVisible(show);
        bar->setGeometry(geo);
        // The Qt range is the distance that can be scrolled: a range of 500 in a 300-pixel client
        // allows 0 to 200, with a page step of 300.
        bar->setRange(0, std::max(0, sb.Range() - client));
        bar->setPageStep(std::max(client, 1));
        bar->setSingleStep(std::max(sb.Increment(), 1));
        bar->setTracking(sb.Tracking());
        QPalette pal = bar->palette();
        pal.setColor(QPalette::Window, ToQColor(sb.Color()));
        pal.setColor(QPalette::Button, ToQColor(sb.Color()));
        bar->setPalette(pal);
        const QSignalBlocker block(bar);
        bar->setValue(sb.Position());
    };
    setup(parts_->h, horz_, m.showH, m.clientW, QRect(f, f + m.clientH, m.clientW, horz_.Size()));
    setup(parts_->v, vert_, m.showV, m.clientH, QRect(f + m.clientW, f, vert_.Size(), m.clientH));
    updating_ = was;
    if (QWidget* w = Widget()) w->update();
}

// The bars are updated before and after the base class realigns the children, because realigning
// can change the extent, which decides which bars show.
void TScrollBox::Resized()
{
    UpdateScrollBars();
    TWinControl::Resized();
    UpdateScrollBars();
}

void TScrollBox::SetBorderStyle(TBorderStyle s)
{
    borderStyle_ = s;
    UpdateScrollBars();
    Realign();
}

void TScrollBox::SetAutoScroll(bool v)
{
    autoScroll_ = v;
    UpdateScrollBars();
}

void TScrollBox::ApplyColor()
{
    brush_.SetColor(color_);
    if (parts_ && parts_->viewport) parts_->viewport->update();
}

// The union of the geometries of children whose widgets are not hidden, in viewport coordinates.
QRegion TScrollBox::ShownControls() const
{
    QRegion shown;
    for (const TControl* c : controls_)
        if (const QWidget* w = c->Widget(); w && !w->isHidden())
            shown += w->geometry();
    return shown;
}

void TScrollBox::Repaint()
{
    // The view's drawing of each frame repaints the scroll box with a clear
    // brush: the frame, the bars and the area around the image are as they
    // were, and only the image need go to the screen again.
    QWidget* viewport = parts_ ? parts_->viewport : nullptr;
    // Any brush other than clear, a missing viewport or a box not showing takes the full repaint.
    if (brush_.Style() != bsClear || !viewport || !Showing()) {
        TWinControl::Repaint();
        return;
    }
    const QRegion controls = ShownControls() & viewport->rect();
    // During a paint, the control areas are only queued; otherwise they are repainted at once,
    // with SynchronousRepaint naming this box and its previous value restored afterwards.
    if (Painting()) {
        viewport->update(controls);
        return;
    }
    const TControl* outer = vcl::detail::SynchronousRepaint;
    vcl::detail::SynchronousRepaint = this;
    viewport->repaint(controls);
    vcl::detail::SynchronousRepaint = outer;
}

void TScrollBox::PaintBackground(QPainter* p, const TRect& clip)
{
    // Fills the clip, minus the shown controls when the brush is clear; the painter's clip is
    // narrowed to that region while its bounding rectangle is filled, and save/restore keep the
    // painter's state unchanged for what follows.
    QRegion fill(QRect(clip.Left, clip.Top, clip.Width(), clip.Height()));
    // A clear brush leaves the background under the controls alone (they
    // paint there themselves, without flicker); what no control covers
    // still gets the brush's colour, so that a control made smaller or
    // moved leaves nothing of its old look behind.
    if (brush_.Style() == bsClear)
        fill -= ShownControls();
    if (fill.isEmpty()) return;
    p->save();
    p->setClipRegion(fill, Qt::IntersectClip);
    p->fillRect(fill.boundingRect(), ToQColor(brush_.Color()));
    p->restore();
}
