/*
 * Checks a request's JSON fields and gathers them into one Checked value, throwing badRequest at
 * the first that fails. Fields are read through text, the large ones are measured before they are
 * copied, and key names come from SchoolDocStore. An import takes two steps: check bounds its
 * Base64 text, then the caller hands that to decodeStrictly.
 */
#include "school/SchoolDocRequest.h"

#include "common/Clock.h"
#include "school/BlockingWork.h"
#include "school/SchoolDocError.h"
#include "school/SchoolDocStore.h"

#include <QDateTime>
#include <QJsonValue>

namespace SchoolDocRequest {

namespace {

// Bytes of the text in UTF-8, without making the copy (an import's text may be 36 MB).
qsizetype utf8Length(QStringView text) {
    // "aé€" counts 1 + 2 + 3 = 6 bytes from three UTF-16 units.
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            // The pair is one scalar; without the extra step its low half would count again,
            // giving 7 bytes instead of 4.
            bytes += 4;
            ++i;
        } else {
            bytes += 3;  // a lone surrogate is written as U+FFFD
        }
    }
    return bytes;
}

}  // namespace

// An empty string counts as present, so a caller that needs content tests for it, as key does.
std::optional<QString> text(const QJsonObject& request, const char* field) {
    const QJsonValue value = request.value(QLatin1String(field));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

QString key(const QJsonObject& request) {
    const std::optional<QString> raw = text(request, "key");
    if (!raw || raw->isEmpty()) throw SchoolDocError::badRequest();
    // Cleaning keeps dots, so the test below runs on the result: "../a" becomes ".._a" and is
    // refused.
    const QString cleaned = SchoolDocStore::safeKey(*raw);
    // "." and ".." would name the store's own folders, and a leading dot its staging folders.
    if (cleaned.startsWith(QLatin1Char('.'))) throw SchoolDocError::badRequest();
    return cleaned;
}

std::optional<QString> earlierKey(const QJsonObject& request) {
    const std::optional<QString> raw = text(request, "key");
    return raw ? SchoolDocStore::earlierSafeKey(*raw) : std::nullopt;
}

Checked check(const QString& action, const QJsonObject& request) {
    BlockingWork::begins("request checks");
    Checked checked;
    if (action == QLatin1String("import")) {
        const std::optional<QString> fileName = text(request, "fileName");
        const std::optional<QString> data = text(request, "data");
        if (!fileName || !data || utf8Length(*data) > maximumDataBytes) throw SchoolDocError::badRequest();
        checked.fileName = *fileName;
        // Anything outside Latin-1 becomes "?", which no Base64 accepts.
        checked.encoded = data->toLatin1();
    } else if (action == QLatin1String("save")) {
        const std::optional<QString> html = text(request, "html");
        if (!html || utf8Length(*html) > maximumHtmlBytes) throw SchoolDocError::badRequest();
        checked.html = *html;
    } else if (action != QLatin1String("open") && action != QLatin1String("reveal")) {
        // Unknown actions pass here too; perform refuses them at its end.
        return checked;
    }
    // An import's key stays empty here: perform derives it after decoding, so a bad one is refused
    // only then.
    if (action != QLatin1String("import")) {
        checked.key = key(request);
        checked.earlierKey = earlierKey(request);
    }
    if (action == QLatin1String("save")) {
        // Defaults replace only absent or non-text fields: an empty title stays empty. finishSave
        // adds "fileName" later.
        checked.meta =
            QJsonObject{{QStringLiteral("key"), checked.key},
                        {QStringLiteral("recordId"), text(request, "recordId").value_or(QString())},
                        {QStringLiteral("title"), text(request, "title").value_or(QStringLiteral("Draft"))},
                        {QStringLiteral("subject"), text(request, "subject").value_or(QString())},
                        {QStringLiteral("dueAt"), text(request, "dueAt").value_or(QString())},
                        {QStringLiteral("url"), text(request, "url").value_or(QString())},
                        {QStringLiteral("savedAt"), common::Clock::now().toUTC().toString(Qt::ISODate)}};
    }
    return checked;
}

std::optional<QByteArray> decodeStrictly(const QByteArray& encoded) {
    BlockingWork::begins("decoding");
    // Qt reads a missing padding as if it were there; padded Base64 comes in fours.
    if (encoded.size() % 4 != 0) return std::nullopt;
    // Without this option Qt skips invalid characters instead of failing. Empty input decodes to
    // empty bytes, which checkImport refuses.
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return std::move(decoded.decoded);
}

}  // namespace SchoolDocRequest
