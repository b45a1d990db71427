#pragma once

#include <QtGlobal>

// Of several overlapping loads of one page, only the one started last may write its answer;
// a reply to an older one is dropped.
class NativeLatestLoad {
public:
    // Starts a load and answers its ticket.
    [[nodiscard]] quint64 begin() { return ++m_latest; }
    // Whether the load holding `ticket` is still the one started last.
    [[nodiscard]] bool isLatest(quint64 ticket) const { return ticket == m_latest; }

private:
    quint64 m_latest = 0;
};
