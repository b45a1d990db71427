/*
 * Reads and writes the platform status, derives its stale form and builds the learning request.
 * The typed path runs from the file through load() and decode() to the struct. The stale path
 * stays on raw JSON: markStatusStale() reads the object, staleStatus() decodes it only to check it
 * and learn its reason, and the patched object is written back. The learning request takes its
 * source key and missing capabilities from a status if there is one, and otherwise falls back on
 * the connection.
 */
#include "school/SchoolPlatformStatus.h"

#include "common/JsonReader.h"
#include "school/SchoolFiles.h"
#include "school/SchoolPlatformConnection.h"

#include <QJsonDocument>

#include <QJsonArray>

namespace {

QJsonArray toArray(const std::vector<QString>& values) {
    QJsonArray array;
    for (const QString& value : values) array.append(value);
    return array;
}

}  // namespace

SchoolPlatformStatus SchoolPlatformStatus::decode(const QJsonValue& value) {
    const common::JsonReader reader(value);
    SchoolPlatformStatus status;
    status.sourceKey = reader.string(QStringLiteral("sourceKey"));
    status.platformLabel = SchoolFiles::cleanLabel(reader.string(QStringLiteral("platformLabel")));
    status.schoolLabel = reader.optString(QStringLiteral("schoolLabel"));
    if (status.schoolLabel) status.schoolLabel = SchoolFiles::cleanLabel(*status.schoolLabel);
    status.connected = reader.boolean(QStringLiteral("connected"));
    status.syncMode = reader.string(QStringLiteral("syncMode"));
    status.actionReason = reader.string(QStringLiteral("actionReason"));
    status.lastSuccessAt = reader.optString(QStringLiteral("lastSuccessAt"));
    status.lastObservedAt = reader.optString(QStringLiteral("lastObservedAt"));
    // The recipe may be absent, but once present it must have a state; its version and confidence
    // stay optional.
    if (const auto recipe = reader.optReader(QStringLiteral("recipe"))) {
        status.recipe =
            Recipe{recipe->optString(QStringLiteral("version")),
                   recipe->optNumber(QStringLiteral("confidence")), recipe->string(QStringLiteral("state"))};
    }
    status.missingCapabilities = reader.optStringList(QStringLiteral("missingCapabilities"));
    status.incompleteCapabilities = reader.optStringList(QStringLiteral("incompleteCapabilities"));
    return status;
}

QJsonObject SchoolPlatformStatus::toJson() const {
    QJsonObject object{{QStringLiteral("sourceKey"), sourceKey},
                       {QStringLiteral("platformLabel"), platformLabel},
                       {QStringLiteral("connected"), connected},
                       {QStringLiteral("syncMode"), syncMode},
                       {QStringLiteral("actionReason"), actionReason}};
    if (schoolLabel) object.insert(QStringLiteral("schoolLabel"), *schoolLabel);
    if (lastSuccessAt) object.insert(QStringLiteral("lastSuccessAt"), *lastSuccessAt);
    if (lastObservedAt) object.insert(QStringLiteral("lastObservedAt"), *lastObservedAt);
    if (recipe) {
        QJsonObject r{{QStringLiteral("state"), recipe->state}};
        if (recipe->version) r.insert(QStringLiteral("version"), *recipe->version);
        if (recipe->confidence) r.insert(QStringLiteral("confidence"), *recipe->confidence);
        object.insert(QStringLiteral("recipe"), r);
    }
    // A list that is present but empty is still written, as [], so it stays distinct from an
    // absent one.
    if (missingCapabilities)
        object.insert(QStringLiteral("missingCapabilities"), toArray(*missingCapabilities));
    if (incompleteCapabilities) {
        object.insert(QStringLiteral("incompleteCapabilities"), toArray(*incompleteCapabilities));
    }
    return object;
}

QString SchoolPlatformStatus::filePath() {
    return SchoolFiles::schoolFolder() + QStringLiteral("/status.json");
}

std::optional<SchoolPlatformStatus> SchoolPlatformStatus::load() {
    return SchoolFiles::load<SchoolPlatformStatus>(filePath(), maximumFileBytes);
}

std::optional<QJsonObject> SchoolPlatformStatus::staleStatus(const QJsonObject& object) {
    SchoolPlatformStatus status;
    try {
        // The decoded struct serves for checks only. Writing it back through toJson() would lose
        // unknown keys and replace the labels with their cleaned forms.
        status = decode(object);
    } catch (const common::JsonDecodeError&) {
        return std::nullopt;
    }
    // Returned unchanged, so the comparison in markStatusStale() finds no difference and skips the
    // write.
    if (status.actionReason == QLatin1String("reauth_required") ||
        status.actionReason == QLatin1String("challenge_paused")) {
        return object;
    }
    QJsonObject stale = object;
    stale.insert(QStringLiteral("connected"), false);
    stale.insert(QStringLiteral("actionReason"), QStringLiteral("connector_stale"));
    if (status.recipe) {
        // toObject() gives a copy, so the changed recipe has to be inserted again; its other keys
        // survive. The successful decode has already shown that the value is an object.
        QJsonObject recipe = object.value(QStringLiteral("recipe")).toObject();
        recipe.insert(QStringLiteral("state"), QStringLiteral("stale"));
        stale.insert(QStringLiteral("recipe"), recipe);
    }
    return stale;
}

void SchoolPlatformStatus::markStatusStale() {
    const std::optional<QJsonObject> object = SchoolFiles::readObject(filePath(), maximumFileBytes);
    if (!object) return;
    const std::optional<QJsonObject> stale = staleStatus(*object);
    // On an already stale file the patch changes nothing, so the objects compare equal and a
    // repeated call does not touch the file.
    if (!stale || *stale == *object) return;
    SchoolFiles::writePrivateFile(filePath(), QJsonDocument(*stale).toJson(QJsonDocument::Compact));
}

QString SchoolLearningRequest::filePath() {
    return SchoolFiles::schoolFolder() + QStringLiteral("/learning.json");
}

QJsonObject SchoolLearningRequest::make(const SchoolPlatformConnection& connection,
                                        const std::optional<SchoolPlatformStatus>& status,
                                        const QDateTime& now) {
    // Without a status, a platformId of "abc" gives the source key "vendor:abc".
    const QString sourceKey = status ? status->sourceKey : QStringLiteral("vendor:") + connection.platformId;
    // No status and a status without the list both give an empty list, so the request has the key
    // either way.
    const std::vector<QString> missing =
        status ? status->missingCapabilities.value_or(std::vector<QString>{}) : std::vector<QString>{};
    // The Z in the format is plain text, so the time must be converted to UTC first: 14:30 at
    // UTC+2 is written as 12:30:00Z.
    return {{QStringLiteral("sourceKey"), sourceKey},
            {QStringLiteral("origin"), connection.origin},
            {QStringLiteral("startedAt"), now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))},
            {QStringLiteral("missingCapabilities"), toArray(missing)}};
}
