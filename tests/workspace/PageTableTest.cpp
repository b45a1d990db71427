/*
 * Runs NativeStudentFeaturesView against a fake service and checks how it turns a selected tab
 * into a page. A change in the navigation makes the view swap its page at once, while page
 * loading, account answers and the deletion of old pages finish later, so those are awaited with
 * waitUntil. The last test reads the page table directly, without a view or a service.
 */
#include "app/NativeStudentFeaturesView.h"
#include "app/NativeWorkspacePageTable.h"
#include "appcore/AppNotifications.h"
#include "workspace/NativePlaceholderPage.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

using testsupport::waitUntil;
using Tab = NativeWorkspaceTab;

// Collects every warning Qt reports while it lives.
class WarningRecorder {
public:
    // The list is static and outlives the recorder, so it is emptied before the handler goes in.
    // While the handler is installed, messages are collected here and not passed on to the
    // previous one.
    WarningRecorder() {
        s_warnings.clear();
        m_previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                // Warnings, critical and fatal messages are kept; debug and info messages are
                // dropped.
                if (type != QtDebugMsg && type != QtInfoMsg) s_warnings << text;
            });
    }
    // Puts the earlier handler back, so recorders have to end in the reverse order of their
    // creation.
    ~WarningRecorder() { qInstallMessageHandler(m_previous); }
    [[nodiscard]] static const QStringList& warnings() { return s_warnings; }

private:
    // Static because a Qt message handler is a plain function pointer: the lambda can capture
    // nothing and has no recorder to write to.
    static inline QStringList s_warnings;
    QtMessageHandler m_previous;
};

// The fake service answers the account and the day.
using PageTableTest = workspacetest::WorkspaceTest;

TEST_F(PageTableTest, EveryTabBuildsItsPageAndLoadsWithoutAWarning) {
    // Comes before the view, so warnings from building the view count as well.
    WarningRecorder recorder;
    NativeWorkspaceNavigation nav;
    nav.setShowing(true);
    NativeStudentFeaturesView view(nav, {});
    view.resize(1000, 700);
    view.show();
    for (Tab tab : NativeWorkspaceTabs::allCases()) {
        SCOPED_TRACE(NativeWorkspaceTabs::rawValue(tab).toStdString());
        nav.show(tab);
        // Read again on every pass, since changing the tab replaces the page and an older pointer
        // would go stale.
        QWidget* page = view.page();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->property("tab").toString(), NativeWorkspaceTabs::rawValue(tab));
        EXPECT_TRUE(page->isVisible());
        // A page that loads says so while it does.
        EXPECT_TRUE(waitUntil([&] { return !page->property("loading").toBool(); }));
        // Tabs with a page of their own skip this block. Those that fall back to the placeholder
        // must show their own title and the fixed notice.
        if (auto* placeholder = qobject_cast<NativePlaceholderPage*>(page)) {
            EXPECT_EQ(placeholder->findChild<QLabel*>(QStringLiteral("headingTitleLabel"))->text(),
                      NativeWorkspaceTabs::title(tab));
            EXPECT_EQ(placeholder->findChild<QLabel*>(QStringLiteral("headingSubtitleLabel"))->text(),
                      QStringLiteral("This page is not available in this version."));
        }
    }
    EXPECT_TRUE(WarningRecorder::warnings().isEmpty())
        << WarningRecorder::warnings().join('\n').toStdString();
}

TEST_F(PageTableTest, ATabChangeBuildsAFreshPageAndOtherRedrawsKeepIt) {
    NativeWorkspaceNavigation nav;
    nav.setSelection(Tab::study);
    NativeStudentFeaturesView view(nav, {});
    // A QPointer turns null when its page is destroyed, which the last check of this test waits
    // for.
    QPointer<QWidget> first = view.page();
    ASSERT_TRUE(first);

    // A new to-do, query or account keeps the page and its state.
    nav.setTodo(
        NativeTodoContext{QStringLiteral("t"), QStringLiteral("m"), std::nullopt, QStringLiteral("T"), {}});
    nav.setRouteQuery({{QStringLiteral("a"), QStringLiteral("b")}});
    // Waits until the account request has reached the service, so the comparison below is made
    // with that refresh started.
    ASSERT_TRUE(
        waitUntil([&] { return !service().requests("GET", QStringLiteral("/api/native/me")).empty(); }));
    EXPECT_EQ(view.page(), first.data());

    // Leaving and coming back builds the page again; the one left goes at once from the tree.
    nav.show(Tab::today);
    EXPECT_NE(view.page(), first.data());
    EXPECT_EQ(view.findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively).contains(first.data()),
              false);
    nav.show(Tab::study);
    EXPECT_NE(view.page(), first.data());
    // The old page leaves the tree at once but is destroyed later, hence a wait here and an
    // immediate check above.
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
}

TEST_F(PageTableTest, TheAccountRefreshStartedLastDecides) {
    const QString me = QStringLiteral("/api/native/me");
    // A late request from earlier work could take one of the replies queued below and upset their
    // order.
    ASSERT_TRUE(earlierRequestsEnded());
    auto first = std::make_shared<testsupport::ReplyGate>();
    // Replies are handed out in the order they are queued: the first account request gets this
    // 200, held at the gate, and the second gets the 401.
    service().enqueue(
        "GET", me,
        testsupport::ScriptedReply::json(200, R"({"user": {"id": "u-1", "email": "old@example.org"}})")
            .heldBy(first));
    service().enqueue("GET", me, testsupport::ScriptedReply::json(401, "{}"));
    NativeWorkspaceNavigation nav;
    NativeStudentFeaturesView view(nav, {});
    // The first request must be waiting at the gate before the second is started, or it would be
    // unclear which refresh is the older.
    ASSERT_TRUE(waitUntil([&] { return first->isWaiting(); }));
    QSignalSpy changed(&view, &NativeStudentFeaturesView::accountChanged);
    emit AppNotifications::center().nativeAuthDidChange();
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    // The 401 is the newer answer and leaves no account. The held 200 carries a user, so applying
    // it later would show both here and in the signal count.
    EXPECT_FALSE(view.account().has_value());
    first->release();
    ASSERT_TRUE(waitUntil([&] { return service().requests("GET", me).size() == 2 && !first->isWaiting(); }));
    QTest::qWait(100);  // the older answer arrives and is dropped
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(view.account().has_value());
}

TEST(NativeWorkspacePageTable, EveryRowHasABuilderAndOnlySettingsTakesRenewals) {
    for (Tab tab : NativeWorkspaceTabs::allCases()) {
        const NativeWorkspacePageRow row = NativeWorkspacePageTable::row(tab);
        EXPECT_NE(row.build, nullptr) << NativeWorkspaceTabs::rawValue(tab).toStdString();
        // Comparing two booleans checks both directions: settings must have a renew function and
        // the other tabs must have none.
        EXPECT_EQ(row.renew != nullptr, tab == Tab::settings)
            << NativeWorkspaceTabs::rawValue(tab).toStdString();
    }
}

}  // namespace
