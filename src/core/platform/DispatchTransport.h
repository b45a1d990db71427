#pragma once

#include "platform/DispatchFraming.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

class QSslSocket;
class QTcpServer;
class QTimer;

namespace platform {

// What a connection may take of the computer before it has paired.
struct DispatchTransportLimits {
    // The TLS handshake, counted from the accept, whatever the peer sends meanwhile.
    int handshakeMs = 10'000;
    // The hello, counted from the end of the handshake.
    int helloMs = 10'000;
    // A connection that said hello but is not the paired phone, counted from its hello
    // (or from the moment it stopped being the paired phone): time enough to type a code.
    int unpairedMs = 120'000;
    // Connections that are not the paired phone, at any stage from the accept on: at most this many
    // from one source address, and at most `maxUntrusted` in all. A newcomer is always taken;
    // it makes room by ending an older unpaired connection (see makeRoomFor).
    int maxUntrustedPerSource = 2;
    int maxUntrusted = 32;
    // Output queued for a peer, plain and encrypted; past it the peer stopped reading and
    // is closed.
    qint64 maxQueued = 1024 * 1024;
};

// The phone link of Dispatch Mode: TLS over TCP with this install's self-signed identity, one
// JSON object per line. A connection becomes a peer once it has said "hello" with its name; the
// lines after that are handed up as they are. Main thread only.
class DispatchTransport : public QObject {
    Q_OBJECT
public:
    using PeerId = quint64;

    // The figures the protocol document gives.
    static constexpr int maxLineBytes = 16 * 1024;
    static constexpr int handshakeTimeoutMs = DispatchTransportLimits{}.handshakeMs;
    static constexpr int helloTimeoutMs = DispatchTransportLimits{}.helloMs;
    static constexpr int unpairedLifetimeMs = DispatchTransportLimits{}.unpairedMs;
    static constexpr int maxUntrustedConnections = DispatchTransportLimits{}.maxUntrusted;
    static constexpr int maxUntrustedPerSource = DispatchTransportLimits{}.maxUntrustedPerSource;
    static constexpr qint64 maxQueuedBytes = DispatchTransportLimits{}.maxQueued;

    using Limits = DispatchTransportLimits;

    enum class Failure { none, identity, port };

    // `identityFolder` holds the TLS key and certificate, made there on first use.
    explicit DispatchTransport(QString identityFolder, Limits limits = {}, QObject* parent = nullptr);
    ~DispatchTransport() override;

    // Listens on every address at `port` (0: any free one). False, with failure() and
    // errorString(), when the identity cannot be made or the port cannot be opened. Already
    // listening: true.
    bool listen(quint16 port = 0);
    // Stops listening and drops every connection.
    void close();
    [[nodiscard]] bool isListening() const;
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] Failure failure() const { return m_failure; }
    [[nodiscard]] QString errorString() const { return m_error; }
    // SHA-256 of the certificate's DER form, once listening.
    [[nodiscard]] QByteArray certificateSha256() const { return m_certificateSha256; }

    // Peers that have said hello and are still connected.
    [[nodiscard]] QList<PeerId> peers() const;
    [[nodiscard]] bool isConnected(PeerId peer) const;
    // Connections at any stage, from the accept on.
    [[nodiscard]] int connectionCount() const { return static_cast<int>(m_connections.size()); }
    // Sends one line (a newline is added); false when the peer is gone, or is closed now
    // because it let too much output pile up.
    bool send(PeerId peer, const QByteArray& json);
    void disconnectPeer(PeerId peer);
    void disconnectAll();
    // The paired phone neither counts against the limit of untrusted connections nor ages.
    void setTrusted(PeerId peer, bool trusted);
    // The peer has asked to pair: under pressure, connections that never did go first.
    void noteTriedToPair(PeerId peer);
    // The source a peer's slots and back-off count against (sourceKey); empty when gone.
    [[nodiscard]] QByteArray sourceOf(PeerId peer) const;

    // One key per IPv4 address and per IPv6 /64 (one host may hold a whole /64); an IPv4 peer
    // that a dual-stack listener reports as ::ffff:a.b.c.d counts as its IPv4 address.
    [[nodiscard]] static QByteArray sourceKey(const QHostAddress& address);

signals:
    void peerConnected(quint64 peer, const QString& displayName);
    void peerDisconnected(quint64 peer);
    void lineReceived(quint64 peer, const QByteArray& json);

private:
    enum class Stage { handshake, hello, greeted };

    struct Connection {
        QPointer<QSslSocket> socket;
        DispatchLineReader reader{maxLineBytes};
        QTimer* deadline = nullptr;  // owned by the socket
        Stage stage = Stage::handshake;
        QByteArray source;  // sourceKey of the peer's address
        bool trusted = false;
        bool triedToPair = false;
        bool closing = false;  // past the output limit, about to go
    };

    void onIncoming(qintptr descriptor);
    void onEncrypted(PeerId peer);
    void onReadyRead(PeerId peer);
    void handleLine(PeerId peer, const QByteArray& line);
    void expireIn(PeerId peer, int ms);
    // Closes at once, discarding anything queued.
    void abortPeer(PeerId peer);
    void drop(PeerId peer);
    // Ends one unpaired connection when `source` or the whole computer is at its limit.
    void makeRoomFor(const QByteArray& source);

    QString m_identityFolder;
    Limits m_limits;
    QTcpServer* m_server = nullptr;
    QSslConfiguration m_tls;
    Failure m_failure = Failure::none;
    QString m_error;
    QByteArray m_certificateSha256;
    QHash<PeerId, Connection> m_connections;
    PeerId m_nextPeer = 1;
};

}  // namespace platform
