#pragma once
// Where a benchmark writes its files: HALVORN_BENCH_DIR when set, else the
// folder of the benchmark program; and the plain write that the writers are
// measured against.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline std::string BenchFolder()
{
    if (const char* dir = std::getenv("HALVORN_BENCH_DIR"))
        return dir;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// All `left` bytes written, retrying short and interrupted writes.
inline bool WriteAll(int fd, const std::uint8_t* p, std::uint64_t left)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::uint64_t>(n);
    }
    return true;
}
