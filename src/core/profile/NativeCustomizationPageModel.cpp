/*
 * Keeps what the customization page shows and sends its choices to the service. A choice is put on
 * the page first, then saved by a coroutine that holds the old record so a failure can put it
 * back. m_isSaving lets one save run at a time, and tickets from m_writes decide whether a late
 * answer may still touch the page. When a failed request may have been written after all, the
 * state is read back before the controls are offered again. Subject ticks instead gather in
 * m_subjects until saveSubjects().
 */
#include "profile/NativeCustomizationPageModel.h"

#include "profile/ProfileText.h"
#include "profile/SubjectCatalog.h"
#include "service/NativeAPIClient.h"
#include "service/PageCall.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <algorithm>

namespace {

// Ties a key to its field, for reading in workValue() and writing in updateWork(). The pointer
// leads into the record passed in and is good only while that record lives. A key added to
// workSelectors() needs a branch here too, or its clicks do nothing.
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

// A subject list from the service without its empty ids, which name no subject: no row shows for
// them and no save sends them back. A repeated id stays, a row per entry.
std::vector<QString> withoutEmptyIds(std::vector<QString> subjects) {
    std::erase_if(subjects, [](const QString& id) { return id.isEmpty(); });
    return subjects;
}

}  // namespace

const QString NativeCustomizationPageModel::timeSource = QStringLiteral("time");
const QString NativeCustomizationPageModel::challengeSource = QStringLiteral("challenge");
const QString NativeCustomizationPageModel::styleSource = QStringLiteral("style");
const QString NativeCustomizationPageModel::resetMissionSource = QStringLiteral("resetMission");
const QString NativeCustomizationPageModel::resetWorkSource = QStringLiteral("resetWork");

// The prefix keeps subject ids apart from the fixed names above: a subject with the id "time"
// gives "confidence/time", not the "time" of the time group.
QString NativeCustomizationPageModel::confidenceSource(const QString& subject) {
    return QStringLiteral("confidence/") + subject;
}

QString NativeCustomizationPageModel::workSource(const QString& key) {
    return QStringLiteral("work/") + key;
}

// The navigation is kept by reference and must outlive this model. Nothing is fetched here; load()
// has to be called for that.
NativeCustomizationPageModel::NativeCustomizationPageModel(std::function<void(const QString&)> onOpenWeb,
                                                           NativeWorkspaceNavigation& navigation,
                                                           QObject* parent)
    : QObject(parent), m_onOpenWeb(std::move(onOpenWeb)), m_navigation(navigation) {}

// The values are minutes in decimal, as chooseTime() parses them, so "60+ min" is stored as plain
// 60. The list is built on the first call and lives on, so the reference stays good.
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

// styleExplanation() matches "quick" and "deep" by text; a value renamed here alone would get the
// balanced explanation.
const std::vector<NativePreferenceOption>& NativeCustomizationPageModel::styleOptions() {
    static const std::vector<NativePreferenceOption> list{
        option("quick", "Quick"), option("balanced", "Balanced"), option("deep", "Deep")};
    return list;
}

// "okay" has to stay among the values, because confidence() returns it for a subject with nothing
// stored.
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
    // workField() gives a pointer for writing, so a const record is copied before it is looked
    // into. An unknown key ends as a null string.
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
    // Taken at the start, the ticket fixes this load's place in the write order. A choice made
    // while it runs claims a later one, and the old answer is then dropped instead of undoing the
    // choice.
    const quint64 ticket = m_writes.begin();
    m_lastLoad = ticket;
    m_isLoading = true;
    m_error.reset();
    emit changed();
    // The flag belongs to the load started last; what it shows, to the write order.
    const auto finished = [this, ticket] {
        // If load B starts while load A runs, m_lastLoad is B's ticket: A's end leaves the flag up
        // and B's end takes it down.
        if (ticket == m_lastLoad) m_isLoading = false;
    };
    auto call = runPageCallPair(
        this, PageTicket::any(), PageBusy(), [] { return NativeAPIClient::missionPreferences(); },
        [] { return NativeAPIClient::workPreferences(); },
        [this, ticket, finished](NativeMissionPreferencesResponse mission, NativeWorkPreferences work) {
            // Comes before the ticket check, as an answer too late to be shown still ends the
            // loading.
            finished();
            if (!m_writes.mayWrite(ticket)) return;
            m_writes.wrote(ticket);
            m_preferences = mission.preferences;
            m_subjects = withoutEmptyIds(mission.subjects);
            // Equal lists mean nothing to save, so a load that writes also discards ticks that
            // were not saved yet.
            m_savedSubjects = m_subjects;
            m_subjectCatalog = nativeSubjectCatalog();
            m_workPreferences = std::move(work);
        },
        [this, ticket, finished](const QString& failure) {
            finished();
            if (m_writes.mayWrite(ticket)) m_error = failure;
        });
    co_await std::move(call);
}

// The choose methods all come through here. The change is made on a copy, so `previous` stays
// whole for the way back. A call during another save, or before there are preferences, is dropped
// without notice. `change` has run by the time this returns, which is why the callers' lambdas may
// capture by reference.
void NativeCustomizationPageModel::updatePreferences(
    const QString& source, const std::function<void(NativeMissionPreferences&)>& change) {
    if (m_isSaving || !m_preferences) return;
    const NativeMissionPreferences previous = *m_preferences;
    NativeMissionPreferences next = previous;
    change(next);
    m_preferences = next;
    m_isSaving = true;
    startSave();
    const quint64 ticket = claim();
    emit changed();
    // Not awaited: a QCoro task starts at the call and runs on after its handle is dropped. Its
    // parameters are values because it outlives the locals here.
    saveMission(source, next, previous, ticket);
}

// Leaves m_subjectsError and m_status alone; they speak of the subjects, and saveSubjects() clears
// them itself.
void NativeCustomizationPageModel::startSave() {
    m_error.reset();
    m_writeFailure.reset();
}

// The ticket is marked as written at once, before any answer, because the choice is already on the
// page. The same ticket later tells a failed save whether its old value may still be put back.
quint64 NativeCustomizationPageModel::claim() {
    const quint64 ticket = m_writes.begin();
    m_writes.wrote(ticket);
    return ticket;
}

QCoro::Task<void> NativeCustomizationPageModel::saveMission(QString source, NativeMissionPreferences next,
                                                            NativeMissionPreferences previous,
                                                            quint64 ticket) {
    // The caller has set and announced the flag with the choice.
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::quiet(m_isSaving),
        [next] { return NativeAPIClient::saveMissionPreferences(next); }, [] {},
        [this, source = std::move(source), next, previous = std::move(previous),
         ticket](const PageFailure& failure) {
            // The whole record is put back and the whole record is compared, so a read-back that
            // differs in one field keeps the failure text.
            writeFailed(
                failure, source, ticket, [this, previous] { m_preferences = previous; },
                [this, next] { return m_preferences == next; });
        });
    co_await std::move(call);
}

// Take the failure text "No connection." as an example. With mayHaveWritten false the control
// shows "Not saved. No connection." and its old choice again; with it true the text stands alone
// and the new choice stays until readBack() has an answer.
void NativeCustomizationPageModel::writeFailed(const PageFailure& failure, const QString& source,
                                               quint64 ticket, const std::function<void()>& restore,
                                               std::function<bool()> made) {
    // A group shows its old choice again: the text says the new one was not kept, not only why.
    m_writeFailure = WriteFailure{
        source, failure.mayHaveWritten ? failure.text : QStringLiteral("Not saved. ") + failure.text};
    if (!failure.mayHaveWritten) {
        // If something newer is on the page the old value stays away, but the failure text is
        // kept.
        if (m_writes.mayWrite(ticket)) restore();
        return;
    }
    // Busy until the service says what it holds: the control is offered again only then.
    m_isSaving = true;
    (void)readBack(ticket, restore, std::move(made));
}

// Two tickets are at work: `write` is the save's and guards putting the old value back, `read` is
// this request's own and guards showing the answer. The subjects in the answer are left aside, so
// unsaved ticks survive.
QCoro::Task<void> NativeCustomizationPageModel::readBack(quint64 write, std::function<void()> restore,
                                                         std::function<bool()> made) {
    // A load started before this read never overwrites it, nor this read a newer load.
    const quint64 read = m_writes.begin();
    auto call = runPageCallPair(
        this, PageTicket::any(), PageBusy::quiet(m_isSaving),
        [] { return NativeAPIClient::missionPreferences(); },
        [] { return NativeAPIClient::workPreferences(); },
        [this, read, made = std::move(made)](NativeMissionPreferencesResponse mission,
                                             NativeWorkPreferences work) {
            if (!m_writes.mayWrite(read)) return;
            m_writes.wrote(read);
            m_preferences = std::move(mission.preferences);
            m_workPreferences = std::move(work);
            // Asked after the records are replaced, since `made` looks at what the page holds now.
            if (made && made()) m_writeFailure.reset();
        },
        [this, write, restore = std::move(restore)](const QString&) {
            if (m_writes.mayWrite(write)) restore();
        });
    co_await std::move(call);
}

void NativeCustomizationPageModel::chooseTime(const QString& value) {
    bool ok = false;
    // "45" gives 45; text that is no number leaves ok false, and 30 is stored instead.
    const int minutes = value.toInt(&ok, 10);
    updatePreferences(timeSource,
                      [&](NativeMissionPreferences& p) { p.availableTimeMinutes = ok ? minutes : 30; });
}

void NativeCustomizationPageModel::chooseChallenge(const QString& value) {
    updatePreferences(challengeSource, [&](NativeMissionPreferences& p) { p.challengeLevel = value; });
}

void NativeCustomizationPageModel::chooseStyle(const QString& value) {
    updatePreferences(styleSource, [&](NativeMissionPreferences& p) { p.recommendationStyle = value; });
}

void NativeCustomizationPageModel::chooseConfidence(const QString& subject, const QString& value) {
    updatePreferences(confidenceSource(subject),
                      [&](NativeMissionPreferences& p) { p.subjectConfidence[subject] = value; });
}

// Takes the same steps as updatePreferences() but awaits the save. A read-back after a lost answer
// is not awaited and runs on its own.
QCoro::Task<void> NativeCustomizationPageModel::resetMissionPreferences() {
    if (m_isSaving || !m_preferences) co_return;
    const NativeMissionPreferences previous = *m_preferences;
    m_preferences = NativeMissionPreferences::balanced;
    m_isSaving = true;
    startSave();
    const quint64 ticket = claim();
    emit changed();
    // Named before the await, as a request is (see saveWork).
    auto save = saveMission(resetMissionSource, NativeMissionPreferences::balanced, previous, ticket);
    co_await std::move(save);
}

// Unticking removes each entry with that id, so math, art, math becomes art. A new id goes to the
// end while there are fewer than 12 entries; at 12 it is ignored, though the messages are still
// cleared.
void NativeCustomizationPageModel::toggleSubject(const QString& id) {
    if (m_isSavingSubjects) return;
    const auto found = std::find(m_subjects.begin(), m_subjects.end(), id);
    if (found != m_subjects.end()) {
        m_subjects.erase(std::remove(m_subjects.begin(), m_subjects.end(), id), m_subjects.end());
    } else if (m_subjects.size() < size_t(subjectLimit)) {
        m_subjects.push_back(id);
    }
    // No request goes out, but a load already under way must not replace the ticks, so a ticket is
    // claimed and discarded.
    static_cast<void>(claim());
    m_status.reset();
    m_subjectsError.reset();
    emit changed();
}

std::vector<QString> NativeCustomizationPageModel::subjectsToSave() const {
    std::vector<QString> once;
    for (const QString& id : m_subjects) {
        if (!id.isEmpty() && std::find(once.begin(), once.end(), id) == once.end()) once.push_back(id);
    }
    return once;
}

QCoro::Task<void> NativeCustomizationPageModel::saveSubjects() {
    // The comparison minds the order: unticking and reticking art turns art, math into math, art,
    // which counts as a change and can be saved.
    if (m_isSaving || m_subjects == m_savedSubjects) co_return;
    m_isSavingSubjects = true;
    startSave();
    m_subjectsError.reset();
    m_status.reset();
    const quint64 ticket = claim();
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_isSaving),
        [subjects = subjectsToSave()] { return NativeAPIClient::saveSubjects(subjects); },
        [this, ticket](std::vector<QString> kept) {
            kept = withoutEmptyIds(std::move(kept));
            // The service's list replaces the ticks unless something newer was written meanwhile;
            // the saved list is updated in both cases.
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
            // Raised again so that clicks cannot change the ticks before reloadSavedSubjects()
            // compares them with the answer.
            m_isSavingSubjects = true;
            (void)reloadSavedSubjects();
        });
    co_await std::move(call);
}

QCoro::Task<void> NativeCustomizationPageModel::reloadSavedSubjects() {
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::quiet(m_isSaving), [] { return NativeAPIClient::missionPreferences(); },
        [this](NativeMissionPreferencesResponse mission) {
            // Lowered before the early return below, or the chips would stay locked after a list
            // that does not match.
            m_isSavingSubjects = false;
            m_savedSubjects = withoutEmptyIds(std::move(mission.subjects));
            // Saved when the service holds what the save sent (a repeated subject once); the
            // service's list then shows, as a save's answer does.
            if (m_savedSubjects != subjectsToSave()) return;
            m_subjects = m_savedSubjects;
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
    // Leaves before the flag is raised: nothing is sent for an unknown key, so nothing would lower
    // m_isSaving again.
    if (!field) return;
    *field = value;
    const NativeWorkPreferences previous = *m_workPreferences;
    m_workPreferences = next;
    m_isSaving = true;
    startSave();
    const quint64 ticket = claim();
    emit changed();
    saveWork(key, value, previous, ticket);
}

QCoro::Task<void> NativeCustomizationPageModel::saveWork(QString key, QString value,
                                                         NativeWorkPreferences previous, quint64 ticket) {
    // The caller has set and announced the flag with the choice. The request is named before the
    // await: g++ 12 destroys a capturing lambda inside a co_await twice, and the second destruction
    // of these strings frees the option values the page's buttons still share.
    std::function<bool()> made = [this, key, value] {
        return m_workPreferences && workValue(*m_workPreferences, key) == value;
    };
    QString source = workSource(key);
    std::function<QCoro::Task<NativeWorkPreferences>()> request = [key = std::move(key),
                                                                   value = std::move(value)] {
        // Sends a single pair, such as breaks with "suggest", where a mission save sends the whole
        // record.
        std::map<QString, QString> change;
        change.emplace(key, value);
        return NativeAPIClient::updateWorkPreferences(std::move(change));
    };
    auto call = workCall(std::move(source), std::move(request), PageBusy::quiet(m_isSaving), std::move(previous),
                         ticket, std::move(made));
    co_await std::move(call);
}

// Needs no loaded record: `previous` is then empty, and a failure puts that back. The old values
// stay on the page until the answer comes.
QCoro::Task<void> NativeCustomizationPageModel::resetWorkPreferences() {
    if (m_isSaving) co_return;
    startSave();
    const quint64 ticket = claim();
    // What a reset leaves is the service's to say: a lost answer keeps its note after the read.
    auto call = workCall(resetWorkSource, [] { return NativeAPIClient::resetWorkPreferences(); },
                         PageBusy::shown(m_isSaving), m_workPreferences, ticket, {});
    co_await std::move(call);
}

QCoro::Task<void> NativeCustomizationPageModel::workCall(
    QString source, std::function<QCoro::Task<NativeWorkPreferences>()> request, PageBusy busy,
    std::optional<NativeWorkPreferences> previous, quint64 ticket, std::function<bool()> made) {
    // The answer, else what showed before the choice, unless something newer is on the page.
    auto call = runPageCall(
        this, PageTicket::any(), busy, std::move(request),
        [this, ticket](NativeWorkPreferences answer) {
            // The answer replaces the whole record, not just the field that was sent.
            if (m_writes.mayWrite(ticket)) m_workPreferences = std::move(answer);
        },
        [this, ticket, source = std::move(source), previous = std::move(previous),
         made = std::move(made)](const PageFailure& failure) {
            writeFailed(
                failure, source, ticket, [this, previous] { m_workPreferences = previous; }, made);
        });
    co_await std::move(call);
}

void NativeCustomizationPageModel::back() {
    m_navigation.back(NativeWorkspaceTab::settings);
}

void NativeCustomizationPageModel::signIn() {
    if (m_onOpenWeb) m_onOpenWeb(QStringLiteral("/native-login"));
}
