#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace common {

// Strict ISO-8601 / RFC 3339 as the service writes it. Qt's ISODate parser also takes
// a missing offset (local time), "24:00", week dates and trailing junk; these never do.

// "2026-12-14T09:30:00Z", "2026-12-14T09:30:00.125+01:00" (any number of fraction
// digits, kept to the millisecond): the instant, in UTC. Anything else: nothing.
[[nodiscard]] std::optional<QDateTime> parseIsoDateTime(const QString& text);

// "2026-12-14": that calendar date. Anything else: nothing.
[[nodiscard]] std::optional<QDate> parseIsoDate(const QString& text);

// The instant in UTC as "2026-12-14T09:30:00Z", or with milliseconds "2026-12-14T09:30:00.125Z".
[[nodiscard]] QString formatIsoDateTime(const QDateTime& instant, bool withMilliseconds = false);

// "2026-12-14".
[[nodiscard]] QString formatIsoDate(QDate date);

}  // namespace common
