#pragma once
// A disk of a given size while it lives: a tmpfs over a folder, which fills
// up like a real disk (writes fail with ENOSPC) and can be given more room.
//
// A helper process mounts it in a mount namespace of its own, inside a user
// namespace of its own where the kernel allows one, so that neither root nor
// any right to mount is needed and the test's own mount table never changes.
// This process reaches the disk through the helper's root: Path() is the
// folder as seen from there (/proc/<helper>/root/<folder>), and the folder
// itself stays as it was. Files written under Path() are on the small disk
// for every thread of this process; read them back before the disk goes.
//
// The disk goes with the helper: at the destructor, or when this process
// ends however it ends (the helper reads the end of its pipe, or is killed
// with its parent). Mounted() tells whether the disk is there; Error() why
// not, naming what the machine lacks (user namespaces switched off for
// users: kernel.unprivileged_userns_clone = 0 or user.max_user_namespaces
// = 0, and not root).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& folder, std::uint64_t bytes) : folder_(std::filesystem::absolute(folder))
    {
        Start(Options(bytes));
    }
    ~SmallDisk() { Stop(); }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    // The folder on the disk as this process reaches it (empty when the disk
    // is not there).
    const std::filesystem::path& Path() const { return path_; }

    // The disk's size changed, its files kept.
    bool Resize(std::uint64_t bytes)
    {
        if (!mounted_) {
            error_ = "no disk to resize: " + error_;
            return false;
        }
        const std::string options = Options(bytes);
        const std::uint32_t length = static_cast<std::uint32_t>(options.size());
        Reply reply;
        if (!WriteAll(toHelper_, &length, sizeof length) || !WriteAll(toHelper_, options.data(), length) ||
            !ReadAll(fromHelper_, &reply, sizeof reply)) {
            error_ = "remount " + folder_.string() + ": the helper holding the disk is gone";
            return false;
        }
        if (reply.step == kDone)
            return true;
        error_ = "remount " + folder_.string() + ": " + std::strerror(reply.error);
        return false;
    }

private:
    // What the helper did: the step it failed at (kDone when none) and why.
    enum Step : std::int32_t { kDone, kNamespace, kPrivate, kMount, kRemount };
    struct Reply {
        std::int32_t step = kDone;
        std::int32_t error = 0;
        std::int32_t userNamespaceError = 0;  // why no user namespace, 0 when there is one
    };

    static constexpr std::size_t kMaxOptions = 128;

    static std::string Options(std::uint64_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0755"; }

    void Start(const std::string& options)
    {
        int toHelper[2] = {-1, -1};
        int fromHelper[2] = {-1, -1};
        if (::pipe2(toHelper, O_CLOEXEC) != 0 || ::pipe2(fromHelper, O_CLOEXEC) != 0) {
            error_ = std::string("pipe: ") + std::strerror(errno);
            for (int fd : {toHelper[0], toHelper[1], fromHelper[0], fromHelper[1]})
                if (fd >= 0)
                    ::close(fd);
            return;
        }
        // The child of a process with threads makes system calls only:
        // everything it needs is made here.
        const std::string uidMap = "0 " + std::to_string(::geteuid()) + " 1\n";
        const std::string gidMap = "0 " + std::to_string(::getegid()) + " 1\n";
        const std::string target = folder_.string();
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0)
            Helper(parent, toHelper[0], fromHelper[1], uidMap.c_str(), gidMap.c_str(), target.c_str(),
                   options.c_str());
        ::close(toHelper[0]);
        ::close(fromHelper[1]);
        toHelper_ = toHelper[1];
        fromHelper_ = fromHelper[0];
        if (pid_ < 0) {
            error_ = std::string("fork: ") + std::strerror(errno);
            return;
        }
        Reply reply;
        if (!ReadAll(fromHelper_, &reply, sizeof reply)) {
            error_ = "the helper that mounts the disk ended without a word";
            return;
        }
        if (reply.step == kDone) {
            mounted_ = true;
            path_ = std::filesystem::path("/proc/" + std::to_string(pid_) + "/root") / folder_.relative_path();
            return;
        }
        const std::string why = std::strerror(reply.error);
        switch (reply.step) {
        case kNamespace:
            error_ = "cannot mount a small disk: the kernel makes no user namespace for this user (" +
                     UserNamespaceRefusal(reply.userNamespaceError) +
                     "), and a mount namespace without one needs root (" + why + ")";
            break;
        case kPrivate:
            error_ = "cannot keep the small disk's mounts to itself: " + why;
            break;
        default:
            error_ = "mount tmpfs on " + target + ": " + why;
            break;
        }
    }

    static std::string UserNamespaceRefusal(int error)
    {
        switch (error) {
        case ENOSPC:
            return "user.max_user_namespaces is 0 or used up";
        case EPERM:
        case EACCES:
            return "switched off for users: kernel.unprivileged_userns_clone = 0, or a security policy";
        default:
            return std::strerror(error);
        }
    }

    void Stop()
    {
        if (toHelper_ >= 0)
            ::close(toHelper_);  // the helper reads the end and leaves; the disk goes with its namespace
        if (fromHelper_ >= 0)
            ::close(fromHelper_);
        toHelper_ = fromHelper_ = -1;
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
    }

    [[noreturn]] static void Helper(pid_t parent, int in, int out, const char* uidMap, const char* gidMap,
                                    const char* target, const char* options)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        // Nothing of the test's but the two pipes stays open here: a port or
        // socket held by the helper would outlive its owner's close.
        const unsigned low = static_cast<unsigned>(in < out ? in : out);
        const unsigned high = static_cast<unsigned>(in < out ? out : in);
        ::syscall(SYS_close_range, 3u, low - 1, 0u);
        ::syscall(SYS_close_range, low + 1, high - 1, 0u);
        ::syscall(SYS_close_range, high + 1, ~0u, 0u);

        Reply reply;
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            // This process's own ids, as root of the namespace: the disk's
            // files belong to the test's user outside.
            WriteFile("/proc/self/setgroups", "deny");  // before gid_map; missing on old kernels
            if (!WriteFile("/proc/self/uid_map", uidMap) || !WriteFile("/proc/self/gid_map", gidMap))
                Fail(out, kNamespace, errno, errno);
        } else {
            reply.userNamespaceError = errno;
            if (::unshare(CLONE_NEWNS) != 0)
                Fail(out, kNamespace, errno, reply.userNamespaceError);
        }
        // Mounts made here must not reach the test's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            Fail(out, kPrivate, errno, reply.userNamespaceError);
        if (::mount("tmpfs", target, "tmpfs", MS_NOSUID | MS_NODEV, options) != 0)
            Fail(out, kMount, errno, reply.userNamespaceError);
        reply.step = kDone;
        if (!WriteAll(out, &reply, sizeof reply))
            ::_exit(1);

        // Requests to resize, until the test closes its end.
        for (;;) {
            std::uint32_t length = 0;
            char request[kMaxOptions + 1] = {};
            if (!ReadAll(in, &length, sizeof length) || length > kMaxOptions || !ReadAll(in, request, length))
                ::_exit(0);
            const bool remounted =
                ::mount("tmpfs", target, "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, request) == 0;
            reply.step = remounted ? kDone : kRemount;
            reply.error = remounted ? 0 : errno;
            if (!WriteAll(out, &reply, sizeof reply))
                ::_exit(0);
        }
    }

    [[noreturn]] static void Fail(int out, Step step, int error, int userNamespaceError)
    {
        Reply reply;
        reply.step = step;
        reply.error = error;
        reply.userNamespaceError = userNamespaceError;
        WriteAll(out, &reply, sizeof reply);
        ::_exit(1);
    }

    static bool WriteFile(const char* file, const char* text)
    {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool written = WriteAll(fd, text, std::strlen(text));
        const int error = errno;
        ::close(fd);
        errno = error;
        return written;
    }

    static bool WriteAll(int fd, const void* data, std::size_t size)
    {
        return Whole(static_cast<const char*>(data), size,
                     [fd](const char* p, std::size_t n) { return ::write(fd, p, n); });
    }

    static bool ReadAll(int fd, void* data, std::size_t size)
    {
        return Whole(static_cast<char*>(data), size, [fd](char* p, std::size_t n) { return ::read(fd, p, n); });
    }

    // All `size` bytes at `p` through `transfer` (a read or a write of one
    // descriptor), again after a signal; false at an error or the pipe's end.
    template <class Byte, class Transfer>
    static bool Whole(Byte* p, std::size_t size, Transfer transfer)
    {
        while (size > 0) {
            const ssize_t n = transfer(p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    std::filesystem::path folder_;
    std::filesystem::path path_;
    pid_t pid_ = -1;
    int toHelper_ = -1;
    int fromHelper_ = -1;
    bool mounted_ = false;
    std::string error_;
};
