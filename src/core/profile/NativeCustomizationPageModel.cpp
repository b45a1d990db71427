#include "profile/NativeCustomizationPageModel.h"

#include "profile/ProfileText.h"
#include "profile/SubjectCatalog.h"
#include "service/NativeAPIClient.h"
#include "service/PageCall.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <algorithm>

namespace {

QString* workField(NativeWorkPreferences& preferences, const QString& key) {
    if (key == QLatin1String("taskSteps")) return &preferences.taskSteps;
    if (key == QLatin1String("focus")) return &preferences.focus;
    if (key == QLatin1String("estimate")) return &preferences.estimate;
    if (key == QLatin1String("breaks")) return &preferences.breaks;
    if (key == QLatin1String("textSpacing")) return &preferences.textSpacing;
    if (key == QLatin1String("motion")) return &preferences.motion;
    return nullptr;
}

NativePreferenceOption option(const char* value, const char* label) {
    return {QString::fromLatin1(value), QString::fromUtf8(label)};
}

}  // namespace

NativeCustomizationPageModel::NativeCustomizationPageModel(std::function<void(const QString&)> onOpenWeb,
                                                           NativeWorkspaceNavigation& navigation,
                                                           QObject* parent)
    : QObject(parent), m_onOpenWeb(std::move(onOpenWeb)), m_navigation(navigation) {}

const std::vector<NativePreferenceOption>& NativeCustomizationPageModel::timeOptions() {
    static const std::vector<NativePreferenceOption> list{option("15", "15 min"), option("30", "30 min"),
                                                          option("45", "45 min"), option("60", "60+ min")};
    return list;
}

const std::vector<NativePreferenceOption>& NativeCustomizationPageModel::challengeOptions() {
    static const std::vector<NativePreferenceOption> list{
        option("light", "Light"), option("balanced", "Balanced"), option("challenge", "Challenge me")};
    return list;
}

const std::vector<NativePreferenceOption>& NativeCustomizationPageModel::styleOptions() {
    static const std::vector<NativePreferenceOption> list{
        option("quick", "Quick"), option("balanced", "Balanced"), option("deep", "Deep")};
    return list;
}

const std::vector<NativePreferenceOption>& NativeCustomizationPageModel::confidenceOptions() {
    static const std::vector<NativePreferenceOption> list{
        option("struggling", "Struggling"), option("okay", "Okay"), option("confident", "Confident")};
    return list;
}

QString NativeCustomizationPageModel::styleExplanation(const QString& style) {
    if (style == QLatin1String("quick"))
        return QStringLiteral("Prefer shorter wins when two recommendations have similar academic value.");
    if (style == QLatin1String("deep"))
        return QStringLiteral("Prefer longer focused work when it is equally useful.");
    return QStringLiteral("Balance quick progress with deeper work.");
}

const std::vector<NativeCustomizationPageModel::WorkSelector>& NativeCustomizationPageModel::workSelectors() {
    static const std::vector<WorkSelector> list{
        {QStringLiteral("Task size"),
         QStringLiteral("taskSteps"),
         {option("standard", "Standard"), option("smaller", "Smaller steps")}},
        {QStringLiteral("While working"),
         QStringLiteral("focus"),
         {option("standard", "Standard view"), option("focus", "Focus view")}},
        {QStringLiteral("Time estimate"),
         QStringLiteral("estimate"),
         {option("estimate", "Show estimate"), option("estimate_is_guide", "Estimate is a guide")}},
        {QStringLiteral("Break support"),
         QStringLiteral("breaks"),
         {option("off", "Off"), option("suggest", "Suggest breaks")}},
        {QStringLiteral("Reading"),
         QStringLiteral("textSpacing"),
         {option("standard", "System spacing"), option("comfortable", "Comfortable spacing")}},
        {QStringLiteral("Motion"),
         QStringLiteral("motion"),
         {option("system", "Follow system"), option("reduce", "Reduce motion")}},
    };
    return list;
}

QString NativeCustomizationPageModel::workValue(const NativeWorkPreferences& preferences,
                                                const QString& key) {
    NativeWorkPreferences copy = preferences;
    const QString* field = workField(copy, key);
    return field ? *field : QString();
}

QString NativeCustomizationPageModel::subjectTitle(const QString& id) const {
    for (const auto& subject : m_subjectCatalog) {
        if (subject.id == id) return subject.label;
    }
    return humanizedSubjectId(id);
}

QString NativeCustomizationPageModel::confidence(const QString& id) const {
    if (!m_preferences) return QStringLiteral("okay");
    const auto found = m_preferences->subjectConfidence.find(id);
    return found == m_preferences->subjectConfidence.end() ? QStringLiteral("okay") : found->second;
}

QCoro::Task<void> NativeCustomizationPageModel::load() {
    const quint64 ticket = m_writes.begin();
    m_lastLoad = ticket;
    m_isLoading = true;
    m_error.reset();
    emit changed();
    // The flag belongs to the load started last; what it shows, to the write order.
    const auto finished = [this, ticket] {
        if (ticket == m_lastLoad) m_isLoading = false;
    };
    auto call = runPageCallPair(
        this, PageTicket::any(), PageBusy(), [] { return NativeAPIClient::missionPreferences(); },
        [] { return NativeAPIClient::workPreferences(); },
        [this, ticket, finished](NativeMissionPreferencesResponse mission, NativeWorkPreferences work) {
            finished();
            if (!m_writes.mayWrite(ticket)) return;
            m_writes.wrote(ticket);
            m_preferences = mission.preferences;
            m_subjects = mission.subjects;
            m_savedSubjects = mission.subjects;
            m_subjectCatalog = nativeSubjectCatalog();
            m_workPreferences = std::move(work);
        },
        [this, ticket, finished](const QString& failure) {
            finished();
            if (m_writes.mayWrite(ticket)) m_error = failure;
        });
    co_await std::move(call);
}

void NativeCustomizationPageModel::updatePreferences(
    const std::function<void(NativeMissionPreferences&)>& change) {
    if (m_isSaving || !m_preferences) return;
    const NativeMissionPreferences previous = *m_preferences;
    NativeMissionPreferences next = previous;
    change(next);
    m_preferences = next;
    m_isSaving = true;
    m_error.reset();
    const quint64 ticket = claim();
    emit changed();
    saveMission(next, previous, ticket);
}

quint64 NativeCustomizationPageModel::claim() {
    const quint64 ticket = m_writes.begin();
    m_writes.wrote(ticket);
    return ticket;
}

QCoro::Task<void> NativeCustomizationPageModel::saveMission(NativeMissionPreferences next,
                                                            NativeMissionPreferences previous,
                                                            quint64 ticket) {
    // The caller has set and announced the flag with the choice.
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::quiet(m_isSaving),
        [next = std::move(next)] { return NativeAPIClient::saveMissionPreferences(next); }, [] {},
        [this, previous = std::move(previous), ticket](const QString& failure) {
            if (m_writes.mayWrite(ticket)) m_preferences = previous;
            m_error = failure;
        });
    co_await std::move(call);
}

void NativeCustomizationPageModel::chooseTime(const QString& value) {
    bool ok = false;
    const int minutes = value.toInt(&ok, 10);
    updatePreferences([&](NativeMissionPreferences& p) { p.availableTimeMinutes = ok ? minutes : 30; });
}

void NativeCustomizationPageModel::chooseChallenge(const QString& value) {
    updatePreferences([&](NativeMissionPreferences& p) { p.challengeLevel = value; });
}

void NativeCustomizationPageModel::chooseStyle(const QString& value) {
    updatePreferences([&](NativeMissionPreferences& p) { p.recommendationStyle = value; });
}

void NativeCustomizationPageModel::chooseConfidence(const QString& subject, const QString& value) {
    updatePreferences([&](NativeMissionPreferences& p) { p.subjectConfidence[subject] = value; });
}

QCoro::Task<void> NativeCustomizationPageModel::resetMissionPreferences() {
    if (m_isSaving || !m_preferences) co_return;
    const NativeMissionPreferences previous = *m_preferences;
    m_preferences = NativeMissionPreferences::balanced;
    m_isSaving = true;
    m_error.reset();
    const quint64 ticket = claim();
    emit changed();
    co_await saveMission(NativeMissionPreferences::balanced, previous, ticket);
}

void NativeCustomizationPageModel::toggleSubject(const QString& id) {
    if (m_isSavingSubjects) return;
    const auto found = std::find(m_subjects.begin(), m_subjects.end(), id);
    if (found != m_subjects.end()) {
        m_subjects.erase(std::remove(m_subjects.begin(), m_subjects.end(), id), m_subjects.end());
    } else if (m_subjects.size() < size_t(subjectLimit)) {
        m_subjects.push_back(id);
    }
    static_cast<void>(claim());
    m_status.reset();
    m_subjectsError.reset();
    emit changed();
}

QCoro::Task<void> NativeCustomizationPageModel::saveSubjects() {
    if (m_isSaving || m_subjects == m_savedSubjects) co_return;
    m_isSavingSubjects = true;
    m_error.reset();
    m_subjectsError.reset();
    m_status.reset();
    const quint64 ticket = claim();
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_isSaving),
        [subjects = m_subjects] { return NativeAPIClient::saveSubjects(subjects); },
        [this, ticket](std::vector<QString> kept) {
            if (m_writes.mayWrite(ticket)) m_subjects = kept;
            m_savedSubjects = std::move(kept);
            m_status = QStringLiteral("Subjects saved.");
            m_isSavingSubjects = false;
        },
        [this](const PageFailure& failure) {
            m_subjectsError = failure.text;
            m_isSavingSubjects = false;
            if (!failure.mayHaveWritten) return;
            // Busy until the service says what it holds: the button is offered again only then.
            m_isSaving = true;
            m_isSavingSubjects = true;
            (void)reloadSavedSubjects();
        });
    co_await std::move(call);
}

QCoro::Task<void> NativeCustomizationPageModel::reloadSavedSubjects() {
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::quiet(m_isSaving), [] { return NativeAPIClient::missionPreferences(); },
        [this](NativeMissionPreferencesResponse mission) {
            m_isSavingSubjects = false;
            m_savedSubjects = std::move(mission.subjects);
            if (m_savedSubjects != m_subjects) return;
            m_subjectsError.reset();
            m_status = QStringLiteral("Subjects saved.");
        },
        [this](const QString&) { m_isSavingSubjects = false; });
    co_await std::move(call);
}

void NativeCustomizationPageModel::updateWork(const QString& key, const QString& value) {
    if (m_isSaving || !m_workPreferences) return;
    NativeWorkPreferences next = *m_workPreferences;
    QString* field = workField(next, key);
    if (!field) return;
    *field = value;
    const NativeWorkPreferences previous = *m_workPreferences;
    m_workPreferences = next;
    m_isSaving = true;
    m_error.reset();
    const quint64 ticket = claim();
    emit changed();
    saveWork(key, value, previous, ticket);
}

QCoro::Task<void> NativeCustomizationPageModel::saveWork(QString key, QString value,
                                                         NativeWorkPreferences previous, quint64 ticket) {
    // The caller has set and announced the flag with the choice. The request is named before the
    // await: g++ 12 destroys a capturing lambda inside a co_await twice, and the second destruction
    // of these strings frees the option values the page's buttons still share.
    std::function<QCoro::Task<NativeWorkPreferences>()> request = [key = std::move(key),
                                                                   value = std::move(value)] {
        std::map<QString, QString> change;
        change.emplace(key, value);
        return NativeAPIClient::updateWorkPreferences(std::move(change));
    };
    co_await workCall(std::move(request), PageBusy::quiet(m_isSaving), std::move(previous), ticket);
}

QCoro::Task<void> NativeCustomizationPageModel::resetWorkPreferences() {
    if (m_isSaving) co_return;
    m_error.reset();
    const quint64 ticket = claim();
    co_await workCall([] { return NativeAPIClient::resetWorkPreferences(); }, PageBusy::shown(m_isSaving),
                      m_workPreferences, ticket);
}

QCoro::Task<void> NativeCustomizationPageModel::workCall(std::function<QCoro::Task<NativeWorkPreferences>()> request,
                                                         PageBusy busy,
                                                         std::optional<NativeWorkPreferences> previous,
                                                         quint64 ticket) {
    // The answer, else what showed before the choice, unless something newer is on the page.
    auto call = runPageCall(
        this, PageTicket::any(), busy, std::move(request),
        [this, ticket](NativeWorkPreferences answer) {
            if (m_writes.mayWrite(ticket)) m_workPreferences = std::move(answer);
        },
        [this, ticket, previous = std::move(previous)](const QString& failure) {
            if (m_writes.mayWrite(ticket)) m_workPreferences = previous;
            m_error = failure;
        });
    co_await std::move(call);
}

void NativeCustomizationPageModel::back() {
    m_navigation.back(NativeWorkspaceTab::settings);
}

void NativeCustomizationPageModel::signIn() {
    if (m_onOpenWeb) m_onOpenWeb(QStringLiteral("/native-login"));
}
