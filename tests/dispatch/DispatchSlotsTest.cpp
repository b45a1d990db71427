// Places for connections that are not the paired phone, counted per source address: strangers
// from many loopback addresses against the real service, and the key an address counts under.
#include "CaseName.h"
#include "DispatchPhoneFixture.h"
#include "TlsStranger.h"

#include <QElapsedTimer>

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
    bool same;
};

class DispatchSourceKey : public ::testing::TestWithParam<SourceCase> {};

TEST_P(DispatchSourceKey, CountsAnIPv4AddressAndAnIPv6Slash64AsOneSource) {
    const QHostAddress first(QString::fromLatin1(GetParam().first));
    const QHostAddress second(QString::fromLatin1(GetParam().second));
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(Transport::sourceKey(first) == Transport::sourceKey(second), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, DispatchSourceKey,
    ::testing::Values(SourceCase{"sameIPv4", "192.168.1.20", "192.168.1.20", true},
                      SourceCase{"otherIPv4", "192.168.1.20", "192.168.1.21", false},
                      // A dual-stack listener reports IPv4 peers in their mapped form.
                      SourceCase{"mappedIPv4", "::ffff:192.168.1.20", "192.168.1.20", true},
                      SourceCase{"mappedOtherIPv4", "::ffff:192.168.1.21", "192.168.1.20", false},
                      SourceCase{"sameSlash64", "2001:db8:0:1::1", "2001:db8:0:1:ffff:ffff:ffff:ffff", true},
                      SourceCase{"otherSlash64", "2001:db8:0:1::1", "2001:db8:0:2::1", false},
                      SourceCase{"IPv6NotIPv4", "::1", "127.0.0.1", false}),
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

TEST_F(DispatchSlots, WhenEveryPlaceIsTakenTheAddressHoldingMostGivesUpItsOldestThatNeverAskedToPair) {
    // One address with one place, then addresses with two each, until every place is taken.
    std::vector<std::unique_ptr<TestPhone>> strangers;
    joinFrom(strangers, address(10), 1);
    for (int i = 11; static_cast<int>(strangers.size()) < Transport::maxUntrustedConnections; ++i) {
        joinFrom(strangers, address(i),
                 std::min<int>(Transport::maxUntrustedPerSource,
                               Transport::maxUntrustedConnections - static_cast<int>(strangers.size())));
    }
    testsupport::runEventLoopFor(200);
    ASSERT_TRUE(std::all_of(strangers.begin(), strangers.end(), [](auto& s) { return s->isConnected(); }));

    // The newcomer is taken; the oldest of an address holding two goes, not the oldest of all.
    TestPhone newcomer(address(100));
    ASSERT_TRUE(newcomer.join(m_dispatch->port(), QStringLiteral("Newcomer")));
    EXPECT_TRUE(strangers[1]->waitUntilDisconnected());
    testsupport::runEventLoopFor(200);
    EXPECT_TRUE(newcomer.isConnected());
    for (size_t i = 0; i < strangers.size(); ++i) {
        if (i != 1) {
            EXPECT_TRUE(strangers[i]->isConnected()) << i;
        }
    }

    // One that asked to pair (with a wrong code) is kept ahead of a younger one that never did.
    strangers[3]->sendJson(pair(wrongCode()));
    ASSERT_FALSE(strangers[3]->next(QStringLiteral("pair_result")).isEmpty());
    TestPhone last(address(101));
    ASSERT_TRUE(last.join(m_dispatch->port(), QStringLiteral("Last")));
    EXPECT_TRUE(strangers[4]->waitUntilDisconnected());
    testsupport::runEventLoopFor(200);
    for (size_t i = 0; i < strangers.size(); ++i) {
        if (i != 1 && i != 4) {
            EXPECT_TRUE(strangers[i]->isConnected()) << i;
        }
    }
    EXPECT_TRUE(newcomer.isConnected());
    EXPECT_TRUE(last.isConnected());
}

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
    // More strangers than places: each is dropped for a newcomer and at once comes back.
    const QByteArray hello = R"({"type":"hello","name":"Stranger"})" "\n";
    std::vector<std::unique_ptr<dispatchtest::Reconnector>> strangers;
    const int sources = Transport::maxUntrustedConnections / Transport::maxUntrustedPerSource + 4;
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
