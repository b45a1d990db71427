#pragma once

#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace testsupport {

// Holds every thread of a thread pool (Qt's global one unless told) from its construction until
// it goes out of scope: what the test does meanwhile must not need that pool. The constructor
// returns once every thread is held.
class PoolGate {
public:
    explicit PoolGate(QThreadPool* pool = QThreadPool::globalInstance()) {
        const int threads = pool->maxThreadCount();
        for (int i = 0; i < threads; ++i) {
            pool->start([state = m_state] {
                std::unique_lock lock(state->mutex);
                ++state->held;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->open; });
            });
        }
        std::unique_lock lock(m_state->mutex);
        EXPECT_TRUE(m_state->changed.wait_for(lock, std::chrono::minutes(2), [&] {
            return m_state->held == threads;
        })) << "the pool's threads were not all free";
    }
    ~PoolGate() {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->changed.notify_all();
    }
    PoolGate(const PoolGate&) = delete;
    PoolGate& operator=(const PoolGate&) = delete;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int held = 0;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace testsupport
