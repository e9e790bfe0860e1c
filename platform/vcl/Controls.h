#pragma once
// Controls: the ones with a window of their own (TWinControl) and the
// graphic ones drawn in their parent (TGraphicControl). Each stands on a Qt
// widget. Geometry, visibility and the other properties are the layer's own
// state; Qt follows it.
#include <memory>
#include <vector>

#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"

class QWidget;
class TWinControl;
class TForm;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle;
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = TSet<TAnchorKind>;

// Size limits of a control; 0 means none. Every size change is clamped.
class TSizeConstraints : public TObject {
public:
    int MinWidth() const { return minW_; }
    int MinHeight() const { return minH_; }
    int MaxWidth() const { return maxW_; }
    int MaxHeight() const { return maxH_; }
    void SetMinWidth(int v);
    void SetMinHeight(int v);
    void SetMaxWidth(int v);
    void SetMaxHeight(int v);
    int ClampWidth(int w) const;
    int ClampHeight(int h) const;

    std::function<void()> OnChange;  // layer use: the control re-clamps

private:
    int minW_ = 0, minH_ = 0, maxW_ = 0, maxH_ = 0;
};

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
    virtual int ClientWidth() const;
    virtual int ClientHeight() const;
    void SetClientWidth(int w);
    void SetClientHeight(int h);
    TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }
    // Screen position of the client area's top left corner.
    virtual TPoint ClientOrigin() const;
    TPoint ClientToScreen(const TPoint& p) const;
    TPoint ScreenToClient(const TPoint& p) const;

    // The control's own flag, whatever its parents show.
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible itself and every parent up to a shown window.
    bool Showing() const;
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool e);

    String Caption() const { return text_; }
    void SetCaption(const String& s) { SetText(s); }
    virtual String Text() const { return text_; }
    virtual void SetText(const String& s);

    TColor Color() const { return color_; }
    virtual void SetColor(TColor c);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool v);
    TFont* Font() { return font_.get(); }
    void SetFont(const TFont* f) { font_->Assign(f); }
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool v);
    String Hint() const { return hint_; }
    void SetHint(const String& s);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool v);
    bool ParentShowHint() const { return parentShowHint_; }
    void SetParentShowHint(bool v) { parentShowHint_ = v; }
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor c);
    TAlign Align() const { return align_; }
    virtual void SetAlign(TAlign a);
    TAnchors Anchors() const { return anchors_; }
    void SetAnchors(TAnchors a) { anchors_ = a; }
    TSizeConstraints* Constraints() { return &constraints_; }
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);

    // Repaint paints now (if showing); Invalidate paints later.
    virtual void Repaint();
    virtual void Invalidate();
    void Refresh() { Repaint(); }
    void Update();
    void BringToFront();
    void SendToBack();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnResize;

    // Layer use.
    QWidget* Widget() const;
    TForm* ParentForm() const;  // the window the control sits on (itself for a form)
    bool IsLoading() const;     // the owning window is still being built
    void ParentChanged();       // parent font/colour or showing state changed
    virtual void ApplyFont();
    virtual void ApplyColor();
    // Mouse input from the widget (control coordinates).
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void UserClick();  // a completed click by the user
    void MouseClicked();       // press and release on the control: a click where it counts as one
    virtual void DoubleClick();
    // A real size change: runs OnResize (and realigns children).
    virtual void Resized();
    // Places the widget from the model.
    virtual void ApplyGeometry();
    // Moves by a scroll of the parent: no events.
    void ScrolledBy(int dx, int dy);

protected:
    // Set by each subclass in its constructor.
    void SetWidget(QWidget* w);
    // Cuts the widget's link back to this control (start of destruction).
    void DetachWidget();
    virtual void ApplyVisible();
    virtual void ApplyEnabled();
    virtual void TextChanged() {}
    // Whether OnClick fires for a user click on this control.
    virtual bool ClicksAsButton() const { return true; }
    TColor EffectiveColor() const;

    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    String text_;
    TColor color_ = clBtnFace;
    bool parentColor_ = false;
    bool parentFont_ = true;
    String hint_;
    bool showHint_ = false;
    bool parentShowHint_ = true;
    TCursor cursor_ = crDefault;
    TAlign align_ = alNone;
    TAnchors anchors_{akLeft, akTop};
    bool transparent_ = false;
    TSizeConstraints constraints_;
    std::unique_ptr<TFont> font_;
    TWinControl* parent_ = nullptr;

private:
    struct WidgetHolder;
    std::unique_ptr<WidgetHolder> widget_;
    bool mousePressed_ = false;
    friend class TWinControl;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;  // destroys its child controls first

    // The window handle; maps to the widget (WidgetFromHandle).
    HWND Handle() const;
    bool HandleAllocated() const { return true; }
    int ControlCount() const { return int(controls_.size()); }
    TControl* Controls(int index) const;

    void SetFocus();
    bool Focused() const;
    bool CanFocus() const;
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool v) { tabStop_ = v; }
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int v) { tabOrder_ = v; }
    TBrush* Brush() { return &brush_; }
    bool DoubleBuffered() const { return doubleBuffered_; }
    void SetDoubleBuffered(bool v) { doubleBuffered_ = v; }
    bool ParentBackground() const { return parentBackground_; }
    void SetParentBackground(bool v) { parentBackground_ = v; }
    int BorderWidth() const { return borderWidth_; }
    virtual void SetBorderWidth(int w);
    // Lays out the children that have an Align.
    void Realign();
    void DisableAlign() { ++alignDisabled_; }
    void EnableAlign();

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;

    // Layer use: the widget the children go into, and their bookkeeping.
    virtual QWidget* ClientWidget() const;
    void InsertControl(TControl* c);
    void RemoveControl(TControl* c);
    // Offset of the client area inside the control (borders).
    virtual TPoint ClientOffset() const { return TPoint{borderWidth_, borderWidth_}; }
    int ClientWidth() const override;
    int ClientHeight() const override;
    void ApplyFont() override;
    void ApplyColor() override;
    void Resized() override;
    // Keys arriving at this control (after the window's preview).
    virtual void KeyPressed(char& key) { (void)key; }

protected:
    void ApplyVisible() override;
    // The area the aligned children share (client area less any frame).
    virtual TRect AlignClientRect() const { return ClientRect(); }

    std::vector<TControl*> controls_;
    TBrush brush_;
    bool tabStop_ = true;
    int tabOrder_ = 0;
    bool doubleBuffered_ = false;
    bool parentBackground_ = true;
    int borderWidth_ = 0;
    int alignDisabled_ = 0;
    bool aligning_ = false;
    friend class TControl;
};

// A control drawn inside its parent; OnPaint-style drawing through Canvas.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* AOwner);
    ~TGraphicControl() override;
    TCanvas* Canvas() { return &canvas_; }

    // Layer use: paint into the widget.
    virtual void Paint() {}

protected:
    TCanvas canvas_;
};

// A control that paints itself (the slider, the chart).
class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* AOwner);
    ~TCustomControl() override;
    TCanvas* Canvas() { return &canvas_; }
    TNotifyEvent OnPaint;

    // Layer use.
    virtual void Paint();

protected:
    TCanvas canvas_;
};

// The widget behind a window handle; null for a handle that is not (or no
// longer) a control of ours.
QWidget* WidgetFromHandle(HWND handle);
TWinControl* ControlFromHandle(HWND handle);
