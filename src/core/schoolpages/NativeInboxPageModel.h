#pragma once

#include "schoolpages/ToolsInbox.h"
#include "service/NativeWriteOrder.h"

#include <QObject>

#include <qcorotask.h>

#include <optional>
#include <vector>

// The Inbox page's state and its rules: which records count, how they are grouped and
// filtered, and the short labels of a row. The rules are pure and static so the view and
// the tests share them.
class NativeInboxPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
public:
    enum class Filter { all, action, messages, grades };
    enum class EmptyState { clear, connect, offline };

    static inline const std::vector<Filter> filters{Filter::all, Filter::action, Filter::messages,
                                                    Filter::grades};
    [[nodiscard]] static QString rawValue(Filter filter);
    [[nodiscard]] static std::optional<Filter> filterFromRaw(const QString& raw);
    [[nodiscard]] static bool passes(Filter filter, const ToolsDispatchRecord& record);

    // The page's records: the groups' records when the service grouped them (even into no
    // groups), else the flat list; the first of each source and id wins.
    [[nodiscard]] static std::vector<ToolsDispatchRecord> allRecords(const ToolsDispatchSnapshot& snapshot);
    // The groups to list under `filter`; a record standing in two groups is listed in both.
    [[nodiscard]] static std::vector<ToolsDispatchSnapshot::InboxGroup> filteredGroups(
        const ToolsDispatchSnapshot& snapshot, Filter filter);
    [[nodiscard]] static bool isUnreadMessage(const ToolsDispatchRecord& record);
    [[nodiscard]] static QString rowStatus(const ToolsDispatchRecord& record);
    [[nodiscard]] static QString symbol(const QString& kind);
    [[nodiscard]] static QString groupLabel(const QString& key);
    [[nodiscard]] static bool isConnected(const ToolsDispatchSnapshot& snapshot);
    // Which empty state shows when `allRecords` is empty.
    [[nodiscard]] static EmptyState emptyState(const ToolsDispatchSnapshot& snapshot);
    [[nodiscard]] static int unreadCount(const ToolsDispatchSnapshot& snapshot);

    explicit NativeInboxPageModel(QObject* parent = nullptr);

    [[nodiscard]] const std::optional<ToolsDispatchSnapshot>& snapshot() const { return m_snapshot; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] Filter filter() const { return m_filter; }
    [[nodiscard]] const std::optional<ToolsDispatchRecord>& selected() const { return m_selected; }
    [[nodiscard]] bool isLoading() const { return m_loading; }

    // Fetches the snapshot; a failure keeps the snapshot shown and records the error.
    QCoro::Task<void> load();
    void setFilter(Filter filter);
    void select(const ToolsDispatchRecord& record);
    void clearSelection();

signals:
    void changed();
    // The filter changed: only the list follows.
    void filterChanged();
    void selectionChanged();

private:
    std::optional<ToolsDispatchSnapshot> m_snapshot;
    std::optional<QString> m_error;
    std::optional<ToolsDispatchRecord> m_selected;
    Filter m_filter = Filter::all;
    bool m_loading = false;
    NativeWriteOrder m_loads;
};

// A short label of a service timestamp: month, day, hour and minutes in the user's locale and
// time zone; the text's first 16 characters when it is no date.
[[nodiscard]] QString toolsDateLabel(const QString& text,
                                     const QTimeZone& zone = common::Clock::timeZone());
