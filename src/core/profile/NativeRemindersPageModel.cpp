/*
 * Keeps the state behind the reminders form, loads the list and saves new reminders. Setters
 * ignore equal values and otherwise emit changed(); load() and saveReminder() are coroutines that
 * store their outcome in members for a view to read. A successful save ends by running load(), so
 * the list then comes from the service. A request id is kept beside the values it was made for, so
 * that repeating a failed save reuses it.
 */
#include "profile/NativeRemindersPageModel.h"

#include "common/Characters.h"
#include "common/Clock.h"
#include "common/DisplayDate.h"
#include "common/IsoDate.h"
#include "common/Text.h"
#include "profile/ProfileText.h"
#include "service/NativeAPIClient.h"
#include "service/PageCall.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QLocale>

QString localDateKey(QDate date) {
    return common::formatIsoDate(date);
}

QString formattedDate(const QString& text) {
    // Ten characters is the length of "2025-03-09". Text of that length that is no date falls
    // through to the date-time attempt and then comes back unchanged.
    if (text.size() == 10) {
        if (const auto day = common::parseIsoDate(text)) return mediumDateText(*day);
    }
    if (const auto instant = common::parseIsoDateTime(text)) {
        // Moved to the clock's zone before the day is taken: 23:30 UTC on 1 January is 2 January
        // in a zone two hours ahead.
        return common::DisplayDate::date(instant->toTimeZone(common::Clock::timeZone()).date());
    }
    return text;
}

QString formattedDateTime(const QString& text) {
    const auto instant = common::parseIsoDateTime(text);
    if (!instant) return text;
    return common::DisplayDate::dateTime(instant->toTimeZone(common::Clock::timeZone()));
}

const std::vector<NativeRemindersPageModel::Importance>& NativeRemindersPageModel::importances() {
    static const std::vector<Importance> list{{QStringLiteral("low"), QStringLiteral("Low")},
                                              {QStringLiteral("normal"), QStringLiteral("Normal")},
                                              {QStringLiteral("high"), QStringLiteral("High")}};
    return list;
}

NativeRemindersPageModel::NativeRemindersPageModel(std::function<void(const QString&)> onOpenWeb,
                                                   NativeWorkspaceNavigation& navigation, QObject* parent)
    : QObject(parent), m_onOpenWeb(std::move(onOpenWeb)), m_navigation(navigation) {
    // Tomorrow, reminded at 17:00.
    const QDateTime now = common::Clock::now().toTimeZone(common::Clock::timeZone());
    // The day is counted in the zone saveReminder() also uses, and addDays() crosses month ends:
    // 31 January gives 1 February.
    m_dueDate = now.date().addDays(1);
    m_remindTime = QTime(17, 0);
}

bool NativeRemindersPageModel::canSave() const {
    // Surrounding spaces do not count, so " a " is one character and is refused.
    return !m_saving && common::characterCount(common::trimmed(m_title)) >= 2 && !m_subject.isEmpty();
}

std::vector<NativeReminder> NativeRemindersPageModel::activeReminders() const {
    std::vector<NativeReminder> active;
    // Before the first answer the list is simply empty.
    if (!m_response) return active;
    for (const auto& reminder : m_response->reminders) {
        if (reminder.status == QLatin1String("active")) active.push_back(reminder);
    }
    return active;
}

QString NativeRemindersPageModel::reminderLine(const NativeReminder& reminder) const {
    QString subject;
    if (m_response) {
        for (const auto& known : m_response->subjects) {
            if (known.id == reminder.subject) {
                subject = known.label;
                break;
            }
        }
    }
    // A subject the answer does not list, or lists without a label, is named from its id.
    if (subject.isEmpty()) subject = humanizedSubjectId(reminder.subject);
    return subject + QStringLiteral(" · due ") + formattedDate(reminder.dueDate) + QStringLiteral(" · ") +
           formattedDateTime(reminder.remindAt);
}

void NativeRemindersPageModel::formChanged() {
    // Different values are a different reminder: its first save gets a new request id.
    m_pendingRequest.reset();
    emit changed();
}

void NativeRemindersPageModel::setTitle(const QString& title) {
    // An equal value returns before formChanged(). That keeps the pending request id and stops a
    // view's write-back from going round in circles; the other setters do the same.
    if (title == m_title) return;
    m_title = title;
    formChanged();
}

void NativeRemindersPageModel::setSubject(const QString& subject) {
    if (subject == m_subject) return;
    m_subject = subject;
    formChanged();
}

void NativeRemindersPageModel::setImportance(const QString& importance) {
    if (importance == m_importance) return;
    m_importance = importance;
    formChanged();
}

void NativeRemindersPageModel::setDueDate(QDate date) {
    if (date == m_dueDate) return;
    m_dueDate = date;
    formChanged();
}

void NativeRemindersPageModel::setRemindTime(QTime time) {
    // Only hours and minutes are kept.
    const QTime minute(time.hour(), time.minute());
    if (minute == m_remindTime) return;
    m_remindTime = minute;
    formChanged();
}

QCoro::Task<void> NativeRemindersPageModel::load() {
    // The old error goes and the view is told before the request starts. m_response is kept, so a
    // reload leaves the earlier list readable.
    m_error.reset();
    emit changed();
    auto call = runPageCall(
        this, PageTicket::unwritten(m_loads), PageBusy(), [] { return NativeAPIClient::reminders(); },
        [this](NativeRemindersResponse loaded) {
            m_response = std::move(loaded);
            ++m_responseRevision;
            // Only an empty choice is filled in, so a subject already picked survives reloads. The
            // form's values change here, hence the pending id is dropped as in formChanged().
            if (m_subject.isEmpty() && !m_response->subjects.empty()) {
                m_subject = m_response->subjects.front().id;
                m_pendingRequest.reset();
            }
        },
        [this](const QString& failure) { m_error = failure; });
    co_await std::move(call);
}

QCoro::Task<void> NativeRemindersPageModel::saveReminder() {
    // A second call during a running save ends here, before it can clear the error or the saved
    // flag.
    if (m_saving) co_return;
    m_error.reset();
    m_saved = false;
    const QDateTime remindAt(m_dueDate, m_remindTime, common::Clock::timeZone());
    // The time has to be strictly later than now: at 17:00, today at 17:00 is refused. Nothing is
    // sent in that case.
    if (!remindAt.isValid() || remindAt <= common::Clock::now()) {
        m_error = QStringLiteral("Choose a future reminder time.");
        emit changed();
        co_return;
    }
    Attempt attempt{common::trimmed(m_title), m_subject, m_importance, localDateKey(m_dueDate), remindAt};
    // A failure leaves m_pendingRequest in place, so saving the same values again sends the same
    // id. Any differing value gets a new one.
    if (!m_pendingRequest || !(m_pendingRequest->first == attempt)) {
        m_pendingRequest.emplace(attempt, NativeAPIClient::newClientRequestId());
    }
    const QString requestId = m_pendingRequest->second;

    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_saving),
        [attempt, requestId] {
            return NativeAPIClient::createReminder(attempt.title, attempt.subject, attempt.importance,
                                                   attempt.dueDate, attempt.remindAt, requestId);
        },
        [this] {
            // Only the title is emptied; subject, importance, date and time stay for the next
            // reminder.
            m_title.clear();
            // The id is used up: entering the same values again means another reminder and needs a
            // new id.
            m_pendingRequest.reset();
            m_saved = true;
            emit changed();
            // load() clears the error but leaves m_saved set, so the confirmation outlasts the
            // reload.
            return load();
        },
        [this](const QString& failure) { m_error = failure; });
    co_await std::move(call);
}

void NativeRemindersPageModel::back() {
    m_navigation.back(NativeWorkspaceTab::settings);
}

void NativeRemindersPageModel::chooseSubjects() {
    m_navigation.navigate(NativeWorkspaceTab::customization);
}
