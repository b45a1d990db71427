/*
 * Runs an HTTPS server inside the test process that gives scripted answers and records the
 * requests it handles. A request first passes a pre-routing step that hides multipart types; one
 * that may carry a body is then offered to answeredUnread, and only if that declines is the body
 * read and given to handle, while GET and OPTIONS go straight to handle. Server threads and the
 * test share the routes, the recorded requests and the list of gates under one mutex, which is not
 * held while an answer waits. Destruction opens the known gates before it stops the server, as a
 * held answer would delay the stop.
 */
#include "FakeOrvantaService.h"

#include "TestCredentials.h"

#include "common/UserDefaults.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSslConfiguration>

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Given a null buffer, i2d_X509 allocates one itself; the bytes are copied out and the buffer
// freed here. The certificate stays the caller's.
QByteArray derOf(X509* certificate) {
    unsigned char* buffer = nullptr;
    const int length = i2d_X509(certificate, &buffer);
    QByteArray der(reinterpret_cast<const char*>(buffer), length);
    OPENSSL_free(buffer);
    return der;
}

// Writes the key unencrypted, with no cipher or password. BIO_get_mem_data points into the BIO's
// own memory, so the copy must be made before BIO_free.
QByteArray pemOf(EVP_PKEY* key) {
    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(memory, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory, &data);
    QByteArray pem(data, static_cast<qsizetype>(length));
    BIO_free(memory);
    return pem;
}

// Carries the true content type of a multipart request from the pre-routing handler to recordOf,
// which puts it back under its usual name.
constexpr const char* multipartMarker = "X-Fake-Original-Content-Type";

// Copies by length, so zero bytes inside a body survive.
QByteArray fromStd(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Socket addresses hold the port in network byte order. The -1 for other families, such as Unix
// sockets, matches no real port.
int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// The server does not hand its socket to a handler: find it among the process's descriptors by
// its two ports, and shut it down. The server closes it once its own write then fails.
void hangUpConnection(int localPort, int remotePort) {
    const int limit = static_cast<int>(sysconf(_SC_OPEN_MAX));
    for (int fd = 0; fd < limit && fd < 65536; ++fd) {
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        // Both calls also act as filters: a descriptor that is closed or no socket has no local
        // name, and the listening socket has no peer.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
        // Both ports are compared because a client in the same process holds the other end with
        // the two swapped: if the server's end is 40001 to 52000, the client's is 52000 to 40001
        // and is left alone.
        if (portOf(local) == localPort && portOf(peer) == remotePort) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

void hangUpConnectionOf(const httplib::Request& request) {
    hangUpConnection(request.local_port, request.remote_port);
}

// Gives an empty result when the parameter is missing or its closing quote is.
QByteArray parameterOf(const QByteArray& header, const QByteArray& name) {
    // name="value" inside a header value; quotes are taken as the bounds, as browsers send them.
    const QByteArray marker = name + "=\"";
    qsizetype at = -1;
    for (qsizetype from = 0;;) {
        at = header.indexOf(marker, from);
        if (at < 0) return {};
        // Accepts a match only at the start of a parameter. In `form-data; filename="a.txt";
        // name="file"` the first `name="` lies inside `filename="`, after an "e", so the search
        // moves on to the second and returns `file`.
        if (at == 0 || header.at(at - 1) == ' ' || header.at(at - 1) == ';') break;
        from = at + 1;
    }
    const qsizetype start = at + marker.size();
    const qsizetype end = header.indexOf('"', start);
    return end < 0 ? QByteArray() : header.mid(start, end - start);
}

// A plain reading of multipart/form-data, enough to check what a client sent.
std::vector<RecordedPart> parseMultipart(const QByteArray& contentType, const QByteArray& body) {
    std::vector<RecordedPart> parts;
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0) return parts;
    QByteArray boundary = contentType.mid(at + 9).trimmed();
    // A boundary may be given in quotes, which are not part of the delimiter in the body.
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    const QByteArray delimiter = "--" + boundary;
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        position += delimiter.size();
        // Two dashes right after a delimiter mark the end of the whole body.
        if (body.mid(position, 2) == "--") break;
        if (body.mid(position, 2) == "\r\n") position += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", position);
        if (headerEnd < 0) break;
        // The line break before the next delimiter belongs to the delimiter, not to the content,
        // so it is searched for together with it. A part with no delimiter after it is dropped,
        // and the parts before it are kept.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd + 4);
        if (next < 0) break;
        RecordedPart part;
        for (const QByteArray& line : body.mid(position, headerEnd - position).split('\n')) {
            const QByteArray header = line.trimmed();
            if (header.toLower().startsWith("content-disposition:")) {
                part.name = parameterOf(header, "name");
                part.filename = parameterOf(header, "filename");
            } else if (header.toLower().startsWith("content-type:")) {
                part.contentType = header.mid(13).trimmed();
            }
        }
        part.content = body.mid(headerEnd + 4, next - headerEnd - 4);
        parts.push_back(part);
        // Skips that line break, so `position` is on the delimiter's first dash, as the loop
        // expects.
        position = next + 2;
    }
    return parts;
}

}  // namespace

// The gate stays open for good: a wait that begins after the release returns at once.
void ReplyGate::release() {
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    m_released.notify_all();
}

bool ReplyGate::isWaiting() const {
    std::lock_guard lock(m_mutex);
    return m_waiting > 0;
}

// Returns false if the limit passes first. The predicate covers wake-ups without a release as well
// as a release that came before the wait. The count changes under the lock, so isWaiting sees it
// exactly.
bool ReplyGate::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    const bool opened = m_released.wait_for(lock, limit, [this] { return m_open; });
    --m_waiting;
    return opened;
}

// Leaves the content type at the default of ScriptedReply.
ScriptedReply ScriptedReply::json(int status, const QByteArray& body) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

ScriptedReply ScriptedReply::text(int status, const QByteArray& body, const QByteArray& contentType) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

// With body and content type both empty, handle sets no content at all and sends just the status
// and headers, as for a 204.
ScriptedReply ScriptedReply::empty(int status) {
    ScriptedReply reply;
    reply.status = status;
    reply.contentType.clear();
    return reply;
}

// Each chunk is a write of its own, and the delay comes before each one, the first included: three
// chunks at 50 ms take at least 150 ms.
ScriptedReply ScriptedReply::events(const std::vector<QByteArray>& chunks, int delayMs) {
    ScriptedReply reply;
    reply.contentType = "text/event-stream";
    for (const QByteArray& chunk : chunks) reply.chunks.push_back({chunk, delayMs, nullptr});
    return reply;
}

ScriptedReply ScriptedReply::hangUp(Hangup when) {
    ScriptedReply reply;
    reply.hangup = when;
    return reply;
}

// Adds to the list without replacing, so a name given twice is passed on twice. Like the other
// setters here, it returns the reply itself for chaining.
ScriptedReply& ScriptedReply::withHeader(const QByteArray& name, const QByteArray& value) {
    headers.emplace_back(name, value);
    return *this;
}

// Takes effect only for methods whose body the server reads (POST, PUT, PATCH, DELETE); GET and
// OPTIONS never pass through answeredUnread.
ScriptedReply& ScriptedReply::beforeTheBody() {
    unread = true;
    return *this;
}

ScriptedReply& ScriptedReply::withDelay(int ms) {
    delayMs = ms;
    return *this;
}

ScriptedReply& ScriptedReply::heldBy(std::shared_ptr<ReplyGate> replyGate) {
    gate = std::move(replyGate);
    return *this;
}

// The chunk must already exist, so this comes after events(); an index out of range throws
// std::out_of_range.
ScriptedReply& ScriptedReply::chunkHeldBy(size_t index, std::shared_ptr<ReplyGate> chunkGate) {
    chunks.at(index).gate = std::move(chunkGate);
    return *this;
}

// Only queued replies are chosen by their marker; a standing reply is given whatever the body
// holds.
ScriptedReply& ScriptedReply::forBodyContaining(const QByteArray& marker) {
    bodyMarker = marker;
    return *this;
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    return headers.count(name.toLower()) > 0;
}

// Names are recorded in lower case, so the lookup ignores case. A missing header and an empty one
// both give empty bytes; hasHeader tells them apart.
QByteArray RecordedRequest::header(const QByteArray& name) const {
    const auto it = headers.find(name.toLower());
    return it == headers.end() ? QByteArray() : it->second;
}

QUrlQuery RecordedRequest::query() const {
    return QUrlQuery(QString::fromUtf8(rawQuery));
}

// The pointer leads into this request's own list, so it must not outlive the request; take it from
// a named copy, not from a temporary. It is null when no part has the name, and the first part
// wins when several do.
const RecordedPart* RecordedRequest::part(const QByteArray& name) const {
    for (const RecordedPart& p : parts) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

// Once this returns, the server is accepting connections; when it cannot start, it throws
// std::runtime_error. Ignoring SIGPIPE applies to the whole process and is not undone by the
// destructor.
FakeOrvantaService::FakeOrvantaService(const QString& address, std::chrono::seconds idleClose)
    : m_address(address) {
    // A hang-up leaves the server writing to a closed connection.
    std::signal(SIGPIPE, SIG_IGN);
    const TestCredentials credentials = makeTestCredentials(address, "Fake Orvanta");
    m_certificate = QSslCertificate(derOf(credentials.certificate.get()), QSsl::Der);
    m_privateKeyPem = pemOf(credentials.key.get());
    m_server = std::make_unique<httplib::SSLServer>(credentials.certificate.get(), credentials.key.get());
    if (!m_server->is_valid()) throw std::runtime_error("the fake service cannot start TLS");

    const auto plain = [this](const httplib::Request& req, httplib::Response& res) {
        httplib::Request copy = req;
        handle(&copy, &res);
    };
    const auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
        httplib::Request copy = req;
        copy.body.clear();
        // Must run before the reader is called: up to here the handler has taken nothing of the
        // body, which is what an unread answer depends on.
        if (answeredUnread(&copy, &res)) return;
        reader([&copy](const char* data, size_t length) {
            copy.body.append(data, length);
            return true;
        });
        handle(&copy, &res);
    };
    // The server would parse multipart bodies itself and drop the raw bytes; hide the type
    // until the body is read, so the record keeps exactly what the client sent.
    m_server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        auto& request = const_cast<httplib::Request&>(req);  // the server's own, mutable request
        if (request.is_multipart_form_data()) {
            const std::string type = request.get_header_value("Content-Type");
            request.headers.erase("Content-Type");
            request.headers.emplace("Content-Type", "application/octet-stream");
            request.headers.emplace(multipartMarker, type);
        }
        // Lets the usual routing go on with the changed headers.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    m_server->Get(".*", plain);
    m_server->Options(".*", plain);
    m_server->Post(".*", withBody);
    m_server->Put(".*", withBody);
    m_server->Patch(".*", withBody);
    m_server->Delete(".*", withBody);
    m_server->set_keep_alive_max_count(100);
    // Stopping waits for idle keep-alive connections; keep that wait short. A browser also
    // keeps speculative connections open, each holding a serving thread, and one that never
    // starts its TLS handshake holds up every other handshake until the read time-out: keep
    // that short too, and threads plenty.
    m_server->set_keep_alive_timeout(idleClose.count());
    m_server->set_read_timeout(1, 0);
    // An answer held by a gate or a delay also occupies its thread for the whole wait.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(32); };

    // The system picks a free port, so several services can run side by side. baseUrl() is
    // complete only from here on.
    const int port = m_server->bind_to_any_port(m_address.toStdString());
    if (port <= 0) throw std::runtime_error("the fake service cannot bind");
    m_port = static_cast<quint16>(port);
    // listen_after_bind blocks until the server stops. The flag tells the constructor's loop that
    // listening has ended, as opposed to not having begun.
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        m_listenEnded = true;
    });
    // Stopping does nothing until the server runs, and the thread would then listen forever:
    // a test that ends before the thread has started (a loaded machine) must still stop it.
    while (!m_server->is_running() && !m_listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The destructor does not run when a constructor throws, and destroying a thread that was not
    // joined would end the process, so it is joined first.
    if (!m_server->is_running()) {
        m_thread.join();
        throw std::runtime_error("the fake service cannot listen");
    }
}

// The order matters: stopping and joining wait for running handlers, and one held by a gate could
// otherwise take up to 60 seconds.
FakeOrvantaService::~FakeOrvantaService() {
    releaseAllGates();
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

QString FakeOrvantaService::baseUrl() const {
    return QStringLiteral("https://%1:%2").arg(m_address).arg(m_port);
}

// The 32 raw bytes of the digest over the certificate's DER form, not hexadecimal text.
QByteArray FakeOrvantaService::certificateSha256() const {
    return QCryptographicHash::hash(m_certificate.toDer(), QCryptographicHash::Sha256);
}

// Changes Qt's default for the whole process, and the destructor does not take it back.
void FakeOrvantaService::trustInQtDefaultConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(m_certificate);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

void FakeOrvantaService::becomeBaseUrl() const {
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), baseUrl());
}

// Replaces an earlier standing reply for the same method and path and leaves the queued ones in
// place.
void FakeOrvantaService::on(const QByteArray& method, const QString& path, ScriptedReply reply) {
    std::lock_guard lock(m_mutex);
    m_routes[{method, path}].standing = std::move(reply);
}

// A queued reply is used once, and goes before the standing one.
void FakeOrvantaService::enqueue(const QByteArray& method, const QString& path, ScriptedReply reply) {
    std::lock_guard lock(m_mutex);
    m_routes[{method, path}].queued.push_back(std::move(reply));
}

// Returns a copy made under the lock, so a test can go through it while server threads add more.
std::vector<RecordedRequest> FakeOrvantaService::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> FakeOrvantaService::requests(const QByteArray& method,
                                                          const QString& path) const {
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> result;
    for (const RecordedRequest& request : m_requests) {
        // The path is compared exactly and without the query, which is recorded separately.
        if (request.method == method && request.path == path) result.push_back(request);
    }
    return result;
}

size_t FakeOrvantaService::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

std::optional<RecordedRequest> FakeOrvantaService::lastRequest() const {
    std::lock_guard lock(m_mutex);
    if (m_requests.empty()) return std::nullopt;
    return m_requests.back();
}

// Forgets only the record; routes, queued replies and gates stay.
void FakeOrvantaService::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// Takes the first queued reply that has no marker or whose marker is in the body, else the
// standing one. With a reply marked "b" queued before an unmarked one, a body "a" takes the second
// and leaves the first for a later request. The result is empty for an unknown route, and also
// once the queue has nothing suitable and there is no standing reply.
std::optional<ScriptedReply> FakeOrvantaService::takeReply(const QByteArray& method, const QString& path,
                                                           const QByteArray& body) {
    std::lock_guard lock(m_mutex);
    const auto it = m_routes.find({method, path});
    if (it == m_routes.end()) return std::nullopt;
    Route& route = it->second;
    for (auto queued = route.queued.begin(); queued != route.queued.end(); ++queued) {
        if (!queued->bodyMarker.isEmpty() && !body.contains(queued->bodyMarker)) continue;
        ScriptedReply reply = std::move(*queued);
        route.queued.erase(queued);
        return reply;
    }
    // A copy, so the standing reply serves any number of requests.
    return route.standing;
}

void FakeOrvantaService::releaseAllGates() {
    std::vector<std::shared_ptr<ReplyGate>> gates;
    {
        std::lock_guard lock(m_mutex);
        gates = m_gates;
    }
    // Released from a copy, without holding the service's lock, so handlers that need that lock
    // are not held up.
    for (const auto& gate : gates) gate->release();
}

namespace {

// When handle calls this for a request with a body, the body has been read by then, so
// `receivedAt` marks the end of the upload; for an unread answer it marks the time before it.
RecordedRequest recordOf(const httplib::Request& req) {
    RecordedRequest recorded;
    recorded.receivedAt = std::chrono::steady_clock::now();
    recorded.method = fromStd(req.method);
    recorded.path = QString::fromStdString(req.path);
    recorded.target = fromStd(req.target);
    // The raw query comes from the target as sent, still percent-encoded: "/a?x=1%202" gives
    // "x=1%202".
    const qsizetype queryStart = recorded.target.indexOf('?');
    if (queryStart >= 0) recorded.rawQuery = recorded.target.mid(queryStart + 1);
    const bool hiddenMultipart = req.has_header(multipartMarker);
    for (const auto& [name, value] : req.headers) {
        const QByteArray lowerName = fromStd(name).toLower();
        // Undoes the pre-routing step: the substituted type is skipped and the marker's value is
        // recorded as the content type, so the marker itself never shows in the record.
        if (hiddenMultipart && lowerName == "content-type") continue;
        if (lowerName == QByteArray(multipartMarker).toLower()) {
            recorded.headers.emplace("content-type", fromStd(value));
            continue;
        }
        recorded.headers.emplace(lowerName, fromStd(value));
    }
    recorded.body = fromStd(req.body);
    const QByteArray contentType = recorded.header("content-type");
    if (contentType.toLower().startsWith("multipart/form-data")) {
        recorded.parts = parseMultipart(contentType, recorded.body);
    }
    return recorded;
}

}  // namespace

// Returns true when it has dealt with the request. On false nothing has been recorded or taken
// from the queue, and the caller reads the body and goes on to handle. Gates, delays and chunks of
// a reply are not used on this path.
bool FakeOrvantaService::answeredUnread(const void* requestPointer, void* responsePointer) {
    const auto& req = *static_cast<const httplib::Request*>(requestPointer);
    auto& res = *static_cast<httplib::Response*>(responsePointer);
    RecordedRequest recorded = recordOf(req);
    std::optional<ScriptedReply> reply;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_routes.find({recorded.method, recorded.path});
        if (it == m_routes.end()) return false;
        Route& route = it->second;
        const auto takesItUnread = [](const ScriptedReply& scripted) {
            return scripted.unread || scripted.hangup == Hangup::beforeReading;
        };
        // Marked replies are passed over because the body they depend on is not known yet. The
        // first unmarked one decides: if it wants the body read, the request is left to handle,
        // even when the standing reply would answer unread.
        const auto unmarked = std::find_if(route.queued.begin(), route.queued.end(),
                                           [](const ScriptedReply& scripted) { return scripted.bodyMarker.isEmpty(); });
        if (unmarked != route.queued.end()) {
            if (!takesItUnread(*unmarked)) return false;
            reply = *unmarked;
            route.queued.erase(unmarked);
        } else if (route.standing && takesItUnread(*route.standing)) {
            reply = route.standing;
        } else {
            return false;
        }
        // Recorded with an empty body, under the same lock in which the reply was chosen.
        m_requests.push_back(std::move(recorded));
    }
    if (reply->hangup) {
        hangUpConnectionOf(req);
        return true;
    }
    res.status = reply->status;
    for (const auto& [name, value] : reply->headers) res.set_header(name.toStdString(), value.toStdString());
    res.set_header("Connection", "close");
    // The connection ends right after the answer, its body still unread: the client, still
    // sending, meets a closed connection.
    const std::string body = reply->body.toStdString();
    // The provider runs after the handler has returned, when the request copy is gone, so it holds
    // the body and both ports by value. It hangs up only after writing the answer.
    res.set_content_provider(body.size(), reply->contentType.toStdString(),
                             [body, local = req.local_port, remote = req.remote_port](
                                 size_t, size_t, httplib::DataSink& sink) {
                                 sink.write(body.data(), body.size());
                                 hangUpConnection(local, remote);
                                 return true;
                             });
    return true;
}

// Answers a request whose body, if any, is complete: choose the reply, record the request, wait,
// then hang up or send.
void FakeOrvantaService::handle(const void* requestPointer, void* responsePointer) {
    const auto& req = *static_cast<const httplib::Request*>(requestPointer);
    auto& res = *static_cast<httplib::Response*>(responsePointer);

    const RecordedRequest recorded = recordOf(req);
    // takeReply locks the mutex itself, so it is called outside the block below.
    std::optional<ScriptedReply> scripted = takeReply(recorded.method, recorded.path, recorded.body);
    {
        std::lock_guard lock(m_mutex);
        // Recorded before any waiting, so a test can see the request while its answer is still
        // held. The gates are noted at the same point, so that releaseAllGates can open them.
        m_requests.push_back(recorded);
        if (scripted && scripted->gate) m_gates.push_back(scripted->gate);
        if (scripted) {
            for (const SseChunk& chunk : scripted->chunks) {
                if (chunk.gate) m_gates.push_back(chunk.gate);
            }
        }
    }
    // A request without a script is recorded too, and gets a 404 instead of blocking the client.
    if (!scripted) {
        res.status = 404;
        res.set_content(R"({"error":"Not scripted in the fake service."})", "application/json");
        return;
    }
    const ScriptedReply reply = *scripted;
    // The result is not used: after 60 seconds the answer goes out as if the gate had opened. The
    // delay is counted from the end of this wait.
    if (reply.gate) reply.gate->wait(std::chrono::seconds(60));
    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    if (reply.hangup) {
        hangUpConnectionOf(req);
        return;
    }

    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name.toStdString(), value.toStdString());

    if (reply.closeWithoutAnswer) {
        // A length is promised and never delivered: the client sees the connection drop.
        res.set_content_provider(1024, "application/json",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (!reply.chunks.empty()) {
        // The provider is called after this function has returned, once per chunk, so the chunks
        // and the position live in shared storage that it keeps alive.
        auto chunks = std::make_shared<std::vector<SseChunk>>(reply.chunks);
        auto next = std::make_shared<size_t>(0);
        res.set_chunked_content_provider(
            reply.contentType.toStdString(), [chunks, next](size_t, httplib::DataSink& sink) {
                // Reached on the call after the last chunk; done() ends the chunked body properly.
                if (*next >= chunks->size()) {
                    sink.done();
                    return true;
                }
                const SseChunk& chunk = (*chunks)[(*next)++];
                // Holds back this chunk alone: the earlier ones have already been written, so a
                // test can look at a half-finished stream.
                if (chunk.gate) chunk.gate->wait(std::chrono::seconds(60));
                if (chunk.delayMs > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(chunk.delayMs));
                }
                // A failed write, as when the client has gone, returns false and ends the stream.
                return sink.write(chunk.data.constData(), static_cast<size_t>(chunk.data.size()));
            });
        return;
    }
    if (!reply.body.isEmpty() || !reply.contentType.isEmpty()) {
        res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    }
}

}  // namespace testsupport
