// The connection gate on a clock the test moves: addresses of one group take turns for the
// group's new connections, whatever the timing of their tries.
#include "CaseName.h"
#include "dispatch/DispatchConnectionGate.h"
#include "dispatch/DispatchTransport.h"

#include <gtest/gtest.h>

#include <QList>

#include <algorithm>
#include <optional>

namespace {

using platform::DispatchConnectionGate;
using TransportLimits = platform::DispatchTransport::Limits;

DispatchConnectionGate::Limits gateLimits(const TransportLimits& limits = {}) {
    return {limits.sourceConnectIntervalMs, limits.sourceConnectBurst, limits.groupConnectIntervalMs,
            limits.groupConnectBurst, limits.groupTurnHoldMs};
}

QByteArray strangerAddress(int i) {
    return "4:stranger" + QByteArray::number(i);
}

struct FloodCase {
    const char* name;
    int strangers;       // addresses of the stranger in the phone's group, each at its one a second
    int phoneEveryMs;    // the phone tries again this long after each try
    qint64 phoneFromMs;  // its first try, after the flood's start
    // More addresses of the stranger's that try once, just before the phone's first try, and never
    // again: their turns go unused.
    int leaving = 0;
};

class DispatchGateFlood : public ::testing::TestWithParam<FloodCase> {};

// A stranger floods the phone's group (its tunnel, its repeater) from many addresses, each at the
// one connection a second an address may open, far more than the four a second the group gets.
// At every millisecond the stranger tries first. The phone, trying now and then, is let in after
// at most one connection for each stranger address; the stranger's addresses are all let in by
// turns, and the group's connections go on at the group's rate.
TEST_P(DispatchGateFlood, APatientAddressIsLetInAfterOneConnectionOfEachOtherAddressOfItsGroup) {
    const FloodCase& c = GetParam();
    const TransportLimits limits;
    DispatchConnectionGate gate(gateLimits(limits));
    const QByteArray group = "if:tun0";
    // The phone's bound: a connection for each stranger address, then its own next try; each
    // group's burst of turns left unused holds it up for the time a turn is kept.
    const qint64 unusedMs =
        qint64((c.leaving + limits.groupConnectBurst - 1) / limits.groupConnectBurst) * limits.groupTurnHoldMs;
    const qint64 boundMs = qint64(c.strangers + 1) * limits.groupConnectIntervalMs + c.phoneEveryMs + unusedMs;
    const qint64 endMs = c.phoneFromMs + boundMs + qint64(c.strangers) * limits.groupConnectIntervalMs * 2;
    std::optional<qint64> phoneInAt;
    QList<int> strangerConnections(c.strangers, 0);
    int inSteadyState = 0;
    const qint64 steadyFromMs = limits.groupConnectIntervalMs * limits.groupConnectBurst * 2;
    // Who of the stranger tries at each millisecond of a second: its addresses spread evenly.
    QList<QList<int>> triesAt(1000);
    for (int i = 0; i < c.strangers; ++i) triesAt[i * 1000 / c.strangers].append(i);
    for (qint64 now = 0; now < endMs; ++now) {
        for (const int i : std::as_const(triesAt[now % 1000])) {
            if (!gate.admit(strangerAddress(i), group, now)) continue;
            if (now >= c.phoneFromMs) ++strangerConnections[i];
            if (now >= steadyFromMs) ++inSteadyState;
        }
        if (now == c.phoneFromMs - 1) {
            for (int i = 0; i < c.leaving; ++i) (void)gate.admit("4:leaving" + QByteArray::number(i), group, now);
        }
        if (!phoneInAt && now >= c.phoneFromMs && (now - c.phoneFromMs) % c.phoneEveryMs == 0 &&
            gate.admit("4:phone", group, now)) {
            phoneInAt = now;
            if (now >= steadyFromMs) ++inSteadyState;
        }
    }
    ASSERT_TRUE(phoneInAt.has_value()) << "the phone was never let in";
    EXPECT_LE(*phoneInAt - c.phoneFromMs, boundMs);
    // Every stranger address had its turns too.
    EXPECT_GE(*std::min_element(strangerConnections.begin(), strangerConnections.end()), 1);
    // The group's connections went on at its rate: a connection kept for the phone waits for it
    // at most until its next try.
    const double rate = double(inSteadyState) * limits.groupConnectIntervalMs / double(endMs - steadyFromMs);
    EXPECT_GE(rate, 0.9) << inSteadyState << " connections";
}

INSTANTIATE_TEST_SUITE_P(
    Floods, DispatchGateFlood,
    ::testing::Values(FloodCase{"tunnelOf145PhoneEverySecond", 145, 1000, 30'000},
                      FloodCase{"tunnelOf145PhoneEveryTwoSeconds", 145, 2000, 30'001},
                      FloodCase{"tunnelOf145PhoneEveryFiveSecondsOffTheBeat", 145, 5000, 30'137},
                      FloodCase{"repeaterOf40PhoneEveryTwoSeconds", 40, 2000, 30'010},
                      FloodCase{"repeaterOf8PhoneEverySecondOnTheBeat", 8, 1000, 30'000},
                      FloodCase{"tunnelOf250PhoneEveryNineSeconds", 250, 9000, 30'077},
                      FloodCase{"tunnelOf100And60LeavingTheirTurnsUnused", 100, 2000, 30'003, 60},
                      FloodCase{"repeaterOf8And40LeavingTheirTurnsUnused", 8, 1000, 30'000, 40}),
    testsupport::CaseName());

struct CrowdCase {
    const char* name;
    int strangers;        // addresses of a stranger in the phone's group, each at its one a second
    int elsewhere;        // addresses of another computer's that wait in its own line
    int elsewherePerSecond;  // that computer's tries a second, by turns of its addresses
    int alsoInGroup;      // addresses in the phone's group that try by turns at `alsoPerSecond`
    int alsoPerSecond;
    int phoneEveryMs;
};

class DispatchGateCrowd : public ::testing::TestWithParam<CrowdCase> {};

// Many addresses wait in the line at once: another computer's flood, each of its addresses trying
// again before its place lapses, or a stranger with thousands of addresses in the phone's own
// group. Whatever others' places cost, the phone's stays: it is let in after at most one
// connection of each address of its own group that waits ahead of it, and its next try.
TEST_P(DispatchGateCrowd, ThePhoneWaitsOnlyForItsOwnGroupsAddresses) {
    const CrowdCase& c = GetParam();
    const TransportLimits limits;
    DispatchConnectionGate gate(gateLimits(limits));
    const QByteArray group = "if:tun0";
    const qint64 phoneFromMs = 30'000;
    const qint64 boundMs =
        qint64(c.strangers + c.alsoInGroup + 1) * limits.groupConnectIntervalMs + c.phoneEveryMs;
    QList<QList<int>> strangersAt(1000);
    for (int i = 0; i < c.strangers; ++i) strangersAt[i * 1000 / c.strangers].append(i);
    // Addresses that try by turns at a rate: the next one of each whenever its count of tries falls due.
    struct ByTurns {
        QByteArray prefix;
        QByteArray group;
        int addresses;
        int perSecond;
        int next = 0;
        void triesUpTo(DispatchConnectionGate& gate, qint64 now) {
            if (addresses == 0) return;
            const qint64 due = (now + 1) * perSecond / 1000 - now * perSecond / 1000;
            for (qint64 i = 0; i < due; ++i) {
                (void)gate.admit(prefix + QByteArray::number(next), group, now);
                next = (next + 1) % addresses;
            }
        }
    };
    ByTurns otherComputer{"4:elsewhere", "l2:02:00:00:00:00:66", c.elsewhere, c.elsewherePerSecond};
    ByTurns ownGroup{"4:crowd", group, c.alsoInGroup, c.alsoPerSecond};
    std::optional<qint64> phoneInAt;
    for (qint64 now = 0; now <= phoneFromMs + boundMs && !phoneInAt; ++now) {
        for (const int i : std::as_const(strangersAt[now % 1000])) (void)gate.admit(strangerAddress(i), group, now);
        otherComputer.triesUpTo(gate, now);
        ownGroup.triesUpTo(gate, now);
        if (now >= phoneFromMs && (now - phoneFromMs) % c.phoneEveryMs == 0 && gate.admit("4:phone", group, now))
            phoneInAt = now;
    }
    ASSERT_TRUE(phoneInAt.has_value()) << "the phone was not let in within " << boundMs << " ms of its first try";
    EXPECT_LE(*phoneInAt - phoneFromMs, boundMs);
}

INSTANTIATE_TEST_SUITE_P(
    Crowds, DispatchGateCrowd,
    ::testing::Values(
        // Another computer routes a network to this one and floods from 6,000 of its addresses.
        CrowdCase{"tunnelOf40PhoneEveryThreeSecondsBesideAFloodOf1500ASecond", 40, 6000, 1500, 0, 0, 3000},
        CrowdCase{"tunnelOf40PhoneEveryNineSecondsBesideAFloodOf500ASecond", 40, 6000, 500, 0, 0, 9000},
        // More addresses wait than the line holds: the flood's own places make room.
        CrowdCase{"tunnelOf40PhoneEveryNineSecondsBesideAFloodPastTheLinesSize", 40,
                  DispatchConnectionGate::maxWaiting + 4000, (DispatchConnectionGate::maxWaiting + 4000) / 8, 0, 0,
                  9000},
        // A stranger with more addresses in the phone's group than the line held before.
        CrowdCase{"tunnelOf4200At500ASecondPhoneEveryNineSeconds", 0, 0, 0, 4200, 500, 9000}),
    testsupport::CaseName());

struct FullLineCase {
    const char* name;
    // The places in line, oldest first: each letter an address of that group.
    const char* places;
    char newcomer;  // the group of an address that comes with the line full
    char givesUp;   // the group that gives up its newest place for it; 0: it gets none
};

class DispatchGateFullLine : public ::testing::TestWithParam<FullLineCase> {};

// The line is full and another address is turned away: the group holding most places gives up
// its newest, of groups as large the one that took a place last; a newcomer of that group gets
// none. Every other place stays where it was.
TEST_P(DispatchGateFullLine, TheGroupHoldingMostGivesUpItsNewestPlace) {
    const FullLineCase& c = GetParam();
    const QByteArray places(c.places);
    DispatchConnectionGate::Limits limits = gateLimits();
    limits.groupBurst = 1;
    limits.lineSize = int(places.size());
    DispatchConnectionGate gate(limits);
    const auto groupOf = [](char letter) { return "l2:" + QByteArray(1, letter); };
    const qint64 now = 1'000'000;
    // Each group has spent what it may open at once.
    for (const char letter : QByteArray("ABCDEFG"))
        ASSERT_TRUE(gate.admit("4:" + QByteArray(1, letter) + "first", groupOf(letter), now));
    // A millisecond apart, the oldest first: far within the hold and the group's next connection.
    QList<QByteArray> sources;
    for (qsizetype i = 0; i < places.size(); ++i) {
        sources.append("4:" + places.mid(i, 1) + QByteArray::number(i));
        ASSERT_FALSE(gate.admit(sources.last(), groupOf(places[i]), now + i));
        ASSERT_TRUE(gate.holdsPlace(sources.last(), groupOf(places[i])));
    }
    EXPECT_FALSE(gate.admit("4:newcomer", groupOf(c.newcomer), now + places.size()));
    EXPECT_EQ(gate.holdsPlace("4:newcomer", groupOf(c.newcomer)), c.givesUp != 0);
    const qsizetype givenUp = c.givesUp ? places.lastIndexOf(c.givesUp) : -1;
    for (qsizetype i = 0; i < places.size(); ++i)
        EXPECT_EQ(gate.holdsPlace(sources[i], groupOf(places[i])), i != givenUp) << sources[i].constData();
}

INSTANTIATE_TEST_SUITE_P(
    FullLines, DispatchGateFullLine,
    ::testing::Values(FullLineCase{"aNewcomerOfTheLargestGroupGetsNone", "AABAAB", 'A', 0},
                      FullLineCase{"aNewcomerOfASmallerGroupTakesTheLargestGroupsNewest", "BAAABA", 'B', 'A'},
                      FullLineCase{"aNewcomerOfAGroupWithoutPlacesTakesTheLargestGroupsNewest", "ABAAAB", 'C', 'A'},
                      FullLineCase{"ofGroupsAsLargeTheOneWhosePlaceCameLastGivesOneUp", "ABABBA", 'C', 'A'},
                      FullLineCase{"ofGroupsAsLargeTheOtherGivesOneUpWhenItsPlaceCameLast", "ABABAB", 'C', 'B'},
                      FullLineCase{"aNewcomerOfAGroupAsLargeAsTheLargestGetsNone", "AABBCC", 'B', 0},
                      FullLineCase{"manyGroupsOfOnePlaceCostTheNewestOnly", "ABCDEF", 'G', 'F'}),
    testsupport::CaseName());

// An address alone in its group, and a group whose addresses keep within what it may open, are
// let in as they come: the group's burst at once, then its rate.
TEST(DispatchGate, AGroupWithinItsAllowanceTakesConnectionsAsTheyCome) {
    const TransportLimits limits;
    DispatchConnectionGate gate(gateLimits(limits));
    qint64 now = 1'000'000;
    // One computer, four addresses: the group's burst at once, each address within its own.
    const QList<QByteArray> computer = {"4:computer", "6:computer", "6:computerPrivacy", "6:computerLinkLocal"};
    for (int i = 0; i < limits.groupConnectBurst; ++i)
        EXPECT_TRUE(gate.admit(computer[i % computer.size()], "l2:02", now)) << i;
    EXPECT_FALSE(gate.admit(computer[0], "l2:02", now));
    // Then the group's rate, whichever of its addresses asks.
    now += limits.sourceConnectIntervalMs;
    for (const QByteArray& address : computer) EXPECT_TRUE(gate.admit(address, "l2:02", now));
    EXPECT_FALSE(gate.admit("6:computerOther", "l2:02", now));
    // An address alone in its group.
    for (int i = 0; i < limits.sourceConnectBurst; ++i) EXPECT_TRUE(gate.admit("4:alone", "4:alone", now)) << i;
    EXPECT_FALSE(gate.admit("4:alone", "4:alone", now));
    now += limits.sourceConnectIntervalMs;
    EXPECT_TRUE(gate.admit("4:alone", "4:alone", now));
}

// The group has nothing to spare: the address turned away first gets the next connection of the
// group, whoever tries before it, as long as it tries again within its hold.
TEST(DispatchGate, TheAddressTurnedAwayFirstGetsTheGroupsNextConnection) {
    const TransportLimits limits;
    DispatchConnectionGate gate(gateLimits(limits));
    qint64 now = 1'000'000;
    for (int i = 0; i < limits.groupConnectBurst; ++i) ASSERT_TRUE(gate.admit(strangerAddress(i), "if:tun0", now));
    EXPECT_FALSE(gate.admit("4:phone", "if:tun0", now));
    EXPECT_FALSE(gate.admit(strangerAddress(100), "if:tun0", now));
    now += limits.groupConnectIntervalMs;
    // The stranger's addresses, turned away after the phone or not at all, wait behind it.
    EXPECT_FALSE(gate.admit(strangerAddress(100), "if:tun0", now));
    EXPECT_FALSE(gate.admit(strangerAddress(101), "if:tun0", now));
    EXPECT_TRUE(gate.admit("4:phone", "if:tun0", now));
    // Then the one turned away next.
    now += limits.groupConnectIntervalMs;
    EXPECT_FALSE(gate.admit(strangerAddress(101), "if:tun0", now));
    EXPECT_TRUE(gate.admit(strangerAddress(100), "if:tun0", now));
    // Another group is not held back by this one's line.
    EXPECT_TRUE(gate.admit("4:elsewhere", "l2:03", now));
}

// Two computers fill the whole line, then stop, and every place lapses at the same moment. No
// accept forgets more than its share of them, yet they are all forgotten, piece by piece; the
// places not forgotten yet count as lapsed meanwhile: the groups' addresses come in at once.
TEST(DispatchGate, AFullLineThatLapsedAtOnceIsForgottenInBoundedPiecesYetWhole) {
    const TransportLimits limits;
    DispatchConnectionGate gate(gateLimits(limits));
    const int full = DispatchConnectionGate::maxWaiting;
    const QList<QByteArray> groups = {"if:tun0", "l2:02:00:00:00:00:66"};
    qint64 now = 1'000'000;
    for (int i = 0; gate.placeCount() < full; ++i) {
        (void)gate.admit(strangerAddress(i), groups[i % 2], now);
        if (i % 1000 == 999) ++now;  // a full line within far less than the hold
        ASSERT_LT(i, 2 * full);
    }
    now += limits.groupTurnHoldMs + limits.sourceConnectIntervalMs * limits.sourceConnectBurst;
    EXPECT_TRUE(gate.hasLapsed(now));

    // The phone, new to the tunnel, and an address of the other computer whose place lapsed.
    EXPECT_TRUE(gate.admit("4:phone", groups[0], now));
    EXPECT_GE(gate.placeCount(), full - DispatchConnectionGate::forgetsPerAccept);
    EXPECT_TRUE(gate.admit(strangerAddress(1), groups[1], now));
    EXPECT_FALSE(gate.holdsPlace(strangerAddress(1), groups[1]));
    EXPECT_GE(gate.placeCount(), full - 2 * DispatchConnectionGate::forgetsPerAccept - 1);

    int pieces = 0;
    for (bool more = true; more; ++pieces) {
        const qsizetype before = gate.placeCount();
        more = gate.forgetRest(now);
        ASSERT_LE(before - gate.placeCount(), DispatchConnectionGate::forgetsPerAccept) << pieces;
        ASSERT_TRUE(more || !gate.hasLapsed(now));
        ASSERT_LE(pieces, full) << "forgetting does not end";
    }
    EXPECT_EQ(gate.placeCount(), 0);
    EXPECT_GE(pieces, full / DispatchConnectionGate::forgetsPerAccept - 2);
    EXPECT_FALSE(gate.holdsPlace(strangerAddress(full - 1), groups[(full - 1) % 2]));
}

}  // namespace
