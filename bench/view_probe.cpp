// The live view seen from outside the station, on a virtual screen of its
// own: how often the view region is repainted per frame shown (X DAMAGE,
// counted on an independent connection to the X server), what the frames
// cost the station's threads and the X server, the resident memory of the
// live station with its large blocks, and the time from the camera start's
// log line to the first frame painted.
//
//   view_probe [--runs N] [--seconds S] [--timeline] [--case NAME]...
//
// It starts Xvfb (1920 x 1080) and openbox itself, then runs each case N
// times (default 3), each run a process of its own (this program again with
// --child) started from a preferences file in a fresh start folder, and
// prints the median of the runs per figure (--timeline: also the program
// log from the camera start to the first frame painted). Cases:
//
//   ximea8    Ximea Mono 8, full sensor, 20 ms exposure
//   ximea16   Ximea Mono 16, full sensor, 20 ms exposure
//   tisfast   The Imaging Source, Fast Scan in software grabbing
//             (1824 x 1216, 10 ms exposure)
//   tisint    The Imaging Source, full resolution, integrating
//
// The first show's deliberate one-second pause is left out. The processor
// time of the simulated cameras' drawing (the camera's own work) is counted
// apart from the station's. Run it pinned to a core or two and with the load
// of the machine in mind: it reports ratios and rates, measured in one run.
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <sys/mman.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeStation.h"
#include "ProcessClock.h"
#include "app/digitallumora.h"
#include "camera/GrabThreads.h"
#include "platform/vcl/Testing.h"
#include "platform/win/WinApi.h"
#include "platform/xiapi/SimScene.h"
#include "tests/program/PrefsFile.h"
#include "tests/support/XvfbDisplay.h"
#include "windows/SetupAltForm.h"

// Read by EnvironmentWith, which builds every child's environment from this process's own.
extern char** environ;

namespace {

// ---------------------------------------------------------------------------
// Shared

std::int64_t MonotonicNs()
{
    // Uses CLOCK_MONOTONIC, which is the same clock in every process of the machine. That lets the
    // child's stamps, sent as text, be compared with the times at which the parent receives damage
    // events.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Returns -1 when the clock cannot be read; GrabThreadCpuNs turns that into 0.
std::int64_t CpuNs(clockid_t clock)
{
    timespec ts{};
    if (::clock_gettime(clock, &ts) != 0)
        return -1;
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Case {
    const char* name;
    const char* label;
    const char* cameras;
    std::uint32_t imageFormat;  // preferences line 14
    std::uint32_t exposureUs;   // stored exposure (Full Resolution)
    int mode;                   // camera mode chosen once live: 0 stays, 1 Fast Scan
    bool integrate;             // "Start Integration" once live
    const char* about;          // for --help
};

// The Fast Scan exposure of The Imaging Source is the full-resolution one
// divided by the Fast Scan gain (6): 60 ms there gives 10 ms here.
const Case kCases[] = {
    {"ximea8", "Ximea Mono 8", "ximea", 0, 20000, 0, false, "Ximea Mono 8, full sensor, 20 ms exposure"},
    {"ximea16", "Ximea Mono 16", "ximea", 1, 20000, 0, false, "Ximea Mono 16, full sensor, 20 ms exposure"},
    {"tisfast", "TIS Fast Scan (software grab)", "tis", 0, 60000, 1, false,
     "The Imaging Source, Fast Scan in software grabbing (1824 x 1216, 10 ms exposure)"},
    {"tisint", "TIS Full Res. integrating", "tis", 0, 100000, 0, true,
     "The Imaging Source, full resolution, integrating"},
};

// Linear search by exact name; returns nullptr for an unknown name. The child then exits with 2
// and the parent with 1.
const Case* FindCase(const std::string& name)
{
    for (const Case& c : kCases)
        if (name == c.name)
            return &c;
    return nullptr;
}

// ---------------------------------------------------------------------------
// The child: the station itself, with a few hooks that report to the parent
// on standard output (one line per fact) and wait for its word on standard
// input where the parent must act first.

void Say(const std::string& line)
{
    // The flush matters because stdout is a pipe to the parent and is fully buffered; without it a
    // line could wait in the buffer while the child blocks in Hear.
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Blocks until the parent writes a line. On end of file it returns what it has read, possibly
// empty, so a parent that closes the pipe also releases the child.
std::string Hear()
{
    std::string line;
    int ch;
    while ((ch = std::fgetc(stdin)) != EOF && ch != '\n')
        line.push_back(static_cast<char>(ch));
    return line;
}

// The first paint of the view's image control that shows a frame.
class FirstFramePaint : public QObject {
public:
    // Reports only a paint that happens after the view's bitmap has received a frame (generation
    // above 0). It hands the event on to QObject's filter, so the paint itself still goes ahead.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_ && Capture) {
            const win::Dib* pixels = Capture->Image1->Picture()->Bitmap()->Pixels();
            if (pixels && pixels->generation > 0) {
                seen_ = true;
                Say("first-paint " + std::to_string(MonotonicNs()));
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Makes the report happen once per process, however many paints follow.
    bool seen_ = false;
};

// Frames the view has taken from either camera. A negative TIS count adds nothing.
std::uint64_t FramesTaken()
{
    std::uint64_t n = GrabThreadData.Ximea.Taken();
    if (Capture)
        n += static_cast<std::uint64_t>(std::max(Capture->TISFramesTaken, 0));
    return n;
}

// Gives 0 while no grab thread runs, so begin and end still parse as numbers.
std::int64_t GrabThreadCpuNs()
{
    if (!GrabThreadData.GrabThreadHandle.joinable())
        return 0;
    clockid_t clock{};
    if (::pthread_getcpuclockid(GrabThreadData.GrabThreadHandle.native_handle(), &clock) != 0)
        return 0;
    return std::max<std::int64_t>(CpuNs(clock), 0);
}

// The counters a measurement takes at its start and its end.
std::string Counters()
{
    // The field order must match Counts::Parse. The thread clock is the caller's own: the poll
    // timer, on the user-interface thread.
    std::ostringstream s;
    s << MonotonicNs() << ' ' << FramesTaken() << ' ' << GrabThreadData.GrabFrames.load() << ' '
      << CpuNs(CLOCK_PROCESS_CPUTIME_ID) << ' ' << CpuNs(CLOCK_THREAD_CPUTIME_ID) << ' ' << GrabThreadCpuNs() << ' '
      << camsim::RenderCpuNs();
    return s.str();
}

// Bytes of [p, p + bytes) that are resident, whole pages counted.
std::size_t ResidentBytes(const void* p, std::size_t bytes)
{
    // The range is widened to whole pages. Example with 4096-byte pages: p = 0x1010 and 8192 bytes
    // give first = 0x1000 and last = 0x4000, so 3 pages are checked and up to 12288 bytes can be
    // counted.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(p) / page * page;
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(p) + bytes + page - 1) / page * page;
    std::vector<unsigned char> resident((last - first) / page);
    // A failed mincore makes the whole block count as 0 resident bytes.
    if (::mincore(reinterpret_cast<void*>(first), last - first, resident.data()) != 0)
        return 0;
    std::size_t n = 0;
    for (unsigned char r : resident)
        n += (r & 1) ? page : 0;
    return n;
}

void SayBlock(const std::string& name, const void* p, std::size_t bytes)
{
    // Null or empty blocks are not reported at all.
    if (p == nullptr || bytes == 0)
        return;
    std::string label = name;
    // Spaces become underscores so the name reads as a single token in the parent's parser, which
    // turns them back into spaces.
    std::replace(label.begin(), label.end(), ' ', '_');
    char line[200];
    // Line format: block, name, address in hex, size in bytes, resident bytes. Anything longer
    // than 200 characters is cut off.
    std::snprintf(line, sizeof line, "block %s %" PRIxPTR " %zu %zu", label.c_str(), reinterpret_cast<std::uintptr_t>(p),
                  bytes, ResidentBytes(p, bytes));
    Say(line);
}

// Where the station's own large blocks lie, for the parent's memory map.
void SayBlocks()
{
    TCapture& c = *Capture;
    // Capacity is used instead of size, because the memory map concerns the storage each vector
    // holds.
    SayBlock("GrabBuffer", c.GrabBuffer.data(), c.GrabBuffer.capacity());
    SayBlock("FrameBuffer", c.FrameBuffer.data(), c.FrameBuffer.capacity());
    SayBlock("TISFrameBuffer", c.TISFrameBuffer.data(), c.TISFrameBuffer.capacity());
    SayBlock("DisplayBuffer", c.DisplayBuffer.data(), c.DisplayBuffer.capacity());
    SayBlock("IntegrationSum", c.IntegrationSum.data(), c.IntegrationSum.capacity());
    SayBlock("IntegrationPrevious", c.IntegrationPrevious.data(), c.IntegrationPrevious.capacity());
    SayBlock("PreviewBuffer", c.PreviewBuffer.data(), c.PreviewBuffer.capacity());
    for (const auto& [name, bitmap] :
         {std::pair<const char*, TBitmap*>{"BMFull", BMFull}, {"BMBinned", BMBinned}, {"BMFastROI", BMFastROI},
          {"Image1.Picture", c.Image1->Picture()->Bitmap()}}) {
        // A bitmap whose pixels lie in another buffer (the view's picture
        // in DisplayBuffer) has no block of its own.
        if (bitmap && bitmap->Pixels() && bitmap->Pixels()->OwnsBits())
            SayBlock(name, bitmap->Pixels()->Bits(), bitmap->Pixels()->SizeBytes());
    }
    // One entry per Ximea hand-off slot, each with the same slot capacity.
    for (int i = 0; i < TXimeaHandOff::kSlots; ++i)
        SayBlock("Ximea slot " + std::to_string(i), GrabThreadData.Ximea.SlotBuffer(i),
                 GrabThreadData.Ximea.SlotCapacity());
    for (const camsim::MemoryBlock& b : camsim::MemoryBlocks())
        SayBlock("camera simulation: " + b.name, b.data, b.bytes);
}

// Writes the preferences into a fresh folder, makes it the start folder, and then runs the
// station. A 1 ms poll drives the case through its steps: go live, apply the case's mode, wait for
// a frame, settle, measure, report the memory blocks, close. Lines on stdout report each stage to
// the parent.
int Child(const Case& k, int seconds)
{
    char pattern[] = "/tmp/halvorn-view-probe-XXXXXX";
    if (!::mkdtemp(pattern))
        return 2;
    const std::filesystem::path root = pattern;
    const std::filesystem::path images = root / "images";
    std::filesystem::create_directories(images);
    {
        const std::string prefs = program::PrefsFile::WellExposed(images.string())
                                      .ShowSaveDialog(false)
                                      .ImageFormat(k.imageFormat)
                                      .SavedExposureUs(k.exposureUs)
                                      .Bytes();
        std::ofstream((root / "preferences.ini").string(), std::ios::binary) << prefs;
    }
    const std::string start = root.string();
    win::SetCurrentDirectorySource([start] { return start; });
    // The first show's pause: the window exists now. The parent watches it
    // from here on; the pause itself is left out.
    bool told = false;
    // The first 1000 ms pause that happens once Capture exists reports the window and waits for
    // the parent. Every 1000 ms pause is skipped, and other waits really sleep.
    win::SetSleepHook([&](DWORD ms) {
        if (ms == 1000) {
            if (!told && Capture) {
                told = true;
                // winId of the top-level window, on which the parent creates its damage object.
                // Damage coordinates are therefore relative to that window.
                Say("window " + std::to_string(Capture->Widget()->window()->winId()));
                // Blocks until the parent says "go", which it does only after its damage object
                // exists, so no repaint of the view is missed.
                Hear();
            }
            return;
        }
        ::usleep(ms * 1000);
    });

    // Lives on the stack for the whole run of the station, since the widget keeps a pointer to it
    // as a filter.
    FirstFramePaint firstPaint;
    enum class Step { Starting, Switching, WaitingFrame, Settling, Measuring, Done };
    Step step = Step::Starting;
    std::int64_t stepStarted = 0;
    std::uint64_t framesAtSwitch = 0;
    bool filterInstalled = false;
    bool grabbedSaid = false, takenSaid = false;
    std::int64_t lastPoll = 0;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!Capture || !SetupAlt)
            return;
        // The filter is installed once, on the first poll that finds the image control's widget.
        if (!filterInstalled && Capture->Image1 && Capture->Image1->Widget()) {
            Capture->Image1->Widget()->installEventFilter(&firstPaint);
            filterInstalled = true;
        }
        const std::int64_t now = MonotonicNs();
        // A gap of more than 30 ms (30,000,000 ns) between polls meant to come 1 ms apart is
        // logged with the time of the poll before the gap. This is not done while Measuring.
        if (lastPoll != 0 && now - lastPoll > 30000000 && step != Step::Measuring)
            Say("mark " + std::to_string(lastPoll) + " (user-interface thread held " +
                std::to_string((now - lastPoll) / 1000000) + " ms from here)");
        lastPoll = now;
        // Each of these two marks is said once, stamped with the poll that first saw it, so it can
        // be up to about one poll late.
        if (!grabbedSaid && GrabThreadData.GrabFrames.load() > 0) {
            grabbedSaid = true;
            Say("mark " + std::to_string(now) + " (first frame grabbed, seen by a 1 ms poll)");
        }
        if (!takenSaid && FramesTaken() > 0) {
            takenSaid = true;
            Say("mark " + std::to_string(now) + " (first frame taken by the view, seen by a 1 ms poll)");
        }
        switch (step) {
        case Step::Starting:
            // Waits until the camera runs and the view is live. It then applies the case through
            // simulated user input: a camera-mode choice by index, or a click on the integration
            // panel.
            if (!Capture->CameraRunning || !Capture->Live)
                return;
            if (k.mode != 0)
                vcl::testing::UserChoose(SetupAlt->RadioGroup1, k.mode);
            if (k.integrate)
                vcl::testing::UserClick(SetupAlt->Panel2);
            // Frames counted at the switch, so the next step waits for a frame taken after the
            // mode change.
            framesAtSwitch = FramesTaken();
            step = Step::WaitingFrame;
            return;
        case Step::Switching:
            return;
        case Step::WaitingFrame:
            // Waits until a frame newer than the switch has been taken and the view has shown one.
            if (FramesTaken() <= framesAtSwitch || !Capture->ImageShown)
                return;
            step = Step::Settling;
            stepStarted = now;
            return;
        case Step::Settling:
            // Lets the view settle for 1.5 s (1,500,000,000 ns) before measuring.
            if (now - stepStarted < 1500000000)
                return;
            {
                // The view's origin and size in the coordinates of the top-level window, the same
                // frame as the damage rectangles. The parent clips damage to this rectangle.
                const QWidget* view = Capture->ScrollBox1->ClientWidget();
                const QPoint at = view->mapTo(view->window(), QPoint(0, 0));
                Say("view " + std::to_string(at.x()) + ' ' + std::to_string(at.y()) + ' ' +
                    std::to_string(view->width()) + ' ' + std::to_string(view->height()));
            }
            // The counters are taken after the view line, so the parent knows the view before it
            // sees begin.
            Say("begin " + Counters());
            step = Step::Measuring;
            stepStarted = now;
            return;
        case Step::Measuring:
            // Measures `seconds` of wall time; for example 10 s is 10,000,000,000 ns.
            if (now - stepStarted < std::int64_t(seconds) * 1000000000)
                return;
            Say("end " + Counters());
            SayBlocks();
            Say("blocks-done");
            // The station stays alive, with its memory intact, until the parent has read /proc for
            // it and answered "done".
            Hear();  // the parent has read the memory map
            step = Step::Done;
            poll.stop();
            Capture->Close();
            return;
        case Step::Done:
            return;
        }
    });
    const int status = probe::RunStation(poll, 120000);
    std::filesystem::remove_all(root);
    return status;
}

// ---------------------------------------------------------------------------
// The parent: the X server, the window manager, the damage counter.

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& set)
{
    // Copies the environment, leaving out every key that `set` gives, then appends the given
    // pairs. For example, DISPLAY=:0 in environ with set {DISPLAY: ":5"} yields a single
    // DISPLAY=:5. An entry with no '=' counts as a key in full.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (!set.count(key))
            env.push_back(entry);
    }
    for (const auto& [key, value] : set)
        env.push_back(key + "=" + value);
    return env;
}

struct Spawned {
    pid_t pid = -1;
    int in = -1;   // its standard input (ours to write), when asked for
    int out = -1;  // its standard output, when asked for
    int err = -1;  // its standard error, when asked for
};

// Starts `argv` with `env`; `pipes` connects its standard input, output and
// error to us; `extraFd` (when >= 0) becomes its descriptor 3.
Spawned Spawn(std::vector<std::string> argv, const std::vector<std::string>& env, bool pipes, int extraFd = -1)
{
    // Gives pid -1 when a pipe cannot be made or the spawn fails. With no pipes, standard output
    // and error go to /dev/null and standard input is inherited.
    Spawned s;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipes) {
        if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0)
            return s;
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // All six pipe ends are closed in the child after the dup2 calls, so only descriptors 0 to
        // 2 remain. A child holding a write end would keep the parent from ever seeing end of
        // file.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (extraFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    // A copy whose strings can hand out non-const char pointers for envp.
    std::vector<std::string> envCopy = env;
    std::vector<char*> envp;
    for (std::string& e : envCopy)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // The p variant searches PATH, so the bare names "Xvfb" and "openbox" resolve.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends at once, so end of file arrives on out and err when the
    // child exits.
    if (pipes) {
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
    }
    if (rc != 0) {
        if (pipes) {
            ::close(in[1]);
            ::close(out[0]);
            ::close(err[0]);
        }
        return s;
    }
    s.pid = pid;
    if (pipes) {
        s.in = in[1];
        s.out = out[0];
        s.err = err[0];
    }
    return s;
}

void Stop(Spawned& s)
{
    // Nothing is done for a process that never started or was already stopped; pid is set to -1 so
    // a second Stop does nothing.
    if (s.pid <= 0)
        return;
    ::kill(s.pid, SIGTERM);
    int status = 0;
    ::waitpid(s.pid, &status, 0);
    s.pid = -1;
}

// Nanoseconds a process or thread has run, from the scheduler's count.
std::int64_t RunNs(const std::string& schedstat)
{
    // The first field of schedstat is the time spent on a processor, in nanoseconds. It stays -1
    // when the file cannot be read.
    std::ifstream in(schedstat);
    std::int64_t ns = -1;
    in >> ns;
    return ns;
}

struct XSession {
    Spawned server;
    Spawned windowManager;
    std::string display;
    xcb_connection_t* connection = nullptr;
    std::uint8_t damageEvent = 0;

    // Starts Xvfb, reads its display number from the pipe, starts openbox on that display,
    // connects, and checks for DAMAGE. It returns true only once the window manager has announced
    // itself. Failures leave the already-started processes to the destructor.
    bool Start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        // -noreset keeps the server's state when its last client leaves, so all runs of all cases
        // share one server.
        server = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"},
                       EnvironmentWith({}), false, fds[1]);
        ::close(fds[1]);
        if (server.pid <= 0) {
            ::close(fds[0]);
            return false;
        }
        display = testsupport::ReadXvfbDisplay(fds[0]);
        ::close(fds[0]);
        if (display.empty())
            return false;
        windowManager = Spawn({"openbox", "--sm-disable"}, EnvironmentWith({{"DISPLAY", display}}), false);
        connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection))
            return false;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
        if (!damage || !damage->present)
            return false;
        // Damage events arrive as first_event plus the event's offset; Measure matches on this
        // base.
        damageEvent = damage->first_event;
        // DAMAGE expects the client to query its version before making other requests; the reply
        // itself is unused.
        xcb_damage_query_version_reply_t* version = xcb_damage_query_version_reply(
            connection, xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr);
        std::free(version);
        return WaitForWindowManager();
    }

    // The window manager announces itself on the root window.
    bool WaitForWindowManager()
    {
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (!atom)
            return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        bool found = false;
        // Polls up to 500 times at 10 ms, about 5 s, for the root window's property to hold a
        // window.
        for (int i = 0; i < 500 && !found; ++i) {
            xcb_get_property_reply_t* p = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            found = p && xcb_get_property_value_length(p) > 0;
            std::free(p);
            if (!found)
                ::usleep(10000);
        }
        std::free(atom);
        return found;
    }

    // Disconnects first, then stops the window manager and after it the server it depends on.
    ~XSession()
    {
        if (connection)
            xcb_disconnect(connection);
        Stop(windowManager);
        Stop(server);
    }
};

struct Damage {
    std::int64_t at = 0;  // arrival, monotonic ns
    int x = 0, y = 0, w = 0, h = 0;
};

// Parse reads the seven fields in the order Counters writes them. serverRun is filled in by the
// parent when the line arrives, so it lags slightly behind `at`.
struct Counts {
    std::int64_t at = 0;
    std::uint64_t framesTaken = 0;
    std::uint64_t framesGrabbed = 0;
    std::int64_t processCpu = 0;
    std::int64_t uiCpu = 0;
    std::int64_t grabCpu = 0;
    std::int64_t renderCpu = 0;
    std::int64_t serverRun = 0;  // Xvfb's run time, read by the parent
    bool Parse(std::istringstream& s)
    {
        return static_cast<bool>(s >> at >> framesTaken >> framesGrabbed >> processCpu >> uiCpu >> grabCpu >> renderCpu);
    }
};

struct Mapping {
    std::uintptr_t start = 0, end = 0;
    long rssKiB = 0;
    long anonKiB = 0;
    std::string name;
};

// A line starting with "start-end" in hex opens a new mapping; the Rss: and Anonymous: lines after
// it fill in that mapping. A field line such as "Anonymous:" can parse a leading hex digit (A
// gives 10), but its next character is ':' and not '-', so it falls through to the field branches.
std::vector<Mapping> ReadSmaps(pid_t pid)
{
    std::vector<Mapping> maps;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    while (std::getline(in, line)) {
        std::uintptr_t a = 0, b = 0;
        char dash = 0;
        std::istringstream s(line);
        if ((s >> std::hex >> a >> dash >> b) && dash == '-') {
            Mapping m;
            m.start = a;
            m.end = b;
            std::string perms, offset, dev, inode, path;
            s >> std::dec >> perms >> offset >> dev >> inode;
            // Reads the rest of the line, so a path with spaces stays whole; anonymous mappings
            // give an empty name.
            std::getline(s >> std::ws, path);
            m.name = path;
            maps.push_back(m);
        } else if (!maps.empty() && line.rfind("Rss:", 0) == 0) {
            maps.back().rssKiB = std::strtol(line.c_str() + 4, nullptr, 10);
        } else if (!maps.empty() && line.rfind("Anonymous:", 0) == 0) {
            maps.back().anonKiB = std::strtol(line.c_str() + 10, nullptr, 10);
        }
    }
    return maps;
}

struct Run {
    bool ok = false;
    double seconds = 0;
    double framesPerSecond = 0;
    double grabbedPerSecond = 0;
    double updatesPerSecond = 0;     // view repaints (bursts of damage) per second
    double fullViewsPerSecond = 0;   // damaged view area per second, in whole views
    double updatesPerFrame = 0;
    double fullViewsPerFrame = 0;
    double pairGapMs = -1;           // median gap between two updates of one frame
    double stationCpu = 0;           // share of one core, the drawing of the simulated camera left out
    double uiCpu = 0;
    double grabCpu = 0;              // the grab thread, the camera's drawing left out
    double renderCpu = 0;            // the simulated camera's drawing
    double serverCpu = 0;            // Xvfb
    double startToFirstPaintMs = -1;   // "Attempting to start camera..." -> first frame painted by the view
    double startToFirstDamageMs = -1;  // ... -> the X server's first damage of the view after that paint
    double rssMB = 0;
    double anonMB = 0;
    std::vector<std::string> blocks;  // large blocks, described
    std::vector<std::string> timeline;  // the log from the camera start to the first frame painted
};

// 1.0 means one core busy for the whole wall time. A non-positive wall time gives 0.
double Share(std::int64_t ns, std::int64_t wallNs)
{
    return wallNs > 0 ? double(ns) / double(wallNs) : 0.0;
}

// Runs one child station and reads its stdout lines as the protocol and its stderr as the program
// log, while collecting damage events from its own X connection. From these it works out rates,
// processor shares, memory and the start-up timeline. It returns ok only if begin, end and the
// view geometry all arrived.
Run Measure(XSession& x, const Case& k, int seconds)
{
    Run r;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // QT_QPA_PLATFORM=xcb gives the station a real window on the virtual screen.
    // HALVORN_LOG_STDERR is set so that stderr carries the log lines that drain stamps.
    Spawned child = Spawn({self, "--child", k.name, std::to_string(seconds)},
                          EnvironmentWith({{"DISPLAY", x.display},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"HALVORN_CAMERAS", k.cameras},
                                           {"HALVORN_LOG_STDERR", "1"}}),
                          true);
    if (child.pid <= 0)
        return r;
    const std::string serverStat = "/proc/" + std::to_string(x.server.pid) + "/schedstat";

    std::vector<Damage> damage;
    std::string outText, errText;
    std::int64_t startLine = -1, firstPaint = -1;
    std::vector<std::pair<std::int64_t, std::string>> logLines;
    Counts begin, end;
    bool haveBegin = false, haveEnd = false, finished = false;
    int viewX = 0, viewY = 0, viewW = 0, viewH = 0;
    struct Named {
        std::uintptr_t at = 0;
        std::size_t bytes = 0;
        std::size_t resident = 0;
    };
    std::map<std::string, Named> named;
    xcb_damage_damage_t damageId = 0;
    // The bound allows the measuring seconds plus 150 s for start-up and the memory report.
    const std::int64_t deadline = MonotonicNs() + std::int64_t(seconds + 150) * 1000000000;

    // A failed write means the child is gone; the loop then ends.
    auto tell = [&](const char* word) {
        const std::string line = std::string(word) + "\n";
        if (::write(child.in, line.data(), line.size()) < 0)
            finished = true;
    };
    auto takeLine = [&](const std::string& line) {
        std::istringstream s(line);
        std::string word;
        s >> word;
        if (word == "window") {
            std::uint32_t window = 0;
            s >> window;
            damageId = xcb_generate_id(x.connection);
            // Raw rectangles give one event per damaged rectangle, which the burst grouping below
            // needs.
            xcb_damage_create(x.connection, damageId, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
            xcb_flush(x.connection);
            // Round trip: the damage object exists before the station goes on.
            std::free(xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection), nullptr));
            tell("go");
        } else if (word == "mark") {
            std::int64_t at = 0;
            s >> at;
            std::string rest;
            std::getline(s >> std::ws, rest);
            logLines.emplace_back(at, rest);
        } else if (word == "first-paint") {
            s >> firstPaint;
        } else if (word == "view") {
            s >> viewX >> viewY >> viewW >> viewH;
        } else if (word == "begin") {
            haveBegin = begin.Parse(s);
            // Xvfb's run time is read when the line arrives, so the server's share covers about
            // the same interval as the child's counters.
            begin.serverRun = RunNs(serverStat);
        } else if (word == "end") {
            haveEnd = end.Parse(s);
            end.serverRun = RunNs(serverStat);
        } else if (word == "block") {
            std::string name;
            Named b;
            s >> name >> std::hex >> b.at >> std::dec >> b.bytes >> b.resident;
            std::replace(name.begin(), name.end(), '_', ' ');
            named[name] = b;
        } else if (word == "blocks-done") {
            // Read while the child waits in Hear for "done", so the figures are those of the live
            // station.
            r.rssMB = probe::StatusKiB("VmRSS", child.pid) / 1024.0;
            r.anonMB = probe::StatusKiB("RssAnon", child.pid) / 1024.0;
            // The named blocks first, then what else of 2 MB or more is
            // resident in a mapping, less the named blocks inside it.
            for (const auto& [name, b] : named) {
                // Named blocks with less than 1 MiB resident are not listed.
                if (b.resident < (1u << 20))
                    continue;
                char text[256];
                std::snprintf(text, sizeof text, "%8.1f MB resident of %8.1f MB  %s", b.resident / 1048576.0,
                              b.bytes / 1048576.0, name.c_str());
                r.blocks.push_back(text);
            }
            for (const Mapping& m : ReadSmaps(child.pid)) {
                // Each mapping's resident bytes, less the named blocks that start inside it. For
                // example, Rss 50,000 KiB (51,200,000 bytes) minus a named block with 39,845,888
                // bytes resident leaves 11,354,112 bytes, shown as 10.8 MB. Remainders under 2 MiB
                // are skipped.
                double rest = m.rssKiB * 1024.0;
                for (const auto& [name, b] : named)
                    if (b.at >= m.start && b.at < m.end)
                        rest -= double(b.resident);
                if (rest < 2.0 * 1048576.0)
                    continue;
                char text[256];
                std::snprintf(text, sizeof text, "%8.1f MB resident, not named above, in %s", rest / 1048576.0,
                              m.name.empty() ? "[anonymous]" : m.name.c_str());
                r.blocks.push_back(text);
            }
            tell("done");
        }
    };
    // Reads one chunk and returns false on end of file or error, which closes that stream for the
    // loop. Every complete line in the chunk gets the time of this read, and an unfinished last
    // line waits in `text`.
    auto drain = [&](int fd, std::string& text, bool protocol) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        const std::int64_t now = MonotonicNs();
        text.append(buffer, std::size_t(n));
        std::size_t eol;
        while ((eol = text.find('\n')) != std::string::npos) {
            const std::string line = text.substr(0, eol);
            text.erase(0, eol + 1);
            if (protocol) {
                takeLine(line);
            } else {
                // The first matching log line marks the camera start; later matches are only
                // logged.
                if (startLine < 0 && line.find("Attempting to start camera...") != std::string::npos)
                    startLine = now;
                logLines.emplace_back(now, line);
            }
        }
        return true;
    };

    bool outOpen = true, errOpen = true;
    while ((outOpen || errOpen) && MonotonicNs() < deadline) {
        // poll ignores entries with a negative descriptor, which stands for a closed stream. The
        // 100 ms timeout keeps the deadline checked.
        pollfd fds[3] = {{xcb_get_file_descriptor(x.connection), POLLIN, 0},
                         {outOpen ? child.out : -1, POLLIN, 0},
                         {errOpen ? child.err : -1, POLLIN, 0}};
        ::poll(fds, 3, 100);
        while (xcb_generic_event_t* e = xcb_poll_for_event(x.connection)) {
            // Masking with 0x7f drops the X bit that marks events sent by another client.
            if ((e->response_type & 0x7f) == x.damageEvent + XCB_DAMAGE_NOTIFY) {
                const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(e);
                damage.push_back({MonotonicNs(), d->area.x, d->area.y, d->area.width, d->area.height});
            }
            std::free(e);
        }
        // POLLHUP is drained too, so the read returns 0 and the stream is marked closed.
        if (fds[1].revents & (POLLIN | POLLHUP))
            outOpen = drain(child.out, outText, true);
        if (fds[2].revents & (POLLIN | POLLHUP))
            errOpen = drain(child.err, errText, false);
        if (finished)
            break;
    }
    if (damageId)
        xcb_damage_destroy(x.connection, damageId);
    xcb_flush(x.connection);
    ::close(child.in);
    ::close(child.out);
    ::close(child.err);
    int status = 0;
    // SIGKILL is sent only when the deadline has passed; otherwise the child has closed itself
    // after "done".
    if (MonotonicNs() >= deadline)
        ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, &status, 0);
    if (!haveBegin || !haveEnd || viewW <= 0 || viewH <= 0)
        return r;

    // Damage inside the view, in bursts: rectangles less than 2 ms apart
    // belong to one repaint.
    const double viewArea = double(viewW) * double(viewH);
    // Area of a damage rectangle inside the view. For example, damage (100, 100, 200 x 50) in a
    // view at (0, 40, 1000 x 800) clips to 100..300 by 100..150, which is 10,000 pixels.
    auto inView = [&](const Damage& d) {
        const int x0 = std::max(d.x, viewX), y0 = std::max(d.y, viewY);
        const int x1 = std::min(d.x + d.w, viewX + viewW), y1 = std::min(d.y + d.h, viewY + viewH);
        return x1 > x0 && y1 > y0 ? double(x1 - x0) * double(y1 - y0) : 0.0;
    };
    std::vector<std::int64_t> updates;
    double area = 0;
    std::int64_t last = -1;
    for (const Damage& d : damage) {
        // Only damage between the child's begin and end stamps counts, since both use the same
        // monotonic clock.
        if (d.at < begin.at || d.at > end.at)
            continue;
        const double a = inView(d);
        if (a <= 0)
            continue;
        area += a;
        // A new repaint starts when more than 2 ms (2,000,000 ns) have passed since the previous
        // in-view rectangle. Rectangles at 0, 1.5 and 3 ms form one repaint, because each gap is
        // measured from the last rectangle and not from the first.
        if (last < 0 || d.at - last > 2000000)
            updates.push_back(d.at);
        last = d.at;
    }
    const std::int64_t wall = end.at - begin.at;
    r.seconds = double(wall) / 1e9;
    const double frames = double(end.framesTaken - begin.framesTaken);
    r.framesPerSecond = frames / r.seconds;
    r.grabbedPerSecond = double(end.framesGrabbed - begin.framesGrabbed) / r.seconds;
    r.updatesPerSecond = double(updates.size()) / r.seconds;
    r.fullViewsPerSecond = area / viewArea / r.seconds;
    // Zero frames give 0 per frame instead of a division by zero.
    r.updatesPerFrame = frames > 0 ? double(updates.size()) / frames : 0;
    r.fullViewsPerFrame = frames > 0 ? area / viewArea / frames : 0;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < updates.size(); ++i)
        gaps.push_back(double(updates[i] - updates[i - 1]) / 1e6);
    if (!gaps.empty()) {
        std::sort(gaps.begin(), gaps.end());
        // After sorting, the smallest gap between repaint starts is kept.
        r.pairGapMs = gaps.front();
    }
    // The simulated camera draws on the grab thread, so its time is taken out of both the process
    // total and the grab thread.
    const std::int64_t render = end.renderCpu - begin.renderCpu;
    r.renderCpu = Share(render, wall);
    r.stationCpu = Share(end.processCpu - begin.processCpu - render, wall);
    r.uiCpu = Share(end.uiCpu - begin.uiCpu, wall);
    // The TIS camera draws inside the worker's snap, the Ximea camera inside
    // the worker's grab: both on the grab thread.
    r.grabCpu = Share(end.grabCpu - begin.grabCpu - render, wall);
    r.serverCpu = Share(end.serverRun - begin.serverRun, wall);
    if (startLine >= 0 && firstPaint >= 0) {
        r.startToFirstPaintMs = double(firstPaint - startLine) / 1e6;
        // The first in-view damage at or after the view's first frame paint, timed from the camera
        // start.
        for (const Damage& d : damage)
            if (d.at >= firstPaint && inView(d) > 0) {
                r.startToFirstDamageMs = double(d.at - startLine) / 1e6;
                break;
            }
        // Merges the child's marks (stamped by the child) with log lines (stamped on arrival) by
        // time. The stable sort keeps arrival order for equal stamps.
        std::stable_sort(logLines.begin(), logLines.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [at, line] : logLines) {
            if (at < startLine || at > firstPaint)
                continue;
            char text[64];
            std::snprintf(text, sizeof text, "%7.1f ms  ", double(at - startLine) / 1e6);
            r.timeline.push_back(text + line);
        }
        char text[64];
        std::snprintf(text, sizeof text, "%7.1f ms  ", double(firstPaint - startLine) / 1e6);
        r.timeline.push_back(text + std::string("(first frame painted)"));
    }
    r.ok = true;
    return r;
}

double Median(std::vector<double> v)
{
    // An empty list gives -1. A run's own -1, for example a missing start time, is a value like
    // any other here.
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2.0;
}

double LoadAverage()
{
    // The first field of /proc/loadavg, the one-minute average; -1 when it cannot be read.
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

// One X server and one window manager serve every run of every case. Each case is measured `runs`
// times, and the medians of its successful runs are printed.
int Parent(std::vector<const Case*> cases, int runs, int seconds, bool timeline)
{
    XSession x;
    if (!x.Start()) {
        std::fprintf(stderr, "view_probe: could not start Xvfb and openbox with the DAMAGE extension\n");
        return 2;
    }
    std::printf("Xvfb %s 1920 x 1080, openbox; %d run(s) of %d s per case, medians; load average %.1f\n",
                x.display.c_str(), runs, seconds, LoadAverage());
    std::printf("CPU: share of one core over the measurement; \"station\" leaves out the simulated camera's drawing\n");
    for (const Case* k : cases) {
        std::vector<Run> done;
        for (int i = 0; i < runs; ++i) {
            Run r = Measure(x, *k, seconds);
            if (!r.ok) {
                std::fprintf(stderr, "%s: run %d failed\n", k->label, i + 1);
                continue;
            }
            done.push_back(std::move(r));
        }
        // A case in which every run failed prints nothing more than its failure lines.
        if (done.empty())
            continue;
        // Median of one Run field across the successful runs, chosen by pointer to member.
        auto med = [&](double Run::*field) {
            std::vector<double> v;
            for (const Run& r : done)
                v.push_back(r.*field);
            return Median(v);
        };
        std::printf("\n%s (%zu run(s), load average now %.1f)\n", k->label, done.size(), LoadAverage());
        std::printf("  frames shown                %8.2f /s   (camera frames grabbed %.2f /s)\n",
                    med(&Run::framesPerSecond), med(&Run::grabbedPerSecond));
        std::printf("  view repaints (X DAMAGE)    %8.2f /s   %5.2f per frame shown\n", med(&Run::updatesPerSecond),
                    med(&Run::updatesPerFrame));
        std::printf("  view area repainted         %8.2f views/s  %5.2f views per frame shown\n",
                    med(&Run::fullViewsPerSecond), med(&Run::fullViewsPerFrame));
        std::printf("  shortest gap between repaints %6.1f ms\n", med(&Run::pairGapMs));
        std::printf("  CPU station (own threads)   %7.1f %%   (user-interface thread %.1f %%, grab thread %.1f %%)\n",
                    100 * med(&Run::stationCpu), 100 * med(&Run::uiCpu), 100 * med(&Run::grabCpu));
        std::printf("  CPU simulated camera drawing %6.1f %%\n", 100 * med(&Run::renderCpu));
        std::printf("  CPU X server (Xvfb)         %7.1f %%\n", 100 * med(&Run::serverCpu));
        // The start-up lines are printed only when the median start-to-paint time is known.
        if (med(&Run::startToFirstPaintMs) >= 0) {
            std::printf("  camera start -> first frame painted  %7.0f ms (view's paint)\n",
                        med(&Run::startToFirstPaintMs));
            std::printf("  camera start -> first frame on screen %6.0f ms (X DAMAGE of the view)\n",
                        med(&Run::startToFirstDamageMs));
        }
        std::printf("  resident memory             %7.1f MB  (anonymous %.1f MB)\n", med(&Run::rssMB),
                    med(&Run::anonMB));
        std::printf("  blocks of 2 MB or more resident (last run):\n");
        // Blocks and the timeline come from the last successful run alone, not from medians.
        for (const std::string& b : done.back().blocks)
            std::printf("    %s\n", b.c_str());
        if (timeline && !done.back().timeline.empty()) {
            std::printf("  program log from the camera start to the first frame painted (last run):\n");
            for (const std::string& line : done.back().timeline)
                std::printf("    %s\n", line.c_str());
        }
    }
    return 0;
}

void Usage(std::FILE* to, const char* self)
{
    std::fprintf(to,
                 "usage: %s [--runs N] [--seconds S] [--timeline] [--case NAME]...\n"
                 "\n"
                 "Watches the live view from outside the station, under an Xvfb (1920 x 1080)\n"
                 "and openbox of its own, and prints per case the medians of its runs: frames\n"
                 "shown, view repaints per frame (X DAMAGE), processor time of the station, the\n"
                 "simulated camera and the X server, resident memory with its large blocks, and\n"
                 "the time from the camera start to the first frame painted.\n"
                 "\n"
                 "  --runs N       runs of each case, each a station process of its own\n"
                 "                 (default 3)\n"
                 "  --seconds S    how long each run measures, once the first frame is shown\n"
                 "                 and 1.5 s have passed (default 10)\n"
                 "  --timeline     also print the program log from the camera start to the\n"
                 "                 first frame painted (last run of each case)\n"
                 "  --case NAME    measure this case only; repeat it for several (default: all)\n"
                 "  --help         this text\n"
                 "\n"
                 "Cases:\n",
                 self);
    for (const Case& k : kCases)
        std::fprintf(to, "  %-9s %s\n", k.name, k.about);
    std::fprintf(to,
                 "\n"
                 "Exit status: 0 when measured, 1 for a wrong option, 2 when Xvfb and openbox\n"
                 "could not be started with the DAMAGE extension.\n");
}

}  // namespace

int main(int argc, char** argv)
{
    // The child form is exactly --child NAME SECONDS. A seconds value below 1 becomes 1.
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        const Case* k = FindCase(argv[2]);
        return k ? Child(*k, std::max(1, std::atoi(argv[3]))) : 2;
    }
    int runs = 3;
    int seconds = 10;
    std::vector<const Case*> cases;
    bool timeline = false;
    // An option that expects a value but ends the command line falls through to the usage text
    // with status 1.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--timeline") {
            timeline = true;
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--case" && i + 1 < argc) {
            const Case* k = FindCase(argv[++i]);
            if (!k) {
                std::fprintf(stderr, "view_probe: no case %s\n", argv[i]);
                return 1;
            }
            cases.push_back(k);
        } else {
            Usage(a == "--help" ? stdout : stderr, argv[0]);
            return a == "--help" ? 0 : 1;
        }
    }
    // Without --case every case runs. A repeated --case runs that case again.
    if (cases.empty())
        for (const Case& k : kCases)
            cases.push_back(&k);
    return Parent(cases, runs, seconds, timeline);
}
