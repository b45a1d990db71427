#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <qcorotask.h>

#include <optional>
#include <utility>

namespace testsupport {

// Runs the event loop until `done()` holds or the time is up; answers whether it held.
// The default limit is generous: a loaded CI machine can be slow, and a condition that holds
// early ends the wait at once.
template <class Predicate>
bool waitUntil(Predicate done, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

// Runs a task to its end on the event loop and hands back its result (or rethrows).
template <class T>
T await(QCoro::Task<T> task, int timeoutMs = 20000) {
    std::optional<T> result;
    std::exception_ptr error;
    bool finished = false;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    };
    auto running = runner();
    if (!waitUntil([&] { return finished; }, timeoutMs))
        throw std::runtime_error("task did not finish in time");
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<void> task, int timeoutMs = 20000) {
    std::exception_ptr error;
    bool finished = false;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    };
    auto running = runner();
    if (!waitUntil([&] { return finished; }, timeoutMs))
        throw std::runtime_error("task did not finish in time");
    if (error) std::rethrow_exception(error);
}

}  // namespace testsupport
