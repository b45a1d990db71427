#pragma once

#include "service/NativeAPIClientError.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <map>
#include <optional>

namespace service {
struct HttpAnswer;
}

// The request helper of the tool pages: callers pass a path and decode the answer bytes
// themselves. Same base URL, session and time-out rules as NativeAPIClient, but the
// session is checked before the path, a caller may set the content type, and a 401's own
// "message" or "error" wins over "Sign in to use this feature.".
class ToolsAPI {
public:
    ToolsAPI() = delete;

    // `path` is resolved against the base URL and may carry a query. A path that would
    // leave the base URL's origin (an absolute URL, or one starting with "//") is refused
    // with `invalidURL`, so the session never goes to another host.
    [[nodiscard]] static QCoro::Task<QByteArray> request(QString path, QByteArray method = "GET",
                                                         std::optional<QByteArray> body = std::nullopt,
                                                         bool requiresSession = true,
                                                         std::optional<QString> contentType = std::nullopt);

    // POSTs the text fields and then the file as multipart/form-data.
    [[nodiscard]] static QCoro::Task<QByteArray> multipart(QString path, std::map<QString, QString> fields,
                                                           QString fileField, QUrl fileURL, QString filename,
                                                           QString mimeType);

    // Reports a finished daily activity of the tool `providerId`.
    [[nodiscard]] static QCoro::Task<void> completeDaily(QString providerId);

private:
    [[nodiscard]] static std::optional<QUrl> resolvedURL(const QString& path);
    [[nodiscard]] static QNetworkRequest authorizedRequest(const QString& path, const QByteArray& method,
                                                           bool requiresSession);
    // The answer's body, or the error its status means.
    [[nodiscard]] static QByteArray bodyOf(const service::HttpAnswer& answer);
};
