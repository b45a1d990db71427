#pragma once

#include "school/BlockingWork.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>
#include <qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Runs blocking file or CPU work on the school documents' own pool (BlockingWork::pool()) and
// resumes the caller on its own thread with the result. Whatever the work throws is thrown again
// to the caller, type intact (QtConcurrent itself would wrap it).
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> offThread(Work work) {
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
        // Made before the await: g++ 12 destroys a capturing lambda inside it twice.
        QFuture<std::exception_ptr> running =
            QtConcurrent::run(&BlockingWork::pool(), [work = std::move(work)]() mutable {
                try {
                    work();
                    return std::exception_ptr();
                } catch (...) {
                    return std::current_exception();
                }
            });
        const std::exception_ptr failure = co_await running;
        if (failure) std::rethrow_exception(failure);
    } else {
        using Outcome = std::pair<std::optional<Result>, std::exception_ptr>;
        QFuture<Outcome> running =
            QtConcurrent::run(&BlockingWork::pool(), [work = std::move(work)]() mutable -> Outcome {
                try {
                    return {work(), nullptr};
                } catch (...) {
                    return {std::nullopt, std::current_exception()};
                }
            });
        Outcome outcome = co_await running;
        if (outcome.second) std::rethrow_exception(outcome.second);
        co_return std::move(*outcome.first);
    }
}
