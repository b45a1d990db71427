/*
 * Runs a node script as a child process and talks to it in lines over its pipes. The constructor
 * hands it the service's key, certificate and port, then blocks until the script reports a port of
 * its own. After that, commands go in on standard input, and the "port" and "request" lines that
 * come back are parsed in readLines().
 */
#include "Http2Front.h"

#include "FakeOrvantaService.h"
#include "Wait.h"

#include <QFile>
#include <QStandardPaths>

#include <stdexcept>

namespace testsupport {

namespace {

void write(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("cannot write the front's key");
}

}  // namespace

Http2Front::Http2Front(const FakeOrvantaService& service) {
    const QString key = m_folder.filePath(QStringLiteral("key.pem"));
    const QString certificate = m_folder.filePath(QStringLiteral("certificate.pem"));
    write(key, service.privateKeyPem());
    write(certificate, service.certificate().toPem());
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) node = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
    if (node.isEmpty()) throw std::runtime_error("the HTTP/2 front needs node");
    // Standard error goes straight to the test's own, which leaves standard output to the lines
    // parsed here.
    m_node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_node.start(node, {QStringLiteral(ORVANTA_TEST_SUPPORT_DIR "/http2-front.cjs"), key, certificate,
                        QString::number(service.port())});
    // Stops waiting as soon as node exits, so a script that fails at the start does not use up the
    // whole time-out.
    if (!waitUntil([this] {
            readLines();
            return m_port != 0 || m_node.state() == QProcess::NotRunning;
        }) ||
        m_port == 0)
        throw std::runtime_error("the HTTP/2 front did not start");
}

Http2Front::~Http2Front() {
    m_node.closeWriteChannel();
    if (!m_node.waitForFinished(5000)) {
        m_node.kill();
        m_node.waitForFinished();
    }
}

QString Http2Front::baseUrl() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(m_port);
}

void Http2Front::endEachConnection() {
    m_node.write("goaway\n");
    m_node.waitForBytesWritten();
}

QByteArrayList Http2Front::versions() {
    readLines();
    return m_versions;
}

void Http2Front::readLines() {
    // A read may end in the middle of a line: "request 2" stays in m_pending until ".0\n" arrives,
    // and only then is "2.0" recorded.
    m_pending += m_node.readAllStandardOutput();
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const QByteArrayList words = m_pending.left(end).split(' ');
        m_pending.remove(0, end + 1);
        if (words.size() == 2 && words[0] == "port") m_port = static_cast<quint16>(words[1].toUInt());
        if (words.size() >= 2 && words[0] == "request") m_versions.append(words[1]);
    }
}

}  // namespace testsupport
