/*
 * Plays a phone against the computer's TLS port from inside a Qt event loop. Both ways of
 * connecting build a fresh socket, whose read handler cuts the stream into lines and appends each
 * parsed one to an inbox. The waiting calls poll until a condition holds or time runs out, and
 * messages are taken from that inbox by type, not by arrival.
 */
#include "TestPhone.h"

#include "Wait.h"

#include <QJsonDocument>

#include <sys/socket.h>

namespace dispatchtest {

TestPhone::TestPhone(QString source) : m_source(std::move(source)) {}

TestPhone::~TestPhone() {
    if (m_socket) m_socket->abort();
}

void TestPhone::makeSocket() {
    // Half a line left from an earlier connection would otherwise be glued to the first line of
    // the new one. The inbox is kept, so untaken messages survive a reconnect.
    m_buffer.clear();
    m_socket = std::make_unique<QSslSocket>();
    // The computer's certificate is its own, self-signed: the phone pins it instead of asking a CA.
    m_socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(m_socket.get(), &QIODevice::readyRead, this, [this] {
        m_buffer.append(m_socket->readAll());
        qsizetype end;
        // One read can hold several lines or part of one: after `{}\n{"a` the first object is
        // filed and the three bytes `{"a` wait for the rest.
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            m_inbox.append(QJsonDocument::fromJson(line).object());
        }
    });
}

bool TestPhone::connectTo(quint16 port, const QString& host) {
    makeSocket();
    if (!m_socket->bind(QHostAddress(m_source))) return false;
    m_socket->connectToHostEncrypted(host, port);
    return finishHandshake();
}

bool TestPhone::adopt(qintptr connectedDescriptor) {
    makeSocket();
    if (!m_socket->setSocketDescriptor(connectedDescriptor)) return false;
    m_socket->startClientEncryption();
    return finishHandshake();
}

bool TestPhone::finishHandshake() {
    if (!testsupport::waitUntil([this] {
            // A refused or broken connection ends the wait at once instead of using up the
            // timeout, so the result is read from isEncrypted() afterwards.
            return m_socket->isEncrypted() || m_socket->state() == QAbstractSocket::UnconnectedState;
        }))
        return false;
    m_certificate = m_socket->peerCertificate();
    return m_socket->isEncrypted();
}

bool TestPhone::join(quint16 port, const QString& name) {
    if (!connectTo(port)) return false;
    QJsonObject hello{{QStringLiteral("type"), QStringLiteral("hello")}};
    // An empty but non-null name is still sent, as an empty string.
    if (!name.isNull()) hello.insert(QStringLiteral("name"), name);
    sendJson(hello);
    return true;
}

void TestPhone::sendJson(const QJsonObject& message) {
    sendRaw(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

void TestPhone::sendRaw(const QByteArray& bytes) {
    if (m_socket) m_socket->write(bytes);
}

QJsonObject TestPhone::next(const QString& type, int timeoutMs) {
    QJsonObject found;
    const bool arrived = testsupport::waitUntil(
        [&] {
            for (qsizetype i = 0; i < m_inbox.size(); ++i) {
                if (m_inbox[i].value(QStringLiteral("type")).toString() == type) {
                    // Takes the oldest match; messages of other types stay queued in their order.
                    found = m_inbox.takeAt(i);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return arrived ? found : QJsonObject();
}

bool TestPhone::waitUntilDisconnected(int timeoutMs) {
    return testsupport::waitUntil(
        [this] { return !m_socket || m_socket->state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

bool TestPhone::leave() {
    if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState) return true;
    ::shutdown(static_cast<int>(m_socket->socketDescriptor()), SHUT_WR);
    return waitUntilDisconnected();
}

bool TestPhone::isConnected() const {
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

}  // namespace dispatchtest
