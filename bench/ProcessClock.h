#pragma once
// The probes' clock: when this process started and what time it is now, on
// the same scale (seconds since boot), and the memory figures the kernel
// keeps for the process.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace probe {

// Seconds since boot at which this process started, from /proc.
inline double ProcessStartSeconds()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Field 22 (starttime) counts after the command name's closing parenthesis.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        rest >> field;
    return std::strtod(field.c_str(), nullptr) / double(::sysconf(_SC_CLK_TCK));
}

inline double SecondsSinceBoot()
{
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Kibibytes on a line of a process's /proc status (this one's unless a
// pid is given): "VmRSS" (resident now), "VmHWM" (the peak), "RssAnon";
// -1 when there is no such line.
inline long StatusKiB(const char* key, pid_t pid = 0)
{
    std::ifstream status(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    const std::string prefix = std::string(key) + ":";
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

}  // namespace probe
