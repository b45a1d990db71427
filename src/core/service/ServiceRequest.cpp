/*
 * Prepares requests in two independent parts: the constructor turns the token into a header value
 * once for to() to reuse, and below() builds URLs without any session.
 */
#include "service/ServiceRequest.h"

#include "service/RestNetwork.h"

namespace service {

ServiceRequest::ServiceRequest(const std::optional<QString>& token)
    : m_authorization(RestNetwork::bearerHeader(token)) {}

QNetworkRequest ServiceRequest::to(const QUrl& url) const {
    QNetworkRequest request = RestNetwork::makeRequest(url);
    if (m_authorization) request.setRawHeader("Authorization", *m_authorization);
    return request;
}

QUrl ServiceRequest::below(const QString& path) {
    return below(RestNetwork::baseURL(), path);
}

QUrl ServiceRequest::below(QUrl base, const QString& path) {
    QString component = path;
    while (component.startsWith(u'/')) component.remove(0, 1);
    while (component.endsWith(u'/')) component.chop(1);
    QString basePath = base.path();
    if (!basePath.endsWith(u'/')) basePath += u'/';
    // setPath() takes plain path text, so a "?" in `path` becomes "%3F" and starts no query.
    base.setPath(basePath + component);
    return base;
}

}  // namespace service
