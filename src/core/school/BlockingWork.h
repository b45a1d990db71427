#pragma once

#include <functional>

class QThreadPool;

// The school documents' blocking steps (file work, decoding, sanitising, building tens of
// megabytes of JSON) name themselves here as they start. They belong on worker threads: one
// found on the UI thread is logged, and tests watch on which thread each runs.
namespace BlockingWork {

void begins(const char* step);

// The threads the steps run on: a pool of their own, no larger than the usable processors, so
// that minutes of stripping or sanitising never hold the threads of Qt's global pool, on which
// other pages rely.
[[nodiscard]] QThreadPool& pool();

// Calls `observer` on the step's own thread at the start of every step until it goes out of
// scope (tests). One at a time.
class ScopedObserver {
public:
    explicit ScopedObserver(std::function<void(const char* step)> observer);
    ~ScopedObserver();
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;
};

}  // namespace BlockingWork
