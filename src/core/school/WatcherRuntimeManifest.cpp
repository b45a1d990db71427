/*
 * Turns the manifest's JSON into a checked value and back. decode() reads the fields and has
 * decodePart() read each archive entry, then isValid() applies the rules for names, digests,
 * sizes, addresses and paths. A fault in one entry rejects the whole manifest, so callers never
 * get a partial one. toJson() writes the same field names that decode() reads.
 */
#include "school/WatcherRuntimeManifest.h"

#include "common/JsonReader.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace {

// Reads one entry of "parts". Problems are thrown as JsonDecodeError, which decode() catches and
// turns into an empty result.
WatcherRuntimeManifest::Part decodePart(const common::JsonReader& reader) {
    WatcherRuntimeManifest::Part part;
    part.name = reader.string(QStringLiteral("name"));
    for (const QString& text : reader.stringList(QStringLiteral("urls"))) {
        // The parsed URL serves only as a check. The text is stored as written, since isValid()
        // compares the scheme in its original spelling.
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid()) throw common::JsonDecodeError(reader.path(), QStringLiteral("bad URL"));
        part.urls.push_back(text);
    }
    part.sha256 = reader.string(QStringLiteral("sha256"));
    part.size = reader.integer(QStringLiteral("size"));
    const QString format = reader.string(QStringLiteral("format"));
    if (format == QLatin1String("tgz")) {
        part.format = WatcherRuntimeManifest::Part::Format::tgz;
    } else if (format == QLatin1String("zip")) {
        part.format = WatcherRuntimeManifest::Part::Format::zip;
    } else {
        throw common::JsonDecodeError(reader.path(), QStringLiteral("unknown format"));
    }
    part.from = reader.string(QStringLiteral("from"));
    part.to = reader.string(QStringLiteral("to"));
    part.markers = reader.optStringList(QStringLiteral("markers"));
    return part;
}

}  // namespace

std::optional<WatcherRuntimeManifest> WatcherRuntimeManifest::decode(const QByteArray& json) {
    try {
        const common::JsonReader reader = common::JsonReader::fromDocument(json);
        WatcherRuntimeManifest manifest;
        manifest.key = reader.string(QStringLiteral("key"));
        const QJsonArray parts = reader.array(QStringLiteral("parts"));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // The index goes into the reader's path, so an error in the first entry is reported
            // under "parts[0]".
            manifest.parts.push_back(
                decodePart(common::JsonReader(parts.at(i), QStringLiteral("parts[%1]").arg(i))));
        }
        if (!manifest.isValid()) return std::nullopt;
        return manifest;
    } catch (const common::JsonDecodeError&) {
        return std::nullopt;
    }
}

bool WatcherRuntimeManifest::isValid() const {
    // Anchored: "$" would also match before a final line break.
    static const QRegularExpression digest(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    // The key and the part names become folder and file names of their own.
    if (!isSafeName(key) || parts.empty()) return false;
    for (const Part& part : parts) {
        if (!isSafeName(part.name)) return false;
        // The digest must be exactly 64 lower-case hex digits; upper-case ones are refused. An
        // entry also needs a positive size and at least one address.
        if (!digest.match(part.sha256).hasMatch() || part.size <= 0 || part.urls.empty()) return false;
        for (const QString& text : part.urls) {
            // The scheme is compared as written; QUrl would lower-case it.
            if (!text.startsWith(QLatin1String("https:")) || QUrl(text).host().isEmpty()) return false;
        }
        // "from" may be ".", the root itself, but "to" must name something below it.
        if (!isSafeRelativePath(part.from, true) || !isSafeRelativePath(part.to, false)) return false;
        for (const QString& marker : part.markers.value_or(std::vector<QString>{})) {
            if (!isSafeRelativePath(marker, false)) return false;
        }
    }
    return true;
}

// Judges the text alone and does not look at the disk. Empty pieces are skipped, so "a//b" and
// "a/" pass, while "a/../b" and "./a" fail. Dots within a longer piece, as in "a..b", are allowed.
bool WatcherRuntimeManifest::isSafeRelativePath(const QString& path, bool allowRoot) {
    if (path == QLatin1String(".")) return allowRoot;
    // A file name ends at U+0000: the path placed would not be the path checked.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QChar(u'\0'))) return false;
    for (const QString& piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String(".") || piece == QLatin1String("..")) return false;
    }
    return true;
}

// The pattern has no slash, so a name cannot span two folders. It does match "." and "..", which
// is why they are excluded separately.
bool WatcherRuntimeManifest::isSafeName(const QString& name) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]{1,120}")));
    return pattern.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

QJsonObject WatcherRuntimeManifest::Part::toJson() const {
    QJsonArray urlArray;
    for (const QString& url : urls) urlArray.append(url);
    QJsonObject object{
        {QStringLiteral("name"), name},
        {QStringLiteral("urls"), urlArray},
        {QStringLiteral("sha256"), sha256},
        {QStringLiteral("size"), size},
        {QStringLiteral("format"), format == Format::tgz ? QStringLiteral("tgz") : QStringLiteral("zip")},
        {QStringLiteral("from"), from},
        {QStringLiteral("to"), to}};
    // A missing list and an empty one stay distinct: the first leaves the field out, the second
    // writes an empty array.
    if (markers) {
        QJsonArray markerArray;
        for (const QString& marker : *markers) markerArray.append(marker);
        object.insert(QStringLiteral("markers"), markerArray);
    }
    return object;
}

QJsonObject WatcherRuntimeManifest::toJson() const {
    QJsonArray partArray;
    for (const Part& part : parts) partArray.append(part.toJson());
    return {{QStringLiteral("key"), key}, {QStringLiteral("parts"), partArray}};
}
