/*
 * Value types that form a tree: a workspace owns reviews and plans by value, a review owns its
 * criteria, and a plan owns its body with the scheduled items. Copying a workspace therefore
 * copies the vectors too, and no part points into another.
 */
#pragma once

#include "common/JsonReader.h"

#include <QString>

#include <optional>
#include <vector>

// The profile page's reviewed work, scored per criterion, and study plans.

// Identity key: `name`.
struct NativeProfileCriterion {
    QString name;
    qint64 score = 0;
    qint64 scoreMax = 0;
    [[nodiscard]] static NativeProfileCriterion decode(const common::JsonReader& r);
};

// Identity key: `id`.
struct NativeProfileReview {
    QString id;
    QString subject;
    QString level;
    qint64 totalScore = 0;
    qint64 totalMax = 0;
    double pct = 0;  // any JSON number
    QString date;
    // No value means that the answer gave no count, which is not the same as a count of zero.
    std::optional<qint64> missingCount;
    std::vector<NativeProfileCriterion> criteria;
    [[nodiscard]] static NativeProfileReview decode(const common::JsonReader& r);
};

// Identity key: `id`.
struct NativeProfilePlanItem {
    QString id;
    QString date;
    QString type;
    std::optional<QString> criterion;
    std::optional<QString> instruction;
    QString status;
    [[nodiscard]] static NativeProfilePlanItem decode(const common::JsonReader& r);
};

// The nested `plan` object of a NativeProfilePlan. It has no id of its own; the enclosing plan
// carries it.
struct NativeProfilePlanBody {
    QString essayType;
    QString deadline;
    qint64 targetTotal = 0;
    qint64 currentTotal = 0;
    QString intensity;
    std::vector<NativeProfilePlanItem> schedule;
    [[nodiscard]] static NativeProfilePlanBody decode(const common::JsonReader& r);
};

// Identity key: `id`.
struct NativeProfilePlan {
    QString id;
    QString subject;
    QString level;
    NativeProfilePlanBody plan;
    [[nodiscard]] static NativeProfilePlan decode(const common::JsonReader& r);
};

struct NativeProfileWorkspace {
    std::vector<NativeProfileReview> reviews;
    std::vector<NativeProfilePlan> plans;
    [[nodiscard]] static NativeProfileWorkspace decode(const common::JsonReader& r);
};
