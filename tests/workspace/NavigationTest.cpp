/*
 * Checks the tab identifiers and the navigation state: selected tab, back history, route query,
 * current task, active work context and visibility. The state changes by several routes that
 * differ in what they keep. Showing a tab pushes the old one and drops the query, navigating
 * pushes but keeps the query, and opening a path replaces the query and empties the history. Each
 * navigation test builds its own object, so nothing carries over between them. Signal spies are
 * attached after any setup calls, so their counts cover only the calls that follow.
 */
#include "workspace/NativeWorkspaceNavigation.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <set>

namespace {

using Tab = NativeWorkspaceTab;
using History = QList<Tab>;

// Builds the expected query so a test can compare it whole, which makes an extra key fail just as
// a missing one does.
NativeRouteQuery queryOf(std::initializer_list<std::pair<const char*, const char*>> items) {
    NativeRouteQuery result;
    for (const auto& [name, value] : items) result.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    return result;
}

TEST(NativeWorkspaceTab, CasesKeysAndTitles) {
    const auto& all = NativeWorkspaceTabs::allCases();
    // This has to be an assert, not an expect: the lines below read the front, the back and index
    // 5, which a shorter list might not have.
    ASSERT_EQ(all.size(), 24u);
    EXPECT_EQ(all.front(), Tab::dashboard);
    EXPECT_EQ(all[5], Tab::progress);
    EXPECT_EQ(all.back(), Tab::settings);
    // Collecting the raw values in a set proves them distinct, as two tabs sharing one would leave
    // fewer than 24 entries.
    std::set<QString> raws;
    for (Tab tab : all) {
        raws.insert(NativeWorkspaceTabs::rawValue(tab));
        EXPECT_EQ(NativeWorkspaceTabs::fromRawValue(NativeWorkspaceTabs::rawValue(tab)), tab);
        EXPECT_FALSE(NativeWorkspaceTabs::title(tab).isEmpty());
    }
    EXPECT_EQ(raws.size(), 24u);
    EXPECT_EQ(NativeWorkspaceTabs::rawValue(Tab::yourIB), QStringLiteral("yourIB"));
    EXPECT_EQ(NativeWorkspaceTabs::rawValue(Tab::toolsCASProject), QStringLiteral("toolsCASProject"));
    // Titles do not follow the case names: dashboard reads "Progress" while progress reads "Draft
    // progress". A title is therefore no substitute for the raw value when looking up a tab.
    EXPECT_EQ(NativeWorkspaceTabs::title(Tab::dashboard), QStringLiteral("Progress"));
    EXPECT_EQ(NativeWorkspaceTabs::title(Tab::progress), QStringLiteral("Draft progress"));
    EXPECT_EQ(NativeWorkspaceTabs::title(Tab::todo), QStringLiteral("To-do"));
    EXPECT_EQ(NativeWorkspaceTabs::title(Tab::toolsZevezeda), QStringLiteral("Dave dev Edor"));
    EXPECT_EQ(NativeWorkspaceTabs::title(Tab::toolsAudio), QStringLiteral("Audio to notes"));
    EXPECT_EQ(NativeWorkspaceTabs::title(Tab::sync), QStringLiteral("Sync phone"));
    // Lookup is case-sensitive: "Today" finds nothing while "today" finds the tab. An unknown or
    // null string gives an empty optional, not a default tab.
    EXPECT_FALSE(NativeWorkspaceTabs::fromRawValue(QStringLiteral("Today")).has_value());
    EXPECT_FALSE(NativeWorkspaceTabs::fromRawValue(QString()).has_value());
    EXPECT_EQ(NativeWorkspaceTabs::fromRawValue(QStringLiteral("today")), Tab::today);
}

TEST(NativeWorkspaceNavigation, StartsOnTodayHiddenWithNothingOpen) {
    NativeWorkspaceNavigation nav;
    EXPECT_EQ(nav.selection(), Tab::today);
    EXPECT_FALSE(nav.isShowing());
    EXPECT_EQ(nav.todo(), NativeTodoContext{});
    // A default task is not blank: it carries this placeholder title, which later tests rely on to
    // recognise a reset.
    EXPECT_EQ(nav.todo().title, QStringLiteral("This task"));
    EXPECT_FALSE(nav.activeWorkContext().has_value());
    EXPECT_TRUE(nav.routeQuery().isEmpty());
    EXPECT_TRUE(nav.history().isEmpty());
    EXPECT_EQ(&NativeWorkspaceNavigation::shared(), &NativeWorkspaceNavigation::shared());
}

TEST(NativeWorkspaceNavigation, ShowAndNavigatePushOnlyOnATabChange) {
    NativeWorkspaceNavigation nav;
    nav.show(Tab::profile);
    nav.navigate(Tab::settings);
    // Each change pushes the tab being left: today on the way to profile, then profile on the way
    // to settings. The current tab is not in the list itself.
    EXPECT_EQ(nav.history(), (History{Tab::today, Tab::profile}));
    EXPECT_EQ(nav.selection(), Tab::settings);
    EXPECT_TRUE(nav.isShowing());

    // The settings page's Back selects profile and leaves today below it.
    EXPECT_EQ(nav.back(Tab::profile), Tab::profile);
    EXPECT_EQ(nav.selection(), Tab::profile);
    EXPECT_EQ(nav.history(), (History{Tab::today}));

    // Both calls name the tab already selected. A push here would put profile beneath itself, and
    // Back would seem to do nothing.
    nav.show(Tab::profile);
    nav.navigate(Tab::profile);
    EXPECT_EQ(nav.history(), (History{Tab::today}));
}

TEST(NativeWorkspaceNavigation, ShowingTheSelectedTabStillClearsTheQueryAndShows) {
    NativeWorkspaceNavigation nav;
    ASSERT_TRUE(nav.openNativePath(QStringLiteral("/week?focus=bio")));
    // Hiding and seeding one history entry gives the next call something to alter, so a stray push
    // or an emptied history would be noticed.
    nav.setShowing(false);
    nav.setHistory({Tab::dashboard});
    QSignalSpy queryChanged(&nav, &NativeWorkspaceNavigation::routeQueryChanged);
    QSignalSpy showingChanged(&nav, &NativeWorkspaceNavigation::isShowingChanged);

    nav.show(Tab::week);
    EXPECT_EQ(nav.history(), (History{Tab::dashboard}));
    EXPECT_TRUE(nav.routeQuery().isEmpty());
    EXPECT_TRUE(nav.isShowing());
    EXPECT_EQ(queryChanged.count(), 1);
    EXPECT_EQ(showingChanged.count(), 1);
}

TEST(NativeWorkspaceNavigation, NavigateKeepsTheQueryAndShowForgetsIt) {
    NativeWorkspaceNavigation nav;
    ASSERT_TRUE(nav.openNativePath(QStringLiteral("/profile?contextId=c1")));
    nav.navigate(Tab::toolsCAS);
    EXPECT_EQ(nav.routeQuery(), queryOf({{"contextId", "c1"}}));
    // Today is absent because opening the path emptied the history; only the later move away from
    // profile was pushed.
    EXPECT_EQ(nav.history(), (History{Tab::profile}));
    // The tab is already selected, so this shows that clearing the query does not depend on a tab
    // change.
    nav.show(Tab::toolsCAS);
    EXPECT_TRUE(nav.routeQuery().isEmpty());
}

TEST(NativeWorkspaceNavigation, BackFallsBackWhenTheHistoryIsEmpty) {
    NativeWorkspaceNavigation nav;
    // A direct write leaves the history empty, so Back has no entry to take and uses its argument.
    // The second round passes a different tab to show that the fallback is not fixed.
    nav.setSelection(Tab::settings);
    EXPECT_EQ(nav.back(Tab::profile), Tab::profile);
    nav.setSelection(Tab::customization);
    EXPECT_EQ(nav.back(Tab::settings), Tab::settings);
    EXPECT_EQ(nav.selection(), Tab::settings);
    // Back writes the selection only: nothing pushed, the query and visibility untouched.
    EXPECT_TRUE(nav.history().isEmpty());
    EXPECT_FALSE(nav.isShowing());
}

TEST(NativeWorkspaceNavigation, DirectSelectionWritesPushNothing) {
    NativeWorkspaceNavigation nav;
    ASSERT_TRUE(nav.openNativePath(QStringLiteral("/today?x=1")));
    QSignalSpy selectionChanged(&nav, &NativeWorkspaceNavigation::selectionChanged);
    nav.setSelection(Tab::todo);
    EXPECT_EQ(selectionChanged.count(), 1);
    EXPECT_TRUE(nav.history().isEmpty());
    EXPECT_EQ(nav.routeQuery(), queryOf({{"x", "1"}}));
    EXPECT_TRUE(nav.isShowing());
}

TEST(NativeWorkspaceNavigation, OpeningAPathStartsAFreshBackStack) {
    NativeWorkspaceNavigation nav;
    nav.show(Tab::profile);
    nav.show(Tab::settings);
    QSignalSpy selectionChanged(&nav, &NativeWorkspaceNavigation::selectionChanged);

    // For a repeated key the first value wins, so from is "today" and not "x", and the "#top"
    // fragment does not leak into the query.
    EXPECT_TRUE(nav.openNativePath(QStringLiteral("/tools/hub/camera?from=today&from=x#top")));
    EXPECT_EQ(nav.selection(), Tab::toolsCamera);
    EXPECT_TRUE(nav.history().isEmpty());
    EXPECT_EQ(nav.routeQuery(), queryOf({{"from", "today"}}));
    EXPECT_TRUE(nav.isShowing());
    EXPECT_EQ(selectionChanged.count(), 1);

    // The same tab again: the history is emptied anyway and the query replaced.
    nav.show(Tab::study);
    // The history now holds toolsCamera and study, so the emptying below is a real change even
    // though the selected tab stays the same.
    nav.show(Tab::toolsCamera);
    EXPECT_TRUE(nav.openNativePath(QStringLiteral("/tool/camera?page=2")));
    EXPECT_EQ(nav.selection(), Tab::toolsCamera);
    EXPECT_TRUE(nav.history().isEmpty());
    EXPECT_EQ(nav.routeQuery(), queryOf({{"page", "2"}}));
}

TEST(NativeWorkspaceNavigation, APathWithoutANativePageChangesNothing) {
    NativeWorkspaceNavigation nav;
    // The setup moves the selection, history, query, task and visibility off their defaults, so a
    // rejected path that reset any of them would be caught.
    ASSERT_TRUE(nav.openNativePath(QStringLiteral("/todo?taskId=t1&q=1")));
    nav.navigate(Tab::week);
    const NativeTodoContext todoBefore = nav.todo();
    QSignalSpy selectionChanged(&nav, &NativeWorkspaceNavigation::selectionChanged);
    QSignalSpy queryChanged(&nav, &NativeWorkspaceNavigation::routeQueryChanged);
    QSignalSpy todoChanged(&nav, &NativeWorkspaceNavigation::todoChanged);
    QSignalSpy showingChanged(&nav, &NativeWorkspaceNavigation::isShowingChanged);

    // Matching is strict: "/today" opens a page elsewhere in these tests, but a trailing slash or
    // a missing leading slash is refused.
    for (const char* path : {"/chat", "/dashboard?view=dispatch", "/today/", "today", "/x?a=b c"}) {
        EXPECT_FALSE(nav.openNativePath(QString::fromLatin1(path))) << path;
    }
    EXPECT_EQ(nav.selection(), Tab::week);
    EXPECT_EQ(nav.history(), (History{Tab::todo}));
    EXPECT_EQ(nav.routeQuery(), queryOf({{"taskId", "t1"}, {"q", "1"}}));
    EXPECT_EQ(nav.todo(), todoBefore);
    EXPECT_TRUE(nav.isShowing());
    // Counts cannot be negative, so a zero sum means that none of the four signals fired.
    EXPECT_EQ(selectionChanged.count() + queryChanged.count() + todoChanged.count() + showingChanged.count(),
              0);
}

TEST(NativeWorkspaceNavigation, OnlyTheTodoRouteReplacesTheTask) {
    NativeWorkspaceNavigation nav;
    NativeTodoContext opened;
    opened.taskId = QStringLiteral("t7");
    opened.title = QStringLiteral("Essay plan");
    opened.contextId = QStringLiteral("c7");
    nav.setTodo(opened);

    ASSERT_TRUE(nav.openNativePath(QStringLiteral("/today")));
    EXPECT_EQ(nav.todo(), opened);

    // Without parameters the route still replaces the task, putting the default in place of "Essay
    // plan" instead of keeping the old fields.
    ASSERT_TRUE(nav.openNativePath(QStringLiteral("/todo")));
    EXPECT_EQ(nav.todo(), NativeTodoContext{});
    EXPECT_EQ(nav.todo().title, QStringLiteral("This task"));
    EXPECT_EQ(nav.selection(), Tab::todo);

    ASSERT_TRUE(nav.openNativePath(QStringLiteral("/todo?taskId=t9&missionDecisionId=m1&source=today")));
    EXPECT_EQ(nav.todo().taskId, QStringLiteral("t9"));
    EXPECT_EQ(nav.todo().missionDecisionId, QStringLiteral("m1"));
    EXPECT_EQ(nav.todo().source, QStringLiteral("today"));
    // A parameter missing from the path leaves its field unset, not holding an empty string.
    EXPECT_FALSE(nav.todo().contextId.has_value());
}

TEST(NativeWorkspaceNavigation, TheNavigationNeverTouchesTheWorkContext) {
    NativeWorkspaceNavigation nav;
    NativeWorkContext context;
    context.id = QStringLiteral("ctx1");
    context.lastRoute = QStringLiteral("/tools/practice");
    QSignalSpy changed(&nav, &NativeWorkspaceNavigation::activeWorkContextChanged);
    nav.setActiveWorkContext(context);
    EXPECT_EQ(changed.count(), 1);

    // The path names a context other than ctx1, so copying it into the active work context would
    // show up in the comparison below.
    ASSERT_TRUE(nav.openNativePath(QStringLiteral("/todo?contextId=other")));
    nav.show(Tab::today);
    nav.navigate(Tab::week);
    nav.back(Tab::today);
    nav.returnToWebApp();
    EXPECT_EQ(nav.activeWorkContext(), context);

    nav.setActiveWorkContext(std::nullopt);
    EXPECT_FALSE(nav.activeWorkContext().has_value());
    // One signal for setting and one for clearing; the navigation calls in between added none.
    EXPECT_EQ(changed.count(), 2);
}

TEST(NativeWorkspaceNavigation, ReturningToTheWebAppHidesAndForgetsTheWayBack) {
    NativeWorkspaceNavigation nav;
    nav.show(Tab::profile);
    nav.navigate(Tab::account);
    nav.returnToWebApp();
    EXPECT_FALSE(nav.isShowing());
    EXPECT_TRUE(nav.history().isEmpty());
    // The page stays selected for the next time the workspace shows.
    EXPECT_EQ(nav.selection(), Tab::account);
}

TEST(NativeWorkspaceNavigation, PropertiesAreReadableThroughTheMetaObject) {
    NativeWorkspaceNavigation nav;
    nav.show(Tab::lexory);
    // Properties are found by string at run time, so a renamed one would still compile and fail
    // only here. Lexory differs from the starting tab, which rules out reading a stale default.
    EXPECT_EQ(nav.property("selection").value<NativeWorkspaceTab>(), Tab::lexory);
    EXPECT_TRUE(nav.property("isShowing").toBool());
    // Qt returns true only for a declared property that accepted the value; an undeclared name
    // would become a dynamic property and return false.
    EXPECT_TRUE(nav.setProperty("isShowing", false));
    EXPECT_FALSE(nav.isShowing());
}

}  // namespace
