#pragma once

#include "common/JsonReader.h"

#include <QString>

#include <optional>
#include <vector>

// Reminders with the subjects they may name, and the student's work days.

// Identity key: `id`.
struct NativeReminder {
    QString id;
    QString title;
    QString subject;
    QString importance;
    QString dueDate;
    QString remindAt;
    QString status;
    [[nodiscard]] static NativeReminder decode(const common::JsonReader& r);
};

// Identity key: `id`.
struct NativeReminderSubject {
    QString id;
    QString label;
    [[nodiscard]] static NativeReminderSubject decode(const common::JsonReader& r);
};

struct NativeRemindersResponse {
    std::vector<NativeReminder> reminders;
    std::vector<NativeReminderSubject> subjects;
    [[nodiscard]] static NativeRemindersResponse decode(const common::JsonReader& r);
};

struct NativeWorkDays {
    std::optional<std::vector<qint64>> days;  // absent differs from empty
    std::optional<QString> setAt;
    [[nodiscard]] static NativeWorkDays decode(const common::JsonReader& r);
};
