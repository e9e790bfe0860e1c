#pragma once
// A disk of a given size over a folder while it lives: a tmpfs mounted on
// it, which fills up like a real disk (writes fail with ENOSPC) for every
// thread of the process, and can be given more room. Mounting needs root
// (the tests run as root); Mounted() tells whether it worked, Error() why
// not. What the folder held before stays hidden under it meanwhile.
#include <sys/mount.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& folder, std::uint64_t bytes) : folder_(folder)
    {
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, Size(bytes).c_str()) == 0;
        if (!mounted_)
            error_ = "mount tmpfs on " + folder_.string() + ": " + std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }

    // The disk's size changed, its files kept.
    bool Resize(std::uint64_t bytes)
    {
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, Size(bytes).c_str()) == 0)
            return true;
        error_ = "remount " + folder_.string() + ": " + std::strerror(errno);
        return false;
    }

private:
    static std::string Size(std::uint64_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0755"; }

    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string error_;
};
