/*
 * Sample JSON answers for tests that decode replies or have the fake service send them. The larger
 * answers are spliced together from the smaller ones as text, so a change to a shared sample shows
 * up in each answer built from it. The mission, work context and completion record name the same
 * decision (md-1) and task (task-1), so they can be used together as one story.
 */
#pragma once

#include "ServiceTest.h"

namespace servicetest {

// Sample answers, complete unless a test strips them.
inline const QByteArray missionJson = R"({
  "missionDecisionId": "md-1", "taskId": "task-1", "subject": "biology", "subjectLabel": "Biology",
  "title": "Lab report", "action": "Write the method", "estMinutes": 25, "whyThis": "Due soon",
  "workType": "essay",
  "criterionTarget": {"criterion": "B", "before": "4", "after": "6"},
  "instructions": {"summary": "S", "whereLabel": "Docs", "steps": ["one", "two"], "launchLabel": "Open"},
  "launch": {"kind": "web", "path": "/work/task-1", "title": "Task"},
  "completion": {"state": "open", "manualAllowed": true, "verified": false, "awaitingSchoolSubmission": false},
  "execution": {"taskId": "task-1", "baseEstMinutes": 30, "estimateIsGuide": true, "presentation": "steps",
    "steps": [{"id": "s1", "action": "Outline", "estMinutes": 5, "order": 1},
              {"id": "s2", "action": "Draft", "order": 2}],
    "currentStepIndex": 1, "completedStepIds": ["s1"], "breakSuggestionAfterStepIds": [],
    "textSpacing": "normal", "reduceMotion": false, "adaptationReasons": []}
})";

// The mission is task-1, the quick win q1 and the queued mission task-2, so a test can tell from
// the id which part was decoded.
inline QByteArray todayModelJson() {
    return R"({"kind": "mission", "reason": "r", "mission": )" + missionJson +
           R"(, "quickWin": {"taskId": "q1", "subjectLabel": "Maths", "title": "Quick", "action": "Do", "estMinutes": 5},
  "dayState": {"streak": 3, "momentum": {"completed": 4, "ofLast": 7}, "weeklySprint": {"completed": 2, "target": 5},
               "secured": false, "protected": true},
  "tools": [{"id": "t1", "label": "Study", "href": "/study"}],
  "missionQueue": [{"taskId": "task-2", "subject": "history", "subjectLabel": "History", "title": "Essay",
                    "action": "Plan", "estMinutes": 20, "whyThis": "Next"}]})";
}

// startedAt has whole seconds and updatedAt has milliseconds, so decoding this one sample covers
// both timestamp forms.
inline const QByteArray workContextJson = R"({"id": "ctx-1", "missionDecisionId": "md-1", "userId": "u-1",
  "taskId": "task-1", "subject": "biology", "subjectLabel": "Biology", "workType": "essay", "title": "Lab report",
  "action": "Write", "criterion": "B", "target": {"before": "4", "after": "6"}, "estMinutes": 25,
  "sourceSurface": "mac_today", "startedAt": "2025-03-01T10:00:00Z", "lastRoute": "/work/task-1",
  "status": "active", "resumeUrl": "/work/task-1", "updatedAt": "2025-03-01T10:05:00.123Z"})";

// The flags secured and protected are the reverse of those in todayModelJson, so the two samples
// together expose a mix-up between them.
inline const QByteArray dayStateJson =
    R"({"streak": 1, "momentum": {"completed": 1, "ofLast": 7}, "weeklySprint": {"completed": 1, "target": 5},
        "secured": true, "protected": false})";

// The same day state stands before and after; the change to look for is in stateChange, from 4 to
// 5.
inline QByteArray ceremonyJson() {
    return R"({"experience": {"gratification": {"id": "g1", "type": "confetti"}}, "providerId": "today",
  "verified": true, "stateChange": {"headline": "Up", "before": "4", "after": "5"},
  "dayState": {"before": )" +
           dayStateJson + R"(, "after": )" + dayStateJson + R"(},
  "tomorrowPreview": {"subjectLabel": "History", "estMinutes": 20}, "completedAt": "2025-03-01T11:00:00Z"})";
}

// Completed by hand and therefore not verified, whereas ceremonyJson is verified; both carry the
// same completion time.
inline const QByteArray completionRecordJson =
    R"({"userId": "u-1", "missionDecisionId": "md-1", "taskId": "task-1",
  "state": "completed", "verified": false, "completedAt": "2025-03-01T11:00:00Z", "completionSource": "manual"})";

}  // namespace servicetest
