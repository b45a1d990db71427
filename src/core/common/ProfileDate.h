#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace common {

// The date texts of the profile and school pages: an internet date-time with or without
// fractional seconds (the instant), else a bare "yyyy-MM-dd" (the start of that day in the
// app's time zone: midnight, or the first time the day has when a clock change skips midnight).
// Anything else, the empty text included: nothing.
[[nodiscard]] std::optional<QDateTime> parseProfileDate(const QString& text);

}  // namespace common
