#include "output/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// ".<name>" + kMarker + six random letters or digits.
constexpr char kMarker[] = ".halvorn-";
constexpr std::size_t kMarkerLength = sizeof kMarker - 1;
constexpr std::size_t kRandomLength = 6;
// What a temporary name adds to the part of the real name it copies.
constexpr std::size_t kAddedLength = 1 + kMarkerLength + kRandomLength;
// What a shortened name keeps of its end: the number and the extension.
constexpr std::size_t kKeptEnd = 24;

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

long NameMaxOf(const std::string& folder)
{
    const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? max : NAME_MAX;
}

// The temporary files this process has open, by device and inode. Creating
// a file and entering it happen under the one lock, and so do the check and
// the open of a take-over: no thread of the process ever opens a file that
// another is writing, whatever the folder's locks allow.
using FileKey = std::pair<std::uint64_t, std::uint64_t>;
std::mutex& RegisterMutex()
{
    static std::mutex m;
    return m;
}
std::set<FileKey>& Register()
{
    static std::set<FileKey> files;
    return files;
}
FileKey KeyOf(const struct stat& info)
{
    return {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}

std::atomic<bool> gRecordLocks{false};

// Takes the file's lock without waiting: 0, or the reason it was not taken.
int LockNow(int fd)
{
    if (gRecordLocks.load()) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        return ::fcntl(fd, F_SETLK, &whole) == 0 ? 0 : errno;
    }
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

// The reasons a lock gives for a file that someone else holds.
bool HeldElsewhere(int error)
{
    return error == EWOULDBLOCK || error == EAGAIN || error == EACCES;
}

// True while `fd` is still the file under `path`: a station tidying the
// folder may have taken it for a leftover and removed it.
bool StillNamed(int fd, const std::string& path)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(open, named);
}

// Moves `from` to `to` only when nothing holds `to`: atomically where the
// file system can, else by a link (which fails on an existing name too).
bool RenameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(from, to) != 0)
        return false;
    ::unlink(from);
    return true;
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile()
{
    if (!committed_)
        Abandon();
}

bool AtomicFile::Fail(const char* what)
{
    return FailWith(what, errno);
}

bool AtomicFile::FailWith(const char* what, int error)
{
    systemError_ = error != 0 ? error : EIO;
    error_ = std::string(what) + " (" + std::strerror(systemError_) + ")";
    errno = systemError_;
    return false;
}

bool AtomicFile::Create()
{
    if (fd_ >= 0 || committed_)
        return FailWith("temporary file already created", EBUSY);
    // A save never replaces a device, a pipe or a folder that stands under
    // the name: the rename would swap it for a plain file.
    struct stat existing {};
    if (::stat(path_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return FailWith("not a regular file", EEXIST);
    const std::string folder = FolderOf(path_);
    const long nameMax = NameMaxOf(folder);
    // A name the folder cannot take would fail only at the rename, after
    // the whole file was written.
    if (NameOf(path_).size() > std::size_t(nameMax))
        return FailWith("name longer than the folder takes", ENAMETOOLONG);
    const std::string part = TemporaryPartOf(NameOf(path_), nameMax);
    if (part.empty())
        return FailWith("cannot create a temporary file", ENAMETOOLONG);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A station tidying the folder may take a file of the pattern for a
    // leftover in the instant between its creation and its lock; it then
    // removes it, and the file is made again under another name.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // mkstemp's 0600 would make every saved image private; the name is
        // still unpredictable and the create exclusive.
        std::string pattern = folder + "/." + part + kMarker + std::string(kRandomLength, 'X');
        int fd = -1;
        struct stat info {};
        {
            const std::lock_guard lock(RegisterMutex());
            fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd < 0)
                return Fail("cannot create a temporary file");
            if (::fstat(fd, &info) != 0) {
                const int error = errno;
                ::unlink(pattern.c_str());
                ::close(fd);
                return FailWith("cannot create a temporary file", error);
            }
            Register().insert(KeyOf(info));
        }
        registered_ = true;
        device_ = KeyOf(info).first;
        inode_ = KeyOf(info).second;
        ::fchmod(fd, 0666 & ~mask);
        const int locked = LockNow(fd);
        // Held by a station that is removing it, or already removed by one.
        // Without locks on the file system no station can take it over
        // either.
        if ((locked != 0 && HeldElsewhere(locked)) || (locked == 0 && !StillNamed(fd, pattern))) {
            ::close(fd);
            Unregister();
            continue;
        }
        fd_ = fd;
        tempPath_ = pattern;
        error_.clear();
        systemError_ = 0;
        return true;
    }
    return FailWith("cannot create a temporary file", EBUSY);
}

bool AtomicFile::Write(const void* bytes, std::size_t count)
{
    iovec part{const_cast<void*>(bytes), count};
    return WriteParts({&part, 1}, std::nullopt);
}

bool AtomicFile::Write(std::span<iovec> parts)
{
    return WriteParts(parts, std::nullopt);
}

bool AtomicFile::WriteAt(std::uint64_t offset, std::span<iovec> parts)
{
    return WriteParts(parts, offset);
}

bool AtomicFile::WriteParts(std::span<iovec> parts, std::optional<std::uint64_t> offset)
{
    if (fd_ < 0)
        return FailWith("write", EBADF);
    iovec* next = parts.data();
    std::size_t left = parts.size();
    while (true) {
        // A call with nothing to write would return 0, which means a full disk.
        while (left > 0 && next->iov_len == 0) {
            ++next;
            --left;
        }
        if (left == 0)
            return true;
        const int count = static_cast<int>(std::min<std::size_t>(left, IOV_MAX));
        const ssize_t n =
            offset ? ::pwritev(fd_, next, count, static_cast<off_t>(*offset)) : ::writev(fd_, next, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail("write");
        }
        if (n == 0)
            return FailWith("write", ENOSPC);
        if (offset)
            *offset += static_cast<std::uint64_t>(n);
        std::size_t done = static_cast<std::size_t>(n);
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}

bool AtomicFile::Commit()
{
    if (Finish(true))
        return true;
    const int error = systemError_;
    Abandon();
    errno = error;
    return false;
}

bool AtomicFile::CommitWithoutReplacing()
{
    return Finish(false);
}

bool AtomicFile::Finish(bool replace)
{
    if (fd_ < 0 && lockFd_ < 0)
        return FailWith("commit", EBADF);
    if (fd_ >= 0) {
        if (::fsync(fd_) != 0)
            return Fail("flush to disk");
        // The lock lives on the open file, which this second handle keeps
        // until the file has its name: a temporary file is never seen
        // unlocked. (A record lock goes with the first close; this process
        // then still knows the file as its own.)
        lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (lockFd_ < 0)
            return Fail("lock");
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0)
            return Fail("close");
    }
    const bool moved = replace ? ::rename(tempPath_.c_str(), path_.c_str()) == 0
                               : RenameNoReplace(tempPath_.c_str(), path_.c_str());
    if (!moved)
        return Fail("rename");
    committed_ = true;
    tempPath_.clear();
    CloseAll();
    // The rename itself reaches the disk with the folder's own flush; the
    // file is in place either way, so a failure here is not a failed save.
    const int dir = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void AtomicFile::Abandon()
{
    // Removed while still locked, so no one takes it for a leftover first.
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    CloseAll();
}

void AtomicFile::Release()
{
    tempPath_.clear();
    CloseAll();
}

void AtomicFile::CloseAll()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
    Unregister();
}

void AtomicFile::Unregister()
{
    if (!registered_)
        return;
    const std::lock_guard lock(RegisterMutex());
    Register().erase(FileKey{device_, inode_});
    registered_ = false;
}

void AtomicFile::UseRecordLocks(bool on)
{
    gRecordLocks.store(on);
}

std::string AtomicFile::TemporaryPartOf(const std::string& name, long nameMax)
{
    if (nameMax <= long(kAddedLength))
        return {};
    const std::size_t budget = std::size_t(nameMax) - kAddedLength;
    if (name.size() <= budget)
        return name;
    const std::size_t end = std::min(kKeptEnd, (budget - 1) / 2);
    std::size_t headEnd = budget - 1 - end;
    std::size_t tailStart = name.size() - end;
    if (end == 0 || headEnd == 0)
        return {};
    // A cut falls between characters: never before a continuation byte.
    const auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80; };
    while (headEnd > 0 && continuation(headEnd))
        --headEnd;
    while (tailStart < name.size() && continuation(tailStart))
        ++tailStart;
    return name.substr(0, headEnd) + "~" + name.substr(tailStart);
}

bool AtomicFile::IsTemporaryFor(const std::string& tempPath, const std::string& path)
{
    const std::string real = RealNameOf(tempPath);
    if (real.empty() || FolderOf(real) != FolderOf(path))
        return false;
    return NameOf(real) == TemporaryPartOf(NameOf(path), NameMaxOf(FolderOf(path)));
}

std::string AtomicFile::RealNameOf(const std::string& tempPath)
{
    const std::string name = NameOf(tempPath);
    const std::size_t tail = kMarkerLength + kRandomLength;
    if (name.size() <= 1 + tail || name[0] != '.')
        return {};
    if (name.compare(name.size() - tail, kMarkerLength, kMarker) != 0)
        return {};
    for (std::size_t i = name.size() - kRandomLength; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return {};
    }
    const std::string real = name.substr(1, name.size() - 1 - tail);
    const std::size_t slash = tempPath.find_last_of('/');
    return slash == std::string::npos ? real : tempPath.substr(0, slash + 1) + real;
}

std::vector<std::string> AtomicFile::TemporaryFilesIn(const std::string& folder)
{
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return found;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    while (const dirent* entry = ::readdir(dir)) {
        if (!RealNameOf(entry->d_name).empty())
            found.push_back(prefix + entry->d_name);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> AtomicFile::TemporaryFilesFor(const std::string& path)
{
    std::vector<std::string> found = TemporaryFilesIn(FolderOf(path));
    std::erase_if(found, [&path](const std::string& temporary) { return !IsTemporaryFor(temporary, path); });
    return found;
}

std::unique_ptr<AtomicFile> AtomicFile::TakeOver(const std::string& tempPath)
{
    std::string real = RealNameOf(tempPath);
    if (real.empty())
        return nullptr;
    const std::lock_guard lock(RegisterMutex());
    // A file this process has open is never opened here: on a network
    // share the close of a second handle could drop its writer's lock, and
    // the lock would not keep this process off it anyway.
    struct stat named {};
    if (::lstat(tempPath.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || Register().count(KeyOf(named)) != 0)
        return nullptr;
    const int fd = ::open(tempPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Only a plain file of this user with no other name: anything else is
    // not a leftover of ours, whatever its name.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1 ||
        Register().count(KeyOf(info)) != 0 || LockNow(fd) != 0 || !StillNamed(fd, tempPath)) {
        ::close(fd);
        return nullptr;
    }
    Register().insert(KeyOf(info));
    auto file = std::make_unique<AtomicFile>(std::move(real));
    file->fd_ = fd;
    file->tempPath_ = tempPath;
    file->registered_ = true;
    file->device_ = KeyOf(info).first;
    file->inode_ = KeyOf(info).second;
    return file;
}
