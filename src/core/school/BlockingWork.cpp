/*
 * Gives blocking steps a thread pool and a place to announce themselves. An announcement checks
 * the calling thread, then passes the step's name to an observer if one is set. That observer
 * lives in a single slot guarded by a mutex, which ScopedObserver fills and empties.
 */
#include "school/BlockingWork.h"

#include "common/LogCategories.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <mutex>

namespace BlockingWork {

namespace {

using Observer = std::function<void(const char* step)>;

std::mutex& observerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const Observer>& currentObserver() {
    static std::shared_ptr<const Observer> observer;
    return observer;
}

}  // namespace

QThreadPool& pool() {
    static QThreadPool threads;
    // Two at least: a long step never leaves a short one (making a folder) without a thread.
    [[maybe_unused]] static const bool bounded = [] {
        // One processor gives 2 threads, eight give 8.
        threads.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return true;
    }();
    return threads;
}

void begins(const char* step) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        qCWarning(common::lcSchool) << "a blocking step ran on the UI thread:" << step;
    }
    // The pointer is copied under the lock but called after it is released: an observer may then
    // call begins itself without a deadlock, and it stays alive if its ScopedObserver ends
    // meanwhile.
    std::shared_ptr<const Observer> observer;
    {
        const std::lock_guard lock(observerMutex());
        observer = currentObserver();
    }
    if (observer) (*observer)(step);
}

ScopedObserver::ScopedObserver(Observer observer) {
    const std::lock_guard lock(observerMutex());
    currentObserver() = std::make_shared<const Observer>(std::move(observer));
}

ScopedObserver::~ScopedObserver() {
    const std::lock_guard lock(observerMutex());
    currentObserver().reset();
}

}  // namespace BlockingWork
