#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class DashboardPage;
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
    [[nodiscard]] NativeWeekPageModel& model() const { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    [[nodiscard]] QString structureKey() const;
    void redraw();
    void rebuild();
    // Sets the busy and enabled states and the calendar's answer on the rows built.
    void updateState();
    // An action pressed: it alone shows the work while the model is busy.
    void press(QAbstractButton* action, const std::function<void()>& run);
    void updateSheet();
    QWidget* weekHero(const DashboardWeek& week);
    QWidget* weekStrip();
    QWidget* openAgenda();
    QWidget* completedBlock();
    QWidget* actionPanel();
    QWidget* goalRow(const DashboardWeekGoal& goal, bool completed, QWidget* parent);

    NativeWorkspaceNavigation* m_navigation;
    NativeWeekPageModel* m_model;
    DashboardPage* m_page;
    QString m_builtKey;
    QString m_shownCalendarNote;                 // so a new answer of "Add plan dates" is scrolled to once
    QList<QPointer<QAbstractButton>> m_actions;  // the goal and action rows
    QPointer<QAbstractButton> m_pressed;
    QPointer<QLabel> m_calendarNote;
    QPointer<QLabel> m_calendarTitle;  // "Add plan dates", which says so while it works
    QPointer<NativeSheet> m_sheet;
    QPointer<QComboBox> m_subjectPicker;
    QPointer<QLineEdit> m_titleField;
    QPointer<QPushButton> m_addButton;
};
