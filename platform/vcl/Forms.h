#pragma once
// Windows (forms), the screen and the application.
#include <memory>
#include <optional>
#include <vector>

#include "platform/vcl/Controls.h"

class TMainMenu;
class QEventLoop;
class QRect;

enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;

// A top-level window. The layer keeps its frame model: outer width = client
// width + 2 x BorderWidth + 16, outer height = client height + 2 x
// BorderWidth + 38 (+ the menu bar when the form has a menu). The frame is
// 8 pixels at the sides and bottom and 30 at the top; the Qt window (client
// plus border plus menu bar) is placed from this model. A window shown (or
// placed by the program while shown) with its frame partly off the work
// area of the screen it mostly lies on is moved back inside it; one the
// operator placed stays where it was put. A maximised one fills the work
// area: under a window manager the window manager maximises it and the
// model takes the frame it gives (its own frame extents, not 8 and 30);
// headless the frame reaches 8 pixels past the work area on each side but
// the top, as on the desktop the program was written for.
class TForm : public TWinControl {
public:
    static constexpr int FrameSide = 8;
    static constexpr int FrameTop = 30;
    static constexpr int FrameBottom = 8;
    static constexpr int FrameWidth = FrameSide * 2;           // 16
    static constexpr int FrameHeight = FrameTop + FrameBottom;  // 38
    static constexpr int MenuBarHeight = 20;

    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    int ClientWidth() const override;
    int ClientHeight() const override;
    TPoint ClientOrigin() const override;
    TPoint ClientOffset() const override;
    void SetBounds(int left, int top, int width, int height) override;
    void SetBorderWidth(int w) override;
    void SetAlign(TAlign a) override;
    void SetColor(TColor c) override;
    void SetText(const String& s) override;

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle s);
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(TBorderIcons icons);
    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState s);
    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool v) { keyPreview_ = v; }
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle s);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition p) { position_ = p; }
    TMainMenu* Menu() const { return menu_; }
    void SetMenu(TMainMenu* menu);
    TWinControl* ActiveControl() const;
    void SetActiveControl(TWinControl* c);

    // OnShow runs on hidden -> visible only; OnHide on visible -> hidden.
    void SetVisible(bool v) override;
    void Show();
    void Hide();
    // Runs a nested loop until ModalResult is set (or the window closes);
    // timers keep firing. Passes the modal seam.
    int ShowModal();
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int r);
    bool Modal() const { return modal_; }
    // OnCloseQuery, then OnClose with caHide (caNone keeps the window,
    // caFree releases it). A modal window gets mrCancel instead. Closing
    // the application's main window ends Run.
    void Close();
    // Destroyed once control returns to the event loop.
    void Release();
    bool Active() const;
    void BringToFront();
    void SendToBack();
    TCanvas* Canvas() { return &canvas_; }
    // Runs OnPaint at once (while showing).
    void Repaint() override;
    void Invalidate() override;

    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnPaint;
    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TMouseWheelEvent OnMouseWheel;

    // Layer use.
    QWidget* ClientWidget() const override;
    QWidget* WindowWidget() const;
    void Loaded() override;
    void PaintClient(QPainter* painter, const TRect& clip);
    void UserClose();          // the close box
    void WindowActivated();    // the window system activated it
    void WindowDeactivated();
    // The window system moved or sized the window (Qt window geometry, its
    // position and size together, as one report may change both).
    void WindowGeometryChanged(int x, int y, int width, int height);
    void WindowStateChanged();  // the window system changed its state
    void Resized() override;
    int MenuHeight() const;
    bool ShowingModally() const { return modal_; }
    void MarkActive(bool a) { active_ = a; }

protected:
    void ApplyGeometry() override;
    void ApplyVisible() override;

private:
    struct Margins {
        int left, top, right, bottom;
    };
    // The frame around the Qt window that the model assumes.
    Margins FrameMargins() const;
    // The frame the window manager drew around it, once known.
    std::optional<Margins> ShownFrameMargins() const;
    // Where the frame the operator sees lies.
    TRect SeenFrame() const;
    bool HasCloseBox() const;
    bool HasMinimizeBox() const;
    bool HasMaximizeBox() const;
    // Neither the operator's resizing nor a maximise can change its size.
    bool FixedSize() const;
    // Maximised by the window manager, which then owns its geometry.
    bool ManagedMaximised() const;
    // The model follows the maximised window's geometry as the window
    // manager gives it.
    void FollowWindowManager();
    // The window is where the window system put it: the operator moved or
    // sized it.
    void TakeWindowGeometry(const QRect& g);
    // A placement of ours was asked of the window system a moment ago and
    // its report may still come.
    bool PlacementOnItsWay() const;
    // `g` is a placement of ours asked before the last one, whose report is
    // still to come: the window system is catching up.
    bool EarlierPlacement(const QRect& g) const;
    // The window is at `g` and nothing of ours is on its way.
    void PlacementSettled(const QRect& g);
    void QueueGeometryRecheck();
    void ApplyWindowFlags();
    void ApplyWindowStateGeometry();
    // A shown window whose frame leaves the screen's work area is moved
    // back inside it (the same size); windows the user moves stay put.
    void KeepOnScreen();
    void QueueKeepOnScreen();
    void DockRight();
    // The window's own paint where its controls cover all of its client area.
    bool ClientCovered() const;
    void QueueCoveredPaint();
    void PaintCovered();
    void RunPaintHandler(QPainter* painter, const TRect& clip);
    void RunModalLoop();
    struct Impl;
    std::unique_ptr<Impl> d_;
    TFormBorderStyle borderStyle_ = bsSizeable;
    TBorderIcons borderIcons_{biSystemMenu, biMinimize, biMaximize};
    TWindowState windowState_ = wsNormal;
    bool keyPreview_ = false;
    TFormStyle formStyle_ = fsNormal;
    TPosition position_ = poDesigned;
    TMainMenu* menu_ = nullptr;
    int modalResult_ = mrNone;
    bool modal_ = false;
    bool active_ = false;
    bool painting_ = false;
    TRect normalBounds_;
    TCanvas canvas_;
    friend class TApplication;
};

// The desktop. Its sizes come from the primary screen, or from what a test
// set with vcl::SetScreenGeometry.
class TScreen : public TObject {
public:
    int Width() const;
    int Height() const;
    int WorkAreaLeft() const;
    int WorkAreaTop() const;
    int WorkAreaWidth() const;
    int WorkAreaHeight() const;
    TRect WorkAreaRect() const;
    int PixelsPerInch() const { return 96; }
    // The screen cursor: anything but crDefault overrides every control's.
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor c);
    int FormCount() const;
    TForm* Forms(int index) const;
    TForm* ActiveForm() const;

private:
    TCursor cursor_ = crDefault;
};
extern TScreen* Screen;

namespace vcl {
// Fixes the desktop for tests (and for platforms that report none).
void SetScreenGeometry(const TRect& screen, const TRect& workArea);
// A desktop of several monitors, each a screen and its work area; the
// first is the primary one, which TScreen describes.
struct ScreenArea {
    TRect screen;
    TRect workArea;
};
void SetScreensGeometry(const std::vector<ScreenArea>& screens);
void ResetScreenGeometry();
}  // namespace vcl

class TApplication : public TComponent {
public:
    // Sets the global Application.
    explicit TApplication(TComponent* AOwner = nullptr);
    ~TApplication() override;  // destroys the forms, the newest first

    // Uses the QApplication that exists, or makes one.
    void Initialize();
    String Title() const { return title_; }
    void SetTitle(const String& t);
    // Builds a window owned by the application; Reference is set once the
    // constructor has finished. The first window becomes the main window.
    // An exception from the constructor leaves Reference as it was.
    template <class T>
    void CreateForm(T*& Reference)
    {
        BeginCreateForm();
        T* form = nullptr;
        try {
            form = new T(this);
        } catch (...) {
            EndCreateForm(nullptr);
            throw;
        }
        Reference = form;
        EndCreateForm(form);
    }
    TForm* MainForm() const { return mainForm_; }
    // Shows the main window (its WindowState applied; OnShow runs, and an
    // exception from it leaves Run), then dispatches until the main window
    // closes or Terminate is called.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Dispatches what is waiting (timers included) and returns.
    void ProcessMessages();
    // Waits for and dispatches one event.
    void HandleMessage();
    // The exception box (through the modal seam).
    void ShowException(const std::exception& e);
    void ShowException();  // an exception of no known type
    // Inside a catch block: shows the exception being handled.
    void HandleException(TObject* Sender);
    // Buttons per MB_ flags; returns IDOK, IDCANCEL, IDYES, ...
    int MessageBox(const char* Text, const char* Caption, int Flags = 0);
    void DestroyForms();
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool v) { showHint_ = v; }
    HWND Handle() const { return nullptr; }
    void BringToFront();
    void Minimize();
    void Restore();

    // Layer use.
    bool CreatingForm() const { return creatingForm_ > 0; }
    void FormClosed(TForm* form);
    void BeginCreateForm();
    void EndCreateForm(TForm* form);

private:
    String title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    bool showHint_ = true;
    int creatingForm_ = 0;
    QEventLoop* loop_ = nullptr;
    bool ownsQApp_ = false;
};
extern TApplication* Application;

// Makes a visible window of ours the active one (without raising it above
// the others); returns the window that was active. Any other handle
// changes nothing.
HWND SetActiveWindow(HWND window);

namespace vcl {
// Calls program code from the layer: an exception of any kind is caught
// and shown in the exception box; nothing unwinds through Qt.
void Guard(const std::function<void()>& call);
template <class F>
void Invoke(F&& f)
{
    Guard(std::function<void()>(std::forward<F>(f)));
}
// The exception box for the exception in flight (inside a catch block).
void ShowCurrentException();
// How many modal windows and boxes are up now.
int ModalDepth();
}  // namespace vcl
