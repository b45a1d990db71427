#pragma once

#include "platform/DispatchTransport.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class QTimer;

namespace platform {
class ServiceAdvertiser;
class SleepInhibitor;
}  // namespace platform

// Links this computer with the Orvanta phone app over the local network: it advertises itself,
// lets one phone pair by the six-digit code, obeys the paired phone, keeps the computer from
// idle sleep while the phone or the always-on switch asks for it, and reports its Dispatch
// status to the service. Main thread only.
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

public:
    using PeerId = quint64;

    static constexpr const char* pairingCodeKey = "dispatchPairingCode";
    static constexpr const char* alwaysOnKey = "dispatchAlwaysOn";
    static constexpr const char* serviceType = "_orvanta-dsp._tcp";

    // Pairing cannot be guessed: after the n-th wrong code in a row no code is looked at for
    // min(2^(n-1), 60) seconds, whoever sends it, and every fifth wrong code in a row draws a
    // new code. Only a right code ends the run.
    static constexpr qint64 firstBackoffMs = 1000;
    static constexpr qint64 maxBackoffMs = 60'000;
    static constexpr int wrongCodesBeforeNewCode = 5;
    // The "offline" report at quit waits at most this long for the service.
    static constexpr int offlineReportWaitMs = 1500;

    // What the service works with; tests hand in their own.
    struct Collaborators {
        platform::ServiceAdvertiser* advertiser = nullptr;  // observed
        platform::SleepInhibitor* inhibitor = nullptr;      // observed
        // Where the TLS identity is kept (made there on first use).
        QString identityFolder;
        // What a connection may take before it has paired.
        platform::DispatchTransport::Limits transportLimits;
        // The computer's own name, when the system has one; else the host name is used.
        std::function<QCoro::Task<std::optional<QString>>()> prettyComputerName;

        static Collaborators live();
    };

    // A message in either direction; absent fields stay out of the JSON.
    struct Message {
        QString type;
        std::optional<QString> code;
        std::optional<QString> title;
        std::optional<QString> detail;
        std::optional<bool> active;
        std::optional<bool> paired;
        std::optional<QString> lastEvent;
        std::optional<bool> scrivaneVisible;

        // Nothing when the bytes are no JSON object, `type` is no string, or a known field has
        // the wrong type (null reads as absent).
        [[nodiscard]] static std::optional<Message> decode(const QByteArray& json);
        [[nodiscard]] QJsonObject toJson() const;
    };

    explicit DispatchModeService(Collaborators collaborators = Collaborators::live(),
                                 QObject* parent = nullptr);
    ~DispatchModeService() override;

    static DispatchModeService& shared();

    [[nodiscard]] bool isConnected() const { return m_isConnected; }
    [[nodiscard]] bool isPaired() const { return m_pairedPeer.has_value(); }
    [[nodiscard]] bool isActive() const { return m_isActive; }
    [[nodiscard]] bool scrivaneVisible() const { return m_scrivaneVisible; }
    [[nodiscard]] QString phoneName() const { return m_phoneName; }
    [[nodiscard]] QString lastEvent() const { return m_lastEvent; }
    [[nodiscard]] QString pairingCode() const { return m_pairingCode; }
    [[nodiscard]] bool alwaysOn() const { return m_alwaysOn; }
    // What keeps phones from reaching this computer: the port, the certificate or the network
    // announcement; nothing while all is well.
    [[nodiscard]] std::optional<QString> advertiserError() const { return m_advertiserError; }
    // Wrong codes in a row since the last right one.
    [[nodiscard]] int wrongCodeCount() const { return m_wrongCodes; }
    // While the back-off after a wrong code runs: when the next code will be looked at.
    [[nodiscard]] std::optional<QDateTime> nextPairingAttempt() const { return m_nextPairingAttempt; }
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
    // Tells the service this computer's Dispatch status ("online", "offline", "paired", …).
    // One report is on its way at a time; meanwhile the newest status waits, replacing any
    // older one that waited, so the service always ends up with the latest state.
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
    struct StatusReport {
        QString action;
        bool allowKeychainRead = false;
    };

    static QString drawPairingCode();
    QCoro::Task<void> sendStatusReports();
    QNetworkReply* postStatus(const QString& action);
    void setLinkFailure(LinkFailure failure);
    void advertise();
    void onPeerConnected(PeerId peer, const QString& name);
    void onPeerDisconnected(PeerId peer);
    void onLine(PeerId peer, const QByteArray& json);
    QCoro::Task<void> handle(Message message, PeerId peer);
    void handlePair(const Message& message, PeerId peer);
    void send(const Message& message, std::optional<PeerId> peer = std::nullopt);
    QCoro::Task<void> startDispatch();
    void releaseSleepPrevention();
    void clearPairing();
    void setPairingCode(const QString& code);
    void noteWrongCode(qint64 backoffMs);
    QCoro::Task<void> adoptPrettyName();

    Collaborators m_collaborators;
    std::unique_ptr<platform::DispatchTransport> m_transport;
    quint16 m_lastPort = 0;

    bool m_isConnected = false;
    bool m_isActive = false;
    bool m_scrivaneVisible = false;
    QString m_phoneName = QStringLiteral("No phone connected");
    QString m_lastEvent = QStringLiteral("No Scrivane event forwarded");
    QString m_pairingCode;
    bool m_alwaysOn = false;
    std::optional<QString> m_advertiserError;
    LinkFailure m_linkFailure = LinkFailure::none;
    QString m_macName;
    bool m_advertising = false;

    std::optional<PeerId> m_pairedPeer;
    QHash<PeerId, QString> m_peerNames;
    std::optional<QString> m_cachedServerToken;
    std::optional<StatusReport> m_waitingReport;
    bool m_reporting = false;

    int m_wrongCodes = 0;
    qint64 m_nextPairingAttemptAt = 0;  // on the monotonic clock
    std::optional<QDateTime> m_nextPairingAttempt;  // the same, on the wall clock, for people
    QTimer* m_backoffEnd = nullptr;
};
