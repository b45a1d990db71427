#include "school/SchoolPlatformStatus.h"

#include "common/JsonReader.h"

#include <QDir>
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
    status.platformLabel = reader.string(QStringLiteral("platformLabel"));
    status.schoolLabel = reader.optString(QStringLiteral("schoolLabel"));
    status.connected = reader.boolean(QStringLiteral("connected"));
    status.syncMode = reader.string(QStringLiteral("syncMode"));
    status.actionReason = reader.string(QStringLiteral("actionReason"));
    status.lastSuccessAt = reader.optString(QStringLiteral("lastSuccessAt"));
    status.lastObservedAt = reader.optString(QStringLiteral("lastObservedAt"));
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
    if (missingCapabilities)
        object.insert(QStringLiteral("missingCapabilities"), toArray(*missingCapabilities));
    if (incompleteCapabilities) {
        object.insert(QStringLiteral("incompleteCapabilities"), toArray(*incompleteCapabilities));
    }
    return object;
}

QString SchoolPlatformStatus::filePath() {
    return QDir::homePath() + QStringLiteral("/.orvanta/school/status.json");
}
