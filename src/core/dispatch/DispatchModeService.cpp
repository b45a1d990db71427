#include "dispatch/DispatchModeService.h"

#include "app/KeyStore.h"
#include "common/Characters.h"
#include "common/Text.h"
#include "common/UserDefaults.h"
#include "service/RestNetwork.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QUrl>

using common::UserDefaults;

DispatchModeService& DispatchModeService::shared() {
    static auto* service = new DispatchModeService();
    return *service;
}

DispatchModeService::DispatchModeService() {
    const QString hostName = common::trimmed(QSysInfo::machineHostName());
    m_macName = common::characterPrefix(hostName.isEmpty() ? QStringLiteral("Orvanta Mac") : hostName, 63);

    const std::optional<QString> storedCode = UserDefaults::string(QString::fromLatin1(pairingCodeKey));
    m_pairingCode = storedCode.value_or(drawPairingCode());
    m_alwaysOn = UserDefaults::storedBoolean(QString::fromLatin1(alwaysOnKey)).value_or(false);
    if (!storedCode) UserDefaults::set(QString::fromLatin1(pairingCodeKey), m_pairingCode);
}

QString DispatchModeService::drawPairingCode() {
    return QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(100000, 1000000), 6, 10,
                                    QLatin1Char('0'));
}

// Advertising, the phone session and sleep prevention arrive with the local-network link;
// until then these change nothing.
void DispatchModeService::start() {}

void DispatchModeService::stop() {}

void DispatchModeService::sendState() {}

void DispatchModeService::publishEvent(const QString&, const QString&) {}

void DispatchModeService::setScrivaneVisible(bool visible) {
    if (visible == m_scrivaneVisible) return;
    m_scrivaneVisible = visible;
    emit stateChanged();
    sendState();
}

void DispatchModeService::setAlwaysOn(bool on) {
    if (on == m_alwaysOn) return;
    m_alwaysOn = on;
    UserDefaults::set(QString::fromLatin1(alwaysOnKey), on);
    emit stateChanged();
}

void DispatchModeService::publishServerStatus(const QString& action, bool allowKeychainRead) {
    if (allowKeychainRead) m_cachedServerToken = KeyStore::loadSessionToken();
    if (!m_cachedServerToken) return;
    const std::optional<QByteArray> authorization = service::RestNetwork::bearerHeader(m_cachedServerToken);
    if (!authorization) return;

    QNetworkRequest request(
        QUrl(service::RestNetwork::baseURL().toString() + QStringLiteral("/api/native/dispatch")));
    request.setTransferTimeout(service::RestNetwork::timeoutMs);
    request.setRawHeader("Authorization", *authorization);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject body{{QStringLiteral("action"), action},
                           {QStringLiteral("macName"), m_macName},
                           {QStringLiteral("source"), QStringLiteral("mac")}};
    // The REST manager: no cookies kept, redirects only within the origin.
    QNetworkReply* reply =
        service::RestNetwork::manager().post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Fire and forget: the answer does not matter.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}
