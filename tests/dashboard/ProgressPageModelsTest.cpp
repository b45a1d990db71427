/*
 * Tests the page models for the dashboard home page, Your IB and draft progress. Static helpers
 * such as focusReview, ledger and summary are called directly on hand-built or decoded data. The
 * loading tests script replies on the fake service, call load and wait for the model's state to
 * change before they check it. To reload, a test replaces the scripted reply first, and it expects
 * the content of an earlier success to survive a later failure.
 */
#include "common/Clock.h"
#include "dashboard/NativeDashboardHomePageModel.h"
#include "dashboard/NativeReviewProgressPageModel.h"
#include "dashboard/NativeYourIBPageModel.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "CaseName.h"
#include "DashboardSamples.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace servicetest;
using namespace dashboardtest;
using testsupport::ScriptedReply;
using testsupport::waitUntil;
using Home = NativeDashboardHomePageModel;
using Review = NativeReviewProgressPageModel;
using YourIB = NativeYourIBPageModel;

// The starting score is derived as to - change: a score of 2 with change -3 started at 5. Without
// a change both scores are equal.
DashboardCriterionDelta criterion(QString name, qint64 to, qint64 max, qint64 change = 0) {
    return {std::move(name), to - change, to, max, change};
}

// A subject with one review of 18/24 and no criteria; tests add the criterion lists they need. A
// change of nullopt means there is nothing to compare with, which the models treat differently
// from 0.
DashboardSubjectProgress subject(QString key, std::optional<qint64> change,
                                 QString level = QStringLiteral("HL")) {
    DashboardSubjectProgress s;
    s.subject = std::move(key);
    s.level = std::move(level);
    s.latest = {QStringLiteral("r1"), QStringLiteral("2025-03-01"), 18, 24, 75};
    s.totalChange = change;
    s.history = {s.latest};
    return s;
}

DashboardStudentOverview::ActivePlan plan(QString subjectKey, QString essayType = QStringLiteral("EE")) {
    return {std::move(subjectKey), std::move(essayType), QStringLiteral("2025-04-01"), 20, 15, 1, 3};
}

// Focus subject and next move.

TEST(ProgressHome, FocusFollowsThePlanSubjectElseTheLargestMovement) {
    // Chemistry moved more, so getting biology shows that the plan's subject comes first. "Biology
    // HL" normalizes to biologyhl, which is longer than the subject's own key, so the match can't
    // be plain equality. Physics matches neither subject, and the choice falls back to the largest
    // movement.
    const std::vector<DashboardSubjectProgress> subjects{subject("chemistry", 1), subject("biology", 0)};
    EXPECT_EQ(Home::focusReview(subjects, plan("Biology HL"))->subject, QStringLiteral("biology"));
    EXPECT_EQ(Home::focusReview(subjects, plan("--"))->subject,
              QStringLiteral("chemistry"));  // empty matches all
    EXPECT_EQ(Home::focusReview(subjects, plan("physics"))->subject, QStringLiteral("chemistry"));

    // Movement counts by size without its sign: -5 beats 2. Of b and c with equal movement the
    // earlier one is taken, and d without a change doesn't win.
    const std::vector<DashboardSubjectProgress> moves{subject("a", 2), subject("b", -5), subject("c", -5),
                                                      subject("d", std::nullopt)};
    EXPECT_EQ(Home::focusReview(moves, std::nullopt)->subject, QStringLiteral("b"));
    EXPECT_FALSE(Home::focusReview({}, plan("biology")));
    EXPECT_EQ(Home::normalizedSubject(QStringLiteral("Biology HL!")), QStringLiteral("biologyhl"));
    EXPECT_EQ(Home::normalizedSubject(QStringLiteral("Ökologie 2")), QStringLiteral("ökologie2"));
}

TEST(ProgressHome, NextMoveNamesTheLargestRemainingGapWithNamesBreakingTies) {
    // The gaps to the maximum are 3 for Criterion C (3/6), 0 for Full, 3 for Criterion A (1/4) and
    // 1 for Criterion D (4/5). C and A tie, and A comes first by name although it sits in another
    // list.
    DashboardSubjectProgress s = subject("biology", 2);
    s.improved = {criterion("Criterion C", 3, 6, 1), criterion("Full", 6, 6, 2)};
    s.regressed = {criterion("Criterion A", 1, 4, -1)};
    s.unchanged = {criterion("Criterion D", 4, 5)};
    EXPECT_EQ(Home::recommendation(s), QStringLiteral("Fix Criterion A first \u00B7 1/4"));

    struct Row {
        std::optional<qint64> change;
        QString sentence;
    };
    // With a full score of 6/6 as the only criterion, no gap is left to name, and the sentence
    // depends on the total change alone. Zero and a loss share one sentence.
    for (const Row& row : {Row{std::nullopt, "First review saved. The next one will show movement."},
                           Row{0, "Use the latest criterion change to choose the next revision."},
                           Row{-3, "Use the latest criterion change to choose the next revision."},
                           Row{1, "Keep the gain. Recheck the criterion with the largest remaining gap."}}) {
        DashboardSubjectProgress full = subject("biology", row.change);
        full.unchanged = {criterion("Done", 6, 6)};
        EXPECT_EQ(Home::recommendation(full), row.sentence);
    }
}

TEST(ProgressHome, NoBaselineOnlyWithoutReviewsAndWithoutSubjects) {
    struct Row {
        const char* name;
        std::optional<qint64> reviewsCompleted;  // absent: no overview
        std::optional<std::vector<DashboardSubjectProgress>> subjects;
        bool noBaseline;
    };
    DashboardSubjectProgress withoutHistory = subject("biology", std::nullopt);
    withoutHistory.history.clear();
    // One subject is enough for a baseline, even with an empty history and an unknown review
    // count. So is a positive review count without progress data. A list of subjects that is
    // present but empty counts like no list.
    for (const Row& row : {Row{"nothing", std::nullopt, std::nullopt, true},
                           Row{"zeroReviewsNoProgress", 0, std::nullopt, true},
                           Row{"zeroReviewsOneSubject", 0, std::vector{subject("biology", 1)}, false},
                           Row{"countedHistory", std::nullopt, std::vector{subject("biology", 1)}, false},
                           Row{"subjectWithoutHistory", std::nullopt, std::vector{withoutHistory}, false},
                           Row{"emptySubjects", std::nullopt, std::vector<DashboardSubjectProgress>{}, true},
                           Row{"reviewsWithoutProgress", 3, std::nullopt, false}}) {
        DashboardProgressBootstrap b;
        if (row.reviewsCompleted) {
            b.overview.emplace();
            b.overview->stats.reviewsCompleted = row.reviewsCompleted;
        }
        if (row.subjects) b.reviewProgress = DashboardReviewEnvelope{*row.subjects};
        EXPECT_EQ(Home::hasNoReviewBaseline(b), row.noBaseline) << row.name;
    }
}

// The loaded home page against the service.

class ProgressHomePage : public ServiceTest {
protected:
    // The reply is scripted before load() sends its request. Each call builds a new model, so the
    // wait starts from the loading state, which holds even before load() is called. A failed
    // ASSERT here leaves only this helper, not the test that called it.
    void load(const QByteArray& bootstrap, int status = 200) {
        service().on("GET", QStringLiteral("/api/native/bootstrap/progress"),
                     ScriptedReply::json(status, bootstrap));
        m_model = std::make_unique<Home>([this](const QString& path) { opened << path; }, &m_navigation);
        EXPECT_TRUE(m_model->loading());
        m_model->load();
        ASSERT_TRUE(waitUntil([&] { return !m_model->loading(); }));
    }
    QStringList opened;
    // Declared before the model, so it outlives the model that was given a pointer to it.
    NativeWorkspaceNavigation m_navigation;
    std::unique_ptr<Home> m_model;
};

TEST_F(ProgressHomePage, PlanDescribesTheCardWhileTheFocusSubjectGivesSentenceAndChange) {
    load(R"({"overview": )" + overviewJson + R"(, "week": )" + weekResponseJson() +
         R"(, "reviewProgress": )" + reviewJson() + "}");
    ASSERT_FALSE(m_model->showsNoBaseline());
    // Title and score come from the plan, 15/20 rather than the review's 18/24, while the change
    // of +4 comes from the review. Language at 4/6 has a gap of 2 against 1 for Analysis at 5/6,
    // so the sentence names Language.
    const auto card = m_model->focusCard();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, QStringLiteral("Biology IA"));
    EXPECT_EQ(card->score, QStringLiteral("15/20"));
    EXPECT_EQ(card->sentence, QStringLiteral("Fix Language first \u00B7 4/6"));
    EXPECT_EQ(card->change, QStringLiteral("+4"));
    EXPECT_EQ(card->changeTone, Home::Tone::success);
    EXPECT_EQ(card->linkLabel, QStringLiteral("Open draft editor"));
    EXPECT_EQ(card->linkTab, NativeWorkspaceTab::draftEditor);
    // Card 0 counts the week's goals, 3 - 1 = 2 left, and card 1 the plan's points, 20 - 15 = 5
    // away.
    const auto cards = m_model->statusCards();
    EXPECT_EQ(cards[0].value, QStringLiteral("1/3"));
    EXPECT_EQ(cards[0].note, QStringLiteral("2 left"));
    EXPECT_EQ(cards[1].value, QStringLiteral("15/20"));
    EXPECT_EQ(cards[1].note, QStringLiteral("5 points away"));
}

TEST_F(ProgressHomePage, AServiceWithoutTheBootstrapStillShowsTheFocusFromTheReviewPart) {
    // The bootstrap answers 404, and the model then turns to the separate routes scripted here, so
    // these have to be in place before load(). Two of them fail with 500, and the review part
    // alone still gives a page without an error.
    service().on("GET", QStringLiteral("/api/dashboard/student-overview"), ScriptedReply::json(500, "{}"));
    service().on("GET", QStringLiteral("/api/native/week"), ScriptedReply::json(500, "{}"));
    service().on("GET", QStringLiteral("/api/native/review-progress"),
                 ScriptedReply::json(200, reviewJson()));
    load(R"({"message": "no such route"})", 404);
    EXPECT_FALSE(m_model->error());
    ASSERT_FALSE(m_model->showsNoBaseline());
    const auto card = m_model->focusCard();
    ASSERT_TRUE(card);
    // Without an overview there is no plan, so title, score and link come from the focus subject:
    // its level, its latest 18/24 and the progress tab.
    EXPECT_EQ(card->title, QStringLiteral("Biology \u00B7 HL"));
    EXPECT_EQ(card->score, QStringLiteral("18/24"));
    EXPECT_EQ(card->sentence, QStringLiteral("Fix Language first \u00B7 4/6"));
    EXPECT_EQ(card->change, QStringLiteral("+4"));
    EXPECT_EQ(card->linkTab, NativeWorkspaceTab::progress);
}

TEST_F(ProgressHomePage, StatusCardsReadEachShapeOfWeekAndPlan) {
    struct Row {
        QByteArray week;
        QByteArray plan;
        QString weekValue, weekNote, targetValue, targetNote;
    };
    const QByteArray noGoals = R"(, "goals": []}, "subjects": []})";
    // A missing week shows a dash, a week without goals 0/0, and both get the same note. Counts
    // above their target are shown as they are, 3/2 and 12/10, but the remainder stops at 0: 10 -
    // 12 gives 0 points away, not -2.
    for (
        const Row& row :
        {Row{"", "", "\u2014", "Set your week", "\u2014", "No active target"},
         Row{R"({"week": {"weekStart": "a", "weekEnd": "b", "total": 0, "done": 0)" + noGoals, "", "0/0",
             "Set your week", "\u2014", "No active target"},
         Row{R"({"week": {"weekStart": "a", "weekEnd": "b", "total": 2, "done": 3)" + noGoals,
             R"({"subject": "x", "essayType": "ia", "deadline": "d", "targetTotal": 10, "currentTotal": 12, "tasksDone": 0, "tasksTotal": 0})",
             "3/2", "Week closed", "12/10", "0 points away"}}) {
        QByteArray overview = overviewJson;
        if (row.plan.isEmpty()) {
            overview = R"({"stats": {}, "scoreHistory": [], "cas": {"source": "ready", "status": "s",
                "learningOutcomesTotal": 7, "interviewsTotal": 3}})";
        } else {
            // activePlan is the last member of the sample, so everything from its key up to the
            // final brace belongs to it and can be replaced as one piece. A member added after it
            // would be cut away too.
            overview.replace(overview.indexOf("\"activePlan\""),
                             overview.lastIndexOf('}') - overview.indexOf("\"activePlan\""),
                             "\"activePlan\": " + row.plan + "\n");
        }
        load(R"({"overview": )" + overview + (row.week.isEmpty() ? "" : ", \"week\": " + row.week) +
             R"(, "reviewProgress": )" + reviewJson() + "}");
        const auto cards = m_model->statusCards();
        EXPECT_EQ(cards[0].value, row.weekValue);
        EXPECT_EQ(cards[0].note, row.weekNote);
        EXPECT_EQ(cards[1].value, row.targetValue);
        EXPECT_EQ(cards[1].note, row.targetNote);
        if (!row.plan.isEmpty()) {
            EXPECT_EQ(m_model->focusCard()->linkLabel,
                      QStringLiteral("Review draft progress"));  // "ia" is not "IA"
        }
    }
}

TEST_F(ProgressHomePage, AFailedFirstLoadOffersTheRetryAndThePhoneSignIn) {
    // Three loads on one model: a 401 with nothing to show, a success that clears the error, and a
    // 500 that adds an error beside the content. The 401 offers the phone sign-in, the 500
    // doesn't.
    load(R"({"message": "Sign in to use this feature."})", 401);
    EXPECT_EQ(m_model->error(), QStringLiteral("Sign in to use this feature."));
    EXPECT_TRUE(m_model->offersPhoneSignIn());
    EXPECT_FALSE(m_model->bootstrap());

    service().on("GET", QStringLiteral("/api/native/bootstrap/progress"), ScriptedReply::json(200, "{}"));
    m_model->load();
    ASSERT_TRUE(waitUntil([&] { return m_model->bootstrap().has_value(); }));
    EXPECT_FALSE(m_model->error());
    EXPECT_TRUE(m_model->showsNoBaseline());

    service().on("GET", QStringLiteral("/api/native/bootstrap/progress"), ScriptedReply::json(500, "{}"));
    m_model->load();
    // Waits on the error, because the bootstrap is still there from the load before and would end
    // the wait at once.
    ASSERT_TRUE(waitUntil([&] { return m_model->error().has_value(); }));
    EXPECT_TRUE(m_model->bootstrap().has_value());  // the content stays
    EXPECT_FALSE(m_model->offersPhoneSignIn());
}

TEST_F(ProgressHomePage, ControlsOpenTheirTabAndPaths) {
    load("{}");
    m_navigation.setSelection(NativeWorkspaceTab::dashboard);
    m_model->show(NativeWorkspaceTab::week);
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::week);
    EXPECT_EQ(m_navigation.history(), QList<NativeWorkspaceTab>{NativeWorkspaceTab::dashboard});
    m_model->openWeb(QStringLiteral("/chat"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("/chat")});
}

// Your IB.

DashboardStudentOverview overviewOf(const QByteArray& json) {
    return DashboardStudentOverview::decode(common::JsonReader::fromDocument(json));
}

// The texts "ready", {} and the completedExperiences member each occur once here, so a test can
// vary one of them with a replace. That edits in place, which is why the tests work on a copy.
const QByteArray bareOverview = R"({"stats": {}, "scoreHistory": [], "cas": {"source": "ready", "status": "s",
    "completedExperiences": 0, "learningOutcomesTotal": 7, "interviewsTotal": 3}})";

TEST(YourIBPage, EmptyOnlyWithoutAnySignalAndWithReadyCAS) {
    // A total of 4 tasks with none reported done is still empty, while a single finished interview
    // is not. A CAS source other than ready also keeps the page from counting as empty, even with
    // no numbers at all.
    EXPECT_TRUE(YourIB::isEmpty(overviewOf(bareOverview)));
    EXPECT_FALSE(YourIB::isEmpty(overviewOf(QByteArray(bareOverview).replace("\"ready\"", "\"syncing\""))));
    EXPECT_FALSE(YourIB::isEmpty(overviewOf(
        QByteArray(bareOverview).replace("\"completedExperiences\": 0", "\"interviewsCompleted\": 1"))));
    EXPECT_TRUE(YourIB::isEmpty(overviewOf(QByteArray(bareOverview).replace("{}", R"({"tasksTotal": 4})"))));
    EXPECT_FALSE(YourIB::isEmpty(overviewOf(overviewJson)));
}

TEST(YourIBPage, CardsWithNothingKnownShowTheirPlaceholders) {
    // An unknown review count reads as 0 in the count line but as a dash in the facts, and an
    // overview without a plan gives no plan card at all rather than an empty one.
    const auto o = overviewOf(QByteArray(bareOverview).replace("\"ready\"", "\"syncing\""));
    const auto reviews = YourIB::reviewsCard(o);
    EXPECT_EQ(reviews.countLine, QStringLiteral("0 REVIEWS"));
    EXPECT_EQ(reviews.average, QStringLiteral("\u2014"));
    EXPECT_EQ(reviews.reviewsFact, QStringLiteral("\u2014"));
    EXPECT_EQ(reviews.subjectsFact, QStringLiteral("\u2014"));
    EXPECT_TRUE(reviews.sparkline.isEmpty());
    EXPECT_FALSE(YourIB::planCard(o));
    const auto ledger = YourIB::ledger(o);
    EXPECT_EQ(ledger[0].value, QStringLiteral("Unavailable"));
    EXPECT_EQ(ledger[1].value, QStringLiteral("No activity"));
    EXPECT_EQ(ledger[2].value, QStringLiteral("No plan"));
}

TEST(YourIBPage, CardsWithSingularAndPluralCounts) {
    auto o = overviewOf(overviewJson);
    // An unset tasksDone reads as 0 once the total is known, giving 0/5, and one score is too few
    // for a sparkline.
    o.stats.reviewsCompleted = 1;
    o.stats.tasksDone.reset();
    o.scoreHistory.resize(1);
    EXPECT_EQ(YourIB::reviewsCard(o).countLine, QStringLiteral("1 REVIEW"));
    EXPECT_TRUE(YourIB::reviewsCard(o).sparkline.isEmpty());
    auto ledger = YourIB::ledger(o);
    EXPECT_EQ(ledger[0].value, QStringLiteral("5/7 outcomes"));
    EXPECT_EQ(ledger[1].value, QStringLiteral("1 review"));
    EXPECT_EQ(ledger[2].value, QStringLiteral("0/5 tasks"));

    o = overviewOf(overviewJson);
    EXPECT_EQ(YourIB::reviewsCard(o).countLine, QStringLiteral("4 REVIEWS"));
    EXPECT_EQ(YourIB::reviewsCard(o).average, QStringLiteral("71%"));
    EXPECT_EQ(YourIB::reviewsCard(o).sparkline, (QList<qint64>{60, 72}));
    EXPECT_EQ(YourIB::ledger(o)[1].value, QStringLiteral("4 reviews"));
}

TEST(YourIBPage, PlanCardRoundsTheTaskShare) {
    // The text DUE MAR 20 takes its month name from the default locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto o = overviewOf(overviewJson);
    auto card = YourIB::planCard(o);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, QStringLiteral("Biology \u00B7 IA"));
    EXPECT_EQ(card->due, QStringLiteral("DUE MAR 20"));
    EXPECT_EQ(card->percent, 33);
    EXPECT_EQ(card->tasks, QStringLiteral("1/3 tasks"));
    EXPECT_EQ(card->points, QStringLiteral("15 \u2192 20 points"));
    // With no tasks there is nothing to divide by, so the percentage is left unset while the card
    // and its 0/0 text remain.
    o.activePlan->tasksTotal = 0;
    o.activePlan->tasksDone = 0;
    EXPECT_FALSE(YourIB::planCard(o)->percent);
    EXPECT_EQ(YourIB::planCard(o)->tasks, QStringLiteral("0/0 tasks"));
    QLocale::setDefault(QLocale::c());
}

using YourIBLoad = ServiceTest;

TEST_F(YourIBLoad, KeepsTheOverviewThroughALaterFailure) {
    NativeWorkspaceNavigation navigation;
    YourIB model(&navigation);
    service().on("GET", QStringLiteral("/api/dashboard/student-overview"),
                 ScriptedReply::json(200, overviewJson));
    model.load();
    ASSERT_TRUE(waitUntil([&] { return model.overview().has_value(); }));
    // An HTML body carries no message to show, so the text falls back to the status code.
    service().on("GET", QStringLiteral("/api/dashboard/student-overview"),
                 ScriptedReply::text(502, "<html>Bad gateway</html>", "text/html"));
    model.load();
    ASSERT_TRUE(waitUntil([&] { return model.error().has_value(); }));
    EXPECT_EQ(model.error(), QStringLiteral("Request failed (502)."));
    EXPECT_TRUE(model.overview().has_value());
}

// Draft progress.

struct SummaryCase {
    const char* name;
    // One entry for each subject; nullopt stands for a subject with nothing to compare.
    std::vector<std::optional<qint64>> changes;
    QString sentence, improved, movedDown, unchanged;
};

class ReviewSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(ReviewSummary, CountsOnlyComparedSubjects) {
    std::vector<DashboardSubjectProgress> subjects;
    for (const auto& change : GetParam().changes) subjects.push_back(subject("s", change));
    const auto summary = Review::summary(subjects);
    EXPECT_EQ(summary.sentence, GetParam().sentence);
    EXPECT_EQ(summary.improved, GetParam().improved);
    EXPECT_EQ(summary.movedDown, GetParam().movedDown);
    EXPECT_EQ(summary.unchanged, GetParam().unchanged);
}

// Mixed has four subjects, but the one without a change drops out, which leaves 1 of 3. With
// nothing compared the improved count is a dash instead of 0/0, while the other two stay 0. When
// nothing improved, one loss is enough to pick a different sentence from the one for a flat
// result.
INSTANTIATE_TEST_SUITE_P(
    Dashboard, ReviewSummary,
    ::testing::Values(
        SummaryCase{"NoneCompared",
                    {std::nullopt, std::nullopt, std::nullopt},
                    "Your next review creates the comparison.",
                    "\u2014",
                    "0",
                    "0"},
        SummaryCase{"AllUp", {4, 2}, "Every compared draft moved up.", "2/2", "0", "0"},
        SummaryCase{"Mixed", {3, -1, 0, std::nullopt}, "1 of 3 compared drafts improved.", "1/3", "1", "1"},
        SummaryCase{"DownAndFlat", {-2, 0}, "No gains yet. The movement is still useful.", "0/2", "1", "1"},
        SummaryCase{"Flat", {0, 0}, "Your compared drafts are holding steady.", "0/2", "0", "2"}),
    testsupport::CaseName());

TEST(ReviewProgress, HeadlineBadgeAndDeltaTexts) {
    DashboardSubjectProgress both = subject("biology", 1);
    both.improved = {criterion("A", 4, 6, 1), criterion("B", 6, 6, 5)};
    both.regressed = {criterion("C", 2, 6, -3)};
    const auto win = Review::headline(both);
    EXPECT_EQ(win.label, QStringLiteral("BIGGEST WIN"));
    EXPECT_EQ(win.title, QStringLiteral("A"));  // the first, not the largest
    EXPECT_EQ(win.value, QStringLiteral("+1"));
    // The sign is the minus character U+2212, so a text with an ASCII hyphen wouldn't match.
    EXPECT_EQ(Review::deltaChange(both.regressed[0]), QStringLiteral("\u22123"));

    both.improved.clear();
    EXPECT_EQ(Review::headline(both).value, QStringLiteral("\u22123"));
    // Without criteria the total change decides: unset gives the baseline, 0 gives the text that
    // nothing moved.
    EXPECT_EQ(Review::headline(subject("x", std::nullopt)).label, QStringLiteral("BASELINE"));
    EXPECT_EQ(Review::headline(subject("x", std::nullopt)).value, QStringLiteral("\u2014"));
    EXPECT_EQ(Review::headline(subject("x", 0)).title, QStringLiteral("No criterion moved"));

    EXPECT_EQ(Review::badge(subject("x", std::nullopt)).text, QStringLiteral("\u2014"));
    EXPECT_EQ(Review::badge(subject("x", 0)).symbol, QStringLiteral("minus"));
    EXPECT_EQ(Review::badge(subject("x", 4)).tone, Review::Tone::success);
    EXPECT_EQ(Review::badge(subject("x", -4)).symbol, QStringLiteral("arrow.down.right"));
    EXPECT_EQ(Review::badge(subject("x", -4)).text, QStringLiteral("\u22124"));
}

TEST(ReviewProgress, HistoryRunsOldestFirstAndTheReviewLineCountsIt) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    DashboardSubjectProgress s = subject("biology", 2);
    // The dates are out of order and two reviews share 10 January. Of these a has to stay ahead of
    // a2, so the sort must keep the order of equal dates.
    s.history = {{"c", "2025-03-01", 1, 2, 50},
                 {"a", "2025-01-10", 1, 2, 50},
                 {"b", "2025-02-05", 1, 2, 50},
                 {"a2", "2025-01-10", 1, 2, 50}};
    std::vector<QString> ids;
    for (const auto& point : Review::chronological(s.history)) ids.push_back(point.id);
    EXPECT_EQ(ids, (std::vector<QString>{"a", "a2", "b", "c"}));
    // The date comes from the latest review and only the count from the history, so the line still
    // says MAR 1 when the history is empty.
    EXPECT_EQ(Review::reviewLine(s), QStringLiteral("MAR 1 \u00B7 4 REVIEWS"));
    s.history.resize(1);
    EXPECT_EQ(Review::reviewLine(s), QStringLiteral("MAR 1 \u00B7 1 REVIEW"));
    s.history.clear();
    EXPECT_EQ(Review::reviewLine(s), QStringLiteral("MAR 1 \u00B7 0 REVIEWS"));
    QLocale::setDefault(QLocale::c());
}

using ReviewProgressLoad = ServiceTest;

TEST_F(ReviewProgressLoad, OneCardOpensAtATimeAndStaysOpenThroughAFailedReload) {
    NativeWorkspaceNavigation navigation;
    Review model(&navigation);
    service().on("GET", QStringLiteral("/api/native/review-progress"),
                 ScriptedReply::json(500, R"({"error": "Down"})"));
    model.load();
    ASSERT_TRUE(waitUntil([&] { return model.error().has_value(); }));
    EXPECT_EQ(model.error(), QStringLiteral("Down"));
    EXPECT_FALSE(model.subjects());

    // A success clears the error, which the last wait in this test depends on.
    service().on("GET", QStringLiteral("/api/native/review-progress"),
                 ScriptedReply::json(200, reviewJson()));
    model.load();
    ASSERT_TRUE(waitUntil([&] { return model.subjects().has_value(); }));
    EXPECT_FALSE(model.error());
    // Cards are known by subject and level. Opening history closes biology, and toggling the open
    // card closes it.
    model.toggle(QStringLiteral("biology:HL"));
    model.toggle(QStringLiteral("history:SL"));
    EXPECT_EQ(model.expanded(), QStringLiteral("history:SL"));
    model.toggle(QStringLiteral("history:SL"));
    EXPECT_FALSE(model.expanded());
    model.toggle(QStringLiteral("biology:HL"));

    service().on("GET", QStringLiteral("/api/native/review-progress"), ScriptedReply::json(500, "{}"));
    model.load();
    ASSERT_TRUE(waitUntil([&] { return model.error().has_value(); }));
    EXPECT_EQ(model.subjects()->size(), 2u);
    EXPECT_EQ(model.expanded(), QStringLiteral("biology:HL"));
}

}  // namespace
