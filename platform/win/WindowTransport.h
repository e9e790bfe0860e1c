#pragma once
// The local transport behind the window messages that the station sends to
// another program's window (FindWindowA / SendMessageA in WinMessage.h), and
// the receiving end that such a program runs.
//
// A window of another program is a Unix stream socket named after the
// window's title in a private folder of this user:
//   folder    $XDG_RUNTIME_DIR/halvorn/, else /tmp/halvorn-<uid>/; created
//             0700 by the receiver; used by either end only when lstat shows
//             a directory owned by us with no group or other permission bits
//   endpoint  <folder>/<title>.sock, title bytes other than letters, digits,
//             '.', '_' and '-' written as %XX; a path too long for a socket
//             address names no window
//   request   "WMSG", u32 message, u64 wParam, u64 dwData, u32 byte count,
//             u32 0, then the bytes (little-endian)
//   reply     "WMRS", i64 result
// Both ends check the peer's user on every connection and deal only with
// their own user.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/WinTypes.h"

namespace win {

inline constexpr char kRequestMagic[4] = {'W', 'M', 'S', 'G'};
inline constexpr char kReplyMagic[4] = {'W', 'M', 'R', 'S'};
inline constexpr std::size_t kRequestHeaderBytes = 32;
inline constexpr std::size_t kReplyBytes = 12;

// The folder of this user's window sockets (not created, not checked).
std::string WindowSocketFolder();
// True when `folder` is a directory owned by this user with no group or
// other permission bits; a link, anyone else's folder or a looser mode is
// never used. `why` says what is wrong otherwise.
bool IsPrivateFolder(const std::string& folder, std::string* why = nullptr);
// The endpoint of the window titled `title`; empty when the path would not
// fit a socket address.
std::string WindowSocketPath(const std::string& title);

// Deadline of a blocking step; none waits as long as it takes.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// A connection to the window titled `title`: the endpoint exists in the
// private folder, the connection is accepted, and its peer runs as this
// user. -1 otherwise (why in `error`). The descriptor is non-blocking.
// `busy` tells a window that is there but took no connection before the
// deadline (its queue of waiting connections is full) from one that is not
// there at all.
int ConnectToWindow(const std::string& title, const Deadline& deadline, std::string* error = nullptr,
                    bool* busy = nullptr);

// How a request over a connection ended.
enum class ExchangeEnd {
    Answered,        // a reply came back
    NoAnswerInTime,  // the deadline passed first
    Closed,          // the window closed the connection without a reply
    Unreadable,      // the window sent back something that is not a reply
    Failed,          // the transport failed otherwise
};

struct ExchangeOutcome {
    ExchangeEnd end = ExchangeEnd::Failed;
    // The window took the whole request: every byte was sent and it read
    // them all. False when it closed the connection, stopped reading or
    // answered before that: it cannot have the message.
    bool taken = false;
    LRESULT result = 0;  // the reply's, when Answered
    std::string error;   // what went wrong otherwise
};

// One request over a connection from ConnectToWindow, then the reply.
ExchangeOutcome ExchangeMessage(int fd, UINT message, WPARAM wParam, std::uint64_t dwData, const void* bytes,
                                std::uint32_t byteCount, const Deadline& deadline);

// A message as the receiving window got it.
struct ReceivedMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    std::uint64_t dwData = 0;
    std::uint32_t byteCount = 0;
    std::vector<std::uint8_t> bytes;  // empty unless the receiver keeps them
    std::chrono::steady_clock::time_point readAt{};  // when its last byte was read
};

// A window of another program: binds the endpoint of its title, serves one
// connection after another on a thread of its own, refuses peers of other
// users, records each message and replies as scripted: at once, late,
// never (the connection is then held open until Stop), with bytes that are
// not a reply, or not at all but closing the connection. For the broken
// programs a sender must tell apart, it can also take connections without
// reading them.
class WindowReceiver {
public:
    enum class ReplyMode { Now, Late, Never, Junk, Close };
    // What becomes of each connection: served; closed at once, unread;
    // answered at once with bytes that are not a reply and closed, unread;
    // or never accepted, with room for one waiting connection only, so the
    // next cannot even connect.
    enum class Accepting { Serve, CloseAtOnce, JunkAtOnce, Never };

    explicit WindowReceiver(std::string title);
    ~WindowReceiver();
    WindowReceiver(const WindowReceiver&) = delete;
    WindowReceiver& operator=(const WindowReceiver&) = delete;

    // Creates the private folder when needed, binds the endpoint (replacing
    // a stale socket of ours) and starts serving. False with Error() set.
    bool Start();
    // Stops serving, closes every connection and removes the endpoint.
    void Stop();
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }

    // Script; may change while serving. The handler runs on the receiver's
    // thread for each message and its result is the reply (default: the
    // scripted result).
    void SetReply(LRESULT result, ReplyMode mode = ReplyMode::Now,
                  std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Before Start; Serve by default.
    void SetAccepting(Accepting accepting);
    void SetHandler(std::function<LRESULT(const ReceivedMessage&)> handler);
    // Whether messages keep their bytes (default yes). A receiver that does
    // not still reads every byte.
    void SetKeepBytes(bool keep);
    // The largest byte count accepted (default 256 MiB); a larger request
    // is refused and its connection closed.
    void SetMaxBytes(std::uint32_t bytes);

    std::vector<ReceivedMessage> Messages() const;
    std::size_t MessageCount() const;
    // Connections refused because their peer is another user.
    std::size_t RefusedPeers() const;
    // Connections closed without a whole request (probes, broken senders).
    std::size_t IncompleteRequests() const;
    bool WaitForMessages(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    Accepting Accepts() const;
    void Serve();
    void HandleConnection(int fd);

    std::string title_;
    std::string path_;
    std::string error_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ReceivedMessage> messages_;
    std::vector<int> heldOpen_;
    std::function<LRESULT(const ReceivedMessage&)> handler_;
    LRESULT reply_ = 1;
    ReplyMode mode_ = ReplyMode::Now;
    std::chrono::milliseconds delay_{0};
    Accepting accepting_ = Accepting::Serve;
    bool keepBytes_ = true;
    std::uint32_t maxBytes_ = 256u << 20;
    std::size_t refusedPeers_ = 0;
    std::size_t incomplete_ = 0;
};

}  // namespace win
