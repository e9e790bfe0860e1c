#pragma once
// A termination request (SIGTERM) while modal things are up, for the tests of
// the termination watch and of the station's end: scripted answers that
// would keep their modal thing up far longer than any test waits, and a
// timer that raises the request once the things are up.
#include <QObject>
#include <QTimer>
#include <csignal>

#include "platform/vcl/ModalSeam.h"

namespace testsupport {

// How long a long answer keeps its modal thing up: the request must end it
// long before.
constexpr int kLongMs = 60000;

// `a`, kept up for kLongMs before it answers.
inline vcl::ModalAnswer Long(vcl::ModalAnswer a)
{
    a.runLoopMs = kLongMs;
    return a;
}

// Raises SIGTERM from the event loop once `depth` modal things are up.
class SignalWhenModalUp {
public:
    explicit SignalWhenModalUp(int depth = 1)
    {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this, depth] {
            if (vcl::ModalSeam::Depth() < depth)
                return;
            timer_.stop();
            std::raise(SIGTERM);
        });
        timer_.start();
    }
    bool Fired() const { return !timer_.isActive(); }

private:
    QTimer timer_;
};

}  // namespace testsupport
