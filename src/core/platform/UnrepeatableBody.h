#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QNetworkRequest>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

namespace platform {

// A request body read once, front to back. Qt's HTTP layer sends a request again on a new
// connection when the old one closes before an answer, whatever its method, and rewinds the
// body to do so; this one refuses, so the repeat fails with ContentReSendError instead of
// reaching the server. It also tells the reply when it has been read to its end: until then,
// the server cannot have had the whole request.
class UnrepeatableBody final : public QIODevice {
public:
    // The reply's property that holds true once the body has been read to its end.
    static constexpr const char* bodyReadProperty = "orvantaBodyRead";

    // Sends `method` through `manager` with `source` as a body that goes out at most once. Its
    // length is announced, so the body is streamed as it is read instead of being gathered first
    // (gathered, Qt could rewind it). `source` must stay alive until the reply has finished.
    [[nodiscard]] static QNetworkReply* send(QNetworkAccessManager& manager, QNetworkRequest request,
                                             const QByteArray& method, QIODevice* source);
    // The same with the bytes of a body the reply keeps.
    [[nodiscard]] static QNetworkReply* send(QNetworkAccessManager& manager, QNetworkRequest request,
                                             const QByteArray& method, const QByteArray& bytes);

    [[nodiscard]] bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }
    [[nodiscard]] qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    UnrepeatableBody(QIODevice* source, QObject* parent);
    void recordOn(QObject* reply);
    void markAllRead();

    QPointer<QIODevice> m_source;
    QPointer<QObject> m_reply;
    bool m_allRead = false;
};

}  // namespace platform
