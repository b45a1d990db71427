/*
 * Decodes the reminder list with its subjects, and separately the work days. Reminders and
 * subjects are flat records read by key, while work days are converted in a loop because their
 * list holds bare integers rather than objects.
 */
#include "service/NativeReminder.h"

#include "common/Text.h"

using common::JsonReader;
using common::key;

NativeReminder NativeReminder::decode(const JsonReader& r) {
    return {r.string(key("id")),         r.string(key("title")),   r.string(key("subject")),
            r.string(key("importance")), r.string(key("dueDate")), r.string(key("remindAt")),
            r.string(key("status"))};
}

NativeReminderSubject NativeReminderSubject::decode(const JsonReader& r) {
    return {r.string(key("id")), r.string(key("label"))};
}

NativeRemindersResponse NativeRemindersResponse::decode(const JsonReader& r) {
    return {r.list<NativeReminder>(key("reminders")), r.list<NativeReminderSubject>(key("subjects"))};
}

NativeWorkDays NativeWorkDays::decode(const JsonReader& r) {
    NativeWorkDays workDays;
    if (const auto days = r.optArray(key("days"))) {
        // Names the element for toInteger: with an empty reader path the third entry is `days[2]`,
        // and under a path `week` it is `week.days[2]`.
        const QString path = r.path().isEmpty() ? key("days") : r.path() + QStringLiteral(".days");
        std::vector<qint64> values;
        for (qsizetype i = 0; i < days->size(); ++i) {
            values.push_back(JsonReader::toInteger(days->at(i), path + QStringLiteral("[%1]").arg(i)));
        }
        // Reached only when the array was present, so an empty array gives an empty vector, not a
        // missing value.
        workDays.days = std::move(values);
    }
    workDays.setAt = r.optString(key("setAt"));
    return workDays;
}
