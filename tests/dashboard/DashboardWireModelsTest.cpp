/*
 * Checks which JSON answers the dashboard wire types accept and which they reject. A table of
 * replies pairs each JSON text with a decoder for one type, and a single parameterised test runs
 * the rows and looks only at whether they throw. A separate test then decodes complete answers and
 * compares values, order and ids.
 */
#include "dashboard/DashboardWireModels.h"

#include "CaseName.h"
#include "DashboardSamples.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace dashboardtest;
using common::JsonReader;

// An exception from reading the document or from T::decode passes straight to the caller.
template <class T>
T decoded(const QByteArray& json) {
    return T::decode(JsonReader::fromDocument(json));
}

struct Reply {
    const char* name;
    // Hides the decoded type, so rows for different wire types share one table.
    std::function<void(const QByteArray&)> decode;
    QByteArray json;
    bool decodes;
};

template <class T>
std::function<void(const QByteArray&)> as() {
    return [](const QByteArray& json) { (void)decoded<T>(json); };
}

// member is the text of the whole member with its trailing comma, matched exactly. Text that isn't
// found leaves the JSON unchanged, so a row's spacing has to follow subjectJson.
QByteArray withoutKey(QByteArray json, const QByteArray& member) {
    return json.replace(member, "");
}

class WireReply : public ::testing::TestWithParam<Reply> {};

// A row that should fail needs a JsonDecodeError: no exception, or one of an unrelated type, fails
// the test.
TEST_P(WireReply, DecodesOrFailsAsAWhole) {
    const Reply& r = GetParam();
    if (r.decodes) {
        EXPECT_NO_THROW(r.decode(r.json));
    } else {
        EXPECT_THROW(r.decode(r.json), common::JsonDecodeError);
    }
}

// 58 occurs once in this text, so a row can swap the percentage with a plain replace.
const QByteArray reviewPoint =
    R"({"id": "r1", "date": "2025-01-10", "totalScore": 14, "totalMax": 24, "pct": 58})";

// A number in quotes, or 1 for a boolean, is rejected rather than converted. 72.5 fails for a
// whole-number field but 72.0 passes, as nothing is lost. A missing pct, totalChange or experience
// is accepted, and notes may be null, yet notes of the wrong type still fail the whole reply.
INSTANTIATE_TEST_SUITE_P(
    Dashboard, WireReply,
    ::testing::Values(
        Reply{"EmptyBootstrap", as<DashboardProgressBootstrap>(), "{}", true},
        Reply{"NullBootstrapParts", as<DashboardProgressBootstrap>(),
              R"({"overview": null, "week": null, "reviewProgress": null})", true},
        Reply{"OverviewWithoutCas", as<DashboardStudentOverview>(), R"({"stats": {}, "scoreHistory": []})",
              false},
        Reply{"OverviewWithEmptyStats", as<DashboardStudentOverview>(),
              R"({"stats": {}, "scoreHistory": [], "cas": {"source": "ready", "status": "x",
                  "learningOutcomesTotal": 7, "interviewsTotal": 3}, "activePlan": null})",
              true},
        Reply{"StatsWithTextCount", as<DashboardStudentOverview::Stats>(), R"({"tasksDone": "3"})", false},
        Reply{"WeekGoalWithoutSource", as<DashboardWeekResponse>(),
              R"({"week": {"weekStart": "a", "weekEnd": "b", "total": 1, "done": 0, "goals": [
                  {"id": "g", "title": "t", "subject": "s", "date": "d", "done": false}]}, "subjects": []})",
              false},
        Reply{"WeekWithoutPct", as<DashboardWeekResponse>(), weekResponseJson().replace(R"("pct": 33,)", ""),
              true},
        Reply{"WeekDoneAsNumber", as<DashboardWeekGoal>(),
              R"({"id": "g", "title": "t", "subject": "s", "date": "d", "done": 1, "source": "x"})", false},
        Reply{"FractionalPct", as<DashboardReviewPoint>(), QByteArray(reviewPoint).replace("58", "72.5"),
              false},
        Reply{"WholeNumberWrittenWithFraction", as<DashboardReviewPoint>(),
              QByteArray(reviewPoint).replace("58", "72.0"), true},
        Reply{"SubjectWithoutTotalChange", as<DashboardSubjectProgress>(), subjectJson("biology", "HL", ""),
              true},
        Reply{
            "SubjectWithoutLatest", as<DashboardSubjectProgress>(),
            withoutKey(
                subjectJson("biology", "HL", "1"),
                R"("latest": {"id": "r2", "date": "2025-03-01", "totalScore": 18, "totalMax": 24, "pct": 75},)"),
            false},
        Reply{"MutationWithoutExperience", as<DashboardWeekMutation>(), mutationJson(weekJson), true},
        Reply{"MutationWithEmptyExperience", as<DashboardWeekMutation>(), mutationJson(weekJson, "{}"), true},
        Reply{"GratificationWithoutId", as<DashboardWeekMutation>(),
              mutationJson(weekJson, R"({"gratification": {}})"), false},
        Reply{
            "PlanEventWithNullNotes", as<DashboardPlanEvent>(),
            R"({"id": "e", "date": "2025-03-01", "kind": "k", "title": "t", "subject": "s", "notes": null})",
            true},
        Reply{"PlanEventWithNumberNotes", as<DashboardPlanEvent>(),
              R"({"id": "e", "date": "2025-03-01", "kind": "k", "title": "t", "subject": "s", "notes": 4})",
              false}),
    testsupport::CaseName());

TEST(DashboardWireModels, KeepTheServicesOrderAndIdentities) {
    // Both entries are biology, so only the level in the id tells them apart.
    const auto review =
        decoded<DashboardReviewEnvelope>(R"({"subjects": [)" + subjectJson("biology", "HL", "2") + "," +
                                         subjectJson("biology", "SL", "") + "]}");
    ASSERT_EQ(review.subjects.size(), 2u);
    EXPECT_EQ(review.subjects[0].id(), QStringLiteral("biology:HL"));
    EXPECT_EQ(review.subjects[1].id(), QStringLiteral("biology:SL"));
    EXPECT_EQ(review.subjects[0].totalChange, 2);
    // A missing change stays unset instead of becoming 0.
    EXPECT_FALSE(review.subjects[1].totalChange);
    EXPECT_EQ(review.subjects[0].history[0].id, QStringLiteral("r2"));  // not sorted

    const auto overview = decoded<DashboardStudentOverview>(overviewJson);
    EXPECT_EQ(overview.scoreHistory[1].id(), QStringLiteral("2025-02-05:72"));
    // Stops here on a missing plan, because the next check dereferences it.
    ASSERT_TRUE(overview.activePlan);
    EXPECT_EQ(overview.activePlan->essayType, QStringLiteral("IA"));
    EXPECT_EQ(overview.cas.learningOutcomesCovered, 5);
}

}  // namespace
