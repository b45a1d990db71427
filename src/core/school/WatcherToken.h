#pragma once

#include <QByteArray>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class WatcherTimers;

// The watcher daemon's own credential, minted from the session token and revoked at stop.
namespace WatcherToken {

struct MintResult {
    enum class Kind {
        minted,       // `token` holds the watcher token
        unsupported,  // the service issues no watcher tokens (404, 501): use the session token
        failed,       // no answer, another status or an unusable token: start nothing
    };
    Kind kind = Kind::failed;
    QString token;
};

// "/api/native/school/watcher-token" under the service base URL.
[[nodiscard]] QString endpoint();
[[nodiscard]] bool hasPrefix(const QString& token);
// The token of a 200 answer whose JSON object's "token" has the prefix and 9 to 200 characters.
[[nodiscard]] std::optional<QString> parseWatcherTokenResponse(const QByteArray& body, int statusCode);

// One POST to the endpoint.
[[nodiscard]] QCoro::Task<MintResult> mintWatcherToken(QString sessionToken);

// Sends DELETE (all watcher tokens of the session) and waits for the answer for at most
// `limit`; the request is not cancelled when the wait ends. A session token that is itself a
// watcher token revokes nothing.
[[nodiscard]] QCoro::Task<void> revokeWatcherTokens(QString sessionToken, std::chrono::milliseconds limit);

}  // namespace WatcherToken
