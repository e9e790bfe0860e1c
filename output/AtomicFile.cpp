#include "output/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile()
{
    if (!committed_)
        Abandon();
}

bool AtomicFile::Fail(const char* what)
{
    error_ = std::string(what) + " (" + std::strerror(errno) + ")";
    return false;
}

bool AtomicFile::Create()
{
    if (fd_ >= 0 || committed_) {
        errno = EBUSY;
        return Fail("temporary file already created");
    }
    // A save never replaces a device, a pipe or a folder that stands under
    // the name: the rename would swap it for a plain file.
    struct stat existing {};
    if (::stat(path_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        errno = EEXIST;
        return Fail("not a regular file");
    }
    // mkstemp's 0600 would make every saved image private; the name is
    // still unpredictable and the create exclusive.
    std::string pattern = FolderOf(path_) + "/." + NameOf(path_) + ".XXXXXX";
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail("cannot create a temporary file");
    ::fchmod(fd, 0666 & ~mask);
    fd_ = fd;
    tempPath_ = pattern;
    error_.clear();
    return true;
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
    if (fd_ < 0) {
        errno = EBADF;
        return Fail("write");
    }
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
        if (n == 0) {
            errno = ENOSPC;
            return Fail("write");
        }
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
    if (fd_ < 0) {
        errno = EBADF;
        Fail("commit");
        Abandon();
        return false;
    }
    bool ok = true;
    if (::fsync(fd_) != 0)
        ok = Fail("flush to disk");
    if (::close(fd_) != 0 && ok)
        ok = Fail("close");
    fd_ = -1;
    if (ok && ::rename(tempPath_.c_str(), path_.c_str()) != 0)
        ok = Fail("rename");
    if (!ok) {
        Abandon();
        return false;
    }
    committed_ = true;
    tempPath_.clear();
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
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}
