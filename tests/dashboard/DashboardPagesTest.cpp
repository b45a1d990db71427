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

#include <QDir>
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
        m_navigation.setSelection(NativeWorkspaceTab::dashboard);
    }
    void TearDown() override {
        platform::Services::instance().setDesktopOpener(nullptr);
        m_day.reset();
        ServiceTest::TearDown();
    }

    void present(QWidget* page, const QString& name) {
        page->resize(1100, 1200);
        page->show();
        m_name = name;
        m_page = page;
    }
    void snapshot(const QString& suffix = {}) {
        const QString folder = qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR");
        if (folder.isEmpty() || !m_page) return;
        QCoreApplication::processEvents();
        QDir().mkpath(folder);
        EXPECT_TRUE(m_page->grab().save(folder + u'/' + m_name + suffix + QStringLiteral(".png")));
    }
    template <class T = QWidget>
    T* find(const QString& name) const {
        return m_page->findChild<T*>(name);
    }
    template <class T = QWidget>
    QList<T*> all(const QString& name) const {
        return m_page->findChildren<T*>(name);
    }
    static void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, 4));
    }

    std::optional<FixedWednesday> m_day;
    QStringList opened;
    NativeWorkspaceNavigation m_navigation;
    QWidget* m_page = nullptr;
    QString m_name;
};

TEST_F(DashboardPages, ProgressHomeShowsTheFocusAndLeadsToItsTabs) {
    service().on(
        "GET", QStringLiteral("/api/native/bootstrap/progress"),
        ScriptedReply::json(200, R"({"overview": )" + overviewJson + R"(, "week": )" + weekResponseJson() +
                                     R"(, "reviewProgress": )" + reviewJson() + "}"));
    NativeDashboardHomePage page([this](const QString& path) { opened << path; }, &m_navigation);
    present(&page, QStringLiteral("progress-home"));
    EXPECT_TRUE(find(QStringLiteral("loadingRows")));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("focusPanel")) != nullptr; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("focusTitleLabel"))->text(), QStringLiteral("Biology IA"));
    EXPECT_EQ(all(QStringLiteral("statusCard")).size(), 2);
    snapshot();

    click(find<QPushButton>(QStringLiteral("chatButton")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("/chat")});
    click(all(QStringLiteral("statusCard")).at(0));
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::week);
}

TEST_F(DashboardPages, ProgressHomeErrorOffersPhoneSignIn) {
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

    click(all(QStringLiteral("progressCard")).at(0));
    ASSERT_TRUE(find(QStringLiteral("detailsPanel")));
    EXPECT_EQ(all(QStringLiteral("scoreChip")).size(), 2 + 0);  // the history of the open card only
    snapshot();
    click(all(QStringLiteral("progressCard")).at(1));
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
    ASSERT_EQ(rows.size(), 3);
    click(rows.at(0));
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::toolsCAS);
}

TEST_F(DashboardPages, YourWeekTicksAddsAndExports) {
    service().on("GET", QStringLiteral("/api/native/week"), ScriptedReply::json(200, weekResponseJson()));
    NativeWeekPage page([this](const QString& path) { opened << path; }, &m_navigation);
    present(&page, QStringLiteral("your-week"));
    ASSERT_TRUE(waitUntil([&] { return all(QStringLiteral("goalRow")).size() == 2; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("headlineLabel"))->text(), QStringLiteral("2 left"));
    QStringList headings;
    for (auto* label : all<QLabel>(QStringLiteral("dayHeadingLabel"))) headings << label->text();
    EXPECT_EQ(headings, (QStringList{"OVERDUE \u00B7 TUE \u00B7 MAR 4", "FRI \u00B7 MAR 7"}));
    EXPECT_EQ(all(QStringLiteral("dayCell")).size(), 7);
    click(find(QStringLiteral("completedHeader")));
    EXPECT_EQ(all(QStringLiteral("completedGoalRow")).size(), 1);
    snapshot();

    // Tick: the rows are disabled until the service answers.
    auto gate = std::make_shared<testsupport::ReplyGate>();
    service().on("PATCH", QStringLiteral("/api/native/week"),
                 ScriptedReply::json(200, mutationJson(QByteArray(weekJson)
                                                           .replace(R"("done": false)", R"("done": true)")
                                                           .replace(R"("done": 1,)", R"("done": 3,)")
                                                           .replace(R"("pct": 33)", R"("pct": 100)"),
                                                       R"({"gratification": {"id": "g-7"}})"))
                     .heldBy(gate));
    click(all(QStringLiteral("goalRow")).at(0));
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    EXPECT_FALSE(all(QStringLiteral("completedGoalRow")).at(0)->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("addPlanDatesRow"))->isEnabled());
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return !page.model().busy(); }));
    EXPECT_EQ(opened, QStringList{QStringLiteral("/gratification?experienceId=g-7")});
    EXPECT_TRUE(all(QStringLiteral("goalRow")).isEmpty());
    EXPECT_EQ(find<QLabel>(QStringLiteral("headlineLabel"))->text(), QStringLiteral("Week closed"));

    // Add through the sheet.
    click(find(QStringLiteral("addGoalRow")));
    auto* field = find<QLineEdit>(QStringLiteral("titleField"));
    ASSERT_TRUE(field);
    auto* add = find<QPushButton>(QStringLiteral("addButton"));
    EXPECT_FALSE(add->isEnabled());
    QTest::keyClicks(field, QStringLiteral("Revise notes"));
    EXPECT_TRUE(add->isEnabled());
    service().on("POST", QStringLiteral("/api/native/week"),
                 ScriptedReply::json(200, mutationJson(weekJson)));
    snapshot(QStringLiteral("-add-sheet"));
    click(add);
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
    ASSERT_TRUE(waitUntil([&] {
        auto* note = find(QStringLiteral("calendarNoteLabel"));
        return note && note->isVisible();
    }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("calendarNoteLabel"))->text(),
              QStringLiteral("1 date ready to add in your calendar app."));
}

TEST_F(DashboardPages, YourWeekWithoutSubjectsSendsTheStudentToChooseThem) {
    service().on(
        "GET", QStringLiteral("/api/native/week"),
        ScriptedReply::json(200, R"({"week": {"weekStart": "2025-03-03", "weekEnd": "2025-03-09", "total": 0,
                                              "done": 0, "goals": []}, "subjects": []})"));
    NativeWeekPage page(nullptr, &m_navigation);
    present(&page, QStringLiteral("your-week-empty"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("stateActionButton")) != nullptr; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("stateTitleLabel"))->text(),
              QStringLiteral("Choose subjects first"));
    click(find(QStringLiteral("stateActionButton")));
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::customization);
}

}  // namespace
