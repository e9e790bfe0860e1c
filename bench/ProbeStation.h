#pragma once
// The probes' way to run the station as `main` runs it: their own timer
// drives it once the program has made its application object and loop,
// and a run that never gets where the probe waits is closed after a bound.
#include <QObject>
#include <QTimer>

#include "app/WinMain.h"
#include "app/digitallumora.h"

namespace probe {

inline int RunStation(QTimer& poll, int giveUpMs)
{
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (Capture)
            Capture->Close();
    });
    // Timers run once the program has made the application object and its loop.
    QTimer::singleShot(0, [&] {
        poll.start();
        giveUp.start(giveUpMs);
    });
    char name[] = "halvorn";
    char* argv[] = {name, nullptr};
    return HalvornMain(1, argv);
}

}  // namespace probe
