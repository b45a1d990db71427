// Places for connections that are not the paired phone, counted per address and per group of
// addresses: strangers from many loopback addresses against the real service, and the keys an
// address counts under.
#include "CaseName.h"
#include "DispatchPhoneFixture.h"
#include "FakeNeighbourTable.h"
#include "TlsStranger.h"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <algorithm>
#include <iostream>
#include <numeric>
#include <vector>

#include <poll.h>
#include <unistd.h>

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

struct ComputerCase {
    const char* name;
    const char* first;
    const char* firstLink;  // as the neighbour table gives it; null: none known
    const char* second;
    const char* secondLink;
    bool sameGroup;
};

class DispatchComputerKey : public ::testing::TestWithParam<ComputerCase> {};

TEST_P(DispatchComputerKey, AddressesOfOneLinkLayerAddressAreOneGroupAndOthersKeepTheirOwn) {
    const ComputerCase& c = GetParam();
    const auto link = [](const char* mac) {
        return mac ? std::optional(platform::FirstHop{platform::FirstHop::Kind::linkLayer, QByteArray::fromHex(mac)})
                   : std::nullopt;
    };
    EXPECT_EQ(Transport::groupKey(QHostAddress(QString::fromLatin1(c.first)), link(c.firstLink)) ==
                  Transport::groupKey(QHostAddress(QString::fromLatin1(c.second)), link(c.secondLink)),
              c.sameGroup);
}

INSTANTIATE_TEST_SUITE_P(
    Computers, DispatchComputerKey,
    ::testing::Values(ComputerCase{"IPv4AndIPv6OfOneComputer", "192.168.1.20", "020000000001", "2001:db8:0:1::7",
                                   "020000000001", true},
                      ComputerCase{"twoIPv4OfOneComputer", "::ffff:192.168.1.20", "020000000001", "192.168.1.99",
                                   "020000000001", true},
                      ComputerCase{"oneSlash64TwoComputers", "2001:db8:0:1::1", "020000000001", "2001:db8:0:1::2",
                                   "020000000002", false},
                      // Not on the link, or not resolved: the address's own group.
                      ComputerCase{"oneComputerAndOneBehindARouter", "2001:db8:0:1::1", "020000000001",
                                   "2001:db8:0:1::2", nullptr, false},
                      ComputerCase{"bothBehindARouter", "2001:db8:0:1::1", nullptr, "2001:db8:0:1::2", nullptr,
                                   true}),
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

    // Whether a new connection from `source` is taken: its TLS handshake finishes.
    bool taken(const QString& source) {
        TestPhone phone(source);
        return phone.connectTo(m_dispatch->port());
    }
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

TEST_F(DispatchSlots, WhenEveryPlaceIsTakenTheLongestPastItsTimeToPairGivesWayAndAPhoneWithinItNever) {
    const Limits limits;
    restartWith(Limits{.maxUntrusted = 6});
    std::vector<std::unique_ptr<TestPhone>> strangers;
    joinFrom(strangers, address(10), 1);  // 0
    joinFrom(strangers, address(11), 2);  // 1, 2: an address holding two
    m_now += 1000;
    joinFrom(strangers, address(12), 1);  // 3: its hello a second later
    // The phone had tried again and again before; now it says hello, and the student types.
    for (int i = 0; i < 5; ++i) {
        TestPhone earlier(address(2));
        ASSERT_TRUE(earlier.join(m_dispatch->port(), QStringLiteral("Anna's phone"))) << i;
        ASSERT_TRUE(earlier.leave());
        m_now += limits.sourceConnectIntervalMs;
    }
    TestPhone phone(address(2));
    ASSERT_TRUE(phone.join(m_dispatch->port(), QStringLiteral("Anna's phone")));
    joinFrom(strangers, address(13), 1);  // 4: with the phone
    // Every place is taken; the first four have had their time to send "pair", the phone and the
    // last stranger are inside theirs. Whatever each sent does not count.
    for (size_t i = 0; i < 3; ++i) strangers[i]->sendJson(pair(wrongCode()));
    m_now += limits.pairGraceMs - 5000;
    const auto expectConnected = [&](std::initializer_list<size_t> dropped) {
        for (size_t i = 0; i < strangers.size(); ++i) {
            const bool kept = std::find(dropped.begin(), dropped.end(), i) == dropped.end();
            EXPECT_EQ(strangers[i]->isConnected(), kept) << i;
        }
        EXPECT_TRUE(phone.isConnected());
    };
    // Each newcomer from another address takes the place of the one longest past its time: of
    // the address holding two first, then the oldest.
    std::vector<std::unique_ptr<TestPhone>> newcomers;
    for (const size_t next : {size_t(1), size_t(0), size_t(2), size_t(3)}) {
        joinFrom(newcomers, address(100 + int(newcomers.size())), 1);
        EXPECT_TRUE(strangers[next]->waitUntilDisconnected()) << next;
    }
    testsupport::runEventLoopFor(200);
    expectConnected({0, 1, 2, 3});
    // Nobody left has had that time: the next newcomer finds no place.
    TestPhone refused(address(110));
    EXPECT_FALSE(refused.join(m_dispatch->port(), QStringLiteral("Newcomer")));
    expectConnected({0, 1, 2, 3});
    for (auto& newcomer : newcomers) EXPECT_TRUE(newcomer->isConnected());
    phone.sendJson(pair(m_dispatch->pairingCode()));
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
}

// A computer's connections by the link-layer address the neighbour table gives its addresses.
class DispatchPatientPhone : public DispatchSlots {
protected:
    static constexpr const char* strangerComputer = "\x02\x00\x00\x00\x00\x01";

    // The service again, the addresses 127.0.2.x on one computer, and `also` with them.
    void startWithOneComputer(Limits limits, const QStringList& also = {}) {
        auto table = std::make_unique<testsupport::FakeNeighbourTable>();
        for (int i = 1; i <= 20; ++i) table->add(QStringLiteral("127.0.2.%1").arg(i), strangerComputer);
        for (const QString& address : also) table->add(address, strangerComputer);
        m_neighbours = std::move(table);
        restartWith(limits);
    }

    // The computer-wide bound on wrong codes spent, by one wrong code from each of as many
    // addresses as may come at once.
    void spendTheBound() {
        for (int i = 0; i < DispatchPairing::checkBurst; ++i) {
            TestPhone guesser(QStringLiteral("127.0.1.%1").arg(10 + i));
            ASSERT_TRUE(guesser.join(m_dispatch->port(), QStringLiteral("Guesser")));
            guesser.sendJson(pair(wrongCode()));
            ASSERT_FALSE(guesser.next(QStringLiteral("pair_result")).isEmpty()) << i;
            ASSERT_TRUE(guesser.leave());
        }
        ASSERT_TRUE(m_dispatch->checksResumeAt().has_value());
    }

    // A connection from `source` that starts its TLS handshake and never says hello; once it has
    // the computer's answer, the computer has taken it (and made room for it).
    int bare(const QString& source) {
        const int fd = dispatchtest::connectFrom(source.toLatin1(), m_dispatch->port(), 1000);
        const QByteArray hello = dispatchtest::clientHello();
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, hello.constData(), size_t(hello.size())), hello.size());
        EXPECT_TRUE(waitUntil([fd] {
            pollfd readable{fd, POLLIN, 0};
            return ::poll(&readable, 1, 0) > 0;
        }));
        return fd;
    }

    // The next check of a code that waits comes due.
    void nextCheck() {
        m_now += DispatchPairing::checkIntervalMs;
        for (DispatchPairing* pairing : m_dispatch->findChildren<DispatchPairing*>()) emit pairing->checksDue();
    }
};

TEST_F(DispatchPatientPhone, AConnectionWhoseCodeWaitsIsNotEndedForANewcomerOfAComputerHoldingMore) {
    startWithOneComputer(Limits{.maxUntrusted = 4});
    spendTheBound();
    TestPhone phone(address(2));
    ASSERT_TRUE(phone.join(m_dispatch->port(), QStringLiteral("Anna's phone")));
    phone.sendJson(pair(m_dispatch->pairingCode()));
    ASSERT_TRUE(waitUntil([&] { return m_dispatch->waitingCodeCount() == 1; }));
    m_now += Limits{}.pairGraceMs;
    // One computer takes every other place, then comes again: it holds more than the phone's.
    std::vector<int> held;
    for (int i = 1; i <= 4; ++i) held.push_back(bare(QStringLiteral("127.0.2.%1").arg(i)));
    nextCheck();
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
    for (const int fd : held) ::close(fd);
}

TEST_F(DispatchPatientPhone, APhoneWhoseConnectionTheAppEndedIsCheckedOnceItIsBackAfterItsTurnCame) {
    // Behind one repeater with the stranger: one computer, three places.
    const QString phoneAddress = QStringLiteral("127.0.3.2");
    startWithOneComputer(Limits{.maxUntrustedPerGroup = 3}, {phoneAddress});
    spendTheBound();
    TestPhone phone(phoneAddress);
    ASSERT_TRUE(phone.join(m_dispatch->port(), QStringLiteral("Anna's phone")));
    phone.sendJson(pair(m_dispatch->pairingCode()));
    ASSERT_TRUE(waitUntil([&] { return m_dispatch->waitingCodeCount() == 1; }));
    std::vector<std::unique_ptr<TestPhone>> stranger;
    joinFrom(stranger, QStringLiteral("127.0.2.1"), 1);
    joinFrom(stranger, QStringLiteral("127.0.2.2"), 1);
    // Their codes wait after the phone's, in this order.
    for (int i = 0; i < 2; ++i) {
        stranger[size_t(i)]->sendJson(pair(wrongCode()));
        ASSERT_TRUE(waitUntil([&] { return m_dispatch->waitingCodeCount() == 2 + i; }));
    }
    m_now += Limits{}.pairGraceMs;
    // A newcomer of the computer ends the connection whose hello came first: the phone's.
    const int newcomer = bare(QStringLiteral("127.0.2.3"));
    ASSERT_TRUE(phone.waitUntilDisconnected());
    // Its turn comes with nobody there: the check is spent on its place, and the stranger's
    // codes wait on.
    nextCheck();
    // The phone tries again: its code is checked at once, ahead of the stranger's.
    ::close(newcomer);
    TestPhone again(phoneAddress);
    ASSERT_TRUE(again.join(m_dispatch->port(), QStringLiteral("Anna's phone")));
    again.sendJson(pair(m_dispatch->pairingCode()));
    EXPECT_EQ(again.next(QStringLiteral("state")).value("paired"), true);
    for (auto& s : stranger) {
        EXPECT_EQ(s->next(QStringLiteral("pair_result")).value("detail"),
                  QStringLiteral("This Mac is already paired. Unpair it before connecting another phone."));
    }
}

struct HandshakeOrderCase {
    const char* name;
    int phoneTriesBefore;  // handshakes the phone's address made before, in the last few seconds
};

class DispatchHandshakeOrder : public DispatchSlots,
                               public ::testing::WithParamInterface<HandshakeOrderCase> {};

TEST_P(DispatchHandshakeOrder, TurnsGoInTheOrderConnectionsCameAnAddressesSecondAfterEveryFirst) {
    const int turns = 2;
    const int triesBefore = GetParam().phoneTriesBefore;
    // After the phone's tries, two more handshakes, then none for an hour: the two that start
    // are the first turns.
    restartWith(Limits{
        .handshakeMs = 600'000, .handshakeIntervalMs = 3'600'000, .handshakeBurst = triesBefore + turns});
    for (int i = 0; i < triesBefore; ++i) {
        TestPhone earlier(address(2));
        ASSERT_TRUE(earlier.join(m_dispatch->port(), QStringLiteral("Anna's phone"))) << i;
        ASSERT_TRUE(earlier.leave());
        m_now += Limits{}.sourceConnectIntervalMs;
    }
    // Connections in the order they come, each with its TLS hello, all waiting with the kernel
    // until the computer's event loop takes them: two of one address, the phone, then strangers.
    const struct {
        QByteArray source;
        bool turn;
    } arrivals[] = {{"127.0.0.10", true},
                    {"127.0.0.10", false},
                    {"127.0.0.2", true},
                    {"127.0.0.11", false},
                    {"127.0.0.12", false}};
    const QByteArray hello = dispatchtest::clientHello();
    std::vector<int> sockets;
    for (const auto& arrival : arrivals) {
        sockets.push_back(dispatchtest::connectFrom(arrival.source, m_dispatch->port(), 1000));
        ASSERT_GE(sockets.back(), 0);
        ASSERT_EQ(::write(sockets.back(), hello.constData(), size_t(hello.size())), hello.size());
    }
    // A connection whose handshake started has the computer's answer to read.
    const auto answered = [](int socket) {
        pollfd readable{socket, POLLIN, 0};
        return poll(&readable, 1, 0) > 0;
    };
    EXPECT_TRUE(waitUntil([&] { return std::count_if(sockets.begin(), sockets.end(), answered) == turns; }));
    for (size_t i = 0; i < sockets.size(); ++i) EXPECT_EQ(answered(sockets[i]), arrivals[i].turn) << i;
    for (const int socket : sockets) ::close(socket);
}

INSTANTIATE_TEST_SUITE_P(Phones, DispatchHandshakeOrder,
                         ::testing::Values(HandshakeOrderCase{"firstTry", 0},
                                           HandshakeOrderCase{"afterADozenTries", 12}),
                         testsupport::CaseName());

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
    // They have held their places for the time they had to send "pair".
    m_now += Limits{}.pairGraceMs;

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
    EXPECT_FALSE(taken(address(5)));
    // Another address is taken, and pairs.
    TestPhone phone(address(6));
    EXPECT_EQ(pairPhone(phone, QStringLiteral("Anna's phone")).value("paired"), true);
    // A moment later the first address may connect again, once.
    m_now += limits.sourceConnectIntervalMs;
    EXPECT_TRUE(taken(address(5)));
    EXPECT_FALSE(taken(address(5)));
}

// The kernel's tables as the fixture's, except that 127.0.7.0/24 comes over one tunnel.
class OneTunnel final : public platform::NeighbourTable {
public:
    std::optional<platform::FirstHop> firstHopOf(const QHostAddress& peer) override {
        bool isIPv4 = false;
        const quint32 v4 = peer.toIPv4Address(&isIPv4);  // a dual-stack listener's ::ffff:a.b.c.d too
        if (isIPv4 && QHostAddress(v4).isInSubnet(QHostAddress(QStringLiteral("127.0.7.0")), 24))
            return platform::FirstHop{platform::FirstHop::Kind::pointToPoint, "tun-test"};
        return m_others.firstHopOf(peer);
    }

private:
    dispatchtest::LoopbackAsComputers m_others;
};

// A stranger has taken what the phone's tunnel may open and tries again from its addresses ahead
// of the phone each time: the phone, turned away once, gets the tunnel's next connection.
TEST_F(DispatchSlots, ThePhoneTurnedAwayAtItsTunnelsLimitGetsTheTunnelsNextConnectionBeforeTheStranger) {
    const Limits limits;
    m_neighbours = std::make_unique<OneTunnel>();
    restartWith(limits);
    const auto tunnel = [](int last) { return QStringLiteral("127.0.7.%1").arg(last); };
    // The clock stands still: the stranger spends the tunnel's burst, each address its own.
    for (int i = 0; i < limits.groupConnectBurst; ++i) {
        TestPhone stranger(tunnel(10 + i / limits.sourceConnectBurst));
        ASSERT_TRUE(stranger.connectTo(m_dispatch->port())) << i;
        ASSERT_TRUE(stranger.leave());
    }
    EXPECT_FALSE(taken(tunnel(2)));
    EXPECT_FALSE(taken(tunnel(50)));

    // The tunnel's next connection: the stranger asks first, from the address turned away after
    // the phone's and from a fresh one; both are turned away, the phone is taken and pairs.
    m_now += limits.groupConnectIntervalMs;
    EXPECT_FALSE(taken(tunnel(50)));
    EXPECT_FALSE(taken(tunnel(51)));
    TestPhone phone(tunnel(2));
    EXPECT_EQ(pairPhone(phone, QStringLiteral("Anna's phone")).value("paired"), true);
    // The stranger's address that waited longest comes next.
    m_now += limits.groupConnectIntervalMs;
    EXPECT_FALSE(taken(tunnel(51)));
    EXPECT_TRUE(taken(tunnel(50)));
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
