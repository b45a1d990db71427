#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkRequest>
#include <QUrl>

#include <qcorotask.h>

#include <optional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace service {

// A whole HTTP answer, whatever its status.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QList<QNetworkCookie> cookies;  // set by this answer's own Set-Cookie headers
    QByteArray location;            // the Location header, as sent
};

// What the REST clients share: the base URL, the origin, one network manager per thread
// and the sending of one request.
class RestNetwork {
public:
    static constexpr int timeoutMs = 60000;

    // The URL of ServiceBaseURL::resolved(), or the built-in service URL when
    // that does not parse. Read afresh on every call.
    [[nodiscard]] static QUrl baseURL();
    // Scheme, "://", host and, when the URL names one, ":" and the port.
    [[nodiscard]] static QByteArray origin(const QUrl& base);

    // `request` over HTTP/1.1 only, as every request to the service goes: Qt 6.4's HTTP/2 leaves
    // a request made just after the service ends a connection (a GOAWAY) waiting for the whole
    // time-out.
    [[nodiscard]] static QNetworkRequest overHttp1(QNetworkRequest request);
    // Whether `url` is on the service itself: the origin of baseURL().
    [[nodiscard]] static bool isServiceHost(const QUrl& url);

    // The calling thread's manager: no cookies kept between requests, redirects only
    // within one origin (the session header never follows a redirect to another host),
    // and an idle time-out of 60 s.
    [[nodiscard]] static QNetworkAccessManager& manager();

    // "Bearer " and the token; nothing without a token or when the token could split the
    // header (a keyring value holding a line break).
    [[nodiscard]] static std::optional<QByteArray> bearerHeader(const std::optional<QString>& token);

    // A request with the 60 s time-out.
    [[nodiscard]] static QNetworkRequest makeRequest(const QUrl& url);

    // Whether `method` may change something on the service: anything but GET, HEAD and OPTIONS.
    [[nodiscard]] static bool isWrite(const QByteArray& method);

    // Starts a request over HTTP/1.1; the caller owns the reply. A write goes out at most once:
    // Qt's HTTP layer sends a request again on a new connection when the old one closes before
    // an answer, whatever its method, and only a body it cannot rewind turns that repeat into an
    // error. So a write's body (an empty one too) is such a body, and the reply then fails as a
    // lost connection. A write opens a connection of its own, so it never meets one that died
    // while idle, and follows no redirect. Reads may be repeated and follow redirects within
    // their origin.
    [[nodiscard]] static QNetworkReply* start(QNetworkRequest request, const QByteArray& method,
                                              std::optional<QByteArray> body);
    // The same with a body streamed from `body` (its size is announced as Content-Length);
    // the device must stay alive until the reply has finished.
    [[nodiscard]] static QNetworkReply* start(QNetworkRequest request, const QByteArray& method, QIODevice* body);

    // Sends and awaits the whole answer. Every HTTP status comes back as an answer; a
    // request that got no whole HTTP answer throws service::TransportError. A write answered
    // with a redirect within its origin is sent there (a few times at most): a 307 or 308 with
    // the same method and body.
    [[nodiscard]] static QCoro::Task<HttpAnswer> send(QNetworkRequest request, QByteArray method,
                                                      std::optional<QByteArray> body);
    // The same with a body streamed from `body` (its size is announced as Content-Length);
    // the device must stay alive until the task ends. A redirect that keeps the body reads it
    // again from where it started, which a sequential device cannot.
    [[nodiscard]] static QCoro::Task<HttpAnswer> send(QNetworkRequest request, QByteArray method,
                                                      QIODevice* body);

    // The message of a failed answer: the body's string "message", else its string
    // "error", else "Request failed (<status>).". `signInWinsFor401` puts "Sign in to use
    // this feature." before the body's own texts for a 401; otherwise it comes after them.
    [[nodiscard]] static QString failureMessage(int status, const QByteArray& body, bool signInWinsFor401);

private:
    [[nodiscard]] static QCoro::Task<HttpAnswer> answerOf(QNetworkReply* sent);
};

}  // namespace service
