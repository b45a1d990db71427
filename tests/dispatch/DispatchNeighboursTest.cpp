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
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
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
    const IsolatedNetwork network(0, addresses + 1, IsolatedNetwork::Computers::onePerHost);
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
    const IsolatedNetwork network(0, DispatchPairing::checkBurst + 12, IsolatedNetwork::Computers::onePerHost);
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
    const IsolatedNetwork network(0, addresses + 1, IsolatedNetwork::Computers::onePerHost);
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

// A stranger on the few addresses one computer holds: 16 IPv4 addresses, and 16 IPv6 addresses
// of one /64 besides, each keeping one wrong code waiting (sent again from a new connection
// before the one it waits on nears its 2 minutes), the next once it is answered and its back-off
// is over, up to four an address. The computer's clock is the test's: each step moves it a
// second and then does what the computer's own timer does when a check is due; every step waits
// for what it caused, so the figures are the same however fast the machine is.
struct FewAddressCase {
    const char* name;
    int ipv6Addresses;
    int phoneAfterS;  // the phone's try, after the stranger's start
};

class DispatchFewAddresses : public DispatchNeighbours, public ::testing::WithParamInterface<FewAddressCase> {
protected:
    struct Guesser {
        QString from;
        std::unique_ptr<TestPhone> phone{};
        qint64 helloAt = 0;
        qint64 mayTryAt = 0;
        int answered = 0;  // "Pairing code did not match."
        bool waiting = false;
    };

    // What the computer's timer does when a check is due: the codes that wait are checked as far
    // as the bound allows.
    void checksDue() {
        for (DispatchPairing* pairing : m_dispatch->findChildren<DispatchPairing*>()) emit pairing->checksDue();
    }

};

TEST_P(DispatchFewAddresses, APhoneThatTypesTheRightCodePairsWithin150sOfItsTryWhileEachAddressKeepsAWrongCodeWaiting) {
    const FewAddressCase& c = GetParam();
    const IsolatedNetwork network(c.ipv6Addresses, 17);
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace: " << network.error().toStdString();
    std::vector<Guesser> stranger;
    for (int i = 1; i <= 16; ++i) stranger.push_back({network.ipv4Hosts()[i]});
    for (int i = 0; i < c.ipv6Addresses; ++i) stranger.push_back({network.ipv6Hosts()[i]});
    const QString wrong = wrongCode();
    const qint64 start = m_now;
    const qint64 phoneTries = start + c.phoneAfterS * 1000;
    TestPhone phone;
    bool phoneWaits = false;
    std::optional<qint64> pairedAt;
    int resent = 0;
    int waitingAtTry = 0;
    // The codes the strangers and the phone know to wait: every answer and every connection the
    // computer ended has arrived once the computer counts as many.
    const auto settle = [&] {
        return waitUntil([&] {
            int waiting = phoneWaits && phone.isConnected() && !phone.hasUnread() ? 1 : 0;
            for (const Guesser& g : stranger) {
                waiting += g.waiting && g.phone && g.phone->isConnected() && !g.phone->hasUnread() ? 1 : 0;
            }
            return waiting == m_dispatch->waitingCodeCount();
        });
    };
    // A wrong code's answer starts the address's back-off; once the phone paired, the rest are
    // told so.
    const auto takeAnswer = [&](Guesser& g) {
        if (!g.phone || !g.phone->hasUnread()) return;
        const QString detail = g.phone->next(QStringLiteral("pair_result"), 0).value("detail").toString();
        g.waiting = false;
        if (detail == QLatin1String("Pairing code did not match.")) {
            g.mayTryAt = m_now + DispatchPairing::backoffAfter(++g.answered);
        } else {
            EXPECT_EQ(detail, QStringLiteral("This Mac is already paired. Unpair it before connecting another phone."));
        }
    };
    const auto takeAnswers = [&] {
        for (Guesser& g : stranger) takeAnswer(g);
        if (phoneWaits && phone.hasUnread()) {
            EXPECT_EQ(phone.next(QStringLiteral("state"), 0).value("paired"), true);
            phoneWaits = false;
            pairedAt = m_now;
        }
    };
    // A new connection from the guesser's address (none when its address or group connected too
    // often: then a second later).
    const auto connect = [&](Guesser& g) {
        auto fresh = std::make_unique<TestPhone>();
        if (!joinFrom(network, *fresh, g.from, QStringLiteral("Stranger"))) return std::unique_ptr<TestPhone>();
        return fresh;
    };
    for (; !pairedAt && m_now - phoneTries <= 10 * 60'000; m_now += 1000) {
        for (Guesser& g : stranger) {
            // Its place was given to a newcomer of its /64 (which holds at most 8): the code's
            // place in line is kept for the address.
            if (g.phone && !g.phone->isConnected() && !g.phone->hasUnread()) g.phone.reset();
            takeAnswer(g);
            if (g.waiting && g.phone && m_now - g.helloAt >= 100'000) {
                // Sent again from a new connection, which takes its place in line: the one it
                // waited on is told "too soon", unless the newcomer took that one's place too.
                auto fresh = connect(g);
                if (!fresh) continue;
                std::unique_ptr<TestPhone> left = std::move(g.phone);
                g.phone = std::move(fresh);
                g.helloAt = m_now;
                g.phone->sendJson(pair(wrong));
                ASSERT_TRUE(settle());
                ASSERT_TRUE(waitUntil([&] { return left->hasUnread() || !left->isConnected(); }));
                if (left->hasUnread()) {
                    ASSERT_EQ(left->next(QStringLiteral("pair_result")).value("detail").toString(),
                              QStringLiteral("Too many wrong codes. Wait a moment, then try again."));
                }
                ++resent;
                takeAnswer(g);
                continue;
            }
            if (!g.waiting && (g.answered >= 4 || m_now < g.mayTryAt)) continue;
            if (!g.phone) {
                g.phone = connect(g);
                if (!g.phone) continue;
                g.helloAt = m_now;
            } else if (g.waiting) {
                continue;
            }
            // A new code, or the one whose connection ended, again.
            g.waiting = true;
            g.phone->sendJson(pair(wrong));
            ASSERT_TRUE(settle());
            takeAnswer(g);
        }
        if (m_now == phoneTries) {
            // The bound is spent and the strangers' codes wait: the phone's waits too.
            ASSERT_TRUE(m_dispatch->checksResumeAt().has_value());
            waitingAtTry = m_dispatch->waitingCodeCount();
            ASSERT_GT(waitingAtTry, 0);
            ASSERT_TRUE(joinFrom(network, phone, network.ipv4Hosts()[0], QStringLiteral("Anna's phone")));
            phoneWaits = true;
            phone.sendJson(pair(m_dispatch->pairingCode()));
            ASSERT_TRUE(settle());
            ASSERT_FALSE(phone.hasUnread());
        }
        // A stranger's code may have brought a due check with it; then the checks that came due.
        ASSERT_TRUE(settle());
        takeAnswers();
        checksDue();
        ASSERT_TRUE(settle());
        takeAnswers();
    }
    ASSERT_TRUE(pairedAt.has_value()) << "not paired 10 minutes after its try";
    int answered = 0;
    for (const Guesser& g : stranger) answered += g.answered;
    std::cout << "paired " << (*pairedAt - phoneTries) / 1000 << " s after its try, " << waitingAtTry
              << " of the stranger's codes waiting then; its wrong codes answered: " << answered
              << ", sent again: " << resent << std::endl;
    EXPECT_LE(*pairedAt - phoneTries, 150'000);
    EXPECT_TRUE(m_dispatch->isPaired());
}

INSTANTIATE_TEST_SUITE_P(Strangers, DispatchFewAddresses,
                         ::testing::Values(FewAddressCase{"sixteenIPv4", 0, 15},
                                           FewAddressCase{"sixteenIPv4AndSixteenIPv6OfOneSlash64", 16, 15},
                                           // Codes sent again and again, counts grown.
                                           FewAddressCase{"sixteenIPv4FiveMinutesIn", 0, 300},
                                           FewAddressCase{"sixteenIPv4AndSixteenIPv6FiveMinutesIn", 16, 300}),
                         testsupport::CaseName());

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
