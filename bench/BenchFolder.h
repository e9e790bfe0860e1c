#pragma once
// Where a benchmark writes its files: HALVORN_BENCH_DIR when set, else the
// folder of the benchmark program.
#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string BenchFolder()
{
    if (const char* dir = std::getenv("HALVORN_BENCH_DIR"))
        return dir;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}
