/*
 * Turns the JSON replies of the dashboard into the structs of the header, one key at a time. Each
 * decode reads its own fields and passes nested objects and lists to the decode of their type, so
 * a reply is unpacked from the outermost struct inwards. The reader method chosen for a key
 * settles whether it is required: the opt variants fill a std::optional, the others a plain
 * member. Figures and dates are taken as sent, with no calculation or parsing here.
 */
#include "dashboard/DashboardWireModels.h"

using common::JsonReader;

namespace {

// Latin-1 maps each byte to one character, which suits the plain ASCII keys used here.
QString k(const char* key) {
    return QString::fromLatin1(key);
}

}  // namespace

// Every figure is optional, so an absent one stays unset and a page can tell it from a real 0.
DashboardStudentOverview::Stats DashboardStudentOverview::Stats::decode(const JsonReader& json) {
    Stats stats;
    stats.reviewsCompleted = json.optInteger(k("reviewsCompleted"));
    stats.subjectsCovered = json.optInteger(k("subjectsCovered"));
    stats.averageScorePct = json.optInteger(k("averageScorePct"));
    stats.planCompletionPct = json.optInteger(k("planCompletionPct"));
    stats.tasksDone = json.optInteger(k("tasksDone"));
    stats.tasksTotal = json.optInteger(k("tasksTotal"));
    return stats;
}

// A date of "2025-03-05" with 72 gives "2025-03-05:72". Two points that agree in both date and
// percentage have equal ids.
QString DashboardStudentOverview::ScorePoint::id() const {
    return date + u':' + QString::number(pct);
}

// The braces fill members by position, so this order must follow the declaration: date, then pct.
// The other brace-returning decodes depend on their structs in the same way.
DashboardStudentOverview::ScorePoint DashboardStudentOverview::ScorePoint::decode(const JsonReader& json) {
    return {json.string(k("date")), json.integer(k("pct"))};
}

// The two totals are required while the counts beside them are optional, so a total can arrive
// with its count unknown.
DashboardStudentOverview::CAS DashboardStudentOverview::CAS::decode(const JsonReader& json) {
    CAS cas;
    cas.source = json.string(k("source"));
    cas.status = json.string(k("status"));
    cas.completedExperiences = json.optInteger(k("completedExperiences"));
    cas.learningOutcomesCovered = json.optInteger(k("learningOutcomesCovered"));
    cas.learningOutcomesTotal = json.integer(k("learningOutcomesTotal"));
    cas.interviewsCompleted = json.optInteger(k("interviewsCompleted"));
    cas.interviewsTotal = json.integer(k("interviewsTotal"));
    return cas;
}

// All fields are required. A student without a plan is expressed one level up, where the whole
// object may be absent.
DashboardStudentOverview::ActivePlan DashboardStudentOverview::ActivePlan::decode(const JsonReader& json) {
    ActivePlan plan;
    plan.subject = json.string(k("subject"));
    plan.essayType = json.string(k("essayType"));
    plan.deadline = json.string(k("deadline"));
    plan.targetTotal = json.integer(k("targetTotal"));
    plan.currentTotal = json.integer(k("currentTotal"));
    plan.tasksDone = json.integer(k("tasksDone"));
    plan.tasksTotal = json.integer(k("tasksTotal"));
    return plan;
}

// The stats and cas objects must be present even though many of their fields may be missing: an
// empty stats object decodes with every figure unset. The active plan is the one part that may be
// left out.
DashboardStudentOverview DashboardStudentOverview::decode(const JsonReader& json) {
    DashboardStudentOverview overview;
    overview.stats = json.decode<Stats>(k("stats"));
    overview.scoreHistory = json.list<ScorePoint>(k("scoreHistory"));
    overview.cas = json.decode<CAS>(k("cas"));
    overview.activePlan = json.optDecode<ActivePlan>(k("activePlan"));
    return overview;
}

DashboardWeekGoal DashboardWeekGoal::decode(const JsonReader& json) {
    DashboardWeekGoal goal;
    goal.id = json.string(k("id"));
    goal.title = json.string(k("title"));
    goal.subject = json.string(k("subject"));
    goal.date = json.string(k("date"));
    goal.done = json.boolean(k("done"));
    goal.source = json.string(k("source"));
    return goal;
}

// The percentage is read from the reply and not worked out from done and total, so it can be unset
// while both counts are known.
DashboardWeek DashboardWeek::decode(const JsonReader& json) {
    DashboardWeek week;
    week.weekStart = json.string(k("weekStart"));
    week.weekEnd = json.string(k("weekEnd"));
    week.total = json.integer(k("total"));
    week.done = json.integer(k("done"));
    week.pct = json.optInteger(k("pct"));
    week.goals = json.list<DashboardWeekGoal>(k("goals"));
    return week;
}

// Reads the same keys as DashboardWeekResponse::decode below, so a change to the shared shape has
// to be made in both.
DashboardWeekEnvelope DashboardWeekEnvelope::decode(const JsonReader& json) {
    return {json.decode<DashboardWeek>(k("week")), json.stringList(k("subjects"))};
}

DashboardWeekResponse DashboardWeekResponse::decode(const JsonReader& json) {
    return {json.decode<DashboardWeek>(k("week")), json.stringList(k("subjects"))};
}

DashboardWeekMutation::Experience::Gratification DashboardWeekMutation::Experience::Gratification::decode(
    const JsonReader& json) {
    return {json.string(k("id"))};
}

DashboardWeekMutation::Experience DashboardWeekMutation::Experience::decode(const JsonReader& json) {
    return {json.optDecode<Gratification>(k("gratification"))};
}

// The week is required, and the experience may be absent. An experience may in turn lack its
// gratification, so code that wants the gratification's id has to check both levels.
DashboardWeekMutation DashboardWeekMutation::decode(const JsonReader& json) {
    return {json.decode<DashboardWeek>(k("week")), json.optDecode<Experience>(k("experience"))};
}

// The percentage is a field of its own, not derived from totalScore and totalMax.
DashboardReviewPoint DashboardReviewPoint::decode(const JsonReader& json) {
    DashboardReviewPoint point;
    point.id = json.string(k("id"));
    point.date = json.string(k("date"));
    point.totalScore = json.integer(k("totalScore"));
    point.totalMax = json.integer(k("totalMax"));
    point.pct = json.integer(k("pct"));
    return point;
}

// The change is taken as sent; nothing here checks it against toScore minus fromScore.
DashboardCriterionDelta DashboardCriterionDelta::decode(const JsonReader& json) {
    DashboardCriterionDelta delta;
    delta.name = json.string(k("name"));
    delta.fromScore = json.integer(k("fromScore"));
    delta.toScore = json.integer(k("toScore"));
    delta.scoreMax = json.integer(k("scoreMax"));
    delta.change = json.integer(k("change"));
    return delta;
}

// Joins the raw fields and not the display label: "biology" and "HL" give "biology:HL".
QString DashboardSubjectProgress::id() const {
    return subject + u':' + level;
}

// The latest review is required and is read apart from the history list. An unset totalChange is
// distinct from 0: dashboardChangeLabel writes "—" for the first and "0" for the second.
DashboardSubjectProgress DashboardSubjectProgress::decode(const JsonReader& json) {
    DashboardSubjectProgress progress;
    progress.subject = json.string(k("subject"));
    progress.level = json.string(k("level"));
    progress.latest = json.decode<DashboardReviewPoint>(k("latest"));
    progress.totalChange = json.optInteger(k("totalChange"));
    progress.improved = json.list<DashboardCriterionDelta>(k("improved"));
    progress.regressed = json.list<DashboardCriterionDelta>(k("regressed"));
    progress.unchanged = json.list<DashboardCriterionDelta>(k("unchanged"));
    progress.history = json.list<DashboardReviewPoint>(k("history"));
    return progress;
}

// Under this "subjects" key are whole progress objects, whereas the week replies use the same key
// for a list of plain strings.
DashboardReviewEnvelope DashboardReviewEnvelope::decode(const JsonReader& json) {
    return {json.list<DashboardSubjectProgress>(k("subjects"))};
}

// Each of the three parts may be absent without affecting the others, so a reply can bring a week
// but no overview. A part that is present still goes through its own strict decode.
DashboardProgressBootstrap DashboardProgressBootstrap::decode(const JsonReader& json) {
    DashboardProgressBootstrap bootstrap;
    bootstrap.overview = json.optDecode<DashboardStudentOverview>(k("overview"));
    bootstrap.week = json.optDecode<DashboardWeekEnvelope>(k("week"));
    bootstrap.reviewProgress = json.optDecode<DashboardReviewEnvelope>(k("reviewProgress"));
    return bootstrap;
}

// Notes are the one field an event may lack.
DashboardPlanEvent DashboardPlanEvent::decode(const JsonReader& json) {
    DashboardPlanEvent event;
    event.id = json.string(k("id"));
    event.date = json.string(k("date"));
    event.kind = json.string(k("kind"));
    event.title = json.string(k("title"));
    event.subject = json.string(k("subject"));
    event.notes = json.optString(k("notes"));
    return event;
}
