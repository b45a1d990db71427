/*
 * Runs a TLS server that exchanges newline-ended lines with phones. A socket is held in
 * m_handshaking while it encrypts, then acceptPending() gives it a peer id and an entry in
 * m_connections. Its bytes gather in that entry's buffer, onReadyRead() cuts them into lines, and
 * handleLine() wants a hello first and emits later lines as they are. Sockets not yet marked
 * trusted share one cap, checked both at the handshake and on acceptance. Every way out of
 * m_connections goes through drop(), and slots may call back into this class, so entries are
 * looked up anew after anything that can emit.
 */
#include "platform/DispatchTransport.h"

#include "common/Characters.h"
#include "common/Text.h"
#include "platform/SelfSignedIdentity.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

namespace platform {

QString phoneDisplayName(const QString& offered) {
    // Control characters become spaces before the trimming, so a name made of nothing else ends up
    // empty and turns into "Phone".
    QString name;
    name.reserve(offered.size());
    for (const QChar c : offered) name.append(c.category() == QChar::Other_Control ? QChar(u' ') : c);
    name = common::characterPrefix(common::trimmed(name), DispatchTransport::maxNameCharacters);
    // The cut can leave a space at the new end, hence the second trim.
    name = common::trimmed(name);
    return name.isEmpty() ? QStringLiteral("Phone") : name;
}

DispatchTransport::DispatchTransport(QString identityFolder, QObject* parent)
    : QObject(parent), m_identityFolder(std::move(identityFolder)) {}

DispatchTransport::~DispatchTransport() {
    // Peers that had greeted are still reported through peerDisconnected here, while the object is
    // whole.
    close();
}

bool DispatchTransport::listen(quint16 port) {
    // A second call keeps the running server and its port, whatever port is asked for.
    if (isListening()) return true;
    const auto identity =
        SelfSignedIdentity::loadOrCreate(m_identityFolder, QStringLiteral("Orvanta Dispatch"));
    if (!identity) {
        m_error = QStringLiteral("cannot make the TLS identity in ") + m_identityFolder;
        return false;
    }
    m_certificateSha256 = QCryptographicHash::hash(identity->certificate.toDer(), QCryptographicHash::Sha256);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(identity->certificate);
    tls.setPrivateKey(identity->key);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // phones prove themselves with the pairing code

    delete m_server;
    m_server = new QSslServer(this);
    m_server->setSslConfiguration(tls);
    m_server->setHandshakeTimeout(handshakeTimeoutMs);
    connect(m_server, &QSslServer::startedEncryptionHandshake, this, &DispatchTransport::onHandshakeStarted);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &DispatchTransport::acceptPending);
    if (!m_server->listen(QHostAddress::Any, port)) {
        m_error = m_server->errorString();
        // Leaves m_server null after a failure, so port() gives 0 and a later listen() starts
        // afresh.
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_error.clear();
    return true;
}

void DispatchTransport::close() {
    disconnectAll();
    for (const QPointer<QSslSocket>& socket : std::as_const(m_handshaking)) {
        if (socket) socket->abort();
    }
    m_handshaking.clear();
    if (m_server) {
        m_server->close();
        // Deleted later, since close() may be called from a slot that runs inside one of the
        // server's own signals.
        m_server->deleteLater();
        m_server = nullptr;
    }
}

bool DispatchTransport::isListening() const {
    return m_server && m_server->isListening();
}

quint16 DispatchTransport::port() const {
    // The port really bound, which matters after listen(0), where the system picks one.
    return m_server ? m_server->serverPort() : 0;
}

QList<DispatchTransport::PeerId> DispatchTransport::peers() const {
    QList<PeerId> result;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it->greeted && it->socket) result.append(it.key());
    }
    // Ids are handed out in rising order, so the oldest connection comes first.
    std::sort(result.begin(), result.end());
    return result;
}

bool DispatchTransport::isConnected(PeerId peer) const {
    const auto it = m_connections.constFind(peer);
    return it != m_connections.cend() && it->greeted && it->socket &&
           it->socket->state() == QAbstractSocket::ConnectedState;
}

// The text must hold no newline of its own, as the other side would read two lines. True means the
// whole line was queued, not that it arrived.
bool DispatchTransport::send(PeerId peer, const QByteArray& json) {
    if (!isConnected(peer)) return false;
    QSslSocket* socket = m_connections[peer].socket;
    // A peer that reads too slowly is dropped rather than letting its queue grow. The check comes
    // before the write, so the queue can pass the limit by one line.
    if (socket->bytesToWrite() > maxQueuedBytes) {
        disconnectPeer(peer);
        return false;
    }
    return socket->write(json + '\n') == json.size() + 1;
}

void DispatchTransport::disconnectPeer(PeerId peer) {
    const auto it = m_connections.find(peer);
    if (it == m_connections.end()) return;
    // Whatever is queued still goes out before the connection closes.
    if (it->socket) it->socket->disconnectFromHost();
    // The call above may already have led to drop() through the disconnected signal; drop() then
    // finds no entry and does nothing.
    drop(peer);
}

void DispatchTransport::disconnectAll() {
    // Works on a copy of the keys, because each turn removes an entry.
    const QList<PeerId> all = m_connections.keys();
    for (PeerId peer : all) disconnectPeer(peer);
}

// The caller decides on trust. Here it only takes the peer out of untrustedCount(); lineReceived
// is emitted for untrusted peers too.
void DispatchTransport::setTrusted(PeerId peer, bool trusted) {
    const auto it = m_connections.find(peer);
    if (it != m_connections.end()) it->trusted = trusted;
}

// Two sockets still encrypting and three connections, one of them trusted, count as 2 + 2 = 4. A
// greeted peer goes on counting until setTrusted().
int DispatchTransport::untrustedCount() const {
    int count = 0;
    for (const QPointer<QSslSocket>& socket : m_handshaking) {
        if (socket && !socket->isEncrypted()) ++count;
    }
    for (const Connection& connection : m_connections) {
        if (!connection.trusted) ++count;
    }
    return count;
}

void DispatchTransport::onHandshakeStarted(QSslSocket* socket) {
    m_handshaking.removeIf([](const QPointer<QSslSocket>& s) { return !s || s->isEncrypted(); });
    // The newcomer is already among the handshakes it is counted with.
    if (untrustedCount() >= maxUntrustedConnections) {
        // Aborted from the event loop, not inside the server's signal; with the socket as context,
        // nothing runs if it is gone by then.
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
        return;
    }
    m_handshaking.append(socket);
}

void DispatchTransport::acceptPending() {
    // m_server is tested on each turn, since a slot reached through onReadyRead() below may call
    // close().
    while (m_server && m_server->hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(m_server->nextPendingConnection());
        if (!socket) continue;
        // Taken out before the count, so the socket is not weighed against itself.
        m_handshaking.removeAll(socket);
        // The server owns its pending sockets; without the new parent, deleting it in close()
        // would take along sockets that still have lines to send.
        socket->setParent(this);
        if (untrustedCount() >= maxUntrustedConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const PeerId peer = m_nextPeer++;
        Connection connection;
        connection.socket = socket;
        connection.helloTimer = new QTimer(socket);
        connection.helloTimer->setSingleShot(true);
        // Captures the id, not the entry: if the peer is gone when the timer fires, the lookup
        // finds nothing.
        connect(connection.helloTimer, &QTimer::timeout, this, [this, peer] { disconnectPeer(peer); });
        connection.helloTimer->start(helloTimeoutMs);
        m_connections.insert(peer, connection);
        connect(socket, &QIODevice::readyRead, this, [this, peer] { onReadyRead(peer); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, peer] { drop(peer); });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, peer] {
            const auto it = m_connections.constFind(peer);
            if (it != m_connections.cend() && it->socket &&
                it->socket->state() != QAbstractSocket::ConnectedState)
                drop(peer);
        });
        // Bytes that came before readyRead was connected would otherwise wait for the next packet.
        if (socket->bytesAvailable() > 0) onReadyRead(peer);
    }
}

void DispatchTransport::onReadyRead(PeerId peer) {
    auto it = m_connections.find(peer);
    if (it == m_connections.end() || !it->socket) return;
    it->buffer.append(it->socket->readAll());
    for (;;) {
        it = m_connections.find(peer);  // a handled line may have dropped the peer
        if (it == m_connections.end()) return;
        const qsizetype end = it->buffer.indexOf('\n');
        if (end < 0) {
            // Without a newline the buffer may not grow past the limit, so an endless line ends
            // the connection.
            if (it->buffer.size() > maxLineBytes) disconnectPeer(peer);
            return;
        }
        // The line is copied out and removed before it is handled, as the handler may erase the
        // entry. With "{a}\r\n{b}" end is 4: five bytes go, "{a}" is handled and "{b}" waits.
        QByteArray line = it->buffer.left(end);
        it->buffer.remove(0, end + 1);
        if (line.endsWith('\r')) line.chop(1);
        if (line.size() > maxLineBytes) {
            disconnectPeer(peer);
            return;
        }
        if (!line.trimmed().isEmpty()) handleLine(peer, line);
    }
}

void DispatchTransport::handleLine(PeerId peer, const QByteArray& line) {
    // Valid only until something is emitted, since a slot may drop the peer; the hello state is
    // therefore settled before peerConnected.
    Connection& connection = m_connections[peer];
    if (connection.greeted) {
        emit lineReceived(peer, line);
        return;
    }
    // The first line must be the hello; anything else ends the connection.
    const QJsonDocument document = QJsonDocument::fromJson(line);
    // This is an empty object when the line is no JSON object, so it can be read ahead of the
    // check.
    const QJsonObject hello = document.object();
    if (!document.isObject() || hello.value(QStringLiteral("type")) != QLatin1String("hello")) {
        disconnectPeer(peer);
        return;
    }
    connection.greeted = true;
    delete connection.helloTimer;
    connection.helloTimer = nullptr;
    const QJsonValue name = hello.value(QStringLiteral("name"));
    emit peerConnected(peer, phoneDisplayName(name.isString() ? name.toString() : QString()));
}

// Can be reached several times for one peer (disconnected, an error, disconnectPeer()); only the
// first call finds the entry, so peerDisconnected comes at most once.
void DispatchTransport::drop(PeerId peer) {
    const auto it = m_connections.find(peer);
    if (it == m_connections.end()) return;
    const bool greeted = it->greeted;
    QPointer<QSslSocket> socket = it->socket;
    m_connections.erase(it);
    if (socket) {
        // Cuts the handlers off, so a socket that lingers to send its queue delivers no more
        // lines.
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
    // Emitted last, when peers() no longer lists the peer. One that never greeted was never
    // announced, so it goes silently.
    if (greeted) emit peerDisconnected(peer);
}

}  // namespace platform
