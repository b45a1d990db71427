#pragma once

#include "service/NativeTodoContext.h"
#include "service/NativeWorkContext.h"
#include "workspace/NativeWorkspaceTab.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

// The query items of a web path: one value per name, the first occurrence winning.
using NativeRouteQuery = QMap<QString, QString>;

// Where a web path leads in the workspace. Only the to-do route carries a task.
struct NativeWorkspaceRoute {
    NativeWorkspaceTab tab;
    std::optional<NativeTodoContext> todo;

    bool operator==(const NativeWorkspaceRoute&) const = default;
};

// Which workspace page shows, whether the workspace covers the web view, and the way back.
// The app uses the one shared instance; everything runs on the main thread.
class NativeWorkspaceNavigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(NativeWorkspaceTab selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool isShowing READ isShowing WRITE setShowing NOTIFY isShowingChanged)
    Q_PROPERTY(NativeTodoContext todo READ todo WRITE setTodo NOTIFY todoChanged)
    Q_PROPERTY(std::optional<NativeWorkContext> activeWorkContext READ activeWorkContext WRITE
                   setActiveWorkContext NOTIFY activeWorkContextChanged)
    Q_PROPERTY(NativeRouteQuery routeQuery READ routeQuery WRITE setRouteQuery NOTIFY routeQueryChanged)

public:
    explicit NativeWorkspaceNavigation(QObject* parent = nullptr);

    // Created on first use, kept for the whole run.
    static NativeWorkspaceNavigation& shared();

    [[nodiscard]] NativeWorkspaceTab selection() const { return m_selection; }
    // A direct write, as Back and the Today/To-do hand-over do: pushes nothing, keeps the query.
    void setSelection(NativeWorkspaceTab tab);

    [[nodiscard]] bool isShowing() const { return m_isShowing; }
    void setShowing(bool showing);

    [[nodiscard]] const NativeTodoContext& todo() const { return m_todo; }
    void setTodo(const NativeTodoContext& todo);

    [[nodiscard]] const std::optional<NativeWorkContext>& activeWorkContext() const {
        return m_activeWorkContext;
    }
    void setActiveWorkContext(const std::optional<NativeWorkContext>& context);

    [[nodiscard]] const NativeRouteQuery& routeQuery() const { return m_routeQuery; }
    void setRouteQuery(const NativeRouteQuery& query);

    // The back stack, last entry on top. Not observed: changing it alone redraws nothing.
    [[nodiscard]] const QList<NativeWorkspaceTab>& history() const { return m_history; }
    void setHistory(const QList<NativeWorkspaceTab>& history) { m_history = history; }

    // Opens a page from inside the workspace and forgets the route query.
    void show(NativeWorkspaceTab tab);
    // Opens a page and keeps the route query for it.
    void navigate(NativeWorkspaceTab to);
    // Opens the page a web path names with a fresh back stack; false, with nothing changed,
    // when the path has no native page.
    bool openNativePath(const QString& path);
    // A page's Back: the last tab of the history, or the page's own fallback when it is empty.
    // Returns the tab now selected.
    NativeWorkspaceTab back(NativeWorkspaceTab fallback);
    // The shell going back to the web view: empties the history and hides the workspace.
    void returnToWebApp();

    // The page a web path ("/todo?taskId=…") has, if any.
    [[nodiscard]] static std::optional<NativeWorkspaceRoute> route(const QString& path);
    // Whether a route from the service stays on the app's own site: "/x…", never "//…", with no
    // backslash, no control character and no scheme.
    [[nodiscard]] static bool isSameOriginPath(const QString& route);
    // The query items of a web path; empty when the path does not parse.
    [[nodiscard]] static NativeRouteQuery query(const QString& path);

signals:
    void selectionChanged();
    void isShowingChanged();
    void todoChanged();
    void activeWorkContextChanged();
    void routeQueryChanged();

private:
    NativeWorkspaceTab m_selection = NativeWorkspaceTab::today;
    bool m_isShowing = false;
    NativeTodoContext m_todo;
    std::optional<NativeWorkContext> m_activeWorkContext;
    NativeRouteQuery m_routeQuery;
    QList<NativeWorkspaceTab> m_history;
};
