// Computers told apart by the link-layer address their packets come from, each computer a
// network namespace of its own behind a veth of its own on one bridge: a router's networks,
// devices behind one repeater, a phone's several addresses, a large neighbour table. The
// computer-wide bound on wrong codes is spent first, so codes wait for checks, and the test's
// clock brings each check due. Skipped where no namespace can be made.
#include "CaseName.h"
#include "DispatchPhoneFixture.h"
#include "IsolatedNetwork.h"
#include "TlsStranger.h"

#include <QSignalSpy>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

using dispatchtest::IsolatedNetwork;
using dispatchtest::TestPhone;
using testsupport::waitUntil;
using Limits = platform::DispatchTransport::Limits;

const QString didNotMatch = QStringLiteral("Pairing code did not match.");
const QString alreadyPaired = QStringLiteral("This Mac is already paired. Unpair it before connecting another phone.");

class DispatchLinkLayer : public dispatchtest::DispatchPhoneFixture {
protected:
    // A connection from `from` (an address of the network's far side) that says hello.
    std::unique_ptr<TestPhone> joinFrom(const IsolatedNetwork& network, const QString& from, const QString& name) {
        auto phone = std::make_unique<TestPhone>();
        const int fd = network.connectFromInside(m_dispatch->port(), from);
        if (fd < 0 || !phone->adopt(fd)) return nullptr;
        phone->sendJson({{"type", "hello"}, {"name", name}});
        return phone;
    }

    // The computer-wide bound on wrong codes spent from loopback addresses, two wrong codes each,
    // so codes wait for checks and each of those groups counts two wrong codes since the draw.
    void spendTheBound() {
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < DispatchPairing::checkBurst / 2; ++i) {
                TestPhone guesser(QStringLiteral("127.0.1.%1").arg(10 + i));
                ASSERT_TRUE(guesser.join(m_dispatch->port(), QStringLiteral("Guesser")));
                guesser.sendJson(pair(wrongCode()));
                ASSERT_EQ(guesser.next(QStringLiteral("pair_result")).value("detail"), didNotMatch) << i;
                ASSERT_TRUE(guesser.leave());
            }
            m_now += DispatchPairing::backoffAfter(1);
        }
        ASSERT_TRUE(m_dispatch->checksResumeAt().has_value());
    }

    // Sends `code` and waits until the computer has taken it: it waits for its check (the count
    // of codes that wait grew) or it is answered.
    [[nodiscard]] bool sendCode(TestPhone& phone, const QString& code) {
        const int waiting = m_dispatch->waitingCodeCount();
        phone.sendJson(pair(code));
        return waitUntil([&] { return phone.hasUnread() || m_dispatch->waitingCodeCount() > waiting; });
    }

    // What the computer's timer does when a check is due.
    void checksDue() {
        for (DispatchPairing* pairing : m_dispatch->findChildren<DispatchPairing*>()) emit pairing->checksDue();
    }

    // The next check of a code that waits comes due on the computer's clock.
    void nextCheck() {
        m_now += DispatchPairing::checkIntervalMs;
        checksDue();
    }

    // Connections from `from`, round its addresses, that start their TLS handshake and never say
    // hello; each is answered (so taken, and room was made for it) or closed at its accept.
    std::vector<int> fill(const IsolatedNetwork& network, const QStringList& from, int count) {
        const QByteArray hello = dispatchtest::clientHello();
        std::vector<int> open;
        for (int i = 0; i < count; ++i) {
            const int fd = network.connectFromInside(m_dispatch->port(), from[i % from.size()], 1000);
            if (fd < 0) continue;
            if (::write(fd, hello.constData(), size_t(hello.size())) != hello.size()) {
                ::close(fd);
                continue;
            }
            open.push_back(fd);
            (void)waitUntil([fd] {
                pollfd readable{fd, POLLIN, 0};
                return ::poll(&readable, 1, 0) > 0;
            });
        }
        return open;
    }
};

// A computer that routes networks of its own to this one (it sends router advertisements, say):
// a wrong code from each of eight of its /64s waits, and so does the phone's right code, from a
// computer of its own, sent after them. The router is one computer: once one of its codes has
// been answered, it has more wrong codes than the phone, whose code goes next. Counted by their
// /64s, eight groups without a wrong code, the phone waited for every one.
TEST_F(DispatchLinkLayer, APeerBehindARouterCountsAsTheRouterWhateverPrefixesItSendsFrom) {
    IsolatedNetwork network(1);
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace: " << network.error().toStdString();
    const QStringList routed = network.routeNetworks(Limits{}.maxUntrustedPerGroup);
    ASSERT_EQ(routed.size(), Limits{}.maxUntrustedPerGroup) << network.error().toStdString();
    spendTheBound();
    std::vector<std::unique_ptr<TestPhone>> stranger;
    for (const QString& from : routed) {
        stranger.push_back(joinFrom(network, from, QStringLiteral("Stranger")));
        ASSERT_TRUE(stranger.back()) << from.toStdString();
        ASSERT_TRUE(sendCode(*stranger.back(), wrongCode()));
    }
    auto phone = joinFrom(network, network.ipv6Hosts()[0], QStringLiteral("Anna's phone"));
    ASSERT_TRUE(phone);
    ASSERT_TRUE(sendCode(*phone, m_dispatch->pairingCode()));
    ASSERT_EQ(m_dispatch->waitingCodeCount(), int(routed.size()) + 1);
    // The router's first code, then the phone's.
    nextCheck();
    EXPECT_EQ(stranger[0]->next(QStringLiteral("pair_result")).value("detail"), didNotMatch);
    nextCheck();
    ASSERT_EQ(phone->next(QStringLiteral("state")).value("paired"), true);
    for (size_t i = 1; i < stranger.size(); ++i) {
        EXPECT_EQ(stranger[i]->next(QStringLiteral("pair_result")).value("detail"), alreadyPaired) << i;
    }
}

// Behind one repeater with a stranger: one computer. The stranger keeps a wrong code waiting from
// each of three addresses and, with the phone's code waiting behind them, fills the computer's
// places with bare connections just before each check, so the app ends every connection that
// said hello, the phone's too; each comes back a second later, on a new connection. Besides, after
// each filling a fresh address of the stranger's sends a code. A place whose connection the app
// ended spends its check at its turn and is checked once its address is back: the phone pairs at
// the check after the stranger's three codes, and no other address of the computer takes its
// place meanwhile.
TEST_F(DispatchLinkLayer, APhoneBehindARepeaterWithAStrangerIsCheckedInItsTurnWhileTheStrangerEndsItsConnectionBeforeEachCheck) {
    const int strangerAddresses = 3;
    const int checks = 3 * strangerAddresses + 3;
    const int places = Limits{}.maxUntrustedPerGroup;
    IsolatedNetwork network(1 + strangerAddresses + places + checks, 0, IsolatedNetwork::Computers::oneComputer);
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace: " << network.error().toStdString();
    const QStringList hosts = network.ipv6Hosts();
    const QString phoneAddress = hosts[0];
    const QStringList strangerFrom = hosts.mid(1, strangerAddresses);
    // The filling comes from addresses of its own, one connection each.
    const QStringList fillFrom = hosts.mid(1 + strangerAddresses, places);
    const QStringList thiefFrom = hosts.mid(1 + strangerAddresses + places);
    spendTheBound();

    struct Guesser {
        QString from;
        std::unique_ptr<TestPhone> phone;
        int answered = 0;
    };
    std::vector<Guesser> stranger;
    for (const QString& from : strangerFrom) {
        stranger.push_back({from, joinFrom(network, from, QStringLiteral("Stranger"))});
        ASSERT_TRUE(stranger.back().phone);
        ASSERT_TRUE(sendCode(*stranger.back().phone, wrongCode()));
    }
    auto phone = joinFrom(network, phoneAddress, QStringLiteral("Anna's phone"));
    ASSERT_TRUE(phone);
    ASSERT_TRUE(sendCode(*phone, m_dispatch->pairingCode()));
    ASSERT_EQ(m_dispatch->waitingCodeCount(), strangerAddresses + 1);

    std::optional<int> pairedAt;
    std::vector<std::unique_ptr<TestPhone>> thieves;
    int phoneConnectionsEnded = 0;
    for (int check = 1; check <= checks && !pairedAt; ++check) {
        // Every connection has had its time to send "pair": the filling ends them all.
        m_now += DispatchPairing::checkIntervalMs - 1000;
        const std::vector<int> filled = fill(network, fillFrom, places);
        ASSERT_TRUE(phone->waitUntilDisconnected()) << check;
        ++phoneConnectionsEnded;
        thieves.push_back(joinFrom(network, thiefFrom[check - 1], QStringLiteral("Stranger")));
        ASSERT_TRUE(thieves.back()) << check;
        // A guess of its own: the same code as a place's would show it is the one that sent it.
        ASSERT_TRUE(sendCode(*thieves.back(), otherWrongCode())) << check;
        m_now += 1000;
        checksDue();
        for (const int fd : filled) ::close(fd);
        // A second later, everybody is back: the stranger's addresses with their codes (the one
        // answered with its next), and the phone with the right one.
        m_now += 1000;
        for (Guesser& g : stranger) {
            if (g.phone && g.phone->hasUnread()) {
                g.answered += g.phone->next(QStringLiteral("pair_result"), 0).value("detail") == didNotMatch ? 1 : 0;
            }
            if (!g.phone || !g.phone->isConnected()) g.phone = joinFrom(network, g.from, QStringLiteral("Stranger"));
            ASSERT_TRUE(g.phone) << check;
            ASSERT_TRUE(sendCode(*g.phone, wrongCode())) << check;
            if (g.phone->hasUnread()) {
                g.answered += g.phone->next(QStringLiteral("pair_result"), 0).value("detail") == didNotMatch ? 1 : 0;
            }
        }
        phone = joinFrom(network, phoneAddress, QStringLiteral("Anna's phone"));
        ASSERT_TRUE(phone) << check;
        ASSERT_TRUE(sendCode(*phone, m_dispatch->pairingCode())) << check;
        if (phone->hasUnread()) {
            ASSERT_EQ(phone->next(QStringLiteral("state"), 0).value("paired"), true) << check;
            pairedAt = check;
        }
    }
    ASSERT_TRUE(pairedAt.has_value()) << "not paired in " << checks << " checks, its connection ended "
                                      << phoneConnectionsEnded << " times";
    // One check for each of the stranger's codes that came before the phone's, then the phone's.
    EXPECT_EQ(*pairedAt, strangerAddresses + 1);
    int answered = 0;
    for (const Guesser& g : stranger) answered += g.answered;
    EXPECT_EQ(answered, strangerAddresses);
    for (auto& thief : thieves) EXPECT_FALSE(thief->hasUnread() && thief->inbox().constFirst().value("detail") == didNotMatch);
}

// The phone and a stranger behind one repeater that answers for both with its own link-layer
// address (proxy ARP): one computer here. The stranger keeps wrong codes waiting before and after
// the phone's right one; the phone's connection ends, and before it is back, the stranger sends a
// wrong code from a spare address. The phone's place stays the phone's: it is checked after the
// one code that came before it, and the spare's waits after the rest.
TEST_F(DispatchLinkLayer, AStrangerBehindThePhonesRepeaterNeverTakesThePlaceKeptForThePhone) {
    IsolatedNetwork network(0, 5, IsolatedNetwork::Computers::behindOneRepeater);
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace: " << network.error().toStdString();
    const QStringList hosts = network.ipv4Hosts();
    const QString phoneAddress = hosts[0];
    spendTheBound();
    const auto strangerCode = [&](const QString& from) {
        auto stranger = joinFrom(network, from, QStringLiteral("Stranger"));
        EXPECT_TRUE(stranger && sendCode(*stranger, wrongCode())) << from.toStdString();
        return stranger;
    };
    auto before = strangerCode(hosts[1]);
    auto phone = joinFrom(network, phoneAddress, QStringLiteral("Anna's phone"));
    ASSERT_TRUE(phone);
    ASSERT_TRUE(sendCode(*phone, m_dispatch->pairingCode()));
    auto after = strangerCode(hosts[2]);
    auto later = strangerCode(hosts[3]);
    ASSERT_TRUE(before && after && later);
    ASSERT_EQ(m_dispatch->waitingCodeCount(), 4);
    ASSERT_TRUE(phone->leave());
    ASSERT_TRUE(waitUntil([&] { return m_dispatch->waitingCodeCount() == 3; }));
    auto spare = strangerCode(hosts[4]);
    ASSERT_TRUE(spare);
    phone = joinFrom(network, phoneAddress, QStringLiteral("Anna's phone"));
    ASSERT_TRUE(phone);
    ASSERT_TRUE(sendCode(*phone, m_dispatch->pairingCode()));
    nextCheck();
    EXPECT_EQ(before->next(QStringLiteral("pair_result")).value("detail"), didNotMatch);
    nextCheck();
    EXPECT_EQ(phone->next(QStringLiteral("state")).value("paired"), true);
    EXPECT_EQ(after->next(QStringLiteral("pair_result")).value("detail"), alreadyPaired);
    EXPECT_EQ(later->next(QStringLiteral("pair_result")).value("detail"), alreadyPaired);
    EXPECT_EQ(spare->next(QStringLiteral("pair_result")).value("detail"), alreadyPaired);
}

struct OneComputerCase {
    const char* name;
    bool overATunnel;  // else from addresses of this computer itself
    int pairedAtCheck;
};

class DispatchComputerWithoutLinkLayerAddress : public DispatchLinkLayer,
                                                public ::testing::WithParamInterface<OneComputerCase> {};

// A computer whose packets carry no link-layer address keeps a wrong code waiting from each of
// eight addresses, then the phone, a computer on the link, sends the right code. Over a tunnel the
// stranger is the tunnel; on this computer, this computer (here also the one that spent the bound,
// from addresses of its own, so its codes all wait behind the phone's). Counted by address, the
// phone waited for all eight.
TEST_P(DispatchComputerWithoutLinkLayerAddress, IsOneComputerWhateverAddressesItSendsFrom) {
    const OneComputerCase& c = GetParam();
    IsolatedNetwork network(1);
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace: " << network.error().toStdString();
    const int addresses = Limits{}.maxUntrustedPerGroup;
    QStringList from;
    if (c.overATunnel) {
        from = network.tunnelHosts(addresses);
        ASSERT_EQ(from.size(), addresses) << network.error().toStdString();
    } else {
        // The kernel's own answer for this computer's addresses.
        m_neighbours = platform::makeNetlinkNeighbourTable();
        restartWith(Limits{});
        for (int i = 0; i < addresses; ++i) from.append(QStringLiteral("127.0.9.%1").arg(i + 1));
    }
    spendTheBound();
    std::vector<std::unique_ptr<TestPhone>> stranger;
    for (const QString& address : std::as_const(from)) {
        if (c.overATunnel) {
            stranger.push_back(joinFrom(network, address, QStringLiteral("Stranger")));
        } else {
            stranger.push_back(std::make_unique<TestPhone>(address));
            if (!stranger.back()->join(m_dispatch->port(), QStringLiteral("Stranger"))) stranger.back().reset();
        }
        ASSERT_TRUE(stranger.back()) << address.toStdString();
        ASSERT_TRUE(sendCode(*stranger.back(), wrongCode())) << address.toStdString();
    }
    auto phone = joinFrom(network, network.ipv6Hosts()[0], QStringLiteral("Anna's phone"));
    ASSERT_TRUE(phone);
    ASSERT_TRUE(sendCode(*phone, m_dispatch->pairingCode()));
    ASSERT_EQ(m_dispatch->waitingCodeCount(), addresses + 1);
    for (int check = 1; check < c.pairedAtCheck; ++check) {
        nextCheck();
        EXPECT_EQ(stranger[size_t(check - 1)]->next(QStringLiteral("pair_result")).value("detail"), didNotMatch);
    }
    nextCheck();
    ASSERT_EQ(phone->next(QStringLiteral("state")).value("paired"), true);
    for (size_t i = size_t(c.pairedAtCheck - 1); i < stranger.size(); ++i) {
        EXPECT_EQ(stranger[i]->next(QStringLiteral("pair_result")).value("detail"), alreadyPaired) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Computers, DispatchComputerWithoutLinkLayerAddress,
                         ::testing::Values(OneComputerCase{"overATunnel", true, 2},
                                           OneComputerCase{"onThisComputer", false, 1}),
                         testsupport::CaseName());

struct RetryCase {
    const char* name;
    bool firstOnIPv6;
    bool retryOnNewIPv6;  // else the other family
};

class DispatchRetryFromAnotherAddress : public DispatchLinkLayer, public ::testing::WithParamInterface<RetryCase> {};

// The phone's code waits between strangers' codes (loopback addresses, each a group of its own
// without a wrong code, as the phone's); its connection ends and it tries again from another of
// its addresses. Its place follows its link-layer address: it is checked after the code that came
// before it, ahead of those that came after it.
TEST_P(DispatchRetryFromAnotherAddress, APhoneRetryingFromAnotherOfItsAddressesKeepsItsTurn) {
    const RetryCase& c = GetParam();
    IsolatedNetwork network(1, 1);
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace: " << network.error().toStdString();
    const QString first = c.firstOnIPv6 ? network.ipv6Hosts()[0] : network.ipv4Hosts()[0];
    const QString retry = c.retryOnNewIPv6 ? network.addIPv6To(network.ipv6Hosts()[0])
                          : c.firstOnIPv6  ? network.ipv4Hosts()[0]
                                           : network.ipv6Hosts()[0];
    ASSERT_FALSE(retry.isEmpty()) << network.error().toStdString();
    spendTheBound();
    std::vector<std::unique_ptr<TestPhone>> stranger;
    const auto strangerCode = [&] {
        stranger.push_back(std::make_unique<TestPhone>(QStringLiteral("127.0.5.%1").arg(stranger.size() + 1)));
        ASSERT_TRUE(stranger.back()->join(m_dispatch->port(), QStringLiteral("Stranger")));
        ASSERT_TRUE(sendCode(*stranger.back(), wrongCode()));
    };
    strangerCode();
    auto phone = joinFrom(network, first, QStringLiteral("Anna's phone"));
    ASSERT_TRUE(phone);
    ASSERT_TRUE(sendCode(*phone, m_dispatch->pairingCode()));
    strangerCode();
    strangerCode();
    ASSERT_EQ(m_dispatch->waitingCodeCount(), 4);
    // The phone app starts over from its other address.
    ASSERT_TRUE(phone->leave());
    ASSERT_TRUE(waitUntil([&] { return m_dispatch->waitingCodeCount() == 3; }));
    phone = joinFrom(network, retry, QStringLiteral("Anna's phone"));
    ASSERT_TRUE(phone);
    ASSERT_TRUE(sendCode(*phone, m_dispatch->pairingCode()));
    nextCheck();
    EXPECT_EQ(stranger[0]->next(QStringLiteral("pair_result")).value("detail"), didNotMatch);
    nextCheck();
    // Both answers come from one check; the stranger's tells whether its code went first.
    EXPECT_EQ(phone->next(QStringLiteral("state")).value("paired"), true);
    EXPECT_EQ(stranger[1]->next(QStringLiteral("pair_result")).value("detail"), alreadyPaired);
}

INSTANTIATE_TEST_SUITE_P(Retries, DispatchRetryFromAnotherAddress,
                         ::testing::Values(RetryCase{"fromIPv4ToIPv6", false, false},
                                           RetryCase{"fromIPv6ToIPv4", true, false},
                                           RetryCase{"fromIPv6ToANewPrivacyAddress", true, true}),
                         testsupport::CaseName());

struct GroupCase {
    const char* name;
    IsolatedNetwork::Computers computers;
    int ipv4Hosts;
    int tunnelHosts;
    bool local;
};

class DispatchGroups : public DispatchLinkLayer, public ::testing::WithParamInterface<GroupCase> {};

// Which peers the computer takes for one: two addresses of the phone's side of the case, and a
// computer of its own on the link. Behind a repeater with proxy ARP, the phone and the stranger
// share the repeater's link-layer address; over a tunnel and on this computer there is none, and
// the tunnel, or this computer, is the one.
TEST_P(DispatchGroups, PeersThatComeOverOneFirstHopAreOneComputer) {
    const GroupCase& c = GetParam();
    IsolatedNetwork network(1, c.ipv4Hosts, c.computers);
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace: " << network.error().toStdString();
    QStringList pair = c.ipv4Hosts > 0 ? network.ipv4Hosts().mid(0, 2) : QStringList();
    if (c.tunnelHosts > 0) pair = network.tunnelHosts(c.tunnelHosts);
    ASSERT_TRUE(c.local || pair.size() == 2) << network.error().toStdString();
    const auto table = platform::makeNetlinkNeighbourTable();
    platform::DispatchTransport transport(testsupport::testHome() + QStringLiteral("/group-identity"), {}, table.get());
    ASSERT_TRUE(transport.listen());
    QSignalSpy connected(&transport, &platform::DispatchTransport::peerConnected);
    std::vector<std::unique_ptr<TestPhone>> peers;
    const auto join = [&](const QString& from) {
        if (c.local) {
            peers.push_back(std::make_unique<TestPhone>(from));
            ASSERT_TRUE(peers.back()->join(transport.port(), QStringLiteral("Peer"))) << from.toStdString();
        } else {
            peers.push_back(std::make_unique<TestPhone>());
            const int fd = network.connectFromInside(transport.port(), from);
            ASSERT_TRUE(fd >= 0 && peers.back()->adopt(fd)) << from.toStdString();
            peers.back()->sendJson({{"type", "hello"}, {"name", "Peer"}});
        }
        ASSERT_TRUE(waitUntil([&] { return connected.size() == int(peers.size()); })) << from.toStdString();
    };
    for (const QString& from : c.local ? QStringList{"127.0.0.1", "127.0.9.9"} : pair) join(from);
    // A computer of its own on the link; on this computer, IPv6 loopback too.
    if (c.local) {
        peers.push_back(std::make_unique<TestPhone>(QStringLiteral("::1")));
        ASSERT_TRUE(peers.back()->connectTo(transport.port(), QStringLiteral("::1")));
        peers.back()->sendJson({{"type", "hello"}, {"name", "Peer"}});
        ASSERT_TRUE(waitUntil([&] { return connected.size() == 3; }));
    }
    peers.push_back(std::make_unique<TestPhone>());
    const int fd = network.connectFromInside(transport.port(), network.ipv6Hosts()[0]);
    ASSERT_TRUE(fd >= 0 && peers.back()->adopt(fd));
    peers.back()->sendJson({{"type", "hello"}, {"name", "Peer"}});
    ASSERT_TRUE(waitUntil([&] { return connected.size() == int(peers.size()); }));

    QList<QByteArray> groups;
    QList<QByteArray> links;
    for (const QList<QVariant>& peer : std::as_const(connected)) {
        const auto id = peer.value(0).value<quint64>();
        groups.append(transport.groupOf(id));
        links.append(transport.linkOf(id));
    }
    for (qsizetype i = 1; i + 1 < groups.size(); ++i) EXPECT_EQ(groups[i], groups[0]) << i;
    EXPECT_NE(groups.last(), groups[0]);
    // Only a link-layer address lets a place in line follow a phone to another of its addresses.
    const bool linkLayer = c.computers == IsolatedNetwork::Computers::behindOneRepeater;
    EXPECT_EQ(!links[0].isEmpty(), linkLayer);
    EXPECT_FALSE(links.last().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    FirstHops, DispatchGroups,
    ::testing::Values(GroupCase{"aRepeaterWithProxyARP", IsolatedNetwork::Computers::behindOneRepeater, 2, 0, false},
                      GroupCase{"aTunnel", IsolatedNetwork::Computers::phoneApart, 0, 2, false},
                      GroupCase{"thisComputer", IsolatedNetwork::Computers::phoneApart, 0, 0, true}),
    testsupport::CaseName());

struct TableCase {
    const char* name;
    int entries;  // of each family, besides the link's own
};

class DispatchNeighbourLookups : public DispatchLinkLayer, public ::testing::WithParamInterface<TableCase> {};

// One computer's IPv4 and IPv6 addresses are one group however large the neighbour table is:
// each peer's entry is looked up by its address, never by reading the table (more than 1 MiB of
// it here, past what a reading of it would take in).
TEST_P(DispatchNeighbourLookups, OneComputersAddressesAreOneGroupWhateverTheSizeOfTheTable) {
    IsolatedNetwork network(2, 2);
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace: " << network.error().toStdString();
    if (GetParam().entries > 0) {
        ASSERT_TRUE(network.fillNeighbourTable(GetParam().entries)) << network.error().toStdString();
    }
    platform::DispatchTransport transport(testsupport::testHome() + QStringLiteral("/lookup-identity"), {},
                                          m_neighbours.get());
    ASSERT_TRUE(transport.listen());
    QSignalSpy connected(&transport, &platform::DispatchTransport::peerConnected);
    std::vector<std::unique_ptr<TestPhone>> peers;
    // The phone's computer and the stranger's, each from both families.
    for (const QString& from : {network.ipv4Hosts()[0], network.ipv6Hosts()[0], network.ipv4Hosts()[1],
                                network.ipv6Hosts()[1]}) {
        peers.push_back(std::make_unique<TestPhone>());
        const int fd = network.connectFromInside(transport.port(), from);
        ASSERT_TRUE(fd >= 0 && peers.back()->adopt(fd)) << from.toStdString();
        peers.back()->sendJson({{"type", "hello"}, {"name", "Peer"}});
        ASSERT_TRUE(waitUntil([&] { return connected.size() == int(peers.size()); })) << from.toStdString();
    }
    QList<QByteArray> groups;
    for (const QList<QVariant>& peer : std::as_const(connected)) {
        const auto id = peer.value(0).value<quint64>();
        EXPECT_FALSE(transport.linkOf(id).isEmpty());
        groups.append(transport.groupOf(id));
    }
    EXPECT_EQ(groups[0], groups[1]);
    EXPECT_EQ(groups[2], groups[3]);
    EXPECT_NE(groups[0], groups[2]);
}

INSTANTIATE_TEST_SUITE_P(Tables, DispatchNeighbourLookups,
                         ::testing::Values(TableCase{"small", 0}, TableCase{"fourteenThousandEntries", 14'000}),
                         testsupport::CaseName());

}  // namespace
