#pragma once

#include "dashboard/DashboardWireModels.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// The plan dates as an iCalendar (RFC 5545) file: one all-day event per plan event. Text
// from the service is escaped so that it can never start a property or an event of its own.
struct DashboardCalendarFile {
    QByteArray text;     // UTF-8, CRLF line ends, folded at 75 octets
    int eventCount = 0;  // events written; those without a valid yyyy-MM-dd date are left out

    // `stamp` is the DTSTAMP of every event (the moment of the export).
    [[nodiscard]] static DashboardCalendarFile build(const std::vector<DashboardPlanEvent>& events,
                                                     const QDateTime& stamp);

    // A TEXT value: backslash, ";", "," and line breaks escaped.
    [[nodiscard]] static QString escapedText(const QString& value);
    // One content line, folded: at most 75 octets per line, never inside a UTF-8 sequence.
    [[nodiscard]] static QByteArray folded(const QString& line);
    // The event's UID: its id with every octet but letters, digits, "-" and "." written as "_"
    // and two hex digits, then "@" and the service's domain.
    [[nodiscard]] static QString uid(const QString& id);

    // Writes `text` atomically as a new "orvanta-plan-<UUID>.ics" (mode 0600) in the app's
    // private temporary folder. Its path, or nothing with `error` set.
    [[nodiscard]] static std::optional<QString> write(const QByteArray& text, QString* error);
};
