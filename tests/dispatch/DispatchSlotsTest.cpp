// Places for connections that are not the paired phone, counted per address and per group of
// addresses: strangers from many loopback addresses against the real service, and the keys an
// address counts under.
#include "CaseName.h"
#include "DispatchPhoneFixture.h"
#include "TlsStranger.h"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <iostream>
#include <numeric>
#include <vector>

namespace {

using dispatchtest::TestPhone;
using testsupport::waitUntil;
using Transport = platform::DispatchTransport;
using Limits = platform::DispatchTransport::Limits;

struct SourceCase {
    const char* name;
    const char* first;
    const char* second;
    bool sameAddress;
    bool sameGroup;
};

class DispatchSourceKey : public ::testing::TestWithParam<SourceCase> {};

TEST_P(DispatchSourceKey, CountsEachAddressOnItsOwnAndAnIPv6Slash64AsOneGroup) {
    const QHostAddress first(QString::fromLatin1(GetParam().first));
    const QHostAddress second(QString::fromLatin1(GetParam().second));
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(Transport::sourceKey(first) == Transport::sourceKey(second), GetParam().sameAddress);
    EXPECT_EQ(Transport::groupKey(first) == Transport::groupKey(second), GetParam().sameGroup);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, DispatchSourceKey,
    ::testing::Values(SourceCase{"sameIPv4", "192.168.1.20", "192.168.1.20", true, true},
                      SourceCase{"otherIPv4", "192.168.1.20", "192.168.1.21", false, false},
                      // A dual-stack listener reports IPv4 peers in their mapped form.
                      SourceCase{"mappedIPv4", "::ffff:192.168.1.20", "192.168.1.20", true, true},
                      SourceCase{"mappedOtherIPv4", "::ffff:192.168.1.21", "192.168.1.20", false, false},
                      SourceCase{"sameIPv6", "2001:db8:0:1::1", "2001:db8:0:1::1", true, true},
                      // Hosts on one network share its /64.
                      SourceCase{"sameSlash64", "2001:db8:0:1::1", "2001:db8:0:1:ffff:ffff:ffff:ffff", false, true},
                      SourceCase{"otherSlash64", "2001:db8:0:1::1", "2001:db8:0:2::1", false, false},
                      // Every link-local peer shares fe80::/64.
                      SourceCase{"linkLocal", "fe80::1c2a:3bff:fe4d:5e6f", "fe80::aa:bb", false, true},
                      SourceCase{"IPv6NotIPv4", "::1", "127.0.0.1", false, false}),
    testsupport::CaseName());

class DispatchSlots : public dispatchtest::DispatchPhoneFixture {
protected:
    // Strangers that said hello, from `source`, one after another.
    void joinFrom(std::vector<std::unique_ptr<TestPhone>>& into, const QString& source, int count) {
        for (int i = 0; i < count; ++i) {
            into.push_back(std::make_unique<TestPhone>(source));
            // Accepted before the next one connects: their age is their order here.
            ASSERT_TRUE(into.back()->join(m_dispatch->port(), QStringLiteral("Stranger on %1").arg(source)));
        }
    }

    static QString address(int last) { return QStringLiteral("127.0.0.%1").arg(last); }
};

TEST_F(DispatchSlots, AnAddressHoldsTwoUnpairedPlacesAndANewcomerReplacesItsOldest) {
    ASSERT_EQ(Transport::maxUntrustedPerSource, 2);
    std::vector<std::unique_ptr<TestPhone>> strangers;
    joinFrom(strangers, address(2), 3);
    EXPECT_TRUE(strangers[0]->waitUntilDisconnected());
    testsupport::runEventLoopFor(200);
    EXPECT_TRUE(strangers[1]->isConnected());
    EXPECT_TRUE(strangers[2]->isConnected());

    // Another address has places of its own.
    TestPhone phone(address(3));
    EXPECT_EQ(pairPhone(phone, QStringLiteral("Anna's phone")).value("paired"), true);

    // The paired phone takes no place of its address: two strangers beside it.
    TestPhone sameHost(address(3));
    TestPhone sameHostAgain(address(3));
    ASSERT_TRUE(sameHost.join(m_dispatch->port(), QStringLiteral("Same host")));
    ASSERT_TRUE(sameHostAgain.join(m_dispatch->port(), QStringLiteral("Same host again")));
    phone.sendJson(command("status"));
    ASSERT_FALSE(phone.next(QStringLiteral("state")).isEmpty());
    EXPECT_TRUE(phone.isConnected());
    EXPECT_TRUE(sameHost.isConnected());
    EXPECT_TRUE(sameHostAgain.isConnected());
}

TEST_F(DispatchSlots, WhenEveryPlaceIsTakenTheAddressHoldingMostThenTheOneConnectingMostGivesWayWhateverItSent) {
    restartWith(Limits{.maxUntrusted = 6});
    // Two addresses hold two places each, two hold one; the first address had connected more
    // often than the second.
    std::vector<std::unique_ptr<TestPhone>> strangers;
    joinFrom(strangers, address(10), 1);
    TestPhone gone(address(11));
    ASSERT_TRUE(gone.join(m_dispatch->port(), QStringLiteral("Gone")));
    ASSERT_TRUE(gone.leave());
    joinFrom(strangers, address(11), 2);  // strangers 1, 2
    joinFrom(strangers, address(12), 2);  // strangers 3, 4
    joinFrom(strangers, address(13), 1);  // stranger 5
    // Each has asked to pair (a wrong code): that keeps no place.
    for (auto& stranger : strangers) {
        stranger->sendJson(pair(wrongCode()));
        ASSERT_FALSE(stranger->next(QStringLiteral("pair_result")).isEmpty());
    }
    const auto expectConnected = [&](std::initializer_list<size_t> dropped) {
        for (size_t i = 0; i < strangers.size(); ++i) {
            const bool kept = std::find(dropped.begin(), dropped.end(), i) == dropped.end();
            EXPECT_EQ(strangers[i]->isConnected(), kept) << i;
        }
    };

    // A newcomer that never asked to pair is taken: the oldest of the address that holds two
    // and connected most goes.
    TestPhone newcomer(address(100));
    ASSERT_TRUE(newcomer.join(m_dispatch->port(), QStringLiteral("Newcomer")));
    EXPECT_TRUE(strangers[1]->waitUntilDisconnected());
    testsupport::runEventLoopFor(200);
    expectConnected({1});
    // Then the other address that holds two, its oldest.
    TestPhone next(address(101));
    ASSERT_TRUE(next.join(m_dispatch->port(), QStringLiteral("Next")));
    EXPECT_TRUE(strangers[3]->waitUntilDisconnected());
    testsupport::runEventLoopFor(200);
    expectConnected({1, 3});
    // Every address holds one now: the one that connected most in the last minute goes.
    TestPhone last(address(102));
    ASSERT_TRUE(last.join(m_dispatch->port(), QStringLiteral("Last")));
    EXPECT_TRUE(strangers[2]->waitUntilDisconnected());
    testsupport::runEventLoopFor(200);
    expectConnected({1, 2, 3});
    // A minute later its connections count no more: the oldest of all goes.
    m_now += Limits{}.recentConnectsMs;
    TestPhone later(address(103));
    ASSERT_TRUE(later.join(m_dispatch->port(), QStringLiteral("Later")));
    EXPECT_TRUE(strangers[0]->waitUntilDisconnected());
    testsupport::runEventLoopFor(200);
    expectConnected({0, 1, 2, 3});
    EXPECT_TRUE(newcomer.isConnected());
    EXPECT_TRUE(next.isConnected());
    EXPECT_TRUE(last.isConnected());
    EXPECT_TRUE(later.isConnected());
}

struct WaitingPhoneCase {
    const char* name;
    int places;
    // What each stranger's connection sends: nothing (it holds its place bare), or a hello and
    // one wrong code.
    bool wrongCode;
};

class DispatchWaitingPhone : public DispatchSlots, public ::testing::WithParamInterface<WaitingPhoneCase> {};

TEST_P(DispatchWaitingPhone, APhoneThatWaitsBeforePairingKeepsItsPlaceAmongOneConnectionAddresses) {
    const WaitingPhoneCase& c = GetParam();
    restartWith(Limits{.maxUntrusted = c.places});
    const int addresses = 32;
    QByteArray says;
    if (c.wrongCode) {
        says = R"({"type":"hello","name":"Stranger"})" "\n" +
               QJsonDocument(pair(wrongCode())).toJson(QJsonDocument::Compact) + '\n';
    }
    // One connection from each address, back the moment it is dropped.
    std::vector<std::unique_ptr<dispatchtest::Reconnector>> strangers;
    for (int i = 0; i < addresses; ++i) {
        strangers.push_back(
            std::make_unique<dispatchtest::Reconnector>(m_dispatch->port(), address(10 + i).toLatin1(), says));
    }
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(strangers.begin(), strangers.end(), [](auto& s) { return s->handshakes() > 0; });
    }));
    const auto dropped = [&] {
        return std::accumulate(strangers.begin(), strangers.end(), 0,
                               [](int sum, auto& s) { return sum + s->dropped(); });
    };

    TestPhone phone(address(2));
    ASSERT_TRUE(phone.join(m_dispatch->port(), QStringLiteral("Anna's phone")));
    // The student types the code: two seconds, or until every stranger was dropped twice,
    // whichever comes first.
    const int droppedAtHello = dropped();
    QElapsedTimer typing;
    typing.start();
    (void)waitUntil([&] { return dropped() >= droppedAtHello + 2 * addresses || typing.elapsed() >= 2000; },
                    10'000);
    ASSERT_TRUE(phone.isConnected()) << "dropped while the code was typed; strangers dropped "
                                     << dropped() - droppedAtHello << " times";
    phone.sendJson(pair(m_dispatch->pairingCode()));
    if (c.wrongCode) {
        // The strangers' codes spent the computer-wide bound, so the phone's waits for a check.
        // The strangers go; ten minutes later the bound has room again, and another guess makes
        // the codes that wait be checked.
        strangers.clear();
        m_now += 10 * DispatchPairing::maxBackoffMs;
        TestPhone guesser(address(200));
        ASSERT_TRUE(guesser.join(m_dispatch->port(), QStringLiteral("Guesser")));
        guesser.sendJson(pair(wrongCode()));
    }
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
    EXPECT_TRUE(m_dispatch->isPaired());
    strangers.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Strangers, DispatchWaitingPhone,
    ::testing::Values(WaitingPhoneCase{"bare", Limits{}.maxUntrusted, false},
                      WaitingPhoneCase{"afterAWrongCode", Limits{}.maxUntrusted, true},
                      // As many places as addresses: every newcomer makes one free.
                      WaitingPhoneCase{"bareWithEveryPlaceTaken", 32, false},
                      WaitingPhoneCase{"afterAWrongCodeWithEveryPlaceTaken", 32, true}),
    testsupport::CaseName());

TEST_F(DispatchSlots, ASourceThatConnectsFasterThanItsAllowanceIsClosedAtTheAcceptAndOthersAreNot) {
    const Limits limits;
    // The countdown clock stands still: only the burst is there.
    std::vector<std::unique_ptr<TestPhone>> fast;
    for (int i = 0; i < limits.sourceConnectBurst; ++i) {
        fast.push_back(std::make_unique<TestPhone>(address(5)));
        ASSERT_TRUE(fast.back()->connectTo(m_dispatch->port())) << i;
        ASSERT_TRUE(fast.back()->leave());
    }
    TestPhone refused(address(5));
    EXPECT_FALSE(refused.connectTo(m_dispatch->port()));
    // Another address is taken, and pairs.
    TestPhone phone(address(6));
    EXPECT_EQ(pairPhone(phone, QStringLiteral("Anna's phone")).value("paired"), true);
    // A moment later the first address may connect again, once.
    m_now += limits.sourceConnectIntervalMs;
    TestPhone later(address(5));
    EXPECT_TRUE(later.connectTo(m_dispatch->port()));
    TestPhone tooSoon(address(5));
    EXPECT_FALSE(tooSoon.connectTo(m_dispatch->port()));
}

TEST_F(DispatchSlots, APhoneRetryingEveryTwoSecondsPairsWhileStrangersOnManyAddressesReconnectAtOnce) {
    // More strangers than places (as many as the last round's places, to spare threads): each is
    // dropped for a newcomer and at once comes back.
    restartWith(Limits{.maxUntrusted = 32});
    const QByteArray hello = R"({"type":"hello","name":"Stranger"})" "\n";
    std::vector<std::unique_ptr<dispatchtest::Reconnector>> strangers;
    const int sources = 32 / Transport::maxUntrustedPerSource + 4;
    for (int i = 0; i < sources; ++i) {
        for (int j = 0; j < Transport::maxUntrustedPerSource; ++j) {
            // Some never send a byte, as bare TCP holders do.
            strangers.push_back(std::make_unique<dispatchtest::Reconnector>(
                m_dispatch->port(), address(30 + i).toLatin1(), i % 4 == 3 ? QByteArray() : hello));
        }
    }
    const auto dropped = [&] {
        return std::accumulate(strangers.begin(), strangers.end(), 0,
                               [](int sum, auto& s) { return sum + s->dropped(); });
    };
    ASSERT_TRUE(waitUntil([&] { return dropped() > static_cast<int>(strangers.size()); }))
        << "the strangers never filled every place";

    // The phone app's own rhythm: a fresh connection, hello and code every 2 s until it is paired.
    const int droppedBefore = dropped();
    QElapsedTimer sinceFirstTry;
    sinceFirstTry.start();
    int tries = 0;
    std::unique_ptr<TestPhone> phone;
    bool paired = false;
    while (!paired && sinceFirstTry.elapsed() < 120'000) {
        const qint64 tryStarted = sinceFirstTry.elapsed();
        ++tries;
        phone = std::make_unique<TestPhone>(address(2));
        if (phone->join(m_dispatch->port(), QStringLiteral("Anna's phone"))) {
            phone->sendJson(pair(m_dispatch->pairingCode()));
            // The answer, unless the connection is dropped first.
            (void)waitUntil([&] { return phone->hasUnread() || !phone->isConnected(); });
            paired = phone->next(QStringLiteral("state"), 0).value("paired") == true;
        }
        if (!paired) testsupport::runEventLoopFor(int(tryStarted + 2000 - sinceFirstTry.elapsed()));
    }
    std::cout << "paired after " << tries << " tries, " << sinceFirstTry.elapsed() << " ms, while strangers were "
              << "dropped " << dropped() - droppedBefore << " times" << std::endl;
    ASSERT_TRUE(paired) << tries << " tries";
    EXPECT_TRUE(m_dispatch->isPaired());
    // The strangers kept coming back all along, and go on doing so; the paired phone stays.
    EXPECT_GT(dropped(), droppedBefore);
    const int droppedWhilePaired = dropped();
    ASSERT_TRUE(waitUntil([&] { return dropped() > droppedWhilePaired + 10; }));
    phone->sendJson(command("status"));
    EXPECT_EQ(phone->next(QStringLiteral("state")).value("paired"), true);
    strangers.clear();
}

}  // namespace
