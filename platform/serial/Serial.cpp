/*
 * Maps numbered ports onto terminal device nodes and drives them through termios and ioctl. A port
 * number becomes a path, either COMn under a directory named by an environment variable or
 * /dev/ttyS(n-1). SerialOpen takes an advisory lock and then the exclusive flag, SerialConfigure
 * puts the line into raw 8N1 with the modem lines dropped, and SerialClose clears the exclusive
 * flag before closing. Handles are file descriptors; each call treats a negative one as invalid.
 */
#include "platform/serial/Serial.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/serial.h>
#endif

namespace {

// The directory that stands in for the COM namespace, or null for /dev.
const char* SerialDir()
{
    // A set but empty variable counts as unset, so /dev is used.
    const char* dir = std::getenv("HALVORN_SERIAL_DIR");
    return (dir && *dir) ? dir : nullptr;
}

// Only these standard rates map; for any other rate SerialConfigure still applies the remaining
// settings but returns false.
bool SpeedFor(std::uint32_t baud, speed_t& speed)
{
    switch (baud) {
    case 50: speed = B50; return true;
    case 75: speed = B75; return true;
    case 110: speed = B110; return true;
    case 134: speed = B134; return true;
    case 150: speed = B150; return true;
    case 200: speed = B200; return true;
    case 300: speed = B300; return true;
    case 600: speed = B600; return true;
    case 1200: speed = B1200; return true;
    case 1800: speed = B1800; return true;
    case 2400: speed = B2400; return true;
    case 4800: speed = B4800; return true;
    case 9600: speed = B9600; return true;
    case 19200: speed = B19200; return true;
    case 38400: speed = B38400; return true;
    case 57600: speed = B57600; return true;
    case 115200: speed = B115200; return true;
    default: return false;
    }
}

int OpenNode(const char* path)
{
    int fd;
    do {
        // O_NOCTTY keeps the port from becoming the process's controlling terminal; O_NONBLOCK
        // makes later reads and writes return at once. Interrupted opens are retried.
        fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool IsCharDevice(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

std::string SerialPortPath(int port)
{
    if (port < 0)
        return {};
    char name[48];
    if (const char* dir = SerialDir()) {
        std::snprintf(name, sizeof name, "/COM%d", port);
        return std::string(dir) + name;
    }
    // Without the directory, port 1 is /dev/ttyS0 and port 3 is /dev/ttyS2; port 0 has no node.
    if (port < 1)
        return {};
    std::snprintf(name, sizeof name, "/dev/ttyS%d", port - 1);
    return name;
}

SerialHandle SerialOpen(int port)
{
    const std::string path = SerialPortPath(port);
    if (path.empty())
        return kInvalidSerialHandle;
    const int fd = OpenNode(path.c_str());
    if (fd < 0)
        return kInvalidSerialHandle;
    if (!::isatty(fd)) {
        ::close(fd);
        return kInvalidSerialHandle;
    }
    // The lock first: when someone else holds the port, we must not mark
    // their terminal exclusive on the way out.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return kInvalidSerialHandle;
    }
    ::ioctl(fd, TIOCEXCL);
    return fd;
}

bool SerialConfigure(SerialHandle handle, std::uint32_t baud)
{
    if (handle < 0)
        return false;
    termios tio {};
    if (::tcgetattr(handle, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK | ISTRIP);
    tio.c_iflag |= IGNBRK;
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    // With VMIN and VTIME both zero, a read returns at once with whatever is queued.
    std::memset(tio.c_cc, 0, sizeof tio.c_cc);
    speed_t speed {};
    const bool known = SpeedFor(baud, speed);
    if (known) {
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
    }
    bool ok = ::tcsetattr(handle, TCSANOW, &tio) == 0;
    int lines = TIOCM_DTR | TIOCM_RTS;
    // Pseudo-terminals have no modem lines; that is not a failure.
    if (::ioctl(handle, TIOCMBIC, &lines) != 0 && errno != ENOTTY && errno != EINVAL)
        ok = false;
    // False for an unlisted baud rate even when the attributes and modem lines were set.
    return ok && known;
}

bool SerialQueued(SerialHandle handle, std::uint32_t& count)
{
    count = 0;
    int queued = 0;
    if (handle < 0 || ::ioctl(handle, FIONREAD, &queued) != 0 || queued < 0)
        return false;
    count = static_cast<std::uint32_t>(queued);
    return true;
}

std::size_t SerialRead(SerialHandle handle, void* data, std::size_t size)
{
    if (handle < 0 || size == 0)
        return 0;
    ssize_t got;
    do {
        got = ::read(handle, data, size);
    } while (got < 0 && errno == EINTR);
    // Nothing queued (EAGAIN on the non-blocking descriptor) and a failed read both give 0.
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::size_t SerialWrite(SerialHandle handle, const void* data, std::size_t size)
{
    if (handle < 0 || size == 0)
        return 0;
    // The port was opened non-blocking: a full output queue answers at once
    // instead of holding the caller until the line drains.
    ssize_t put;
    do {
        put = ::write(handle, data, size);
    } while (put < 0 && errno == EINTR);
    return put > 0 ? static_cast<std::size_t>(put) : 0;
}

bool SerialDiscardInput(SerialHandle handle)
{
    return handle >= 0 && ::tcflush(handle, TCIFLUSH) == 0;
}

void SerialClose(SerialHandle handle)
{
    if (handle < 0)
        return;
    // A pseudo-terminal outlives our descriptor, and so would its exclusive
    // flag; clear it so that the port can be opened again.
    ::ioctl(handle, TIOCNXCL);
    ::close(handle);
}

bool SerialPortExists(int port)
{
    const std::string path = SerialPortPath(port);
    if (path.empty() || !IsCharDevice(path))
        return false;
    // Under the directory any character device counts as a port.
    if (SerialDir())
        return true;
#if defined(__linux__)
    const int fd = OpenNode(path.c_str());
    // Another holder's TIOCEXCL makes the open fail with EBUSY, which still means a port is there.
    if (fd < 0)
        return errno == EBUSY;  // held exclusively: a port in use
    serial_struct info {};
    // ttyS nodes exist even without hardware behind them; PORT_UNKNOWN marks those.
    const bool uart = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return uart;
#else
    return true;
#endif
}

std::vector<int> ListSerialPorts()
{
    std::vector<int> ports;
    // Port 0 can only be found when the directory is set.
    for (int n = 0; n <= 254; ++n)
        if (SerialPortExists(n))
            ports.push_back(n);
    return ports;
}
