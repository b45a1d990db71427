/*
 * Sends requests to a fake service while connections die, answers redirect or an upload is refused
 * midway, and checks what the caller gets and what arrived. Two fixtures put a relay or an HTTP/2
 * front in between: they point ShellBaseURLOverride at it after the base set-up and remove it
 * before the base tear-down. A test scripts its answers first, then awaits the request, then
 * counts arrivals, because a write that arrives twice is as wrong as one that is lost. on() sets a
 * standing answer, enqueue() a single one.
 */
#include "service/NativeAPIClient.h"
#include "service/NativeAPIClientError.h"
#include "service/RestNetwork.h"
#include "service/ServiceRequest.h"

#include "ServiceTestSupport.h"

#include "CaseName.h"
#include "ForgettingRelay.h"
#include "Http2Front.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <optional>

namespace {

using namespace servicetest;
using service::RestNetwork;
using service::ServiceRequest;
using testsupport::await;
using testsupport::ScriptedReply;

// The app reaches the service through a relay that can make every connection it holds dead.
class DeadConnections : public ServiceTest {
protected:
    void SetUp() override {
        // The base set-up comes first, since the relay is built from the service's port. The
        // override is written after it, so that the requests a test makes go to the relay.
        ServiceTest::SetUp();
        m_relay.emplace(service().port());
        common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), m_relay->baseUrl());
        service().on("GET", QStringLiteral("/api/test/warm"), ScriptedReply::json(200, "{}"));
    }
    void TearDown() override {
        // Taken down in the reverse order: the relay goes before the service it forwards to.
        m_relay.reset();
        ServiceTest::TearDown();
    }

    // A read leaves a kept connection behind, as the app's pages do all the time; then the
    // service's side forgets it.
    void holdADeadConnection() {
        const QNetworkRequest warm = ServiceRequest(sessionToken).to(ServiceRequest::below(QStringLiteral("/api/test/warm")));
        // The read has to finish with 200 before forgetAll(), as it takes a completed exchange to
        // leave a connection that the relay can forget.
        ASSERT_EQ(await(RestNetwork::send(warm, "GET", std::nullopt)).status, 200);
        m_relay->forgetAll();
    }

    std::optional<testsupport::ForgettingRelay> m_relay;
};

// One row per way of writing. The name also ends the request path, so a row counts its own
// requests only. streamed chooses the send() overload: a device to read from, or a byte array.
struct WriteCase {
    const char* name;
    QByteArray method;
    bool streamed;
};

class WriteOnADeadConnection : public DeadConnections, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteOnADeadConnection, ArrivesOnceAndAnswers) {
    const WriteCase& row = GetParam();
    const QString path = QStringLiteral("/api/test/after-sleep/") + QString::fromLatin1(row.name);
    service().on(row.method, path, ScriptedReply::json(200, R"({"saved": true})"));
    holdADeadConnection();

    const QNetworkRequest request = ServiceRequest(sessionToken).to(ServiceRequest::below(path));
    const QByteArray body = R"({"answer": "mitochondria"})";
    QBuffer streamed;
    streamed.setData(body);
    streamed.open(QIODevice::ReadOnly);
    const service::HttpAnswer answer = await(row.streamed ? RestNetwork::send(request, row.method, &streamed)
                                                          : RestNetwork::send(request, row.method, body));
    EXPECT_EQ(answer.status, 200);
    const auto arrivals = service().requests(row.method, path);
    // Exactly one: zero would be a lost write behind a 200, two would be a change made twice by a
    // resend. The ASSERT also guards front() below.
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals.front().body, body);
}

INSTANTIATE_TEST_SUITE_P(Methods, WriteOnADeadConnection,
                         ::testing::Values(WriteCase{"post", "POST", false}, WriteCase{"put", "PUT", false},
                                           WriteCase{"patch", "PATCH", false}, WriteCase{"delete", "DELETE", false},
                                           WriteCase{"streamedPost", "POST", true}),
                         testsupport::CaseName());

// A read may be repeated, because that changes nothing on the service, so the number of arrivals
// is not checked here as it is for the writes.
TEST_F(DeadConnections, AReadIsSentAgainOnANewConnection) {
    service().on("GET", QStringLiteral("/api/test/read-after-sleep"), ScriptedReply::json(200, R"({"n": 1})"));
    holdADeadConnection();
    const QNetworkRequest request =
        ServiceRequest(sessionToken).to(ServiceRequest::below(QStringLiteral("/api/test/read-after-sleep")));
    const service::HttpAnswer answer = await(RestNetwork::send(request, "GET", std::nullopt));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, QByteArray(R"({"n": 1})"));
    // Without this the test would pass even if the read had gone out on a fresh connection. It is
    // a lower bound, as the number of connections the client keeps is not fixed here.
    EXPECT_GE(m_relay->resets(), 1u) << "the read met the dead connection first";
}

// What a student presses: Save username, Get question.
TEST_F(DeadConnections, TheButtonsWritesGoThroughOnce) {
    service().on("POST", QStringLiteral("/api/native/username"), ScriptedReply::json(200, R"({"ok": true})"));
    holdADeadConnection();
    await(NativeAPIClient::claimUsername(QStringLiteral("dave")));
    EXPECT_EQ(service().requests("POST", QStringLiteral("/api/native/username")).size(), 1u);
}

// Redirects the service gives a write.
struct RedirectCase {
    const char* name;
    int status;
    QByteArray method;
    QByteArray expectedMethod;  // at the new address
    // False where the method turns into GET, which goes out without a body; the test then expects
    // an empty body at the new address.
    bool keepsBody;
};

class WriteRedirect : public ServiceTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(WriteRedirect, GoesToTheNewAddressOfTheSameOrigin) {
    const RedirectCase& row = GetParam();
    const QString from = QStringLiteral("/api/test/moved/") + QString::fromLatin1(row.name);
    const QString to = QStringLiteral("/api/test/here/") + QString::fromLatin1(row.name);
    service().enqueue(row.method, from,
                      ScriptedReply::empty(row.status).withHeader("Location", to.toUtf8() + "?step=2"));
    service().on(row.expectedMethod, to, ScriptedReply::json(200, R"({"saved": true})"));

    const QByteArray body = R"({"username": "dave"})";
    QNetworkRequest request = ServiceRequest(sessionToken).to(ServiceRequest::below(from));
    request.setRawHeader("Content-Type", "application/json");
    const service::HttpAnswer answer = await(RestNetwork::send(request, row.method, body));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(service().requests(row.method, from).size(), 1u);
    const auto arrivals = service().requests(row.expectedMethod, to);
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals.front().rawQuery, QByteArray("step=2"));
    // The session goes along to the new address because the origin is the same. To another origin
    // no hop is made at all, as NeverLeavesTheOriginNorGoesOnForEver checks.
    EXPECT_EQ(arrivals.front().header("authorization"), QByteArray("Bearer ") + sessionToken.toUtf8());
    if (row.keepsBody) {
        EXPECT_EQ(arrivals.front().body, body);
        EXPECT_EQ(arrivals.front().header("content-type"), QByteArray("application/json"));
    } else {
        EXPECT_TRUE(arrivals.front().body.isEmpty());
    }
}

// 307 and 308 repeat the method and the body. 303 turns the POST into a GET, and so does 302, as
// browsers do. 301 with PATCH keeps both, since the rewriting for 301 and 302 applies to POST
// alone.
INSTANTIATE_TEST_SUITE_P(Statuses, WriteRedirect,
                         ::testing::Values(RedirectCase{"post307", 307, "POST", "POST", true},
                                           RedirectCase{"put308", 308, "PUT", "PUT", true},
                                           RedirectCase{"delete307", 307, "DELETE", "DELETE", true},
                                           RedirectCase{"post303", 303, "POST", "GET", false},
                                           RedirectCase{"post302", 302, "POST", "GET", false},
                                           RedirectCase{"patch301", 301, "PATCH", "PATCH", true}),
                         testsupport::CaseName());

using WriteRedirectLimits = ServiceTest;

// The first hop reads from the device, so it has to be rewound before the second; otherwise the
// new address would get an empty or cut body. 200 * 1024 gives 204800 bytes to compare.
TEST_F(WriteRedirectLimits, AStreamedBodyIsSentAgainWhole) {
    service().enqueue("POST", QStringLiteral("/api/test/upload"),
                      ScriptedReply::empty(307).withHeader("Location", "/api/test/upload-here"));
    service().on("POST", QStringLiteral("/api/test/upload-here"), ScriptedReply::json(200, "{}"));
    QBuffer streamed;
    streamed.setData(QByteArray(200 * 1024, 'x'));
    streamed.open(QIODevice::ReadOnly);
    const QNetworkRequest request =
        ServiceRequest(sessionToken).to(ServiceRequest::below(QStringLiteral("/api/test/upload")));
    EXPECT_EQ(await(RestNetwork::send(request, "POST", &streamed)).status, 200);
    const auto arrivals = service().requests("POST", QStringLiteral("/api/test/upload-here"));
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals.front().body, streamed.data());
}

// A Location on another origin is not followed: the caller gets the 307 itself, without an
// exception. The last two rows keep the host and change just the scheme or the port, so each of
// these has to count as part of the origin.
TEST_F(WriteRedirectLimits, NeverLeavesTheOriginNorGoesOnForEver) {
    // A second service on another loopback address, with its certificate accepted, so that a
    // followed redirect would reach it and be counted instead of failing in the TLS handshake.
    testsupport::FakeOrvantaService elsewhere(QStringLiteral("127.0.0.2"));
    elsewhere.trustInQtDefaultConfiguration();
    elsewhere.on("POST", QStringLiteral("/api/steal"), ScriptedReply::json(200, "{}"));
    const QByteArray plainHttp = "http://127.0.0.1:" + QByteArray::number(service().port()) + "/api/test/plain";
    const struct {
        const char* name;
        QByteArray location;
    } rows[] = {
        {"another host", elsewhere.baseUrl().toUtf8() + "/api/steal"},
        {"plain http", plainHttp},
        {"another port", "https://127.0.0.1:" + QByteArray::number(service().port() + 1) + "/api/x"},
    };
    for (const auto& row : rows) {
        service().enqueue("POST", QStringLiteral("/api/test/away"),
                          ScriptedReply::empty(307).withHeader("Location", row.location));
        const QNetworkRequest request =
            ServiceRequest(sessionToken).to(ServiceRequest::below(QStringLiteral("/api/test/away")));
        EXPECT_EQ(await(RestNetwork::send(request, "POST", QByteArray("{}"))).status, 307) << row.name;
    }
    EXPECT_EQ(elsewhere.requestCount(), 0u);

    // A loop ends after a few hops, with the last answer.
    service().on("POST", QStringLiteral("/api/test/loop"),
                 ScriptedReply::empty(308).withHeader("Location", "/api/test/loop"));
    const QNetworkRequest loop = ServiceRequest(sessionToken).to(ServiceRequest::below(QStringLiteral("/api/test/loop")));
    EXPECT_EQ(await(RestNetwork::send(loop, "POST", QByteArray("{}"))).status, 308);
    // One original request and three followed redirects make four; the fourth 308 is handed to the
    // caller.
    EXPECT_EQ(service().requests("POST", QStringLiteral("/api/test/loop")).size(), 4u);
}

using RefusedBeforeTheWork = ServiceTest;

// A server that refuses an upload as soon as it has read its headers and closes the connection:
// the rest of the body never left, so the service cannot have made the change.
TEST_F(RefusedBeforeTheWork, AnUploadCutShortSaysNothingWasMade) {
    service().enqueue("POST", QStringLiteral("/api/test/too-large"),
                      ScriptedReply::json(413, R"({"error": "That file is too large."})").beforeTheBody());
    QBuffer streamed;
    // 64 MiB, far more than socket buffers usually hold, so much of the body is still unsent when
    // the early 413 closes the connection.
    streamed.setData(QByteArray(64 * 1024 * 1024, 'x'));
    streamed.open(QIODevice::ReadOnly);
    const QNetworkRequest request =
        ServiceRequest(sessionToken).to(ServiceRequest::below(QStringLiteral("/api/test/too-large")));
    // Two outcomes are right, depending on whether the client reads the answer before it sees the
    // connection close: the 413, or a transport error that says nothing can have been written.
    try {
        const service::HttpAnswer answer = await(RestNetwork::send(request, "POST", &streamed));
        EXPECT_EQ(answer.status, 413) << "the answer, when it is read, is the service's";
    } catch (const service::TransportError& error) {
        EXPECT_FALSE(error.mayHaveWritten()) << error.description().toStdString();
    }
    EXPECT_EQ(service().requests("POST", QStringLiteral("/api/test/too-large")).size(), 1u);
}

// The service behind a web host that offers HTTP/2 and ends connections gracefully.
class BehindAnHttp2Host : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        m_front.emplace(service());
        common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), m_front->baseUrl());
    }
    void TearDown() override {
        m_front.reset();
        ServiceTest::TearDown();
    }
    std::optional<testsupport::Http2Front> m_front;
};

// Save username answered together with the end of its connection, then its read-back at once:
// the read-back answers (Qt 6.4's HTTP/2 left it waiting for the whole time-out).
TEST_F(BehindAnHttp2Host, ARequestRightAfterTheServiceEndsAConnectionAnswers) {
    service().on("POST", QStringLiteral("/api/native/username"), ScriptedReply::json(200, R"({"ok": true})"));
    service().on("GET", QStringLiteral("/api/test/account"), ScriptedReply::json(200, R"({"username": "dave"})"));
    const QNetworkRequest read =
        ServiceRequest(sessionToken).to(ServiceRequest::below(QStringLiteral("/api/test/account")));
    // The first read goes through before endEachConnection(), so the client has already used a
    // connection to the front when the ending begins.
    ASSERT_EQ(await(RestNetwork::send(read, "GET", std::nullopt)).status, 200);
    m_front->endEachConnection();

    for (int round = 0; round < 3; ++round) {
        // The limit of 20000 is below the 60000 ms transfer time-out that the network manager's
        // own test expects, so a request left hanging fails here before the network gives up on
        // it.
        await(NativeAPIClient::claimUsername(QStringLiteral("dave")), 20000);
        const service::HttpAnswer readBack = await(RestNetwork::send(read, "GET", std::nullopt), 20000);
        EXPECT_EQ(readBack.body, QByteArray(R"({"username": "dave"})"));
    }
    EXPECT_EQ(service().requests("POST", QStringLiteral("/api/native/username")).size(), 3u);
    // HTTP/1.1 to the service, though its host offers HTTP/2.
    for (const QByteArray& version : m_front->versions()) EXPECT_EQ(version, QByteArray("1.1"));
}

}  // namespace
