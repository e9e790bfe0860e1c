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

class VirtualDesktop {
public:
    static constexpr int kTaskBarHeight = 40;

    VirtualDesktop(int width, int height);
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

private:
    void Stop();
    int width_;
    int height_;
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
    // The window that has the keyboard (the server's input focus), and the
    // one the window manager calls active (_NET_ACTIVE_WINDOW); 0 for none.
    std::uint32_t InputFocus();
    std::uint32_t ActiveWindow();
    // The process a client window says it belongs to (_NET_WM_PID; 0 when
    // it says nothing).
    std::uint32_t ProcessOf(std::uint32_t window);
    // Whether the window manager keeps the window in its stay-on-top layer
    // (_NET_WM_STATE_ABOVE among its states).
    bool KeptAbove(std::uint32_t window);
    // Asks the window manager to activate the window as the operator would
    // (_NET_ACTIVE_WINDOW from a pager, on the user's behalf).
    void ActivateAsUser(std::uint32_t window);

private:
    std::uint32_t Atom(const char* name);
    std::vector<std::uint32_t> Cardinals(std::uint32_t window, std::uint32_t property, std::uint32_t type);
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t probe_ = 0;
};

// A round trip on the connection: every request sent on it before has
// been handled by the server.
void RoundTrip(xcb_connection_t* connection);

}  // namespace screen
