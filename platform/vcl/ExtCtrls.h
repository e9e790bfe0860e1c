#pragma once
// Panels, bevels, timers, image controls and scroll boxes.
#include <memory>

#include "platform/vcl/Controls.h"

class QRegion;
class QTimer;

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

// A panel; used as a push button through OnClick, which runs on a user
// click only, never while disabled. The camera library can paint its live
// frames into a panel's window (PostCameraFrame).
class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* AOwner);
    ~TPanel() override;
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut b);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut b);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int w);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle s);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    // Repaints at once, even while the caller then blocks the thread.
    void Repaint() override;

    TPoint ClientOffset() const override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    void ApplyFont() override;
    void ApplyColor() override;
    void PaintPanel(QPainter* p, const TRect& clip);

protected:
    void TextChanged() override;
    TRect AlignClientRect() const override;

private:
    int FrameThickness() const;
    TBevelCut bevelInner_ = bvNone;
    TBevelCut bevelOuter_ = bvRaised;
    int bevelWidth_ = 1;
    TBorderStyle borderStyle_ = bsNone;
    TAlignment alignment_ = taCenter;
};

class TBevel : public TGraphicControl {
public:
    explicit TBevel(TComponent* AOwner);
    TBevelShape Shape() const { return shape_; }
    void SetShape(TBevelShape s);
    TBevelStyle Style() const { return style_; }
    void SetStyle(TBevelStyle s);
    void Paint() override;

private:
    TBevelShape shape_ = bsBox;
    TBevelStyle style_ = bsLowered;
};

// Interval 0 never fires; a new Interval or off-then-on restarts the
// period; enabling an enabled timer changes nothing; a late tick does not
// queue a second one. Ticks come from the event loop, also nested ones
// (modal windows, message boxes, ProcessMessages), never during Sleep.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned ms);

    TNotifyEvent OnTimer;

    // Layer use.
    bool Running() const;
    void Tick();

private:
    void Update();
    bool enabled_ = true;
    unsigned interval_ = 1000;
    std::unique_ptr<QTimer> timer_;
};

// Shows its picture's bitmap; with Stretch it fills the control. Painting
// samples only the exposed part at nearest-pixel positions through the
// bitmap's colour table. Mouse input is captured while a button is held.
class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;
    TPicture* Picture() { return &picture_; }
    void SetPicture(const TPicture* p) { picture_.Assign(p); }
    bool Stretch() const { return stretch_; }
    void SetStretch(bool v);
    bool Center() const { return center_; }
    void SetCenter(bool v);
    bool Proportional() const { return proportional_; }
    void SetProportional(bool v);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    // The picture bitmap's canvas.
    TCanvas* Canvas() { return picture_.Bitmap()->Canvas(); }

    void Paint() override;
    // Layer use.
    void PaintImage(QPainter* p, const TRect& clip);
    TRect DestRect() const;

private:
    void PictureChanged();
    TPicture picture_;
    bool stretch_ = false;
    bool center_ = false;
    bool proportional_ = false;
    bool autoSize_ = false;
    struct Cache;
    std::unique_ptr<Cache> cache_;
};

class TScrollBox;

// One bar of a scroll box. Range is the content's extent: with AutoScroll
// the box sets it from its children whenever they move, change size or
// show, and when it is resized; a Range set in between holds until then.
// Position is clamped to 0..Range - client size.
class TControlScrollBar : public TObject {
public:
    TControlScrollBar(TScrollBox* box, bool horizontal);
    int Range() const;
    void SetRange(int r);
    int Position() const { return position_; }
    void SetPosition(int p);
    // Thickness of the bar in pixels.
    int Size() const { return size_; }
    void SetSize(int s);
    bool Tracking() const { return tracking_; }
    void SetTracking(bool v);
    TColor Color() const { return color_; }
    void SetColor(TColor c);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    int Increment() const { return increment_; }
    void SetIncrement(int v) { increment_ = v; }
    bool IsScrollBarVisible() const;
    int ScrollPos() const { return IsScrollBarVisible() ? position_ : 0; }

    // Layer use.
    bool Horizontal() const { return horizontal_; }
    void UserScrolled(int p);
    void SetAutoRange(int r);

private:
    TScrollBox* box_;
    bool horizontal_;
    int range_ = 0;
    int position_ = 0;
    int size_ = 17;
    bool tracking_ = false;
    TColor color_ = clBtnHighlight;
    bool visible_ = true;
    int increment_ = 8;
};

// Children sit at positions relative to the visible area, as in the class
// library: scrolling moves them.
class TScrollBox : public TWinControl {
public:
    explicit TScrollBox(TComponent* AOwner);
    ~TScrollBox() override;
    TControlScrollBar* HorzScrollBar() { return &horz_; }
    TControlScrollBar* VertScrollBar() { return &vert_; }
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle s);
    bool AutoScroll() const { return autoScroll_; }
    void SetAutoScroll(bool v);
    void ScrollBy(int dx, int dy);
    void ScrollInView(TControl* c);

    TPoint ClientOffset() const override;
    TPoint ClientOrigin() const override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    // Layer use.
    QWidget* ClientWidget() const override;
    // Recomputes the ranges from the children (AutoScroll), then as below.
    void UpdateScrollBars();
    // Keeps the positions within the ranges and lays out the bars.
    void ApplyRanges();
    void Resized() override;
    void ApplyColor() override;
    // With a clear brush only the box's controls are painted again (and
    // whatever is invalid anyway): its own background stays as painted.
    void Repaint() override;
    void PaintBackground(QPainter* p, const TRect& clip);
    // Where the box's shown controls lie in its viewport.
    QRegion ShownControls() const;

    struct Metrics {
        int clientW, clientH;
        bool showH, showV;
    };
    Metrics Measure() const;

private:
    int FrameThickness() const { return borderStyle_ == bsNone ? 0 : 2; }
    void LayoutParts();
    void MoveChildren(int dx, int dy);
    TControlScrollBar horz_;
    TControlScrollBar vert_;
    TBorderStyle borderStyle_ = bsSingle;
    TColor shownBrushColor_ = clNone;  // the brush colour the viewport was last asked to show
    bool autoScroll_ = true;
    bool updating_ = false;
    struct Parts;
    std::unique_ptr<Parts> parts_;
    friend class TControlScrollBar;
};

// The camera library's live display into a window of ours: the frame is
// copied (into a buffer reused per window) and painted later on the
// user-interface thread, scaled to the window. Callable from any thread.
// Installed as the camera display sink by TApplication's constructor.
namespace vcl {
void PostCameraFrame(HWND window, const std::uint8_t* pixels8, int width, int height, int stride);
void InstallCameraDisplaySink();
// Frames painted into a window so far (tests).
std::uint64_t CameraFramesPainted(HWND window);
}  // namespace vcl
