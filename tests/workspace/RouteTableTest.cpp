/*
 * Checks how an address becomes a workspace tab, a to-do context and a set of query items.
 * Addresses go through NativeWorkspaceNavigation::route, which gives nothing for a path it does
 * not know, and otherwise a tab plus, for the to-do tab, the task read from the query. The two
 * parameterised tests take one table row per case and share no state between rows.
 * NativeWorkspaceNavigation::query is tested apart from the tabs, with addresses that need not be
 * routes.
 */
#include "workspace/NativeWorkspaceNavigation.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <set>

// Lets GoogleTest print a tab by its raw value in failure messages. It stays outside the unnamed
// namespace because GoogleTest finds it through the namespace of its argument's type.
void PrintTo(NativeWorkspaceTab tab, std::ostream* out) {
    *out << NativeWorkspaceTabs::rawValue(tab).toStdString();
}

namespace {

using Tab = NativeWorkspaceTab;

struct RouteRow {
    const char* name;
    const char* path;
    // No value means that the address must be refused, which is different from leading to some
    // default tab.
    std::optional<Tab> tab;
};

// The rows cover the literal paths, their aliases and the near misses. In
// "/dashboard?view=dispatch" the first view item decides: with "view=x" before it the dashboard
// opens, and with "view=x" after it there is still no route. The value is compared after decoding
// and with its case, so "%64ispatch" counts as dispatch and "Dispatch" does not.
class RouteTable : public ::testing::TestWithParam<RouteRow> {};

// Paths are compared whole, in their exact case and after percent-decoding: "/to%64ay" is
// "/today", while "/Today", "/today/" and "/today/plan" lead nowhere. A raw space in the query or
// a broken escape such as "%zz" makes the whole address fail, even when the path before it is
// known.
TEST_P(RouteTable, MapsPathToTab) {
    const RouteRow& row = GetParam();
    const auto route = NativeWorkspaceNavigation::route(QString::fromUtf8(row.path));
    if (!row.tab) {
        // The message reads the tab from the route. That is sound because GoogleTest evaluates it
        // just when the check fails, which means the route has a value.
        EXPECT_FALSE(route.has_value())
            << row.path << " gave " << NativeWorkspaceTabs::rawValue(route->tab).toStdString();
        // Ends the refused case here, as the checks below read both optionals.
        return;
    }
    ASSERT_TRUE(route.has_value()) << row.path;
    EXPECT_EQ(route->tab, *row.tab) << row.path;
    // Only the to-do route carries a task.
    EXPECT_EQ(route->todo.has_value(), *row.tab == Tab::todo) << row.path;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, RouteTable, ::testing::Values(
    // Every literal of the table.
    RouteRow{"dashboard", "/dashboard", Tab::dashboard},
    RouteRow{"today", "/today", Tab::today},
    RouteRow{"week", "/week", Tab::week},
    RouteRow{"dashboardWeek", "/dashboard/week", Tab::week},
    RouteRow{"reminders", "/reminders", Tab::reminders},
    RouteRow{"todo", "/todo", Tab::todo},
    RouteRow{"reviewProgress", "/review-progress", Tab::progress},
    RouteRow{"dashboardReviewProgress", "/dashboard/review-progress", Tab::progress},
    RouteRow{"yourIB", "/dashboard/your-ib", Tab::yourIB},
    RouteRow{"toolsInbox", "/tools/inbox", Tab::toolsInbox},
    RouteRow{"toolsHubInbox", "/tools/hub/inbox", Tab::toolsInbox},
    RouteRow{"casLog", "/tools/cas-log", Tab::toolsCAS},
    RouteRow{"casProject", "/tools/cas-project", Tab::toolsCASProject},
    RouteRow{"practice", "/tools/practice", Tab::toolsPractice},
    RouteRow{"zevezeda", "/tools/zevezeda", Tab::toolsZevezeda},
    RouteRow{"lexory", "/lexory", Tab::lexory},
    RouteRow{"toolCamera", "/tool/camera", Tab::toolsCamera},
    RouteRow{"toolsCamera", "/tools/camera", Tab::toolsCamera},
    RouteRow{"toolsHubCamera", "/tools/hub/camera", Tab::toolsCamera},
    RouteRow{"toolAudio", "/tool/audio", Tab::toolsAudio},
    RouteRow{"toolsAudio", "/tools/audio", Tab::toolsAudio},
    RouteRow{"toolsHubAudio", "/tools/hub/audio", Tab::toolsAudio},
    RouteRow{"toolScrivane", "/tool/scrivane", Tab::toolsScrivane},
    RouteRow{"toolsHubScrivane", "/tools/hub/scrivane", Tab::toolsScrivane},
    RouteRow{"draftEditor", "/draft-editor", Tab::draftEditor},
    RouteRow{"study", "/study", Tab::study},
    RouteRow{"profile", "/profile", Tab::profile},
    RouteRow{"account", "/account", Tab::account},
    RouteRow{"schoolConnection", "/school-connection", Tab::schoolConnection},
    RouteRow{"customization", "/customization", Tab::customization},
    RouteRow{"sync", "/sync", Tab::sync},
    RouteRow{"settings", "/settings", Tab::settings},
    // Dispatch Mode keeps its own address.
    RouteRow{"dashboardDispatch", "/dashboard?view=dispatch", std::nullopt},
    RouteRow{"dashboardDispatchOtherCase", "/dashboard?view=Dispatch", Tab::dashboard},
    RouteRow{"dashboardDispatchLonger", "/dashboard?view=dispatch2", Tab::dashboard},
    RouteRow{"weekWithDispatchView", "/dashboard/week?view=dispatch", Tab::week},
    RouteRow{"firstViewWinsNotDispatch", "/dashboard?view=x&view=dispatch", Tab::dashboard},
    RouteRow{"firstViewWinsDispatch", "/dashboard?view=dispatch&view=x", std::nullopt},
    RouteRow{"encodedDispatch", "/dashboard?view=%64ispatch", std::nullopt},
    // Exact paths only.
    RouteRow{"trailingSlash", "/today/", std::nullopt},
    RouteRow{"upperCase", "/Today", std::nullopt},
    RouteRow{"noLeadingSlash", "today", std::nullopt},
    RouteRow{"below", "/today/plan", std::nullopt},
    RouteRow{"percentEncoded", "/to%64ay", Tab::today},
    RouteRow{"withQueryAndFragment", "/tools/hub/camera?from=today#top", Tab::toolsCamera},
    RouteRow{"fragmentOnly", "/lexory#play", Tab::lexory},
    RouteRow{"scrivanePluralTools", "/tools/scrivane", std::nullopt},
    RouteRow{"chat", "/chat", std::nullopt},
    RouteRow{"root", "/", std::nullopt},
    RouteRow{"empty", "", std::nullopt},
    RouteRow{"unparsable", "/today?x=a b", std::nullopt},
    RouteRow{"badEscape", "/today%zz", std::nullopt}
), testsupport::CaseName());
// clang-format on

TEST(RouteTable, ReachesEveryTab) {
    // A set drops repeats, so two paths that lead to the same tab would leave it short of the
    // expected size.
    std::set<Tab> reached;
    for (const char* path : {"/dashboard",
                             "/today",
                             "/week",
                             "/reminders",
                             "/todo",
                             "/review-progress",
                             "/dashboard/your-ib",
                             "/tools/inbox",
                             "/tools/cas-log",
                             "/tools/cas-project",
                             "/tools/practice",
                             "/tools/zevezeda",
                             "/lexory",
                             "/tool/camera",
                             "/tool/audio",
                             "/tool/scrivane",
                             "/draft-editor",
                             "/study",
                             "/profile",
                             "/account",
                             "/school-connection",
                             "/customization",
                             "/sync",
                             "/settings"}) {
        reached.insert(NativeWorkspaceNavigation::route(QString::fromLatin1(path))->tab);
    }
    // The list above has 24 paths, one per tab. The number is written by hand, so a new tab needs
    // both another path and a higher count.
    EXPECT_EQ(reached.size(), 24u);
}

struct TodoRow {
    const char* name;
    const char* path;
    // The expected result in full, including the values that the address leaves out.
    NativeTodoContext context;
};

NativeTodoContext todo(const char* taskId, const char* missionDecisionId, std::optional<QString> contextId,
                       const char* title, std::optional<QString> source) {
    // The braces fill the context by position, so this order must follow the order of its fields.
    return {QString::fromUtf8(taskId), QString::fromUtf8(missionDecisionId), std::move(contextId),
            QString::fromUtf8(title), std::move(source)};
}

// Values are decoded after the query has been split: "A+B%2BC%26D" becomes "A+B+C&D", where the
// plus is not read as a space and the encoded ampersand does not start a new item. Unknown items
// such as "extra=1" are ignored, and of two taskId items the first counts.
class TodoRoute : public ::testing::TestWithParam<TodoRow> {};

TEST_P(TodoRoute, BuildsTheTaskFromTheQuery) {
    const TodoRow& row = GetParam();
    const auto route = NativeWorkspaceNavigation::route(QString::fromUtf8(row.path));
    // Both levels are asserted before they are read: first that there is a route, then that it
    // carries a task.
    ASSERT_TRUE(route.has_value());
    ASSERT_TRUE(route->todo.has_value());
    const NativeTodoContext& got = *route->todo;
    // Fields are compared one by one so that a failure names the field. QString treats null and
    // empty as equal, so these checks do not tell the two apart.
    EXPECT_EQ(got.taskId, row.context.taskId);
    EXPECT_EQ(got.missionDecisionId, row.context.missionDecisionId);
    EXPECT_EQ(got.contextId, row.context.contextId);
    EXPECT_EQ(got.title, row.context.title);
    EXPECT_EQ(got.source, row.context.source);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TodoRoute, ::testing::Values(
    TodoRow{"bare", "/todo", todo("", "", std::nullopt, "This task", std::nullopt)},
    TodoRow{"taskTitleSource", "/todo?taskId=t1&title=Essay%20plan&source=today",
            todo("t1", "", std::nullopt, "Essay plan", QStringLiteral("today"))},
    TodoRow{"everyItem", "/todo?missionDecisionId=m9&contextId=c3&taskId=t2&title=Lab&source=week&extra=1",
            todo("t2", "m9", QStringLiteral("c3"), "Lab", QStringLiteral("week"))},
    TodoRow{"emptyTitle", "/todo?title=", todo("", "", std::nullopt, "", std::nullopt)},
    TodoRow{"titleWithoutValue", "/todo?title", todo("", "", std::nullopt, "", std::nullopt)},
    TodoRow{"emptyContextIsPresent", "/todo?contextId=", todo("", "", QString(""), "This task", std::nullopt)},
    TodoRow{"firstTaskWins", "/todo?taskId=a&taskId=b", todo("a", "", std::nullopt, "This task", std::nullopt)},
    TodoRow{"plusStaysPlus", "/todo?title=A+B%2BC%26D", todo("", "", std::nullopt, "A+B+C&D", std::nullopt)},
    TodoRow{"unicodeTitle", "/todo?title=%C3%89crire", todo("", "", std::nullopt, "\xC3\x89" "crire", std::nullopt)}
), testsupport::CaseName());
// clang-format on

TEST(RouteQuery, ReadsItemsFirstOccurrenceWinning) {
    using Q = NativeRouteQuery;
    // An item without an equals sign is kept, with an empty value.
    EXPECT_EQ(NativeWorkspaceNavigation::query(QStringLiteral("/x?flag&y=2")),
              (Q{{QStringLiteral("flag"), QString()}, {QStringLiteral("y"), QStringLiteral("2")}}));
    // The fragment ends the query, so "#top" does not become part of the value "today".
    EXPECT_EQ(NativeWorkspaceNavigation::query(QStringLiteral("/tools/hub/camera?from=today#top")),
              (Q{{QStringLiteral("from"), QStringLiteral("today")}}));
    // The second k is dropped instead of replacing the first, and "%20" arrives as a space.
    EXPECT_EQ(NativeWorkspaceNavigation::query(QStringLiteral("/a?k=1&k=2&j=%20")),
              (Q{{QStringLiteral("k"), QStringLiteral("1")}, {QStringLiteral("j"), QStringLiteral(" ")}}));
    // No query, a bare question mark and an address that cannot be parsed all give an empty
    // result, so callers need no separate error case.
    EXPECT_TRUE(NativeWorkspaceNavigation::query(QStringLiteral("/today")).isEmpty());
    EXPECT_TRUE(NativeWorkspaceNavigation::query(QStringLiteral("/today?")).isEmpty());
    EXPECT_TRUE(NativeWorkspaceNavigation::query(QStringLiteral("/x?a=b c")).isEmpty());
}

}  // namespace
