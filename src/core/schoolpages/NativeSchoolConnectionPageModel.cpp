/*
 * Works out what the school connection page says and offers from two sources: the status kept on
 * this computer and the snapshot fetched from the service. load() reads the first at once and then
 * fetches the second; the text methods combine them and let the local status decide about the
 * school link. runPrimaryAction() chooses the next step, starts it through the supplied actions
 * and holds the busy flag meanwhile. title(), body() and itemCount() need a snapshot to be present
 * before they are called.
 */
#include "schoolpages/NativeSchoolConnectionPageModel.h"

#include "common/Clock.h"
#include "common/DisplayDate.h"
#include "common/ProfileDate.h"
#include "common/Text.h"
#include "school/SchoolWatcherService.h"
#include "service/NativeAPIClient.h"
#include "service/PageCall.h"

#include <QFuture>
#include <QLocale>
#include <QPointer>
#include <QPromise>
#include <QSysInfo>

#include <qcorofuture.h>

#include <memory>

NativeSchoolConnectionPageModel::NativeSchoolConnectionPageModel(SchoolConnectionActions actions,
                                                                 QObject* parent)
    : QObject(parent), m_actions(std::move(actions)) {
    // The watcher is optional. Its signal is passed on as changed because the problem text is read
    // from the watcher on demand and not copied here.
    if (m_actions.watcher) {
        connect(m_actions.watcher, &SchoolWatcherService::problemChanged, this,
                &NativeSchoolConnectionPageModel::changed);
    }
}

QString NativeSchoolConnectionPageModel::watcherProblem() const {
    return m_actions.watcher ? m_actions.watcher->problem() : QString();
}

// A local status outranks the service: if it says disconnected while the snapshot still says
// "connected", the answer is false. With neither source the answer is false too.
bool NativeSchoolConnectionPageModel::connected() const {
    if (m_localStatus) return m_localStatus->connected;
    return m_snapshot && m_snapshot->state.connection == QLatin1String("connected");
}

// All links must hold at once, and an empty sync error counts as none.
bool NativeSchoolConnectionPageModel::healthy() const {
    if (!m_snapshot) return false;
    const auto& s = m_snapshot->state;
    return connected() && s.macOnline && s.phonePaired && (!s.lastSyncError || s.lastSyncError->isEmpty());
}

// Prefers the school's label, then the platform's. Without a local status it uses the snapshot's
// source, or ends as "SCHOOL PORTAL".
QString NativeSchoolConnectionPageModel::eyebrow() const {
    if (m_localStatus) return m_localStatus->schoolLabel.value_or(m_localStatus->platformLabel).toUpper();
    return schoolRowTitle().toUpper();
}

// The first broken link wins, from the school outwards: with the computer offline and the phone
// unpaired, the computer is named, as pairing comes after it.
QString NativeSchoolConnectionPageModel::title() const {
    const auto& s = m_snapshot->state;
    if (!connected()) return QStringLiteral("Connect your school");
    if (!s.macOnline) return QStringLiteral("Your computer needs attention");
    if (!s.phonePaired) return QStringLiteral("Pair your phone");
    if (s.lastSyncError) return QStringLiteral("School sync needs attention");
    return QStringLiteral("School is connected");
}

// Checks the links in the same order as title(), so the text explains the link that the title
// names. Keep the two in step.
QString NativeSchoolConnectionPageModel::body() const {
    const auto& s = m_snapshot->state;
    if (!connected()) {
        return QStringLiteral(
            "Use the school portal in a normal browser window. Orvanta keeps the session local and "
            "watches for academic updates.");
    }
    if (!s.macOnline) {
        return QStringLiteral(
            "Reconnect the saved school portal on this computer so assignments, messages and "
            "deadlines can sync again.");
    }
    if (!s.phonePaired) {
        return QStringLiteral(
            "The computer's connection is working. Pair Orvanta on your phone to see the same "
            "school context there.");
    }
    if (s.lastSyncError && !s.lastSyncError->isEmpty()) return *s.lastSyncError;
    return QStringLiteral(
        "Assignments, messages, grades, submissions and deadlines can flow into your Orvanta study "
        "context.");
}

qint64 NativeSchoolConnectionPageModel::itemCount() const {
    const auto& c = m_snapshot->state.counts;
    return c.assignment + c.message + c.grade + c.submission + c.deadline;
}

QString NativeSchoolConnectionPageModel::schoolRowTitle() const {
    if (m_localStatus) return m_localStatus->platformLabel;
    if (m_snapshot && m_snapshot->state.source) return *m_snapshot->state.source;
    return QStringLiteral("School portal");
}

QString NativeSchoolConnectionPageModel::schoolRowNote() const {
    if (m_localStatus && m_localStatus->schoolLabel) return *m_localStatus->schoolLabel;
    return QStringLiteral("School connection");
}

QString NativeSchoolConnectionPageModel::computerRowTitle() const {
    // The name as people wrote it, without the spaces a service or a phone may keep around it.
    if (m_snapshot && m_snapshot->state.macName) {
        const QString name = common::trimmed(*m_snapshot->state.macName);
        // A name made of spaces alone is empty after trimming and falls through to the host name.
        if (!name.isEmpty()) return name;
    }
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("This computer") : host;
}

QString NativeSchoolConnectionPageModel::computerRowNote() const {
    if (m_snapshot && m_snapshot->state.lastSeenAt) {
        return QStringLiteral("Last seen ") + profileDateTime(m_snapshot->state.lastSeenAt);
    }
    return QStringLiteral("School bridge device");
}

// Loads the saved connection at each call and caches nothing, so a connection saved or removed
// elsewhere counts at once.
bool NativeSchoolConnectionPageModel::hasSavedConnection() {
    return SchoolPlatformConnection::load().has_value();
}

// The saved connection is asked first, since without one there is nothing to reconnect or open. A
// local reason then outranks the snapshot: "reauth_required" gives reconnect even when the
// computer is online. Without a deciding reason, an online computer gives learning, and an offline
// one or a missing snapshot gives reconnect.
NativeSchoolConnectionPageModel::Action NativeSchoolConnectionPageModel::primaryAction() const {
    if (!hasSavedConnection()) return Action::discovery;
    const QString reason = m_localStatus ? m_localStatus->actionReason : QString();
    if (reason == QLatin1String("reauth_required") || reason == QLatin1String("challenge_paused") ||
        reason == QLatin1String("connector_stale")) {
        return Action::reconnect;
    }
    if (reason == QLatin1String("manual_learning_required")) return Action::learning;
    return m_snapshot && m_snapshot->state.macOnline ? Action::learning : Action::reconnect;
}

QString NativeSchoolConnectionPageModel::primaryActionTitle() const {
    if (m_busy) return QStringLiteral("Working…");
    if (!hasSavedConnection()) return QStringLiteral("Connect school");
    switch (primaryAction()) {
        case Action::discovery:
            return QStringLiteral("Connect school");
        case Action::reconnect:
            return QStringLiteral("Reconnect school");
        case Action::learning: {
            // Learning is reached in two ways, by an unfinished setup or simply by an online
            // computer, and the title tells them apart.
            const bool setup =
                m_localStatus && m_localStatus->actionReason == QLatin1String("manual_learning_required");
            return setup ? QStringLiteral("Finish setup") : QStringLiteral("Open school portal");
        }
    }
    return {};
}

QCoro::Task<void> NativeSchoolConnectionPageModel::load() {
    const QPointer self(this);
    // Lowered before the status is read, so a change reported later in this load is known to need
    // another one.
    m_statusChangedWhileLoading = false;
    // Read before the fetch and outside its callbacks, so the local status is fresh even when the
    // service can't be reached.
    m_localStatus = SchoolPlatformStatus::load();
    auto call = runPageCall(
        this, PageTicket::latest(m_loads), PageBusy::shown(m_loading),
        [] { return NativeAPIClient::dispatchSnapshot(); },
        [this](NativeDispatchSnapshot loaded) {
            m_snapshot = std::move(loaded);
            m_error.reset();
        },
        [this](const QString& failure) { m_error = failure; });
    // The model may be destroyed during this wait, so `self` has to be tested before any member is
    // read.
    co_await std::move(call);
    // Only the last of overlapping loads ends with the flag down, and it alone starts the one more.
    if (self && !m_loading && m_statusChangedWhileLoading) load();
}

// Changes during a load are only noted: three of them still lead to one more load, not three.
void NativeSchoolConnectionPageModel::statusFileChanged() {
    if (m_loading) {
        m_statusChangedWhileLoading = true;
        return;
    }
    load();
}

void NativeSchoolConnectionPageModel::setBusy(bool busy) {
    m_busy = busy;
    emit changed();
}

void NativeSchoolConnectionPageModel::runPrimaryAction() {
    if (m_busy) return;
    // Cleared before setBusy() emits changed, so listeners see the old error gone and the busy
    // state together.
    m_error.reset();
    setBusy(true);
    // The flag is cleared here rather than by the call: a run dropped without ending keeps the page
    // busy, as the run itself would.
    runPageCall(
        this, PageTicket::any(), PageBusy(), [this, action = primaryAction()] { return startAction(action); },
        [this](ActionEnd end) -> QCoro::Task<void> {
            switch (end.kind) {
                case ActionEnd::Kind::atOnce:
                    break;
                case ActionEnd::Kind::runDropped:
                    co_return;
                case ActionEnd::Kind::runEnded: {
                    // The button leaves "Working…" after the reload; a run that ended without a
                    // connection says why once the reload is done.
                    const QPointer self(this);
                    // The reload must come before the reason is stored, because a successful load
                    // clears m_error and would wipe it.
                    auto reload = load();
                    co_await std::move(reload);
                    if (!self) co_return;
                    // An empty reason leaves in place whatever error the reload itself recorded.
                    if (!end.why.isEmpty()) m_error = end.why;
                    break;
                }
            }
            m_busy = false;
        },
        [this](const QString& failure) {
            m_error = failure;
            m_busy = false;
        });
}

QCoro::Task<NativeSchoolConnectionPageModel::ActionEnd> NativeSchoolConnectionPageModel::startAction(
    Action action) {
    switch (action) {
        case Action::discovery: {
            // Every run reports its end, found connection or not. The promise is the callback's alone,
            // so a callback dropped uncalled cancels it and this wait ends too.
            auto ending = std::make_shared<QPromise<void>>();
            // Unset until the callback runs, which tells a run that never reported from one that
            // ended with an empty reason.
            auto why = std::make_shared<std::optional<QString>>();
            QFuture<void> ended = ending->future();
            ending->start();
            m_actions.openDiscovery([ending, why](std::optional<SchoolPlatformConnection>, QString failure) {
                *why = std::move(failure);
                // Finishing comes after the reason is stored, as it lets the waiting code below go
                // on and read it.
                ending->finish();
            });
            co_await ended;
            if (!*why) co_return ActionEnd{ActionEnd::Kind::runDropped, {}};
            co_return ActionEnd{ActionEnd::Kind::runEnded, **why};
        }
        case Action::reconnect:
            // Not waited for, so the button is released at once and the reload follows whenever
            // the callback comes. That may be after the model is gone, hence the guarded pointer.
            m_actions.openReconnect([self = QPointer(this)] {
                if (self) self->load();
            });
            break;
        case Action::learning:
            m_actions.openLearning();
            break;
    }
    co_return ActionEnd{ActionEnd::Kind::atOnce, {}};
}

// Waits for the disconnect to finish before reloading, so that the load doesn't read the status
// while it is still being removed.
QCoro::Task<void> NativeSchoolConnectionPageModel::disconnectSchool() {
    QPointer self(this);
    auto stopping = m_actions.disconnect();
    co_await std::move(stopping);
    if (!self) co_return;
    // Dropped and announced before the reload, so the page stops showing the old local status
    // without waiting for the service.
    m_localStatus.reset();
    emit changed();
    co_await load();
}

// A missing text and one that can't be parsed read the same. A valid date is moved to the clock's
// time zone first: 12:00 UTC shows as 14:00 in a zone two hours ahead.
QString profileDateTime(const std::optional<QString>& text) {
    if (!text) return QStringLiteral("Not synced yet");
    const auto date = common::parseProfileDate(*text);
    if (!date) return QStringLiteral("Not synced yet");
    return common::DisplayDate::dayMonthTime(date->toTimeZone(common::Clock::timeZone()));
}
