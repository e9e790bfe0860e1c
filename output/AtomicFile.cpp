#include "output/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ".<name>" + kMarker + six random letters or digits.
constexpr char kMarker[] = ".halvorn-";
constexpr std::size_t kMarkerLength = sizeof kMarker - 1;
constexpr std::size_t kRandomLength = 6;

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
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A station tidying the folder may take a file of the pattern for a
    // leftover in the instant between its creation and its lock; it then
    // removes it, and the file is made again under another name.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // mkstemp's 0600 would make every saved image private; the name is
        // still unpredictable and the create exclusive.
        std::string pattern = FolderOf(path_) + "/." + NameOf(path_) + kMarker + std::string(kRandomLength, 'X');
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return Fail("cannot create a temporary file");
        ::fchmod(fd, 0666 & ~mask);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                // Held by a station that is removing it.
                ::close(fd);
                continue;
            }
            // A file system without locks: no station can take it over either.
        } else if (!StillNamed(fd, pattern)) {
            ::close(fd);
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
        // unlocked.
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

std::unique_ptr<AtomicFile> AtomicFile::TakeOver(const std::string& tempPath)
{
    std::string real = RealNameOf(tempPath);
    if (real.empty())
        return nullptr;
    const int fd = ::open(tempPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Only a plain file of this user with no other name: anything else is
    // not a leftover of ours, whatever its name.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1 ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNamed(fd, tempPath)) {
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_unique<AtomicFile>(std::move(real));
    file->fd_ = fd;
    file->tempPath_ = tempPath;
    return file;
}
