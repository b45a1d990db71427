/*
 * Decides each connection attempt from two schedules, the address's and its group's, and from the
 * group's waiting line. admit() first forgets a bounded amount of lapsed state, then checks the
 * address, counts who waits ahead, and either charges both schedules or keeps a place. A place is
 * reachable from m_places, by latest try, and from its group's two indexes, by turn and by
 * address, so addPlace() and removePlace() must change all of them together. Callers must pass
 * times that do not go backwards, or the front of m_places is no longer the oldest.
 */
#include "dispatch/DispatchConnectionGate.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>

namespace platform {

// Rounds what the group is ahead of its schedule up to whole intervals. With an interval of 250, a
// burst of 4 and due 600 ms away, behind is 849 / 250 = 3, which leaves 1.
int DispatchConnectionGate::spare(const Group& group, qint64 now) const {
    const qint64 interval = m_limits.groupIntervalMs;
    if (interval <= 0 || group.due <= now) return m_limits.groupBurst;
    const qint64 behind = (group.due - now + interval - 1) / interval;
    return int(std::max<qint64>(0, m_limits.groupBurst - behind));
}

// The three queues share one budget, so a long run of lapsed addresses can leave places and groups
// for the next call.
int DispatchConnectionGate::forgetPast(qint64 now, int budget) {
    int forgotten = 0;
    // A schedule that has caught up with now is what an address or a group never seen has.
    while (forgotten < budget && !m_sourceExpiries.empty() && m_sourceExpiries.top().first <= now) {
        // Each admission queues another expiry, so this one may be out of date: the schedule goes
        // only if its current due time has passed too.
        const auto due = m_sourceDue.constFind(m_sourceExpiries.top().second);
        if (due != m_sourceDue.cend() && *due <= now) m_sourceDue.erase(due);
        m_sourceExpiries.pop();
        ++forgotten;
    }
    while (forgotten < budget && !m_places.empty() && lapsed(m_places.front(), now)) {
        // The group is always found, because forgetIfIdle() keeps a group while its line has a
        // place.
        const auto group = m_groups.find(m_places.front().group);
        removePlace(group, m_places.begin());
        forgetIfIdle(group, now);
        ++forgotten;
    }
    while (forgotten < budget && !m_groupExpiries.empty() && m_groupExpiries.top().first <= now) {
        const auto group = m_groups.find(m_groupExpiries.top().second);
        m_groupExpiries.pop();
        if (group != m_groups.end()) forgetIfIdle(group, now);
        ++forgotten;
    }
    return forgotten;
}

bool DispatchConnectionGate::hasLapsed(qint64 now) const {
    return (!m_sourceExpiries.empty() && m_sourceExpiries.top().first <= now) ||
           (!m_places.empty() && lapsed(m_places.front(), now)) ||
           (!m_groupExpiries.empty() && m_groupExpiries.top().first <= now);
}

bool DispatchConnectionGate::forgetRest(qint64 now) {
    (void)forgetPast(now, forgetsPerAccept);
    return hasLapsed(now);
}

// May erase the group, after which the caller's iterator must not be used.
void DispatchConnectionGate::forgetIfIdle(Groups::iterator group, qint64 now) {
    if (group->second.line.empty() && group->second.due <= now) m_groups.erase(group);
}

// The key is computed from the line itself, so it has to be erased before the line changes;
// afterwards the old key could no longer be formed.
void DispatchConnectionGate::unsize(Groups::const_iterator group) {
    const auto& line = group->second.line;
    if (!line.empty()) m_bySize.erase({qsizetype(line.size()), line.crbegin()->first, group->first});
}

void DispatchConnectionGate::resize(Groups::const_iterator group) {
    const auto& line = group->second.line;
    if (!line.empty()) m_bySize.emplace(qsizetype(line.size()), line.crbegin()->first, group->first);
}

void DispatchConnectionGate::addPlace(Groups::iterator group, const QByteArray& source, qint64 now) {
    Group& own = group->second;
    unsize(group);
    const auto place = m_places.insert(m_places.end(), Place{source, group->first, m_nextOrder++, now});
    // Orders only grow, so the end is the right hint.
    own.line.emplace_hint(own.line.end(), place->order, place);
    own.bySource.insert(source, place);
    own.latestTry = now;
    resize(group);
}

void DispatchConnectionGate::removePlace(Groups::iterator group, Places::iterator place) {
    Group& own = group->second;
    unsize(group);
    own.line.erase(place->order);
    own.bySource.remove(place->source);
    // Last of the three, since the erasures above still read the place's order and source.
    m_places.erase(place);
    resize(group);
}

bool DispatchConnectionGate::makeRoomFor(const QByteArray& group, qint64 now) {
    if (m_places.size() < size_t(std::max(0, m_limits.lineSize))) return true;
    // A lapsed place not forgotten yet is the oldest, and goes before any place held.
    if (lapsed(m_places.front(), now)) {
        const auto lapsedGroup = m_groups.find(m_places.front().group);
        removePlace(lapsedGroup, m_places.begin());
        // The newcomer's own group stays even when idle, as admit() still holds an iterator to it.
        if (lapsedGroup->first != group) forgetIfIdle(lapsedGroup, now);
        return true;
    }
    const auto own = m_groups.find(group);
    const qsizetype ownSize = own == m_groups.end() ? 0 : qsizetype(own->second.line.size());
    const auto largest = m_bySize.crbegin();
    // With groups of 5 and 3 in a full line, a newcomer of the smaller takes a place from the
    // larger, making 4 and 4; the next newcomer of either is refused. The giving group is
    // therefore never the newcomer's own.
    if (largest == m_bySize.crend() || ownSize >= std::get<0>(*largest)) return false;
    const auto giving = m_groups.find(std::get<2>(*largest));
    removePlace(giving, std::prev(giving->second.line.end())->second);
    forgetIfIdle(giving, now);
    return true;
}

bool DispatchConnectionGate::holdsPlace(const QByteArray& source, const QByteArray& group) const {
    const auto line = m_groups.find(group);
    return line != m_groups.end() && line->second.bySource.contains(source);
}

bool DispatchConnectionGate::admit(const QByteArray& source, const QByteArray& group, qint64 now) {
    int budget = forgetsPerAccept - forgetPast(now, forgetsPerAccept);
    // Its own allowance first: an address past it is turned away without a place in line.
    const qint64 sourceInterval = m_limits.sourceIntervalMs;
    const auto own = m_sourceDue.constFind(source);
    // With an interval of 1000 and a burst of 3, three admissions at once move due to now + 3000;
    // a fourth is refused until 1000 ms have passed.
    if (own != m_sourceDue.cend() && now < *own - qint64(std::max(0, m_limits.sourceBurst - 1)) * sourceInterval)
        return false;

    const Groups::iterator entry = m_groups.try_emplace(group).first;
    Group& line = entry->second;
    // Those that wait ahead of it each have a connection kept for them; one that does not wait
    // yet comes after all of them, and so does one whose place lapsed.
    std::optional<Places::iterator> mine;
    if (const auto held = line.bySource.constFind(source); held != line.bySource.cend()) {
        if (lapsed(**held, now)) {
            removePlace(entry, *held);
        } else {
            mine = *held;
        }
    }
    // Without a place the order is the highest possible, so everyone in line counts as ahead.
    const quint64 order = mine ? (*mine)->order : std::numeric_limits<quint64>::max();
    const int spareNow = spare(line, now);
    int ahead = 0;
    // Once the group's latest try has lapsed, so has every place in it, and the walk can be
    // skipped.
    if (now - line.latestTry < m_limits.turnHoldMs) {
        for (auto it = line.line.cbegin(); ahead < spareNow && it != line.line.cend() && it->first < order;) {
            const Places::iterator place = it->second;
            // Stepped before removePlace() erases the entry it stood on.
            ++it;
            if (!lapsed(*place, now)) {
                ++ahead;
            } else if (budget > 0) {
                --budget;
                removePlace(entry, place);
            } else {
                // Past what one accept forgets: it counts as waiting until forgetRest takes it,
                // an event-loop turn or a few later.
                ++ahead;
            }
        }
    }
    if (ahead < spareNow) {
        qint64& due = m_sourceDue[source];
        // Starting from now at the earliest keeps idle time from adding up to more than the burst.
        due = std::max(due, now) + sourceInterval;
        m_sourceExpiries.emplace(due, source);
        line.due = std::max(line.due, now) + m_limits.groupIntervalMs;
        m_groupExpiries.emplace(line.due, group);
        if (mine) removePlace(entry, *mine);
        return true;
    }
    if (mine) {
        const Places::iterator place = *mine;
        place->triedAt = now;
        line.latestTry = now;
        // Only the position by latest try changes, not the turn; splice keeps the iterators in the
        // group's indexes valid.
        m_places.splice(m_places.end(), m_places, place);
    } else if (makeRoomFor(group, now)) {
        addPlace(entry, source, now);
    }
    return false;
}

}  // namespace platform
