#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace testsupport {

// Runs the event loop until `done()` holds or the time is up; answers whether it held. The
// limits are generous: a loaded machine may be slow, and a condition that holds ends the wait.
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

namespace detail {

template <class T>
struct Outcome {
    std::optional<T> result;
    std::exception_ptr error;
    bool finished = false;
};

template <>
struct Outcome<void> {
    std::exception_ptr error;
    bool finished = false;
};

// Everything the runner touches lives in its own frame or in `outcome`, so a task that ends
// after the caller has given up on it writes nowhere it should not.
template <class T>
QCoro::Task<void> runToEnd(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            outcome->result.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
}

}  // namespace detail

// Runs a task to its end on the event loop and hands back its result (or rethrows).
template <class T>
T await(QCoro::Task<T> task, int timeoutMs = 60000) {
    auto outcome = std::make_shared<detail::Outcome<T>>();
    auto running = detail::runToEnd(std::move(task), outcome);
    if (!waitUntil([&] { return outcome->finished; }, timeoutMs))
        throw std::runtime_error("task did not finish in time");
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->result);
}

}  // namespace testsupport
