#pragma once

#include <QtGlobal>

// Orders what a page writes. Every load and every action takes a ticket when it starts, in
// one sequence. A success writes only while nothing started after it has written (an older
// reply that comes late never replaces what a newer load or the student's action put on the
// page); a failure never claims the page, so it cannot hide an older request's success.
class NativeWriteOrder {
public:
    // A load or an action starts: its ticket.
    [[nodiscard]] quint64 begin() { return ++m_started; }
    // Whether the holder of `ticket` may still write: nothing started after it has written.
    [[nodiscard]] bool mayWrite(quint64 ticket) const { return ticket >= m_written; }
    // The holder of `ticket` wrote: replies to anything started before it are stale from now on.
    void wrote(quint64 ticket) {
        if (ticket > m_written) m_written = ticket;
    }
    // Whether `ticket` is the last one taken (of loads alone: the load started last).
    [[nodiscard]] bool isLatest(quint64 ticket) const { return ticket == m_started; }

private:
    quint64 m_started = 0;
    quint64 m_written = 0;
};
