#pragma once

#include <QObject>

#include <qcorotask.h>

namespace platform {
class SleepInhibitor;
}  // namespace platform

// Keeps the computer from idle sleep while Dispatch Mode is active. `isActive()` says true only
// once the system has granted the lock. Main thread only.
class DispatchSleepLock : public QObject {
    Q_OBJECT
public:
    // Without an inhibitor the computer is never kept awake.
    explicit DispatchSleepLock(platform::SleepInhibitor* inhibitor, QObject* parent = nullptr);
    // Lets the lock go, quietly.
    ~DispatchSleepLock() override;

    [[nodiscard]] bool isActive() const { return m_isActive; }
    // Finishes once the system has answered; a refusal leaves the state as it was.
    QCoro::Task<void> acquire();
    void release();

signals:
    void activeChanged();

private:
    platform::SleepInhibitor* m_inhibitor;  // observed
    bool m_isActive = false;
};
