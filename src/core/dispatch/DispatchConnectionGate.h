#pragma once

#include <QByteArray>
#include <QHash>

namespace platform {

// Which new connections are taken at all, decided at the accept before any TLS work. Each
// address may open one every `sourceIntervalMs` on average (`sourceBurst` at once), each group of
// addresses (one computer, one tunnel, this computer: see DispatchTransport::groupKey) one every
// `groupIntervalMs` (`groupBurst` at once).
//
// Within a group, addresses take turns for the group's connections: an address turned away
// because the group had none to spare waits in the group's line, and keeps its place there for
// `turnHoldMs` after each try. A connection of the group goes to an address only when fewer
// addresses that were turned away before it still wait than the group has to spare, so each
// waiting address has one kept for it until it tries again. A stranger with N addresses in the
// phone's group (behind its repeater, on its tunnel) therefore cannot take every connection the
// group gets, whenever it tries: the phone, trying again within that time, is let in after at
// most one connection for each of them, about N ÷ (connections a second of the group) seconds,
// wherever its tries fall against the group's schedule. While nobody waits (a group of one
// computer that keeps within its allowance), connections are taken as they come.
class DispatchConnectionGate {
public:
    // The transport's figures (DispatchTransportLimits).
    struct Limits {
        int sourceIntervalMs = 0;
        int sourceBurst = 0;
        int groupIntervalMs = 0;
        int groupBurst = 0;
        int turnHoldMs = 0;
    };
    // Addresses that wait, in all groups together; past it, the one whose latest try came longest
    // ago gives up its place.
    static constexpr int maxWaiting = 4096;

    explicit DispatchConnectionGate(Limits limits) : m_limits(limits) {}

    // Whether `source`, of `group`, may open another connection at `now` (monotonic ms); counts it
    // when it may.
    [[nodiscard]] bool admit(const QByteArray& source, const QByteArray& group, qint64 now);

private:
    // An address turned away, in its group's line.
    struct Waiting {
        quint64 order = 0;   // when it was first turned away: its place in line
        qint64 triedAt = 0;  // its latest try
    };
    struct Group {
        qint64 due = 0;  // the group's schedule, as m_sourceDue's
        QHash<QByteArray, Waiting> line;
    };

    // Connections `group` may take at once at `now`.
    [[nodiscard]] int spare(const Group& group, qint64 now) const;
    // Drops from `group`'s line the addresses whose place has lapsed.
    void dropLapsed(Group& group, qint64 now);
    void forgetLongestIdle();

    Limits m_limits;
    // When each address's next connection is due, as a virtual schedule: `burst` of them may come
    // ahead of it.
    QHash<QByteArray, qint64> m_sourceDue;
    QHash<QByteArray, Group> m_groups;
    quint64 m_nextOrder = 0;
    int m_waiting = 0;
};

}  // namespace platform
