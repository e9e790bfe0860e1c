#pragma once
// The display an Xvfb started with "-displayfd <fd>" took: once it accepts
// connections it writes the display's number and a newline there.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace testsupport {

// ":n", read from `fd` (the pipe's reading end; the caller closes it);
// empty when the server named none within `limit`, which a server that
// did not start never does.
inline std::string ReadXvfbDisplay(int fd, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + limit;
    std::string number;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        char ch = 0;
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0 || ::read(fd, &ch, 1) != 1 || ch == '\n')
            break;
        number += ch;
    }
    return number.empty() ? std::string() : ":" + number;
}

}  // namespace testsupport
