#include "profile/NativeProfilePageModel.h"

#include "common/LogCategories.h"
#include "common/Text.h"
#include "profile/ProfileText.h"
#include "service/NativeAPIClient.h"
#include "service/PageError.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QPointer>
#include <QSet>

#include <cmath>

namespace {

bool hasLetter(const QString& text) {
    for (const QChar c : text) {
        if (c.isLetter() || c.isMark()) return true;
    }
    return false;
}

QString errorText(const std::exception& error) {
    return pageErrorDescription(error);
}

}  // namespace

QString profileDisplayName(const NativeAccount& account) {
    if (account.username && hasLetter(*account.username)) {
        QString name = *account.username;
        name.replace(u'_', u' ');
        return capitalizedWords(name);
    }
    const QStringList pieces = account.email.split(u'@', Qt::SkipEmptyParts);
    QString local = pieces.isEmpty() ? QStringLiteral("Student") : pieces.first();
    local.replace(u'.', u' ');
    local.replace(u'_', u' ');
    if (!hasLetter(local)) return QStringLiteral("IB student");
    return capitalizedWords(local);
}

NativeProfileSummary NativeProfileSummary::of(const std::vector<NativeProfileReview>& reviews) {
    NativeProfileSummary summary;
    summary.reviews = int(reviews.size());
    if (reviews.empty()) return summary;
    double total = 0;
    QSet<QString> subjects;
    for (const auto& review : reviews) {
        total += review.pct;
        subjects.insert(review.subject);
    }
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
    if (state.connection != QLatin1String("connected")) return QStringLiteral("Not connected");
    if (state.source && !state.source->isEmpty()) return QStringLiteral("Connected · ") + *state.source;
    return QStringLiteral("Connected");
}

QString NativeProfilePageModel::macStatusNote() const {
    if (!m_dispatch) return QStringLiteral("Status unavailable");
    const auto& state = m_dispatch->state;
    if (state.macName) {
        return (state.macOnline ? QStringLiteral("Online · ") : QStringLiteral("Offline · ")) +
               common::trimmed(*state.macName);
    }
    return state.macOnline ? QStringLiteral("Online") : QStringLiteral("Not paired");
}

QString NativeProfilePageModel::reminderStatusNote() const {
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
    if (!m_workDays || !m_workDays->days || m_workDays->days->empty()) return QStringLiteral("Not set");
    static const char* const names[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    QStringList shown;
    for (const qint64 day : *m_workDays->days) {
        if (day >= 0 && day <= 6) shown.append(QString::fromLatin1(names[day]));
    }
    return shown.join(QStringLiteral(" · "));
}

QCoro::Task<void> NativeProfilePageModel::load() {
    QPointer<NativeProfilePageModel> self(this);
    const quint64 ticket = m_loads.begin();
    const auto current = [&] { return self && m_loads.isLatest(ticket); };
    m_loading = true;
    m_error.reset();
    emit changed();

    // Both requests start at once; a failed account drops the workspace's outcome.
    auto accountTask = NativeAPIClient::account();
    auto workspaceTask = NativeAPIClient::profileWorkspace();
    std::optional<NativeAccount> account;
    std::optional<NativeProfileWorkspace> workspace;
    QString failure;
    try {
        account = co_await std::move(accountTask);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (account) {
        try {
            workspace = co_await std::move(workspaceTask);
        } catch (const std::exception& error) {
            failure = errorText(error);
        }
    }
    if (!current()) co_return;
    if (!account || !workspace) {
        m_error = failure;
        m_loading = false;
        emit changed();
        co_return;
    }
    m_account = std::move(account);
    m_workspace = std::move(workspace);
    emit changed();

    // The status rows: each stored as it comes, failures silent.
    std::optional<NativeDispatchSnapshot> dispatch;
    try {
        dispatch = co_await NativeAPIClient::dispatchSnapshot();
    } catch (const std::exception&) {
        qCInfo(common::lcProfile) << "the profile's Dispatch status could not be loaded";
    }
    if (!current()) co_return;
    m_dispatch = std::move(dispatch);
    emit changed();
    std::optional<NativeRemindersResponse> reminders;
    try {
        reminders = co_await NativeAPIClient::reminders();
    } catch (const std::exception&) {
        qCInfo(common::lcProfile) << "the profile's reminders could not be loaded";
    }
    if (!current()) co_return;
    m_reminders = std::move(reminders);
    emit changed();
    std::optional<NativeWorkDays> workDays;
    try {
        workDays = co_await NativeAPIClient::workDays();
    } catch (const std::exception&) {
        qCInfo(common::lcProfile) << "the profile's work days could not be loaded";
    }
    if (!current()) co_return;
    m_workDays = std::move(workDays);
    m_loading = false;
    emit changed();
}

void NativeProfilePageModel::setDetail(std::optional<Detail> detail) {
    m_detail = detail;
    emit changed();
}

void NativeProfilePageModel::open(NativeWorkspaceTab tab) {
    m_navigation.navigate(tab);
}

void NativeProfilePageModel::signIn() {
    if (m_onOpenWeb) m_onOpenWeb(QStringLiteral("/native-login"));
}
