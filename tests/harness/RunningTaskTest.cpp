// A task a test leaves running: a throw ends the test's wait instead of leaving it to time out.
#include "Wait.h"

#include <gtest/gtest.h>

#include <qcorotimer.h>

#include <chrono>
#include <stdexcept>

namespace {

QCoro::Task<int> failsLater() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    throw std::runtime_error("no answer");
}

QCoro::Task<int> answersLater() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    co_return 42;
}

TEST(RunningTask, AThrowEndsTheWaitAndReachesTheTest) {
    testsupport::Running running(failsLater());
    EXPECT_FALSE(running.isFinished());
    // Never true: only the throw can end this wait before its (long) limit, and it is rethrown.
    EXPECT_THROW((void)running.waitUntil([] { return false; }, 600000), std::runtime_error);
    EXPECT_THROW((void)testsupport::Running(failsLater()).result(600000), std::runtime_error);
    EXPECT_THROW((void)testsupport::await(failsLater(), 600000), std::runtime_error);
}

TEST(RunningTask, AnAnswerIsHandedBack) {
    testsupport::Running running(answersLater());
    EXPECT_TRUE(running.waitUntil([&] { return running.isFinished(); }));
    EXPECT_EQ(running.result(), 42);
}

}  // namespace
