/*
 * Holds the workspace's shared state (selected tab, visibility, back history, route query, opened
 * task and active work context) and turns web paths into tabs. Each setter ignores an equal value
 * and otherwise stores the new one before emitting its signal. route resolves a path without
 * changing anything, and openNativePath applies the result. show and navigate push the tab being
 * left onto the history, and back pops it.
 */
#include "workspace/NativeWorkspaceNavigation.h"

#include <QUrl>
#include <QUrlQuery>

#include <array>

namespace {

// Lets the URL parser read a bare path; a reserved top-level domain, so it never resolves.
constexpr const char* placeholderOrigin = "https://native-route.invalid";

struct RouteEntry {
    const char* path;
    NativeWorkspaceTab tab;
};

// Paths are compared whole and with case: "/week" resolves, "/week/" does not. Several paths may
// share a tab. Keep the array size equal to the number of rows, since a spare entry would hold a
// null path.
constexpr std::array<RouteEntry, 32> routeTable{{
    {"/dashboard", NativeWorkspaceTab::dashboard},
    {"/today", NativeWorkspaceTab::today},
    {"/week", NativeWorkspaceTab::week},
    {"/dashboard/week", NativeWorkspaceTab::week},
    {"/reminders", NativeWorkspaceTab::reminders},
    {"/todo", NativeWorkspaceTab::todo},
    {"/review-progress", NativeWorkspaceTab::progress},
    {"/dashboard/review-progress", NativeWorkspaceTab::progress},
    {"/dashboard/your-ib", NativeWorkspaceTab::yourIB},
    {"/tools/inbox", NativeWorkspaceTab::toolsInbox},
    {"/tools/hub/inbox", NativeWorkspaceTab::toolsInbox},
    {"/tools/cas-log", NativeWorkspaceTab::toolsCAS},
    {"/tools/cas-project", NativeWorkspaceTab::toolsCASProject},
    {"/tools/practice", NativeWorkspaceTab::toolsPractice},
    {"/tools/zevezeda", NativeWorkspaceTab::toolsZevezeda},
    {"/lexory", NativeWorkspaceTab::lexory},
    {"/tool/camera", NativeWorkspaceTab::toolsCamera},
    {"/tools/camera", NativeWorkspaceTab::toolsCamera},
    {"/tools/hub/camera", NativeWorkspaceTab::toolsCamera},
    {"/tool/audio", NativeWorkspaceTab::toolsAudio},
    {"/tools/audio", NativeWorkspaceTab::toolsAudio},
    {"/tools/hub/audio", NativeWorkspaceTab::toolsAudio},
    {"/tool/scrivane", NativeWorkspaceTab::toolsScrivane},
    {"/tools/hub/scrivane", NativeWorkspaceTab::toolsScrivane},
    {"/draft-editor", NativeWorkspaceTab::draftEditor},
    {"/study", NativeWorkspaceTab::study},
    {"/profile", NativeWorkspaceTab::profile},
    {"/account", NativeWorkspaceTab::account},
    {"/school-connection", NativeWorkspaceTab::schoolConnection},
    {"/customization", NativeWorkspaceTab::customization},
    {"/sync", NativeWorkspaceTab::sync},
    {"/settings", NativeWorkspaceTab::settings},
}};

std::optional<QUrl> parse(const QString& path) {
    QUrl url(QString::fromLatin1(placeholderOrigin) + path, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

NativeRouteQuery queryOf(const QUrl& url) {
    NativeRouteQuery result;
    if (!url.hasQuery()) return result;
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto& [name, value] : items) {
        // The first of a repeated name wins: "?taskId=1&taskId=2" gives "1".
        if (!result.contains(name)) result.insert(name, value);
    }
    return result;
}

// Keeps a missing name apart from an empty value: "?source=" gives an empty string, no "source" at
// all gives nullopt.
std::optional<QString> optionalItem(const NativeRouteQuery& query, const QString& name) {
    const auto found = query.constFind(name);
    if (found == query.constEnd()) return std::nullopt;
    return *found;
}

NativeTodoContext todoContextFrom(const NativeRouteQuery& query) {
    NativeTodoContext context;
    context.taskId = query.value(QStringLiteral("taskId"));
    context.missionDecisionId = query.value(QStringLiteral("missionDecisionId"));
    context.contextId = optionalItem(query, QStringLiteral("contextId"));
    if (auto title = optionalItem(query, QStringLiteral("title"))) context.title = *title;
    context.source = optionalItem(query, QStringLiteral("source"));
    return context;
}

}  // namespace

NativeWorkspaceNavigation::NativeWorkspaceNavigation(QObject* parent) : QObject(parent) {}

NativeWorkspaceNavigation& NativeWorkspaceNavigation::shared() {
    // Never destroyed: pages may still reach it while the app shuts down.
    static NativeWorkspaceNavigation* instance = new NativeWorkspaceNavigation();
    return *instance;
}

// Leaves the history alone; a caller that wants a way back uses show or navigate.
void NativeWorkspaceNavigation::setSelection(NativeWorkspaceTab tab) {
    if (m_selection == tab) return;
    m_selection = tab;
    emit selectionChanged();
}

void NativeWorkspaceNavigation::setShowing(bool showing) {
    if (m_isShowing == showing) return;
    m_isShowing = showing;
    emit isShowingChanged();
}

void NativeWorkspaceNavigation::setTodo(const NativeTodoContext& todo) {
    // Handing over an identical task emits nothing, so the To-do page keeps its current error or
    // ceremony.
    if (m_todo == todo) return;
    m_todo = todo;
    emit todoChanged();
}

void NativeWorkspaceNavigation::setActiveWorkContext(const std::optional<NativeWorkContext>& context) {
    if (m_activeWorkContext == context) return;
    m_activeWorkContext = context;
    emit activeWorkContextChanged();
}

void NativeWorkspaceNavigation::setRouteQuery(const NativeRouteQuery& query) {
    if (m_routeQuery == query) return;
    m_routeQuery = query;
    emit routeQueryChanged();
}

void NativeWorkspaceNavigation::show(NativeWorkspaceTab tab) {
    // Must run before setSelection overwrites the tab being left. Showing the current tab again
    // adds no entry, so back does not land on the same tab.
    if (tab != m_selection) m_history.append(m_selection);
    setSelection(tab);
    setRouteQuery({});
    setShowing(true);
}

// Works like show but keeps the route query.
void NativeWorkspaceNavigation::navigate(NativeWorkspaceTab to) {
    if (to != m_selection) m_history.append(m_selection);
    setSelection(to);
    setShowing(true);
}

bool NativeWorkspaceNavigation::openNativePath(const QString& path) {
    const std::optional<NativeWorkspaceRoute> found = route(path);
    if (!found) return false;
    // Query and task are set before the selection, so a slot on selectionChanged already finds
    // them. An unresolved path has returned above with nothing changed.
    setRouteQuery(query(path));
    if (found->todo) setTodo(*found->todo);
    // A path starts a fresh history: until show or navigate pushes a tab, back goes to its
    // fallback.
    m_history.clear();
    setSelection(found->tab);
    setShowing(true);
    return true;
}

NativeWorkspaceTab NativeWorkspaceNavigation::back(NativeWorkspaceTab fallback) {
    NativeWorkspaceTab target = fallback;
    // Last in, first out: from Today, show(week) then show(study) makes back give week, then
    // today, then the fallback. Route query and visibility stay as they are.
    if (!m_history.isEmpty()) target = m_history.takeLast();
    setSelection(target);
    return target;
}

void NativeWorkspaceNavigation::returnToWebApp() {
    m_history.clear();
    setShowing(false);
}

NativeRouteQuery NativeWorkspaceNavigation::query(const QString& path) {
    const std::optional<QUrl> url = parse(path);
    return url ? queryOf(*url) : NativeRouteQuery();
}

std::optional<NativeWorkspaceRoute> NativeWorkspaceNavigation::route(const QString& path) {
    const std::optional<QUrl> url = parse(path);
    if (!url) return std::nullopt;
    // Decoded before the comparison, so a percent-encoded spelling of a listed path matches too.
    const QString component = url->path(QUrl::FullyDecoded);
    const NativeRouteQuery items = queryOf(*url);
    for (const RouteEntry& entry : routeTable) {
        if (component != QLatin1String(entry.path)) continue;
        switch (entry.tab) {
            case NativeWorkspaceTab::dashboard:
                // That address is Dispatch Mode's, which the web shell opens itself.
                if (items.value(QStringLiteral("view")) == QLatin1String("dispatch")) return std::nullopt;
                return NativeWorkspaceRoute{entry.tab, std::nullopt};
            case NativeWorkspaceTab::todo:
                return NativeWorkspaceRoute{entry.tab, todoContextFrom(items)};
            default:
                return NativeWorkspaceRoute{entry.tab, std::nullopt};
        }
    }
    return std::nullopt;
}

bool NativeWorkspaceNavigation::isSameOriginPath(const QString& route) {
    // "//host/x" also starts with a slash, but URL parsers read it as an address on another host.
    if (!route.startsWith(QLatin1Char('/')) || route.startsWith(QLatin1String("//"))) return false;
    for (const QChar c : route) {
        // Browsers treat a backslash in a web address as a slash and drop tabs and newlines, so
        // "/\host" could turn into "//host" after the check above.
        if (c == QLatin1Char('\\') || c.category() == QChar::Other_Control || c == QChar(0x7F)) return false;
    }
    // A leading "/" already rules out a scheme; what a URL parser makes of it must agree.
    const QUrl url(route);
    return url.isValid() && url.scheme().isEmpty() && url.host().isEmpty();
}
