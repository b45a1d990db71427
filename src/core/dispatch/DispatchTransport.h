#pragma once

#include "dispatch/DispatchConnectionGate.h"
#include "dispatch/DispatchFraming.h"
#include "platform/NeighbourTable.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <optional>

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
    // (or from the moment it stopped being the paired phone): time enough to type a code. It
    // stands still while a code of the connection waits for its check (see holdForAnswer).
    int unpairedMs = 120'000;
    // Connections that are not the paired phone, at any stage from the accept on: at most this many
    // from one address, this many from one group of addresses (one computer on the link, else an
    // IPv6 /64, see groupKey), and at most `maxUntrusted` in all. A newcomer makes room by ending
    // an older unpaired connection (see makeRoomFor).
    int maxUntrustedPerSource = 2;
    int maxUntrustedPerGroup = 8;
    int maxUntrusted = 128;
    // The time after its hello in which a connection is never ended to make room for another
    // address or group: time enough to type the code and send "pair". A connection whose code
    // waited for its check has at least this long after the answer, too.
    int pairGraceMs = 10'000;
    // Output queued for a peer, plain and encrypted; past it the peer stopped reading and
    // is closed.
    qint64 maxQueued = 1024 * 1024;
    // A line of a greeted peer that is not the paired phone, longer than any "pair" a phone
    // sends, is dropped unread and never held (the hello may be as long as any line).
    qsizetype maxUnpairedLineBytes = 256;
    // What a peer that is not the paired phone may send, hello included: on average at most
    // this many bytes a second over `unpairedInputWindowMs` (so that much at once); past it the
    // peer is closed. A phone sends its hello and a "pair" or two: the burst holds the longest
    // hello, and every place together takes no more than the 32 places of old did.
    qint64 unpairedBytesPerSecond = 2 * 1024;
    qint64 unpairedInputWindowMs = 10'000;
    // Lines taken from one connection before the event loop has its turn again, so a busy
    // stranger never keeps the paired phone (or the app) waiting; fewer from one that has not
    // paired, as there are many of those.
    int linesPerTurn = 16;
    int unpairedLinesPerTurn = 4;
    // Decrypted input a socket holds for us; the kernel and the peer keep the rest. A peer that
    // is not the paired phone has little worth sending, so little of it is held.
    qint64 readBufferBytes = 64 * 1024;
    qint64 unpairedReadBufferBytes = 4 * 1024;
    // Connections accepted in one turn of the event loop; the kernel holds the rest meanwhile.
    int acceptsPerTurn = 8;
    // TLS handshakes started, from all addresses together: on average one per
    // `handshakeIntervalMs`, `handshakeBurst` at once, and at most `handshakesPerTurn` before the
    // event loop has its turn again. Each costs the main thread a key exchange, so many addresses
    // reconnecting at once never starve the paired phone. An accepted connection waits its turn
    // (within its handshake time); turns go in the order connections came, an address's second
    // after every address's first, so nobody waits for more than one connection of each other
    // address, however often it came before. A handshake costs this side about 1.1 ms of CPU
    // (dispatch_bench, case 6), so one core could start some 900 a second; but each connection
    // let in brings the work of what it sends, and with every place flooding, 200 a second
    // pushed the paired phone's round trip to 30-70 ms at the 99th percentile, where 100 keep
    // it under 10 ms (case 2).
    int handshakeIntervalMs = 10;
    int handshakeBurst = 4;
    int handshakesPerTurn = 2;
    // New connections from one address: on average one per `sourceConnectIntervalMs`, with
    // `sourceConnectBurst` at once; from one group, four times that. Past it a connection is
    // closed at its accept, before any TLS work: a stranger reconnecting at full speed costs no
    // handshakes, a phone that retries every few seconds is always taken, and a few addresses of
    // one host cannot spend what its group allows. Within a group, addresses take turns (see
    // DispatchConnectionGate): one turned away keeps its place for `groupTurnHoldMs` after each
    // try, so strangers sharing the phone's group cannot take all of its connections.
    int sourceConnectIntervalMs = 1000;
    int sourceConnectBurst = 10;
    int groupConnectIntervalMs = 250;
    int groupConnectBurst = 40;
    int groupTurnHoldMs = 10'000;
    // The paired phone's connection is watched by TCP keepalive, since no message makes the
    // phone answer: probes after this much silence, then every interval. A peer that vanished
    // without a word (a cut link, a phone gone to sleep off the network) is let go once
    // `userTimeoutMs` passed without an answer, probes or unacknowledged data alike.
    int keepAliveIdleMs = 15'000;
    int keepAliveIntervalMs = 5'000;
    int keepAliveProbes = 6;
    int userTimeoutMs = 40'000;
};

// A lost phone is noticed within a minute.
// The longest hello and a "pair" fit in what an unpaired peer may send at once.
static_assert(DispatchTransportLimits{}.unpairedBytesPerSecond * DispatchTransportLimits{}.unpairedInputWindowMs / 1000 >=
              16 * 1024 + 1024);

static_assert(DispatchTransportLimits{}.keepAliveIdleMs +
                      DispatchTransportLimits{}.keepAliveIntervalMs * DispatchTransportLimits{}.keepAliveProbes <=
                  60'000 &&
              DispatchTransportLimits{}.userTimeoutMs + DispatchTransportLimits{}.keepAliveIntervalMs <= 60'000);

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
    static constexpr int maxUntrustedPerGroup = DispatchTransportLimits{}.maxUntrustedPerGroup;
    static constexpr qint64 maxQueuedBytes = DispatchTransportLimits{}.maxQueued;

    using Limits = DispatchTransportLimits;

    enum class Failure { none, identity, port };

    // `identityFolder` holds the TLS key and certificate, made there on first use. `neighbours`
    // (observed; none: every peer counts as off the link) tells which computer on the link a
    // peer is.
    explicit DispatchTransport(QString identityFolder, Limits limits = {}, NeighbourTable* neighbours = nullptr,
                               QObject* parent = nullptr);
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
    // The address a peer's places and back-off count against (sourceKey); empty when gone.
    [[nodiscard]] QByteArray sourceOf(PeerId peer) const;
    // The group of addresses it belongs to (groupKey); empty when gone.
    [[nodiscard]] QByteArray groupOf(PeerId peer) const;
    // The link-layer address its packets come from (as groupKey names it): the peer's on the
    // link, or its router's. Empty when none is known, or when gone.
    [[nodiscard]] QByteArray linkOf(PeerId peer) const;
    // While a code of `peer` waits for its check (`waiting`), the time an unpaired connection has
    // stands still, so the connection is not closed before its answer; once the answer comes,
    // the rest runs on, and at least pairGraceMs remain to read it and send the next code. Places
    // are not kept by it: a newcomer that needs one may still end the connection.
    void holdForAnswer(PeerId peer, bool waiting);

    // One key per address: an IPv4 peer that a dual-stack listener reports as ::ffff:a.b.c.d
    // counts as its IPv4 address.
    [[nodiscard]] static QByteArray sourceKey(const QHostAddress& address);
    // The addresses one host, or one network, may hold at will. A peer is the computer its
    // packets come from, `hop`: on a link with link-layer addresses, the one the neighbour table
    // gives (its own, or that of the router it is behind), whichever addresses and prefixes it
    // takes; over a link without them (a tunnel), that link; on this computer, this computer.
    // Where none is known: an IPv6 /64 (every link-local address shares fe80::/64), and an IPv4
    // address is a group of its own.
    [[nodiscard]] static QByteArray groupKey(const QHostAddress& address,
                                             const std::optional<FirstHop>& hop = std::nullopt);

signals:
    void peerConnected(quint64 peer, const QString& displayName);
    // A greeted peer is about to be closed to make room for a newcomer (peerDisconnected follows).
    void peerDisplaced(quint64 peer);
    void peerDisconnected(quint64 peer);
    void lineReceived(quint64 peer, const QByteArray& json);

private:
    enum class Stage { handshake, hello, greeted };

    struct Connection {
        QPointer<QSslSocket> socket;
        DispatchLineReader reader{maxLineBytes};
        // Input allowance of an untrusted peer, in byte-milliseconds, as of `allowanceAt`.
        qint64 allowance = 0;
        qint64 allowanceAt = 0;
        bool readQueued = false;  // a turn of reading waits on the event loop
        QTimer* deadline = nullptr;  // owned by the socket
        Stage stage = Stage::handshake;
        qint64 greetedAt = 0;  // its hello, or the end of its pairing, on the monotonic clock
        int heldRemainingMs = -1;  // while its code waits: what was left of its unpaired time
        QByteArray source;  // sourceKey of the peer's address
        QByteArray group;   // groupKey of the peer's address
        QByteArray link;    // the group, when it is a link-layer address
        bool trusted = false;
        bool closing = false;  // past the output limit, about to go
        bool handshakeStarted = false;
    };

    void takeIncoming();
    void onIncoming(QSslSocket* socket);
    // Starts the handshakes of waiting connections as far as the handshake allowance goes, and
    // comes back for the rest on a later turn.
    void startHandshakes();
    void onEncrypted(PeerId peer);
    void onReadyRead(PeerId peer);
    // Takes at most linesPerTurn lines, then leaves the rest for another turn of the event loop.
    void readSome(PeerId peer);
    // Switches the liveness check on for the paired phone's connection.
    void watchLiveness(QSslSocket* socket) const;
    // Counts input of an untrusted peer against its allowance; false once it sent too much.
    [[nodiscard]] bool allow(Connection& connection, qint64 bytes) const;
    void handleLine(PeerId peer, const QByteArray& line);
    void expireIn(PeerId peer, int ms);
    // Closes at once, discarding anything queued.
    void abortPeer(PeerId peer);
    void drop(PeerId peer);
    // Ends one unpaired connection when `source`, its `group` or the whole computer is at its
    // limit; false when the newcomer must go instead.
    [[nodiscard]] bool makeRoomFor(const QByteArray& source, const QByteArray& group);
    // Applies what the peer may send and hold: little before it pairs, a line of any length after.
    void fitToTrust(Connection& connection) const;

    QString m_identityFolder;
    Limits m_limits;
    NeighbourTable* m_neighbours = nullptr;
    QTcpServer* m_server = nullptr;
    QSslConfiguration m_tls;
    Failure m_failure = Failure::none;
    QString m_error;
    QByteArray m_certificateSha256;
    QHash<PeerId, Connection> m_connections;
    PeerId m_nextPeer = 1;
    DispatchConnectionGate m_gate;
    bool m_acceptQueued = false;
    // When the next handshake is due, as a virtual schedule (`burst` of them may come ahead of
    // it), on the machine's own clock: the bound is on work done in real time.
    QElapsedTimer m_handshakeClock;
    qint64 m_handshakeDue = 0;
    bool m_handshakesQueued = false;
    QTimer* m_handshakeTimer = nullptr;
    QTimer* m_forgetTimer = nullptr;
};

}  // namespace platform
