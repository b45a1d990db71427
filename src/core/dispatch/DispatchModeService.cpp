/*
 * Runs the phone link: it listens, announces the computer on the network, pairs one phone, carries
 * out its commands and keeps the computer awake. Lines from the transport pass through onLine and
 * handle; a pairing attempt goes to m_pairing, and its decisions return through applyPairing,
 * where a peer becomes the paired one. The paired peer and the always-on setting together decide
 * when the sleep lock may go. Changes are signalled with stateChanged for the window and sent to
 * the phone with sendState. Listening must come before announcing, because the announcement
 * carries the port.
 */
#include "dispatch/DispatchModeService.h"

#include "appcore/KeyStore.h"
#include "common/Characters.h"
#include "common/Text.h"
#include "common/UserDefaults.h"
#include "dispatch/DispatchSleepLock.h"
#include "dispatch/DispatchStatusReporter.h"
#include "dispatch/DispatchTransport.h"
#include "platform/ComputerName.h"
#include "platform/ServiceAdvertiser.h"
#include "platform/Services.h"

#include <qcorosignal.h>

#include <QDir>
#include <QStandardPaths>
#include <QUrl>

using common::UserDefaults;

namespace {

const QString pairPrefix = QStringLiteral("orvanta-dispatch://pair?code=");
const QString advertiseFailure = QStringLiteral(
    "Couldn't make this computer visible to phones. Check that the Avahi daemon (avahi-daemon) is running "
    "and that your firewall allows local network connections to this app.");
const QString portFailure = QStringLiteral(
    "Couldn't open a network port for phones. Check that no security policy keeps this app from accepting "
    "local network connections, then open this window again.");
const QString certificateFailure = QStringLiteral(
    "Couldn't prepare the secure connection for phones: this computer's certificate could not be made or "
    "read in %1. Check that this folder can be written, then open this window again.");

}  // namespace

// Creation.

DispatchModeService::Collaborators DispatchModeService::Collaborators::live() {
    Collaborators c;
    c.advertiser = &platform::Services::instance().serviceAdvertiser();
    c.inhibitor = &platform::Services::instance().sleepInhibitor();
    c.neighbours = &platform::Services::instance().neighbourTable();
    c.identityFolder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/dispatch");
    c.prettyComputerName = [] { return platform::prettyComputerName(); };
    return c;
}

// Made on first use and never deleted, so the destructor does not run for this instance; stop()
// brings the link to its orderly end.
DispatchModeService& DispatchModeService::shared() {
    static auto* service = new DispatchModeService();
    return *service;
}

// The transport, sleep lock and neighbour watch are built from m_collaborators, so it must be
// initialised before them. That order follows the declarations in the class, not this list. The
// reporter gets a function instead of a name, so it reads a name that is adopted later without
// being told.
DispatchModeService::DispatchModeService(Collaborators collaborators, QObject* parent)
    : QObject(parent),
      m_collaborators(std::move(collaborators)),
      m_transport(std::make_unique<platform::DispatchTransport>(
          m_collaborators.identityFolder, m_collaborators.transportLimits, m_collaborators.neighbours)),
      m_pairing(new DispatchPairing(this)),
      m_sleepLock(std::make_unique<DispatchSleepLock>(m_collaborators.inhibitor)),
      m_reporter(new DispatchStatusReporter([this] { return m_macName; }, this)),
      m_neighbourWatch(
          new DispatchNeighbourWatch(m_collaborators.neighbours, m_collaborators.neighbourPollMs, this)) {
    // The host name is at hand at once and serves until adoptPrettyName has its answer.
    m_macName = peerName(platform::hostName());

    m_alwaysOn = UserDefaults::storedBoolean(QString::fromLatin1(alwaysOnKey)).value_or(false);

    connect(m_transport.get(), &platform::DispatchTransport::peerConnected, this,
            &DispatchModeService::onPeerConnected);
    connect(m_transport.get(), &platform::DispatchTransport::peerDisconnected, this,
            &DispatchModeService::onPeerDisconnected);
    connect(m_transport.get(), &platform::DispatchTransport::peerDisplaced, this,
            [this](PeerId peer) { m_displaced.insert(peer); });
    connect(m_transport.get(), &platform::DispatchTransport::lineReceived, this,
            &DispatchModeService::onLine);
    if (m_collaborators.advertiser) {
        connect(m_collaborators.advertiser, &platform::ServiceAdvertiser::failed, this, [this] {
            // Failures count only while this service is announcing, so one that arrives after
            // stop() puts no error in the window.
            if (!m_advertising) return;
            setLinkFailure(LinkFailure::announcement);
            emit stateChanged();
        });
        // The daemon came back and the network knows the computer again.
        connect(m_collaborators.advertiser, &platform::ServiceAdvertiser::established, this, [this] {
            // Clears only an announcement error. A port or certificate error has another cause and
            // must stay visible.
            if (m_linkFailure != LinkFailure::announcement) return;
            setLinkFailure(LinkFailure::none);
            emit stateChanged();
        });
    }
    connect(m_pairing, &DispatchPairing::backoffEnded, this, &DispatchModeService::stateChanged);
    // Codes that had to wait are judged against the phone that is paired now, not the one paired
    // when they were sent.
    connect(m_pairing, &DispatchPairing::checksDue, this,
            [this] { applyPairing(m_pairing->checkWaiting(m_pairedPeer)); });
    connect(m_sleepLock.get(), &DispatchSleepLock::activeChanged, this, &DispatchModeService::stateChanged);
    connect(m_reporter, &DispatchStatusReporter::settled, this, &DispatchModeService::statusReportsSettled);
    connect(m_neighbourWatch, &DispatchNeighbourWatch::overflowingChanged, this, &DispatchModeService::stateChanged);
    if (m_collaborators.prettyComputerName) adoptPrettyName();
}

DispatchModeService::~DispatchModeService() {
    // The link's last goodbyes must not reach a half-destroyed service.
    m_transport->disconnect(this);
    m_transport.reset();
    m_sleepLock.reset();
    // The advertiser is borrowed, not owned, and would go on announcing without this. After stop()
    // the flag is false and nothing is left to withdraw.
    if (m_advertising && m_collaborators.advertiser) m_collaborators.advertiser->stop();
}

QString DispatchModeService::peerName(const QString& systemName) {
    // This first cut counts characters, the loop below counts UTF-8 bytes. A name of 40 times "é"
    // passes the first with 80 bytes and is then shortened to 31 characters, which are 62 bytes.
    QString name = common::characterPrefix(common::trimmed(systemName), 63);
    // DNS-SD names are at most 63 bytes; drop whole characters from the end until it fits.
    while (name.toUtf8().size() > 63) {
        name = common::characterPrefix(name, common::characterCount(name) - 1);
    }
    // The cut can end right after a space, so the name is trimmed once more.
    name = common::trimmed(name);
    return name.isEmpty() ? QStringLiteral("Orvanta Mac") : name;
}

// The service may be destroyed while the name is being fetched, so after the wait the guard is
// tested before any member is touched. No answer or a blank one keeps the host name.
QCoro::Task<void> DispatchModeService::adoptPrettyName() {
    QPointer<DispatchModeService> self(this);
    const std::optional<QString> pretty = co_await m_collaborators.prettyComputerName();
    if (!self || !pretty || common::trimmed(*pretty).isEmpty()) co_return;
    const QString name = peerName(*pretty);
    // An unchanged name ends here, which spares a running announcement a restart.
    if (name == m_macName) co_return;
    m_macName = name;
    // Normally known long before anyone starts Dispatch Mode; a late answer re-advertises.
    if (m_advertising) advertise();
}

QString DispatchModeService::pairingPayload() const {
    QUrl url;
    url.setScheme(QStringLiteral("orvanta-dispatch"));
    url.setHost(QStringLiteral("pair"));
    url.setQuery(QStringLiteral("code=") + QString::fromLatin1(QUrl::toPercentEncoding(pairingCode())));
    const QString text = url.toString(QUrl::FullyEncoded);
    // Should the URL come out invalid or empty, the same text is put together by hand, so the
    // result is never empty.
    return url.isValid() && !text.isEmpty() ? text : pairPrefix + pairingCode();
}

bool DispatchModeService::isActive() const {
    return m_sleepLock->isActive();
}

// Zero stands for "not listening", so callers need no second question.
quint16 DispatchModeService::port() const {
    return m_transport->isListening() ? m_transport->port() : 0;
}

// Lifecycle.

void DispatchModeService::setLinkFailure(LinkFailure failure) {
    // The kind and its text are set together so they cannot disagree; the kind is what later tells
    // whether a restored announcement may clear the error. Signalling stateChanged is left to the
    // caller.
    m_linkFailure = failure;
    switch (failure) {
    case LinkFailure::none: m_advertiserError.reset(); break;
    case LinkFailure::certificate:
        m_advertiserError = certificateFailure.arg(QDir::toNativeSeparators(m_collaborators.identityFolder));
        break;
    case LinkFailure::port: m_advertiserError = portFailure; break;
    case LinkFailure::announcement: m_advertiserError = advertiseFailure; break;
    }
}

void DispatchModeService::start() {
    // Each start is a fresh try, so an error from an earlier one must not outlive it.
    setLinkFailure(LinkFailure::none);
    // A restart first asks for the port it had before and falls back to 0 when that one cannot be
    // opened. If m_lastPort is 0, the first call already asked for that and is not repeated.
    if (!m_transport->listen(m_lastPort) && !(m_lastPort != 0 && m_transport->listen(0))) {
        setLinkFailure(m_transport->failure() == platform::DispatchTransport::Failure::identity
                           ? LinkFailure::certificate
                           : LinkFailure::port);
    } else {
        m_lastPort = m_transport->port();
        advertise();
    }
    // From here on everything also runs when listening failed: the window needs its state, and
    // always-on keeps the computer awake without any phone.
    m_neighbourWatch->start();
    emit stateChanged();
    publishServerStatus(QStringLiteral("online"), true);
    if (m_alwaysOn) startDispatch();
}

void DispatchModeService::advertise() {
    if (!m_collaborators.advertiser) return;
    // Set before the call, because a failure signalled from within start() would otherwise be
    // ignored.
    m_advertising = true;
    m_collaborators.advertiser->start(platform::ServiceAdvertisement{
        m_macName, QString::fromLatin1(serviceType), m_transport->port(), {QByteArrayLiteral("version=1")}});
}

QCoro::Task<void> DispatchModeService::stop() {
    // Slots of stateChanged run inside this function and could delete the service, so the last
    // step tests this guard.
    QPointer<DispatchModeService> self(this);
    // Released even with always-on set. The setting itself is kept, and the next start() takes the
    // lock again.
    releaseSleepPrevention();
    m_advertising = false;
    if (m_collaborators.advertiser) m_collaborators.advertiser->stop();
    // Not behind a report the service is slow to answer: the quit would end before it left.
    m_reporter->publishAtOnce(QStringLiteral("offline"));
    // Forgotten before the connections close, so their ends report no "unpaired".
    clearPairing();
    m_transport->close();
    m_neighbourWatch->stop();
    m_peerNames.clear();
    m_isConnected = false;
    forgetPhoneName();
    emit stateChanged();
    // Still on its way after the wait: it goes on as every other report does.
    if (self && m_reporter->isReporting()) {
        // Ends with the signal or after offlineReportWaitMs, whichever comes first. With no report
        // under way there is no wait at all.
        co_await qCoro(this, &DispatchModeService::statusReportsSettled,
                       std::chrono::milliseconds(offlineReportWaitMs));
    }
}

void DispatchModeService::regeneratePairingCode() {
    // Copied before clearPairing empties it: the phone stays connected and must still be told that
    // it is no longer paired.
    const std::optional<PeerId> formerPeer = m_pairedPeer;
    // While always-on is set the computer stays awake: the switch never shows on while it may sleep.
    if (!m_alwaysOn) releaseSleepPrevention();
    clearPairing();
    m_pairing->startOver();
    emit stateChanged();
    if (formerPeer) sendState(formerPeer);
}

void DispatchModeService::disconnectPhone() {
    // A phone that is connected but not paired can be dropped too; with neither there is nothing
    // to do or report.
    if (!m_pairedPeer && !m_isConnected) return;
    if (!m_alwaysOn) releaseSleepPrevention();
    // Must come before disconnectAll. The closing connections then find no paired peer, so
    // "unpaired" is reported once, by the last line here, and not again by onPeerDisconnected.
    clearPairing();
    forgetPhoneName();
    m_transport->disconnectAll();
    m_peerNames.clear();
    m_isConnected = false;
    emit stateChanged();
    publishServerStatus(QStringLiteral("unpaired"), true);
}

// Withdraws the transport's trust while the peer is still known, then forgets it. The connection,
// the phone's name and the sleep lock are left to the caller, since each caller treats them
// differently.
void DispatchModeService::clearPairing() {
    if (m_pairedPeer) m_transport->setTrusted(*m_pairedPeer, false);
    m_pairedPeer.reset();
}

void DispatchModeService::setScrivaneVisible(bool visible) {
    // An unchanged value sends nothing, so repeated calls cause no extra messages.
    if (visible == m_scrivaneVisible) return;
    m_scrivaneVisible = visible;
    emit stateChanged();
    sendState();
}

// Sleep prevention.

QCoro::Task<void> DispatchModeService::setAlwaysOn(bool on) {
    // The setting is stored before any waiting, so callers that drop the task still read the new
    // value at once. When turning on, the lock is awaited so that the state sent at the end tells
    // whether it is really held.
    if (on == m_alwaysOn) co_return;
    m_alwaysOn = on;
    UserDefaults::set(QString::fromLatin1(alwaysOnKey), on);
    emit stateChanged();
    if (on) {
        QPointer<DispatchModeService> self(this);
        co_await startDispatch();
        if (!self) co_return;
    } else if (!m_pairedPeer) {
        // Reached only with no phone paired. Otherwise the lock is kept for that phone and goes
        // later, for instance when it sends "stop" or leaves.
        releaseSleepPrevention();
    }
    sendState();
}

QCoro::Task<void> DispatchModeService::startDispatch() {
    co_await m_sleepLock->acquire();
}

void DispatchModeService::releaseSleepPrevention() {
    m_sleepLock->release();
}

// Status reports.

void DispatchModeService::publishServerStatus(const QString& action, bool allowKeychainRead) {
    m_reporter->publish(action, allowKeychainRead);
}

// The phone link.

void DispatchModeService::onPeerConnected(PeerId peer, const QString& name) {
    // The name is kept for each connected peer, because it is needed only later, if that peer's
    // code is accepted.
    m_peerNames.insert(peer, name);
    if (!m_isConnected) {
        m_isConnected = true;
        emit stateChanged();
    }
}

void DispatchModeService::onPeerDisconnected(PeerId peer) {
    m_peerNames.remove(peer);
    using Departure = DispatchPairing::Departure;
    // Removing the peer from the set tells whether it was marked as displaced and clears the mark
    // in the same step. The mark must therefore be set before the disconnect is signalled.
    m_pairing->forget(peer, m_displaced.remove(peer) ? Departure::displaced : Departure::left);
    // Asked of the transport instead of simply set to false, since other phones may still be
    // connected.
    m_isConnected = !m_transport->peers().isEmpty();
    // The name stays after a phone's own unpair only while that phone is still there.
    if (m_namedPeer == peer) forgetPhoneName();
    if (m_pairedPeer == peer) {
        // The connection is already gone, so there is no trust to withdraw and clearPairing is not
        // needed.
        m_pairedPeer.reset();
        if (!m_alwaysOn) releaseSleepPrevention();
        emit stateChanged();
        publishServerStatus(QStringLiteral("unpaired"), true);
        return;
    }
    emit stateChanged();
}

void DispatchModeService::forgetPhoneName() {
    m_phoneName = QStringLiteral("No phone connected");
    m_namedPeer.reset();
}

void DispatchModeService::onLine(PeerId peer, const QByteArray& json) {
    std::optional<Message> message = Message::decode(json);
    if (!message) return;  // not a message: dropped without a reply
    // Only "pair" counts from anyone but the paired phone: no task for the rest.
    if (message->type != QLatin1String("pair") && m_pairedPeer != peer) return;
    handle(std::move(*message), peer);
}

// The message is taken by value because the coroutine may go on after its caller has returned. The
// reference to its type points into that copy and stays valid across the wait.
QCoro::Task<void> DispatchModeService::handle(Message message, PeerId peer) {
    QPointer<DispatchModeService> self(this);
    const QString& type = message.type;
    if (type == QLatin1String("pair")) {
        handlePair(message, peer);
        co_return;
    }
    // Every other command counts only from the paired phone.
    if (m_pairedPeer != peer) co_return;
    if (type == QLatin1String("start")) {
        co_await startDispatch();
        // Sent after the wait, so the phone learns whether the lock was obtained and not merely
        // that it asked.
        if (self) sendState();
    } else if (type == QLatin1String("stop")) {
        if (!m_alwaysOn) releaseSleepPrevention();
        sendState();
    } else if (type == QLatin1String("scrivane_show")) {
        // The request is signalled even if the flag already says visible; setScrivaneVisible then
        // does nothing more.
        emit overlayLaunchRequested();
        setScrivaneVisible(true);
    } else if (type == QLatin1String("scrivane_hide")) {
        emit overlayHideRequested();
        setScrivaneVisible(false);
    } else if (type == QLatin1String("status")) {
        sendState(peer);
    } else if (type == QLatin1String("unpair")) {
        // The phone stays connected after this, so it gets a last state with paired = false. It
        // must be addressed by name of its peer, because clearPairing has removed the default
        // receiver. A type that matches no branch is dropped without a reply.
        if (!m_alwaysOn) releaseSleepPrevention();
        clearPairing();
        emit stateChanged();
        publishServerStatus(QStringLiteral("unpaired"), true);
        sendState(peer);
    }
}

void DispatchModeService::handlePair(const Message& message, PeerId peer) {
    // Taken before judging, so the comparison at the end notices a queue that grew or shrank. A
    // code that is only put in the queue may bring no decision, and nothing else would then signal
    // the change.
    const int waiting = m_pairing->waitingCount();
    applyPairing(m_pairing->judge(
        {peer, m_transport->sourceOf(peer), message.code, m_transport->groupOf(peer)},
        m_pairedPeer));
    // A code that waits for its check keeps its connection until its answer.
    if (m_pairing->isWaiting(peer)) m_transport->holdForAnswer(peer, true);
    if (m_pairing->waitingCount() != waiting) emit stateChanged();
}

void DispatchModeService::applyPairing(const QList<DispatchPairing::Decision>& decisions) {
    for (const DispatchPairing::Decision& decision : decisions) applyPairing(decision.peer, decision.judgement);
}

void DispatchModeService::applyPairing(PeerId peer, const DispatchPairing::Judgement& judgement) {
    // A code that waited has its answer: the connection's time runs on.
    m_transport->holdForAnswer(peer, false);
    // Refusals answer with "pair_result" and leave the connection open, so the phone can try
    // again. An accepted phone gets no such message; it receives a "state" with paired = true.
    const auto refuse = [this, peer](const QString& reason) {
        Message answer;
        answer.type = QStringLiteral("pair_result");
        answer.detail = reason;
        answer.paired = false;
        send(answer, peer);
    };
    switch (judgement.verdict) {
    case DispatchPairing::Verdict::alreadyPaired:
        refuse(QStringLiteral("This Mac is already paired. Unpair it before connecting another phone."));
        return;
    case DispatchPairing::Verdict::tooSoon:
        refuse(QStringLiteral("Too many wrong codes. Wait a moment, then try again."));
        return;
    case DispatchPairing::Verdict::wrongCode:
        // The panel shows the run and when that address may try again; after every hundredth
        // wrong code in a row, a new code (a paired phone stays paired).
        emit stateChanged();
        refuse(QStringLiteral("Pairing code did not match."));
        return;
    case DispatchPairing::Verdict::paired:
        break;
    }
    // A code that waited for its check: the connection may have gone meanwhile.
    if (!m_transport->isConnected(peer)) return;
    // The peer is set before sendState below, which reads the pairing for its paired field. Trust
    // and name follow from the same peer, with "Phone" for one whose name is not on record.
    m_pairedPeer = peer;
    m_transport->setTrusted(peer, true);
    m_phoneName = m_peerNames.value(peer, QStringLiteral("Phone"));
    m_namedPeer = peer;
    // A phone that has just paired has evidently reached this computer, so an older link error no
    // longer applies.
    setLinkFailure(LinkFailure::none);
    emit stateChanged();
    sendState(peer);
    publishServerStatus(QStringLiteral("paired"), true);
}

void DispatchModeService::sendState(std::optional<PeerId> peer) {
    Message state;
    state.type = QStringLiteral("state");
    state.active = isActive();
    state.paired = isPaired();
    state.lastEvent = m_lastEvent;
    state.scrivaneVisible = m_scrivaneVisible;
    send(state, peer);
}

void DispatchModeService::send(const Message& message, std::optional<PeerId> peer) {
    // A given peer wins over the paired one, which lets replies reach a phone that is no longer
    // paired. With neither, or when the connection has gone, the message is dropped and not
    // queued.
    const std::optional<PeerId> target = peer ? peer : m_pairedPeer;
    if (!target || !m_transport->isConnected(*target)) return;
    (void)m_transport->send(*target, message.encode());
}

void DispatchModeService::publishEvent(const QString& title, const QString& detail) {
    // Events reach the phone only while it is paired and the computer is held awake; others are
    // dropped and leave m_lastEvent as it was.
    if (!isActive() || !m_pairedPeer) return;
    // Trimmed before the cut, so leading spaces do not use up the limit: of a title of 100
    // characters the first 80 are sent.
    const QString shortTitle = common::characterPrefix(common::trimmed(title), 80);
    const QString shortDetail = common::characterPrefix(common::trimmed(detail), 240);
    // A blank title drops the event even if it has a detail.
    if (shortTitle.isEmpty()) return;
    m_lastEvent = shortTitle;
    emit stateChanged();
    Message event;
    event.type = QStringLiteral("event");
    event.title = shortTitle;
    event.detail = shortDetail;
    // Both flags can be written as true because the test at the top lets nothing else through.
    event.active = true;
    event.paired = true;
    event.lastEvent = shortTitle;
    send(event);
}
