#include "service/RestNetwork.h"

#include "appcore/BuiltIn.h"
#include "appcore/ServiceBaseURL.h"
#include "common/HeaderValue.h"
#include "common/StandardJson.h"
#include "platform/ThreadNetworkManager.h"
#include "service/NativeAPIClientError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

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

QCoro::Task<HttpAnswer> RestNetwork::send(QNetworkRequest request, QByteArray method,
                                          std::optional<QByteArray> body) {
    QNetworkAccessManager& network = manager();
    // A POST without a body still says "Content-Length: 0", as browsers do; a server may
    // otherwise wait for a body until the connection closes.
    const bool announcesLength = body || (method != "GET" && method != "HEAD");
    co_return co_await answerOf(announcesLength
                                    ? network.sendCustomRequest(request, method, body.value_or(QByteArray()))
                                    : network.sendCustomRequest(request, method));
}

QCoro::Task<HttpAnswer> RestNetwork::send(QNetworkRequest request, QByteArray method, QIODevice* body) {
    // With its length announced, the body goes out as it is read instead of being gathered first.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    co_return co_await answerOf(manager().sendCustomRequest(request, method, body));
}

QCoro::Task<HttpAnswer> RestNetwork::answerOf(QNetworkReply* sent) {
    std::unique_ptr<QNetworkReply, DeleteLater> reply(sent);
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // A failed HTTP status is an answer like any other; only a failure below HTTP is not.
    if (isTransportFailure(error) || (!status.isValid() && error != QNetworkReply::NoError)) {
        throw TransportError(error, reply->errorString());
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
