/*
 * Holds the week the service last returned and turns it into the texts, strip cells and day groups
 * that a view draws. A load replaces the whole response, while ticking or adding a goal first
 * takes a ticket from m_writes and then hands the returned week to applyWeek, which drops an
 * answer that has been overtaken. Ticking, adding and the calendar export share m_busy, so one of
 * them shuts out the others until it ends. The add form has its own state, including a key that
 * ties a retry to the first attempt. Values for display are worked out from m_response on demand.
 */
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
#include "service/PageCall.h"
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
    // The week on screen stays on a failure: an older change may still land.
    runPageCall(
        this, PageTicket::unwritten(m_writes), PageBusy(), [] { return DashboardAPI::week(); },
        [this](DashboardWeekResponse answer) {
            // Must run before the move below, which empties the answer. A subject already picked
            // survives a reload.
            if (m_selectedSubject.isEmpty())
                m_selectedSubject = answer.subjects.empty() ? QString() : answer.subjects.front();
            m_response = std::move(answer);
            m_error.reset();
        },
        [this](const QString& failure) { m_error = failure; });
}

// The ticket was drawn before the request went out, so an answer overtaken by a newer write is
// dropped here instead of bringing an old week back. The subject list of the last load stays as it
// was. With no response loaded the week has nowhere to go, yet the ticket still counts as written.
void NativeWeekPageModel::applyWeek(quint64 ticket, DashboardWeek week) {
    if (!m_writes.mayWrite(ticket)) return;
    m_writes.wrote(ticket);
    if (m_response) m_response->week = std::move(week);
}

void NativeWeekPageModel::toggle(const DashboardWeekGoal& goal) {
    if (m_busy) return;
    // Drawn before the call starts, so the order of requests decides which week wins, not the
    // order of replies.
    const quint64 ticket = m_writes.begin();
    runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_busy),
        [goal] { return DashboardAPI::setWeekGoal(goal, !goal.done); },
        [this, ticket](DashboardWeekMutation answer) {
            const QPointer<NativeWeekPageModel> self(this);
            applyWeek(ticket, std::move(answer.week));
            // Moving the week out above leaves the experience part of the answer intact. This call
            // runs outside code that may delete the model, so no member may be touched after it
            // until self has been checked.
            if (answer.experience && answer.experience->gratification && m_onOpenWeb)
                m_onOpenWeb(gratificationPath(answer.experience->gratification->id));
            if (!self) return;  // opening the path may have closed the page
            m_error.reset();
        },
        [this](const QString& failure) { m_error = failure; });
}

void NativeWeekPageModel::addGoal() {
    if (m_busy) return;
    const QString title = common::trimmed(m_newTitle);
    const QString subject = m_selectedSubject;
    if (!isValidTitle(title) || subject.isEmpty()) return;
    // A key left from a failed attempt is reused only if both title and subject still match.
    // Retrying "Essay plan" after a failure sends the same key again, while a changed subject gets
    // a new one.
    dropPendingKeyUnlessFor(title, subject);
    if (!m_pendingKey) {
        m_pendingKey = DashboardAPI::newIdempotencyKey();
        m_pendingTitle = title;
        m_pendingSubject = subject;
    }
    const quint64 ticket = m_writes.begin();
    // Both lambdas hold their own copy of the key, because typing while the request runs can reset
    // the member.
    runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_busy),
        [title, subject, key = *m_pendingKey] { return DashboardAPI::addWeekGoal(title, subject, key); },
        [this, ticket, key = *m_pendingKey](DashboardWeek answer) {
            applyWeek(ticket, std::move(answer));
            // The key may already have been dropped by an edit during the request, hence the
            // comparison before it is cleared.
            if (m_pendingKey == key) m_pendingKey.reset();
            m_newTitle.clear();
            m_showingAdd = false;
            m_error.reset();
        },
        // The key stays for a retry of the same goal.
        [this](const QString& failure) { m_error = failure; });
}

void NativeWeekPageModel::addToCalendar() {
    if (m_busy) return;
    runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_busy), [] { return DashboardAPI::planCalendar(); },
        [this](std::vector<DashboardPlanEvent> events) -> QCoro::Task<void> {
            const QPointer<NativeWeekPageModel> self(this);
            // With no events left, no file is written and the path stays empty. The zero count
            // therefore has to be tested before the missing path, or an empty plan would be
            // reported as a write error.
            const DashboardCalendarFile file = DashboardCalendarFile::build(events, common::Clock::now());
            QString writeError;
            const std::optional<QString> path =
                file.eventCount == 0 ? std::nullopt : DashboardCalendarFile::write(file.text, &writeError);
            if (file.eventCount == 0) {
                m_calendarNote = QStringLiteral("There is nothing left in your plan to add.");
            } else if (!path) {
                m_error = writeError;
            } else {
                auto opening = platform::Services::instance().desktopOpener().openFile(
                    *path, QStringLiteral("text/calendar"));
                // The page can close while the opener works. The guard made at the start lives in
                // the coroutine, so it can be tested after the wait before a member is written.
                const bool opened = co_await std::move(opening);
                if (!self) co_return;
                m_calendarNote = opened ? dashboardCounted(file.eventCount, QStringLiteral(" date"),
                                                           QStringLiteral(" dates")) +
                                              QStringLiteral(" ready to add in your calendar app.")
                                        : QStringLiteral("Could not open your calendar app.");
            }
        },
        [this](const QString& failure) { m_error = failure; });
}

// Choosing the subject may emit changed on its own while the sheet still counts as closed; the
// emit below covers the opening. The typed title is left alone, so a draft from an earlier, closed
// sheet is still there.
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

// An unchanged title returns early, so a field that writes its own text back causes no further
// signal. The key is compared with the trimmed title: going from "Essay" to "Essay " keeps it,
// going to "Essays" drops it.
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

// The remembered title and subject mean something only while a key is set, so they need no
// clearing.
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

// Uses the service's totals, not the goal list, and stops at zero: 5 in total with 6 done gives 0,
// not -1.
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
    // A week without goals also has nothing remaining, so the total is checked too: 0 of 0 reads
    // "0 left", 4 of 4 reads "Week closed".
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
    // If the week's start is no valid date, the strip begins at today's date in the clock's time
    // zone, so it still has seven cells.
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
            // The first three goals of the day in the service's order get a dot. With four goals,
            // the fourth leaves no mark, whether done or open.
            if (goal.date == cell.dateKey && cell.dots.size() < 3) cell.dots.push_back(goal.done);
        }
        cells.push_back(std::move(cell));
    }
    return cells;
}

std::vector<NativeWeekPageModel::AgendaDay> NativeWeekPageModel::agenda() const {
    // Keys compare as plain strings (dates in order); a day keeps the service's order of goals.
    std::map<QString, std::vector<DashboardWeekGoal>> byDay;
    // Goals that are done are left out, so a day whose goals are all ticked has no entry at all.
    for (const auto& goal : openGoals()) byDay[goal.date].push_back(goal);
    std::vector<AgendaDay> days;
    for (auto& [key, goals] : byDay) days.push_back({key, dayHeading(key), std::move(goals)});
    return days;
}

// Mirrors the checks at the top of addGoal; keep the two in step, or an enabled button could do
// nothing.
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
    // Comparing the keys as text works because year-month-day keys sort like dates: "2025-03-06"
    // comes before "2025-03-09" and counts as overdue. Keys that are no date have already returned
    // above.
    if (key == today) {
        first = QStringLiteral("TODAY");
    } else if (key < today) {
        first = QStringLiteral("OVERDUE \u00B7 ") + weekday;
    } else {
        first = weekday;
    }
    return first + QStringLiteral(" \u00B7 ") + dashboardMonthDay(*day, locale);
}

// Trims by itself, so callers may pass raw text: " a " counts as one character and fails, " ab "
// passes.
bool NativeWeekPageModel::isValidTitle(const QString& title) {
    return common::characterCount(common::trimmed(title)) >= 2;
}

// The id is encoded so that a character such as & inside it cannot end the query value early.
QString NativeWeekPageModel::gratificationPath(const QString& experienceId) {
    return QStringLiteral("/gratification?experienceId=") + common::QueryEncoding::component(experienceId);
}
