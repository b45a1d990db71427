#pragma once

#include "dashboard/DashboardWireModels.h"
#include "service/NativeWriteOrder.h"
#include "workspace/NativeWorkspaceTab.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class NativeWorkspaceNavigation;

// The "Your week" page: the week's goals, ticking and adding them, and sending the plan
// dates to the calendar app. The page only ever shows a week the service returned.
class NativeWeekPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool showingAdd READ showingAdd NOTIFY changed)

public:
    using OpenWeb = std::function<void(const QString&)>;

    struct StripCell {
        QString dateKey;
        QString weekday;  // the locale's narrow weekday, upper-cased
        QString dayNumber;
        bool isToday = false;
        std::vector<bool> dots;  // at most three: done or open
    };
    struct AgendaDay {
        QString dateKey;
        QString heading;
        std::vector<DashboardWeekGoal> goals;
    };

    explicit NativeWeekPageModel(OpenWeb onOpenWeb, NativeWorkspaceNavigation* navigation = nullptr,
                                 QObject* parent = nullptr);

    [[nodiscard]] const std::optional<DashboardWeekResponse>& response() const { return m_response; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool showingDone() const { return m_showingDone; }
    [[nodiscard]] bool showingAdd() const { return m_showingAdd; }
    [[nodiscard]] const QString& newTitle() const { return m_newTitle; }
    [[nodiscard]] const QString& selectedSubject() const { return m_selectedSubject; }
    [[nodiscard]] const std::optional<QString>& calendarNote() const { return m_calendarNote; }

    // Loads the week. Of overlapping loads and changes, the one asked for last decides what
    // shows: a reply to an older request never replaces a newer one's week, and a failed one
    // only adds its error.
    void load();
    // Ticks an open goal or unticks a completed one.
    void toggle(const DashboardWeekGoal& goal);
    void addGoal();
    void addToCalendar();

    // Opens the add sheet with the first subject chosen.
    void openAddSheet();
    void closeAddSheet();
    void setNewTitle(const QString& title);
    void setSelectedSubject(const QString& subject);
    void toggleShowingDone();
    void show(NativeWorkspaceTab tab) const;

    // Derived from the week on screen.
    [[nodiscard]] qint64 remaining() const;
    [[nodiscard]] std::vector<DashboardWeekGoal> openGoals() const;
    [[nodiscard]] std::vector<DashboardWeekGoal> completedGoals() const;
    [[nodiscard]] QString headline() const;
    [[nodiscard]] QString countLine() const;
    [[nodiscard]] QString percentText() const;
    [[nodiscard]] std::vector<StripCell> strip() const;
    [[nodiscard]] std::vector<AgendaDay> agenda() const;
    [[nodiscard]] bool canAdd() const;

    // "TODAY · MAR 9", "OVERDUE · FRI · MAR 6", "WED · MAR 11"; the key itself when it is no date.
    [[nodiscard]] static QString dayHeading(const QString& key);
    // At least two characters once white space and line breaks are trimmed.
    [[nodiscard]] static bool isValidTitle(const QString& title);
    // The web path that celebrates an experience.
    [[nodiscard]] static QString gratificationPath(const QString& experienceId);

    // The key the next add of this title and subject sends (tests read it).
    [[nodiscard]] const std::optional<QString>& pendingIdempotencyKey() const { return m_pendingKey; }

signals:
    void changed();

private:
    void applyWeek(quint64 ticket, DashboardWeek week);
    void dropPendingKeyUnlessFor(const QString& title, const QString& subject);

    OpenWeb m_onOpenWeb;
    NativeWorkspaceNavigation* m_navigation;
    std::optional<DashboardWeekResponse> m_response;
    std::optional<QString> m_error;
    bool m_busy = false;
    bool m_showingDone = false;
    bool m_showingAdd = false;
    QString m_newTitle;
    QString m_selectedSubject;
    std::optional<QString> m_calendarNote;

    NativeWriteOrder m_writes;

    // One key per goal being added: kept across retries of the same title and subject.
    std::optional<QString> m_pendingKey;
    QString m_pendingTitle;
    QString m_pendingSubject;
};
