#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// Each word (delimited by white space) with its first letter upper case and the rest lower
// case: "mAI liNH" gives "Mai Linh".
[[nodiscard]] QString capitalizedWords(const QString& text);

// A subject id shown where no label is known: "extended_essay" gives "Extended Essay".
[[nodiscard]] QString humanizedSubjectId(const QString& id);

// The label of a subject key in the profile: the catalog's, the three core components', else
// the key made readable.
[[nodiscard]] QString profileSubjectLabel(const QString& key);

// A date text of the service as a short date in the user's locale ("Mar 14, 2025"); a text
// that does not parse comes back unchanged.
[[nodiscard]] QString profileDate(const QString& text);

// The abbreviated-month date of the user's locale, in the app's time zone.
[[nodiscard]] QString mediumDateText(const QDateTime& instant);
[[nodiscard]] QString mediumDateText(QDate date);
