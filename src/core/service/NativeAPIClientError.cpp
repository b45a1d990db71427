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

TransportError::TransportError(QNetworkReply::NetworkError code, QString systemText, bool writeSent)
    : m_code(code), m_systemText(std::move(systemText)), m_writeSent(writeSent), m_what(m_systemText.toStdString()) {}

QString TransportError::description() const {
    if (!m_writeSent) return studentText(m_code);
    const bool tooLong = m_code == QNetworkReply::TimeoutError || m_code == QNetworkReply::OperationCanceledError;
    return tooLong ? QStringLiteral("Orvanta took too long to answer, so the change may have been made. Check what "
                                    "is shown before trying again.")
                   : QStringLiteral("The connection to Orvanta was lost before it answered, so the change may have "
                                    "been made. Check what is shown before trying again.");
}

QString TransportError::studentText(QNetworkReply::NetworkError code) {
    switch (code) {
        // The transfer time-out aborts the reply; no page call cancels one it still awaits.
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:
            return QStringLiteral("Orvanta took too long to answer. Check your connection and try again.");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("The connection to Orvanta was lost. Check your connection and try again.");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral(
                "Could not connect securely to Orvanta. Check your connection and that this computer\u2019s "
                "date and time are right, then try again.");
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
        case QNetworkReply::UnknownProxyError:
            return QStringLiteral(
                "Could not reach Orvanta through the proxy. Check your proxy settings and try again.");
        default:
            break;
    }
    return QStringLiteral("Could not reach Orvanta. Check your connection and try again.");
}

FileReadError::FileReadError(QString path, QString description)
    : m_path(std::move(path)),
      m_description(std::move(description)),
      m_what(QStringLiteral("Couldn't read %1: %2").arg(m_path, m_description).toStdString()) {}

}  // namespace service
