// A paired phone that drops off the network without a word: the phone sits in a network
// namespace of its own, linked to ours by a veth pair, and the test takes its link down, so
// that nothing (no FIN, no RST) ever reaches the computer again.
#include "DispatchPhoneFixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <unistd.h>

namespace {

using dispatchtest::TestPhone;
using testsupport::waitUntil;
using Limits = platform::DispatchTransport::Limits;

// A network namespace with one veth link to this process's own; removed again on destruction.
class IsolatedNetwork {
public:
    IsolatedNetwork() {
        if (::geteuid() != 0) {
            m_error = QStringLiteral("needs root to make a network namespace");
            return;
        }
        m_ip = QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin", "/usr/bin"});
        if (m_ip.isEmpty()) {
            m_error = QStringLiteral("needs ip (iproute2)");
            return;
        }
        const qint64 pid = QCoreApplication::applicationPid();
        m_namespace = QStringLiteral("orvanta-phone-%1").arg(pid);
        m_outside = QStringLiteral("ovp%1a").arg(pid);
        m_inside = QStringLiteral("ovp%1b").arg(pid);
        // A /30 of the benchmarking range, picked by process so parallel runs keep apart.
        const QString net = QStringLiteral("198.18.%1.%2").arg(pid % 250);
        const int base = int((pid / 250) % 60) * 4;
        m_hostAddress = net.arg(base + 1);
        m_phoneAddress = net.arg(base + 2);
        m_ready = ip({"netns", "add", m_namespace}) &&
                  ip({"link", "add", m_outside, "type", "veth", "peer", "name", m_inside}) &&
                  ip({"link", "set", m_inside, "netns", m_namespace}) &&
                  ip({"addr", "add", m_hostAddress + "/30", "dev", m_outside}) &&
                  ip({"link", "set", m_outside, "up"}) &&
                  ip({"-n", m_namespace, "addr", "add", m_phoneAddress + "/30", "dev", m_inside}) &&
                  ip({"-n", m_namespace, "link", "set", m_inside, "up"});
    }

    ~IsolatedNetwork() {
        if (m_namespace.isEmpty()) return;
        (void)ip({"link", "del", m_outside});
        (void)ip({"netns", "del", m_namespace});
    }

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] QString error() const { return m_error; }

    // A TCP connection from inside to `port` on this side, made by a socket created in the
    // namespace: it keeps living there whichever namespace uses it. -1 when it fails.
    [[nodiscard]] int connectFromInside(quint16 port) {
        const int here = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int there = ::open(QByteArray("/run/netns/" + m_namespace.toLatin1()).constData(), O_RDONLY | O_CLOEXEC);
        int fd = -1;
        if (here >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::setns(here, CLONE_NEWNET) != 0) std::abort();  // never go on in the wrong namespace
        }
        if (here >= 0) ::close(here);
        if (there >= 0) ::close(there);
        if (fd < 0) return -1;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, m_hostAddress.toLatin1().constData(), &to.sin_addr);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // The phone's side of the link goes down: whatever either side sends is lost.
    [[nodiscard]] bool cut() { return ip({"-n", m_namespace, "link", "set", m_inside, "down"}); }
    [[nodiscard]] bool mend() { return ip({"-n", m_namespace, "link", "set", m_inside, "up"}); }

private:
    bool ip(const QStringList& arguments) {
        QProcess process;
        process.start(m_ip, arguments);
        const bool ok = process.waitForFinished(20'000) && process.exitStatus() == QProcess::NormalExit &&
                        process.exitCode() == 0;
        if (!ok && m_error.isEmpty()) {
            m_error = QStringLiteral("ip %1: %2").arg(arguments.join(' '),
                                                      QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        }
        return ok;
    }

    QString m_ip;
    QString m_namespace;
    QString m_outside;
    QString m_inside;
    QString m_hostAddress;
    QString m_phoneAddress;
    QString m_error;
    bool m_ready = false;
};

using DispatchLiveness = dispatchtest::DispatchPhoneFixture;

TEST_F(DispatchLiveness, APairedPhoneWhoseLinkIsCutIsLetGoAndPairsAgainWhenItComesBack) {
    IsolatedNetwork network;
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace for the phone: " << network.error().toStdString();
    // The app notices within a minute; the same rule with a few seconds here.
    restartWith(Limits{.keepAliveIdleMs = 1000, .keepAliveIntervalMs = 1000, .keepAliveProbes = 3, .userTimeoutMs = 3000});

    const auto joinFromInside = [&](TestPhone& phone) {
        const int fd = network.connectFromInside(m_dispatch->port());
        if (fd < 0 || !phone.adopt(fd)) return false;
        phone.sendJson({{"type", "hello"}, {"name", "Anna's phone"}});
        return true;
    };
    auto phone = std::make_unique<TestPhone>();
    ASSERT_TRUE(joinFromInside(*phone));
    phone->sendJson(pair(m_dispatch->pairingCode()));
    ASSERT_EQ(phone->next(QStringLiteral("state")).value("paired"), true);
    phone->sendJson(command("start"));
    ASSERT_EQ(phone->next(QStringLiteral("state")).value("active"), true);
    ASSERT_EQ(m_login1->heldLocks(), 1);

    // Silent but alive: the probes are answered and the phone stays, well past the figures.
    testsupport::runEventLoopFor(5000);
    phone->sendJson(command("status"));
    ASSERT_EQ(phone->next(QStringLiteral("state")).value("paired"), true);
    EXPECT_TRUE(m_dispatch->isPaired());

    const qsizetype unpairedBefore = reports().count(QStringLiteral("unpaired"));
    ASSERT_TRUE(network.cut()) << network.error().toStdString();
    // Gone without a word: the computer lets it go as when the phone disconnects.
    ASSERT_TRUE(waitUntil([&] { return !m_dispatch->isPaired(); }, 60'000)) << "the lost phone was never let go";
    EXPECT_FALSE(m_dispatch->isConnected());
    EXPECT_FALSE(m_dispatch->isActive());
    EXPECT_EQ(m_dispatch->phoneName(), QStringLiteral("No phone connected"));
    EXPECT_TRUE(waitUntil([&] { return m_login1->heldLocks() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return reports().count(QStringLiteral("unpaired")) == unpairedBefore + 1; }));

    // Back on the network, the phone pairs with the code.
    ASSERT_TRUE(network.mend()) << network.error().toStdString();
    TestPhone returning;
    ASSERT_TRUE(waitUntil([&] { return joinFromInside(returning); }));
    returning.sendJson(pair(m_dispatch->pairingCode()));
    EXPECT_EQ(returning.next(QStringLiteral("state")).value("paired"), true);
    phone.reset();
}

}  // namespace
