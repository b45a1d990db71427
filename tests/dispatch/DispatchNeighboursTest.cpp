// Strangers on the phone's own network: hosts of one IPv6 /64 (as every host on one Wi-Fi is),
// or of one IPv4 /24, in a network namespace linked to ours by a veth pair, each from an address
// of its own, against a phone of the same network that pairs every time, within the delay many
// addresses can cause. Skipped where no namespace can be made.
#include "CaseName.h"
#include "DispatchPhoneFixture.h"
#include "IsolatedNetwork.h"
#include "TlsStranger.h"

#include <QDateTime>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include <poll.h>
#include <unistd.h>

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

// A stranger on the few addresses one computer holds, on a computer of its own beside the phone's
// (each behind a veth of its own on one bridge, so each sends from a link-layer address of its
// own): IPv4 addresses of the subnet and IPv6 addresses of the phone's /64, each keeping one
// wrong code waiting (sent again from a new connection before the one it waits on nears its 2
// minutes), the next once it is answered and its back-off is over; some send one wrong code only,
// and some fill the /64's places with connections that never say hello, just before each check.
// The computer's clock is the test's: each step moves it a second and then does what the
// computer's own timer does when a check is due; every step waits for what it caused, so the
// figures are the same however fast the machine is.
struct FewAddressCase {
    const char* name;
    int ipv4Addresses = 16;
    int ipv6Addresses = 0;
    int phoneAfterS = 15;  // the phone's try, after the stranger's start
    int codesPerAddress = 4;
    int oneOffAddresses = 0;  // IPv4 addresses sending one wrong code each
    int fillingAddresses = 0;  // of the /64: fill its places before each check, and the phone's
                               // try comes just after a check, so its code waits through a filling
    bool phoneOnIPv6 = false;
    bool mistypes = false;  // the phone's first code is wrong
    qint64 boundMs = 150'000;
};

class DispatchFewAddresses : public DispatchNeighbours, public ::testing::WithParamInterface<FewAddressCase> {
protected:
    struct Guesser {
        QString from;
        int codes = 4;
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

    // Connections from `from`, round its addresses, whose TLS handshake has started (so the
    // computer has taken them, and made room for them) and that never say hello.
    std::vector<int> fill(const IsolatedNetwork& network, const QStringList& from, int count) {
        const QByteArray hello = dispatchtest::clientHello();
        std::vector<int> open;
        for (int i = 0; i < count; ++i) {
            const int fd = network.connectFromInside(m_dispatch->port(), from[i % from.size()], 100);
            if (fd < 0) continue;
            if (::write(fd, hello.constData(), size_t(hello.size())) != hello.size()) {
                ::close(fd);
                continue;
            }
            open.push_back(fd);
        }
        // Each is answered, or closed at its accept.
        (void)waitUntil([&] {
            return std::all_of(open.begin(), open.end(), [](int fd) {
                pollfd readable{fd, POLLIN, 0};
                return ::poll(&readable, 1, 0) > 0;
            });
        });
        return open;
    }
};

TEST_P(DispatchFewAddresses, APhonePairsWithinItsBoundWhileEachAddressOfOneComputerKeepsAWrongCodeWaiting) {
    const FewAddressCase& c = GetParam();
    const IsolatedNetwork network(c.ipv6Addresses + 1, c.ipv4Addresses + c.oneOffAddresses + 1);
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace: " << network.error().toStdString();
    // The first address of each family is the phone's computer's, the rest the stranger's.
    std::vector<Guesser> stranger;
    for (int i = 1; i <= c.ipv4Addresses; ++i) stranger.push_back({network.ipv4Hosts()[i], c.codesPerAddress});
    for (int i = 1; i <= c.ipv6Addresses; ++i) stranger.push_back({network.ipv6Hosts()[i], c.codesPerAddress});
    for (int i = 1; i <= c.oneOffAddresses; ++i) stranger.push_back({network.ipv4Hosts()[c.ipv4Addresses + i], 1});
    const QStringList fillers = network.ipv6Hosts().mid(1, c.fillingAddresses);
    const QString phoneAddress = c.phoneOnIPv6 ? network.ipv6Hosts()[0] : network.ipv4Hosts()[0];
    const QString wrong = wrongCode();
    const qint64 start = m_now;
    qint64 phoneTries = start + c.phoneAfterS * 1000;
    std::unique_ptr<TestPhone> phone;
    bool phoneWaits = false;
    bool phoneMistyped = false;
    qint64 phoneSendsAt = phoneTries;
    int phoneClosedUnanswered = 0;
    std::optional<qint64> pairedAt;
    std::optional<qint64> checkAt;
    std::optional<QDateTime> shownCheck;
    int resent = 0;
    int waitingAtTry = 0;
    int filledWhileThePhoneWaited = 0;
    // The codes the strangers and the phone know to wait: every answer and every connection the
    // computer ended has arrived once the computer counts as many.
    const auto settle = [&] {
        return waitUntil([&] {
            int waiting = phoneWaits && phone && phone->isConnected() && !phone->hasUnread() ? 1 : 0;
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
    // The phone app: its answer, or its connection closed unanswered (then it tries again a
    // second later, from a new connection).
    const auto takePhoneAnswer = [&] {
        if (!phone) return;
        if (phone->hasUnread()) {
            const QJsonObject answer = phone->inbox().constFirst();
            (void)phone->next(answer.value("type").toString(), 0);
            phoneWaits = false;
            if (answer.value("type") == QLatin1String("state") && answer.value("paired") == true) {
                pairedAt = m_now;
            } else {
                EXPECT_EQ(answer.value("detail"), QStringLiteral("Pairing code did not match."));
                phoneSendsAt = m_now + DispatchPairing::backoffAfter(1);
            }
        } else if (!phone->isConnected()) {
            if (phoneWaits) ++phoneClosedUnanswered;
            phone.reset();
            phoneWaits = false;
            phoneSendsAt = m_now + 1000;
        }
    };
    const auto takeAnswers = [&] {
        for (Guesser& g : stranger) takeAnswer(g);
        takePhoneAnswer();
    };
    // A new connection from the guesser's address (none when its address or group connected too
    // often: then a second later).
    const auto connect = [&](const QString& from, const QString& name) {
        auto fresh = std::make_unique<TestPhone>();
        if (!joinFrom(network, *fresh, from, name)) return std::unique_ptr<TestPhone>();
        return fresh;
    };
    for (; !pairedAt && m_now - phoneTries <= 10 * 60'000; m_now += 1000) {
        for (Guesser& g : stranger) {
            // Its place was given to a newcomer of its group: the code's place in line is kept
            // for the address.
            if (g.phone && !g.phone->isConnected() && !g.phone->hasUnread()) g.phone.reset();
            takeAnswer(g);
            if (g.waiting && g.phone && m_now - g.helloAt >= 100'000) {
                // Sent again from a new connection, which takes its place in line: the one it
                // waited on is told "too soon", unless the newcomer took that one's place too.
                auto fresh = connect(g.from, QStringLiteral("Stranger"));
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
            if (!g.waiting && (g.answered >= g.codes || m_now < g.mayTryAt)) continue;
            if (!g.phone) {
                g.phone = connect(g.from, QStringLiteral("Stranger"));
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
        // The next check, on the computer's clock, from the time the panel shows.
        if (const auto shown = m_dispatch->checksResumeAt(); shown && shown != shownCheck) {
            shownCheck = shown;
            checkAt = m_now + common::Clock::now().msecsTo(*shown);
        }
        if (m_now == phoneTries && c.fillingAddresses > 0 &&
            !(checkAt && *checkAt - m_now >= DispatchPairing::checkIntervalMs - 5000)) {
            phoneTries += 1000;
        }
        if (m_now == phoneTries) {
            // The bound is spent and the strangers' codes wait.
            ASSERT_TRUE(m_dispatch->checksResumeAt().has_value());
            waitingAtTry = m_dispatch->waitingCodeCount();
            ASSERT_GT(waitingAtTry, 0);
        }
        if (m_now >= phoneTries && !phoneWaits && m_now >= phoneSendsAt) {
            if (!phone) phone = connect(phoneAddress, QStringLiteral("Anna's phone"));
            if (phone) {
                const bool mistype = c.mistypes && !phoneMistyped;
                phoneMistyped = phoneMistyped || mistype;
                phoneWaits = true;
                phone->sendJson(pair(mistype ? wrong : m_dispatch->pairingCode()));
                ASSERT_TRUE(settle());
                takePhoneAnswer();
            } else {
                phoneSendsAt = m_now + 1000;
            }
        }
        // A stranger's code may have brought a due check with it; then the checks that came due,
        // the stranger's places filled just before.
        ASSERT_TRUE(settle());
        takeAnswers();
        std::vector<int> filled;
        if (!fillers.isEmpty() && checkAt && m_now + 1000 >= *checkAt) {
            filled = fill(network, fillers, Limits{}.maxUntrustedPerGroup);
            if (phoneWaits) ++filledWhileThePhoneWaited;
            (void)waitUntil([&] { return !phone || phone->isConnected() || phone->hasUnread() || !phoneWaits; }, 200);
            takeAnswers();
        }
        checksDue();
        ASSERT_TRUE(settle());
        takeAnswers();
        for (const int fd : filled) ::close(fd);
    }
    ASSERT_TRUE(pairedAt.has_value()) << "not paired 10 minutes after its try";
    int answered = 0;
    for (const Guesser& g : stranger) answered += g.answered;
    std::cout << "paired " << (*pairedAt - phoneTries) / 1000 << " s after its try, " << waitingAtTry
              << " of the stranger's codes waiting then; its wrong codes answered: " << answered
              << ", sent again: " << resent << "; the phone's tries closed unanswered: " << phoneClosedUnanswered
              << ", places filled while it waited: " << filledWhileThePhoneWaited << std::endl;
    EXPECT_LE(*pairedAt - phoneTries, c.boundMs);
    if (c.fillingAddresses > 0) {
        EXPECT_GT(filledWhileThePhoneWaited, 0);
    }
    EXPECT_TRUE(m_dispatch->isPaired());
}

// A phone that types the right code pairs at the next check or the one after; one that mistyped
// once, within 90 s of its first try (the README's bound). The stranger keeps codes waiting from
// every address as long as the test runs.
constexpr int keepsOn = 1000;
constexpr qint64 nextChecks = 2 * DispatchPairing::checkIntervalMs;
constexpr qint64 mistypedBound = 90'000;

INSTANTIATE_TEST_SUITE_P(
    Strangers, DispatchFewAddresses,
    ::testing::Values(
        FewAddressCase{.name = "sixteenIPv4"},
        FewAddressCase{.name = "sixteenIPv4AndSixteenIPv6OfOneSlash64", .ipv6Addresses = 16},
        // Codes sent again and again, counts grown.
        FewAddressCase{.name = "sixteenIPv4FiveMinutesIn", .phoneAfterS = 300},
        FewAddressCase{.name = "sixteenIPv4AndSixteenIPv6FiveMinutesIn", .ipv6Addresses = 16, .phoneAfterS = 300},
        FewAddressCase{.name = "sixteenOfThePhonesSlash64", .ipv4Addresses = 0, .ipv6Addresses = 16, .phoneAfterS = 60,
                       .codesPerAddress = keepsOn, .phoneOnIPv6 = true, .boundMs = nextChecks},
        FewAddressCase{.name = "sixteenOfThePhonesSlash64Mistyped", .ipv4Addresses = 0, .ipv6Addresses = 16,
                       .phoneAfterS = 60, .codesPerAddress = keepsOn, .phoneOnIPv6 = true, .mistypes = true,
                       .boundMs = mistypedBound},
        FewAddressCase{.name = "sixtyFourOfThePhonesSlash64", .ipv4Addresses = 0, .ipv6Addresses = 64,
                       .phoneAfterS = 60, .codesPerAddress = keepsOn, .phoneOnIPv6 = true, .boundMs = nextChecks},
        FewAddressCase{.name = "sixtyFourOfThePhonesSlash64Mistyped", .ipv4Addresses = 0, .ipv6Addresses = 64,
                       .phoneAfterS = 60, .codesPerAddress = keepsOn, .phoneOnIPv6 = true, .mistypes = true,
                       .boundMs = mistypedBound},
        FewAddressCase{.name = "sixOfThePhonesSlash64FillingItsPlaces", .ipv4Addresses = 0, .ipv6Addresses = 6,
                       .phoneAfterS = 60, .codesPerAddress = keepsOn, .fillingAddresses = 6, .phoneOnIPv6 = true,
                       .boundMs = nextChecks},
        FewAddressCase{.name = "sixOfThePhonesSlash64FillingItsPlacesMistyped", .ipv4Addresses = 0,
                       .ipv6Addresses = 6, .phoneAfterS = 60, .codesPerAddress = keepsOn, .fillingAddresses = 6,
                       .phoneOnIPv6 = true, .mistypes = true, .boundMs = mistypedBound},
        FewAddressCase{.name = "eightyIPv4", .ipv4Addresses = 80, .phoneAfterS = 60, .codesPerAddress = keepsOn,
                       .boundMs = nextChecks},
        FewAddressCase{.name = "eightyIPv4Mistyped", .ipv4Addresses = 80, .phoneAfterS = 60,
                       .codesPerAddress = keepsOn, .mistypes = true, .boundMs = mistypedBound},
        FewAddressCase{.name = "sixteenIPv4AndFifteenOneOff", .phoneAfterS = 60, .codesPerAddress = keepsOn,
                       .oneOffAddresses = 15, .boundMs = nextChecks},
        FewAddressCase{.name = "sixteenIPv4AndFifteenOneOffMistyped", .phoneAfterS = 60, .codesPerAddress = keepsOn,
                       .oneOffAddresses = 15, .mistypes = true, .boundMs = mistypedBound}),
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
