/*
 * Loads the profile data and turns it into the short texts shown for it. load() takes a ticket
 * from m_loads, stores account and workspace together, emits changed(), then hands the same ticket
 * to loadStatusRows(), which fills the three status values in turn. The note methods read those
 * optionals, where an empty one means not loaded or failed. The free functions and
 * NativeProfileSummary work on their arguments alone.
 */
#include "profile/NativeProfilePageModel.h"

#include "common/LogCategories.h"
#include "common/Text.h"
#include "profile/ProfileText.h"
#include "service/NativeAPIClient.h"
#include "service/PageCall.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QPointer>
#include <QSet>

#include <cmath>

namespace {

// Combining marks count as letters. Empty text and text of digits or punctuation give false.
bool hasLetter(const QString& text) {
    for (const QChar c : text) {
        if (c.isLetter() || c.isMark()) return true;
    }
    return false;
}

}  // namespace

QString profileDisplayName(const NativeAccount& account) {
    // A username such as "anna_k" is read as "anna k" and then capitalized; one without letters,
    // such as "_42", falls through to the e-mail.
    if (account.username && hasLetter(*account.username)) {
        QString name = *account.username;
        name.replace(u'_', u' ');
        return capitalizedWords(name);
    }
    // Skipping empty parts leaves no pieces for an empty e-mail, so first() must not be called
    // then and "Student" stands in.
    const QStringList pieces = account.email.split(u'@', Qt::SkipEmptyParts);
    QString local = pieces.isEmpty() ? QStringLiteral("Student") : pieces.first();
    local.replace(u'.', u' ');
    local.replace(u'_', u' ');
    // A local part such as "2024" has no letter to make a name from. The "Student" fallback passes
    // this check.
    if (!hasLetter(local)) return QStringLiteral("IB student");
    return capitalizedWords(local);
}

NativeProfileSummary NativeProfileSummary::of(const std::vector<NativeProfileReview>& reviews) {
    NativeProfileSummary summary;
    summary.reviews = int(reviews.size());
    // Leaves averagePercent unset, which the text methods read as no reviews, and keeps the
    // division below from running with zero.
    if (reviews.empty()) return summary;
    double total = 0;
    QSet<QString> subjects;
    for (const auto& review : reviews) {
        total += review.pct;
        // The set counts a subject once however many reviews it has; subjects are told apart by
        // their exact text.
        subjects.insert(review.subject);
    }
    // Halves round away from zero: 72 and 73 average 72.5 and show as 73.
    summary.averagePercent = int(std::round(total / double(reviews.size())));
    summary.subjects = int(subjects.size());
    return summary;
}

QString NativeProfileSummary::averageText() const {
    return averagePercent ? QStringLiteral("%1%").arg(*averagePercent) : QStringLiteral("—");
}

QString NativeProfileSummary::historyNote() const {
    if (!averagePercent) return QStringLiteral("No submissions yet");
    return QStringLiteral("%1 submissions · Avg %2%").arg(reviews).arg(*averagePercent);
}

QString profilePlansNote(size_t plans) {
    if (plans == 0) return QStringLiteral("No study plans yet");
    return QStringLiteral("%1 active plan%2").arg(plans).arg(plans == 1 ? QString() : QStringLiteral("s"));
}

NativeProfilePageModel::NativeProfilePageModel(std::function<void(const QString&)> onOpenWeb,
                                               NativeWorkspaceNavigation& navigation, QObject* parent)
    : QObject(parent), m_onOpenWeb(std::move(onOpenWeb)), m_navigation(navigation) {}

QString NativeProfilePageModel::schoolStatusNote() const {
    if (!m_dispatch) return QStringLiteral("Status unavailable");
    const auto& state = m_dispatch->state;
    // Any state other than exactly "connected" reads as not connected.
    if (state.connection != QLatin1String("connected")) return QStringLiteral("Not connected");
    if (state.source && !state.source->isEmpty()) return QStringLiteral("Connected · ") + *state.source;
    return QStringLiteral("Connected");
}

QString NativeProfilePageModel::macStatusNote() const {
    if (!m_dispatch) return QStringLiteral("Status unavailable");
    const auto& state = m_dispatch->state;
    // A known name decides the wording first: an offline Mac with a name shows as offline, one
    // without a name as not paired.
    if (state.macName) {
        return (state.macOnline ? QStringLiteral("Online · ") : QStringLiteral("Offline · ")) +
               common::trimmed(*state.macName);
    }
    return state.macOnline ? QStringLiteral("Online") : QStringLiteral("Not paired");
}

QString NativeProfilePageModel::reminderStatusNote() const {
    // Unknown and zero are kept apart: without a response nothing is said about the number of
    // reminders.
    if (!m_reminders) return QStringLiteral("Reminder status unavailable");
    qsizetype active = 0;
    for (const auto& reminder : m_reminders->reminders) {
        if (reminder.status == QLatin1String("active")) ++active;
    }
    if (active == 0) return QStringLiteral("No active reminders");
    return QStringLiteral("%1 active reminder%2")
        .arg(active)
        .arg(active == 1 ? QString() : QStringLiteral("s"));
}

QString NativeProfilePageModel::workDaysNote() const {
    // A missing response, a missing list and an empty list all read the same.
    if (!m_workDays || !m_workDays->days || m_workDays->days->empty()) return QStringLiteral("Not set");
    static const char* const names[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    QStringList shown;
    for (const qint64 day : *m_workDays->days) {
        // Day 0 is Sunday. The range check guards the array index, so the list 1, 3, 9 gives "MON
        // · WED", in the order received.
        if (day >= 0 && day <= 6) shown.append(QString::fromLatin1(names[day]));
    }
    return shown.join(QStringLiteral(" · "));
}

QCoro::Task<void> NativeProfilePageModel::load() {
    // The ticket identifies this load, so later steps can ask m_loads whether it is still the
    // latest.
    const quint64 ticket = m_loads.begin();
    m_error.reset();
    // Both requests start at once; a failed account drops the workspace's outcome.
    auto call = runPageCallPair(
        this, PageTicket::latest(m_loads, ticket), PageBusy::shown(m_loading),
        [] { return NativeAPIClient::account(); }, [] { return NativeAPIClient::profileWorkspace(); },
        [this, ticket](NativeAccount account, NativeProfileWorkspace workspace) {
            // Both values are stored before changed() goes out, so a listener sees the new pair
            // together. The status rows follow as the returned task.
            m_account = std::move(account);
            m_workspace = std::move(workspace);
            emit changed();
            return loadStatusRows(ticket);
        },
        [this](const QString& failure) { m_error = failure; });
    co_await std::move(call);
}

QCoro::Task<void> NativeProfilePageModel::loadStatusRows(quint64 ticket) {
    // Each stored as it comes, a failure as no value and silently.
    const QPointer<NativeProfilePageModel> self(this);
    // The model may be destroyed while a request is awaited. Testing self first keeps m_loads from
    // being read through a dead object.
    const auto current = [&] { return self && m_loads.isLatest(ticket); };
    // Builds the call for one row; T comes from the slot, so the three response types share the
    // same handling.
    const auto row = [this, ticket]<typename T, typename Request>(std::optional<T>& slot, Request request,
                                                                  const char* failureNote) {
        return runPageCall(
            this, PageTicket::latest(m_loads, ticket), PageBusy(), std::move(request),
            [&slot](T value) { slot = std::move(value); },
            [&slot, failureNote](const QString&) {
                qCInfo(common::lcProfile) << failureNote;
                // Clears what an earlier load left, so the row reads as unavailable instead of
                // showing an old status.
                slot.reset();
            });
    };
    auto dispatch = row(m_dispatch, [] { return NativeAPIClient::dispatchSnapshot(); },
                        "the profile's Dispatch status could not be loaded");
    co_await std::move(dispatch);
    // Ends here if the model is gone or a newer load has begun, so the remaining requests are not
    // started.
    if (!current()) co_return;
    auto reminders = row(m_reminders, [] { return NativeAPIClient::reminders(); },
                         "the profile's reminders could not be loaded");
    co_await std::move(reminders);
    if (!current()) co_return;
    auto workDays =
        row(m_workDays, [] { return NativeAPIClient::workDays(); }, "the profile's work days could not be loaded");
    co_await std::move(workDays);
}

void NativeProfilePageModel::setDetail(std::optional<Detail> detail) {
    // Stored before the signal so listeners read the new choice; an empty value means no detail is
    // chosen.
    m_detail = detail;
    emit changed();
}

void NativeProfilePageModel::open(NativeWorkspaceTab tab) {
    m_navigation.navigate(tab);
}

void NativeProfilePageModel::signIn() {
    // Calling an empty std::function would throw, so without a handler signing in does nothing.
    if (m_onOpenWeb) m_onOpenWeb(QStringLiteral("/native-login"));
}
