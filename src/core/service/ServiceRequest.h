#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <optional>

namespace service {

// How every client of the Orvanta service makes its requests: the URL below the service's base
// URL and the session's bearer header. It reads no keyring itself: each caller hands it the
// token it read at the moment it reads one.
class ServiceRequest {
public:
    // `token` is the session to send; none, or one that could split a header (a keyring value
    // holding a line break), sends no session at all.
    explicit ServiceRequest(const std::optional<QString>& token);

    // Whether requests carry "Authorization: Bearer <token>".
    [[nodiscard]] bool hasSession() const { return m_authorization.has_value(); }

    // A request to `url` with the 60 s idle time-out and, with a session, its bearer header.
    [[nodiscard]] QNetworkRequest to(const QUrl& url) const;

    // `path` below the base URL's own path (RestNetwork::baseURL(), read afresh): "/api/x" under
    // "https://host/prefix" is "https://host/prefix/api/x". Slashes around `path` do not matter.
    [[nodiscard]] static QUrl below(const QString& path);
    [[nodiscard]] static QUrl below(QUrl base, const QString& path);

private:
    std::optional<QByteArray> m_authorization;
};

}  // namespace service
