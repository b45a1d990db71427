#pragma once

#include <QByteArray>
#include <QDate>
#include <QTime>

#include <cstdlib>
#include <optional>
#include <time.h>

namespace testsupport {

// Days whose midnight a zone's clock change skips, and one whose change comes later in the
// night; `firstTime` is the first wall-clock time the day has.
struct DstRow {
    const char* zone;
    QDate day;
    QTime firstTime;
};

inline const DstRow dstTable[] = {
    {"America/Santiago", QDate(2024, 9, 8), QTime(1, 0)},
    {"America/Santiago", QDate(2022, 9, 11), QTime(1, 0)},
    {"America/Santiago", QDate(2026, 9, 6), QTime(1, 0)},
    {"America/Havana", QDate(2026, 3, 8), QTime(1, 0)},
    {"Asia/Beirut", QDate(2026, 3, 29), QTime(1, 0)},
    {"America/Sao_Paulo", QDate(1932, 10, 3), QTime(1, 0)},
    {"Europe/Zurich", QDate(2026, 3, 29), QTime(0, 0)},
};

// The process's local zone is `zone` (TZ, as a user would set it) for the scope's length.
class ScopedLocalZone {
public:
    explicit ScopedLocalZone(const char* zone) {
        if (qEnvironmentVariableIsSet("TZ")) m_saved = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedLocalZone() {
        if (m_saved) {
            qputenv("TZ", *m_saved);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    ScopedLocalZone(const ScopedLocalZone&) = delete;
    ScopedLocalZone& operator=(const ScopedLocalZone&) = delete;

private:
    std::optional<QByteArray> m_saved;
};

}  // namespace testsupport
