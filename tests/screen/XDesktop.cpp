/*
 * Starts a private X desktop for tests and reads it back through a separate X connection.
 * VirtualDesktop::Start launches Xvfb through a pipe that reports its display, optionally splits
 * the root into two RandR monitors, maps a dock window with struts, launches openbox, and polls
 * root properties until openbox has taken the screen and reserved the bar. XDesktopReader queries
 * EWMH and ICCCM properties, and sends the client messages a pager would send. Its hidden probe
 * window carries a property-change round trip through the window manager or the server, so callers
 * can wait for replies and get server time stamps.
 */
#include "XDesktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "support/XvfbDisplay.h"

namespace screen {

namespace {

using Clock = std::chrono::steady_clock;

// Creates the atom if it does not exist yet (only_if_exists is 0); gives XCB_ATOM_NONE when no
// reply comes.
std::uint32_t InternAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const std::uint32_t atom = r ? r->atom : std::uint32_t{XCB_ATOM_NONE};
    std::free(r);
    return atom;
}

// Reads up to 4096 32-bit items of a property; any other format, a type other than `type`, or a
// failed request gives an empty vector.
std::vector<std::uint32_t> ReadCardinals(xcb_connection_t* c, std::uint32_t window, std::uint32_t property,
                                         std::uint32_t type)
{
    std::vector<std::uint32_t> values;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr);
    if (r && r->format == 32 && r->type == type) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
        // The value length is in bytes, so it is divided by 4 for the item count; 3 items arrive
        // as 12 bytes.
        values.assign(data, data + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return values;
}

// Polls `done` until it holds, the child `pid` has ended, or the time is up.
bool WaitFor(const std::function<bool()>& done, pid_t pid, int timeoutMs)
{
    // Before every sleep the loop checks `done` first, then whether the child has ended, then the
    // deadline, so a condition that already holds wins even past the time.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done())
            return true;
        // A waitpid that returns `pid` also reaps the child, so the caller learns only that it
        // ended, not how.
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Starts `argv` with its output in `log`; the child ends with the test
// program, however that ends. `keepFd` stays open in the child.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, int keepFd,
            const std::vector<std::pair<std::string, std::string>>& env)
{
    // Taken before fork so the child can tell whether the parent it was forked from is still its
    // parent.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Covers a parent that died between fork and prctl: the death signal would then never come, so
    // the child quits at once.
    if (::getppid() != parent)
        ::_exit(127);
    // Standard input reads /dev/null; standard output and standard error both go to the truncated
    // log file.
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in >= 0)
        ::dup2(in, 0);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    // Closes every inherited descriptor from 3 to 1023 except `keepFd`; this is how the write end
    // of the display pipe is the only pipe end Xvfb inherits.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd)
            ::close(fd);
    // The variables are set after fork and only in the child, so the test program's own
    // environment is left as it was.
    for (const auto& [name, value] : env)
        ::setenv(name.c_str(), value.c_str(), 1);
    // The pointers point into `argv`'s strings, which stay valid until execvp replaces the
    // process.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

// Sends SIGTERM and allows 5 seconds before SIGKILL and a blocking wait; resetting `pid` to -1
// makes a second call do nothing.
void StopChild(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // With -1 as the pid, WaitFor does no waitpid of its own; only the lambda reaps the child.
    if (!WaitFor([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, -1, 5000)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// Gives the last 2000 characters of a log for error messages; a missing or empty file gives an
// empty string.
std::string Tail(const std::string& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

}  // namespace

// {10, 20, 300, 200} reads "300 x 200 at 10, 20".
std::string Describe(const XRect& r)
{
    return std::to_string(r.width) + " x " + std::to_string(r.height) + " at " + std::to_string(r.x) + ", " +
           std::to_string(r.y);
}

// The server answers requests in order, so waiting for the GetInputFocus reply means everything
// sent earlier has been handled.
void RoundTrip(xcb_connection_t* connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// ---- The desktop -----------------------------------------------------------------------

VirtualDesktop::VirtualDesktop(int width, int height) : width_(width), height_(height) {}

// Stop tolerates a Start that failed part-way: each piece is released only if it was set.
VirtualDesktop::~VirtualDesktop()
{
    Stop();
}

// SIGSTOP cannot be caught, so openbox freezes with its requests queued in the server.
void VirtualDesktop::PauseWindowManager() const
{
    if (manager_ > 0)
        ::kill(manager_, SIGSTOP);
}

void VirtualDesktop::ResumeWindowManager() const
{
    if (manager_ > 0)
        ::kill(manager_, SIGCONT);
}

// The bar's connection is closed first, which destroys the dock window before the window manager
// goes down.
void VirtualDesktop::Stop()
{
    if (bar_) {
        xcb_disconnect(bar_);
        bar_ = nullptr;
    }
    ResumeWindowManager();  // a paused one could not end
    StopChild(manager_);
    // The server stops after the window manager, which is its client.
    StopChild(server_);
    if (!home_.empty()) {
        std::error_code ec;
        // Uses the error_code overload, so a folder that cannot be removed does not throw from the
        // destructor.
        std::filesystem::remove_all(home_, ec);
        home_.clear();
    }
}

bool VirtualDesktop::Start(std::string* error)
{
    // mkdtemp replaces the trailing XXXXXX in place, so the array must be writable.
    char folder[] = "/tmp/halvorn-desktop-XXXXXX";
    if (!::mkdtemp(folder)) {
        *error = "no temporary folder";
        return false;
    }
    home_ = folder;
    const std::string serverLog = home_ + "/xvfb.log";
    const std::string managerLog = home_ + "/openbox.log";

    // The server names the display it took on this pipe.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        *error = "no pipe";
        return false;
    }
    // The root covers both monitors, e.g. 1280x800 with a 1024x1024 monitor to the right gives
    // "2304x1024x24".
    const std::string size = std::to_string(RootWidth()) + "x" + std::to_string(RootHeight()) + "x24";
    // -displayfd makes Xvfb pick a free display and write its number to the given descriptor,
    // which Spawn keeps open for it.
    server_ = Spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", size, "-nolisten", "tcp",
                     "-noreset"},
                    serverLog, pipeFds[1], {});
    ::close(pipeFds[1]);
    display_ = testsupport::ReadXvfbDisplay(pipeFds[0]);
    ::close(pipeFds[0]);
    if (display_.empty()) {
        *error = "Xvfb did not start: " + Tail(serverLog);
        return false;
    }

    // xcb_connect returns an error-state connection rather than null, so bar_ is set even on
    // failure and Stop disconnects it.
    bar_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(bar_)) {
        *error = "cannot connect to " + display_;
        return false;
    }
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(bar_)).data;
    // The monitors must exist before openbox starts, so it reads the split layout when it starts.
    if (secondWidth_ > 0 && !DefineMonitors(bar_, error))
        return false;
    // The task bar: a dock window whose strut the work area leaves out,
    // there before the window manager, which takes over what it finds. (A
    // strut counts from the root's edge: below a first monitor shorter than
    // the root, the rest of the root is left out too.)
    const xcb_window_t bar = xcb_generate_id(bar_);
    const std::uint32_t values[] = {s->black_pixel};
    // The bar lies along the bottom of the first monitor only: y = height_ - 40 and width width_,
    // e.g. y 760 for an 800-high monitor.
    xcb_create_window(bar_, XCB_COPY_FROM_PARENT, bar, s->root, 0, static_cast<std::int16_t>(height_ - kTaskBarHeight),
                      static_cast<std::uint16_t>(width_), kTaskBarHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_BACK_PIXEL, values);
    const std::uint32_t dock = InternAtom(bar_, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(bar_, XCB_PROP_MODE_REPLACE, bar, InternAtom(bar_, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &dock);
    // The strut counts from the root's bottom edge: with a 1280x800 first monitor under a
    // 1024-high root it is 40 + 1024 - 800 = 264.
    const std::uint32_t bottom = static_cast<std::uint32_t>(kTaskBarHeight + RootHeight() - height_);
    const std::uint32_t strut[] = {0, 0, 0, bottom};
    xcb_change_property(bar_, XCB_PROP_MODE_REPLACE, bar, InternAtom(bar_, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                        strut);
    // The last two entries are the bottom strut's start and end x, so the reserved strip spans
    // only x 0 to width_ - 1 and leaves the second monitor's bottom free.
    const std::uint32_t partial[] = {0, 0, 0, bottom, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint32_t>(width_ - 1)};
    xcb_change_property(bar_, XCB_PROP_MODE_REPLACE, bar, InternAtom(bar_, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                        32, 12, partial);
    xcb_map_window(bar_, bar);
    xcb_flush(bar_);
    // HOME and the XDG folders point into the temporary folder, so openbox reads no user
    // configuration and leaves nothing behind after Stop.
    manager_ = Spawn({"openbox", "--sm-disable"}, managerLog, -1,
                     {{"DISPLAY", display_}, {"HOME", home_}, {"XDG_CONFIG_HOME", home_ + "/config"},
                      {"XDG_CACHE_HOME", home_ + "/cache"}, {"XDG_DATA_HOME", home_ + "/data"}});
    const std::uint32_t check = InternAtom(bar_, "_NET_SUPPORTING_WM_CHECK");
    // A window manager that has taken the screen names its check window on
    // the root, and the check window names itself.
    const bool managed = WaitFor(
        [&] {
            // Both reads repeat on every poll; a stale check window left on the root would fail
            // the second, self-naming test.
            const auto named = ReadCardinals(bar_, s->root, check, XCB_ATOM_WINDOW);
            if (named.empty())
                return false;
            const auto self = ReadCardinals(bar_, named[0], check, XCB_ATOM_WINDOW);
            return !self.empty() && self[0] == named[0];
        },
        manager_, 30000);
    // WaitFor also returns false when openbox exits early; its log then explains why.
    if (!managed) {
        *error = "openbox did not take the screen: " + Tail(managerLog);
        return false;
    }

    const std::uint32_t workArea = InternAtom(bar_, "_NET_WORKAREA");
    const bool reserved = WaitFor(
        [&] {
            const auto area = ReadCardinals(bar_, s->root, workArea, XCB_ATOM_CARDINAL);
            // Only the height of the first work area entry is compared: 800 - 40 = 760 for an
            // 800-high first monitor.
            return area.size() >= 4 && int(area[3]) == height_ - kTaskBarHeight;
        },
        manager_, 30000);
    if (!reserved) {
        std::string seen;
        for (std::uint32_t v : ReadCardinals(bar_, s->root, workArea, XCB_ATOM_CARDINAL))
            seen += std::to_string(v) + " ";
        *error = "the work area (" + seen + ") never left the task bar out: " + Tail(managerLog);
        return false;
    }
    return true;
}

// ---- A second monitor --------------------------------------------------------------------

void VirtualDesktop::AddMonitorRight(int width, int height)
{
    // Start reads these values, so a call after Start changes only what SecondMonitor and
    // RootWidth report.
    secondWidth_ = width;
    secondHeight_ = height;
}

std::optional<XRect> VirtualDesktop::SecondMonitor() const
{
    if (secondWidth_ <= 0)
        return std::nullopt;
    // The second monitor starts at the first's right edge and at the top, e.g. x 1280, y 0.
    return XRect{width_, 0, secondWidth_, secondHeight_};
}

int VirtualDesktop::RootWidth() const
{
    // A zero or negative second width counts as no second monitor.
    return width_ + std::max(secondWidth_, 0);
}

int VirtualDesktop::RootHeight() const
{
    return std::max(height_, secondHeight_);
}

namespace {

// RandR requests by hand (the core library only): what they need of the
// protocol.
xcb_extension_t randrExtension = {"RANDR", 0};

// Sends a RandR request: `body` holds the request from its fifth byte on;
// the library fills in the opcode and the length.
unsigned int RandrRequest(xcb_connection_t* c, std::uint8_t minor, std::vector<std::uint8_t> body, bool reply)
{
    // Bytes 0 to 3 stay zero here; xcb writes the extension's major opcode into byte 0 and the
    // length into bytes 2 and 3, while byte 1 carries the RandR minor opcode.
    std::vector<std::uint8_t> request(4 + body.size());
    request[1] = minor;
    std::copy(body.begin(), body.end(), request.begin() + 4);
    iovec parts[3];
    // xcb_send_request uses the two iovecs before the one it is given for its own header, so the
    // request sits at parts[2].
    parts[2].iov_base = request.data();
    parts[2].iov_len = request.size();
    xcb_protocol_request_t header = {1, &randrExtension, minor, static_cast<std::uint8_t>(reply ? 1 : 0)};
    // Requests without replies are sent checked, so xcb_request_check can later collect an error
    // for them.
    return xcb_send_request(c, reply ? 0 : XCB_REQUEST_CHECKED, parts + 2, &header);
}

// Copies the value's bytes in host order; xcb announces the host's byte order for the connection,
// so the server reads them as meant.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), b, b + 4);
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), b, b + 2);
}

}  // namespace

// Three RandR requests in order: QueryVersion (minor 0), GetScreenResourcesCurrent (minor 25),
// then SetMonitor (minor 43) for each monitor.
bool VirtualDesktop::DefineMonitors(xcb_connection_t* c, std::string* error)
{
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // QueryVersion 1.5, then the server's output (GetScreenResourcesCurrent).
    std::vector<std::uint8_t> version;
    // Asks for 1.5, the version that adds monitors; an error reply means the server cannot define
    // them.
    Put32(version, 1);
    Put32(version, 5);
    xcb_generic_error_t* failure = nullptr;
    std::free(xcb_wait_for_reply(c, RandrRequest(c, 0, version, true), &failure));
    if (failure) {
        std::free(failure);
        *error = "the server has no RandR 1.5";
        return false;
    }
    std::vector<std::uint8_t> resources;
    Put32(resources, s->root);
    // The root window is the only field of the request.
    auto* reply = static_cast<std::uint8_t*>(xcb_wait_for_reply(c, RandrRequest(c, 25, resources, true), &failure));
    std::uint32_t output = 0;
    if (reply) {
        std::uint16_t crtcs = 0;
        std::uint16_t outputs = 0;
        // In the reply, the CRTC count sits at byte 16 and the output count at byte 18; the lists
        // start at byte 32, CRTCs first, so with 1 CRTC the first output is at 32 + 4 = 36.
        std::memcpy(&crtcs, reply + 16, 2);
        std::memcpy(&outputs, reply + 18, 2);
        // With no output or no reply, `output` stays 0 and the first monitor claims none.
        if (outputs > 0)
            std::memcpy(&output, reply + 32 + 4 * crtcs, 4);
    }
    std::free(reply);
    std::free(failure);
    // Builds the SetMonitor body: window, name atom, primary and automatic flags, output count, x,
    // y, width, height, then sizes in millimetres and the outputs.
    const auto monitor = [&](const char* name, bool primary, int x, int width, int height, std::uint32_t claimed) {
        std::vector<std::uint8_t> body;
        Put32(body, s->root);
        Put32(body, InternAtom(c, name));
        body.push_back(primary ? 1 : 0);
        body.push_back(0);  // not automatic
        Put16(body, claimed ? 1 : 0);
        Put16(body, static_cast<std::uint16_t>(x));
        Put16(body, 0);
        Put16(body, static_cast<std::uint16_t>(width));
        Put16(body, static_cast<std::uint16_t>(height));
        // Dividing by 4 gives 1920 pixels as 480 mm.
        Put32(body, static_cast<std::uint32_t>(width / 4));  // millimetres, about 100 dots per inch
        Put32(body, static_cast<std::uint32_t>(height / 4));
        if (claimed)
            Put32(body, claimed);
        // Waits for this request's error, so a refused monitor is known before the next one is
        // sent.
        xcb_generic_error_t* e = xcb_request_check(c, {RandrRequest(c, 43, body, false)});
        const bool ok = e == nullptr;
        std::free(e);
        return ok;
    };
    // The || stops at the first refusal; the second monitor is then never asked for.
    if (!monitor("HALVORN-1", true, 0, width_, height_, output) ||
        !monitor("HALVORN-2", false, width_, secondWidth_, secondHeight_, 0)) {
        *error = "the server refused the monitors";
        return false;
    }
    return true;
}

// ---- Reading it --------------------------------------------------------------------------

XDesktopReader::XDesktopReader(const std::string& display)
{
    // On failure connection_ stays null, so Ok reports false and the other members must not be
    // used.
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    root_ = s->root;
    // The window the barrier asks the window manager about: never mapped.
    probe_ = xcb_generate_id(c);
    // PropertyChange events on the probe are what ProbePropertySet waits for; InputOnly and
    // off-screen, the probe is never seen.
    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe_, root_, -100, -100, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      s->root_visual, XCB_CW_EVENT_MASK, mask);
    xcb_flush(c);
}

// Disconnecting also destroys the probe window on the server.
XDesktopReader::~XDesktopReader()
{
    if (connection_)
        xcb_disconnect(connection_);
}

std::uint32_t XDesktopReader::Atom(const char* name)
{
    return InternAtom(connection_, name);
}

std::vector<std::uint32_t> XDesktopReader::Cardinals(std::uint32_t window, std::uint32_t property, std::uint32_t type)
{
    return ReadCardinals(connection_, window, property, type);
}

XRect XDesktopReader::WorkArea()
{
    const auto area = Cardinals(root_, Atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL);
    // No _NET_WORKAREA, or fewer than 4 items, gives an all-zero rectangle.
    if (area.size() < 4)
        return {};
    return {int(area[0]), int(area[1]), int(area[2]), int(area[3])};
}

std::vector<std::uint32_t> XDesktopReader::Stacking()
{
    return Cardinals(root_, Atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
}

// A window without the property gives 0.
std::uint32_t XDesktopReader::TransientFor(std::uint32_t window)
{
    const auto owner = Cardinals(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
    return owner.empty() ? 0 : owner[0];
}

// Three requests for each window plus one for the frame extents; if the window has gone, a reply
// is missing and the result is empty.
std::optional<XFrame> XDesktopReader::Frame(std::uint32_t window)
{
    xcb_connection_t* c = connection_;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_translate_coordinates_reply_t* origin =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root_, 0, 0), nullptr);
    std::optional<XFrame> out;
    if (attributes && geometry && origin) {
        XFrame f;
        f.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        // Geometry gives the size relative to the parent, so the root position comes from
        // translating the window's origin.
        f.client = {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
        const auto extents = Cardinals(window, Atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
        const int left = extents.size() == 4 ? int(extents[0]) : 0;
        const int right = extents.size() == 4 ? int(extents[1]) : 0;
        const int top = extents.size() == 4 ? int(extents[2]) : 0;
        const int bottom = extents.size() == 4 ? int(extents[3]) : 0;
        // Frame extents are left, right, top, bottom: a client at 100, 80, 400 x 300 with 1, 1,
        // 20, 1 gives a frame at 99, 60, 402 x 322.
        f.frame = {f.client.x - left, f.client.y - top, f.client.width + left + right, f.client.height + top + bottom};
        out = f;
    }
    std::free(attributes);
    std::free(geometry);
    std::free(origin);
    return out;
}

// A missing reply also gives 0.
std::uint32_t XDesktopReader::InputFocus()
{
    xcb_get_input_focus_reply_t* r =
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    const std::uint32_t focus = r ? r->focus : 0;
    std::free(r);
    // None and PointerRoot are no window.
    return focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT ? 0 : focus;
}

std::uint32_t XDesktopReader::ProcessOf(std::uint32_t window)
{
    const auto pid = Cardinals(window, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    return pid.empty() ? 0 : pid[0];
}

// Compares atoms, not names, so one Atom call serves the whole loop.
bool XDesktopReader::KeptAbove(std::uint32_t window)
{
    const std::uint32_t above = Atom("_NET_WM_STATE_ABOVE");
    for (std::uint32_t state : Cardinals(window, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM))
        if (state == above)
            return true;
    return false;
}

void XDesktopReader::ActivateAsUser(std::uint32_t window)
{
    SendToRoot(window, Atom("_NET_ACTIVE_WINDOW"), {2 /* source: a pager, for the user */, XCB_CURRENT_TIME, 0, 0, 0});
}

// The window manager answers _NET_REQUEST_FRAME_EXTENTS by setting _NET_FRAME_EXTENTS on the
// probe, and it does so only after handling what came before.
bool XDesktopReader::WindowManagerBarrier(int timeoutMs)
{
    xcb_connection_t* c = connection_;
    const std::uint32_t extents = Atom("_NET_FRAME_EXTENTS");
    // With the property deleted first, a NewValue event afterwards can only come from this
    // request's answer.
    xcb_delete_property(c, probe_, extents);
    // The round trip pulls the deletion's own PropertyNotify into the queue, so the drain below
    // drops it.
    RoundTrip(c);
    // Drop what came before, so only the answer to this request counts.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c))
        std::free(e);
    SendToRoot(probe_, Atom("_NET_REQUEST_FRAME_EXTENTS"), {0, 0, 0, 0, 0});
    return ProbePropertySet(extents, timeoutMs).has_value();
}

// Returns the event's server time stamp; the first event that matches ends the wait, and other
// events read meanwhile are dropped.
std::optional<std::uint32_t> XDesktopReader::ProbePropertySet(std::uint32_t property, int timeoutMs)
{
    xcb_connection_t* c = connection_;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            std::optional<std::uint32_t> time;
            // The 0x7F mask clears the bit that marks events sent with SendEvent.
            if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                if (p->window == probe_ && p->atom == property && p->state == XCB_PROPERTY_NEW_VALUE)
                    time = p->time;
            }
            std::free(e);
            if (time)
                return time;
        }
        // The remaining time is computed again on every pass, so waking to unrelated events does
        // not extend the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (xcb_connection_has_error(c) || left <= 0)
            return std::nullopt;
        // Sleeps until the connection has data or the time left runs out, then the loop reads
        // events again.
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
}

}  // namespace screen

namespace screen {

// ---- What the window manager allows, and asking it ------------------------------------

std::string XDesktopReader::AtomName(std::uint32_t atom)
{
    // A failed request gives an empty name.
    xcb_get_atom_name_reply_t* r =
        xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr);
    std::string name;
    if (r)
        name.assign(xcb_get_atom_name_name(r), static_cast<std::size_t>(xcb_get_atom_name_name_length(r)));
    std::free(r);
    return name;
}

// Each atom costs its own round trip for the name.
std::vector<std::string> XDesktopReader::AllowedActions(std::uint32_t window)
{
    std::vector<std::string> names;
    for (std::uint32_t atom : Cardinals(window, Atom("_NET_WM_ALLOWED_ACTIONS"), XCB_ATOM_ATOM))
        names.push_back(AtomName(atom));
    return names;
}

std::vector<std::string> XDesktopReader::States(std::uint32_t window)
{
    std::vector<std::string> names;
    for (std::uint32_t atom : Cardinals(window, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM))
        names.push_back(AtomName(atom));
    return names;
}

// Motif hints are stored with the property atom as their type, so it serves as both.
std::vector<std::uint32_t> XDesktopReader::MotifHints(std::uint32_t window)
{
    const std::uint32_t motif = Atom("_MOTIF_WM_HINTS");
    return Cardinals(window, motif, motif);
}

// The root gets the message with the substructure masks, the way EWMH requests reach the window
// manager; `window` names the window the request is about.
void XDesktopReader::SendToRoot(std::uint32_t window, std::uint32_t type, const std::uint32_t (&data)[5])
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    for (int i = 0; i < 5; ++i)
        message.data.data32[i] = data[i];
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // Returns only once the server has the message, not once the window manager has acted;
    // WindowManagerBarrier waits for that.
    RoundTrip(connection_);
}

// Requests name a pager as their source (2): window managers honour those
// without the checks they make of an application's own.
void XDesktopReader::RequestMaximised(std::uint32_t window, bool maximised)
{
    // Action 1 adds and 0 removes both maximised states at once; the fourth entry names a pager as
    // the source.
    SendToRoot(window, Atom("_NET_WM_STATE"),
               {maximised ? 1u : 0u, Atom("_NET_WM_STATE_MAXIMIZED_HORZ"), Atom("_NET_WM_STATE_MAXIMIZED_VERT"), 2, 0});
}

void XDesktopReader::RequestMoveResize(std::uint32_t window, const XRect& client)
{
    // Gravity 0 (the window's own), x, y, width and height given, from a pager.
    const std::uint32_t flags = 0u | (0xFu << 8) | (2u << 12);
    // The flags come to 0x2F00: gravity 0 in the low byte, bits 8 to 11 for x, y, width and
    // height, and source 2 in bits 12 and 13.
    SendToRoot(window, Atom("_NET_MOVERESIZE_WINDOW"),
               {flags, static_cast<std::uint32_t>(client.x), static_cast<std::uint32_t>(client.y),
                static_cast<std::uint32_t>(client.width), static_cast<std::uint32_t>(client.height)});
}

void XDesktopReader::RequestClose(std::uint32_t window)
{
    // The first item is the time stamp and the second the source, a pager.
    SendToRoot(window, Atom("_NET_CLOSE_WINDOW"), {XCB_CURRENT_TIME, 2, 0, 0, 0});
}

void XDesktopReader::SendDeleteWindow(std::uint32_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom("WM_PROTOCOLS");
    message.data.data32[0] = Atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // An empty event mask sends the event to the client that created the window, as a window
    // manager's WM_DELETE_WINDOW reaches the program.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    RoundTrip(connection_);
}

void XDesktopReader::RequestMinimise(std::uint32_t window)
{
    // This is the ICCCM way to ask for iconic state: a WM_CHANGE_STATE message to the root with 3.
    SendToRoot(window, Atom("WM_CHANGE_STATE"), {3 /* IconicState */, 0, 0, 0, 0});
}

std::uint32_t XDesktopReader::ServerTime()
{
    // The time stamp of a property change of our own.
    const std::uint32_t stamp = Atom("_HALVORN_TIME_STAMP");
    // Appending zero bytes leaves the value as it was but still produces a PropertyNotify that
    // carries the server's current time.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, probe_, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection_);
    // Allows 10 seconds; with no event the time is 0.
    return ProbePropertySet(stamp, 10000).value_or(0);
}

// With no focus, the root as focus, no mapping, or no matching key, nothing is sent and the result
// is false.
bool XDesktopReader::TypeKey(char ch, bool ctrl)
{
    xcb_connection_t* c = connection_;
    const std::uint32_t focus = InputFocus();
    if (focus == 0 || focus == root_)
        return false;
    // The key whose first symbol is the character (Latin-1 symbols are
    // their codes).
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Asks for the mapping of every keycode from min to max; with 8 to 255 that is 248 keys.
    const std::uint8_t first = setup->min_keycode;
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    xcb_get_keyboard_mapping_reply_t* map =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
    if (!map)
        return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int perKey = map->keysyms_per_keycode;
    xcb_keycode_t code = 0;
    // Only the first symbol of each key is compared, and the first matching keycode wins; 'a'
    // matches keysym 0x61.
    for (int k = 0; k < count && code == 0; ++k)
        if (perKey > 0 && syms[k * perKey] == static_cast<xcb_keysym_t>(static_cast<unsigned char>(ch)))
            code = static_cast<xcb_keycode_t>(first + k);
    std::free(map);
    if (code == 0)
        return false;
    // Each key event carries the server's current time, so the receiving client sees up-to-date
    // time stamps.
    const std::uint32_t time = ServerTime();
    for (const std::uint8_t type : {std::uint8_t{XCB_KEY_PRESS}, std::uint8_t{XCB_KEY_RELEASE}}) {
        xcb_key_press_event_t key{};
        key.response_type = type;
        key.detail = code;
        key.time = time;
        key.root = root_;
        key.event = focus;
        key.child = XCB_NONE;
        // Only the Control bit is ever set in the state; no other modifier is sent.
        key.state = ctrl ? XCB_MOD_MASK_CONTROL : 0;
        key.same_screen = 1;
        // An empty mask delivers the press and the release to the client that created the focus
        // window, as in SendDeleteWindow.
        xcb_send_event(c, 0, focus, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&key));
    }
    // One round trip after both events means the server has handled both when this returns.
    RoundTrip(c);
    return true;
}

}  // namespace screen
