/*
 * Mints and revokes watcher tokens at one endpoint, with POST and DELETE, authorised by the
 * session token. makeRequest() refuses unusable input for both before anything is sent. Minting
 * reports its failures as a result instead of throwing, and revoking is best effort and waits no
 * longer than its limit.
 */
#include "school/WatcherToken.h"

#include "appcore/BuiltIn.h"
#include "common/LogCategories.h"
#include "school/WatcherTimers.h"
#include "service/RestNetwork.h"
#include "service/ServiceRequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <qcorosignal.h>

namespace WatcherToken {

namespace {

std::optional<QNetworkRequest> makeRequest(const QString& sessionToken) {
    const QUrl url(endpoint(), QUrl::StrictMode);
    // A token goes into a header only when it cannot break out of it.
    const service::ServiceRequest session(sessionToken);
    if (!url.isValid() || url.scheme().isEmpty() || sessionToken.isEmpty() || !session.hasSession())
        return std::nullopt;
    return session.to(url);
}

// Errors are only logged, so the latch opens however the request ends. By then the waiter may have
// reached its limit and deleted the latch, hence the guarded pointer.
QCoro::Task<void> sendAndOpen(QNetworkRequest request, QPointer<WatcherLatch> latch) {
    try {
        QCoro::Task<service::HttpAnswer> sending =
            service::RestNetwork::send(std::move(request), "DELETE", std::nullopt);
        co_await std::move(sending);
    } catch (const std::exception&) {
        qCInfo(common::lcSchool) << "a watcher token could not be revoked";
    }
    if (latch) latch->open();
}

}  // namespace

QString endpoint() {
    return service::ServiceRequest::below(QStringLiteral("/api/native/school/watcher-token")).toString();
}

bool hasPrefix(const QString& token) {
    return token.startsWith(QLatin1String(BuiltIn::watcherTokenPrefix));
}

std::optional<QString> parseWatcherTokenResponse(const QByteArray& body, int statusCode) {
    if (statusCode != 200) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return std::nullopt;
    const QJsonValue token = document.object().value(QStringLiteral("token"));
    if (!token.isString()) return std::nullopt;
    const QString text = token.toString();
    // Accepts 9 to 200 characters, and only with the expected prefix.
    if (!hasPrefix(text) || text.size() <= 8 || text.size() > 200) return std::nullopt;
    return text;
}

QCoro::Task<MintResult> mintWatcherToken(QString sessionToken) {
    std::optional<QNetworkRequest> request = makeRequest(sessionToken);
    if (!request) co_return MintResult{};
    request->setRawHeader("Accept", "application/json");
    service::HttpAnswer answer;
    try {
        QCoro::Task<service::HttpAnswer> sending =
            service::RestNetwork::send(std::move(*request), "POST", std::nullopt);
        answer = co_await std::move(sending);
    } catch (const std::exception&) {
        qCInfo(common::lcSchool) << "no watcher token could be minted: the request failed";
        co_return MintResult{};
    }
    // Kept apart from other failures, because sync() answers "unsupported" by using the session
    // token. It must come before the parse, which gives nothing for any status but 200.
    if (answer.status == 404 || answer.status == 501) co_return MintResult{MintResult::Kind::unsupported, {}};
    if (const std::optional<QString> token = parseWatcherTokenResponse(answer.body, answer.status)) {
        co_return MintResult{MintResult::Kind::minted, *token};
    }
    // Other statuses end here, as does a 200 whose body holds no acceptable token.
    co_return MintResult{};
}

QCoro::Task<void> revokeWatcherTokens(QString sessionToken, std::chrono::milliseconds limit) {
    // A watcher token is not used to revoke others; only a session token goes on.
    if (hasPrefix(sessionToken)) co_return;
    std::optional<QNetworkRequest> request = makeRequest(sessionToken);
    if (!request) co_return;
    auto* latch = new WatcherLatch();
    // The request runs on by itself; whichever ends first, the answer or the limit, opens the latch.
    QTimer::singleShot(limit, latch, [latch] { latch->open(); });
    // The task is not awaited, so the request can outlast this function.
    sendAndOpen(std::move(*request), latch);
    // Skips the wait if the request has already ended, since opened() is emitted only once.
    if (!latch->isOpen()) co_await qCoro(latch, &WatcherLatch::opened);
    // Deleted later because this code may be running inside the latch's own signal. A limit timer
    // still pending goes with it.
    latch->deleteLater();
}

}  // namespace WatcherToken
