// The waits every test builds on: a condition's wait reports a time-out, a pause runs the loop.
#include "Wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace {

TEST(EventLoopWait, AConditionsWaitSaysWhetherItHeld) {
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    EXPECT_TRUE(testsupport::waitUntil([&] { return fired; }));

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(testsupport::waitUntil([] { return false; }, 100));
    EXPECT_GE(clock.elapsed(), 100);
}

TEST(EventLoopWait, APauseRunsTheLoopForTheWholeTimeAndAPastTimeOnce) {
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    QElapsedTimer clock;
    clock.start();
    testsupport::runEventLoopFor(150);
    EXPECT_GE(clock.elapsed(), 150);  // everything was done long before
    EXPECT_TRUE(fired);
    EXPECT_TRUE(doomed.isNull());

    // A negative time is not "no limit".
    fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    clock.restart();
    testsupport::runEventLoopFor(-50);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(fired);
}

}  // namespace
