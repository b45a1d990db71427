#pragma once

#include <QString>

#include <optional>

class NativeWorkspaceNavigation;

// Small text and date rules the CAS pages share.
namespace NativeCASTools {

// The first sentence of the trimmed text (cut at ".", "!", "?" or a line feed), at most 80
// characters; the trimmed text itself when it is nothing but separators.
[[nodiscard]] QString titleFrom(const QString& text);

// Today as "yyyy-MM-dd" in the local time zone, ASCII digits, Gregorian calendar: the
// student's own day, whatever the date is in UTC.
[[nodiscard]] QString localDateKey();

// The "contextId" item of the query that last opened a page, read when a request is sent.
[[nodiscard]] std::optional<QString> routeContextID(const NativeWorkspaceNavigation& navigation);

// The language code of the current locale ("de"), or "en" when it names none.
[[nodiscard]] QString localeLanguageCode();

}  // namespace NativeCASTools
