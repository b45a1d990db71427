#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The checks of a school-document request before anything of it reaches the store: its
// fields, their types and sizes, and the key it names. Plain functions of any thread (an
// import's text may be 36 MB: the handler runs them on a worker).
namespace SchoolDocRequest {

inline constexpr qsizetype maximumDataBytes = 35'999'999;  // Base64 text of an import, in UTF-8
inline constexpr qsizetype maximumHtmlBytes = 4'999'999;   // a draft's HTML, in UTF-8

// The request's field when it is text; any other JSON type counts as absent.
[[nodiscard]] std::optional<QString> text(const QJsonObject& request, const char* field);
// The request's "key", cleaned; SchoolDocError::badRequest when it is missing, not text, empty,
// or would name a hidden entry (it starts with ".", as "." and ".." do).
[[nodiscard]] QString key(const QJsonObject& request);
// The name the request's key had before keys carried a digest, where it differs.
[[nodiscard]] std::optional<QString> earlierKey(const QJsonObject& request);

// A request's fields once its checks passed (SchoolDocError::badRequest otherwise).
struct Checked {
    QString key;         // open, save, reveal
    std::optional<QString> earlierKey;  // open, reveal
    QString fileName;    // import
    QByteArray encoded;  // import: the Base64 text
    QString html;        // save
    QJsonObject meta;    // save: the draft's metadata record
};
[[nodiscard]] Checked check(const QString& action, const QJsonObject& request);
// Strict: white space, line breaks, a "data:" prefix or bad padding refuse the file.
[[nodiscard]] std::optional<QByteArray> decodeStrictly(const QByteArray& encoded);

}  // namespace SchoolDocRequest
