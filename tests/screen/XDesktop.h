#pragma once
// A desktop of the test's own: a virtual X server (Xvfb) of a given size
// with a window manager (openbox) and a task bar along the bottom edge
// that takes its height off the work area, as on the operator's machine;
// and a reader of that desktop through an X connection of the test's own,
// independent of the program's: the work area, the windows' stacking
// order and where each window's frame lies.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace screen {

struct XRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
};
std::string Describe(const XRect& r);
// Whether the two share some of their area.
inline bool Intersect(const XRect& a, const XRect& b)
{
    return a.x < b.Right() && b.x < a.Right() && a.y < b.Bottom() && b.y < a.Bottom();
}

class VirtualDesktop {
public:
    static constexpr int kTaskBarHeight = 40;

    VirtualDesktop(int width, int height);
    // Before Start: a second monitor of its own size to the right of the
    // first, the two one root window (RandR monitors, which the window
    // manager sees through Xinerama and Qt as two screens). The first stays
    // the primary one and holds the task bar.
    void AddMonitorRight(int width, int height);
    // The second monitor, when there is one: where it lies on the root.
    std::optional<XRect> SecondMonitor() const;
    // Stops the window manager and the server and waits for both.
    ~VirtualDesktop();
    VirtualDesktop(const VirtualDesktop&) = delete;
    VirtualDesktop& operator=(const VirtualDesktop&) = delete;

    // Starts the server on a free display number, the window manager
    // (waiting until it has taken the screen) and the task bar (waiting
    // until the work area leaves it out). False with `error` set when any
    // of it failed.
    bool Start(std::string* error);
    // ":n", for DISPLAY.
    const std::string& Display() const { return display_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Holds the window manager still until ResumeWindowManager: what the
    // program asks of it meanwhile waits, and is answered all at once
    // later, as a window manager starved by a busy machine answers.
    void PauseWindowManager() const;
    void ResumeWindowManager() const;

private:
    void Stop();
    // Splits the root into the two monitors (RandR 1.5), the first claiming
    // the server's output so that no monitor spans the whole root.
    bool DefineMonitors(xcb_connection_t* connection, std::string* error);
    int RootWidth() const;
    int RootHeight() const;
    int width_;
    int height_;
    int secondWidth_ = 0;
    int secondHeight_ = 0;
    std::string display_;
    std::string home_;  // the window manager's configuration and cache folders
    pid_t server_ = -1;
    pid_t manager_ = -1;
    xcb_connection_t* bar_ = nullptr;  // holds the task bar's window
};

// What the window manager shows of one client window.
struct XFrame {
    bool viewable = false;
    XRect client;  // root coordinates
    XRect frame;   // the client with the window manager's decoration
};

class XDesktopReader {
public:
    // Connects to `display`.
    explicit XDesktopReader(const std::string& display);
    ~XDesktopReader();
    XDesktopReader(const XDesktopReader&) = delete;
    XDesktopReader& operator=(const XDesktopReader&) = delete;

    bool Ok() const { return connection_ != nullptr; }
    // The window manager's work area of the first desktop.
    XRect WorkArea();
    // Managed client windows, bottom first.
    std::vector<std::uint32_t> Stacking();
    std::optional<XFrame> Frame(std::uint32_t window);
    // The window WM_TRANSIENT_FOR names (0 for none).
    std::uint32_t TransientFor(std::uint32_t window);
    // Returns once the window manager has handled every request the server
    // had received before this call (it answers a frame-extents request of
    // ours, which it reads after them); false after `timeoutMs`.
    bool WindowManagerBarrier(int timeoutMs = 10000);
    // The window that has the keyboard (the server's input focus); 0 for
    // none.
    std::uint32_t InputFocus();
    // The process a client window says it belongs to (_NET_WM_PID; 0 when
    // it says nothing).
    std::uint32_t ProcessOf(std::uint32_t window);
    // Whether the window manager keeps the window in its stay-on-top layer
    // (_NET_WM_STATE_ABOVE among its states).
    bool KeptAbove(std::uint32_t window);
    // Asks the window manager to activate the window as the operator would
    // (_NET_ACTIVE_WINDOW from a pager, on the user's behalf).
    void ActivateAsUser(std::uint32_t window);

    // ---- What the window manager allows, and asking it as a pager would ----
    // The actions the window manager allows on a window
    // (_NET_WM_ALLOWED_ACTIONS), by atom name, and the window's states
    // (_NET_WM_STATE).
    std::vector<std::string> AllowedActions(std::uint32_t window);
    std::vector<std::string> States(std::uint32_t window);
    // The window's Motif hints: flags, functions, decorations (empty: none).
    std::vector<std::uint32_t> MotifHints(std::uint32_t window);
    // Requests to the window manager, sent as a pager or a tool such as
    // wmctrl sends them; each returns once the server has them (a barrier
    // then waits for the window manager). Maximise both ways or restore:
    void RequestMaximised(std::uint32_t window, bool maximised);
    // Move and size in one step (_NET_MOVERESIZE_WINDOW), the window's own
    // gravity: x and y place the client area as the program places it.
    void RequestMoveResize(std::uint32_t window, const XRect& client);
    void RequestClose(std::uint32_t window);
    // The close a window manager passes on to the program
    // (WM_DELETE_WINDOW), sent to the window itself.
    void SendDeleteWindow(std::uint32_t window);
    void RequestMinimise(std::uint32_t window);
    // A key typed on the keyboard, with Ctrl held when `ctrl`: a press and a
    // release sent to the window that has the keyboard (the server's input
    // focus), as the server would send them there. `ch` is a lower-case
    // letter or a digit. False when no window has the keyboard or no key
    // gives `ch`.
    bool TypeKey(char ch, bool ctrl = false);

private:
    std::uint32_t Atom(const char* name);
    std::string AtomName(std::uint32_t atom);
    void SendToRoot(std::uint32_t window, std::uint32_t type, const std::uint32_t (&data)[5]);
    std::vector<std::uint32_t> Cardinals(std::uint32_t window, std::uint32_t property, std::uint32_t type);
    // The server's time now (0 when it does not tell).
    std::uint32_t ServerTime();
    // Waits for a property of the probe window to be set: the time stamp of
    // the change, or none when it did not come within the limit.
    std::optional<std::uint32_t> ProbePropertySet(std::uint32_t property, int timeoutMs);
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t probe_ = 0;
};

// A round trip on the connection: every request sent on it before has
// been handled by the server.
void RoundTrip(xcb_connection_t* connection);

}  // namespace screen
