// The advertisement through avahi-daemon's D-Bus API: against a real daemon started on the
// private bus where the machine has one, and the "no daemon" path, which always runs.
#include "FakeAdvertiser.h"
#include "TestHome.h"
#include "Wait.h"
#include "dispatch/DispatchModeService.h"
#include "platform/ServiceAdvertiser.h"
#include "platform/SleepInhibitor.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

namespace {

using testsupport::waitUntil;

// The braces fill the advertisement in order: instance name, service type, port, then a list of
// text records. The resolve test below compares the type, the port and the single "version=1"
// record with what the daemon returns, so a change here has to be repeated there.
platform::ServiceAdvertisement advertisement(const QString& name, quint16 port) {
    return {name, QStringLiteral("_orvanta-dsp._tcp"), port, {QByteArrayLiteral("version=1")}};
}

// Runs only where no avahi-daemon is on the bus (the "dispatch" suite's private bus).
TEST(DispatchAdvertiserWithoutDaemon, StartFailsAndThePanelGetsTheErrorText) {
    // A daemon on this bus would let the advertisement succeed, and the waits for a failure below
    // would run out.
    ASSERT_FALSE(QDBusConnection::systemBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Avahi")));
    auto advertiser = platform::makeAvahiServiceAdvertiser();
    // The spy is connected before start(), so a failure emitted during the call itself is counted
    // as well.
    QSignalSpy failed(advertiser.get(), &platform::ServiceAdvertiser::failed);
    advertiser->start(advertisement(QStringLiteral("Anna's Computer"), 4711));
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));

    DispatchModeService::Collaborators c;
    // The service gets the advertiser the spy already watches, so failures from its own starts add
    // to the same count.
    c.advertiser = advertiser.get();
    c.identityFolder = testsupport::testHome() + QStringLiteral("/dispatch-identity");
    DispatchModeService dispatch(c);
    dispatch.start();
    ASSERT_TRUE(waitUntil([&] { return dispatch.advertiserError().has_value(); }));
    EXPECT_EQ(*dispatch.advertiserError(),
              QStringLiteral("Couldn't make this computer visible to phones. Check that the Avahi daemon "
                             "(avahi-daemon) is running and that your firewall allows local network "
                             "connections to this app."));
    // Every start tries again, and fails again while there is no daemon.
    dispatch.start();
    EXPECT_TRUE(waitUntil([&] { return dispatch.advertiserError().has_value(); }));
    // One failure from the direct start() above and one from each of the two dispatch.start()
    // calls: 1 + 2 = 3.
    EXPECT_EQ(failed.count(), 3);
}

// avahi-daemon on the private bus, publishing on loopback only.
class DispatchAvahi : public ::testing::Test {
protected:
    // A skip in here keeps the test body from running, but GoogleTest still calls TearDown.
    void SetUp() override {
        // Given explicit folders, findExecutable searches only those and not PATH; system daemons
        // often sit in sbin, which an ordinary user's PATH may lack.
        const QString daemon = QStandardPaths::findExecutable(
            QStringLiteral("avahi-daemon"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (daemon.isEmpty()) GTEST_SKIP() << "avahi-daemon is not installed (scripts/setup installs it)";
        const QString config = testsupport::testHome() + QStringLiteral("/avahi-daemon.conf");
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
            "[wide-area]\nenable-wide-area=no\n"
            "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        // Closing flushes the buffered text, so the daemon started next reads a complete
        // configuration.
        file.close();
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        // Without an option to daemonize, avahi-daemon stays in the foreground, so m_daemon's
        // state is the daemon's own. The other switches keep it from changing user, root folder or
        // resource limits.
        m_daemon.start(daemon, {QStringLiteral("-f"), config, QStringLiteral("--no-drop-root"),
                                QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits")});
        // Ends on either outcome: the bus name appears, or the process has exited. An early exit
        // thus skips the test at once instead of using up the whole wait.
        const bool up = waitUntil([&] {
            return m_daemon.state() == QProcess::NotRunning ||
                   QDBusConnection::systemBus().interface()->isServiceRegistered(
                       QStringLiteral("org.freedesktop.Avahi"));
        });
        if (!up || m_daemon.state() == QProcess::NotRunning) {
            GTEST_SKIP() << "avahi-daemon could not start here: " << m_daemon.readAll().toStdString();
        }
    }

    void TearDown() override {
        // Nothing is running when SetUp skipped before or after trying to start the daemon.
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!waitUntil([&] { return m_daemon.state() == QProcess::NotRunning; }, 10000)) m_daemon.kill();
            // Waits for the exit even after kill(), which only requests it; a daemon still holding
            // the bus name would make the next SetUp believe its own was up.
            EXPECT_TRUE(waitUntil([&] { return m_daemon.state() == QProcess::NotRunning; }));
        }
    }

    QProcess m_daemon;
};

TEST_F(DispatchAvahi, TheServiceIsPublishedWithItsPortAndVersion) {
    auto advertiser = platform::makeAvahiServiceAdvertiser();
    QSignalSpy established(advertiser.get(), &platform::ServiceAdvertiser::established);
    QSignalSpy failed(advertiser.get(), &platform::ServiceAdvertiser::failed);
    advertiser->start(advertisement(QStringLiteral("Anna's Computer"), 4711));
    // A failure ends the wait too, so the next assertion can print the daemon's reason rather than
    // a timeout.
    ASSERT_TRUE(waitUntil([&] { return established.count() == 1 || failed.count() > 0; }))
        << "the daemon never answered";
    ASSERT_EQ(failed.count(), 0) << failed.constFirst().constFirst().toString().toStdString();
    EXPECT_EQ(established.constFirst().constFirst().toString(), QStringLiteral("Anna's Computer"));

    // The daemon resolves it as a phone would find it.
    QDBusMessage resolve = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Avahi"), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.Avahi.Server"), QStringLiteral("ResolveService"));
    // Avahi's signature here is iisssiu: any interface (-1), IPv4 (0), name, type, domain, IPv4
    // again for the address, and flags. The last must be unsigned, hence 0u. IPv4 matches the
    // configuration, which turns IPv6 off.
    resolve << -1 << 0 << QStringLiteral("Anna's Computer") << QStringLiteral("_orvanta-dsp._tcp")
            << QStringLiteral("local") << 0 << 0u;
    const QDBusMessage answer = QDBusConnection::systemBus().call(resolve, QDBus::Block, 20000);
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    const QVariantList fields = answer.arguments();
    // The port is at index 8 and the text records at index 9, so ten fields are the least the
    // reads below need.
    ASSERT_GE(fields.size(), 10);
    EXPECT_EQ(fields.at(8).toUInt(), 4711u);
    // The records arrive as an array of byte arrays, which QtDBus leaves packed until qdbus_cast
    // unpacks it.
    EXPECT_EQ(qdbus_cast<QByteArrayList>(fields.at(9)), QByteArrayList{"version=1"});

    // Asked again with the same values, nothing is registered anew.
    advertiser->start(advertisement(QStringLiteral("Anna's Computer"), 4711));
    QCoreApplication::processEvents();
    EXPECT_EQ(established.count(), 1);
}

TEST_F(DispatchAvahi, ADaemonThatComesBackLearnsTheServiceAgain) {
    auto advertiser = platform::makeAvahiServiceAdvertiser();
    QSignalSpy established(advertiser.get(), &platform::ServiceAdvertiser::established);
    QSignalSpy failed(advertiser.get(), &platform::ServiceAdvertiser::failed);
    advertiser->start(advertisement(QStringLiteral("Anna's Computer"), 4711));
    ASSERT_TRUE(waitUntil([&] { return established.count() == 1; }));
    const QStringList arguments = m_daemon.arguments();
    const QString program = m_daemon.program();
    m_daemon.terminate();
    ASSERT_TRUE(waitUntil([&] { return m_daemon.state() == QProcess::NotRunning; }));
    // Waiting for the failure proves the advertiser noticed the loss before the daemon returns.
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    m_daemon.start(program, arguments);
    // The test doesn't call start() on the advertiser again, so the second established must come
    // from the advertiser reacting to the daemon's return.
    EXPECT_TRUE(waitUntil([&] { return established.count() == 2; }));
}

}  // namespace
