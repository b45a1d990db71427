// Local notifications on a private session bus, against a small notification daemon of our own.
#include "FakeNotificationDaemon.h"
#include "Wait.h"
#include "platform/Notifications.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QSignalSpy>

namespace {

using testsupport::FakeNotificationDaemon;
using testsupport::waitUntil;

TEST(FreedesktopNotifications, PostsABannerWithSoundAndReportsATapWithItsUserInfo) {
    QDBusConnection daemonBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-daemon"));
    ASSERT_TRUE(daemonBus.isConnected()) << "the test needs a private session bus (dbus-run-session)";
    FakeNotificationDaemon daemon;
    ASSERT_TRUE(daemon.serve(daemonBus));

    const auto notifications = platform::makeFreedesktopNotifications();
    QSignalSpy taps(notifications.get(), &platform::Notifications::activated);
    notifications->post({QStringLiteral("School update"),
                         QStringLiteral("2 new assignments"),
                         {{QStringLiteral("destination"), QStringLiteral("/school-connection")}}});
    notifications->post({QStringLiteral("Document ready"), QString(), {}});
    ASSERT_TRUE(waitUntil([&] { return daemon.calls.size() == 2; }));
    const FakeNotificationDaemon::Call& first = daemon.calls.first();
    EXPECT_EQ(first.appName, QStringLiteral("Orvanta"));
    EXPECT_EQ(first.summary, QStringLiteral("School update"));
    EXPECT_EQ(first.body, QStringLiteral("2 new assignments"));
    EXPECT_TRUE(first.actions.contains(QStringLiteral("default")));
    EXPECT_FALSE(first.hints.value(QStringLiteral("sound-name")).toString().isEmpty());

    // The daemon reports on its ids only once they are back with the app: each call's watcher
    // goes once its answer is in.
    ASSERT_TRUE(waitUntil([&] { return notifications->findChildren<QDBusPendingCallWatcher*>().isEmpty(); }));
    emit daemon.ActionInvoked(99, QStringLiteral("default"));  // another app's notification
    emit daemon.ActionInvoked(41, QStringLiteral("other"));    // not the tap
    emit daemon.ActionInvoked(41, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return taps.count() == 1; }));
    EXPECT_EQ(taps.first().at(0).toMap().value(QStringLiteral("destination")).toString(),
              QStringLiteral("/school-connection"));

    // Once closed, a late action on the same id means nothing.
    emit daemon.NotificationClosed(42, 2);
    emit daemon.ActionInvoked(42, QStringLiteral("default"));
    testsupport::runEventLoopFor(300);
    EXPECT_EQ(taps.count(), 1);
}

TEST(FreedesktopNotifications, WithoutABusAPostGoesNowhereAndNothingBreaks) {
    EXPECT_FALSE(QDBusConnection::sessionBus().isConnected());
    const auto notifications = platform::makeFreedesktopNotifications();
    notifications->post({QStringLiteral("t"), QStringLiteral("b"), {}});
    SUCCEED();
}

}  // namespace
