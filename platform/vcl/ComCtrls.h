#pragma once
// Progress bars, track bars, up-down buttons, status bars and page controls.
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/vcl/Controls.h"

class QTimer;

enum TProgressBarOrientation { pbHorizontal, pbVertical };
enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickStyle { tsNone, tsAuto, tsManual };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };
enum TUDOrientation { udHorizontal, udVertical };
enum TUDBtnType { btNext, btPrev };
enum TUDAlignButton { udLeft, udRight };

// Position is clamped to Min..Max; StepIt adds Step and stops at Max.
class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* AOwner);
    int Min() const { return min_; }
    void SetMin(int v);
    int Max() const { return max_; }
    void SetMax(int v);
    int Position() const { return position_; }
    void SetPosition(int v);
    int Step() const { return step_; }
    void SetStep(int v) { step_ = v; }
    void StepIt();
    void StepBy(int delta);
    bool Smooth() const { return smooth_; }
    void SetSmooth(bool v) { smooth_ = v; }
    TProgressBarOrientation Orientation() const { return orientation_; }
    void SetOrientation(TProgressBarOrientation o);

    void ApplyColor() override;

private:
    void Sync();
    int min_ = 0, max_ = 100, position_ = 0, step_ = 10;
    bool smooth_ = false;
    TProgressBarOrientation orientation_ = pbHorizontal;
};

// Position set from code is clamped and runs OnChange when it changes.
// A vertical bar has Min on top. Up, Left and Page Up move towards Min,
// Down, Right and Page Down towards Max, in either orientation.
class TTrackBar : public TWinControl {
public:
    explicit TTrackBar(TComponent* AOwner);
    int Min() const { return min_; }
    void SetMin(int v);
    int Max() const { return max_; }
    void SetMax(int v);
    int Position() const { return position_; }
    void SetPosition(int v);
    TTrackBarOrientation Orientation() const { return orientation_; }
    void SetOrientation(TTrackBarOrientation o);
    int Frequency() const { return frequency_; }
    void SetFrequency(int f);
    TTickStyle TickStyle() const { return tickStyle_; }
    void SetTickStyle(TTickStyle s);
    TTickMark TickMarks() const { return tickMarks_; }
    void SetTickMarks(TTickMark m);
    void SetTick(int value);
    void ClearTicks();
    // The values a tick is drawn at, in order: both ends, and between them
    // every Frequency steps (tsAuto) or the ticks set (tsManual).
    std::vector<int> TickValues() const;
    int LineSize() const { return lineSize_; }
    void SetLineSize(int v);
    int PageSize() const { return pageSize_; }
    void SetPageSize(int v);

    TNotifyEvent OnChange;

    void UserMoved(int position);
    // A key pressed on the bar; false for keys it leaves alone.
    bool UserKey(int qtKey);
    void ApplyColor() override;
    void ApplyGeometry() override;
    // Mouse input from the widget, which leaves out the bar's clear ends.
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    // Pixels at each end of the bar where nothing is drawn.
    static constexpr int kClearEnd = 8;
    int ClearEnd() const;
    // A point of the widget, which leaves out the clear ends, in the bar's
    // own coordinates.
    TPoint FromWidget(int x, int y) const;

protected:
    bool ClicksAsButton() const override { return false; }

private:
    void Sync();
    void SetPositionInternal(int v, bool user);
    int min_ = 0, max_ = 10, position_ = 0, frequency_ = 1, lineSize_ = 1, pageSize_ = 2;
    TTrackBarOrientation orientation_ = trHorizontal;
    TTickStyle tickStyle_ = tsAuto;
    TTickMark tickMarks_ = tmBottomRight;
    std::vector<int> ticks_;
};

// OnClick of an up-down button: (Sender, which button). A handler taking
// only the sender is accepted as well.
class TUDClickEvent {
public:
    using Fn = std::function<void(TObject*, TUDBtnType)>;
    TUDClickEvent() = default;
    template <class F>
    TUDClickEvent(F f)
    {
        Assign(std::move(f));
    }
    template <class F>
    TUDClickEvent& operator=(F f)
    {
        Assign(std::move(f));
        return *this;
    }
    explicit operator bool() const { return bool(fn_); }
    void operator()(TObject* sender, TUDBtnType button) const { fn_(sender, button); }

private:
    template <class F>
    void Assign(F f)
    {
        if constexpr (std::is_same_v<std::decay_t<F>, std::nullptr_t>) {
            fn_ = nullptr;
        } else if constexpr (std::is_invocable_v<F, TObject*, TUDBtnType>) {
            fn_ = Fn(std::move(f));
        } else {
            fn_ = [f = std::move(f)](TObject* s, TUDBtnType) { f(s); };
        }
    }
    Fn fn_;
};

// A click steps Position by Increment within Min..Max (no wrap), then runs
// OnClick; Position set from code runs nothing. An arrow held down repeats
// the step (after the style's delay, at its rate) while the pointer stays on it.
class TUpDown : public TWinControl {
public:
    explicit TUpDown(TComponent* AOwner);
    int Min() const { return min_; }
    void SetMin(int v);
    int Max() const { return max_; }
    void SetMax(int v);
    int Position() const { return position_; }
    void SetPosition(int v);
    int Increment() const { return increment_; }
    void SetIncrement(int v) { increment_ = v; }
    bool Wrap() const { return wrap_; }
    void SetWrap(bool v) { wrap_ = v; }
    TUDOrientation Orientation() const { return orientation_; }
    void SetOrientation(TUDOrientation o);
    TWinControl* Associate() const { return associate_; }
    void SetAssociate(TWinControl* c) { associate_ = c; }

    TUDClickEvent OnClick;
    TNotifyEvent OnChanging;

    // A click on one of the two arrows (user input).
    void UserClicked(TUDBtnType button);
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;

protected:
    bool ClicksAsButton() const override { return false; }

private:
    TUDBtnType ArrowAt(int x, int y) const;
    void Repeat();
    // Steps (if the pointer is on the held arrow), then waits for the next
    // step as long as the style's hint says.
    void StepAndRepeat(int delayHint);
    QTimer* repeat_ = nullptr;
    bool held_ = false;       // the left button is down on an arrow
    bool onHeld_ = false;     // the pointer is on that arrow
    TUDBtnType heldArrow_ = btNext;
    int min_ = 0, max_ = 100, position_ = 0, increment_ = 1;
    bool wrap_ = false;
    TUDOrientation orientation_ = udVertical;
    TWinControl* associate_ = nullptr;
};

class TStatusBar;

class TStatusPanel : public TObject {
public:
    explicit TStatusPanel(TStatusBar* bar) : bar_(bar) {}
    String Text() const { return text_; }
    void SetText(const String& s);
    int Width() const { return width_; }
    void SetWidth(int w);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);

private:
    TStatusBar* bar_;
    String text_;
    int width_ = 50;
    TAlignment alignment_ = taLeftJustify;
};

class TStatusPanels : public TObject {
public:
    explicit TStatusPanels(TStatusBar* bar) : bar_(bar) {}
    int Count() const { return int(panels_.size()); }
    TStatusPanel* Items(int index) const;  // out of range: throws Exception
    TStatusPanel* operator[](int index) const { return Items(index); }
    TStatusPanel* Add();
    void Clear();

private:
    TStatusBar* bar_;
    std::vector<std::unique_ptr<TStatusPanel>> panels_;
};

// Aligned to the bottom by default; panels are fixed-width labels but for the
// last, which runs to the right edge as the window system's status bar does.
class TStatusBar : public TWinControl {
public:
    explicit TStatusBar(TComponent* AOwner);
    ~TStatusBar() override;
    TStatusPanels* Panels() { return &panels_; }
    bool SimplePanel() const { return simplePanel_; }
    void SetSimplePanel(bool v);
    String SimpleText() const { return simpleText_; }
    void SetSimpleText(const String& s);
    bool SizeGrip() const { return sizeGrip_; }
    void SetSizeGrip(bool v) { sizeGrip_ = v; }

    // Layer use.
    void PanelsChanged();
    void ApplyFont() override;

private:
    TStatusPanels panels_;
    bool simplePanel_ = false;
    String simpleText_;
    bool sizeGrip_ = true;
    struct Labels;
    std::unique_ptr<Labels> labels_;
};

class TPageControl;

class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* AOwner);
    ~TTabSheet() override;
    TPageControl* PageControl() const { return pageControl_; }
    void SetPageControl(TPageControl* pc);
    bool TabVisible() const { return tabVisible_; }
    void SetTabVisible(bool v);
    int PageIndex() const;

protected:
    void TextChanged() override;

private:
    TPageControl* pageControl_ = nullptr;
    bool tabVisible_ = true;
    friend class TPageControl;
};

class TPageControl : public TWinControl {
public:
    explicit TPageControl(TComponent* AOwner);
    ~TPageControl() override;
    int PageCount() const { return int(pages_.size()); }
    TTabSheet* Pages(int index) const;
    TTabSheet* ActivePage() const { return active_; }
    void SetActivePage(TTabSheet* page);
    int ActivePageIndex() const;
    void SetActivePageIndex(int i);

    TNotifyEvent OnChange;

    // Layer use.
    QWidget* ClientWidget() const override;
    TPoint ClientOffset() const override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    void AddPage(TTabSheet* page);
    void RemovePage(TTabSheet* page);
    void PagesChanged();
    void UserSelectedTab(int tabIndex);

private:
    std::vector<TTabSheet*> pages_;
    TTabSheet* active_ = nullptr;
    struct Tabs;
    std::unique_ptr<Tabs> tabs_;
};
