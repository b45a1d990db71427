/*
 * Tests the list of CAS projects: how long each has run, creating one, and marking one as ended
 * after a confirmation. The clock and time zone are fixed so that the local date is one day ahead
 * of UTC, which exposes day counts or end dates taken from the wrong calendar. Replies are
 * scripted per path, either standing or queued in order, and gates hold some back to test
 * overlapping calls. After a create or an end the list is loaded again, so many tests count GET
 * requests or queue a separate reply for the reload.
 */
#include "tools/NativeCASProjectPage.h"
#include "tools/NativeCASProjectPageModel.h"

#include "common/Clock.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "Screenshot.h"
#include "ServiceTest.h"

#include "CaseName.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace servicetest;
using testsupport::await;
using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

const char* projectsPath = "/api/cas/projects";

// Builds one project as the service would send it. A null end leaves end_date out, which means
// ongoing. The extra text goes in raw before the closing brace, so it must begin with a comma, as
// in , "description": "".
QByteArray project(const QString& id, const QString& start, const QString& end = {},
                   const QString& extra = {}) {
    QString json = QStringLiteral(R"({"id": "%1", "title": "Garden %1", "strands": ["service", "activity"],
        "stage": "action", "start_date": "%2")")
                       .arg(id, start);
    if (!end.isNull()) json += QStringLiteral(R"(, "end_date": "%1")").arg(end);
    return (json + extra + QLatin1Char('}')).toUtf8();
}

QByteArray list(const QList<QByteArray>& projects) {
    QByteArray json = R"({"projects": [)";
    // The comma goes before each item except the first, so an empty list gives {"projects": []}.
    for (qsizetype i = 0; i < projects.size(); ++i) json += (i ? "," : "") + projects[i];
    return json + "]}";
}

class CASProject_ : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The zone decides what "today" is: a count based on the UTC date would make a project
        // begun on 12 February 29 days old instead of 30.
        common::Clock::setTimeZoneForTesting(QTimeZone(QByteArrayLiteral("Pacific/Auckland")));
        // 09:30 on 14 March in Auckland, still 13 March in UTC.
        common::Clock::setNowForTesting(
            [] { return QDateTime(QDate(2026, 3, 13), QTime(20, 30), QTimeZone::utc()); });
    }
    void TearDown() override {
        common::Clock::resetForTesting();
        ServiceTest::TearDown();
    }
    NativeWorkspaceNavigation m_navigation;
};

TEST_F(CASProject_, DurationCountsWholeLocalDays) {
    struct Case {
        QString start;
        std::optional<QString> end;
        // No value means that no duration can be given, which is different from 0 days.
        std::optional<qint64> days;
    };
    // The first day is not counted: 1 to 13 March is 12. From 12 February it is 16 days to the
    // 28th and 14 more, 30 in total. An end before the start gives 0 rather than -9, and a start
    // that does not parse gives no value.
    const std::vector<Case> cases{
        {"2026-02-12", std::nullopt, 30},           // ongoing: to the student's today, 14 March
        {"2026-02-13", std::nullopt, 29},           //
        {"2026-03-01", QString("2026-03-13"), 12},  //
        {"2026-03-01", QString("soon"), 13},        // an end that does not parse counts to now
        {"2026-03-10", QString("2026-03-01"), 0},   // ends before it starts
        {"March 1", QString("2026-03-13"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NativeCASProjectPageModel::projectDuration(c.start, c.end), c.days)
            << c.start.toStdString();
    }
}

TEST_F(CASProject_, CreatesWithTheTrimmedNameAndStrandsInOrderThenReloads) {
    m_navigation.setRouteQuery({{"contextId", "ctx-1"}});
    // Queued replies are used in order: the empty list answers load(), and the list with p1
    // answers the reload that create() makes.
    service().enqueue("GET", projectsPath, ScriptedReply::json(200, list({})));
    service().enqueue("GET", projectsPath, ScriptedReply::json(200, list({project("p1", "2026-03-14")})));
    // The reply holds no project, so the one seen at the end can come only from the reload.
    service().on("POST", projectsPath, ScriptedReply::json(201, "{}"));
    NativeCASProjectPageModel model(m_navigation);
    await(model.load());
    ASSERT_TRUE(model.projects());
    model.setCreating(true);
    model.setTitle(QStringLiteral("   "));
    EXPECT_FALSE(model.canCreate());
    model.setTitle(QStringLiteral("  School garden \n"));
    // Chosen in the opposite order to the one expected in the body, creativity before service.
    model.toggleStrand(CASStrand::service);
    model.toggleStrand(CASStrand::creativity);
    await(model.create());

    const QJsonObject body = jsonObject(service().requests("POST", projectsPath).front().body);
    EXPECT_EQ(body.value("title").toString(), "School garden");
    EXPECT_EQ(body.value("strands").toArray(), QJsonArray({"creativity", "service"}));
    EXPECT_EQ(body.value("workContextId").toString(), "ctx-1");
    // Success closes the form and clears its title, so the next project starts from an empty one.
    EXPECT_FALSE(model.isCreating());
    EXPECT_TRUE(model.title().isEmpty());
    EXPECT_EQ(model.projects()->size(), 1u);
    EXPECT_FALSE(model.isSaving());
}

TEST_F(CASProject_, AFailedCreateKeepsTheFormAndAFailedReloadKeepsTheList) {
    service().on("GET", projectsPath, ScriptedReply::json(200, list({project("p1", "2026-03-01")})));
    // The service's message is shown as it is, and the form stays open with its title and strand
    // so that the student can correct it.
    service().on("POST", projectsPath, ScriptedReply::json(400, R"({"message": "Title taken"})"));
    NativeCASProjectPageModel model(m_navigation);
    await(model.load());
    model.setCreating(true);
    model.setTitle(QStringLiteral("Garden"));
    model.toggleStrand(CASStrand::activity);
    await(model.create());
    EXPECT_EQ(model.error(), "Title taken");
    EXPECT_TRUE(model.isCreating());
    EXPECT_EQ(model.title(), "Garden");
    EXPECT_EQ(model.strands().size(), 1u);

    // Replaces the standing reply. A failed reload must not empty a list that was already loaded.
    service().on("GET", projectsPath, ScriptedReply::json(500, "{}"));
    await(model.load());
    EXPECT_EQ(model.projects()->size(), 1u);  // still on screen
}

TEST_F(CASProject_, EndingAProjectSendsItsIdAsOneSegmentAndRefusesABadOne) {
    // Two awkward ids: one has a slash and a space that must be escaped, the other is a dot
    // segment that would point at the parent path.
    service().on(
        "GET", projectsPath,
        ScriptedReply::json(200, list({project("a/b c", "2026-01-01"), project("..", "2026-01-01")})));
    NativeCASProjectPageModel model(m_navigation);
    await(model.load());

    auto gate = std::make_shared<ReplyGate>();
    // The path is registered in decoded form, while target further down holds what was really
    // sent: the slash as %2F and the space as %20.
    service().on("PATCH", "/api/cas/projects/a/b c", ScriptedReply::json(204, "").heldBy(gate));
    model.askToEnd(model.projects()->front());
    // Not awaited yet. Confirming closes the question at once and sets endingID until the request
    // is finished.
    auto ending = model.confirmEnd();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    EXPECT_FALSE(model.confirmProject());
    EXPECT_EQ(model.endingID(), "a/b c");
    // Returns while the first request is still held.
    await(model.end(QStringLiteral("..")));  // refused while one runs: nothing sent
    gate->release();
    await(std::move(ending));
    EXPECT_FALSE(model.endingID());
    const auto patches = service().requests("PATCH", "/api/cas/projects/a/b c");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches.front().target, "/api/cas/projects/a%2Fb%20c");
    // The end date is the student's local day; in UTC it is still the 13th.
    EXPECT_EQ(jsonObject(patches.front().body).value("end_date").toString(), "2026-03-14");
    // One GET from load() and one from the reload after the project was ended.
    EXPECT_EQ(service().requests("GET", projectsPath).size(), 2u);

    // Clears the log so that the empty check below covers just the attempt with the invalid id.
    service().clearRequests();
    model.askToEnd(model.projects()->back());
    await(model.confirmEnd());
    // The id is rejected before a request is made, and the message is kept as an end error beside
    // the project rather than as the general error.
    ASSERT_TRUE(model.endError());
    EXPECT_EQ(model.endError()->second, "This project can't be changed: its id is not valid.");
    EXPECT_TRUE(service().requests().empty());

    model.askToEnd(model.projects()->front());
    // Cancelling withdraws the question without ending the project.
    model.cancelEnd();
    EXPECT_FALSE(model.confirmProject());
}

TEST_F(CASProject_, TheLatestLoadWins) {
    auto gate = std::make_shared<ReplyGate>();
    // The older reply is held so that it arrives after the newer one. When released it must be
    // dropped, or it would overwrite "new" with "old".
    service().enqueue("GET", projectsPath,
                      ScriptedReply::json(200, list({project("old", "2026-01-01")})).heldBy(gate));
    service().enqueue("GET", projectsPath, ScriptedReply::json(200, list({project("new", "2026-01-01")})));
    NativeCASProjectPageModel model(m_navigation);
    auto first = model.load();
    // Replies are handed out in order of arrival, so the first load must have reached the service
    // before the second starts; otherwise the two could swap replies.
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    await(model.load());
    gate->release();
    await(std::move(first));
    EXPECT_EQ(model.projects()->front().id, "new");
}

TEST_F(CASProject_, ThePageShowsCardsAndEndsAProjectAfterAsking) {
    // Answers the page's own first load; the list queued next is left for the retry button.
    service().enqueue("GET", projectsPath, ScriptedReply::json(503, R"({"message": "Down for a moment"})"));
    // One project for each kind of card: p1 is ongoing at 30 days, p2 ongoing at 29, p3 ended
    // after 45 and p4 ended after 12, short of the 30 needed.
    const QByteArray projects =
        list({project("p1", "2026-02-12", {}, R"(, "description": "Weekly planting with year 7.")"),
              project("p2", "2026-02-13"), project("p3", "2026-01-01", "2026-02-15"),
              project("p4", "2026-03-01", "2026-03-13", R"(, "description": "")")});
    service().enqueue("GET", projectsPath, ScriptedReply::json(200, projects));
    NativeCASProjectPage page(m_navigation);
    page.resize(1000, 1300);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QWidget*>("loadErrorPanel") != nullptr; }));
    // Searched for inside the panel because the object name is a general one that other state
    // panels may use too.
    QTest::mouseClick(
        page.findChild<QWidget*>("loadErrorPanel")->findChild<QPushButton*>("stateActionButton"),
        Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.findChildren<QWidget*>("projectCard").size() == 4; }));

    const auto cards = page.findChildren<QWidget*>("projectCard");
    // These read the cards found just above, so they are for use before the page is changed by the
    // clicks further down.
    auto badge = [&](int i) { return cards[i]->findChild<QLabel*>("durationBadge")->text(); };
    auto note = [&](int i) { return cards[i]->findChild<QLabel*>("durationNoteLabel")->text(); };
    EXPECT_EQ(badge(0), "ONGOING");
    EXPECT_EQ(note(0), "30-day duration reached.");
    EXPECT_EQ(note(1), "A CAS project counts as sustained once it spans at least 30 days.");
    EXPECT_EQ(badge(2), "COMPLETE");
    EXPECT_EQ(badge(3), "12 DAYS");
    // An empty description is treated like a missing one and gets no label.
    EXPECT_EQ(cards[3]->findChild<QLabel*>("projectDescriptionLabel"), nullptr);
    EXPECT_EQ(cards[0]->findChild<QLabel*>("projectMetaLabel")->text(), "ACTION");
    EXPECT_EQ(cards[0]->findChild<QLabel*>("projectStrandsLabel")->text(), "· SERVICE · ACTIVITY");
    // An ended project cannot be ended again, so p3 has no button.
    EXPECT_EQ(cards[2]->findChild<QPushButton*>("markEndedButton"), nullptr);
    QTest::mouseClick(page.findChild<QPushButton*>("newProjectButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QWidget*>("createCard") != nullptr; }));
    QTest::keyClicks(page.findChild<QLineEdit*>("projectNameField"), "Reading buddies");
    QTest::mouseClick(page.findChild<QPushButton*>("serviceChipButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QPushButton*>("createProjectButton")->isEnabled(); }));
    testsupport::saveScreenshot(page, QStringLiteral("cas-project"));
    QTest::mouseClick(page.findChild<QPushButton*>("cancelCreateButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QWidget*>("createCard") == nullptr; }));

    auto gate = std::make_shared<ReplyGate>();
    service().on("PATCH", "/api/cas/projects/p2", ScriptedReply::json(204, "").heldBy(gate));
    // The reload after the end gets the same list, so p2 still looks ongoing there; this test
    // follows the request, not the new badge.
    service().on("GET", projectsPath, ScriptedReply::json(200, projects));
    QTest::mouseClick(
        page.findChildren<QWidget*>("projectCard")[1]->findChild<QPushButton*>("markEndedButton"),
        Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QWidget*>("endConfirmation") != nullptr; }));
    testsupport::saveScreenshot(page, QStringLiteral("cas-project-confirm-end"));
    QTest::mouseClick(page.findChild<QPushButton*>("confirmEndButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    ASSERT_TRUE(waitUntil([&] {
        // Only p1 and p2 are ongoing, so there are two buttons in list order. While p2 is ending,
        // p1's button is disabled, since one end runs at a time.
        const auto buttons = page.findChildren<QPushButton*>("markEndedButton");
        return buttons.size() == 2 && buttons[1]->text() == "Ending…" && !buttons[0]->isEnabled();
    }));
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return !page.model().endingID(); }));
    EXPECT_EQ(service().requests("PATCH", "/api/cas/projects/p2").size(), 1u);
}

// "Mark ended" whose connection drops before the service read it, or after it ended the project.
struct DroppedEnd {
    const char* name;
    testsupport::Hangup when;
};

// Keeps the fixed date and zone of CASProject_, which makes 14 March the end date in the reloaded
// list.
class CASProjectDroppedEnd : public CASProject_, public ::testing::WithParamInterface<DroppedEnd> {};

// After a dropped reply the client cannot know whether the project was ended, so it reads the list
// again and lets that decide. If the project shows as ended there is nothing to report; if not,
// the failure appears on its card and the button is offered again.
TEST_P(CASProjectDroppedEnd, ShowsTheFailureOnItsProjectAndReloadsBeforeOfferingTheButton) {
    const bool ended = GetParam().when == testsupport::Hangup::afterReading;
    service().on("GET", projectsPath,
                 ScriptedReply::json(200, list({project("p1", "2026-02-12"), project("p2", "2026-02-13")})));
    NativeCASProjectPage page(m_navigation);
    page.resize(1000, 700);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return page.findChildren<QWidget*>("projectCard").size() == 2; }));
    // Counted after the first load, so that the wait below can ask for exactly one more.
    const size_t loads = service().requests("GET", projectsPath).size();
    service().enqueue("PATCH", "/api/cas/projects/p2", ScriptedReply::hangUp(GetParam().when));
    // Queued after the first load, which would otherwise use it up. If the service did not do the
    // work, the standing reply keeps p2 ongoing.
    if (ended) {
        service().enqueue("GET", projectsPath,
                          ScriptedReply::json(200, list({project("p1", "2026-02-12"),
                                                         project("p2", "2026-02-13", "2026-03-14")})));
    }
    // Finds the cards anew on each call, as the reload may replace them; the result is null when
    // the card has no button.
    const auto endButtonOf = [&](int card) {
        return page.findChildren<QWidget*>("projectCard")[card]->findChild<QPushButton*>("markEndedButton");
    };
    QTest::mouseClick(endButtonOf(1), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QWidget*>("endConfirmation") != nullptr; }));
    QTest::mouseClick(page.findChild<QPushButton*>("confirmEndButton"), Qt::LeftButton);
    // Both conditions are needed: the request must be over and the reload must have been sent
    // before the card shows the outcome.
    ASSERT_TRUE(waitUntil([&] {
        return !page.model().endingID() && service().requests("GET", projectsPath).size() == loads + 1;
    }));
    testsupport::settle();

    EXPECT_EQ(service().requests("PATCH", "/api/cas/projects/p2").size(), 1u) << "one end per press";
    EXPECT_EQ(page.findChild<QWidget*>("errorPanel"), nullptr) << "not at the top of the list";
    if (ended) {
        EXPECT_EQ(endButtonOf(1), nullptr) << "the list read again shows it ended";
        EXPECT_EQ(page.findChild<QLabel*>("endErrorLabel"), nullptr);
        return;
    }
    auto* card = page.findChildren<QWidget*>("projectCard")[1];
    auto* note = card->findChild<QLabel*>("endErrorLabel");
    ASSERT_NE(note, nullptr) << "on the project it failed for";
    // The wording must leave the outcome open, because the connection broke without an answer.
    EXPECT_TRUE(note->text().contains("may have been made"));
    QPushButton* again = endButtonOf(1);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isEnabled());
    // Focus returns to the button that was pressed, so a keyboard user can try again from the same
    // place.
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == again; }));

    // A second attempt asks for confirmation again and sends one more PATCH, making two in total:
    // one per confirmed press.
    service().enqueue("PATCH", "/api/cas/projects/p2", ScriptedReply::json(204, ""));
    QTest::mouseClick(again, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QWidget*>("endConfirmation") != nullptr; }));
    QTest::mouseClick(page.findChild<QPushButton*>("confirmEndButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return service().requests("PATCH", "/api/cas/projects/p2").size() == 2u; }));
}

// Both moments of the drop look the same to the client; they differ in what the reload brings
// back.
INSTANTIATE_TEST_SUITE_P(Drops, CASProjectDroppedEnd,
                         ::testing::Values(DroppedEnd{"beforeWork", testsupport::Hangup::beforeReading},
                                           DroppedEnd{"afterWork", testsupport::Hangup::afterReading}),
                         testsupport::CaseName());

}  // namespace
