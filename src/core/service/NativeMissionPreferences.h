/*
 * Value types that hold preferences between decoding an answer and writing a change back. The two
 * preference structs compare member by member, so an edited copy can be checked against the one
 * that was loaded. The response structs mirror the JSON objects around them and have no `toJson`.
 */
#pragma once

#include "common/JsonReader.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <vector>

// The student's mission and work preferences and chosen subjects.

struct NativeMissionPreferences {
    qint64 availableTimeMinutes = 0;
    QString challengeLevel;
    QString recommendationStyle;
    std::map<QString, QString> subjectConfidence;  // subject key to confidence

    // The customization page's reset values.
    static const NativeMissionPreferences balanced;

    [[nodiscard]] static NativeMissionPreferences decode(const common::JsonReader& r);
    // All four keys, always.
    [[nodiscard]] QJsonObject toJson() const;
    // The map takes part too, and since std::map is ordered by key, the order in which the
    // subjects arrived does not affect the result.
    bool operator==(const NativeMissionPreferences&) const = default;
};

struct NativeMissionPreferencesResponse {
    NativeMissionPreferences preferences;
    std::vector<QString> subjects;
    [[nodiscard]] static NativeMissionPreferencesResponse decode(const common::JsonReader& r);
};

struct NativeWorkPreferences {
    qint64 version = 0;
    QString taskSteps;
    QString focus;
    QString estimate;
    QString breaks;
    QString textSpacing;
    QString motion;
    QString updatedAt;
    [[nodiscard]] static NativeWorkPreferences decode(const common::JsonReader& r);
    [[nodiscard]] QJsonObject toJson() const;
    // Covers `version` and `updatedAt` as well, so two copies with the same choices but different
    // `updatedAt` values are unequal.
    bool operator==(const NativeWorkPreferences&) const = default;
};

struct NativeWorkPreferencesResponse {
    NativeWorkPreferences preferences;
    [[nodiscard]] static NativeWorkPreferencesResponse decode(const common::JsonReader& r);
};

struct NativeSubjectCatalogResponse {
    std::vector<QString> subjects;
    [[nodiscard]] static NativeSubjectCatalogResponse decode(const common::JsonReader& r);
};

// Identity key: `id`.
struct NativeSelectableSubject {
    QString id;
    QString label;
    [[nodiscard]] static NativeSelectableSubject decode(const common::JsonReader& r);
};
