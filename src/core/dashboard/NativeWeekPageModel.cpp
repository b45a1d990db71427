#include "dashboard/NativeWeekPageModel.h"

#include "common/Characters.h"
#include "common/Clock.h"
#include "common/DisplayDate.h"
#include "common/IsoDate.h"
#include "common/QueryEncoding.h"
#include "common/Text.h"
#include "dashboard/DashboardAPI.h"
#include "dashboard/DashboardCalendarFile.h"
#include "dashboard/DashboardLabels.h"
#include "platform/DesktopOpener.h"
#include "platform/Services.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <map>

NativeWeekPageModel::NativeWeekPageModel(OpenWeb onOpenWeb, NativeWorkspaceNavigation* navigation,
                                         QObject* parent)
    : QObject(parent),
      m_onOpenWeb(std::move(onOpenWeb)),
      m_navigation(navigation ? navigation : &NativeWorkspaceNavigation::shared()) {}

void NativeWeekPageModel::load() {
    [](QPointer<NativeWeekPageModel> self, quint64 ticket) -> QCoro::Task<void> {
        auto [answer, failure] = co_await dashboardOutcome(DashboardAPI::week());
        // Gone, or a newer request already answered.
        if (!self || !self->m_writes.mayWrite(ticket)) co_return;
        if (answer) {
            self->m_writes.wrote(ticket);
            if (self->m_selectedSubject.isEmpty())
                self->m_selectedSubject = answer->subjects.empty() ? QString() : answer->subjects.front();
            self->m_response = std::move(answer);
            self->m_error.reset();
        } else {
            self->m_error = failure;  // the week on screen stays, an older change may still land
        }
        emit self->changed();
    }(this, m_writes.begin());
}

void NativeWeekPageModel::applyWeek(quint64 ticket, DashboardWeek week) {
    if (!m_writes.mayWrite(ticket)) return;
    m_writes.wrote(ticket);
    if (m_response) m_response->week = std::move(week);
}

void NativeWeekPageModel::toggle(const DashboardWeekGoal& goal) {
    if (m_busy) return;
    m_busy = true;
    emit changed();
    [](QPointer<NativeWeekPageModel> self, quint64 ticket, DashboardWeekGoal target) -> QCoro::Task<void> {
        auto [answer, failure] = co_await dashboardOutcome(DashboardAPI::setWeekGoal(target, !target.done));
        if (!self) co_return;
        if (answer) {
            self->applyWeek(ticket, std::move(answer->week));
            if (answer->experience && answer->experience->gratification && self->m_onOpenWeb)
                self->m_onOpenWeb(gratificationPath(answer->experience->gratification->id));
            if (!self) co_return;  // opening the path may have closed the page
            self->m_error.reset();
        } else {
            self->m_error = failure;
        }
        self->m_busy = false;
        emit self->changed();
    }(this, m_writes.begin(), goal);
}

void NativeWeekPageModel::addGoal() {
    if (m_busy) return;
    const QString title = common::trimmed(m_newTitle);
    const QString subject = m_selectedSubject;
    if (!isValidTitle(title) || subject.isEmpty()) return;
    dropPendingKeyUnlessFor(title, subject);
    if (!m_pendingKey) {
        m_pendingKey = DashboardAPI::newIdempotencyKey();
        m_pendingTitle = title;
        m_pendingSubject = subject;
    }
    m_busy = true;
    emit changed();
    [](QPointer<NativeWeekPageModel> self, quint64 ticket, QString goalTitle, QString goalSubject,
       QString key) -> QCoro::Task<void> {
        auto [answer, failure] =
            co_await dashboardOutcome(DashboardAPI::addWeekGoal(goalTitle, goalSubject, key));
        if (!self) co_return;
        if (answer) {
            self->applyWeek(ticket, std::move(*answer));
            if (self->m_pendingKey == key) self->m_pendingKey.reset();
            self->m_newTitle.clear();
            self->m_showingAdd = false;
            self->m_error.reset();
        } else {
            self->m_error = failure;  // the key stays for a retry of the same goal
        }
        self->m_busy = false;
        emit self->changed();
    }(this, m_writes.begin(), title, subject, *m_pendingKey);
}

void NativeWeekPageModel::addToCalendar() {
    if (m_busy) return;
    m_busy = true;
    emit changed();
    [](QPointer<NativeWeekPageModel> self) -> QCoro::Task<void> {
        auto [events, failure] = co_await dashboardOutcome(DashboardAPI::planCalendar());
        if (!self) co_return;
        if (!events) {
            self->m_error = failure;
        } else {
            const DashboardCalendarFile file = DashboardCalendarFile::build(*events, common::Clock::now());
            QString writeError;
            const std::optional<QString> path =
                file.eventCount == 0 ? std::nullopt : DashboardCalendarFile::write(file.text, &writeError);
            if (file.eventCount == 0) {
                self->m_calendarNote = QStringLiteral("There is nothing left in your plan to add.");
            } else if (!path) {
                self->m_error = writeError;
            } else {
                const bool opened = co_await platform::Services::instance().desktopOpener().openFile(
                    *path, QStringLiteral("text/calendar"));
                if (!self) co_return;
                self->m_calendarNote = opened ? dashboardCounted(file.eventCount, QStringLiteral(" date"),
                                                                 QStringLiteral(" dates")) +
                                                    QStringLiteral(" ready to add in your calendar app.")
                                              : QStringLiteral("Could not open your calendar app.");
            }
        }
        self->m_busy = false;
        emit self->changed();
    }(this);
}

void NativeWeekPageModel::openAddSheet() {
    setSelectedSubject(m_response && !m_response->subjects.empty() ? m_response->subjects.front()
                                                                   : QString());
    m_showingAdd = true;
    emit changed();
}

void NativeWeekPageModel::closeAddSheet() {
    m_showingAdd = false;
    emit changed();
}

void NativeWeekPageModel::setNewTitle(const QString& title) {
    if (title == m_newTitle) return;
    m_newTitle = title;
    dropPendingKeyUnlessFor(common::trimmed(title), m_selectedSubject);
    emit changed();
}

void NativeWeekPageModel::setSelectedSubject(const QString& subject) {
    if (subject == m_selectedSubject) return;
    m_selectedSubject = subject;
    dropPendingKeyUnlessFor(common::trimmed(m_newTitle), subject);
    emit changed();
}

void NativeWeekPageModel::dropPendingKeyUnlessFor(const QString& title, const QString& subject) {
    if (m_pendingKey && (title != m_pendingTitle || subject != m_pendingSubject)) m_pendingKey.reset();
}

void NativeWeekPageModel::toggleShowingDone() {
    m_showingDone = !m_showingDone;
    emit changed();
}

void NativeWeekPageModel::show(NativeWorkspaceTab tab) const {
    m_navigation->show(tab);
}

qint64 NativeWeekPageModel::remaining() const {
    if (!m_response) return 0;
    return std::max<qint64>(0, m_response->week.total - m_response->week.done);
}

std::vector<DashboardWeekGoal> NativeWeekPageModel::openGoals() const {
    std::vector<DashboardWeekGoal> goals;
    if (m_response) {
        std::copy_if(m_response->week.goals.begin(), m_response->week.goals.end(), std::back_inserter(goals),
                     [](const auto& goal) { return !goal.done; });
    }
    return goals;
}

std::vector<DashboardWeekGoal> NativeWeekPageModel::completedGoals() const {
    std::vector<DashboardWeekGoal> goals;
    if (m_response) {
        std::copy_if(m_response->week.goals.begin(), m_response->week.goals.end(), std::back_inserter(goals),
                     [](const auto& goal) { return goal.done; });
    }
    return goals;
}

QString NativeWeekPageModel::headline() const {
    if (!m_response) return {};
    if (remaining() == 0 && m_response->week.total >= 1) return QStringLiteral("Week closed");
    return QString::number(remaining()) + QStringLiteral(" left");
}

QString NativeWeekPageModel::countLine() const {
    if (!m_response) return {};
    return QStringLiteral("%1 of %2 complete").arg(m_response->week.done).arg(m_response->week.total);
}

QString NativeWeekPageModel::percentText() const {
    if (!m_response || !m_response->week.pct) return QStringLiteral("\u2014");
    return QString::number(*m_response->week.pct) + u'%';
}

std::vector<NativeWeekPageModel::StripCell> NativeWeekPageModel::strip() const {
    std::vector<StripCell> cells;
    if (!m_response) return cells;
    const QLocale locale;
    const QString today = dashboardLocalDateKey(common::Clock::now());
    const QDate start = dashboardDateFromKey(m_response->week.weekStart)
                            .value_or(common::Clock::now().toTimeZone(common::Clock::timeZone()).date());
    for (int i = 0; i < 7; ++i) {
        const QDate day = start.addDays(i);
        StripCell cell;
        cell.dateKey = common::formatIsoDate(day);
        cell.weekday = locale.toUpper(common::DisplayDate::weekdayInitial(day.dayOfWeek(), locale));
        cell.dayNumber = QString::number(day.day());
        cell.isToday = cell.dateKey == today;
        for (const auto& goal : m_response->week.goals) {
            if (goal.date == cell.dateKey && cell.dots.size() < 3) cell.dots.push_back(goal.done);
        }
        cells.push_back(std::move(cell));
    }
    return cells;
}

std::vector<NativeWeekPageModel::AgendaDay> NativeWeekPageModel::agenda() const {
    // Keys compare as plain strings (dates in order); a day keeps the service's order of goals.
    std::map<QString, std::vector<DashboardWeekGoal>> byDay;
    for (const auto& goal : openGoals()) byDay[goal.date].push_back(goal);
    std::vector<AgendaDay> days;
    for (auto& [key, goals] : byDay) days.push_back({key, dayHeading(key), std::move(goals)});
    return days;
}

bool NativeWeekPageModel::canAdd() const {
    return !m_busy && !m_selectedSubject.isEmpty() && isValidTitle(m_newTitle);
}

QString NativeWeekPageModel::dayHeading(const QString& key) {
    const std::optional<QDate> day = dashboardDateFromKey(key);
    if (!day) return key;
    const QLocale locale;
    const QString today = dashboardLocalDateKey(common::Clock::now());
    const QString weekday = locale.toUpper(locale.dayName(day->dayOfWeek(), QLocale::ShortFormat));
    QString first;
    if (key == today) {
        first = QStringLiteral("TODAY");
    } else if (key < today) {
        first = QStringLiteral("OVERDUE \u00B7 ") + weekday;
    } else {
        first = weekday;
    }
    return first + QStringLiteral(" \u00B7 ") + dashboardMonthDay(*day, locale);
}

bool NativeWeekPageModel::isValidTitle(const QString& title) {
    return common::characterCount(common::trimmed(title)) >= 2;
}

QString NativeWeekPageModel::gratificationPath(const QString& experienceId) {
    return QStringLiteral("/gratification?experienceId=") + common::QueryEncoding::component(experienceId);
}
