/*
 * Declares the value structs that hold decoded dashboard data, each built by its static decode
 * from a JsonReader. DashboardProgressBootstrap gathers the student overview, the week and the
 * review progress, while the week mutation and the plan event stand on their own. A std::optional
 * member marks what a reply may leave out, and a plain member is required. The initial 0 and false
 * values therefore matter just for a struct made without decode.
 */
#pragma once

#include "common/JsonReader.h"

#include <QString>

#include <optional>
#include <vector>

// The replies of the dashboard endpoints. They are only ever decoded, never sent; every
// model is read strictly (a missing required field or a wrong type fails the whole reply).

struct DashboardStudentOverview {
    // Optional throughout: test a figure before showing it, since unset means unknown and not 0.
    struct Stats {
        std::optional<qint64> reviewsCompleted;
        std::optional<qint64> subjectsCovered;
        std::optional<qint64> averageScorePct;
        std::optional<qint64> planCompletionPct;
        std::optional<qint64> tasksDone;
        std::optional<qint64> tasksTotal;
        static Stats decode(const common::JsonReader& json);
    };
    struct ScorePoint {
        // Kept as the text received; dashboardPointLabel turns such a text into a short day for
        // display.
        QString date;
        qint64 pct = 0;
        [[nodiscard]] QString id() const;
        static ScorePoint decode(const common::JsonReader& json);
    };
    struct CAS {
        QString source;
        QString status;
        // The counts may be unset while their totals are required, so a "count of total" text
        // needs a case for the unknown count.
        std::optional<qint64> completedExperiences;
        std::optional<qint64> learningOutcomesCovered;
        qint64 learningOutcomesTotal = 0;
        std::optional<qint64> interviewsCompleted;
        qint64 interviewsTotal = 0;
        static CAS decode(const common::JsonReader& json);
    };
    struct ActivePlan {
        QString subject;
        QString essayType;
        QString deadline;
        qint64 targetTotal = 0;
        qint64 currentTotal = 0;
        qint64 tasksDone = 0;
        qint64 tasksTotal = 0;
        static ActivePlan decode(const common::JsonReader& json);
    };

    Stats stats;
    std::vector<ScorePoint> scoreHistory;
    CAS cas;
    // Unset when the reply has no plan, so check it before reading any plan field.
    std::optional<ActivePlan> activePlan;

    static DashboardStudentOverview decode(const common::JsonReader& json);
};

struct DashboardWeekGoal {
    QString id;
    QString title;
    QString subject;
    QString date;
    bool done = false;
    QString source;
    static DashboardWeekGoal decode(const common::JsonReader& json);
};

struct DashboardWeek {
    QString weekStart;
    QString weekEnd;
    qint64 total = 0;
    qint64 done = 0;
    // Unset is not 0 percent: dashboardProgressFraction gives nothing for an absent value, and the
    // bar then shows its bare track.
    std::optional<qint64> pct;
    std::vector<DashboardWeekGoal> goals;
    static DashboardWeek decode(const common::JsonReader& json);
};

// The bootstrap's week and the reply of GET /api/native/week: the same shape, kept apart.
struct DashboardWeekEnvelope {
    DashboardWeek week;
    std::vector<QString> subjects;
    static DashboardWeekEnvelope decode(const common::JsonReader& json);
};

struct DashboardWeekResponse {
    DashboardWeek week;
    std::vector<QString> subjects;
    static DashboardWeekResponse decode(const common::JsonReader& json);
};

// Carries a complete week, so its holder can replace the week it has without merging single goals.
struct DashboardWeekMutation {
    struct Experience {
        struct Gratification {
            QString id;
            static Gratification decode(const common::JsonReader& json);
        };
        // Absent even when an experience was sent, if that experience has no gratification.
        std::optional<Gratification> gratification;
        static Experience decode(const common::JsonReader& json);
    };
    DashboardWeek week;
    std::optional<Experience> experience;
    static DashboardWeekMutation decode(const common::JsonReader& json);
};

struct DashboardReviewPoint {
    QString id;
    QString date;
    qint64 totalScore = 0;
    qint64 totalMax = 0;
    qint64 pct = 0;
    static DashboardReviewPoint decode(const common::JsonReader& json);
};

// One criterion compared between two scores, with the change as its own field: from 3 to 5 is
// expected to come with a change of 2, but the struct does not enforce it.
struct DashboardCriterionDelta {
    QString name;
    qint64 fromScore = 0;
    qint64 toScore = 0;
    qint64 scoreMax = 0;
    qint64 change = 0;
    // The reference points into this struct, so it must not outlive it. Two criteria of the same
    // name have the same id.
    [[nodiscard]] const QString& id() const { return name; }
    static DashboardCriterionDelta decode(const common::JsonReader& json);
};

struct DashboardSubjectProgress {
    QString subject;
    QString level;
    DashboardReviewPoint latest;
    std::optional<qint64> totalChange;
    // The grouping into three lists comes from the reply. Nothing here sorts a criterion by the
    // sign of its change.
    std::vector<DashboardCriterionDelta> improved;
    std::vector<DashboardCriterionDelta> regressed;
    std::vector<DashboardCriterionDelta> unchanged;
    std::vector<DashboardReviewPoint> history;
    // "<subject>:<level>": two levels of one subject are two entries.
    [[nodiscard]] QString id() const;
    static DashboardSubjectProgress decode(const common::JsonReader& json);
};

struct DashboardReviewEnvelope {
    std::vector<DashboardSubjectProgress> subjects;
    static DashboardReviewEnvelope decode(const common::JsonReader& json);
};

// Test each part by itself, as any combination of them may be unset.
struct DashboardProgressBootstrap {
    std::optional<DashboardStudentOverview> overview;
    std::optional<DashboardWeekEnvelope> week;
    std::optional<DashboardReviewEnvelope> reviewProgress;
    static DashboardProgressBootstrap decode(const common::JsonReader& json);
};

// Date and kind stay as text, so a kind unknown to the reader still decodes.
struct DashboardPlanEvent {
    QString id;
    QString date;
    QString kind;
    QString title;
    QString subject;
    std::optional<QString> notes;
    static DashboardPlanEvent decode(const common::JsonReader& json);
};
