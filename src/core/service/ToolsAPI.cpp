#include "service/ToolsAPI.h"

#include "app/KeyStore.h"
#include "service/MultipartForm.h"
#include "service/RestNetwork.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

using service::HttpAnswer;
using service::RestNetwork;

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

QCoro::Task<QByteArray> ToolsAPI::request(QString path, QByteArray method, std::optional<QByteArray> body,
                                          bool requiresSession, std::optional<QString> contentType) {
    const std::optional<QByteArray> authorization = RestNetwork::bearerHeader(KeyStore::loadSessionToken());
    if (requiresSession && !authorization) throw NativeAPIClientError::missingSession();
    const std::optional<QUrl> url = resolvedURL(path);
    if (!url) throw NativeAPIClientError::invalidURL();

    QNetworkRequest request = RestNetwork::makeRequest(*url);
    if (authorization) request.setRawHeader("Authorization", *authorization);
    if (contentType) {
        request.setRawHeader("Content-Type", contentType->toUtf8());
    } else if (body) {
        request.setRawHeader("Content-Type", "application/json");
    }
    if (method != "GET") request.setRawHeader("Origin", RestNetwork::origin(RestNetwork::baseURL()));

    const HttpAnswer answer = co_await RestNetwork::send(request, method, body);
    if (answer.status >= 200 && answer.status <= 299) co_return answer.body;
    throw NativeAPIClientError::server(RestNetwork::failureMessage(answer.status, answer.body, false));
}

QCoro::Task<QByteArray> ToolsAPI::multipart(QString path, std::map<QString, QString> fields,
                                            QString fileField, QUrl fileURL, QString filename,
                                            QString mimeType) {
    service::MultipartForm form(QStringLiteral("Boundary-"));
    for (const auto& [name, value] : fields) form.appendField(name, value);
    form.appendFileHeader(fileField, filename, mimeType);

    const QString localPath = fileURL.isLocalFile() ? fileURL.toLocalFile() : fileURL.toString();
    if (!fileURL.isLocalFile()) throw service::FileReadError(localPath, QStringLiteral("not a local file"));
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) throw service::FileReadError(localPath, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw service::FileReadError(localPath, file.errorString());
    file.close();

    form.appendFileContent(bytes);
    const QString contentType = QString::fromLatin1(form.contentType());
    co_return co_await request(path, "POST", form.finish(), true, contentType);
}

QCoro::Task<void> ToolsAPI::completeDaily(QString providerId) {
    const QJsonObject payload{{QStringLiteral("providerId"), providerId},
                              {QStringLiteral("timeZone"), QString::fromUtf8(QTimeZone::systemTimeZoneId())}};
    co_await request(QStringLiteral("/api/native/daily/complete"), "POST",
                     QJsonDocument(payload).toJson(QJsonDocument::Compact), true);
}
