#include "service/RestNetwork.h"

#include "appcore/BuiltIn.h"
#include "appcore/ServiceBaseURL.h"
#include "common/HeaderValue.h"
#include "common/StandardJson.h"
#include "platform/ThreadNetworkManager.h"
#include "service/NativeAPIClientError.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <qcoronetworkreply.h>

#include <memory>

namespace service {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Network and proxy errors: what arrived, if anything, is no whole answer. Qt reports
// failed statuses as content, protocol (400) and server errors; those are answers.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return code >= 1 && code <= 199;
}

// A body read once, front to back. Qt rewinds a body before it sends its request again; this
// one refuses, so the repeat fails with ContentReSendError instead of reaching the service.
class UnrepeatableBody final : public QIODevice {
public:
    UnrepeatableBody(QIODevice* source, QObject* parent) : QIODevice(parent), m_source(source) {
        open(QIODevice::ReadOnly);
    }
    [[nodiscard]] bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }
    [[nodiscard]] qint64 bytesAvailable() const override {
        return QIODevice::bytesAvailable() + (m_source ? m_source->bytesAvailable() : 0);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (!m_source) return -1;
        const qint64 read = m_source->read(data, maxSize);
        if (read == 0 && m_source->atEnd()) return -1;
        return read;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QPointer<QIODevice> m_source;
};

// The reply's own record that its request went out at least once: a failure after that may
// come after the service did the work.
constexpr const char* requestSentProperty = "orvantaRequestSent";

QNetworkReply* withSentRecord(QNetworkReply* reply) {
    QObject::connect(reply, &QNetworkReply::requestSent, reply,
                     [reply] { reply->setProperty(requestSentProperty, true); });
    return reply;
}

}  // namespace

QUrl RestNetwork::baseURL() {
    const QUrl url(ServiceBaseURL::resolved(), QUrl::StrictMode);
    if (url.isValid() && !url.isRelative()) return url;
    return QUrl(QString::fromLatin1(BuiltIn::serviceURL));
}

QByteArray RestNetwork::origin(const QUrl& base) {
    if (base.scheme().isEmpty() || base.host().isEmpty()) return base.toEncoded();
    QByteArray result = base.scheme().toLatin1() + "://";
    const QByteArray host = base.host(QUrl::FullyEncoded).toLatin1();
    result += host.contains(':') ? '[' + host + ']' : host;  // an IPv6 literal
    if (base.port() >= 0) result += ':' + QByteArray::number(base.port());
    return result;
}

QNetworkAccessManager& RestNetwork::manager() {
    static platform::ThreadNetworkManager managers(
        {platform::ThreadNetworkManager::Cookies::none, timeoutMs,
         platform::ThreadNetworkManager::MainThreadEnd::beforeApplicationEnds});
    return managers.local();
}

std::optional<QByteArray> RestNetwork::bearerHeader(const std::optional<QString>& token) {
    if (!token) return std::nullopt;
    return common::headerValue("Bearer ", *token);
}

QNetworkRequest RestNetwork::makeRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    return request;
}

bool RestNetwork::isWrite(const QByteArray& method) {
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

QNetworkReply* RestNetwork::start(QNetworkRequest request, const QByteArray& method,
                                  std::optional<QByteArray> body) {
    if (!isWrite(method)) {
        return body ? manager().sendCustomRequest(request, method, *body) : manager().sendCustomRequest(request, method);
    }
    // A write without a body still says "Content-Length: 0", as browsers do; a server may
    // otherwise wait for a body until the connection closes.
    auto* bytes = new QBuffer;
    bytes->setData(body.value_or(QByteArray()));
    bytes->open(QIODevice::ReadOnly);
    QNetworkReply* reply = start(std::move(request), method, bytes);
    bytes->setParent(reply);
    return reply;
}

QNetworkReply* RestNetwork::start(QNetworkRequest request, const QByteArray& method, QIODevice* body) {
    // With its length announced, the body goes out as it is read instead of being gathered first
    // (gathered, it could be rewound and sent again).
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    if (!isWrite(method)) return manager().sendCustomRequest(request, method, body);
    auto* once = new UnrepeatableBody(body, nullptr);
    QNetworkReply* reply = manager().sendCustomRequest(request, method, once);
    once->setParent(reply);
    return withSentRecord(reply);
}

QCoro::Task<HttpAnswer> RestNetwork::send(QNetworkRequest request, QByteArray method,
                                          std::optional<QByteArray> body) {
    co_return co_await answerOf(start(std::move(request), method, std::move(body)));
}

QCoro::Task<HttpAnswer> RestNetwork::send(QNetworkRequest request, QByteArray method, QIODevice* body) {
    co_return co_await answerOf(start(std::move(request), method, body));
}

QCoro::Task<HttpAnswer> RestNetwork::answerOf(QNetworkReply* sent) {
    std::unique_ptr<QNetworkReply, DeleteLater> reply(sent);
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QNetworkReply::NetworkError error = reply->error();
    bool wentOut = reply->property(requestSentProperty).toBool();
    // The refused repeat of a write: its connection closed before the answer. Qt repeats only a
    // request it has sent, and one without a body never reports it sent.
    if (error == QNetworkReply::ContentReSendError) {
        error = QNetworkReply::RemoteHostClosedError;
        wentOut = true;
    }
    // A failed HTTP status is an answer like any other; only a failure below HTTP is not.
    if (isTransportFailure(error) || (!status.isValid() && error != QNetworkReply::NoError)) {
        throw TransportError(error, reply->errorString(), wentOut);
    }
    if (!status.isValid())
        throw NativeAPIClientError::server(QString::fromLatin1(NativeAPIClientError::unreadableResponseText));

    HttpAnswer answer;
    answer.status = status.toInt();
    answer.body = reply->readAll();
    answer.cookies = reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    co_return answer;
}

QString RestNetwork::failureMessage(int status, const QByteArray& body, bool signInWinsFor401) {
    const QString signIn = QString::fromLatin1(NativeAPIClientError::signInText);
    if (status == 401 && signInWinsFor401) return signIn;
    const QJsonDocument document = common::parseStandardJson(body).value_or(QJsonDocument());
    if (document.isObject()) {
        const QJsonObject object = document.object();
        if (object.value(QLatin1String("message")).isString())
            return object.value(QLatin1String("message")).toString();
        if (object.value(QLatin1String("error")).isString())
            return object.value(QLatin1String("error")).toString();
    }
    if (status == 401) return signIn;
    return QStringLiteral("Request failed (%1).").arg(status);
}

}  // namespace service
