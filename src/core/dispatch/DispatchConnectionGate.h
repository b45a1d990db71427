#pragma once

#include <QByteArray>
#include <QHash>

#include <functional>
#include <list>
#include <map>
#include <queue>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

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
//
// Nothing here walks a line or every key: a place or a schedule is forgotten once, after it
// lapsed, in the order they lapse, at most `forgetsPerAccept` of them at one accept; forgetRest()
// takes the rest in pieces as large, so an accept's work does not grow with the lines, even
// after a whole full line lapsed at once. A lapsed place counts as lapsed before it is forgotten.
class DispatchConnectionGate {
public:
    // Places and schedules one accept (or one piece of forgetRest) forgets at most: a few
    // microseconds of work. More than an accept adds (one of each), so the rest shrinks at every
    // accept too.
    static constexpr int forgetsPerAccept = 64;
    // The line's size: at four connections a second a group of this many waits over two hours for
    // its last, so a longer line would promise nothing more. A place takes about 250 bytes, a
    // full line 8 MB (dispatch_bench, case q).
    static constexpr int maxWaiting = 32'768;
    // The transport's figures (DispatchTransportLimits).
    struct Limits {
        int sourceIntervalMs = 0;
        int sourceBurst = 0;
        int groupIntervalMs = 0;
        int groupBurst = 0;
        int turnHoldMs = 0;
        // Addresses that wait, in all groups together. Past it, the group holding most places
        // gives one up, its newest (a newcomer of that group gets none), so a flood only ever
        // costs itself.
        int lineSize = maxWaiting;
    };

    explicit DispatchConnectionGate(Limits limits) : m_limits(limits) {}

    // Whether `source`, of `group`, may open another connection at `now` (monotonic ms); counts it
    // when it may.
    [[nodiscard]] bool admit(const QByteArray& source, const QByteArray& group, qint64 now);
    // Whether `source` holds a place in `group`'s line (lapsed or not yet forgotten).
    [[nodiscard]] bool holdsPlace(const QByteArray& source, const QByteArray& group) const;
    // Whether lapsed places or schedules are left to forget at `now`: then forgetRest() should
    // come soon, as their memory is held until then.
    [[nodiscard]] bool hasLapsed(qint64 now) const;
    // Forgets one more piece of what lapsed by `now`; whether some is still left.
    bool forgetRest(qint64 now);
    // Places in line, in all groups, lapsed ones not yet forgotten among them.
    [[nodiscard]] qsizetype placeCount() const { return qsizetype(m_places.size()); }

private:
    // An address turned away, in its group's line.
    struct Place {
        QByteArray source;
        QByteArray group;
        quint64 order = 0;   // when it was first turned away: its place in line
        qint64 triedAt = 0;  // its latest try
    };
    // Every place, by its latest try: a try moves it to the back, so places lapse from the front.
    using Places = std::list<Place>;
    struct Group {
        qint64 due = 0;  // the group's schedule, as m_sourceDue's
        // Its latest try that took or kept a place: once that lapsed, every place of it did.
        qint64 latestTry = 0;
        std::map<quint64, Places::iterator> line;  // by place in line
        QHash<QByteArray, Places::iterator> bySource;
    };
    using Groups = std::unordered_map<QByteArray, Group>;
    // When a schedule falls due: it is forgotten then, unless it moved on meanwhile.
    using Expiry = std::pair<qint64, QByteArray>;
    using Expiries = std::priority_queue<Expiry, std::vector<Expiry>, std::greater<>>;

    // Connections `group` may take at once at `now`.
    [[nodiscard]] int spare(const Group& group, qint64 now) const;
    // Forgets at most `budget` of the schedules that have caught up with `now` and the places
    // that lapsed by then, oldest first; what it forgot.
    int forgetPast(qint64 now, int budget);
    [[nodiscard]] bool lapsed(const Place& place, qint64 now) const { return now - place.triedAt >= m_limits.turnHoldMs; }
    // Whether a newcomer of `group` may wait with the line full: if not, the group holding most
    // places gives up its newest.
    [[nodiscard]] bool makeRoomFor(const QByteArray& group, qint64 now);
    void addPlace(Groups::iterator group, const QByteArray& source, qint64 now);
    void removePlace(Groups::iterator group, Places::iterator place);
    // Takes `group` out of m_bySize before its line changes, and back in after.
    void unsize(Groups::const_iterator group);
    void resize(Groups::const_iterator group);
    // A group with nobody waiting and nothing owed holds nothing worth remembering.
    void forgetIfIdle(Groups::iterator group, qint64 now);

    Limits m_limits;
    // When each address's next connection is due, as a virtual schedule: `burst` of them may come
    // ahead of it.
    QHash<QByteArray, qint64> m_sourceDue;
    Expiries m_sourceExpiries;
    Groups m_groups;
    Expiries m_groupExpiries;
    Places m_places;
    // Groups with a line, by how many wait in it, then by their newest place: of groups as large,
    // the one that took a place last gives one up, so newcomers of many small groups cost each
    // other, never a place held before them.
    using Size = std::tuple<qsizetype, quint64, QByteArray>;
    std::set<Size> m_bySize;
    quint64 m_nextOrder = 0;
};

}  // namespace platform
