// The window-message transport: another program's window found by its
// title, WM_COPYDATA carried whole and answered, the private folder and the
// peer's user checked on every connection, and a receiver that never
// answers costing the sender no more than its time-out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/WinMessage.h"
#include "platform/win/WindowTransport.h"
#include "support/RuntimeDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr uid_t kOtherUser = 65534;

// Whether this process may act as kOtherUser (own a folder as that user,
// run a process as that user): root may, unless that user is not mapped in
// its user namespace; nobody else can make another user's process or file,
// so these checks need root. Empty when it may, else why not.
std::string WhyNotAnotherUser()
{
    if (::geteuid() == kOtherUser)
        return "this test runs as uid " + std::to_string(kOtherUser) + ", the user it plays the other one with";
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(::setresgid(kOtherUser, kOtherUser, kOtherUser) == 0 &&
                        ::setresuid(kOtherUser, kOtherUser, kOtherUser) == 0
                    ? 0
                    : 1);
    int status = -1;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return "cannot start a process to try";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return std::string();
    return "acting as another user (uid " + std::to_string(kOtherUser) + ") needs root; this test runs as uid " +
           std::to_string(::geteuid());
}

class TransportTest : public ::testing::Test {
protected:
    fs::path Folder() const { return runtime_.Path() / "halvorn"; }

    // Sends `bytes` as WM_COPYDATA with dwData 501 to the window `title`.
    static LRESULT Send(const std::string& title, std::vector<std::uint8_t> bytes, bool* ok,
                        UINT timeoutMs = 5000)
    {
        const HWND window = FindWindowA(nullptr, title.c_str());
        if (window == nullptr) {
            *ok = false;
            return 0;
        }
        COPYDATASTRUCT data;
        data.dwData = 501;
        data.cbData = static_cast<DWORD>(bytes.size());
        data.lpData = bytes.data();
        DWORD_PTR result = 0;
        *ok = SendMessageTimeoutA(window, WM_COPYDATA, 7, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, timeoutMs,
                                  &result) != 0;
        return static_cast<LRESULT>(result);
    }

    ScopedRuntimeDir runtime_;
};

TEST_F(TransportTest, EndpointNamesFollowTheTitle)
{
    const std::string folder = Folder().string();
    EXPECT_EQ(win::WindowSocketFolder(), folder);
    EXPECT_EQ(win::WindowSocketPath("Vexa"), folder + "/Vexa.sock");
    EXPECT_EQ(win::WindowSocketPath("a b/c.d_e-f"), folder + "/a%20b%2Fc.d_e-f.sock");
    EXPECT_EQ(win::WindowSocketPath(std::string(200, 'x')), "");  // too long: never found
    EXPECT_EQ(FindWindowA(nullptr, std::string(200, 'x').c_str()), nullptr);

    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(win::WindowSocketFolder(), "/tmp/halvorn-" + std::to_string(::geteuid()));
}

TEST_F(TransportTest, CopyDataTravelsWholeAndTheReceiversResultComesBack)
{
    win::WindowReceiver vexa("Vexa");
    ASSERT_TRUE(vexa.Start()) << vexa.Error();
    struct stat st {};
    ASSERT_EQ(::lstat(Folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(FindWindowA(nullptr, "Vexb"), nullptr);
    const HWND window = FindWindowA("any class", "Vexa");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowA(nullptr, "Vexa"), window);  // one handle per title

    // Three sizes: empty, small, and larger than a socket's buffer.
    for (const std::size_t size : {std::size_t{0}, std::size_t{2868}, std::size_t{3'000'017}}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 31 + 5);
        vexa.SetReply(static_cast<LRESULT>(size) + 1);
        COPYDATASTRUCT data;
        data.dwData = 501;
        data.cbData = static_cast<DWORD>(size);
        data.lpData = bytes.data();
        const std::size_t before = vexa.MessageCount();
        EXPECT_EQ(SendMessageA(window, WM_COPYDATA, 3, reinterpret_cast<LPARAM>(&data)),
                  static_cast<LRESULT>(size) + 1);
        ASSERT_EQ(vexa.MessageCount(), before + 1);
        const win::ReceivedMessage m = vexa.Messages().back();
        EXPECT_EQ(m.message, WM_COPYDATA);
        EXPECT_EQ(m.wParam, 3u);
        EXPECT_EQ(m.dwData, 501u);
        EXPECT_EQ(m.byteCount, size);
        EXPECT_TRUE(m.bytes == bytes);
    }

    // Only WM_COPYDATA travels; the program's own windows are not reached.
    EXPECT_EQ(SendMessageA(window, 0x0010, 0, 0), 0);
    EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(&vexa), WM_COPYDATA, 0, 0), 0);
    EXPECT_EQ(vexa.MessageCount(), 3u);
    // Each look-up connected and left without a request.
    EXPECT_GE(vexa.IncompleteRequests(), 2u);

    // Gone: the handle stays, the send fails.
    vexa.Stop();
    EXPECT_EQ(FindWindowA(nullptr, "Vexa"), nullptr);
    COPYDATASTRUCT data;
    EXPECT_EQ(SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, 1000,
                                  nullptr),
              0);
}

TEST_F(TransportTest, AReceiverThatDoesNotAnswerInTimeFailsTheSend)
{
    win::WindowReceiver vexa("Vexa");
    ASSERT_TRUE(vexa.Start()) << vexa.Error();

    // Late, but within the limit: answered.
    vexa.SetReply(42, win::WindowReceiver::ReplyMode::Late, 100ms);
    bool ok = false;
    EXPECT_EQ(Send("Vexa", std::vector<std::uint8_t>(100, 1), &ok, 10'000), 42);
    EXPECT_TRUE(ok);

    // Never: the send gives up at its time-out and says so; the message
    // itself arrived.
    vexa.SetReply(42, win::WindowReceiver::ReplyMode::Never);
    EXPECT_EQ(Send("Vexa", std::vector<std::uint8_t>(100, 2), &ok, 300), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(vexa.MessageCount(), 2u);

    // Answering again, the receiver serves the next message.
    vexa.SetReply(9);
    EXPECT_EQ(Send("Vexa", std::vector<std::uint8_t>(100, 3), &ok), 9);
    EXPECT_TRUE(ok);
}

// A socket listening on the endpoint that never accepts but has room in its
// queue: a connection is made and its bytes wait, never read.
class SilentListener {
public:
    explicit SilentListener(const std::string& path)
    {
        ::mkdir(fs::path(path).parent_path().c_str(), 0700);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 16) == 0;
        path_ = path;
    }
    ~SilentListener()
    {
        if (fd_ >= 0)
            ::close(fd_);
        ::unlink(path_.c_str());
    }
    bool Listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
    std::string path_;
};

// A failed send says what the window did and whether it has the whole
// message: the sender tells "not there", "could not be reached", "closed",
// "answered nonsense" and "no answer" apart, and a window that took every
// byte (and so may have acted on it) from one that did not. Small messages
// and ones larger than a socket's buffer alike.
TEST_F(TransportTest, AFailedSendSaysWhatTheWindowDidAndWhetherItHasTheMessage)
{
    using Mode = win::WindowReceiver::ReplyMode;
    using Accepting = win::WindowReceiver::Accepting;
    struct Case {
        const char* title;
        bool gone;             // the receiver stops between look-up and send
        bool silent;           // a bare listener instead of the receiver
        Accepting accepting;
        Mode mode;
        std::uint32_t maxBytes;
        UINT message;
        DWORD error;
        bool taken;
        std::size_t received;  // whole messages the receiver recorded
    };
    const std::uint32_t any = 16u << 20;
    const Case cases[] = {
        {"gone before the send", true, false, Accepting::Serve, Mode::Now, any, WM_COPYDATA,
         ERROR_INVALID_WINDOW_HANDLE, false, 0},
        {"never accepts a connection", false, false, Accepting::Never, Mode::Now, any, WM_COPYDATA,
         ERROR_SEM_TIMEOUT, false, 0},
        {"connects but never reads", false, true, Accepting::Serve, Mode::Now, any, WM_COPYDATA, ERROR_TIMEOUT,
         false, 0},
        {"closes at once, reading nothing", false, false, Accepting::CloseAtOnce, Mode::Now, any, WM_COPYDATA,
         ERROR_BROKEN_PIPE, false, 0},
        {"lets go after the header", false, false, Accepting::Serve, Mode::Now, 10, WM_COPYDATA, ERROR_BROKEN_PIPE,
         false, 0},
        {"answers nonsense at once, reading nothing", false, false, Accepting::JunkAtOnce, Mode::Now, any,
         WM_COPYDATA, ERROR_INVALID_DATA, false, 0},
        {"reads it all and answers nonsense", false, false, Accepting::Serve, Mode::Junk, any, WM_COPYDATA,
         ERROR_INVALID_DATA, true, 1},
        {"reads it all and closes unanswered", false, false, Accepting::Serve, Mode::Close, any, WM_COPYDATA,
         ERROR_BROKEN_PIPE, true, 1},
        {"reads it all and never answers", false, false, Accepting::Serve, Mode::Never, any, WM_COPYDATA,
         ERROR_TIMEOUT, true, 1},
        {"not a copy-data message", false, false, Accepting::Serve, Mode::Now, any, 0x0010, ERROR_INVALID_PARAMETER,
         false, 0},
    };
    constexpr UINT kLimitMs = 1000;
    for (const std::size_t size : {std::size_t{100}, std::size_t{3'000'017}}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.title) + ", " + std::to_string(size) + " bytes");
            std::optional<win::WindowReceiver> vexa;
            std::optional<SilentListener> silent;
            if (k.silent) {
                silent.emplace(win::WindowSocketPath("Vexa"));
                ASSERT_TRUE(silent->Listening());
            } else {
                vexa.emplace("Vexa");
                vexa->SetMaxBytes(k.maxBytes);
                vexa->SetReply(1, k.mode);
                vexa->SetAccepting(k.accepting);
                ASSERT_TRUE(vexa->Start()) << vexa->Error();
            }
            const HWND window = FindWindowA(nullptr, "Vexa");
            ASSERT_NE(window, nullptr);
            if (k.gone)
                vexa->Stop();
            std::vector<std::uint8_t> bytes(size, 5);
            COPYDATASTRUCT data;
            data.dwData = 501;
            data.cbData = static_cast<DWORD>(bytes.size());
            data.lpData = bytes.data();
            SetLastError(ERROR_SUCCESS);
            DWORD_PTR result = 7;
            const auto sent = std::chrono::steady_clock::now();
            EXPECT_EQ(SendMessageTimeoutA(window, k.message, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK,
                                          kLimitMs, &result),
                      0);
            const auto took = std::chrono::steady_clock::now() - sent;
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(GetLastError(), k.error);
            if (k.message == WM_COPYDATA) {
                EXPECT_EQ(LastMessageTaken() != FALSE, k.taken);
            }
            // Never longer than the limit, with room for a loaded machine.
            EXPECT_LT(took, std::chrono::milliseconds(kLimitMs) + 5s);
            if (vexa) {
                EXPECT_EQ(vexa->MessageCount(), k.received);
                vexa->Stop();
            }
        }
    }
}

TEST_F(TransportTest, AFolderThatIsNotPrivatelyOursIsNeverUsed)
{
    win::WindowReceiver vexa("Vexa");
    ASSERT_TRUE(vexa.Start()) << vexa.Error();
    ASSERT_NE(FindWindowA(nullptr, "Vexa"), nullptr);

    struct Case {
        const char* title;
        std::function<void()> spoil;
        std::function<void()> mend;
    };
    const fs::path folder = Folder();
    const fs::path moved = runtime_.Path() / "elsewhere";
    const std::string whyNotAnotherUser = WhyNotAnotherUser();
    const Case cases[] = {
        {"open to the group", [&] { ::chmod(folder.c_str(), 0750); }, [&] { ::chmod(folder.c_str(), 0700); }},
        {"open to everyone", [&] { ::chmod(folder.c_str(), 0777); }, [&] { ::chmod(folder.c_str(), 0700); }},
        {"owned by another user", [&] { ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0); },
         [&] { ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), ::getegid()), 0); }},
        {"a link to a private folder",
         [&] {
             fs::rename(folder, moved);
             fs::create_directory_symlink(moved, folder);
         },
         [&] {
             fs::remove(folder);
             fs::rename(moved, folder);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        if (std::string(k.title) == "owned by another user" && !whyNotAnotherUser.empty()) {
            std::printf("[ SKIPPED  ] the case \"%s\": %s\n", k.title, whyNotAnotherUser.c_str());
            continue;
        }
        k.spoil();
        EXPECT_FALSE(win::IsPrivateFolder(folder.string()));
        EXPECT_EQ(FindWindowA(nullptr, "Vexa"), nullptr);
        win::WindowReceiver second("Other");
        EXPECT_FALSE(second.Start());
        EXPECT_FALSE(second.Error().empty());
        k.mend();
        EXPECT_NE(FindWindowA(nullptr, "Vexa"), nullptr);
    }
    EXPECT_EQ(vexa.MessageCount(), 0u);
}

// Runs `child` in a forked process and returns its exit status (or -1).
// The child only makes system calls and ends with _exit.
int InChild(const std::function<int(int readyFd)>& child, int* readyFd)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::_exit(child(pipeFds[1]));
    }
    ::close(pipeFds[1]);
    *readyFd = pipeFds[0];
    return pid;
}

TEST_F(TransportTest, AWindowServedByAnotherUserIsNeverFound)
{
    if (const std::string why = WhyNotAnotherUser(); !why.empty())
        GTEST_SKIP() << why;
    // Someone else listens on the endpoint in our folder: a socket bound by
    // us but listening as another user.
    const std::string path = win::WindowSocketPath("Vexa");
    ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
    int ready = -1;
    const pid_t pid = InChild(
        [&](int readyFd) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, path.c_str());
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return 2;
            if (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
                ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
                return 3;
            if (::listen(fd, 8) != 0)
                return 4;
            const char one = 1;
            (void)::write(readyFd, &one, 1);
            for (;;) {
                const int c = ::accept(fd, nullptr, nullptr);
                if (c >= 0)
                    ::close(c);
            }
        },
        &ready);
    ASSERT_GT(pid, 0);
    char byte = 0;
    const bool listening = ::read(ready, &byte, 1) == 1;
    ::close(ready);
    if (listening) {
        EXPECT_EQ(FindWindowA(nullptr, "Vexa"), nullptr);
        std::string why;
        EXPECT_EQ(win::ConnectToWindow("Vexa", std::nullopt, &why), -1);
        EXPECT_NE(why.find("user " + std::to_string(kOtherUser)), std::string::npos) << why;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(listening) << "child status " << status;
}

TEST_F(TransportTest, TheReceiverRefusesOtherUsers)
{
    if (const std::string why = WhyNotAnotherUser(); !why.empty())
        GTEST_SKIP() << why;
    win::WindowReceiver vexa("Vexa");
    ASSERT_TRUE(vexa.Start()) << vexa.Error();
    // Another user cannot enter our folder; give them a way in through a
    // second name of the socket, so that only the receiver's check stands
    // in their way.
    const fs::path open = fs::temp_directory_path() / ("halvorn-open-" + std::to_string(::getpid()));
    fs::remove_all(open);
    fs::create_directory(open);
    ::chmod(open.c_str(), 0755);
    const fs::path link = open / "Vexa.sock";
    ASSERT_EQ(::link(vexa.Path().c_str(), link.c_str()), 0);
    ASSERT_EQ(::chmod(link.c_str(), 0777), 0);

    int unused = -1;
    const pid_t pid = InChild(
        [&](int) {
            if (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
                ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
                return 3;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, link.c_str());
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return 4;
            std::uint8_t request[32] = {'W', 'M', 'S', 'G', 0x4A};
            (void)::send(fd, request, sizeof request, MSG_NOSIGNAL);
            std::uint8_t reply[12];
            // Closed (or reset) without a reply.
            return ::recv(fd, reply, sizeof reply, MSG_WAITALL) <= 0 ? 0 : 5;
        },
        &unused);
    ASSERT_GT(pid, 0);
    ::close(unused);
    int status = -1;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    fs::remove_all(open);
    EXPECT_EQ(vexa.RefusedPeers(), 1u);
    EXPECT_EQ(vexa.MessageCount(), 0u);
}

TEST_F(TransportTest, TheReceiverBindsOnlyWhereNoOtherReceiverServes)
{
    // A socket left by a receiver that died is replaced.
    {
        win::WindowReceiver first("Vexa");
        ASSERT_TRUE(first.Start()) << first.Error();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (Folder() / "Stale.sock").c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        win::WindowReceiver stale("Stale");
        EXPECT_TRUE(stale.Start()) << stale.Error();
        EXPECT_NE(FindWindowA(nullptr, "Stale"), nullptr);

        // One that answers is left to its receiver.
        win::WindowReceiver second("Vexa");
        EXPECT_FALSE(second.Start());
        EXPECT_NE(second.Error().find("another receiver"), std::string::npos) << second.Error();
        EXPECT_NE(FindWindowA(nullptr, "Vexa"), nullptr);
    }
    EXPECT_FALSE(fs::exists(Folder() / "Vexa.sock"));
}

TEST_F(TransportTest, BrokenRequestsAreDroppedAndTheReceiverGoesOn)
{
    win::WindowReceiver vexa("Vexa");
    vexa.SetMaxBytes(1000);
    ASSERT_TRUE(vexa.Start()) << vexa.Error();
    auto raw = [&](std::vector<std::uint8_t> request) {
        const int fd = win::ConnectToWindow("Vexa", std::nullopt);
        ASSERT_GE(fd, 0);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        std::uint8_t reply[12];
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        EXPECT_EQ(::recv(fd, reply, sizeof reply, MSG_WAITALL), 0);  // closed, no reply
        ::close(fd);
    };
    std::vector<std::uint8_t> header(32, 0);
    std::memcpy(header.data(), "WMSG", 4);
    header[4] = 0x4A;
    std::vector<std::uint8_t> badMagic = header;
    badMagic[0] = 'X';
    std::vector<std::uint8_t> tooLarge = header;
    tooLarge[24] = 0xE9;  // 1001 bytes
    tooLarge[25] = 0x03;
    std::vector<std::uint8_t> cutShort = header;
    cutShort[24] = 10;
    cutShort.resize(36);
    raw(badMagic);
    raw(tooLarge);
    raw(cutShort);
    raw({'W', 'M'});
    EXPECT_EQ(vexa.MessageCount(), 0u);
    EXPECT_EQ(vexa.IncompleteRequests(), 4u);

    bool ok = false;
    EXPECT_EQ(Send("Vexa", std::vector<std::uint8_t>(1000, 4), &ok), 1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(vexa.MessageCount(), 1u);
}

TEST(ComputerName, HostNameToItsFirstDotBoundedWithItsNul)
{
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    std::string expected(host);
    expected = expected.substr(0, expected.find('.')).substr(0, 15);

    char name[16];
    std::memset(name, 'x', sizeof name);
    DWORD size = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_EQ(size, expected.size());
    EXPECT_EQ(std::string(name), expected);

    // Too small: fails, writes nothing, says what it needs.
    char small[2] = {'y', 'y'};
    size = sizeof small;
    if (expected.size() >= 2) {
        EXPECT_FALSE(GetComputerNameA(small, &size));
        EXPECT_EQ(size, expected.size() + 1);
        EXPECT_EQ(small[0], 'y');
    }
}

TEST(GlobalMemory, ZeroFilledBlocksSmallAndFrameSized)
{
    for (const SIZE_T size : {SIZE_T{0}, SIZE_T{5000}, SIZE_T{3} << 20}) {
        SCOPED_TRACE(size);
        const HGLOBAL block = GlobalAlloc(GHND, size);
        ASSERT_NE(block, nullptr);
        auto* p = static_cast<std::uint8_t*>(GlobalLock(block));
        ASSERT_NE(p, nullptr);
        for (SIZE_T i = 0; i < size; ++i)
            ASSERT_EQ(p[i], 0) << i;
        std::memset(p, 0xAB, size);
        GlobalUnlock(block);
        EXPECT_EQ(GlobalFree(block), nullptr);
    }
}

}  // namespace
