/*
 * Runs the dashboard pages as real widgets against the shared fake service and checks what a
 * student would see and where clicks lead. A test usually scripts the service's replies, builds a
 * page, hands it to present(), waits for a named widget to appear, and then reads labels and
 * clicks. Results show up in two places the fixture holds: the navigation's selected tab and the
 * list of opened paths. Widgets are looked up by object name, so renaming one in a page breaks the
 * tests that use it.
 */
#include "common/Clock.h"
#include "dashboard/DashboardPageKit.h"
#include "dashboard/NativeDashboardHomePage.h"
#include "dashboard/NativeReviewProgressPage.h"
#include "dashboard/NativeReviewProgressPageModel.h"
#include "dashboard/NativeWeekPage.h"
#include "dashboard/NativeWeekPageModel.h"
#include "dashboard/NativeYourIBPage.h"
#include "platform/Services.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "DashboardSamples.h"
#include "FakeDesktopOpener.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using namespace servicetest;
using namespace dashboardtest;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// The pages as the workspace shows them, filled from the fake service. With
// ORVANTA_SCREENSHOT_DIR set, each test also leaves a picture of its page there.
class DashboardPages : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        m_day.emplace();
        platform::Services::instance().setDesktopOpener(
            std::make_unique<testsupport::FakeDesktopOpener>(true));
        // Starting from the dashboard tab means that a different tab after a click can only come
        // from that click.
        m_navigation.setSelection(NativeWorkspaceTab::dashboard);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the opener sits in an instance shared by the whole process and
        // the fixed day lasts only for one test, so both go before the base class cleans up.
        platform::Services::instance().setDesktopOpener(nullptr);
        m_day.reset();
        ServiceTest::TearDown();
    }

    // Call this before find(), all() or snapshot(), which work on the page stored here. The page
    // is a local of the test body and is destroyed before TearDown runs, so the pointer must not
    // be used there.
    void present(QWidget* page, const QString& name) {
        page->resize(1100, 1200);
        page->show();
        m_name = name;
        m_page = page;
    }
    // Does nothing unless the folder variable is set. The suffix keeps a second picture in the
    // same test from overwriting the first.
    void snapshot(const QString& suffix = {}) {
        const QString folder = qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR");
        if (folder.isEmpty() || !m_page) return;
        // Lets pending layout and paint events run, so the picture shows the page's current state.
        QCoreApplication::processEvents();
        QDir().mkpath(folder);
        EXPECT_TRUE(m_page->grab().save(folder + u'/' + m_name + suffix + QStringLiteral(".png")));
    }
    // Searches the whole tree below the page and gives null when no widget has both the name and
    // the type T. Where several match, only one comes back; use all() to count or index them.
    template <class T = QWidget>
    T* find(const QString& name) const {
        return m_page->findChild<T*>(name);
    }
    template <class T = QWidget>
    QList<T*> all(const QString& name) const {
        return m_page->findChildren<T*>(name);
    }
    // A null widget, as find() returns for a missing name, fails the test here instead of crashing
    // it. The assertion leaves only this helper, so the test itself carries on.
    static void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, 4));
    }

    // Optional so that SetUp and TearDown decide how long the fixed day lasts, not the fixture's
    // construction.
    std::optional<FixedWednesday> m_day;
    // Paths the pages asked to open, in order. Comparing the whole list also proves that nothing
    // else was opened.
    QStringList opened;
    NativeWorkspaceNavigation m_navigation;
    // Not owned; set by present().
    QWidget* m_page = nullptr;
    QString m_name;
};

TEST_F(DashboardPages, ProgressHomeShowsTheFocusAndLeadsToItsTabs) {
    // One reply carries the overview, the week and the review progress together, so the home page
    // can fill itself from a single request.
    service().on(
        "GET", QStringLiteral("/api/native/bootstrap/progress"),
        ScriptedReply::json(200, R"({"overview": )" + overviewJson + R"(, "week": )" + weekResponseJson() +
                                     R"(, "reviewProgress": )" + reviewJson() + "}"));
    NativeDashboardHomePage page([this](const QString& path) { opened << path; }, &m_navigation);
    present(&page, QStringLiteral("progress-home"));
    // Checked before the test waits for anything, so this sees the page while its data is still on
    // the way.
    EXPECT_TRUE(find(QStringLiteral("loadingRows")));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("focusPanel")) != nullptr; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("focusTitleLabel"))->text(), QStringLiteral("Biology IA"));
    EXPECT_EQ(all(QStringLiteral("statusCard")).size(), 2);
    snapshot();

    click(find<QPushButton>(QStringLiteral("chatButton")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("/chat")});
    // The first card leads to the week tab; the list above it is complete because the chat button
    // opens a path and the card changes the tab.
    click(all(QStringLiteral("statusCard")).at(0));
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::week);
}

TEST_F(DashboardPages, ProgressHomeErrorOffersPhoneSignIn) {
    // Must come before the page is built, so that its first load already finds no sign-in.
    signOutLocally();
    NativeDashboardHomePage page(nullptr, &m_navigation);
    present(&page, QStringLiteral("progress-home-signed-out"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("phoneSignInButton")) != nullptr; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("stateMessageLabel"))->text(),
              QStringLiteral("Sign in to use this feature."));
    click(find(QStringLiteral("phoneSignInButton")));
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::sync);
}

TEST_F(DashboardPages, DraftProgressCardsOpenOneAtATime) {
    service().on("GET", QStringLiteral("/api/native/review-progress"),
                 ScriptedReply::json(200, reviewJson()));
    NativeReviewProgressPage page(&m_navigation);
    present(&page, QStringLiteral("draft-progress"));
    ASSERT_TRUE(waitUntil([&] { return all(QStringLiteral("progressCard")).size() == 2; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("summaryLabel"))->text(),
              QStringLiteral("Every compared draft moved up."));
    EXPECT_FALSE(find(QStringLiteral("detailsPanel")));

    // The cards are looked up again for each click and not kept, so the test holds no pointer to a
    // card that the page may have replaced.
    click(all(QStringLiteral("progressCard")).at(0));
    ASSERT_TRUE(find(QStringLiteral("detailsPanel")));
    EXPECT_EQ(all(QStringLiteral("scoreChip")).size(), 2 + 0);  // the history of the open card only
    snapshot();
    click(all(QStringLiteral("progressCard")).at(1));
    // Opening the second card moves the single expanded key to it, which is why one details panel
    // remains and not two.
    EXPECT_EQ(page.model().expanded(), QStringLiteral("history:SL"));
    EXPECT_EQ(all(QStringLiteral("detailsPanel")).size(), 1);

    click(find(QStringLiteral("backButton")));
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::dashboard);
}

TEST_F(DashboardPages, YourIBLedgerRowsLeadToTheirTabs) {
    service().on("GET", QStringLiteral("/api/dashboard/student-overview"),
                 ScriptedReply::json(200, overviewJson));
    NativeYourIBPage page(&m_navigation);
    present(&page, QStringLiteral("your-ib"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("ledgerPanel")) != nullptr; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("averageLabel"))->text(), QStringLiteral("71%"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("planTitleLabel"))->text(), QStringLiteral("Biology \u00B7 IA"));
    snapshot();
    const auto rows = all(QStringLiteral("ledgerRow"));
    // Asserts, because the row taken by index below would be out of range in a shorter list.
    ASSERT_EQ(rows.size(), 3);
    click(rows.at(0));
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::toolsCAS);
}

TEST_F(DashboardPages, YourWeekTicksAddsAndExports) {
    service().on("GET", QStringLiteral("/api/native/week"), ScriptedReply::json(200, weekResponseJson()));
    // The page reports paths through this callback, while tab changes go through the navigation.
    NativeWeekPage page([this](const QString& path) { opened << path; }, &m_navigation);
    present(&page, QStringLiteral("your-week"));
    ASSERT_TRUE(waitUntil([&] { return all(QStringLiteral("goalRow")).size() == 2; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("headlineLabel"))->text(), QStringLiteral("2 left"));
    // The Tuesday lies before the fixed Wednesday, so its heading gains the overdue mark, while
    // Friday's has only the day and date.
    QStringList headings;
    for (auto* label : all<QLabel>(QStringLiteral("dayHeadingLabel"))) headings << label->text();
    EXPECT_EQ(headings, (QStringList{"OVERDUE \u00B7 TUE \u00B7 MAR 4", "FRI \u00B7 MAR 7"}));
    EXPECT_EQ(all(QStringLiteral("dayCell")).size(), 7);
    // The completed row must be on show here, because the check during the tick below reads the
    // first one by index.
    click(find(QStringLiteral("completedHeader")));
    EXPECT_EQ(all(QStringLiteral("completedGoalRow")).size(), 1);
    snapshot();

    // Tick: the rows are disabled until the service answers.
    auto gate = std::make_shared<testsupport::ReplyGate>();
    // The reply is the same week edited as text: replace() changes every match, so all goals
    // become done, and the counts go from 1 of 3 (33) to 3 of 3 (100). A pattern that no longer
    // matched weekJson, even by a space, would change nothing and raise no error here.
    service().on("PATCH", QStringLiteral("/api/native/week"),
                 ScriptedReply::json(200, mutationJson(QByteArray(weekJson)
                                                           .replace(R"("done": false)", R"("done": true)")
                                                           .replace(R"("done": 1,)", R"("done": 3,)")
                                                           .replace(R"("pct": 33)", R"("pct": 100)"),
                                                       R"({"gratification": {"id": "g-7"}})"))
                     .heldBy(gate));
    click(all(QStringLiteral("goalRow")).at(0));
    // Once the gate is waiting, the request has reached the service and its answer is held back,
    // so the disabled rows are checked during the save and not before or after it.
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    EXPECT_FALSE(all(QStringLiteral("completedGoalRow")).at(0)->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("addPlanDatesRow"))->isEnabled());
    gate->release();
    // The model stays busy until the answer has been handled; only then are the opened path and
    // the new rows settled.
    ASSERT_TRUE(waitUntil([&] { return !page.model().busy(); }));
    // The id in the reply's gratification object ends up in the path that the page opens.
    EXPECT_EQ(opened, QStringList{QStringLiteral("/gratification?experienceId=g-7")});
    EXPECT_TRUE(all(QStringLiteral("goalRow")).isEmpty());
    EXPECT_EQ(find<QLabel>(QStringLiteral("headlineLabel"))->text(), QStringLiteral("Week closed"));

    // Add through the sheet.
    click(find(QStringLiteral("addGoalRow")));
    auto* field = find<QLineEdit>(QStringLiteral("titleField"));
    ASSERT_TRUE(field);
    auto* add = find<QPushButton>(QStringLiteral("addButton"));
    // The button stays disabled while the title is empty and wakes once text is typed.
    EXPECT_FALSE(add->isEnabled());
    QTest::keyClicks(field, QStringLiteral("Revise notes"));
    EXPECT_TRUE(add->isEnabled());
    // The answer is the original week without the new goal, so what proves the addition is the
    // body of the request and the closing of the sheet.
    service().on("POST", QStringLiteral("/api/native/week"),
                 ScriptedReply::json(200, mutationJson(weekJson)));
    snapshot(QStringLiteral("-add-sheet"));
    click(add);
    // Waits for the sheet to leave the widget tree; merely hiding it would not satisfy this, since
    // find() also returns hidden widgets.
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("addGoalSheet")) == nullptr; }));
    EXPECT_EQ(jsonObject(service().requests("POST", QStringLiteral("/api/native/week")).front().body)
                  .value("title"),
              QStringLiteral("Revise notes"));

    // Export the plan dates.
    service().on(
        "GET", QStringLiteral("/api/native/plan-calendar"),
        ScriptedReply::json(
            200,
            R"({"events": [{"id": "e", "date": "2025-03-10", "kind": "k", "title": "T", "subject": "s"}]})"));
    click(find(QStringLiteral("addPlanDatesRow")));
    // The note may exist before it is shown, so both its presence and its visibility are needed.
    ASSERT_TRUE(waitUntil([&] {
        auto* note = find(QStringLiteral("calendarNoteLabel"));
        return note && note->isVisible();
    }));
    // With a single event the text must use the singular "date".
    EXPECT_EQ(find<QLabel>(QStringLiteral("calendarNoteLabel"))->text(),
              QStringLiteral("1 date ready to add in your calendar app."));
}

// A week whose goals repeat an id or carry none: every goal has its row, the hero's count
// agrees with the open rows, and when the service reorders them the rows, Tab and the
// accessibility tree follow the new order.
TEST_F(DashboardPages, YourWeekShowsEveryGoalWhateverItsIdInTheOrderSent) {
    // The totals are fixed at five goals with one done, so each list passed in must hold those
    // same five in some order.
    const auto week = [](const QList<QByteArray>& goals) {
        return R"({"week": {"weekStart": "2025-03-03", "weekEnd": "2025-03-09", "total": 5, "done": 1,
          "pct": 20, "goals": [)" +
               goals.join(", ") + R"(]}, "subjects": ["biology", "english_a_lang_lit", "math_aa"]})";
    };
    // All four values go in with one call to arg(), and the done flag is put in without quotes so
    // that it parses as a JSON boolean.
    const auto goal = [](const char* id, const char* title, const char* date, bool done = false) {
        return QStringLiteral(R"({"id": "%1", "title": "%2", "subject": "biology", "date": "%3", "done": %4,
          "source": "user"})")
            .arg(QString::fromLatin1(id), QString::fromLatin1(title), QString::fromLatin1(date),
                 done ? QStringLiteral("true") : QStringLiteral("false"))
            .toUtf8();
    };
    // This goal is sent twice to repeat an id, the next two share an empty id, and the last is
    // done and so must not appear among the open rows.
    const QByteArray outline = goal("g1", "Outline essay", "2025-03-04");
    const QByteArray poem = goal("", "Read poem", "2025-03-04");
    const QByteArray paper = goal("", "Past paper 2", "2025-03-07");
    const QByteArray lab = goal("g2", "Lab write-up", "2025-03-05", true);
    // The open goal rows: top to bottom on screen, in Tab's order, and in the accessibility tree's.
    const auto onScreen = [&] {
        // Lookup order follows the object tree, not the layout, so the rows are sorted by height.
        // Positions are mapped to the page first, because rows in different parents have unrelated
        // coordinates.
        QList<QWidget*> rows;
        for (auto* row : all(QStringLiteral("goalRow")))
            if (row->isVisible()) rows << row;
        std::sort(rows.begin(), rows.end(), [&](QWidget* one, QWidget* other) {
            return one->mapTo(m_page, QPoint()).y() < other->mapTo(m_page, QPoint()).y();
        });
        QStringList titles;
        for (QWidget* row : rows) titles << row->accessibleName();
        return titles;
    };
    const auto inTabOrder = [&] {
        QStringList titles;
        // The focus chain is a ring, so the walk ends when it comes back to the page. It holds
        // widgets of every kind, hidden ones included, hence both checks.
        for (QWidget* step = m_page->nextInFocusChain(); step != m_page; step = step->nextInFocusChain())
            if (step->objectName() == QLatin1String("goalRow") && step->isVisible())
                titles << step->accessibleName();
        return titles;
    };
    // A std::function, because the lambda has to call itself by name.
    const std::function<void(QAccessibleInterface*, QStringList&)> walk = [&](QAccessibleInterface* face,
                                                                              QStringList& titles) {
        for (int index = 0; index < face->childCount(); ++index) {
            QAccessibleInterface* child = face->child(index);
            // Skipping an invisible child also skips everything beneath it.
            if (!child || child->state().invisible) continue;
            // An accessible element need not have a QObject behind it, so the object is checked
            // before its name is read.
            if (child->object() && child->object()->objectName() == QLatin1String("goalRow"))
                titles << child->text(QAccessible::Name);
            walk(child, titles);
        }
    };
    const auto inAccessibleOrder = [&] {
        QStringList titles;
        walk(QAccessible::queryAccessibleInterface(m_page), titles);
        return titles;
    };

    service().on("GET", QStringLiteral("/api/native/week"),
                 ScriptedReply::json(200, week({outline, outline, poem, paper, lab})));
    NativeWeekPage page(nullptr, &m_navigation);
    present(&page, QStringLiteral("your-week-repeated-ids"));
    ASSERT_TRUE(waitUntil([&] { return !all(QStringLiteral("goalRow")).isEmpty(); }));
    // The rows may exist before the layout has placed them; their heights mean something only
    // after this.
    QCoreApplication::processEvents();
    // Five goals less the done one leaves four, so the repeated ids and the empty ones are each
    // counted.
    EXPECT_EQ(find<QLabel>(QStringLiteral("headlineLabel"))->text(), QStringLiteral("4 left"));
    EXPECT_EQ(onScreen(), (QStringList{"Outline essay", "Outline essay", "Read poem", "Past paper 2"}));
    snapshot();

    // The first order expects Read poem, Outline essay, Outline essay, Past paper 2; the second
    // puts Read poem third. Each differs from what was on screen before, so both loads have to
    // move rows.
    const QList<QList<QByteArray>> orders{{poem, outline, paper, outline, lab},
                                          {lab, paper, outline, outline, poem}};
    for (const QList<QByteArray>& order : orders) {
        service().on("GET", QStringLiteral("/api/native/week"), ScriptedReply::json(200, week(order)));
        // Reloads the same page instead of building a new one, so rows that are already there have
        // to take the new order.
        page.model().load();
        QStringList expected;
        for (const QByteArray& each : order) {
            const QJsonObject object = QJsonDocument::fromJson(each).object();
            // Days in date order, each keeping the service's order of its goals.
            if (!object.value("done").toBool() && object.value("date") == QLatin1String("2025-03-04"))
                expected << object.value("title").toString();
        }
        // A second pass puts Friday's goal after Tuesday's, even where the service sent it first,
        // as in the second order.
        for (const QByteArray& each : order) {
            const QJsonObject object = QJsonDocument::fromJson(each).object();
            if (!object.value("done").toBool() && object.value("date") == QLatin1String("2025-03-07"))
                expected << object.value("title").toString();
        }
        // Rows are on screen from the previous load, so only the expected titles in the expected
        // order show that the new reply has arrived. On failure the message lists the titles
        // found.
        ASSERT_TRUE(waitUntil([&] { return onScreen() == expected; })) << onScreen().join(u',').toStdString();
        EXPECT_EQ(find<QLabel>(QStringLiteral("headlineLabel"))->text(), QStringLiteral("4 left"));
        // Moving rows on screen does not by itself change the Tab order or the accessibility tree,
        // so each is compared separately.
        EXPECT_EQ(inTabOrder(), expected);
        EXPECT_EQ(inAccessibleOrder(), expected);
    }
}

TEST_F(DashboardPages, YourWeekWithoutSubjectsSendsTheStudentToChooseThem) {
    // The empty subjects list is what matters here: the page must ask for subjects and not just
    // show a week without goals. The reply also leaves out the percentage.
    service().on(
        "GET", QStringLiteral("/api/native/week"),
        ScriptedReply::json(200, R"({"week": {"weekStart": "2025-03-03", "weekEnd": "2025-03-09", "total": 0,
                                              "done": 0, "goals": []}, "subjects": []})"));
    NativeWeekPage page(nullptr, &m_navigation);
    present(&page, QStringLiteral("your-week-empty"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("stateActionButton")) != nullptr; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("stateTitleLabel"))->text(),
              QStringLiteral("Choose subjects first"));
    // The action button leads to the customization tab, where the fixture's starting tab was the
    // dashboard.
    click(find(QStringLiteral("stateActionButton")));
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::customization);
}

}  // namespace
