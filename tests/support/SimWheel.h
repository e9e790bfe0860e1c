#pragma once
// The simulated colour module for tests (platform/serial/SimWheel.h), with
// ScopedSerialDir, which makes a temporary directory and points
// HALVORN_SERIAL_DIR at it for the test's lifetime, and helpers that fill a
// port's line and that hand the station bytes from the wheel.
#include <chrono>
#include <string>

#include "platform/serial/SimWheel.h"

class CSimpleLink;

// Writes filler ('Z', which the wheel ignores) through an open link until the
// port takes no more, as it comes to be when a deaf wheel sits behind it.
// False when the port kept taking bytes.
bool FillLine(CSimpleLink& link);

// The peer sends bytes and the call waits until all of them are queued at
// the link, so that one read of the link sees them together. False when they
// did not all arrive in time (a bound that a loaded machine never reaches).
bool Arrive(SimWheel& peer, CSimpleLink& link, const std::string& bytes,
            std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// Whether the wheel answered its `command`-th command (0: the first) soon
// enough that a port probe that sent it must have seen the answer: the
// probe polls for 10 x 20 ms after sending, and the line itself takes a
// moment each way. A probe that missed an answer a busy machine let come
// later is no fault of the station's: the run cannot tell.
bool AnsweredWithinAProbe(const SimWheel& wheel, std::size_t command = 0);

class ScopedSerialDir {
public:
    ScopedSerialDir();
    ~ScopedSerialDir();
    ScopedSerialDir(const ScopedSerialDir&) = delete;
    ScopedSerialDir& operator=(const ScopedSerialDir&) = delete;

    const std::string& Path() const { return dir_; }
    // Makes COM<port> in the directory a symbolic link to target.
    bool Link(int port, const std::string& target) const;
    // Makes COM<port> a plain (empty) file: present by name, not a device.
    bool PlainFile(int port) const;

private:
    std::string dir_;
    std::string previous_;
    bool hadPrevious_ = false;
};
