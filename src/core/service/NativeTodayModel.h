/*
 * Value types only: each struct mirrors one JSON object and has a static `decode` that builds it
 * from a reader. NativeTodayResponse holds a NativeTodayModel, which owns its parts by value, down
 * to the steps of the mission's execution plan, so a copy stands alone. Nested types are declared
 * before the structs that contain them, because members held by value or in std::optional need
 * complete types.
 */
#pragma once

#include "common/JsonReader.h"

#include <QString>

#include <optional>
#include <vector>

// The Today page's wire models: the day's plan with its mission, quick win, queue, day
// state and tool links. Decoded strictly (common::JsonReader); dates stay strings.

struct NativeCriterionTarget {
    QString criterion;
    // Strings rather than numbers, here and in `after`, so they can be shown as they are but not
    // compared by size without parsing.
    QString before;
    QString after;
    [[nodiscard]] static NativeCriterionTarget decode(const common::JsonReader& r);
};

struct NativeMissionInstructions {
    QString summary;
    QString whereLabel;
    std::vector<QString> steps;
    QString launchLabel;
    [[nodiscard]] static NativeMissionInstructions decode(const common::JsonReader& r);
};

struct NativeMissionLaunch {
    QString kind;
    QString path;
    QString title;
    [[nodiscard]] static NativeMissionLaunch decode(const common::JsonReader& r);
};

struct NativeMissionCompletionPublic {
    QString state;
    bool manualAllowed = false;
    bool verified = false;
    bool awaitingSchoolSubmission = false;
    // Three states: not stated, false and true. Test has_value() before reading it as a yes or no.
    std::optional<bool> homeworkUploaded;
    [[nodiscard]] static NativeMissionCompletionPublic decode(const common::JsonReader& r);
};

// Identity key: `id`.
struct NativeMissionExecutionStep {
    QString id;
    QString action;
    // Optional for a step, while the mission's `estMinutes` and the plan's `baseEstMinutes` are
    // plain numbers, so a sum over the steps must allow for gaps.
    std::optional<qint64> estMinutes;
    qint64 order = 0;
    [[nodiscard]] static NativeMissionExecutionStep decode(const common::JsonReader& r);
};

struct NativeMissionExecutionPlan {
    QString taskId;
    qint64 baseEstMinutes = 0;
    bool estimateIsGuide = false;
    QString presentation;
    std::vector<NativeMissionExecutionStep> steps;
    // Usable as an index into `steps` only from 0 up to steps.size() - 1: with three steps, 0 to
    // 2. The decoder stores any integer it reads, so check the range before indexing.
    qint64 currentStepIndex = 0;  // counted from zero
    std::vector<QString> completedStepIds;
    std::vector<QString> breakSuggestionAfterStepIds;
    QString textSpacing;
    bool reduceMotion = false;
    std::vector<QString> adaptationReasons;
    [[nodiscard]] static NativeMissionExecutionPlan decode(const common::JsonReader& r);
};

struct NativeMission {
    QString missionDecisionId;
    // The execution plan carries a `taskId` of its own, and the decoder does not compare the two.
    QString taskId;
    QString subject;
    QString subjectLabel;
    QString title;
    QString action;
    qint64 estMinutes = 0;
    QString whyThis;
    QString workType;
    std::optional<NativeCriterionTarget> criterionTarget;
    NativeMissionInstructions instructions;
    NativeMissionLaunch launch;
    NativeMissionCompletionPublic completion;
    NativeMissionExecutionPlan execution;
    [[nodiscard]] static NativeMission decode(const common::JsonReader& r);
};

struct NativeQuickWin {
    QString taskId;
    QString subjectLabel;
    QString title;
    QString action;
    qint64 estMinutes = 0;
    [[nodiscard]] static NativeQuickWin decode(const common::JsonReader& r);
};

// Identity key: `taskId`.
struct NativeMissionQueueItem {
    QString taskId;
    QString subject;
    QString subjectLabel;
    QString title;
    QString action;
    qint64 estMinutes = 0;
    QString whyThis;
    [[nodiscard]] static NativeMissionQueueItem decode(const common::JsonReader& r);
};

// Identity key: `id`.
struct NativeTodayTool {
    QString id;
    QString label;
    QString href;
    [[nodiscard]] static NativeTodayTool decode(const common::JsonReader& r);
};

struct NativeMomentum {
    qint64 completed = 0;
    qint64 ofLast = 0;
    [[nodiscard]] static NativeMomentum decode(const common::JsonReader& r);
};

struct NativeWeeklySprint {
    qint64 completed = 0;
    qint64 target = 0;
    [[nodiscard]] static NativeWeeklySprint decode(const common::JsonReader& r);
};

struct NativeDayState {
    qint64 streak = 0;
    NativeMomentum momentum;
    NativeWeeklySprint weeklySprint;
    bool secured = false;
    bool isProtected = false;  // JSON key "protected"
    [[nodiscard]] static NativeDayState decode(const common::JsonReader& r);
};

struct NativeTodayModel {
    QString kind;
    std::optional<NativeMission> mission;
    std::optional<NativeQuickWin> quickWin;
    std::optional<NativeDayState> dayState;
    std::optional<std::vector<NativeTodayTool>> tools;  // absent differs from empty
    // As with `tools`, a missing list and an empty one are different states, so test the optional
    // before looping over it.
    std::optional<std::vector<NativeMissionQueueItem>> missionQueue;
    std::optional<QString> reason;
    [[nodiscard]] static NativeTodayModel decode(const common::JsonReader& r);
};

struct NativeTodayResponse {
    NativeTodayModel today;
    [[nodiscard]] static NativeTodayResponse decode(const common::JsonReader& r);
};
