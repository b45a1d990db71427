/*
 * Turns the kernel's running overflow counters into one on/off state with a change signal. Each
 * timer tick compares a reading with the one before it: a rise switches the state on, and a long
 * enough stretch without one switches it off. Starting takes a baseline first, so overflows from
 * before the start don't count.
 */
#include "dispatch/DispatchNeighbourWatch.h"

#include "common/Clock.h"
#include "common/LogCategories.h"

#include <QTimer>

#include <utility>

DispatchNeighbourWatch::DispatchNeighbourWatch(platform::NeighbourTable* table, int pollMs, QObject* parent)
    : QObject(parent), m_table(table), m_timer(new QTimer(this)) {
    m_timer->setInterval(pollMs);
    connect(m_timer, &QTimer::timeout, this, &DispatchNeighbourWatch::poll);
}

void DispatchNeighbourWatch::start() {
    if (!m_table || m_timer->isActive()) return;
    m_last.reset();
    // With m_last just cleared, this reading finds nothing to compare with and can only set the
    // baseline.
    poll();
    m_timer->start();
}

void DispatchNeighbourWatch::stop() {
    m_timer->stop();
    m_last.reset();
    // Listeners hear of this only if an overflow was showing.
    setOverflowing(false);
}

void DispatchNeighbourWatch::poll() {
    const std::optional<platform::NeighbourTableFulls> now = m_table->tableFulls();
    // A failed reading keeps the old baseline, so a rise during the gap still shows at the next
    // good one.
    if (!now) return;
    const std::optional<platform::NeighbourTableFulls> before = std::exchange(m_last, now);
    const qint64 at = common::Clock::monotonicMilliseconds();
    // A counter that went back (a restored checkpoint) is no rise; later ones count from it.
    const bool ipv4 = before && now->ipv4 > before->ipv4;
    const bool ipv6 = before && now->ipv6 > before->ipv6;
    if (ipv4 || ipv6) {
        // Every rise restarts the quiet period, though only the first is logged: with the last
        // rise at 10000 ms, a reading at 38000 changes nothing and one at 40000 ends the overflow.
        m_lastRiseAt = at;
        if (!m_overflowing) {
            const char* families = ipv4 && ipv6 ? "IPv4 (ARP) and IPv6 (neighbour discovery) is"
                                   : ipv4       ? "IPv4 (ARP) is"
                                                : "IPv6 (neighbour discovery) is";
            qCWarning(common::lcDispatch).nospace()
                << "This computer's neighbour table for " << families
                << " full: a device on the network holds more addresses than it has room for, so a device "
                   "it has not seen yet, such as a phone, cannot reach any service of this computer until "
                   "that stops (the kernel's table_fulls counters rise; the table's size is "
                   "net.ipv4.neigh.default.gc_thresh3 and net.ipv6.neigh.default.gc_thresh3)";
            setOverflowing(true);
        }
    } else if (m_overflowing && at - m_lastRiseAt >= quietMs) {
        qCInfo(common::lcDispatch) << "This computer's neighbour table has had room again for" << quietMs / 1000
                                   << "s";
        setOverflowing(false);
    }
}

void DispatchNeighbourWatch::setOverflowing(bool overflowing) {
    if (overflowing == m_overflowing) return;
    m_overflowing = overflowing;
    emit overflowingChanged();
}
