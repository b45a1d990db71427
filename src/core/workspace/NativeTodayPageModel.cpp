/*
 * Holds what the today page shows and turns its buttons into service calls. The day arrives
 * through load() or as the answer to a swap, a correction or a start, and a reply may replace it
 * once m_writes has accepted the ticket drawn when that work began. content(), stateNotice() and
 * the label helpers derive the view from this state. The work context is shared through
 * NativeWorkspaceNavigation, which may be gone when a coroutine resumes, so coroutines hold it in
 * a QPointer. User actions that call the service return at once while m_busy is set.
 */
#include "workspace/NativeTodayPageModel.h"

#include "common/Characters.h"
#include "common/IsoDate.h"
#include "common/LogCategories.h"
#include "common/Text.h"
#include "service/NativeAPIClient.h"
#include "service/PageCall.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QFileInfo>
#include <QUrl>

namespace {

const QString signedOutKind = QStringLiteral("signedOut");

// A closed context is not reused: ensureWorkContext() starts a new one even for the same mission
// decision.
bool isClosed(const NativeWorkContext& context) {
    return context.status == QLatin1String("completed") || context.status == QLatin1String("abandoned");
}

QString joined(const QStringList& characters) {
    return characters.join(QString());
}

}  // namespace

NativeTodayPageModel::NativeTodayPageModel(NativeWorkspaceNavigation& navigation,
                                           std::function<void(const QString&)> onOpenWeb, QObject* parent)
    : QObject(parent), m_navigation(&navigation), m_onOpenWeb(std::move(onOpenWeb)) {
    // The started test reads the active work context.
    connect(&navigation, &NativeWorkspaceNavigation::activeWorkContextChanged, this,
            &NativeTodayPageModel::notify);
}

void NativeTodayPageModel::setBusy(bool busy) {
    m_busy = busy;
    notify();
}

// What the page shows

NativeTodayPageModel::Content NativeTodayPageModel::content() const {
    // The order of the tests decides the view. An error wins over the rest, and loading shows just
    // while there is no day, so a refresh keeps the card on screen. Fallback takes a day without a
    // mission whose kind has no view of its own.
    if (m_loadError) return Content::loadError;
    if (m_loading && !m_model && !m_signedOut) return Content::loading;
    if (m_signedOut || (m_model && m_model->kind == signedOutKind)) return Content::signedOut;
    if (m_model && m_model->kind == QLatin1String("noDataYet")) return Content::noData;
    if (isClearDay()) return Content::clearDay;
    if (m_model && m_model->mission) return Content::mission;
    return Content::fallback;
}

// Notices accompany a mission. The kind dayAlreadySecured without one is a clear day, which
// content() shows as its own card.
std::optional<NativeTodayPageModel::Notice> NativeTodayPageModel::stateNotice() const {
    if (!m_model || !m_model->mission) return std::nullopt;
    const QString& kind = m_model->kind;
    if (kind == QLatin1String("dayAlreadySecured"))
        return Notice{QStringLiteral("Day secured."),
                      QStringLiteral("Nothing important needs your attention. You can leave it here.")};
    if (kind == QLatin1String("streakBroken"))
        return Notice{QStringLiteral("Streak reset."),
                      QStringLiteral("Yesterday was missed. There is one useful move waiting today.")};
    if (kind == QLatin1String("recoveryUsed"))
        return Notice{QStringLiteral("Recovery used."),
                      QStringLiteral("A freeze covered yesterday \u2014 your streak is intact.")};
    return std::nullopt;
}

bool NativeTodayPageModel::isClearDay() const {
    return m_model && m_model->kind == QLatin1String("dayAlreadySecured") && !m_model->mission;
}

// Without a queue the mission itself becomes the single item, so the result is never empty and
// browsedItem() can index into it.
std::vector<NativeMissionQueueItem> NativeTodayPageModel::queue(const NativeMission& mission) const {
    if (m_model && m_model->missionQueue && !m_model->missionQueue->empty()) return *m_model->missionQueue;
    return {NativeMissionQueueItem{mission.taskId, mission.subject, mission.subjectLabel, mission.title,
                                   mission.action, mission.estMinutes, mission.whyThis}};
}

// Wraps the index into 0 to count - 1. In C++ the result of % keeps the dividend's sign, hence the
// added n: with 3 items, -1 % 3 is -1, plus 3 is 2.
int NativeTodayPageModel::safeBrowseIndex(qsizetype count) const {
    if (count <= 0) return 0;
    const auto n = static_cast<int>(count);
    return ((m_browseIndex % n) + n) % n;
}

NativeMissionQueueItem NativeTodayPageModel::browsedItem(const NativeMission& mission) const {
    const auto items = queue(mission);
    return items[static_cast<size_t>(safeBrowseIndex(static_cast<qsizetype>(items.size())))];
}

// Only the recommended mission can count as started; another queue item has to be selected first.
// A completion state other than NOT_STARTED settles it, otherwise the active context must carry
// the same mission decision.
bool NativeTodayPageModel::isStarted(const NativeMission& mission,
                                     const NativeMissionQueueItem& browsed) const {
    if (browsed.taskId != mission.taskId) return false;
    if (mission.completion.state != QLatin1String("NOT_STARTED")) return true;
    const auto& active = m_navigation ? m_navigation->activeWorkContext() : std::nullopt;
    return active && active->missionDecisionId == mission.missionDecisionId;
}

QString NativeTodayPageModel::headline(const NativeMission& mission,
                                       const NativeMissionQueueItem& browsed) const {
    return summarizeCardText(browsed.taskId == mission.taskId ? mission.instructions.summary
                                                              : browsed.action);
}

// The upload label depends on whether homework is already there and ignores m_busy; the other
// labels turn into a progress text.
QString NativeTodayPageModel::primaryLabel(const NativeMission& mission) const {
    const QString& kind = mission.launch.kind;
    if (kind == QLatin1String("school_upload"))
        return mission.completion.homeworkUploaded.value_or(false) ? QStringLiteral("REPLACE HOMEWORK")
                                                                   : QStringLiteral("UPLOAD HOMEWORK");
    if (kind == QLatin1String("manual"))
        return m_busy ? QStringLiteral("SAVING\u2026") : QStringLiteral("LOG AS DONE");
    return m_busy ? QStringLiteral("OPENING\u2026") : mission.instructions.launchLabel.toUpper();
}

// With 3 steps, index 2 gives the last one, while 3 and -1 give nothing.
std::optional<NativeMissionExecutionStep> NativeTodayPageModel::currentStep(const NativeMission& mission) {
    const qint64 index = mission.execution.currentStepIndex;
    if (index < 0 || index >= static_cast<qint64>(mission.execution.steps.size())) return std::nullopt;
    return mission.execution.steps[static_cast<size_t>(index)];
}

// Shortens text to at most 72 characters by trying three cuts in turn: after the first sentence,
// at the last space, then straight at the limit. Whitespace is collapsed first so that a single
// space marks each word boundary. Text within the limit comes back with all its sentences.
QString NativeTodayPageModel::summarizeCardText(const QString& text) {
    constexpr qsizetype limit = 72;
    const QString collapsed = common::whitespaceSeparatedWords(text).join(QLatin1Char(' '));
    const QStringList characters = common::characters(collapsed);
    if (characters.size() <= limit) return collapsed;

    const QString space = QStringLiteral(" ");
    // A mark counts when a space follows, so the point in "3.5" ends nothing. The last index tried
    // is 71, which keeps 72 characters.
    for (qsizetype i = 0; i < limit && i + 1 < characters.size(); ++i) {
        const QString& c = characters[i];
        const bool mark = c == QLatin1String(".") || c == QLatin1String("!") || c == QLatin1String("?");
        if (mark && characters[i + 1] == space) return common::trimmed(joined(characters.mid(0, i + 1)));
    }
    // One character beyond the limit is included, so a word that ends exactly at 72 is recognised
    // by the space after it and kept.
    const QStringList head = characters.mid(0, limit + 1);
    const qsizetype lastSpace = head.lastIndexOf(space);
    if (lastSpace > 0) return common::trimmed(joined(head.mid(0, lastSpace)));
    return common::trimmed(joined(characters.mid(0, limit)));
}

// Equal times count. A time that cannot be parsed gives false, and reconcileAndLoad() then shows
// no ceremony.
bool NativeTodayPageModel::completionIsAtOrAfter(const NativeCompletionCeremony& ceremony,
                                                 const QString& startedAt) {
    const auto completed = common::parseIsoDateTime(ceremony.completedAt);
    const auto started = common::parseIsoDateTime(startedAt);
    if (!completed || !started) return false;
    return *completed >= *started;
}

// Loading

void NativeTodayPageModel::applyLoaded(const NativeTodayModel& model) {
    // Stored first, because queue() below reads m_model.
    m_model = model;
    m_signedOut = model.kind == signedOutKind;
    if (!model.mission) {
        m_browseIndex = 0;
        m_showingInstructions = false;
    } else if (m_browseIndex >= static_cast<int>(queue(*model.mission).size())) {
        // A shorter queue can leave the index past its end: 3 with 3 items goes back to 0. An
        // index still in range stays, so a reload does not turn the deck.
        m_browseIndex = 0;
    }
}

QCoro::Task<void> NativeTodayPageModel::load() {
    const quint64 ticket = m_writes.begin();
    // Actions draw tickets from m_writes too, so the last load is remembered separately. If load 5
    // is followed by a swap with ticket 6, the reply to 5 still matches m_lastLoad and ends
    // m_loading, even when it may no longer write the day.
    m_lastLoad = ticket;
    m_loading = true;
    // The old error goes at once but m_model stays, so a day already loaded remains visible during
    // the reload.
    m_loadError.reset();
    m_signedOut = false;
    notify();

    // Stale replies still end the loading of the load started last.
    const auto done = [this, ticket] {
        if (ticket == m_lastLoad) m_loading = false;
    };
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy(), [] { return NativeAPIClient::todayIfSignedIn(); },
        [this, ticket, done](std::optional<NativeTodayResponse> response) {
            // A load or an action started later may have written already; then this reply is stale.
            if (m_writes.mayWrite(ticket)) {
                if (response) {
                    applyLoaded(response->today);
                } else {
                    m_model.reset();
                    m_signedOut = true;
                }
                m_writes.wrote(ticket);
            }
            done();
        },
        [this, ticket, done](const QString& failure) {
            // With an earlier day on screen, a failed reload keeps it and says nothing.
            if (m_writes.mayWrite(ticket) && !m_model) m_loadError = failure;
            done();
        });
    co_await std::move(call);
}

// Settles the context left active, then loads the day. The local active is a copy, so its id and
// startedAt stay usable after the navigation has dropped the context.
QCoro::Task<void> NativeTodayPageModel::reconcileAndLoad() {
    QPointer<NativeTodayPageModel> self(this);
    QPointer<NativeWorkspaceNavigation> navigation = m_navigation;
    const std::optional<NativeWorkContext> active =
        navigation ? navigation->activeWorkContext() : std::optional<NativeWorkContext>();
    if (!active) {
        co_await load();
        co_return;
    }

    // Without a fresh state the page simply loads.
    auto refreshing = runBestEffortFollowUp(
        [id = active->id] { return NativeAPIClient::workContext(id); },
        [] { qCInfo(common::lcWorkspace) << "the active work context could not be refreshed"; });
    // The page may be destroyed during a co_await, so self is tested before members are used.
    // value_or() folds a failed refresh and a missing context into one empty value.
    const std::optional<NativeWorkContext> fresh = (co_await std::move(refreshing)).value_or(std::nullopt);
    if (!self) co_return;
    if (!fresh || !navigation) {
        co_await load();
        co_return;
    }
    navigation->setActiveWorkContext(fresh);
    if (fresh->status != QLatin1String("completed")) {
        co_await load();
        co_return;
    }
    // isStarted() does not look at the status, so a completed context left active would keep its
    // mission marked as started.
    navigation->setActiveWorkContext(std::nullopt);

    auto asking = runBestEffortFollowUp(
        [] { return NativeAPIClient::latestCompletion(); },
        [] { qCInfo(common::lcWorkspace) << "the latest completion could not be loaded"; });
    const std::optional<NativeCompletionCeremony> latest =
        (co_await std::move(asking)).value_or(std::nullopt);
    if (!self) co_return;
    // The ceremony is set after the load has ended. A completion older than the context belongs to
    // earlier work and is left out: started at 10:00, completed at 09:40 shows nothing.
    co_await load();
    if (!self) co_return;
    if (latest && latest->experience && latest->experience->gratification &&
        completionIsAtOrAfter(*latest, active->startedAt)) {
        m_ceremony = latest;
        notify();
    }
}

// Mission actions

void NativeTodayPageModel::cycleMission(int delta, int count) {
    // Leaving early below 2 also keeps a count of 0 from becoming a divisor.
    if (m_busy || count < 2) return;
    // Wraps both ways: from 0 with delta -1 and count 4 the result is 3. The switches reset below
    // belong to the card being left.
    m_browseIndex = (((m_browseIndex + delta) % count) + count) % count;
    m_showingInstructions = false;
    m_expanded = false;
    m_whyOpen = false;
    m_actionError.reset();
    notify();
}

// Reuses the active context if it is open and for the same mission decision, otherwise starts one
// and makes it active. After the request just locals are used, so storing the new context does not
// depend on this object still existing.
QCoro::Task<NativeWorkContext> NativeTodayPageModel::ensureWorkContext(NativeMission mission) {
    QPointer<NativeWorkspaceNavigation> navigation = m_navigation;
    if (navigation) {
        const auto& active = navigation->activeWorkContext();
        if (active && active->missionDecisionId == mission.missionDecisionId && !isClosed(*active))
            co_return *active;
    }
    NativeWorkContext started = co_await NativeAPIClient::startWorkContext(mission);
    if (navigation) navigation->setActiveWorkContext(started);
    co_return started;
}

// Routes the main button by launch kind. An upload raises a flag that the page's render() picks up
// and continues in homeworkChosen(); a manual mission is logged as done; other kinds need a work
// context first. The mission is a copy because the coroutine can outlive the caller's object.
QCoro::Task<void> NativeTodayPageModel::runPrimary(NativeMission mission) {
    if (m_busy) co_return;
    const QString& kind = mission.launch.kind;
    if (kind == QLatin1String("school_upload")) {
        m_fileMission = mission;
        m_showingFileImporter = true;
        notify();
        co_return;
    }
    if (kind == QLatin1String("manual")) {
        co_await completeMission(std::move(mission));
        co_return;
    }

    m_actionError.reset();
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_busy), [this, mission] { return ensureWorkContext(mission); },
        [this, mission](const NativeWorkContext& context) {
            // A web mission becomes the selected to-do. Otherwise the context's last route
            // decides: a native page if the navigation opens it, else the web callback.
            const QString& launch = mission.launch.kind;
            if (launch == QLatin1String("web")) {
                NativeTodoContext todo;
                todo.taskId = mission.taskId;
                todo.missionDecisionId = mission.missionDecisionId;
                todo.contextId = context.id;
                todo.title = mission.title;
                todo.source = mission.subjectLabel;
                if (m_navigation) {
                    m_navigation->setTodo(todo);
                    m_navigation->setSelection(NativeWorkspaceTab::todo);
                }
            } else if (!NativeWorkspaceNavigation::isSameOriginPath(context.lastRoute)) {
                // A route from the service is followed only inside the app's own site.
                m_actionError = QStringLiteral("This mission's link cannot be opened here.");
            } else if (!m_navigation || !m_navigation->openNativePath(context.lastRoute)) {
                if (m_onOpenWeb) m_onOpenWeb(context.lastRoute);
            }
        },
        [this](const QString& failure) { m_actionError = failure; });
    co_await std::move(call);
}

// Starts the mission the deck shows: selects it if it is not the recommended one, then starts its
// work context. One ticket covers both steps, so they rank as one action against overlapping
// loads.
QCoro::Task<void> NativeTodayPageModel::startBrowsed(NativeMission current, QString taskId) {
    if (m_busy) co_return;
    const quint64 ticket = m_writes.begin();
    m_actionError.reset();
    // Another mission of the queue is selected first; the day that answers shows it.
    const auto select = [current, taskId]() -> QCoro::Task<std::optional<NativeTodayModel>> {
        if (taskId == current.taskId) co_return std::nullopt;
        NativeTodayModel selected = co_await NativeAPIClient::selectMission(taskId);
        if (!selected.mission || selected.mission->taskId != taskId)
            throw NativeAPIClientError::server(QStringLiteral("That mission is no longer available."));
        co_return selected;
    };
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_busy), select,
        [this, current, ticket](std::optional<NativeTodayModel> selected) {
            NativeMission toStart = current;
            if (selected) {
                // Copied before the day is moved into m_model. The mission is started even when
                // the ticket may no longer write.
                toStart = *selected->mission;
                if (m_writes.mayWrite(ticket)) {
                    m_model = std::move(selected);
                    m_browseIndex = 0;
                    m_writes.wrote(ticket);
                }
                notify();
            }
            return startSelected(std::move(toStart), ticket);
        },
        [this](const QString& failure) { m_actionError = failure; });
    co_await std::move(call);
}

// Second half of startBrowsed(), whose outer call is the one tied to m_busy. A stale ticket leaves
// the card's face alone, although the context has been started by then.
QCoro::Task<void> NativeTodayPageModel::startSelected(NativeMission mission, quint64 ticket) {
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy(), [this, mission] { return ensureWorkContext(mission); },
        [this, ticket](const NativeWorkContext&) {
            if (!m_writes.mayWrite(ticket)) return;
            // The steps face shows the started mission, whatever an older reload answers later.
            m_showingInstructions = true;
            m_expanded = false;
            m_writes.wrote(ticket);
        },
        [this](const QString& failure) { m_actionError = failure; });
    co_await std::move(call);
}

// Logs the mission as done, then reloads the day. The to-do gets a context id just when the active
// context is for this mission, so another mission's context is not sent along.
QCoro::Task<void> NativeTodayPageModel::completeMission(NativeMission mission) {
    if (m_busy) co_return;
    QPointer<NativeWorkspaceNavigation> navigation = m_navigation;
    m_actionError.reset();

    NativeTodoContext todo;
    todo.taskId = mission.taskId;
    todo.missionDecisionId = mission.missionDecisionId;
    if (navigation) {
        const auto& active = navigation->activeWorkContext();
        if (active && active->missionDecisionId == mission.missionDecisionId) todo.contextId = active->id;
    }
    todo.title = mission.title;
    todo.source = mission.subjectLabel;

    const auto complete = [navigation, todo]() -> QCoro::Task<NativeMissionCompletionResponse> {
        NativeMissionCompletionResponse response = co_await NativeAPIClient::completeMission(todo);
        // Only this mission's own work context ends with it, whether or not the page is still there.
        if (navigation) {
            const auto& active = navigation->activeWorkContext();
            if (active && active->missionDecisionId == todo.missionDecisionId)
                navigation->setActiveWorkContext(std::nullopt);
        }
        co_return response;
    };
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_busy), complete,
        [this](NativeMissionCompletionResponse response) {
            // Announced before the reload, so the celebration neither waits for it nor is lost if
            // it fails.
            m_ceremony = response.ceremony;
            notify();
            return load();
        },
        [this](const QString& failure) { m_actionError = failure; });
    co_await std::move(call);
}

// The new step comes from reloading the day, not from counting here. The steps face is switched on
// after that load, through thenWhileAlive() because this object may be destroyed meanwhile.
QCoro::Task<void> NativeTodayPageModel::advanceExecution(NativeMission mission) {
    if (m_busy) co_return;
    m_actionError.reset();
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_busy),
        [mission] { return NativeAPIClient::advanceMissionExecution(mission); },
        [this] { return thenWhileAlive(this, load(), [this] { m_showingInstructions = true; }); },
        [this](const QString& failure) { m_actionError = failure; });
    co_await std::move(call);
}

// Acts on the mission the deck shows, which need not be the recommended one. Its id is read before
// the request.
QCoro::Task<void> NativeTodayPageModel::swapMission(QString reason) {
    if (m_busy || !m_model || !m_model->mission) co_return;
    const NativeMissionQueueItem item = browsedItem(*m_model->mission);
    const quint64 ticket = m_writes.begin();
    m_actionError.reset();
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_busy),
        [taskId = item.taskId, reason] { return NativeAPIClient::swapMission(taskId, reason); },
        [this, ticket](NativeTodayModel day) { showNewDay(std::move(day), ticket); },
        [this](const QString& failure) { m_actionError = failure; });
    co_await std::move(call);
}

// A blank note ends here without a ticket or a request. The text is cleared on success, so a
// failed send keeps it for another try.
QCoro::Task<void> NativeTodayPageModel::sendCorrection() {
    if (m_busy || !m_model || !m_model->mission) co_return;
    const QString note = common::trimmed(m_correction);
    if (note.isEmpty()) co_return;
    const NativeMissionQueueItem item = browsedItem(*m_model->mission);
    const quint64 ticket = m_writes.begin();
    m_actionError.reset();
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_busy),
        [taskId = item.taskId, note] { return NativeAPIClient::correctMission(taskId, note); },
        [this, ticket](NativeTodayModel day) {
            showNewDay(std::move(day), ticket);
            m_correction.clear();
            emit correctionChanged();
        },
        [this](const QString& failure) { m_actionError = failure; });
    co_await std::move(call);
}

// Shared end of a swap and a correction. The sheet closes even for a stale ticket, since the
// service has accepted the request; the day and the card's position change just when the ticket
// may write.
void NativeTodayPageModel::showNewDay(NativeTodayModel day, quint64 ticket) {
    m_notRightOpen = false;
    if (m_writes.mayWrite(ticket)) {
        m_model = std::move(day);
        m_browseIndex = 0;
        m_showingInstructions = false;
        m_writes.wrote(ticket);
    }
}

// Homework upload

void NativeTodayPageModel::importerClosed() {
    // m_fileMission is left set, because homeworkChosen() reads it.
    if (!m_showingFileImporter) return;
    m_showingFileImporter = false;
    notify();
}

void NativeTodayPageModel::importerFailed(const QString& description) {
    m_actionError = description;
    notify();
}

// Needs the mission stored by runPrimary(), otherwise the path is ignored. It is passed as a copy,
// since m_fileMission is reset before the upload coroutine ends.
void NativeTodayPageModel::homeworkChosen(const QString& path) {
    if (!m_fileMission) return;
    uploadHomework(*m_fileMission, path);
}

QCoro::Task<void> NativeTodayPageModel::uploadHomework(NativeMission mission, QString path) {
    if (m_busy) co_return;
    QPointer<NativeWorkspaceNavigation> navigation = m_navigation;
    m_actionError.reset();

    // Refused before anything is sent, work context included.
    const QFileInfo file(path);
    // A file of exactly the limit passes, and a path that does not exist goes on to the upload
    // step. The closing setBusy(false) announces the message.
    if (file.exists() && file.size() > homeworkSizeLimit) {
        setBusy(true);
        m_actionError = QStringLiteral("This file is larger than %1 MB. Choose a smaller file.")
                            .arg(homeworkSizeLimit / (1024 * 1024));
        m_fileMission.reset();
        setBusy(false);
        co_return;
    }

    const auto upload = [this, navigation, mission, path]() -> QCoro::Task<void> {
        const NativeWorkContext context = co_await ensureWorkContext(mission);
        co_await NativeAPIClient::uploadMissionHomework(mission.missionDecisionId, context.id,
                                                        QUrl::fromLocalFile(path));
        // The context the upload used is done with; another mission's stays.
        if (navigation) {
            const auto& active = navigation->activeWorkContext();
            if (active && active->id == context.id) navigation->setActiveWorkContext(std::nullopt);
        }
    };
    // After a success the mission is kept until the reload has ended. A failure drops it at once,
    // so the next try begins at the main button.
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_busy), upload,
        [this] { return thenWhileAlive(this, load(), [this] { m_fileMission.reset(); }); },
        [this](const QString& failure) {
            m_actionError = failure;
            m_fileMission.reset();
        });
    co_await std::move(call);
}

// The card's own switches

void NativeTodayPageModel::showInstructions() {
    m_showingInstructions = true;
    m_expanded = false;
    notify();
}

void NativeTodayPageModel::showFrontFace() {
    m_showingInstructions = false;
    m_expanded = false;
    notify();
}

void NativeTodayPageModel::setExpanded(bool expanded) {
    m_expanded = expanded;
    notify();
}

void NativeTodayPageModel::toggleWhy() {
    m_whyOpen = !m_whyOpen;
    notify();
}

// Each correction starts with an empty note. Other actions write m_actionError too, so an old
// failure would still be set when the sheet opens.
void NativeTodayPageModel::openCorrection() {
    m_correction.clear();
    emit correctionChanged();
    m_actionError.reset();
    m_notRightOpen = true;
    notify();
}

void NativeTodayPageModel::closeCorrection() {
    m_notRightOpen = false;
    notify();
}

// Typing emits correctionChanged() and not changed(), so the page is not rebuilt. The equality
// test ends the round trip when the same text comes back.
void NativeTodayPageModel::setCorrection(const QString& text) {
    if (m_correction == text) return;
    m_correction = text;
    emit correctionChanged();
}

void NativeTodayPageModel::closeCeremony() {
    m_ceremony.reset();
    notify();
}

void NativeTodayPageModel::openNativePath(const QString& path) {
    if (m_navigation) m_navigation->openNativePath(path);
}

void NativeTodayPageModel::openWeb(const QString& path) {
    if (m_onOpenWeb) m_onOpenWeb(path);
}
