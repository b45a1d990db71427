/*
 * Runs one device pairing at a time: start() asks the service for a code and then launches poll(),
 * which requests its status until a final one arrives, the time runs out, or a newer start() or
 * stop() supersedes it. Replies land in m_started, m_syncStatus and m_error, and card() derives
 * what to show from those and the clock. m_generation ties the loop to one start, so raising it is
 * how earlier work is cancelled. decide() runs beside the loop and feeds the same setStatus().
 */
#include "profile/NativeDeviceSyncPageModel.h"

#include "common/Clock.h"
#include "common/LogCategories.h"
#include "platform/QrCode.h"
#include "service/NativeAPIClient.h"
#include "service/PageCall.h"

#include <QPointer>

#include <qcorotimer.h>

namespace {

bool isOneOf(const QString& status, std::initializer_list<const char*> values) {
    for (const char* value : values) {
        if (status == QLatin1String(value)) return true;
    }
    return false;
}

}  // namespace

NativeDeviceSyncPageModel::NativeDeviceSyncPageModel(Callbacks callbacks, Timings timings, QObject* parent)
    : QObject(parent), m_callbacks(std::move(callbacks)), m_timings(timings) {
    m_redraw.setInterval(m_timings.redrawIntervalMs);
    connect(&m_redraw, &QTimer::timeout, this, &NativeDeviceSyncPageModel::redrawIfNeeded);
}

NativeDeviceSyncPageModel::~NativeDeviceSyncPageModel() {
    stop();
}

// The order matters: in grant mode "consumed" means success and must be caught before the later
// test that sends it to ended. A claimed code ignores secondsLeft. A status that no test names,
// such as "approved" outside grant mode, shows pairing while secondsLeft is not 0.
NativeDeviceSyncPageModel::Card NativeDeviceSyncPageModel::cardFor(bool grantMode,
                                                                   const std::optional<QString>& status,
                                                                   std::optional<bool> awaitingYourApproval,
                                                                   int secondsLeft) {
    const QString current = status.value_or(QStringLiteral("pending"));
    if (grantMode && isOneOf(current, {"approved", "consumed"})) return Card::done;
    if (current == QLatin1String("claimed") && awaitingYourApproval.value_or(false)) return Card::approval;
    if (current == QLatin1String("claimed")) return Card::scanned;
    if (!isOneOf(current, {"denied", "expired", "consumed"}) && secondsLeft != 0) return Card::pairing;
    return Card::ended;
}

QString NativeDeviceSyncPageModel::spacedCode(const QString& code) {
    QStringList characters;
    for (qsizetype i = 0; i < code.size(); ++i) {
        // A character outside the basic plane takes two UTF-16 units; they stay together, since a
        // space between them would break the character.
        const bool pair = code.at(i).isHighSurrogate() && i + 1 < code.size();
        characters.append(code.mid(i, pair ? 2 : 1));
        if (pair) ++i;
    }
    return characters.join(u' ');
}

QString NativeDeviceSyncPageModel::countdownText(int secondsLeft) {
    // 125 seconds gives 125 / 60 = 2 and 125 % 60 = 5, padded to "2:05".
    return QStringLiteral("Expires in %1:%2")
        .arg(secondsLeft / 60)
        .arg(secondsLeft % 60, 2, 10, QLatin1Char('0'));
}

QImage NativeDeviceSyncPageModel::qrImage(const QString& text) {
    return platform::QrCode::encode(text.toUtf8()).toImage(8);
}

bool NativeDeviceSyncPageModel::grantMode() const {
    return m_started && m_started->mode == QLatin1String("grant");
}

NativeDeviceSyncPageModel::Card NativeDeviceSyncPageModel::card() const {
    if (m_error) return Card::error;
    if (!m_started) return Card::progress;
    return cardFor(grantMode(), m_syncStatus ? std::optional<QString>(m_syncStatus->status) : std::nullopt,
                   m_syncStatus ? m_syncStatus->awaitingYourApproval : std::nullopt, secondsLeft());
}

int NativeDeviceSyncPageModel::secondsLeft() const {
    if (!m_started) return 0;
    const qint64 remainingMs =
        m_frozenMs ? *m_frozenMs : m_deadlineMs - common::Clock::monotonicMilliseconds();
    // Rounding up turns even 1 ms into a full second, so 0 appears only once the deadline is
    // reached. poll() and cardFor() both read 0 as run out.
    if (remainingMs <= 0) return 0;
    // 600 s on a fresh code reads 10:00, not 9:59.
    return int((remainingMs + 999) / 1000);
}

QString NativeDeviceSyncPageModel::deviceLabel(const QString& fallback) const {
    if (m_syncStatus && m_syncStatus->otherDevice) return m_syncStatus->otherDevice->label;
    return fallback;
}

QString NativeDeviceSyncPageModel::headingTitle() const {
    return grantMode() ? QStringLiteral("Add your phone") : QStringLiteral("Continue from your phone");
}

bool NativeDeviceSyncPageModel::runsCountdown(const std::optional<NativeSyncStatus>& status) {
    return !status || status->status == QLatin1String("pending");
}

// Stops the clock when a code leaves "pending" and resumes it if the code returns there, so time
// spent claimed is not charged. With a deadline of 600000 and a claim at 480000, 120000 ms are
// frozen; back to pending at 500000, the deadline becomes 620000. The old status must be examined
// before it is replaced.
void NativeDeviceSyncPageModel::setStatus(NativeSyncStatus status) {
    const bool wasRunning = runsCountdown(m_syncStatus);
    m_syncStatus = std::move(status);
    const bool runs = runsCountdown(m_syncStatus);
    const qint64 now = common::Clock::monotonicMilliseconds();
    if (wasRunning && !runs) {
        m_frozenMs = qMax<qint64>(0, m_deadlineMs - now);
    } else if (!wasRunning && runs && m_frozenMs) {
        m_deadlineMs = now + *m_frozenMs;
        m_frozenMs.reset();
    }
}

// The timer ticks several times a second, but changed() goes out only when the whole-second figure
// differs.
void NativeDeviceSyncPageModel::redrawIfNeeded() {
    const int seconds = secondsLeft();
    if (seconds != m_shownSeconds) {
        m_shownSeconds = seconds;
        emit changed();
    }
}

void NativeDeviceSyncPageModel::stop() {
    // Nothing is interrupted here: poll() sees the new generation at its next check and returns.
    // The code and its last status stay, so card() can still describe them.
    ++m_generation;
    m_polling = false;
    m_redraw.stop();
}

QCoro::Task<void> NativeDeviceSyncPageModel::start() {
    QPointer<NativeDeviceSyncPageModel> self(this);
    stop();
    // Read after stop(), which raises the counter; a value read earlier would make this start look
    // superseded at once.
    const quint64 generation = m_generation;
    m_started.reset();
    m_syncStatus.reset();
    // secondsLeft() prefers the frozen time, so a leftover value would hide the new code's
    // countdown.
    m_frozenMs.reset();
    m_error.reset();
    std::optional<NativeSyncStarted> began;
    auto call = runPageCall(
        this, sameGeneration(generation), PageBusy::shown(m_isStarting),
        [] { return NativeAPIClient::startDeviceSync(); },
        [this, &began](NativeSyncStarted started) {
            // Copied here because the reply is moved into `began` below, which carries it past the
            // await to poll().
            m_started = started;
            // A negative lifetime counts as 0, so such a code has already run out; 600 seconds
            // become 600000 ms from now.
            m_deadlineMs =
                common::Clock::monotonicMilliseconds() + qMax<qint64>(0, started.expiresInSeconds) * 1000;
            m_shownSeconds = secondsLeft();
            m_redraw.start();
            began = std::move(started);
        },
        [this](const QString& failure) { m_error = failure; });
    co_await std::move(call);
    // `self` is tested first because the model may have been destroyed during the await, and
    // m_generation is a member.
    if (!self || !began || generation != m_generation) co_return;
    // Not awaited: a QCoro task starts running when called, so start() finishes while the loop
    // carries on alone.
    poll(generation, *began);
}

PageTicket NativeDeviceSyncPageModel::sameGeneration(quint64 generation) {
    return PageTicket::onlyWhile([this, generation] { return generation == m_generation; });
}

QCoro::Task<void> NativeDeviceSyncPageModel::poll(quint64 generation, NativeSyncStarted started) {
    QPointer<NativeDeviceSyncPageModel> self(this);
    const auto current = [&] { return self && generation == m_generation; };
    // The page may close on the sign-in's announcement: the session is handed over all the same.
    const auto onSessionEstablished = m_callbacks.onSessionEstablished;
    m_polling = true;
    while (true) {
        // The wait comes before each request, the first included, and starts only after the
        // previous call has finished, so this loop's requests do not overlap.
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(m_timings.pollIntervalMs);
        co_await pause;
        if (!current()) co_return;

        // A status that ends the sync: the session to hand over, if any.
        bool ended = false;
        std::optional<QString> session;
        auto call = runPageCall(
            this, sameGeneration(generation), PageBusy(),
            [started] { return NativeAPIClient::pollDeviceSync(started); },
            [this, &ended, &session](NativeSyncStatus status) {
                setStatus(std::move(status));
                const QString& value = m_syncStatus->status;
                if (value == QLatin1String("signed_in")) {
                    const QString token = m_syncStatus->sessionToken.value_or(QString());
                    // Without a token there is no session to hand over: the sync still ends, and
                    // the error outranks every other card.
                    if (token.isEmpty()) {
                        m_error = QStringLiteral(
                            "The phone approved this computer, but its sign-in session could not be read. "
                            "Start a new sync.");
                    } else {
                        session = token;
                    }
                    ended = true;
                } else {
                    ended = isOneOf(value, {"denied", "expired", "consumed"});
                }
                if (ended) {
                    m_polling = false;
                    m_redraw.stop();
                }
            },
            // A failed status request is dropped; the next cycle asks again.
            [](const QString&) { qCInfo(common::lcProfile) << "a device sync status request failed"; });
        co_await std::move(call);
        // Tested before current(), since the model may be gone by now; this branch touches only
        // locals, so the session still gets delivered.
        if (ended) {
            if (session && onSessionEstablished) onSessionEstablished(*session);
            co_return;
        }
        if (!current()) co_return;
        // The local clock ends an unclaimed code even if the service has not reported it expired.
        // A claimed one has its time frozen and goes on being polled.
        if (secondsLeft() == 0 && runsCountdown(m_syncStatus)) {
            m_polling = false;
            m_redraw.stop();
            emit changed();
            co_return;
        }
    }
}

QCoro::Task<void> NativeDeviceSyncPageModel::decide(bool approve) {
    // A second decision is ignored while one is under way, and so is any decision before a code
    // exists.
    if (!m_started || m_isDeciding) co_return;
    const NativeSyncStarted started = *m_started;
    m_error.reset();
    // A decision about an older code says nothing about the one shown now.
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_isDeciding),
        [started, approve] { return NativeAPIClient::decideDeviceSync(started, approve); },
        [this, started](NativeSyncStatus status) {
            // This call is not bound to m_generation, so comparing the code it was sent for with
            // the current one does the filtering.
            if (m_started == started) setStatus(std::move(status));
        },
        [this, started](const QString& failure) {
            if (m_started == started) m_error = failure;
        });
    co_await std::move(call);
}

void NativeDeviceSyncPageModel::returnToApp() {
    if (m_callbacks.onReturnToApp) m_callbacks.onReturnToApp();
}
