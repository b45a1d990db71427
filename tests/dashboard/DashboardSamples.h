/*
 * Builds the JSON answers that the dashboard tests feed to decoders and page models, and pins the
 * clock, time zone and locale those tests read. The answers nest as text: subjectJson goes into
 * reviewJson, and a week object into weekResponseJson or mutationJson. Nothing is escaped or
 * checked on the way, so each argument has to be valid where it lands.
 */
#pragma once

#include "common/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

// Service answers for the dashboard tests, complete unless a test strips them.
namespace dashboardtest {

// The stats count 3 of 5 tasks and the plan 1 of 3, so an expected text shows which of the two it
// came from.
inline const QByteArray overviewJson = R"({
  "stats": {"reviewsCompleted": 4, "subjectsCovered": 2, "averageScorePct": 71, "planCompletionPct": 40,
            "tasksDone": 3, "tasksTotal": 5},
  "scoreHistory": [{"date": "2025-01-10", "pct": 60}, {"date": "2025-02-05", "pct": 72}],
  "cas": {"source": "ready", "status": "on_track", "completedExperiences": 6, "learningOutcomesCovered": 5,
          "learningOutcomesTotal": 7, "interviewsCompleted": 1, "interviewsTotal": 3},
  "activePlan": {"subject": "biology", "essayType": "IA", "deadline": "2025-03-20", "targetTotal": 20,
                 "currentTotal": 15, "tasksDone": 1, "tasksTotal": 3}
})";

inline const QByteArray weekJson =
    R"({"weekStart": "2025-03-03", "weekEnd": "2025-03-09", "total": 3, "done": 1,
  "pct": 33, "goals": [
    {"id": "g1", "title": "Outline essay", "subject": "english_a_lang_lit", "date": "2025-03-04", "done": false, "source": "user"},
    {"id": "g2", "title": "Lab write-up", "subject": "biology", "date": "2025-03-05", "done": true, "source": "plan"},
    {"id": "g3", "title": "Past paper 2", "subject": "math_aa", "date": "2025-03-07", "done": false, "source": "user"}]})";

inline QByteArray weekResponseJson() {
    return R"({"week": )" + weekJson + R"(, "subjects": ["biology", "english_a_lang_lit", "math_aa"]})";
}

// totalChange is raw JSON text: "4" becomes the number 4, while an empty array leaves the key out,
// which is kept apart from zero after decoding. The history runs newest first and its first entry
// equals latest.
inline QByteArray subjectJson(const QByteArray& subject, const QByteArray& level,
                              const QByteArray& totalChange) {
    return R"({"subject": ")" + subject + R"(", "level": ")" + level + R"(",
      "latest": {"id": "r2", "date": "2025-03-01", "totalScore": 18, "totalMax": 24, "pct": 75},)" +
           (totalChange.isEmpty() ? QByteArray() : R"("totalChange": )" + totalChange + ",") + R"(
      "improved": [{"name": "Analysis", "fromScore": 3, "toScore": 5, "scoreMax": 6, "change": 2}],
      "regressed": [], "unchanged": [{"name": "Language", "fromScore": 4, "toScore": 4, "scoreMax": 6, "change": 0}],
      "history": [{"id": "r2", "date": "2025-03-01", "totalScore": 18, "totalMax": 24, "pct": 75},
                  {"id": "r1", "date": "2025-01-10", "totalScore": 14, "totalMax": 24, "pct": 58}]})";
}

inline QByteArray reviewJson() {
    return R"({"subjects": [)" + subjectJson("biology", "HL", "4") + "," + subjectJson("history", "SL", "") +
           "]}";
}

// An empty experience drops the key; "{}" keeps it with nothing inside.
inline QByteArray mutationJson(const QByteArray& week, const QByteArray& experience = {}) {
    return R"({"week": )" + week +
           (experience.isEmpty() ? QByteArray() : R"(, "experience": )" + experience) + "}";
}

// Today is Wednesday 5 March 2025 in New York, for a US English reader, while it lives.
struct FixedWednesday {
    // 15:00 UTC is 10:00 in New York on this date, so both zones agree on the day.
    FixedWednesday() {
        common::Clock::setTimeZoneForTesting(QTimeZone("America/New_York"));
        common::Clock::setNowForTesting(
            [] { return QDateTime(QDate(2025, 3, 5), QTime(15, 0), QTimeZone::utc()); });
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // The locale goes back to C, not to the one set before, so two of these must not overlap.
    ~FixedWednesday() {
        common::Clock::resetForTesting();
        QLocale::setDefault(QLocale::c());
    }
    FixedWednesday(const FixedWednesday&) = delete;
    FixedWednesday& operator=(const FixedWednesday&) = delete;
};

}  // namespace dashboardtest
