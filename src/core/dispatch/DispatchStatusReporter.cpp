#include "dispatch/DispatchStatusReporter.h"

#include "appcore/KeyStore.h"
#include "service/RestNetwork.h"
#include "service/ServiceRequest.h"

#include <qcorofuture.h>
#include <qcoronetworkreply.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent>

#include <utility>

DispatchStatusReporter::DispatchStatusReporter(std::function<QString()> computerName, QObject* parent)
    : QObject(parent), m_computerName(std::move(computerName)) {}

void DispatchStatusReporter::publish(const QString& action, bool allowKeychainRead) {
    // A report that waited to read the key store hands that read on, so the token it would
    // have found is not lost with it.
    const bool read = allowKeychainRead || (m_waiting && m_waiting->allowKeychainRead);
    m_waiting = Report{action, read};
    if (!m_reporting) sendReports();
}

void DispatchStatusReporter::publishAtOnce(const QString& action) {
    ++m_round;
    // The service may not have read it yet: then it never takes the stale status after this one.
    if (m_unanswered) m_unanswered->abort();
    m_waiting = Report{action, false};
    sendReports();
}

QCoro::Task<void> DispatchStatusReporter::sendReports() {
    QPointer<DispatchStatusReporter> self(this);
    const quint64 round = m_round;
    m_reporting = true;
    while (m_waiting) {
        const Report report = *std::exchange(m_waiting, std::nullopt);
        if (report.allowKeychainRead) {
            // The key store's copy in memory; if this run has not read the keyring yet, that
            // read happens away from the main thread.
            std::optional<QString> token = co_await QtConcurrent::run([] { return KeyStore::sessionToken(); });
            if (!self || m_round != round) co_return;
            m_cachedToken = std::move(token);
        }
        QNetworkReply* reply = post(report.action);
        if (!reply) continue;
        const QPointer<QNetworkReply> sent(reply);
        m_unanswered = reply;
        // The answer does not matter, only that the next report goes after this one.
        if (!reply->isFinished()) co_await reply;
        if (sent) sent->deleteLater();
        if (!self || m_round != round) co_return;
        m_unanswered.clear();
    }
    m_reporting = false;
    emit settled();
}

QNetworkReply* DispatchStatusReporter::post(const QString& action) {
    // A token with a control character would let outside text shape the request's headers.
    const service::ServiceRequest session(m_cachedToken);
    if (!session.hasSession()) return nullptr;

    QNetworkRequest request =
        session.to(service::ServiceRequest::below(QStringLiteral("/api/native/dispatch")));
    request.setRawHeader("Content-Type", "application/json");
    const QJsonObject body{{QStringLiteral("action"), action},
                           {QStringLiteral("macName"), m_computerName()},
                           {QStringLiteral("source"), QStringLiteral("mac")}};
    // As every write to the service: no cookies kept, redirects only within the origin, sent once.
    return service::RestNetwork::start(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact));
}
