#include "platform/win/WindowTransport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <linux/sockios.h>
#include <unistd.h>

namespace win {

namespace {

using Clock = std::chrono::steady_clock;

// A receiver gives up on a sender that stops sending for this long, so a
// broken sender never blocks the windows it would talk to.
constexpr std::chrono::seconds kStallLimit{10};

// What a program that is not a window of ours may send back: bytes that are
// not a reply.
constexpr char kJunk[] = "HTTP/1.0 400 Bad Request\r\n\r\n";

std::string Reason(const char* what, int error)
{
    return std::string(what) + " (" + std::strerror(error) + ")";
}

void PutU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutU64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* p)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
std::uint64_t GetU64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Milliseconds left until the deadline for poll: -1 without one, 0 once it
// has passed.
int PollTimeout(const Deadline& deadline)
{
    if (!deadline)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > 60'000 ? 60'000 : static_cast<int>(left) + 1;
}

bool Expired(const Deadline& deadline)
{
    return deadline && Clock::now() >= *deadline;
}

// Waits until fd is ready for `events`. With wakeFd, a byte there (or its
// closing) also ends the wait, as a failure.
bool WaitReady(int fd, short events, const Deadline& deadline, int wakeFd = -1)
{
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, PollTimeout(deadline));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (wakeFd >= 0 && fds[1].revents != 0) {
            errno = ECANCELED;
            return false;
        }
        // Ready, or broken: the next call on fd tells which.
        if (fds[0].revents & (events | POLLHUP | POLLERR))
            return true;
        if (n == 0 && Expired(deadline)) {
            errno = ETIMEDOUT;
            return false;
        }
    }
}

// How sending a request ended.
enum class Sent { All, PeerSpoke, Failed };

// Sends every byte, unless the peer says something first: a window that
// answers before it has the whole request will not read the rest. On
// Failed, errno says why (ETIMEDOUT for the deadline).
Sent SendAll(int fd, iovec* iov, int count, const Deadline& deadline)
{
    while (count > 0) {
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return Sent::Failed;
            pollfd p{fd, POLLOUT | POLLIN, 0};
            const int ready = ::poll(&p, 1, PollTimeout(deadline));
            if (ready < 0 && errno != EINTR)
                return Sent::Failed;
            if (ready > 0 && (p.revents & POLLIN) != 0) {
                char byte = 0;
                if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1)
                    return Sent::PeerSpoke;
            }
            if (ready == 0 && Expired(deadline)) {
                errno = ETIMEDOUT;
                return Sent::Failed;
            }
            continue;
        }
        std::size_t done = static_cast<std::size_t>(n);
        while (count > 0 && done >= iov->iov_len) {
            done -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + done;
            iov->iov_len -= done;
        }
    }
    return Sent::All;
}

// Reads exactly `count` bytes (into `into`, or discarded when null). False
// on end of stream (errno EPIPE: the peer closed having read all we sent),
// error (ECONNRESET: the peer closed leaving some of it unread), deadline
// (ETIMEDOUT) or wake (ECANCELED).
bool ReceiveAll(int fd, std::uint8_t* into, std::size_t count, const Deadline& deadline, int wakeFd = -1,
                std::size_t* got = nullptr)
{
    std::uint8_t sink[65536];
    std::size_t done = 0;
    while (done < count) {
        std::uint8_t* at = into ? into + done : sink;
        const std::size_t want = into ? count - done : std::min(count - done, sizeof sink);
        const ssize_t n = ::recv(fd, at, want, MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            errno = EPIPE;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        if (!WaitReady(fd, POLLIN, deadline, wakeFd))
            break;
    }
    if (got)
        *got = done;
    return done == count;
}

bool PeerIsUs(int fd, uid_t* peerUid = nullptr)
{
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return false;
    if (peerUid)
        *peerUid = cred.uid;
    return cred.uid == ::geteuid();
}

bool FillAddress(const std::string& path, sockaddr_un* address)
{
    if (path.empty() || path.size() >= sizeof address->sun_path)
        return false;
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

}  // namespace

std::string WindowSocketFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        std::string folder = runtime;
        if (folder.back() != '/')
            folder += '/';
        return folder + "halvorn";
    }
    return "/tmp/halvorn-" + std::to_string(::geteuid());
}

bool IsPrivateFolder(const std::string& folder, std::string* why)
{
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (why)
            *why = Reason(folder.c_str(), errno);
        return false;
    }
    const char* problem = nullptr;
    if (!S_ISDIR(st.st_mode))
        problem = ": not a directory";
    else if (st.st_uid != ::geteuid())
        problem = ": owned by another user";
    else if ((st.st_mode & 077) != 0)
        problem = ": open to other users";
    if (problem && why)
        *why = folder + problem;
    return problem == nullptr;
}

std::string WindowSocketPath(const std::string& title)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string name;
    for (const unsigned char c : title) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (plain) {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 15];
        }
    }
    std::string path = WindowSocketFolder() + "/" + name + ".sock";
    sockaddr_un address;
    return FillAddress(path, &address) ? path : std::string();
}

int ConnectToWindow(const std::string& title, const Deadline& deadline, std::string* error, bool* busy)
{
    if (busy)
        *busy = false;
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return -1;
    };
    const std::string path = WindowSocketPath(title);
    sockaddr_un address;
    if (!FillAddress(path, &address))
        return fail("no endpoint for the title");
    std::string why;
    if (!IsPrivateFolder(FolderOf(path), &why))
        return fail(why);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return fail(path + ": no window");

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(Reason("socket", errno));
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        const int e = errno;
        if (e == EINTR)
            continue;
        // A receiver that accepts nothing fills its queue: wait for room
        // while the deadline allows. It is there all the same, only busy
        // (only we can have made a socket in our private folder).
        if (e == EAGAIN && deadline && !Expired(deadline)) {
            ::usleep(10'000);
            continue;
        }
        ::close(fd);
        if (e == EAGAIN && busy)
            *busy = st.st_uid == ::geteuid();
        return fail(Reason("connect", e));
    }
    uid_t peer = 0;
    if (!PeerIsUs(fd, &peer)) {
        ::close(fd);
        return fail(path + ": served by user " + std::to_string(peer));
    }
    return fd;
}

namespace {

// Whether the peer has read every byte we sent it: nothing of ours is left
// unread in the connection, and it did not close leaving some behind.
bool PeerReadAll(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return false;
    int unread = 0;
    return ::ioctl(fd, SIOCOUTQ, &unread) == 0 && unread == 0;
}

// Whatever the peer has sent already, without waiting: up to `count` bytes.
std::size_t TakeWaiting(int fd, std::uint8_t* into, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::recv(fd, into + got, count - got, MSG_DONTWAIT);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return got;
}

// The exchange's end when `stage` failed with `error`: the deadline, the
// window gone, or anything else.
void EndByError(ExchangeOutcome& out, const char* stage, int error)
{
    if (error == ETIMEDOUT)
        out.end = ExchangeEnd::NoAnswerInTime;
    else if (error == EPIPE || error == ECONNRESET)
        out.end = ExchangeEnd::Closed;
    else
        out.end = ExchangeEnd::Failed;
    out.error = Reason(stage, error);
}

}  // namespace

ExchangeOutcome ExchangeMessage(int fd, UINT message, WPARAM wParam, std::uint64_t dwData, const void* bytes,
                                std::uint32_t byteCount, const Deadline& deadline)
{
    ExchangeOutcome out;
    std::uint8_t header[kRequestHeaderBytes] = {};
    std::memcpy(header, kRequestMagic, 4);
    PutU32(header + 4, message);
    PutU64(header + 8, wParam);
    PutU64(header + 16, dwData);
    PutU32(header + 24, byteCount);
    PutU32(header + 28, 0);
    iovec iov[2] = {{header, sizeof header}, {const_cast<void*>(bytes), byteCount}};
    std::uint8_t reply[kReplyBytes];

    const Sent sent = SendAll(fd, iov, byteCount > 0 ? 2 : 1, deadline);
    if (sent != Sent::All) {
        // The window has not got the message. Whatever it said meanwhile is
        // not an answer to it.
        const int e = errno;
        if (sent == Sent::PeerSpoke || TakeWaiting(fd, reply, sizeof reply) > 0) {
            out.end = ExchangeEnd::Unreadable;
            out.error = "send: answered before it took the message";
        } else {
            EndByError(out, "send", e);
        }
        return out;
    }

    std::size_t got = 0;
    const bool whole = ReceiveAll(fd, reply, sizeof reply, deadline, -1, &got);
    const int e = errno;
    if (whole && std::memcmp(reply, kReplyMagic, 4) == 0) {
        out.end = ExchangeEnd::Answered;
        out.taken = true;
        out.result = static_cast<LRESULT>(GetU64(reply + 4));
        return out;
    }
    // No answer: whether the window has the message is whether it read
    // every byte of it (a reset says it closed leaving some unread).
    out.taken = e != ECONNRESET && PeerReadAll(fd);
    if (got > 0) {
        out.end = ExchangeEnd::Unreadable;
        out.error = "reply: not a reply";
    } else {
        EndByError(out, "reply", e);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Receiver

WindowReceiver::WindowReceiver(std::string title) : title_(std::move(title)) {}

WindowReceiver::~WindowReceiver()
{
    Stop();
}

bool WindowReceiver::Start()
{
    if (thread_.joinable()) {
        error_ = "already serving";
        return false;
    }
    path_ = WindowSocketPath(title_);
    sockaddr_un address;
    if (!FillAddress(path_, &address)) {
        error_ = "the title's endpoint does not fit a socket address";
        return false;
    }
    const std::string folder = FolderOf(path_);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error_ = Reason(folder.c_str(), errno);
        return false;
    }
    if (!IsPrivateFolder(folder, &error_))
        return false;

    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) {
        error_ = Reason("socket", errno);
        return false;
    }
    // A socket left behind by a receiver that died is replaced; one that
    // still answers belongs to a running receiver and is left alone.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool alive =
            probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0)
            ::close(probe);
        if (alive || !S_ISSOCK(st.st_mode)) {
            error_ = path_ + (alive ? ": another receiver serves this title" : ": taken by something else");
            ::close(listenFd_);
            listenFd_ = -1;
            return false;
        }
        ::unlink(path_.c_str());
    }
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, Accepts() == Accepting::Never ? 0 : 16) != 0 ||
        ::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = Reason(path_.c_str(), errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    error_.clear();
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void WindowReceiver::Stop()
{
    if (!thread_.joinable())
        return;
    const char wake = 1;
    (void)::write(wakeFds_[1], &wake, 1);
    thread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(path_.c_str());
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    wakeFds_[0] = wakeFds_[1] = -1;
    std::lock_guard lock(mutex_);
    for (const int fd : heldOpen_)
        ::close(fd);
    heldOpen_.clear();
}

void WindowReceiver::SetReply(LRESULT result, ReplyMode mode, std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex_);
    reply_ = result;
    mode_ = mode;
    delay_ = delay;
}

void WindowReceiver::SetAccepting(Accepting accepting)
{
    std::lock_guard lock(mutex_);
    accepting_ = accepting;
}

WindowReceiver::Accepting WindowReceiver::Accepts() const
{
    std::lock_guard lock(mutex_);
    return accepting_;
}

void WindowReceiver::SetHandler(std::function<LRESULT(const ReceivedMessage&)> handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void WindowReceiver::SetKeepBytes(bool keep)
{
    std::lock_guard lock(mutex_);
    keepBytes_ = keep;
}

void WindowReceiver::SetMaxBytes(std::uint32_t bytes)
{
    std::lock_guard lock(mutex_);
    maxBytes_ = bytes;
}

std::vector<ReceivedMessage> WindowReceiver::Messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

std::size_t WindowReceiver::MessageCount() const
{
    std::lock_guard lock(mutex_);
    return messages_.size();
}

std::size_t WindowReceiver::RefusedPeers() const
{
    std::lock_guard lock(mutex_);
    return refusedPeers_;
}

std::size_t WindowReceiver::IncompleteRequests() const
{
    std::lock_guard lock(mutex_);
    return incomplete_;
}

bool WindowReceiver::WaitForMessages(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

void WindowReceiver::Serve()
{
    const Accepting accepting = Accepts();
    for (;;) {
        // A receiver that never accepts waits only to be stopped.
        pollfd fds[2] = {{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        if (::poll(fds, accepting == Accepting::Never ? 1 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        if (accepting == Accepting::Serve) {
            HandleConnection(fd);
            continue;
        }
        if (accepting == Accepting::JunkAtOnce)
            (void)::send(fd, kJunk, sizeof kJunk - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
    }
}

void WindowReceiver::HandleConnection(int fd)
{
    if (!PeerIsUs(fd)) {
        {
            std::lock_guard lock(mutex_);
            ++refusedPeers_;
        }
        ::close(fd);
        return;
    }
    // Counted before the close: a sender that sees the close may look at
    // the count at once.
    auto incomplete = [&] {
        {
            std::lock_guard lock(mutex_);
            ++incomplete_;
        }
        ::close(fd);
    };
    // Each step must make progress within the stall limit; a sender that
    // connects only to look (FindWindowA) closes without a request.
    std::uint8_t header[kRequestHeaderBytes];
    if (!ReceiveAll(fd, header, sizeof header, Clock::now() + kStallLimit, wakeFds_[0]))
        return incomplete();
    ReceivedMessage m;
    m.message = GetU32(header + 4);
    m.wParam = GetU64(header + 8);
    m.dwData = GetU64(header + 16);
    m.byteCount = GetU32(header + 24);
    bool keep = false;
    std::uint32_t maxBytes = 0;
    {
        std::lock_guard lock(mutex_);
        keep = keepBytes_;
        maxBytes = maxBytes_;
    }
    if (std::memcmp(header, kRequestMagic, 4) != 0 || GetU32(header + 28) != 0 || m.byteCount > maxBytes)
        return incomplete();
    if (keep)
        m.bytes.resize(m.byteCount);
    // The stall limit applies to each pass of reading, not to the whole of
    // a large message.
    std::size_t left = m.byteCount;
    std::uint8_t* at = keep ? m.bytes.data() : nullptr;
    while (left > 0) {
        std::size_t got = 0;
        const std::size_t step = std::min<std::size_t>(left, 1u << 20);
        if (!ReceiveAll(fd, at, step, Clock::now() + kStallLimit, wakeFds_[0], &got))
            return incomplete();
        left -= got;
        if (at)
            at += got;
    }
    m.readAt = Clock::now();

    LRESULT result = 0;
    ReplyMode mode = ReplyMode::Now;
    std::chrono::milliseconds delay{0};
    std::function<LRESULT(const ReceivedMessage&)> handler;
    {
        std::lock_guard lock(mutex_);
        result = reply_;
        mode = mode_;
        delay = delay_;
        handler = handler_;
    }
    if (handler)
        result = handler(m);
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(m));
        if (mode == ReplyMode::Never)
            heldOpen_.push_back(fd);
    }
    changed_.notify_all();
    if (mode == ReplyMode::Never)
        return;
    if (mode == ReplyMode::Junk || mode == ReplyMode::Close) {
        iovec junk{const_cast<char*>(kJunk), sizeof kJunk - 1};
        if (mode == ReplyMode::Junk)
            SendAll(fd, &junk, 1, Clock::now() + kStallLimit);
        ::close(fd);
        return;
    }
    if (mode == ReplyMode::Late && delay.count() > 0) {
        pollfd wake{wakeFds_[0], POLLIN, 0};
        if (::poll(&wake, 1, static_cast<int>(delay.count())) != 0) {
            ::close(fd);
            return;
        }
    }
    std::uint8_t reply[kReplyBytes];
    std::memcpy(reply, kReplyMagic, 4);
    PutU64(reply + 4, static_cast<std::uint64_t>(result));
    iovec iov{reply, sizeof reply};
    SendAll(fd, &iov, 1, Clock::now() + kStallLimit);
    ::close(fd);
}

}  // namespace win
