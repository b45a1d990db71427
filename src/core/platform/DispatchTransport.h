#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QSslServer;
class QSslSocket;
class QTimer;

namespace platform {

// The phone link of Dispatch Mode: TLS over TCP with this install's self-signed identity, one
// JSON object per line. A connection becomes a peer once it has said "hello" with its name; the
// lines after that are handed up as they are. Main thread only.
class DispatchTransport : public QObject {
    Q_OBJECT
public:
    using PeerId = quint64;

    // The figures the protocol document gives.
    static constexpr int maxLineBytes = 16 * 1024;
    static constexpr int handshakeTimeoutMs = 10'000;
    static constexpr int helloTimeoutMs = 10'000;
    // Connections that are not the paired phone, counted from the start of the TLS handshake.
    static constexpr int maxUntrustedConnections = 4;
    static constexpr int maxNameCharacters = 63;
    // Unsent bytes beyond this mean the phone stopped reading; it is dropped.
    static constexpr qint64 maxQueuedBytes = 1024 * 1024;

    // `identityFolder` holds the TLS key and certificate, made there on first use.
    explicit DispatchTransport(QString identityFolder, QObject* parent = nullptr);
    ~DispatchTransport() override;

    // Listens on every address at `port` (0: any free one). False, with errorString(), when the
    // identity cannot be made or the port cannot be opened. Already listening: true.
    bool listen(quint16 port = 0);
    // Stops listening and drops every connection.
    void close();
    [[nodiscard]] bool isListening() const;
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] QString errorString() const { return m_error; }
    // SHA-256 of the certificate's DER form, once listening.
    [[nodiscard]] QByteArray certificateSha256() const { return m_certificateSha256; }

    // Peers that have said hello and are still connected.
    [[nodiscard]] QList<PeerId> peers() const;
    [[nodiscard]] bool isConnected(PeerId peer) const;
    // Sends one line (a newline is added); false when the peer is gone.
    bool send(PeerId peer, const QByteArray& json);
    void disconnectPeer(PeerId peer);
    void disconnectAll();
    // The paired phone does not count against the limit of untrusted connections.
    void setTrusted(PeerId peer, bool trusted);

signals:
    void peerConnected(quint64 peer, const QString& displayName);
    void peerDisconnected(quint64 peer);
    void lineReceived(quint64 peer, const QByteArray& json);

private:
    struct Connection {
        QPointer<QSslSocket> socket;
        QByteArray buffer;
        QTimer* helloTimer = nullptr;
        bool greeted = false;
        bool trusted = false;
    };

    void onHandshakeStarted(QSslSocket* socket);
    void acceptPending();
    void onReadyRead(PeerId peer);
    void handleLine(PeerId peer, const QByteArray& line);
    void drop(PeerId peer);
    [[nodiscard]] int untrustedCount() const;

    QString m_identityFolder;
    QSslServer* m_server = nullptr;
    QString m_error;
    QByteArray m_certificateSha256;
    QHash<PeerId, Connection> m_connections;
    QList<QPointer<QSslSocket>> m_handshaking;
    PeerId m_nextPeer = 1;
};

// "Phone" when the hello named nobody; otherwise the name trimmed, without control characters,
// cut to 63 characters.
[[nodiscard]] QString phoneDisplayName(const QString& offered);

}  // namespace platform
