#pragma once

#include <QObject>
#include <QPointer>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

// The delays of the school connection (the watcher's restart back-off, stability period, token
// retries and run time-outs; the school-update checks) go through this seam, so tests can move
// time on by hand.
class WatcherTimers {
public:
    virtual ~WatcherTimers() = default;
    // Calls `fire` on the main thread once `delay` has passed on a monotonic clock, unless
    // `context` has been destroyed by then; destroying the context is how a timer is cancelled.
    virtual void schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> fire) = 0;

    // QTimer single shots.
    [[nodiscard]] static std::shared_ptr<WatcherTimers> real();
};

// Resumes after `delay` on `timers`.
[[nodiscard]] QCoro::Task<void> sleepFor(std::shared_ptr<WatcherTimers> timers,
                                         std::chrono::milliseconds delay);
// The same, but resumes early (on a later turn of the event loop) once `cancelledBy` is
// destroyed, so a cancelled loop ends instead of waiting for ever.
[[nodiscard]] QCoro::Task<void> sleepFor(std::shared_ptr<WatcherTimers> timers,
                                         std::chrono::milliseconds delay, QPointer<QObject> cancelledBy);

// A one-shot signal to await (a timer, a reply that may outlive its waiter).
class WatcherLatch : public QObject {
    Q_OBJECT
public:
    void open() {
        if (m_open) return;
        m_open = true;
        emit opened();
    }
    [[nodiscard]] bool isOpen() const { return m_open; }

signals:
    void opened();

private:
    bool m_open = false;
};
