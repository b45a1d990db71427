#include "service/RestNetwork.h"

#include "appcore/BuiltIn.h"
#include "appcore/ServiceBaseURL.h"
#include "common/HeaderValue.h"
#include "common/StandardJson.h"
#include "platform/ThreadNetworkManager.h"
#include "platform/UnrepeatableBody.h"
#include "service/NativeAPIClientError.h"

#include <QBuffer>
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

// The reply's own record that its request went out at least once: a failure after that may
// come after the service did the work.
constexpr const char* requestSentProperty = "orvantaRequestSent";

QNetworkReply* withSentRecord(QNetworkReply* reply) {
    QObject::connect(reply, &QNetworkReply::requestSent, reply,
                     [reply] { reply->setProperty(requestSentProperty, true); });
    return reply;
}

platform::ThreadNetworkManager& managers() {
    static platform::ThreadNetworkManager kind(
        {platform::ThreadNetworkManager::Cookies::none, RestNetwork::timeoutMs,
         platform::ThreadNetworkManager::MainThreadEnd::beforeApplicationEnds});
    return kind;
}

// A write follows at most this many redirects.
constexpr int maxWriteRedirects = 3;

// Where a write answered with a redirect goes next: with the same method and body after a 307 or
// 308; as a GET without a body after a 303, and after a 301 or 302 to a POST, as browsers do.
// Only within the origin it was first sent to, so neither the session nor the body reaches
// another host or plain http.
struct Redirect {
    QUrl url;
    QByteArray method;
    bool keepsBody = true;
};

std::optional<Redirect> redirectOf(const HttpAnswer& answer, const QUrl& current, const QUrl& first,
                                   const QByteArray& method) {
    const int status = answer.status;
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return std::nullopt;
    if (answer.location.isEmpty()) return std::nullopt;
    const QUrl target = current.resolved(QUrl::fromEncoded(answer.location, QUrl::StrictMode));
    if (!target.isValid() || RestNetwork::origin(target) != RestNetwork::origin(first)) return std::nullopt;
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) return Redirect{target, "GET", false};
    return Redirect{target, method, true};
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

QNetworkRequest RestNetwork::overHttp1(QNetworkRequest request) {
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

bool RestNetwork::isServiceHost(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() && origin(url) == origin(baseURL());
}

QNetworkAccessManager& RestNetwork::manager() {
    return managers().local();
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
        const QNetworkRequest read = overHttp1(std::move(request));
        return body ? manager().sendCustomRequest(read, method, *body) : manager().sendCustomRequest(read, method);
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
    request = overHttp1(std::move(request));
    if (!isWrite(method)) return manager().sendCustomRequest(request, method, body);

    // A write goes out on a connection of its own. On a kept one that died while idle (the
    // computer slept, a router or the service forgot it), the write would fail before reaching
    // the service and, refused a repeat, be lost. Its manager follows no redirect: one must
    // send the body again, which the body refuses.
    QNetworkAccessManager* own = managers().unshared();
    own->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = platform::UnrepeatableBody::send(*own, request, method, body);
    // The reply lives among the thread's others and takes its manager, and so its connection,
    // along when it goes.
    reply->setParent(&manager());
    own->setParent(reply);
    return withSentRecord(reply);
}

QCoro::Task<HttpAnswer> RestNetwork::send(QNetworkRequest request, QByteArray method,
                                          std::optional<QByteArray> body) {
    if (!isWrite(method)) co_return co_await answerOf(start(std::move(request), method, std::move(body)));
    // A write's bytes go out as a body read once, from a device that lives as long as the task.
    QBuffer bytes;
    bytes.setData(body.value_or(QByteArray()));
    bytes.open(QIODevice::ReadOnly);
    co_return co_await send(std::move(request), std::move(method), &bytes);
}

QCoro::Task<HttpAnswer> RestNetwork::send(QNetworkRequest request, QByteArray method, QIODevice* body) {
    const QUrl first = request.url();
    const qint64 bodyStart = body->isSequential() ? -1 : body->pos();
    for (int redirects = 0;; ++redirects) {
        HttpAnswer answer = co_await answerOf(start(request, method, body));
        const std::optional<Redirect> next = isWrite(method) && redirects < maxWriteRedirects
                                                 ? redirectOf(answer, request.url(), first, method)
                                                 : std::nullopt;
        if (!next) co_return answer;
        request.setUrl(next->url);
        if (!next->keepsBody) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
            request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
            co_return co_await send(std::move(request), next->method, std::nullopt);
        }
        // A body read from a stream cannot be read again.
        if (bodyStart < 0 || !body->seek(bodyStart)) co_return answer;
        method = next->method;
    }
}

QCoro::Task<HttpAnswer> RestNetwork::answerOf(QNetworkReply* sent) {
    std::unique_ptr<QNetworkReply, DeleteLater> reply(sent);
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QNetworkReply::NetworkError error = reply->error();
    // A write may have done its work only once its request went out whole: headers, then the
    // body read to its end. Before that, the service had no whole request to act on.
    const bool bodyRead = reply->property(platform::UnrepeatableBody::bodyReadProperty).toBool();
    bool wentOut = reply->property(requestSentProperty).toBool() && bodyRead;
    if (error == QNetworkReply::ContentReSendError) {
        const int code = status.toInt();
        if (code == 307 || code == 308) {
            // Qt rewinds the body for these whatever the redirect policy; the status and the
            // headers, all a redirect needs, are in.
            error = QNetworkReply::NoError;
        } else {
            // The refused repeat of a write: its connection closed before the answer. A write
            // with an empty body never reports itself sent.
            error = QNetworkReply::RemoteHostClosedError;
            wentOut = bodyRead;
        }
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
    answer.location = reply->rawHeader("Location");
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
