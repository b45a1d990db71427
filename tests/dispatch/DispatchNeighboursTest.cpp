// Strangers on the phone's own network: hosts of one IPv6 /64 (as every host on one Wi-Fi is),
// or of one IPv4 /24, in a network namespace linked to ours by a veth pair, each from an address
// of its own, against a phone of the same network that pairs every time, within the delay many
// addresses can cause. Skipped where no namespace can be made.
#include "CaseName.h"
#include "DispatchPhoneFixture.h"
#include "IsolatedNetwork.h"
#include "TlsStranger.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using dispatchtest::IsolatedNetwork;
using dispatchtest::TestPhone;
using testsupport::waitUntil;
using Limits = platform::DispatchTransport::Limits;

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

    // The phone had tried a dozen times in the last few seconds, from `from`.
    void triedBefore(const IsolatedNetwork& network, const QString& from) {
        for (int i = 0; i < 12; ++i) {
            TestPhone earlier;
            ASSERT_TRUE(joinFrom(network, earlier, from, QStringLiteral("Anna's phone"))) << i;
            ASSERT_TRUE(earlier.leave());
            m_now += Limits{}.sourceConnectIntervalMs;
        }
    }

    // A stranger on each of the far side's IPv4 addresses but the first (the phone's), saying
    // hello on every connection; each either `holds` it until dropped or closes it at once, and
    // connects again at once.
    std::vector<std::unique_ptr<dispatchtest::Reconnector>> strangersOn(const IsolatedNetwork& network,
                                                                        int count, bool holds) {
        const quint16 port = m_dispatch->port();
        const QByteArray hello = R"({"type":"hello","name":"Stranger"})"
                                 "\n";
        std::vector<std::unique_ptr<dispatchtest::Reconnector>> strangers;
        for (int i = 1; i <= count; ++i) {
            const QString from = network.ipv4Hosts()[i];
            strangers.push_back(std::make_unique<dispatchtest::Reconnector>(
                [&network, port, from] { return network.connectFromInside(port, from, 100); }, hello, holds));
        }
        return strangers;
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

TEST_F(DispatchNeighbours, APhoneThatRetriedPairsWhileManyAddressesConnectOverAndOver) {
    const int addresses = 20;
    const IsolatedNetwork network(0, addresses + 1);
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace: " << network.error().toStdString();
    // Ten handshakes a second: the strangers keep a queue waiting, and the phone's turn comes
    // after at most one connection of each address (two seconds), well within the ten seconds
    // its handshake may take, however often it came before.
    restartWith(Limits{.handshakeIntervalMs = 100, .handshakeBurst = 1});
    const QString phoneAddress = network.ipv4Hosts()[0];
    triedBefore(network, phoneAddress);
    // Each stranger makes a TLS connection, says hello and closes it, again and again.
    auto strangers = strangersOn(network, addresses, false);
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(strangers.begin(), strangers.end(), [](auto& s) { return s->handshakes() > 0; });
    }));
    // The phone app's rhythm: a new connection every try; within the bound the first one pairs.
    bool paired = false;
    int tries = 0;
    while (!paired && tries < 3) {
        ++tries;
        TestPhone phone;
        if (joinFrom(network, phone, phoneAddress, QStringLiteral("Anna's phone"))) {
            phone.sendJson(pair(m_dispatch->pairingCode()));
            paired = waitForAnswer(phone).value("paired") == true;
        }
        m_now += 2000;
    }
    EXPECT_TRUE(paired) << tries << " tries";
    strangers.clear();
}

TEST_F(DispatchNeighbours, APhoneThatMistypedOnceIsCheckedAfterTheCodesBeforeItWhileFreshAddressesGuess) {
    const IsolatedNetwork network(0, DispatchPairing::checkBurst + 12);
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace: " << network.error().toStdString();
    const QStringList& hosts = network.ipv4Hosts();
    const Limits limits;
    int next = 0;
    std::vector<std::unique_ptr<TestPhone>> guessers;
    // A wrong code from a fresh address; the code waits once the bound is spent.
    const auto guess = [&] {
        guessers.push_back(std::make_unique<TestPhone>());
        ASSERT_TRUE(joinFrom(network, *guessers.back(), hosts[next++], QStringLiteral("Guesser")));
        guessers.back()->sendJson(pair(wrongCode()));
    };
    const auto didNotMatch = [](TestPhone& phone) {
        return phone.next(QStringLiteral("pair_result")).value("detail") ==
               QLatin1String("Pairing code did not match.");
    };
    for (int i = 0; i < DispatchPairing::checkBurst; ++i) {
        guess();
        ASSERT_TRUE(didNotMatch(*guessers.back())) << i;
    }
    ASSERT_TRUE(m_dispatch->checksResumeAt().has_value());
    const auto waiting = [&](int codes) {
        return waitUntil([&] { return m_dispatch->waitingCodeCount() == codes; });
    };
    guess();
    ASSERT_TRUE(waiting(1));
    TestPhone phone;
    ASSERT_TRUE(joinFrom(network, phone, hosts[next++], QStringLiteral("Anna's phone")));
    phone.sendJson(pair(wrongCode()));
    ASSERT_TRUE(waiting(2));
    // A check comes due each time another fresh address guesses.
    m_now += DispatchPairing::checkIntervalMs;
    guess();
    EXPECT_TRUE(didNotMatch(*guessers[guessers.size() - 2]));
    m_now += DispatchPairing::checkIntervalMs;
    guess();
    EXPECT_TRUE(didNotMatch(phone));
    // The student types the code again; two codes of fresh addresses came before it.
    m_now += DispatchPairing::backoffAfter(1);
    phone.sendJson(pair(m_dispatch->pairingCode()));
    ASSERT_TRUE(waiting(3));
    for (int check = 1; check <= 2; ++check) {
        m_now += DispatchPairing::checkIntervalMs;
        guess();
        // The code two before the newest goes: the one that came first.
        EXPECT_TRUE(didNotMatch(*guessers[guessers.size() - 3])) << check;
        EXPECT_FALSE(phone.hasUnread()) << check;
    }
    // The third check is the phone's.
    m_now += DispatchPairing::checkIntervalMs;
    guess();
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
    EXPECT_LT(DispatchPairing::backoffAfter(1) + 3 * DispatchPairing::checkIntervalMs, limits.unpairedMs);
}

TEST_F(DispatchNeighbours, APhoneTypingItsCodeKeepsItsPlaceWhileManyAddressesHoldEveryPlace) {
    const int places = 16;
    const int addresses = places;
    const IsolatedNetwork network(0, addresses + 1);
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace: " << network.error().toStdString();
    restartWith(Limits{.maxUntrusted = places});
    const QString phoneAddress = network.ipv4Hosts()[0];
    triedBefore(network, phoneAddress);
    // As many addresses as places, each holding one connection that said hello, back at once
    // when it is dropped; they have had their time to send "pair". The phone's coming makes each
    // of them give way in turn to the one dropped before it.
    auto strangers = strangersOn(network, addresses, true);
    const auto sum = [&](int (dispatchtest::Reconnector::*count)() const) {
        return std::accumulate(strangers.begin(), strangers.end(), 0,
                               [count](int n, auto& s) { return n + (*s.*count)(); });
    };
    ASSERT_TRUE(waitUntil([&] { return sum(&dispatchtest::Reconnector::handshakes) >= places; }));
    m_now += Limits{}.pairGraceMs;

    TestPhone phone;
    ASSERT_TRUE(joinFrom(network, phone, phoneAddress, QStringLiteral("Anna's phone")));
    // The student types for three seconds, while every older place changes hands.
    m_now += 3000;
    const int dropped = sum(&dispatchtest::Reconnector::dropped);
    ASSERT_TRUE(waitUntil([&] { return sum(&dispatchtest::Reconnector::dropped) >= dropped + places; }));
    ASSERT_TRUE(phone.isConnected());
    phone.sendJson(pair(m_dispatch->pairingCode()));
    EXPECT_EQ(waitForAnswer(phone).value("paired"), true);
    strangers.clear();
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
