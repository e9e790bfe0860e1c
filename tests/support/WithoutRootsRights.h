#pragma once
// Root passes every permission check; a folder's mode binds this thread
// only while it acts as another user (the file-system user, which is the
// thread's own).
#include <fcntl.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <filesystem>

class WithoutRootsRights {
public:
    WithoutRootsRights()
    {
        if (::geteuid() == 0)
            ::setfsuid(65534);
    }
    ~WithoutRootsRights()
    {
        if (::geteuid() == 0)
            ::setfsuid(0);
    }
    WithoutRootsRights(const WithoutRootsRights&) = delete;
    WithoutRootsRights& operator=(const WithoutRootsRights&) = delete;

    // Whether this thread can still create a file in `folder`.
    static bool CanWriteIn(const std::filesystem::path& folder)
    {
        const std::filesystem::path probe = folder / ".write-probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }
};
