#pragma once

#include <QByteArray>
#include <QHash>

namespace platform {

// Which new connections are taken, decided at the accept before any TLS work: each address may
// open one every `sourceIntervalMs` (`sourceBurst` at once), each group of addresses (see
// DispatchTransport::groupKey) one every `groupIntervalMs` (`groupBurst` at once).
//
// Within a group, addresses take turns, so that a stranger with many addresses in the phone's
// group (its repeater, its tunnel) cannot take every connection the group gets, however it times
// its tries: an address turned away waits in the group's line, its place kept for `turnHoldMs`
// after each try, and a connection goes to an address only while the group has more to spare than
// addresses wait ahead of it. The phone then waits for at most one connection of each address
// ahead of it. While nobody waits, connections are taken as they come.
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
