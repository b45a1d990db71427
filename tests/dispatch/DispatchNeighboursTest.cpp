// Strangers on the phone's own network: hosts of one IPv6 /64 (as every host on one Wi-Fi is)
// in a network namespace linked to ours by a veth pair, each from an address of its own, against
// a phone of the same /64 that pairs every time. Skipped where no namespace can be made.
#include "CaseName.h"
#include "DispatchPhoneFixture.h"
#include "IsolatedNetwork.h"
#include "TlsStranger.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

using dispatchtest::IsolatedNetwork;
using dispatchtest::TestPhone;
using testsupport::waitUntil;

class DispatchNeighbours : public dispatchtest::DispatchPhoneFixture {
protected:
    // A host of the far side joins from `from`, one of its IPv6 addresses.
    bool joinFrom(const IsolatedNetwork& network, TestPhone& phone, const QString& from, const QString& name) {
        const int fd = network.connectFromInside(m_dispatch->port(), from);
        if (fd < 0 || !phone.adopt(fd)) return false;
        phone.sendJson({{"type", "hello"}, {"name", name}});
        return true;
    }

    // The phone's whole rhythm, from its own address: connect, say hello, pair, unpair, leave.
    void pairAndLeave(const IsolatedNetwork& network, const QString& from, int round) {
        TestPhone phone;
        ASSERT_TRUE(joinFrom(network, phone, from, QStringLiteral("Anna's phone"))) << round;
        phone.sendJson(pair(m_dispatch->pairingCode()));
        const QJsonObject answer = waitForAnswer(phone);
        ASSERT_EQ(answer.value("type"), "state") << round << ": " << answer.value("detail").toString().toStdString();
        EXPECT_EQ(answer.value("paired"), true) << round;
        phone.sendJson(command("unpair"));
        ASSERT_EQ(phone.next(QStringLiteral("state")).value("paired"), false) << round;
        ASSERT_TRUE(phone.leave()) << round;
    }

    // The first answer to a "pair", whatever its type, taken; empty when the connection ended first.
    static QJsonObject waitForAnswer(TestPhone& phone) {
        (void)waitUntil([&] { return phone.hasUnread() || !phone.isConnected(); });
        if (phone.inbox().isEmpty()) return {};
        return phone.next(phone.inbox().constFirst().value("type").toString(), 0);
    }
};

TEST_F(DispatchNeighbours, AStrangerOfThePhonesSlash64SendingTimedWrongCodesNeverKeepsThePhoneOut) {
    const IsolatedNetwork network(2);
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace: " << network.error().toStdString();
    const QString phoneAddress = network.ipv6Hosts()[0];
    TestPhone guesser;
    ASSERT_TRUE(joinFrom(network, guesser, network.ipv6Hosts()[1], QStringLiteral("Guesser")));
    // The stranger sends a wrong code each time its wait ends; the phone comes in the middle of
    // each wait, and at its end.
    for (int n = 1; n <= 8; ++n) {
        guesser.sendJson(pair(wrongCode()));
        ASSERT_EQ(guesser.next(QStringLiteral("pair_result")).value("detail"),
                  QStringLiteral("Pairing code did not match."))
            << n;
        const qint64 wait = DispatchPairing::backoffAfter(n);
        m_now += wait / 2;
        pairAndLeave(network, phoneAddress, n);
        m_now += wait - wait / 2 - 1;
        pairAndLeave(network, phoneAddress, n);
        m_now += 1;
    }
    // Its own address still waits out its run; the phone's right codes ended none of it.
    guesser.sendJson(pair(wrongCode()));
    EXPECT_EQ(guesser.next(QStringLiteral("pair_result")).value("detail"),
              QStringLiteral("Pairing code did not match."));
    m_now += DispatchPairing::backoffAfter(9) - 1;
    guesser.sendJson(pair(m_dispatch->pairingCode()));
    EXPECT_EQ(guesser.next(QStringLiteral("pair_result")).value("detail"),
              QStringLiteral("Too many wrong codes. Wait a moment, then try again."));
    EXPECT_FALSE(m_dispatch->isPaired());
}

struct HolderCase {
    const char* name;
    // What the stranger runs against the computer from its address, over `connect`.
    std::function<std::vector<std::shared_ptr<void>>(std::function<int()> connect)> start;
};

class DispatchNeighbourPlaces : public DispatchNeighbours, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(DispatchNeighbourPlaces, AStrangerOfThePhonesSlash64NeverTakesThePhonesPlace) {
    const IsolatedNetwork network(2);
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace: " << network.error().toStdString();
    const quint16 port = m_dispatch->port();
    const QString strangerAddress = network.ipv6Hosts()[1];
    const auto strangers = GetParam().start([&network, port, strangerAddress] {
        return network.connectFromInside(port, strangerAddress, 100);
    });
    // The stranger is at it before the phone comes.
    testsupport::runEventLoopFor(300);
    for (int round = 1; round <= 10; ++round) {
        pairAndLeave(network, network.ipv6Hosts()[0], round);
        // The phone app tries every few seconds, and so the countdown clock moves on.
        m_now += 2000;
    }
}

std::vector<std::shared_ptr<void>> twoReconnecting(std::function<int()> connect) {
    const QByteArray hello = R"({"type":"hello","name":"Stranger"})" "\n";
    return {std::make_shared<dispatchtest::Reconnector>(connect, hello),
            std::make_shared<dispatchtest::Reconnector>(connect, hello)};
}

std::vector<std::shared_ptr<void>> connectStorm(std::function<int()> connect) {
    return {std::make_shared<dispatchtest::ConnectStorm>(connect)};
}

INSTANTIATE_TEST_SUITE_P(Strangers, DispatchNeighbourPlaces,
                         ::testing::Values(HolderCase{"twoReconnectingConnections", twoReconnecting},
                                           HolderCase{"fiftyConnectsASecond", connectStorm}),
                         testsupport::CaseName());

}  // namespace
