#pragma once

#include "common/Clock.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

namespace common {

// The first moment of `day` in `zone`: its midnight, or where a clock change skips midnight
// (America/Santiago in September) the first time that day has, and where a change back makes
// midnight happen twice (America/Havana in November) the first of them. Invalid only for a day
// the zone leaves out altogether (a move across the date line).
[[nodiscard]] QDateTime startOfDay(QDate day, const QTimeZone& zone = Clock::timeZone());

}  // namespace common
