#pragma once

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <memory>

namespace platform {

// Keeps the computer from idle sleep while held; the display may still sleep.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;

    // Asks the system for the lock, waiting a bounded time for its answer; true once held (also when
    // it already was). A release() while the answer is on its way wins: the lock arriving late
    // is let go at once and the call answers false.
    [[nodiscard]] virtual QCoro::Task<bool> acquire(QString why) = 0;
    virtual void release() = 0;
    [[nodiscard]] virtual bool isHeld() const = 0;
};

// logind's "idle:sleep" inhibitor lock in "block" mode on the system bus, held as the file
// descriptor Inhibit hands back and released by closing it. Without logind nothing is held.
[[nodiscard]] std::unique_ptr<SleepInhibitor> makeLogindSleepInhibitor();

}  // namespace platform
