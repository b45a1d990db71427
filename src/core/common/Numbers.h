#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>
#include <optional>

namespace common {

// A double that is a whole number strictly inside the 64-bit range, as that integer. A cast of
// anything else is undefined behaviour; -2^63 is left out since a double there may be a
// rounded smaller number.
[[nodiscard]] inline std::optional<qint64> wholeNumber(double number) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(number) || std::trunc(number) != number || number >= limit || number <= -limit) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

// Sums of counts that outside figures feed: they stop at the ends of the range instead of
// wrapping round to a negative total.
[[nodiscard]] inline qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

}  // namespace common
