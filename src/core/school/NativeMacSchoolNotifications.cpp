/*
 * Polls the service for the school records and posts a desktop notification when their fingerprint
 * differs from the stored one. The switch and the last fingerprint are kept in UserDefaults, while
 * the running monitor is a QObject whose existence alone means "running". Asking for the state or
 * turning the switch on first waits for the desktop's authorization, then starts or cancels the
 * monitor. The monitor alternates a check and a wait until its object is deleted. Other code can
 * run during each await, so the coroutines look again at the switch or the monitor before they act
 * on an answer.
 */
#include "school/NativeMacSchoolNotifications.h"

#include "appcore/KeyStore.h"
#include "common/Clock.h"
#include "common/LogCategories.h"
#include "common/UserDefaults.h"
#include "platform/Notifications.h"
#include "platform/Services.h"
#include "school/WatcherTimers.h"
#include "service/NativeAPIClient.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

using State = NativeMacSchoolNotifications::State;

// The longest the monitor sleeps in one go. Timers stand still while the computer is
// suspended, so the monitor wakes now and then to see on the uptime clock whether a check is due.
constexpr std::chrono::milliseconds wakeStep{15000};

const QString onNote = QStringLiteral("On for this computer");
const QString offNote = QStringLiteral("Off for this computer");
const QString unavailableNote =
    QStringLiteral("Notifications are unavailable \u2014 the desktop has no notification service");
const QString refusedNote = QStringLiteral("Cannot turn on \u2014 the desktop has no notification service");
const QString failedNote = QStringLiteral("Could not enable notifications");

// Returned by reference so that the test setter can replace the pointer in place; it is empty
// until then.
std::shared_ptr<WatcherTimers>& testTimers() {
    static std::shared_ptr<WatcherTimers> timers;
    return timers;
}

// The real timers are made at the first call that finds no test timers, then kept until the
// process ends.
std::shared_ptr<WatcherTimers> timers() {
    if (testTimers()) return testTimers();
    static const std::shared_ptr<WatcherTimers> real = WatcherTimers::real();
    return real;
}

// The running monitor: its task lives as long as this object, and deleting it cancels the task.
QPointer<QObject>& monitorTask() {
    // A QPointer turns null by itself when the object is deleted, including when the application
    // object deletes its children, so it never dangles.
    static QPointer<QObject> task;
    return task;
}

QString switchKey() {
    return QString::fromLatin1(NativeMacSchoolNotifications::enabledKey);
}

QString fingerprintKey() {
    return QString::fromLatin1(NativeMacSchoolNotifications::signatureKey);
}

bool switchOn() {
    // A switch that was never stored counts as off.
    return common::UserDefaults::storedBoolean(switchKey()).value_or(false);
}

void setSwitch(bool on) {
    common::UserDefaults::set(switchKey(), on);
}

QCoro::Task<platform::NotificationAuthorization> authorization() {
    return platform::Services::instance().notifications().authorization();
}

void postSchoolUpdate() {
    platform::Services::instance().notifications().post(
        {QStringLiteral("School update"),
         QStringLiteral("Your school data changed. Open Orvanta to review it."),
         {{QStringLiteral("destination"), QString::fromLatin1(NativeMacSchoolNotifications::destination)}}});
}

QCoro::Task<void> checkForSchoolChanges(QPointer<QObject> monitor) {
    if (!switchOn()) co_return;
    // Without a session nothing is requested and the stored fingerprint stays, so the first check
    // after a new sign-in compares against it.
    if (!KeyStore::loadSessionToken()) co_return;
    std::optional<NativeDispatchSnapshot> snapshot;
    try {
        snapshot = co_await NativeAPIClient::dispatchSnapshot();
    } catch (const std::exception&) {
        qCInfo(common::lcSchool) << "the check for school changes failed; the next one tries again";
        co_return;  // the next check tries again; the student is not told
    }
    // Cancelled while the request ran: the switch may be off and its fingerprint gone.
    if (!monitor || !snapshot->records) co_return;
    const QString fresh = NativeMacSchoolNotifications::signature(*snapshot->records);
    const std::optional<QString> previous = common::UserDefaults::string(fingerprintKey());
    // Stored before posting, so a change whose post fails is not announced twice.
    common::UserDefaults::set(fingerprintKey(), fresh);
    // With no earlier fingerprint this check only sets the baseline. For example, checks that give
    // A, A, B after switching on post nothing, nothing, then one update.
    if (!previous || *previous == fresh) co_return;
    postSchoolUpdate();
}

QCoro::Task<void> waitForNextCheck(QPointer<QObject> monitor) {
    // The deadline is fixed once, so the short sleeps add no drift: 60000 ms are slept in steps of
    // 15000, four in all if each wakes on time. After a suspension longer than the remainder,
    // `left` is zero or negative at the next wake and the check is due at once.
    const qint64 due =
        common::Clock::uptimeMilliseconds() + NativeMacSchoolNotifications::checkInterval.count();
    while (monitor) {
        const qint64 left = due - common::Clock::uptimeMilliseconds();
        if (left <= 0) co_return;
        co_await sleepFor(timers(), std::min(std::chrono::milliseconds(left), wakeStep), monitor);
    }
}

QCoro::Task<void> runMonitor(QPointer<QObject> monitor) {
    while (monitor) {
        co_await checkForSchoolChanges(monitor);
        if (!monitor) co_return;
        co_await waitForNextCheck(monitor);
    }
}

void startMonitor() {
    if (monitorTask()) return;  // at most one monitor runs
    // The application object is the parent, so the monitor is deleted with it at the latest.
    auto* monitor = new QObject(QCoreApplication::instance());
    monitor->setObjectName(QStringLiteral("schoolChangeMonitor"));
    // Stored before the first check is queued, so a second start in between finds it and does
    // nothing. The monitor is also the timer's context object: cancelling before the timer fires
    // drops that first check.
    monitorTask() = monitor;
    // The first check runs as soon as the event loop is free.
    QTimer::singleShot(0, monitor, [monitor] { runMonitor(QPointer<QObject>(monitor)); });
}

}  // namespace

void NativeMacSchoolNotifications::startIfEnabled() {
    if (!switchOn()) return;
    // The lambda captures nothing, so its coroutine needs nothing from the temporary closure once
    // this statement ends. The state is dropped; what counts here is that currentState() starts
    // the monitor.
    []() -> QCoro::Task<void> { (void)co_await currentState(); }();
}

// More than a query: it starts or cancels the monitor to match the desktop's answer, and a denial
// also stores the switch as off. The second look at the switch keeps a late answer from starting a
// monitor that was turned off meanwhile.
QCoro::Task<State> NativeMacSchoolNotifications::currentState() {
    if (!switchOn()) co_return State{false, std::nullopt};
    const platform::NotificationAuthorization answer = co_await authorization();
    if (!switchOn()) co_return State{false, std::nullopt};  // turned off while the desktop answered
    switch (answer) {
        case platform::NotificationAuthorization::authorized:
            startMonitor();
            co_return State{true, onNote};
        case platform::NotificationAuthorization::denied:
            // The fingerprint stays: a later switch-on compares against it.
            setSwitch(false);
            cancelMonitor();
            co_return State{false, unavailableNote};
        // No clear answer: the state is reported as off without a note, but the stored switch
        // stays on, so a later call can start the monitor again.
        case platform::NotificationAuthorization::unknown:
            break;
    }
    cancelMonitor();
    co_return State{false, std::nullopt};
}

// Turning off needs no answer from the desktop and forgets the fingerprint, so the next switch-on
// begins with a new baseline. Turning on stores the switch only once the desktop has authorized
// it.
QCoro::Task<State> NativeMacSchoolNotifications::setEnabled(bool enabled) {
    if (!enabled) {
        setSwitch(false);
        common::UserDefaults::remove(fingerprintKey());
        cancelMonitor();
        co_return State{false, offNote};
    }
    const platform::NotificationAuthorization answer = co_await authorization();
    if (answer == platform::NotificationAuthorization::authorized) {
        setSwitch(true);
        startMonitor();
        co_return State{true, onNote};
    }
    // Unlike an explicit switch-off, a refused switch-on leaves the stored fingerprint alone.
    setSwitch(false);
    cancelMonitor();
    co_return State{false, answer == platform::NotificationAuthorization::denied ? refusedNote : failedNote};
}

// Does nothing when no monitor runs, because deleting a null pointer has no effect. A coroutine
// suspended in a check or a wait holds only a QPointer and ends when it next finds it null.
void NativeMacSchoolNotifications::cancelMonitor() {
    delete monitorTask().data();
    monitorTask().clear();
}

bool NativeMacSchoolNotifications::isMonitoring() {
    return !monitorTask().isNull();
}

// A missing revision counts as 1: source "a", kind "b" and id "7" give "a|b|7|1", the same line as
// an explicit revision 1. Duplicate records keep a line each. An empty list still gives a full
// hash, so going from some records to none counts as a change.
QString NativeMacSchoolNotifications::signature(const std::vector<NativeDispatchRecord>& records) {
    struct Line {
        QString text;
        QList<uint> order;  // code points of the canonical (NFC) form
    };
    std::vector<Line> lines;
    lines.reserve(records.size());
    for (const NativeDispatchRecord& record : records) {
        const QString text = record.source + QLatin1Char('|') + record.kind + QLatin1Char('|') + record.id +
                             QLatin1Char('|') + QString::number(record.revision.value_or(1));
        lines.push_back({text, text.normalized(QString::NormalizationForm_C).toUcs4()});
    }
    // Compares code points, not QString's UTF-16 units, which order characters above U+FFFF
    // differently: U+1F600 sorts after U+FF5E here, but before it by its first surrogate, D83D.
    // The normalized form only decides the order; the hash covers the text as received. Changing
    // either would alter stored fingerprints and could post an update for unchanged records.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.order < b.order; });
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(lines.size()));
    for (const Line& line : lines) texts << line.text;
    return QString::fromLatin1(
        QCryptographicHash::hash(texts.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex());
}

void NativeMacSchoolNotifications::setTimersForTesting(std::shared_ptr<WatcherTimers> timers) {
    testTimers() = std::move(timers);
}
