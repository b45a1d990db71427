#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslSocket>
#include <QString>

#include <functional>
#include <memory>

namespace dispatchtest {

// The phone side of the link as a real phone app speaks it: TLS to the computer's port on
// loopback, a hello with its name, then one JSON object per line. Each phone connects from its
// own loopback address (127.0.0.1 unless told), as phones on a network do.
class TestPhone : public QObject {
    Q_OBJECT
public:
    explicit TestPhone(QString source = QStringLiteral("127.0.0.1"));
    ~TestPhone() override;

    // Connects and finishes the TLS handshake; the certificate the computer shows is kept.
    [[nodiscard]] bool connectTo(quint16 port, const QString& host = QStringLiteral("127.0.0.1"));
    // Takes a TCP connection already made (in another network namespace, say) and finishes the
    // TLS handshake over it.
    [[nodiscard]] bool adopt(qintptr connectedDescriptor);
    // Connects and says hello (without a name when `name` is null).
    [[nodiscard]] bool join(quint16 port, const QString& name);
    void sendJson(const QJsonObject& message);
    void sendRaw(const QByteArray& bytes);
    // Waits for the next message of this type that has not been taken yet; an empty object when none comes.
    [[nodiscard]] QJsonObject next(const QString& type, int timeoutMs = 30000);
    // Whether some message has arrived that has not been taken.
    [[nodiscard]] bool hasUnread() const { return !m_inbox.isEmpty(); }
    [[nodiscard]] const QList<QJsonObject>& inbox() const { return m_inbox; }
    [[nodiscard]] bool waitUntilDisconnected(int timeoutMs = 30000);
    // Ends its side and waits until the computer has closed the connection too, so the computer
    // has counted it gone.
    [[nodiscard]] bool leave();
    [[nodiscard]] bool isConnected() const;
    [[nodiscard]] QSslCertificate serverCertificate() const { return m_certificate; }

private:
    void makeSocket();
    [[nodiscard]] bool finishHandshake();

    QString m_source;
    std::unique_ptr<QSslSocket> m_socket;
    QByteArray m_buffer;
    QList<QJsonObject> m_inbox;
    QSslCertificate m_certificate;
};

}  // namespace dispatchtest
