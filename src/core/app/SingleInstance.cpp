/*
 * Passes requests from a later start of the app to the one already running, over a local socket.
 * listen() first probes the socket path through sendToRunning(); if nothing answers, it starts a
 * server there and emits messageReceived() for each non-empty line that arrives. The wire format
 * is UTF-8 text with one message per line, so both sides depend on the line end. urlArguments(),
 * openMessage() and urlOfMessage() turn command-line links into such messages and back.
 */
#include "app/SingleInstance.h"

#include "appcore/AppIdentity.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
// In bytes (65536), compared with what is still buffered once the complete lines have been taken
// out.
constexpr int maxMessageLength = 64 * 1024;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    if (m_server) m_server->close();
}

QString SingleInstance::socketPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder + QLatin1Char('/') + QString::fromLatin1(AppIdentity::appId) + QStringLiteral(".socket");
}

bool SingleInstance::listen() {
    // The empty message makes this a mere probe: it connects, writes nothing and disconnects.
    if (sendToRunning(QString())) return false;  // someone answers: we are the second start
    // Must follow the probe, since removing the socket of a live instance would leave it
    // unreachable for later starts.
    QLocalServer::removeServer(socketPath());    // a socket left by a crashed run
    m_server = new QLocalServer(this);
    // Takes effect when the server starts to listen, so it has to come before listen().
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) return true;  // run anyway; only the hand-over is lost
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            // The server owns its sockets, so without this closed connections would pile up until
            // the server goes.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // One readyRead may bring half a line or several; an unfinished line stays
                // buffered for the next signal.
                while (socket->canReadLine()) {
                    const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                    if (!line.isEmpty()) emit messageReceived(line);
                }
                // What is left here has no line end yet, so a peer that never sends one cannot
                // make the buffer grow without limit.
                if (socket->bytesAvailable() > maxMessageLength) socket->abort();
            });
        }
    });
    return true;
}

bool SingleInstance::sendToRunning(const QString& message) {
    // A second start has no window to keep responsive, so it may wait here briefly.
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(1000)) return false;
    if (!message.isEmpty()) {
        QByteArray line = message.toUtf8();
        // A line break inside the message would split it in two at the receiver: "open a\nb" goes
        // out as "open a b".
        line.replace('\n', ' ');
        socket.write(line + '\n');
        socket.waitForBytesWritten(1000);
    }
    socket.disconnectFromServer();
    // The socket may already be closed here, and waiting is valid only while it is not.
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
    return true;
}

QString SingleInstance::openMessage(const QString& link) {
    return QLatin1String(openMessagePrefix) + link;
}

std::optional<QString> SingleInstance::urlOfMessage(const QString& message) {
    if (!message.startsWith(QLatin1String(openMessagePrefix))) return std::nullopt;
    const QString link = message.mid(qsizetype(qstrlen(openMessagePrefix)));
    // Parsed just as a check, so the text returned below keeps its original spelling. "open notes"
    // yields nothing, because "notes" has no scheme.
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    return link;
}

QStringList SingleInstance::urlArguments(const QStringList& arguments) {
    QStringList links;
    // Starts at 1 to pass over the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.startsWith(QLatin1Char('-')) || !argument.contains(QLatin1Char(':'))) continue;
        // A one-letter scheme is taken for a drive: "C:/notes.txt" parses with scheme "c" and is
        // dropped.
        const QUrl url(argument, QUrl::StrictMode);
        // A path to a file is no link for the app.
        if (url.isValid() && url.scheme().size() > 1) links << argument;
    }
    return links;
}
