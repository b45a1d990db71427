#pragma once

#include "brand/KitRows.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class DashboardPage;
class DashboardPanel;
class DashboardTapArea;
class NativeSheet;
class NativeWeekPageModel;
class NativeWorkspaceNavigation;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct DashboardWeek;
struct DashboardWeekGoal;

// The "Your week" page: the hero, the seven-day strip, the open agenda by day, the completed
// goals, and the actions to add a goal or send the plan dates to the calendar app.
class NativeWeekPage : public QWidget {
    Q_OBJECT
public:
    explicit NativeWeekPage(std::function<void(const QString&)> onOpenWeb,
                            NativeWorkspaceNavigation* navigation = nullptr, QWidget* parent = nullptr);
    ~NativeWeekPage() override;
    [[nodiscard]] NativeWeekPageModel& model() const { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    [[nodiscard]] QString structureKey() const;
    void buildBlock();
    void chainTabs();
    void redraw();
    // Sets the busy and enabled states and the calendar's answer on the rows.
    void updateState();
    // An action pressed: it alone shows the work while the model is busy.
    void press(QAbstractButton* action, const std::function<void()>& run);
    void updateSheet();
    void syncStates();
    void syncHero(bool week);
    void syncGoals(bool week);
    [[nodiscard]] QList<QPointer<QAbstractButton>> goalRows() const;
    // The open goal's row of the first entry of `id`, and the row inside a day's item.
    [[nodiscard]] QAbstractButton* openRow(const QString& id) const;
    [[nodiscard]] static QAbstractButton* openRow(QWidget* item);
    // The goal a row shows now.
    [[nodiscard]] std::optional<DashboardWeekGoal> goalOf(const QAbstractButton* row) const;
    QWidget* weekHero(const DashboardWeek& week);
    QWidget* weekStrip();
    QWidget* dayGroup();
    QWidget* openItem();
    QAbstractButton* makeGoalRow(bool completed, QWidget* parent);
    // `place`: the entry's place among the week's entries of its id, in the service's order.
    void updateGoalRow(QAbstractButton* row, const DashboardWeekGoal& goal, qsizetype place);
    QWidget* completedBlock(QWidget* parent);
    QWidget* actionPanel(QWidget* parent);

    NativeWorkspaceNavigation* m_navigation;
    NativeWeekPageModel* m_model;
    DashboardPage* m_page;
    QString m_builtKey;
    QString m_statesKey;
    QString m_heroKey;
    QString m_shownCalendarNote;                 // so a new answer of "Add plan dates" is scrolled to once
    QList<QPointer<QAbstractButton>> m_actions;  // the goal and action rows
    QPointer<QAbstractButton> m_pressed;
    QWidget* m_heading = nullptr;
    QWidget* m_states = nullptr;  // the failure, loading or empty card
    QWidget* m_hero = nullptr;
    QWidget* m_agenda = nullptr;
    std::unique_ptr<Kit::KeptRows> m_days;                          // the open goals' days
    std::map<QString, std::unique_ptr<Kit::KeptRows>> m_dayGoals;  // each day's goals
    DashboardPanel* m_completed = nullptr;
    QPointer<DashboardTapArea> m_completedHeader;
    QLabel* m_completedCount = nullptr;
    QLabel* m_completedSymbol = nullptr;
    QWidget* m_completedRule = nullptr;
    std::unique_ptr<Kit::KeptRows> m_doneGoals;
    DashboardPanel* m_actionPanel = nullptr;
    DashboardTapArea* m_addRow = nullptr;
    QWidget* m_addRule = nullptr;
    DashboardTapArea* m_calendarRow = nullptr;
    QLabel* m_calendarTitle = nullptr;  // "Add plan dates", which says so while it works
    QLabel* m_calendarNote = nullptr;
    QPointer<NativeSheet> m_sheet;
    QPointer<QComboBox> m_subjectPicker;
    QPointer<QLineEdit> m_titleField;
    QPointer<QPushButton> m_addButton;
};
