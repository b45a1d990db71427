#include "service/NativeAPIClientError.h"

NativeAPIClientError::NativeAPIClientError(Kind kind, QString message)
    : m_kind(kind), m_message(std::move(message)), m_what(description().toStdString()) {}

NativeAPIClientError NativeAPIClientError::server(QString message) {
    return {Kind::server, std::move(message)};
}

NativeAPIClientError NativeAPIClientError::missingSession() {
    return {Kind::missingSession, {}};
}

NativeAPIClientError NativeAPIClientError::invalidURL() {
    return {Kind::invalidURL, {}};
}

QString NativeAPIClientError::description() const {
    switch (m_kind) {
        case Kind::server:
            return m_message;
        case Kind::missingSession:
            return QString::fromLatin1(signInText);
        case Kind::invalidURL:
            return QStringLiteral("The Orvanta service URL is invalid.");
    }
    return m_message;
}

namespace service {

TransportError::TransportError(QNetworkReply::NetworkError code, QString description)
    : m_code(code), m_description(std::move(description)), m_what(m_description.toStdString()) {}

FileReadError::FileReadError(QString path, QString description)
    : m_path(std::move(path)),
      m_description(std::move(description)),
      m_what(QStringLiteral("Couldn't read %1: %2").arg(m_path, m_description).toStdString()) {}

}  // namespace service
