#include "dispatch/DispatchTransport.h"

#include "dispatch/SelfSignedIdentity.h"

#include "common/Clock.h"
#include "platform/NeighbourTable.h"

#include <QCryptographicHash>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Accepts at most maxPendingConnections() connections in one turn of the event loop and leaves
// the rest with the kernel until the transport has taken those (on the loop's next turn), so a
// storm of connections never keeps the loop from the handshakes and lines of the others.
class Listener final : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            ::close(static_cast<int>(descriptor));  // not adopted, so still ours to close
            return;
        }
        addPendingConnection(socket);
    }
};

}  // namespace

DispatchTransport::DispatchTransport(QString identityFolder, Limits limits, NeighbourTable* neighbours,
                                     QObject* parent)
    : QObject(parent),
      m_identityFolder(std::move(identityFolder)),
      m_limits(limits),
      m_neighbours(neighbours),
      m_gate({limits.sourceConnectIntervalMs, limits.sourceConnectBurst, limits.groupConnectIntervalMs,
              limits.groupConnectBurst, limits.groupTurnHoldMs}) {
    m_handshakeClock.start();
    m_handshakeTimer = new QTimer(this);
    m_handshakeTimer->setSingleShot(true);
    connect(m_handshakeTimer, &QTimer::timeout, this, [this] { startHandshakes(); });
    // What the gate left to forget goes a piece a turn, between other work.
    m_forgetTimer = new QTimer(this);
    m_forgetTimer->setSingleShot(true);
    connect(m_forgetTimer, &QTimer::timeout, this, [this] {
        if (m_gate.forgetRest(common::Clock::monotonicMilliseconds())) m_forgetTimer->start(0);
    });
}

DispatchTransport::~DispatchTransport() {
    close();
}

bool DispatchTransport::listen(quint16 port) {
    if (isListening()) return true;
    const auto identity =
        SelfSignedIdentity::loadOrCreate(m_identityFolder, QStringLiteral("Orvanta Dispatch"));
    if (!identity) {
        m_failure = Failure::identity;
        m_error = QStringLiteral("cannot make the TLS identity in ") + m_identityFolder;
        return false;
    }
    m_certificateSha256 = QCryptographicHash::hash(identity->certificate.toDer(), QCryptographicHash::Sha256);
    m_tls = QSslConfiguration::defaultConfiguration();
    m_tls.setLocalCertificate(identity->certificate);
    m_tls.setPrivateKey(identity->key);
    m_tls.setProtocol(QSsl::TlsV1_2OrLater);
    m_tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // phones prove themselves with the pairing code
    // No client certificate is checked, so no authority is needed: loading the system's into
    // every connection's context would cost each accept milliseconds of the event loop.
    m_tls.setCaCertificates({});

    delete m_server;
    m_server = new Listener(this);
    m_server->setMaxPendingConnections(m_limits.acceptsPerTurn);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        if (m_acceptQueued) return;
        m_acceptQueued = true;
        QMetaObject::invokeMethod(this, [this] { takeIncoming(); }, Qt::QueuedConnection);
    });
    if (!m_server->listen(QHostAddress::Any, port)) {
        m_failure = Failure::port;
        m_error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_failure = Failure::none;
    m_error.clear();
    return true;
}

void DispatchTransport::close() {
    disconnectAll();
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
}

bool DispatchTransport::isListening() const {
    return m_server && m_server->isListening();
}

quint16 DispatchTransport::port() const {
    return m_server ? m_server->serverPort() : 0;
}

QList<DispatchTransport::PeerId> DispatchTransport::peers() const {
    QList<PeerId> result;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it->stage == Stage::greeted && it->socket) result.append(it.key());
    }
    std::sort(result.begin(), result.end());
    return result;
}

bool DispatchTransport::isConnected(PeerId peer) const {
    const auto it = m_connections.constFind(peer);
    return it != m_connections.cend() && it->stage == Stage::greeted && !it->closing && it->socket &&
           it->socket->state() == QAbstractSocket::ConnectedState;
}

bool DispatchTransport::send(PeerId peer, const QByteArray& json) {
    if (!isConnected(peer)) return false;
    Connection& connection = m_connections[peer];
    QSslSocket* socket = connection.socket;
    // What TLS has already encrypted waits in a queue of its own; both are what the peer owes us.
    const qint64 queued = socket->bytesToWrite() + socket->encryptedBytesToWrite();
    if (queued + json.size() + 1 > m_limits.maxQueued) {
        // Closed from the event loop, so the caller's state is never changed under it; until
        // then nothing more is queued or read.
        connection.closing = true;
        QMetaObject::invokeMethod(this, [this, peer] { abortPeer(peer); }, Qt::QueuedConnection);
        return false;
    }
    return socket->write(json + '\n') == json.size() + 1;
}

void DispatchTransport::disconnectPeer(PeerId peer) {
    const auto it = m_connections.find(peer);
    if (it == m_connections.end()) return;
    // Whatever is queued still goes out before the connection closes.
    if (it->socket) it->socket->disconnectFromHost();
    drop(peer);
}

void DispatchTransport::abortPeer(PeerId peer) {
    const auto it = m_connections.find(peer);
    if (it == m_connections.end()) return;
    const QPointer<QSslSocket> socket = it->socket;
    drop(peer);
    if (socket) {
        socket->abort();
        socket->deleteLater();
    }
}

void DispatchTransport::disconnectAll() {
    const QList<PeerId> all = m_connections.keys();
    for (PeerId peer : all) disconnectPeer(peer);
}

void DispatchTransport::setTrusted(PeerId peer, bool trusted) {
    const auto it = m_connections.find(peer);
    if (it == m_connections.end()) return;
    it->trusted = trusted;
    it->heldRemainingMs = -1;
    fitToTrust(*it);
    if (trusted && it->socket) watchLiveness(it->socket);
    if (it->stage != Stage::greeted) return;
    // A phone that stops being the paired one gets the time to type a code anew.
    if (trusted) {
        it->deadline->stop();
    } else {
        it->greetedAt = common::Clock::monotonicMilliseconds();
        expireIn(peer, m_limits.unpairedMs);
    }
}

void DispatchTransport::fitToTrust(Connection& connection) const {
    if (connection.socket) {
        connection.socket->setReadBufferSize(connection.trusted ? m_limits.readBufferBytes
                                                                : m_limits.unpairedReadBufferBytes);
    }
    // The hello may be as long as any line; after it, a stranger's long lines are not kept.
    connection.reader.keepLinesUpTo(connection.trusted || connection.stage != Stage::greeted
                                        ? -1
                                        : m_limits.maxUnpairedLineBytes);
}

QByteArray DispatchTransport::sourceOf(PeerId peer) const {
    const auto it = m_connections.constFind(peer);
    return it == m_connections.cend() ? QByteArray() : it->source;
}

QByteArray DispatchTransport::groupOf(PeerId peer) const {
    const auto it = m_connections.constFind(peer);
    return it == m_connections.cend() ? QByteArray() : it->group;
}

QByteArray DispatchTransport::linkOf(PeerId peer) const {
    const auto it = m_connections.constFind(peer);
    return it == m_connections.cend() ? QByteArray() : it->link;
}

void DispatchTransport::holdForAnswer(PeerId peer, bool waiting) {
    const auto it = m_connections.find(peer);
    if (it == m_connections.end() || it->trusted || it->stage != Stage::greeted) return;
    if (waiting && it->heldRemainingMs < 0 && it->deadline->isActive()) {
        it->heldRemainingMs = std::max(0, it->deadline->remainingTime());
        it->deadline->stop();
    } else if (!waiting && it->heldRemainingMs >= 0) {
        const int remaining = std::max(it->heldRemainingMs, m_limits.pairGraceMs);
        it->heldRemainingMs = -1;
        expireIn(peer, remaining);
    }
}

QByteArray DispatchTransport::sourceKey(const QHostAddress& address) {
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);  // also unwraps ::ffff:a.b.c.d
    if (isIPv4) return QByteArrayLiteral("4:") + QByteArray::number(v4, 16);
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    return QByteArrayLiteral("6:") + QByteArray(reinterpret_cast<const char*>(v6.c), 16).toHex();
}

QByteArray DispatchTransport::groupKey(const QHostAddress& address, const std::optional<FirstHop>& hop) {
    if (hop) {
        switch (hop->kind) {
        case FirstHop::Kind::linkLayer: return QByteArrayLiteral("l2:") + hop->id.toHex(':');
        case FirstHop::Kind::pointToPoint: return QByteArrayLiteral("if:") + hop->id;
        case FirstHop::Kind::thisComputer: return QByteArrayLiteral("local");
        }
    }
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    if (isIPv4) return QByteArrayLiteral("4:") + QByteArray::number(v4, 16);
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    return QByteArrayLiteral("6:") + QByteArray(reinterpret_cast<const char*>(v6.c), 8).toHex() + "/64";
}

bool DispatchTransport::makeRoomFor(const QByteArray& source, const QByteArray& group) {
    QHash<QByteArray, int> byAddress;
    QHash<QByteArray, int> byGroup;
    int total = 0;
    for (const Connection& connection : std::as_const(m_connections)) {
        if (connection.trusted) continue;
        ++byAddress[connection.source];
        ++byGroup[connection.group];
        ++total;
    }
    // Where the place comes from: the newcomer's own address when that is full, else its own
    // group when that is full, else (when every place is taken) any address.
    std::function<bool(const Connection&)> inScope;
    const bool ownAddress = byAddress.value(source) >= m_limits.maxUntrustedPerSource;
    const bool ownGroup = !ownAddress && byGroup.value(group) >= m_limits.maxUntrustedPerGroup;
    if (ownAddress) {
        inScope = [&](const Connection& c) { return c.source == source; };
    } else if (ownGroup) {
        inScope = [&](const Connection& c) { return c.group == group; };
    } else if (total >= m_limits.maxUntrusted) {
        inScope = [](const Connection&) { return true; };
    } else {
        return true;
    }
    // Which one: the oldest of the newcomer's own address. Else one that has had its time to
    // send "pair" since its hello, the longest since first; else one that has not said hello yet,
    // the oldest first; one still within that time only for a newcomer of its own group. Within
    // each, the group holding most goes first. How often an address connected, and what a
    // connection sent, do not count: a phone that retries is never pushed out sooner for it, and
    // one that is typing its code is never pushed out by strangers on other networks.
    const qint64 now = common::Clock::monotonicMilliseconds();
    std::optional<PeerId> victim;
    std::tuple<int, int, qint64, qint64> victimRank{};
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it->trusted || !inScope(*it)) continue;
        const bool greeted = it->stage == Stage::greeted;
        const bool hadItsTime = greeted && now - it->greetedAt >= m_limits.pairGraceMs;
        if (greeted && !hadItsTime && !ownAddress && !ownGroup) continue;
        // A code that waits for its check is a phone's patience: a group holding more makes
        // room among its own and the rest.
        const bool codeWaits = it->heldRemainingMs >= 0;
        if (codeWaits && !ownAddress && byGroup.value(group) > byGroup.value(it->group)) continue;
        const int tier = ownAddress ? 0 : hadItsTime ? 2 : greeted ? 0 : 1;
        const qint64 age = greeted && !ownAddress ? -it->greetedAt : -qint64(it.key());
        const std::tuple<int, int, qint64, qint64> rank{tier, byGroup.value(it->group), age,
                                                        -qint64(it.key())};
        if (!victim || rank > victimRank) {
            victim = it.key();
            victimRank = rank;
        }
    }
    if (!victim) return false;
    const auto ended = m_connections.constFind(*victim);
    if (ended->stage == Stage::greeted) emit peerDisplaced(*victim);
    abortPeer(*victim);
    return true;
}

void DispatchTransport::expireIn(PeerId peer, int ms) {
    const auto it = m_connections.find(peer);
    if (it != m_connections.end()) it->deadline->start(ms);
}

void DispatchTransport::takeIncoming() {
    m_acceptQueued = false;
    if (!m_server) return;
    // Nothing is ever left pending: the server accepts again on the loop's next turn.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) onIncoming(static_cast<QSslSocket*>(socket));
}

void DispatchTransport::onIncoming(QSslSocket* socket) {
    socket->setParent(this);
    const QByteArray source = sourceKey(socket->peerAddress());
    const std::optional<FirstHop> hop = m_neighbours ? m_neighbours->firstHopOf(socket->peerAddress()) : std::nullopt;
    const QByteArray group = groupKey(socket->peerAddress(), hop);
    const qint64 now = common::Clock::monotonicMilliseconds();
    const bool admitted = m_gate.admit(source, group, now);
    if (m_gate.hasLapsed(now) && !m_forgetTimer->isActive()) m_forgetTimer->start(0);
    if (!admitted) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (!makeRoomFor(source, group)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setSslConfiguration(m_tls);
    const PeerId peer = m_nextPeer++;
    Connection connection;
    connection.socket = socket;
    connection.source = source;
    connection.group = group;
    if (hop && hop->kind == FirstHop::Kind::linkLayer) connection.link = group;
    fitToTrust(connection);
    connection.allowance = m_limits.unpairedBytesPerSecond * m_limits.unpairedInputWindowMs;
    connection.allowanceAt = common::Clock::monotonicMilliseconds();
    connection.deadline = new QTimer(socket);
    connection.deadline->setSingleShot(true);
    connection.deadline->setTimerType(Qt::PreciseTimer);  // a limit never ends early
    connect(connection.deadline, &QTimer::timeout, this, [this, peer] { abortPeer(peer); });
    m_connections.insert(peer, connection);

    connect(socket, &QSslSocket::encrypted, this, [this, peer] { onEncrypted(peer); });
    connect(socket, &QIODevice::readyRead, this, [this, peer] { onReadyRead(peer); });
    // Gone before, during or after the handshake: its place is free at once.
    connect(socket, &QAbstractSocket::disconnected, this, [this, peer] { abortPeer(peer); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, peer] {
        const auto it = m_connections.constFind(peer);
        if (it == m_connections.cend() || !it->socket) return;
        if (it->stage == Stage::handshake || it->socket->state() != QAbstractSocket::ConnectedState)
            abortPeer(peer);
    });
    // The handshake's time runs from here, whatever the peer sends or waits meanwhile.
    expireIn(peer, m_limits.handshakeMs);
    if (!m_handshakesQueued) {
        m_handshakesQueued = true;
        QMetaObject::invokeMethod(this, [this] { startHandshakes(); }, Qt::QueuedConnection);
    }
}

void DispatchTransport::startHandshakes() {
    m_handshakesQueued = false;
    const qint64 now = m_handshakeClock.elapsed();
    const qint64 interval = std::max(0, m_limits.handshakeIntervalMs);
    const qint64 ahead = qint64(std::max(0, m_limits.handshakeBurst - 1)) * interval;
    for (int started = 0;;) {
        // The order connections came in (ids only grow), an address's second connection before
        // its hello (waiting, or in its handshake) after every address's first.
        QList<PeerId> early;
        for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
            if (it->stage != Stage::greeted && it->socket) early.append(it.key());
        }
        std::sort(early.begin(), early.end());
        QHash<QByteArray, int> seen;
        std::optional<PeerId> next;
        std::pair<int, PeerId> nextRank{};
        for (const PeerId peer : std::as_const(early)) {
            const Connection& connection = *m_connections.constFind(peer);
            const std::pair<int, PeerId> rank{seen[connection.source]++, peer};
            if (!connection.handshakeStarted && (!next || rank < nextRank)) {
                next = peer;
                nextRank = rank;
            }
        }
        if (!next) return;
        if (started >= std::max(1, m_limits.handshakesPerTurn)) {
            // The other sockets, the paired phone's first of all, have their turn before more.
            m_handshakesQueued = true;
            QMetaObject::invokeMethod(this, [this] { startHandshakes(); }, Qt::QueuedConnection);
            return;
        }
        if (now < m_handshakeDue - ahead) {
            m_handshakeTimer->start(int(std::min<qint64>(m_handshakeDue - ahead - now, 60'000)));
            return;
        }
        m_handshakeDue = std::max(m_handshakeDue, now) + interval;
        Connection& connection = m_connections[*next];
        connection.handshakeStarted = true;
        ++started;
        connection.socket->startServerEncryption();
    }
}

void DispatchTransport::onEncrypted(PeerId peer) {
    const auto it = m_connections.find(peer);
    if (it == m_connections.end()) return;
    it->stage = Stage::hello;
    expireIn(peer, m_limits.helloMs);
    if (it->socket && it->socket->bytesAvailable() > 0) onReadyRead(peer);
}

void DispatchTransport::onReadyRead(PeerId peer) {
    const auto it = m_connections.find(peer);
    if (it == m_connections.end() || it->readQueued) return;
    readSome(peer);
}

void DispatchTransport::readSome(PeerId peer) {
    auto it = m_connections.find(peer);
    if (it == m_connections.end()) return;
    it->readQueued = false;
    if (!it->socket || it->stage == Stage::handshake || it->closing) return;
    const int lines = it->trusted ? m_limits.linesPerTurn : m_limits.unpairedLinesPerTurn;
    for (int taken = 0; taken < lines;) {
        std::optional<QByteArray> line = it->reader.nextLine();
        if (!line) {
            if (it->reader.isSpoilt()) {
                abortPeer(peer);
                return;
            }
            // One line's worth at a time (a stranger's short line after its hello): what is not
            // read yet stays with the socket.
            const bool small = !it->trusted && it->stage == Stage::greeted;
            const QByteArray bytes = it->socket->read(small ? m_limits.maxUnpairedLineBytes + 2 : maxLineBytes + 2);
            if (bytes.isEmpty()) return;
            if (!it->trusted && !allow(*it, bytes.size())) {
                abortPeer(peer);
                return;
            }
            it->reader.append(bytes);
            continue;
        }
        ++taken;
        handleLine(peer, *line);
        // A handled line may have dropped the peer, or sent it past its output limit.
        it = m_connections.find(peer);
        if (it == m_connections.end() || it->closing || !it->socket) return;
    }
    it->readQueued = true;
    QMetaObject::invokeMethod(this, [this, peer] { readSome(peer); }, Qt::QueuedConnection);
}

void DispatchTransport::watchLiveness(QSslSocket* socket) const {
    // Qt's KeepAliveOption only switches keepalive on, with the system's two-hour wait.
    const int fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0) return;
    const int on = 1;
    const int idle = std::max(1, m_limits.keepAliveIdleMs / 1000);
    const int interval = std::max(1, m_limits.keepAliveIntervalMs / 1000);
    const int probes = std::max(1, m_limits.keepAliveProbes);
    // Without it no probe goes out while sent data waits for an acknowledgement.
    const unsigned int userTimeout = static_cast<unsigned int>(std::max(1, m_limits.userTimeoutMs));
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

bool DispatchTransport::allow(Connection& connection, qint64 bytes) const {
    const qint64 full = m_limits.unpairedBytesPerSecond * m_limits.unpairedInputWindowMs;
    const qint64 now = common::Clock::monotonicMilliseconds();
    // Refilled at the allowed rate; byte-milliseconds keep the fractions of a byte.
    connection.allowance = std::min(
        full, connection.allowance + std::max<qint64>(0, now - connection.allowanceAt) * m_limits.unpairedBytesPerSecond);
    connection.allowanceAt = now;
    connection.allowance -= bytes * 1000;
    return connection.allowance >= 0;
}

void DispatchTransport::handleLine(PeerId peer, const QByteArray& line) {
    const auto it = m_connections.find(peer);
    if (it == m_connections.end()) return;
    if (it->stage == Stage::greeted) {
        emit lineReceived(peer, line);
        return;
    }
    // The first line must be the hello; anything else ends the connection.
    const std::optional<QString> name = helloName(line);
    if (!name) {
        abortPeer(peer);
        return;
    }
    it->stage = Stage::greeted;
    it->greetedAt = common::Clock::monotonicMilliseconds();
    fitToTrust(*it);
    if (it->trusted) {
        it->deadline->stop();
    } else {
        expireIn(peer, m_limits.unpairedMs);
    }
    emit peerConnected(peer, phoneDisplayName(*name));
}

void DispatchTransport::drop(PeerId peer) {
    const auto it = m_connections.find(peer);
    if (it == m_connections.end()) return;
    const bool greeted = it->stage == Stage::greeted;
    QPointer<QSslSocket> socket = it->socket;
    if (it->deadline) it->deadline->stop();
    m_connections.erase(it);
    if (socket) {
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
        } else {
            // Goes once what is queued has gone out, or after a short grace period.
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(2000, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
        }
    }
    if (greeted) emit peerDisconnected(peer);
}

}  // namespace platform
