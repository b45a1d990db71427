/*
 * Sends a tool page's call to the service and hands back the bytes of a 2xx answer. Both request()
 * and multipart() get their request from authorizedRequest(), await RestNetwork::send() and pass
 * the answer through bodyOf(), which throws for any other status.
 */
#include "service/ToolsAPI.h"

#include "appcore/KeyStore.h"
#include "common/Clock.h"
#include "service/MultipartForm.h"
#include "service/RestNetwork.h"
#include "service/ServiceRequest.h"

#include <QJsonDocument>
#include <QJsonObject>

using service::HttpAnswer;
using service::RestNetwork;
using service::ServiceRequest;

std::optional<QUrl> ToolsAPI::resolvedURL(const QString& path) {
    const QUrl reference(path);
    if (!reference.isValid()) return std::nullopt;
    // Only references within the service: no scheme of their own, no authority of their own.
    if (!reference.scheme().isEmpty() || path.startsWith(QLatin1String("//")) ||
        !reference.authority().isEmpty()) {
        return std::nullopt;
    }
    const QUrl base = RestNetwork::baseURL();
    const QUrl url = base.resolved(reference);
    if (!url.isValid() || url.isRelative() || RestNetwork::origin(url) != RestNetwork::origin(base))
        return std::nullopt;
    return url;
}

QNetworkRequest ToolsAPI::authorizedRequest(const QString& path, const QByteArray& method,
                                            bool requiresSession) {
    const ServiceRequest session(KeyStore::loadSessionToken());
    // A token that cannot form a header counts as no session too, so it fails here instead of
    // going out unauthenticated.
    if (requiresSession && !session.hasSession()) throw NativeAPIClientError::missingSession();
    const std::optional<QUrl> url = resolvedURL(path);
    if (!url) throw NativeAPIClientError::invalidURL();

    QNetworkRequest request = session.to(*url);
    if (method != "GET") request.setRawHeader("Origin", RestNetwork::origin(RestNetwork::baseURL()));
    return request;
}

QCoro::Task<QByteArray> ToolsAPI::request(QString path, QByteArray method, std::optional<QByteArray> body,
                                          bool requiresSession, std::optional<QString> contentType) {
    QNetworkRequest request = authorizedRequest(path, method, requiresSession);
    if (contentType) {
        // The caller's type is set even without a body; JSON is assumed only for a body that comes
        // without one.
        request.setRawHeader("Content-Type", contentType->toUtf8());
    } else if (body) {
        request.setRawHeader("Content-Type", "application/json");
    }
    co_return bodyOf(co_await RestNetwork::send(request, method, body));
}

QCoro::Task<QByteArray> ToolsAPI::multipart(QString path, std::map<QString, QString> fields,
                                            QString fileField, QUrl fileURL, QString filename,
                                            QString mimeType) {
    service::MultipartForm form(QStringLiteral("Boundary-"));
    // The map yields the fields sorted by name, whatever order the caller added them in.
    for (const auto& [name, value] : fields) form.appendField(name, value);
    // Opens the file now: nothing is sent when it cannot be read.
    form.appendFile(fileField, filename, mimeType, fileURL);

    // Session and path are checked only after the file is opened, so an unreadable file is
    // reported first.
    QNetworkRequest request = authorizedRequest(path, "POST", true);
    request.setRawHeader("Content-Type", form.contentType());
    // send() reads from this device until its task ends, so it must stay owned here across the
    // co_await.
    const std::unique_ptr<QIODevice> body = form.finish();
    co_return bodyOf(co_await RestNetwork::send(request, "POST", body.get()));
}

QByteArray ToolsAPI::bodyOf(const service::HttpAnswer& answer) {
    if (answer.status >= 200 && answer.status <= 299) return answer.body;
    // Redirects that send() did not follow end here as well. A 500 without a usable text gives
    // "Request failed (500).".
    throw NativeAPIClientError::server(RestNetwork::failureMessage(answer.status, answer.body, false));
}

QCoro::Task<void> ToolsAPI::completeDaily(QString providerId) {
    const QJsonObject payload{{QStringLiteral("providerId"), providerId},
                              {QStringLiteral("timeZone"), common::Clock::timeZoneId()}};
    // The answer's bytes are dropped, but a failed status still throws to the awaiting caller.
    co_await request(QStringLiteral("/api/native/daily/complete"), "POST",
                     QJsonDocument(payload).toJson(QJsonDocument::Compact), true);
}
