/*
 * Simulates the colour module's filter wheel on a pseudo-terminal whose slave is linked as COMn in
 * the serial folder. The constructor makes the pair and the link and starts Run on its own thread.
 * Run polls the master about every millisecond, hands what it reads to HandleInput, then calls
 * Report, which finishes turns and writes status bytes. Test calls read and change the same state
 * under mutex_, so they may run while the thread does. Answer times join each command to the last
 * empty read before it and close at the next whole pair written.
 */
#include "platform/serial/SimWheel.h"

#include "platform/serial/Serial.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Only these four letters complete a command; any other byte, 'O' included, just arms or disarms
// the wait for one, so "OOC" is one command and "OXC" none.
bool IsFilterLetter(char c)
{
    return c == 'C' || c == 'G' || c == 'B' || c == 'R';
}

// Leaves the end untouched when its settings cannot be read.
void MakeRaw(int fd)
{
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0)
        return;
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
}

}  // namespace

// ---- SimWheel ----------------------------------------------------------------

SimWheel::SimWheel(int port, SimWheelOptions options) : port_(port), options_(std::move(options))
{
    // A start option that is no filter letter keeps the default 'C' for both position and target.
    if (IsFilterLetter(options_.start))
        position_ = target_ = options_.start;
    // deaf_ is atomic because Run reads it without the mutex while SetDeaf may change it.
    deaf_.store(options_.deaf, std::memory_order_release);
    // Without the folder the port would be a real /dev/ttyS device.
    const char* dir = std::getenv("HALVORN_SERIAL_DIR");
    // An unset or empty variable leaves Ok() false: no link, no thread, and the destructor has
    // nothing to remove.
    if (!dir || !*dir)
        return;
    link_ = SerialPortPath(port);

    // The wheel keeps the master. It is made non-blocking so that Run's reads return EAGAIN
    // instead of waiting, and close-on-exec so that child processes do not inherit it.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0)
        return;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    char slave[128];
    // ptsname_r fails rather than cutting the slave's path when the path does not fit the buffer.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, slave, sizeof slave) != 0)
        return;
    // Raw at both ends: the default echo would hand the wheel its own letters
    // and line editing would hold bytes back.
    MakeRaw(master_);
    // The slave is opened only so that MakeRaw can set its end.
    const int s = ::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0)
        return;
    MakeRaw(s);
    ::close(s);  // from here until a link opens it, the wheel has no peer

    ::unlink(link_.c_str());
    // The unlink above removes any earlier COMn, so symlink does not fail on an existing name;
    // when it still fails, running_ stays false and no thread starts.
    if (::symlink(slave, link_.c_str()) != 0)
        return;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
}

// stop_ is raised and the thread joined before the link and master go, because Run uses master_
// until it sees stop_; the 1 ms waits in Run keep that join short.
SimWheel::~SimWheel()
{
    stop_.store(true, std::memory_order_release);
    if (thread_.joinable())
        thread_.join();
    // The link is removed only when this wheel made it.
    if (running_)
        ::unlink(link_.c_str());
    if (master_ >= 0)
        ::close(master_);
}

void SimWheel::Run()
{
    using Clock = std::chrono::steady_clock;
    while (!stop_.load(std::memory_order_acquire)) {
        // A deaf wheel never reads, so the station's bytes stay queued in the pseudo-terminal, but
        // it goes on reporting.
        if (deaf_.load(std::memory_order_acquire)) {
            Report(Clock::now());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        pollfd p {master_, POLLIN, 0};
        ::poll(&p, 1, 1);
        char buf[256];
        // EAGAIN means the slave is held open with nothing waiting; 0 or an error such as EIO
        // means nobody holds it.
        const ssize_t got = ::read(master_, buf, sizeof buf);
        const auto now = Clock::now();
        if (got > 0) {
            peer_.store(true, std::memory_order_release);
            HandleInput(buf, static_cast<std::size_t>(got), now);
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // This empty read is the time from which a command arriving later is measured
            // (AnswerTimes).
            peer_.store(true, std::memory_order_release);
            lastEmptyRead_ = now;
        } else {
            // The slave is closed: nobody to talk to until it is opened again.
            peer_.store(false, std::memory_order_release);
            // The empty time is kept current here too, so a command that arrives just as the slave
            // opens is not measured from long ago.
            lastEmptyRead_ = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        Report(now);
    }
}

// awaitingLetter_ survives between calls, so an 'O' at the end of one read and a 'G' at the start
// of the next still make a command. Example: standing at C with moveTime 60 ms, "OG" at time t
// sets target G and arrival t+60 ms. "OC" while standing at C counts and is answered but starts no
// turn. Any command during a turn restarts its timer.
void SimWheel::HandleInput(const char* bytes, std::size_t count, std::chrono::steady_clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_.append(bytes, count);
    for (std::size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (awaitingLetter_ && IsFilterLetter(c)) {
            ++commands_;
            unanswered_.push_back(lastEmptyRead_);
            commanded_ = true;
            if (c != target_ || moving_) {
                target_ = c;
                moving_ = true;
                arrival_ = now + options_.moveTime;
            }
            awaitingLetter_ = false;
        } else {
            awaitingLetter_ = c == 'O';
        }
    }
    // Wakes WaitReceived, which rechecks the total length.
    received_cv_.notify_all();
}

// A due turn ends first, even while silent, so Position() moves on whether or not reports go out.
// Babble replaces every status and never calls PairWritten, so commands sent to a babbling device
// stay unanswered.
void SimWheel::Report(std::chrono::steady_clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (moving_ && now >= arrival_) {
        moving_ = false;
        position_ = target_;
    }
    if (options_.silent || (options_.waitForCommand && !commanded_) || now < nextReport_)
        return;
    nextReport_ = now + options_.interval;
    if (!options_.babble.empty()) {
        WriteLocked(options_.babble);
        return;
    }
    if (pendingSecond_) {
        WriteLocked(std::string(1, pendingSecond_));
        pendingSecond_ = 0;
        PairWritten();
        return;
    }
    const char first = position_;
    const char second = moving_ ? 'M' : position_;
    // With splitPairs the second letter waits in pendingSecond_ for the next interval, and the
    // pair counts as written only then. It keeps the letter chosen here even if the turn ends in
    // between.
    if (options_.splitPairs) {
        WriteLocked(options_.stray + first);
        pendingSecond_ = second;
    } else {
        WriteLocked(options_.stray + first + second);
        PairWritten();
    }
}

// Times are rounded up to whole milliseconds, so 0.2 ms reads as 1 ms. A pair counts even when
// WriteLocked could not put all of it on the line.
void SimWheel::PairWritten()
{
    const auto now = std::chrono::steady_clock::now();
    for (const auto since : unanswered_)
        answerTimes_.push_back(std::chrono::ceil<std::chrono::milliseconds>(now - since));
    unanswered_.clear();
}

// The caller holds mutex_. A partial write continues from where it stopped and EINTR is retried;
// EAGAIN from a full queue, or EIO without a peer, ends the loop.
std::size_t SimWheel::WriteLocked(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (put > 0)
            done += static_cast<std::size_t>(put);
        else if (!(put < 0 && errno == EINTR))
            break;  // full or no peer: the rest is lost, as on a real line
    }
    return done;
}

// Goes out even when the wheel is silent, deaf or babbling.
std::size_t SimWheel::Send(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return WriteLocked(bytes);
}

std::string SimWheel::Received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void SimWheel::ClearReceived()
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

// Counts every byte since the last ClearReceived, not only bytes arriving after the call, and
// returns the predicate's value at the time-out.
bool SimWheel::WaitReceived(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return received_cv_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

// peer_ has no condition variable, so this polls it each millisecond; a zero time-out compares
// just once.
bool SimWheel::WaitPeer(bool present, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (PeerPresent() != present) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void SimWheel::SetSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(mutex_);
    options_.silent = silent;
}

void SimWheel::SetDeaf(bool deaf)
{
    deaf_.store(deaf, std::memory_order_release);
}

// Ignores anything that is no filter letter, and ends any turn at once.
void SimWheel::SetPosition(char letter)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!IsFilterLetter(letter))
        return;
    position_ = target_ = letter;
    moving_ = false;
}

char SimWheel::Position() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return position_;
}

char SimWheel::Target() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return target_;
}

bool SimWheel::Moving() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return moving_;
}

std::size_t SimWheel::Commands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<std::chrono::milliseconds> SimWheel::AnswerTimes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return answerTimes_;
}
