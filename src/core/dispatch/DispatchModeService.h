#pragma once

#include "dispatch/DispatchModeMessage.h"
#include "dispatch/DispatchNeighbourWatch.h"
#include "dispatch/DispatchPairing.h"
#include "dispatch/DispatchTransport.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class DispatchSleepLock;
class DispatchStatusReporter;

namespace platform {
class NeighbourTable;
class ServiceAdvertiser;
class SleepInhibitor;
}  // namespace platform

// Links this computer with the Orvanta phone app over the local network: it advertises itself,
// lets one phone pair by the six-digit code, obeys the paired phone, keeps the computer from
// idle sleep while the phone or the always-on switch asks for it, and reports its Dispatch
// status to the service. Main thread only. The pieces it owns do the work: DispatchPairing (the
// code and its back-off), DispatchSleepLock, DispatchStatusReporter and the message codec.
class DispatchModeService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY stateChanged)
    Q_PROPERTY(bool isPaired READ isPaired NOTIFY stateChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY stateChanged)
    Q_PROPERTY(bool scrivaneVisible READ scrivaneVisible NOTIFY stateChanged)
    Q_PROPERTY(QString phoneName READ phoneName NOTIFY stateChanged)
    Q_PROPERTY(QString lastEvent READ lastEvent NOTIFY stateChanged)
    Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY stateChanged)
    Q_PROPERTY(bool alwaysOn READ alwaysOn NOTIFY stateChanged)
    Q_PROPERTY(bool neighbourTableFull READ neighbourTableFull NOTIFY stateChanged)

public:
    using PeerId = quint64;

    static constexpr const char* pairingCodeKey = DispatchPairing::codeKey;
    static constexpr const char* alwaysOnKey = "dispatchAlwaysOn";
    static constexpr const char* serviceType = "_orvanta-dsp._tcp";

    static constexpr qint64 firstBackoffMs = DispatchPairing::firstBackoffMs;
    static constexpr qint64 maxBackoffMs = DispatchPairing::maxBackoffMs;
    static constexpr int wrongCodesBeforeNewCode = DispatchPairing::wrongCodesBeforeNewCode;
    // The "offline" report at quit waits at most this long for the service.
    static constexpr int offlineReportWaitMs = 1500;

    // What the service works with; tests hand in their own.
    struct Collaborators {
        platform::ServiceAdvertiser* advertiser = nullptr;  // observed
        platform::SleepInhibitor* inhibitor = nullptr;      // observed
        // Which computer on the link a peer is; none: every peer counts as off the link.
        platform::NeighbourTable* neighbours = nullptr;     // observed
        // How often its overflow counters are read while Dispatch Mode is on.
        int neighbourPollMs = DispatchNeighbourWatch::pollIntervalMs;
        // Where the TLS identity is kept (made there on first use).
        QString identityFolder;
        // What a connection may take before it has paired.
        platform::DispatchTransport::Limits transportLimits;
        // The computer's own name, when the system has one; else the host name is used.
        std::function<QCoro::Task<std::optional<QString>>()> prettyComputerName;

        static Collaborators live();
    };

    using Message = DispatchModeMessage;

    explicit DispatchModeService(Collaborators collaborators = Collaborators::live(),
                                 QObject* parent = nullptr);
    ~DispatchModeService() override;

    static DispatchModeService& shared();

    [[nodiscard]] bool isConnected() const { return m_isConnected; }
    [[nodiscard]] bool isPaired() const { return m_pairedPeer.has_value(); }
    [[nodiscard]] bool isActive() const;
    [[nodiscard]] bool scrivaneVisible() const { return m_scrivaneVisible; }
    [[nodiscard]] QString phoneName() const { return m_phoneName; }
    [[nodiscard]] QString lastEvent() const { return m_lastEvent; }
    [[nodiscard]] QString pairingCode() const { return m_pairing->code(); }
    [[nodiscard]] bool alwaysOn() const { return m_alwaysOn; }
    // What keeps phones from reaching this computer: the port, the certificate or the network
    // announcement; nothing while all is well.
    [[nodiscard]] std::optional<QString> advertiserError() const { return m_advertiserError; }
    // While Dispatch Mode is on: this computer's neighbour table keeps overflowing, so a device
    // it has not seen yet may not reach it (DispatchNeighbourWatch).
    [[nodiscard]] bool neighbourTableFull() const { return m_neighbourWatch->isOverflowing(); }
    // Wrong codes in a row, from every address, since the last right one.
    [[nodiscard]] int wrongCodeCount() const { return m_pairing->wrongCodeCount(); }
    // While the address that sent the latest wrong code waits: when it may try again.
    [[nodiscard]] std::optional<QDateTime> nextPairingAttempt() const { return m_pairing->nextAttempt(); }
    // While codes from many addresses hold every check back: when codes are checked again.
    [[nodiscard]] std::optional<QDateTime> checksResumeAt() const { return m_pairing->checksResumeAt(); }
    // Codes that wait meanwhile, each on its connection, for a check.
    [[nodiscard]] int waitingCodeCount() const { return m_pairing->waitingCount(); }
    // This computer's name as phones and status reports see it.
    [[nodiscard]] QString macName() const { return m_macName; }
    // The pairing link the QR code carries.
    [[nodiscard]] QString pairingPayload() const;
    // The TLS port phones connect to; 0 while not listening.
    [[nodiscard]] quint16 port() const;

    void start();
    // Ends Dispatch Mode; finishes once the "offline" report is answered, or after a short wait.
    QCoro::Task<void> stop();
    void regeneratePairingCode();
    void disconnectPhone();
    void setScrivaneVisible(bool visible);
    // A "state" message to `peer`, or to the paired phone.
    void sendState(std::optional<PeerId> peer = std::nullopt);
    void publishEvent(const QString& title, const QString& detail);
    // Finishes once the system has answered the sleep lock and the phone has been told.
    QCoro::Task<void> setAlwaysOn(bool on);
    // Tells the service this computer's Dispatch status ("online", "offline", "paired", …);
    // the newest status wins (DispatchStatusReporter).
    void publishServerStatus(const QString& action, bool allowKeychainRead);

    // "Orvanta Mac" for an empty name; otherwise trimmed and cut to 63 characters that take at
    // most 63 bytes of UTF-8, as DNS-SD needs.
    [[nodiscard]] static QString peerName(const QString& systemName);

signals:
    void stateChanged();
    // The paired phone asks the app to bring the overlay forward, or to hide it.
    void overlayLaunchRequested();
    void overlayHideRequested();
    // No status report is on its way or waiting.
    void statusReportsSettled();

private:
    enum class LinkFailure { none, certificate, port, announcement };

    void setLinkFailure(LinkFailure failure);
    void advertise();
    void onPeerConnected(PeerId peer, const QString& name);
    void onPeerDisconnected(PeerId peer);
    void onLine(PeerId peer, const QByteArray& json);
    QCoro::Task<void> handle(Message message, PeerId peer);
    void handlePair(const Message& message, PeerId peer);
    // Acts on what the pairing decided: answers, and pairs.
    void applyPairing(const QList<DispatchPairing::Decision>& decisions);
    void applyPairing(PeerId peer, const DispatchPairing::Judgement& judgement);
    void send(const Message& message, std::optional<PeerId> peer = std::nullopt);
    QCoro::Task<void> startDispatch();
    void releaseSleepPrevention();
    void clearPairing();
    // The PHONE row's "No phone connected".
    void forgetPhoneName();
    QCoro::Task<void> adoptPrettyName();

    Collaborators m_collaborators;
    std::unique_ptr<platform::DispatchTransport> m_transport;
    quint16 m_lastPort = 0;

    bool m_isConnected = false;
    bool m_scrivaneVisible = false;
    QString m_phoneName = QStringLiteral("No phone connected");
    QString m_lastEvent = QStringLiteral("No Scrivane event forwarded");
    bool m_alwaysOn = false;
    std::optional<QString> m_advertiserError;
    LinkFailure m_linkFailure = LinkFailure::none;
    QString m_macName;
    bool m_advertising = false;

    std::optional<PeerId> m_pairedPeer;
    // The phone whose name phoneName shows: the paired one, or the one that unpaired itself.
    std::optional<PeerId> m_namedPeer;
    QHash<PeerId, QString> m_peerNames;
    // Peers the transport is closing to make room for a newcomer.
    QSet<PeerId> m_displaced;

    DispatchPairing* m_pairing;                // owned as a child
    std::unique_ptr<DispatchSleepLock> m_sleepLock;
    DispatchStatusReporter* m_reporter;        // owned as a child
    DispatchNeighbourWatch* m_neighbourWatch;  // owned as a child
};
