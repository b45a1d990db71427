/*
 * Converts preferences between JSON and value types. Mission and work preferences go both ways:
 * `decode` reads them and `toJson` writes them back under the same keys, so a field added to one
 * has to be added to the other and to the struct. The response types only unwrap the `preferences`
 * object or the `subjects` list.
 */
#include "service/NativeMissionPreferences.h"

#include "common/Text.h"

using common::JsonReader;

namespace {

using common::key;

// Reads an object whose keys are not known in advance. The nested reader supplies both the keys to
// walk and the lookup of each value as a string, and an empty object gives an empty map.
std::map<QString, QString> stringMap(const JsonReader& r, const QString& name) {
    const JsonReader object = r.reader(name);
    std::map<QString, QString> result;
    for (auto it = object.object().begin(); it != object.object().end(); ++it) {
        result.emplace(it.key(), object.string(it.key()));
    }
    return result;
}

}  // namespace

// Built during static initialization, so the initializer of a static object in another source file
// must not rely on it being ready. The empty map means that no subject has a confidence set.
const NativeMissionPreferences NativeMissionPreferences::balanced{
    30, QStringLiteral("balanced"), QStringLiteral("balanced"), {}};

NativeMissionPreferences NativeMissionPreferences::decode(const JsonReader& r) {
    return {r.integer(key("availableTimeMinutes")), r.string(key("challengeLevel")),
            r.string(key("recommendationStyle")), stringMap(r, key("subjectConfidence"))};
}

QJsonObject NativeMissionPreferences::toJson() const {
    QJsonObject confidence;
    for (const auto& [subject, level] : subjectConfidence) confidence.insert(subject, level);
    return {{key("availableTimeMinutes"), availableTimeMinutes},
            {key("challengeLevel"), challengeLevel},
            {key("recommendationStyle"), recommendationStyle},
            {key("subjectConfidence"), confidence}};
}

NativeMissionPreferencesResponse NativeMissionPreferencesResponse::decode(const JsonReader& r) {
    return {r.decode<NativeMissionPreferences>(key("preferences")), r.stringList(key("subjects"))};
}

NativeWorkPreferences NativeWorkPreferences::decode(const JsonReader& r) {
    return {r.integer(key("version")), r.string(key("taskSteps")), r.string(key("focus")),
            r.string(key("estimate")), r.string(key("breaks")),    r.string(key("textSpacing")),
            r.string(key("motion")),   r.string(key("updatedAt"))};
}

QJsonObject NativeWorkPreferences::toJson() const {
    return {{key("version"), version},   {key("taskSteps"), taskSteps}, {key("focus"), focus},
            {key("estimate"), estimate}, {key("breaks"), breaks},       {key("textSpacing"), textSpacing},
            {key("motion"), motion},     {key("updatedAt"), updatedAt}};
}

NativeWorkPreferencesResponse NativeWorkPreferencesResponse::decode(const JsonReader& r) {
    return {r.decode<NativeWorkPreferences>(key("preferences"))};
}

NativeSubjectCatalogResponse NativeSubjectCatalogResponse::decode(const JsonReader& r) {
    return {r.stringList(key("subjects"))};
}

NativeSelectableSubject NativeSelectableSubject::decode(const JsonReader& r) {
    return {r.string(key("id")), r.string(key("label"))};
}
