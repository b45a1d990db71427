/*
 * Provides the real timers and the coroutine sleeps built on the WatcherTimers seam. Both forms of
 * sleepFor() end in sleepUnless(), which waits on a latch opened by the timer or by the
 * destruction of a watched object, whichever comes first.
 */
#include "school/WatcherTimers.h"

#include <QPointer>
#include <QTimer>

#include <qcorosignal.h>

namespace {

class QtWatcherTimers final : public WatcherTimers {
public:
    void schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> fire) override {
        // A precise timer aims at millisecond accuracy; Qt's default coarse type may be off by 5
        // percent.
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(fire));
    }
};

struct LaterDelete {
    void operator()(QObject* object) const { object->deleteLater(); }
};

}  // namespace

std::shared_ptr<WatcherTimers> WatcherTimers::real() {
    return std::make_shared<QtWatcherTimers>();
}

namespace {

QCoro::Task<void> sleepUnless(std::shared_ptr<WatcherTimers> timers, std::chrono::milliseconds delay,
                              QObject* cancelledBy) {
    // The latch is deleted later: it is still inside its own signal when this resumes.
    std::unique_ptr<WatcherLatch, LaterDelete> latch(new WatcherLatch());
    if (cancelledBy) {
        // Queued: the sleeper never resumes inside the destructor of the object it watches.
        QObject::connect(cancelledBy, &QObject::destroyed, latch.get(), &WatcherLatch::open,
                         Qt::QueuedConnection);
    }
    timers->schedule(delay, latch.get(), [latch = QPointer(latch.get())] {
        if (latch) latch->open();
    });
    // The latch may already be open if the timers fired at once; its signal would then be past,
    // and awaiting it would never end.
    if (!latch->isOpen()) co_await qCoro(latch.get(), &WatcherLatch::opened);
}

}  // namespace

QCoro::Task<void> sleepFor(std::shared_ptr<WatcherTimers> timers, std::chrono::milliseconds delay) {
    return sleepUnless(std::move(timers), delay, nullptr);
}

QCoro::Task<void> sleepFor(std::shared_ptr<WatcherTimers> timers, std::chrono::milliseconds delay,
                           QPointer<QObject> cancelledBy) {
    // The object is already gone, so the sleep ends at once. Passing null on would mean a sleep
    // that cannot be cancelled.
    if (!cancelledBy) return []() -> QCoro::Task<void> { co_return; }();
    return sleepUnless(std::move(timers), delay, cancelledBy.data());
}
