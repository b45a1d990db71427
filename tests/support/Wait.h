#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <qcorotask.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace testsupport {

namespace detail {

// One turn of the event loop, deferred deletions included: processEvents() alone leaves them.
inline void runEventsOnce() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(1);
}

}  // namespace detail

// Runs the event loop until `done()` holds or the time is up; answers whether it held, which
// the caller must check: a wait that timed out is a failure, not a pause. The limits are
// generous: a loaded machine may be slow, and a condition that holds ends the wait.
template <class Predicate>
[[nodiscard]] bool waitUntil(Predicate done, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        detail::runEventsOnce();
    }
    return true;
}

// Runs the event loop for the whole time given, whatever happens meanwhile: for a test that
// must show something does NOT happen within a while, or lets a window paint. A time already
// past still runs the loop once.
inline void runEventLoopFor(int ms) {
    QDeadlineTimer deadline(std::max(ms, 0));  // a negative time would mean "forever"
    do {
        detail::runEventsOnce();
    } while (!deadline.hasExpired());
}

// Runs the event loop until a turn finds nothing left to do: what is posted or due now (layout
// requests, deferred redraws, zero timers) and what that posts in turn, however long a loaded
// machine takes for it. For a view that must be laid out and drawn before the test reads or
// clicks it. A view that keeps animating never runs out of work: the turns are bounded.
inline void settle() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int turn = 0; turn < 100; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents)) return;
    }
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

// A task left running on the event loop while the test goes on. QCoro drops the exception of
// a task nobody awaits (and QCoro::waitFor never returns from one that throws), so a wait on
// what such a task does would only time out: here a throw ends every wait and is rethrown,
// which fails the test with its message.
template <class T>
class Running {
public:
    explicit Running(QCoro::Task<T> task)
        : m_outcome(std::make_shared<detail::Outcome<T>>()), m_run(detail::runToEnd(std::move(task), m_outcome)) {}

    [[nodiscard]] bool isFinished() const { return m_outcome->finished; }

    // Whether `done()` held before the time was up; rethrows when the task threw first.
    template <class Predicate>
    [[nodiscard]] bool waitUntil(Predicate done, int timeoutMs = 30000) {
        const bool held = testsupport::waitUntil([&] { return done() || m_outcome->error; }, timeoutMs);
        if (m_outcome->error) std::rethrow_exception(m_outcome->error);
        return held;
    }

    // The task's result once it ends (or its exception).
    T result(int timeoutMs = 60000) {
        if (!waitUntil([&] { return m_outcome->finished; }, timeoutMs))
            throw std::runtime_error("task did not finish in time");
        if constexpr (!std::is_void_v<T>) return std::move(*m_outcome->result);
    }

private:
    std::shared_ptr<detail::Outcome<T>> m_outcome;
    QCoro::Task<void> m_run;
};

// Runs a task to its end on the event loop and hands back its result (or rethrows).
template <class T>
T await(QCoro::Task<T> task, int timeoutMs = 60000) {
    return Running<T>(std::move(task)).result(timeoutMs);
}

}  // namespace testsupport
