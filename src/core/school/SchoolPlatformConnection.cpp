/*
 * Carries the saved connection between JSON and the struct; load() goes through
 * SchoolFiles::load(), which calls decode() and turns its exception into nullopt.
 */
#include "school/SchoolPlatformConnection.h"

#include "common/JsonReader.h"
#include "school/SchoolFiles.h"

#include <QDir>

SchoolPlatformConnection SchoolPlatformConnection::decode(const QJsonValue& value) {
    const common::JsonReader reader(value);
    std::optional<QString> schoolLabel = reader.optString(QStringLiteral("schoolLabel"));
    if (schoolLabel) schoolLabel = SchoolFiles::cleanLabel(*schoolLabel);
    // Filled by position, so the order must follow the fields in the struct; two swapped QString
    // values would still compile. Only the labels are cleaned: the id, origin and profile key go
    // on to runLogin() exactly as stored.
    return SchoolPlatformConnection{reader.string(QStringLiteral("platformId")),
                                    SchoolFiles::cleanLabel(reader.string(QStringLiteral("platformLabel"))),
                                    std::move(schoolLabel),
                                    reader.string(QStringLiteral("origin")),
                                    reader.string(QStringLiteral("profileKey")),
                                    reader.string(QStringLiteral("connectedAt"))};
}

QJsonObject SchoolPlatformConnection::toJson() const {
    QJsonObject object{{QStringLiteral("platformId"), platformId},
                       {QStringLiteral("platformLabel"), platformLabel},
                       {QStringLiteral("origin"), origin},
                       {QStringLiteral("profileKey"), profileKey},
                       {QStringLiteral("connectedAt"), connectedAt}};
    // Without a school label the key is left out rather than written as null.
    if (schoolLabel) object.insert(QStringLiteral("schoolLabel"), *schoolLabel);
    return object;
}

QString SchoolPlatformConnection::filePath() {
    return SchoolFiles::watcherFolder() + QStringLiteral("/connection.json");
}

std::optional<SchoolPlatformConnection> SchoolPlatformConnection::load() {
    return SchoolFiles::load<SchoolPlatformConnection>(filePath(), maximumFileBytes);
}
