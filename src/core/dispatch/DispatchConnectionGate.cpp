#include "dispatch/DispatchConnectionGate.h"

#include <algorithm>
#include <limits>

namespace platform {

namespace {

// Schedules past this many keys drop those that have caught up with now: they hold nothing
// worth remembering.
constexpr int maxSchedules = 4096;

}  // namespace

int DispatchConnectionGate::spare(const Group& group, qint64 now) const {
    const qint64 interval = m_limits.groupIntervalMs;
    if (interval <= 0 || group.due <= now) return m_limits.groupBurst;
    const qint64 behind = (group.due - now + interval - 1) / interval;
    return int(std::max<qint64>(0, m_limits.groupBurst - behind));
}

void DispatchConnectionGate::dropLapsed(Group& group, qint64 now) {
    for (auto it = group.line.begin(); it != group.line.end();) {
        if (now - it->triedAt >= m_limits.turnHoldMs) {
            it = group.line.erase(it);
            --m_waiting;
        } else {
            ++it;
        }
    }
}

void DispatchConnectionGate::forgetLongestIdle() {
    QHash<QByteArray, Group>::iterator inGroup = m_groups.end();
    QByteArray who;
    qint64 triedAt = std::numeric_limits<qint64>::max();
    for (auto group = m_groups.begin(); group != m_groups.end(); ++group) {
        for (auto it = group->line.cbegin(); it != group->line.cend(); ++it) {
            if (it->triedAt < triedAt) {
                triedAt = it->triedAt;
                inGroup = group;
                who = it.key();
            }
        }
    }
    if (inGroup == m_groups.end()) return;
    inGroup->line.remove(who);
    --m_waiting;
}

bool DispatchConnectionGate::admit(const QByteArray& source, const QByteArray& group, qint64 now) {
    if (m_sourceDue.size() > maxSchedules) {
        for (auto it = m_sourceDue.begin(); it != m_sourceDue.end();) it = *it <= now ? m_sourceDue.erase(it) : ++it;
    }
    if (m_groups.size() > maxSchedules) {
        for (auto it = m_groups.begin(); it != m_groups.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            m_waiting -= int(it->line.size());
            it = m_groups.erase(it);
        }
    }
    // Its own allowance first: an address past it is turned away without a place in line.
    const qint64 sourceInterval = m_limits.sourceIntervalMs;
    const auto own = m_sourceDue.constFind(source);
    if (own != m_sourceDue.cend() && now < *own - qint64(std::max(0, m_limits.sourceBurst - 1)) * sourceInterval)
        return false;

    Group& line = m_groups[group];
    dropLapsed(line, now);
    // Those that wait ahead of it each have a connection kept for them; one that does not wait
    // yet comes after all of them.
    const auto mine = line.line.constFind(source);
    const quint64 order = mine == line.line.cend() ? std::numeric_limits<quint64>::max() : mine->order;
    const int spareNow = spare(line, now);
    int ahead = 0;
    for (const Waiting& waiting : std::as_const(line.line)) {
        if (waiting.order < order && ++ahead >= spareNow) break;
    }
    if (ahead < spareNow) {
        qint64& due = m_sourceDue[source];
        due = std::max(due, now) + sourceInterval;
        line.due = std::max(line.due, now) + m_limits.groupIntervalMs;
        if (line.line.remove(source)) --m_waiting;
        return true;
    }
    if (mine == line.line.cend()) {
        if (m_waiting >= maxWaiting) forgetLongestIdle();
        line.line.insert(source, {m_nextOrder++, now});
        ++m_waiting;
    } else {
        line.line[source].triedAt = now;
    }
    return false;
}

}  // namespace platform
