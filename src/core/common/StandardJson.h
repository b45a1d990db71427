#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonDocument>
#include <QString>

#include <optional>

namespace common {

// JSON exactly as RFC 8259 writes it, in UTF-8. Qt's own parser is lenient (".5", "1.", raw
// line breaks inside strings); this check runs first so that every answer of the service is
// read by the same rules. A top-level value of any kind counts; nesting deeper than
// `maximumDepth` does not.
[[nodiscard]] bool isStandardJson(QByteArrayView text, QString* problem = nullptr);

inline constexpr int maximumJsonDepth = 512;

// The parsed document, or nothing (with `problem` filled) when the text is not standard JSON
// or its top level is neither an object nor an array. Whole numbers that fit in 64 bits keep
// every digit (QJsonValue::toInteger).
[[nodiscard]] std::optional<QJsonDocument> parseStandardJson(const QByteArray& text,
                                                             QString* problem = nullptr);

}  // namespace common
