#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace testsupport {

// A reply the test keeps back until it calls release() (or the service stops).
class ReplyGate {
public:
    void release();
    // Whether a request is waiting at this gate right now.
    [[nodiscard]] bool isWaiting() const;
    // Blocks the serving thread; true once released.
    bool wait(std::chrono::milliseconds limit);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_open = false;
    int m_waiting = 0;
};

struct SseChunk {
    QByteArray data;
    int delayMs = 0;                  // before this chunk is sent
    std::shared_ptr<ReplyGate> gate;  // hold this chunk (and the rest) until released
};

// When a scripted hang-up drops the connection: before the request's body is read (the work not
// done) or after it (the work done, the answer lost). Nothing of an answer is sent either way.
enum class Hangup { beforeReading, afterReading };

struct ScriptedReply {
    int status = 200;
    QByteArray contentType = "application/json";
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;                  // before the answer starts
    std::shared_ptr<ReplyGate> gate;  // hold the answer until released
    std::vector<SseChunk> chunks;     // a streamed answer, sent chunk by chunk
    bool closeWithoutAnswer = false;  // drop the connection instead of answering
    QByteArray bodyMarker;            // queued: only for a request whose body contains this
    std::optional<Hangup> hangup;     // close the connection without a byte of an answer
    bool unread = false;              // answered once the headers are in; body never read, then closed

    static ScriptedReply json(int status, const QByteArray& body);
    static ScriptedReply text(int status, const QByteArray& body,
                              const QByteArray& contentType = "text/plain");
    static ScriptedReply empty(int status);
    // Server-sent events: each chunk is sent as it stands, `delayMs` apart.
    static ScriptedReply events(const std::vector<QByteArray>& chunks, int delayMs = 0);
    // The request is counted and its connection closed without an answer.
    static ScriptedReply hangUp(Hangup when);
    ScriptedReply& withHeader(const QByteArray& name, const QByteArray& value);
    ScriptedReply& withDelay(int ms);
    ScriptedReply& heldBy(std::shared_ptr<ReplyGate> replyGate);
    // Holds the chunk at `index` (and those after it) until the gate is released.
    ScriptedReply& chunkHeldBy(size_t index, std::shared_ptr<ReplyGate> chunkGate);
    // A queued answer meant for one of several requests on the same path, whichever comes first.
    ScriptedReply& forBodyContaining(const QByteArray& marker);
    // Sent as soon as the request's headers are in, as a server refuses an upload too large to
    // take: the body is never read, and the connection closes after the answer.
    ScriptedReply& beforeTheBody();
};

struct RecordedPart {
    QByteArray name;
    QByteArray filename;
    QByteArray contentType;
    QByteArray content;
};

struct RecordedRequest {
    QByteArray method;
    QString path;                                   // decoded
    QByteArray target;                              // as sent: path and query, still escaped
    QByteArray rawQuery;                            // after "?", still escaped
    std::multimap<QByteArray, QByteArray> headers;  // lower-case names
    QByteArray body;
    std::vector<RecordedPart> parts;  // multipart/form-data, parsed
    std::chrono::steady_clock::time_point receivedAt;  // when the whole request had come in

    [[nodiscard]] bool hasHeader(const QByteArray& name) const;
    [[nodiscard]] QByteArray header(const QByteArray& name) const;
    [[nodiscard]] QUrlQuery query() const;
    [[nodiscard]] const RecordedPart* part(const QByteArray& name) const;
};

// The Orvanta service as tests need it: https on 127.0.0.1 with a certificate made at
// start-up, scripted answers per method and path, and a record of every request.
class FakeOrvantaService {
public:
    // Another loopback address (127.0.0.2) gives a second site for cross-origin tests. A
    // connection left idle for `idleClose` is closed, as a web host does (sooner than any).
    explicit FakeOrvantaService(const QString& address = QStringLiteral("127.0.0.1"),
                                std::chrono::seconds idleClose = std::chrono::seconds(1));
    ~FakeOrvantaService();
    FakeOrvantaService(const FakeOrvantaService&) = delete;
    FakeOrvantaService& operator=(const FakeOrvantaService&) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    // "https://<address>:<port>"
    [[nodiscard]] QString baseUrl() const;
    [[nodiscard]] const QSslCertificate& certificate() const { return m_certificate; }
    // SHA-256 of the certificate's DER form, for pages that accept it by fingerprint.
    [[nodiscard]] QByteArray certificateSha256() const;
    // The certificate's key, PEM-encoded, for a front that speaks for this service.
    [[nodiscard]] const QByteArray& privateKeyPem() const { return m_privateKeyPem; }

    // Makes Qt's default TLS configuration trust this service's certificate.
    void trustInQtDefaultConfiguration() const;
    // Points the app at this service (user default "ShellBaseURLOverride").
    void becomeBaseUrl() const;

    // The standing answer for a method and path (the query is not part of the match).
    void on(const QByteArray& method, const QString& path, ScriptedReply reply);
    // A one-time answer, used before the standing one; several queue up in order. A request
    // takes the first queued answer whose body marker (if any) its body contains.
    void enqueue(const QByteArray& method, const QString& path, ScriptedReply reply);

    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::vector<RecordedRequest> requests(const QByteArray& method, const QString& path) const;
    [[nodiscard]] size_t requestCount() const;
    [[nodiscard]] std::optional<RecordedRequest> lastRequest() const;
    void clearRequests();

private:
    using RouteKey = std::pair<QByteArray, QString>;
    struct Route {
        std::deque<ScriptedReply> queued;
        std::optional<ScriptedReply> standing;
    };

    void handle(const void* request, void* response);
    // Takes the reply that hangs up or answers before the body is read, when that is what the
    // route answers, and gives it.
    bool answeredUnread(const void* request, void* response);
    std::optional<ScriptedReply> takeReply(const QByteArray& method, const QString& path,
                                           const QByteArray& body);
    void releaseAllGates();

    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    std::atomic<bool> m_listenEnded = false;
    QString m_address;
    quint16 m_port = 0;
    QSslCertificate m_certificate;
    QByteArray m_privateKeyPem;

    mutable std::mutex m_mutex;
    std::map<RouteKey, Route> m_routes;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::shared_ptr<ReplyGate>> m_gates;
};

}  // namespace testsupport
