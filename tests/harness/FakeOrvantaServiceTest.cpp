#include "FakeOrvantaService.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace {

using testsupport::FakeOrvantaService;
using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

class FakeServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_service = std::make_unique<FakeOrvantaService>(); }
    static void TearDownTestSuite() { s_service.reset(); }
    void SetUp() override {
        s_service->trustInQtDefaultConfiguration();
        s_service->clearRequests();
    }

    QNetworkReply* send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
                        const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
        QNetworkRequest request(QUrl(s_service->baseUrl() + pathAndQuery));
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        return m_network.sendCustomRequest(request, method, body);
    }

    [[nodiscard]] static bool finish(QNetworkReply* reply, int timeoutMs = 30000) {
        return waitUntil([reply] { return reply->isFinished(); }, timeoutMs);
    }

    static inline std::unique_ptr<FakeOrvantaService> s_service;
    QNetworkAccessManager m_network;
};

TEST_F(FakeServiceTest, AnswersOverHttpsWithNormalCertificateChecks) {
    s_service->on("GET", "/api/native/me",
                  ScriptedReply::json(200, R"({"ok":true})").withHeader("X-Extra", "1"));
    QNetworkReply* reply = send("GET", "/api/native/me");
    QList<QSslError> sslErrors;
    QObject::connect(reply, &QNetworkReply::sslErrors,
                     [&](const QList<QSslError>& errors) { sslErrors = errors; });
    ASSERT_TRUE(finish(reply));
    EXPECT_TRUE(sslErrors.isEmpty());
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(reply->rawHeader("X-Extra"), QByteArray("1"));
    EXPECT_EQ(reply->readAll(), QByteArray(R"({"ok":true})"));
    reply->deleteLater();
}

TEST_F(FakeServiceTest, AnotherServicesCertificateIsNotTrusted) {
    FakeOrvantaService stranger;  // its certificate was never trusted
    QNetworkRequest request(QUrl(stranger.baseUrl() + QStringLiteral("/")));
    std::unique_ptr<QNetworkReply> reply(m_network.get(request));
    ASSERT_TRUE(finish(reply.get()));
    EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError);
    EXPECT_EQ(stranger.requestCount(), 0u);
}

TEST_F(FakeServiceTest, RecordsEveryPartOfARequest) {
    s_service->on("POST", "/api/native/items", ScriptedReply::json(201, "{}"));
    std::unique_ptr<QNetworkReply> reply(
        send("POST", "/api/native/items?zone=Etc%2FGMT%2B5&a=1", R"({"x":1})",
             {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}}));
    ASSERT_TRUE(finish(reply.get()));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    const auto recorded = s_service->lastRequest();
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->method, QByteArray("POST"));
    EXPECT_EQ(recorded->path, QStringLiteral("/api/native/items"));
    EXPECT_EQ(recorded->rawQuery, QByteArray("zone=Etc%2FGMT%2B5&a=1"));
    EXPECT_EQ(recorded->query().queryItemValue("zone", QUrl::FullyDecoded), QStringLiteral("Etc/GMT+5"));
    EXPECT_EQ(recorded->header("authorization"), QByteArray("Bearer t"));
    EXPECT_EQ(recorded->header("Content-Type"), QByteArray("application/json"));
    EXPECT_FALSE(recorded->hasHeader("origin"));
    EXPECT_EQ(recorded->body, QByteArray(R"({"x":1})"));
}

TEST_F(FakeServiceTest, QueuedAnswersComeFirstThenTheStandingOneAndUnscriptedIs404) {
    s_service->on("GET", "/r", ScriptedReply::json(200, "standing"));
    s_service->enqueue("GET", "/r", ScriptedReply::text(503, "<html>busy</html>", "text/html"));
    s_service->enqueue("GET", "/r", ScriptedReply::empty(204));
    const std::vector<std::pair<int, QByteArray>> expected{
        {503, "<html>busy</html>"}, {204, ""}, {200, "standing"}};
    for (const auto& [status, body] : expected) {
        std::unique_ptr<QNetworkReply> reply(send("GET", "/r"));
        ASSERT_TRUE(finish(reply.get()));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        EXPECT_EQ(reply->readAll(), body);
    }
    std::unique_ptr<QNetworkReply> missing(send("DELETE", "/nowhere"));
    ASSERT_TRUE(finish(missing.get()));
    EXPECT_EQ(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    EXPECT_EQ(s_service->requests("GET", "/r").size(), 3u);
}

TEST_F(FakeServiceTest, HeldReplyWaitsForTheTestAndDelayIsObserved) {
    auto gate = std::make_shared<ReplyGate>();
    s_service->on("GET", "/held", ScriptedReply::json(200, "late").heldBy(gate));
    std::unique_ptr<QNetworkReply> reply(send("GET", "/held"));
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    testsupport::runEventLoopFor(100);
    EXPECT_FALSE(reply->isFinished());
    gate->release();
    ASSERT_TRUE(finish(reply.get()));
    EXPECT_EQ(reply->readAll(), QByteArray("late"));

    s_service->on("GET", "/slow", ScriptedReply::json(200, "slow").withDelay(300));
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QNetworkReply> slow(send("GET", "/slow"));
    ASSERT_TRUE(finish(slow.get()));
    EXPECT_GE(timer.elapsed(), 290);
}

TEST_F(FakeServiceTest, StreamsServerSentEventsInSeparateChunks) {
    // Each chunk after the first waits until the client has read the one before it, so a busy
    // client cannot see two chunks as one arrival.
    const std::vector<QByteArray> chunks{"data: {\"a\":1}\n", "\ndata: {\"b\"", ":2}\n\n",
                                         "data: [DONE]\n\n"};
    ScriptedReply stream = ScriptedReply::events(chunks, 20);
    std::vector<std::shared_ptr<ReplyGate>> gates;
    for (size_t i = 1; i < chunks.size(); ++i) {
        gates.push_back(std::make_shared<ReplyGate>());
        stream.chunkHeldBy(i, gates.back());
    }
    s_service->on("POST", "/api/native/complete", stream);
    std::unique_ptr<QNetworkReply> reply(send("POST", "/api/native/complete", "{}"));
    std::vector<QByteArray> arrivals;
    QByteArray whole;
    QObject::connect(reply.get(), &QIODevice::readyRead, [&] {
        arrivals.push_back(reply->readAll());
        whole += arrivals.back();
    });
    QByteArray expected;
    for (size_t i = 0; i < chunks.size(); ++i) {
        expected += chunks[i];
        ASSERT_TRUE(waitUntil([&] { return whole.size() >= expected.size(); })) << "chunk " << i;
        EXPECT_EQ(whole, expected);
        if (i < gates.size()) {
            ASSERT_TRUE(waitUntil([&] { return gates[i]->isWaiting(); }));
            gates[i]->release();
        }
    }
    ASSERT_TRUE(finish(reply.get()));
    arrivals.push_back(reply->readAll());
    whole += arrivals.back();
    int nonEmpty = 0;
    for (const QByteArray& part : arrivals) {
        if (!part.isEmpty()) ++nonEmpty;
    }
    EXPECT_EQ(whole, QByteArray("data: {\"a\":1}\n\ndata: {\"b\":2}\n\ndata: [DONE]\n\n"));
    EXPECT_GE(nonEmpty, 4);  // the client saw the stream arrive piece by piece
    EXPECT_EQ(reply->header(QNetworkRequest::ContentTypeHeader).toString(),
              QStringLiteral("text/event-stream"));
}

TEST_F(FakeServiceTest, AQueuedAnswerForABodyGoesToTheRequestCarryingIt) {
    s_service->on("POST", "/pick", ScriptedReply::json(200, "standing"));
    s_service->enqueue("POST", "/pick", ScriptedReply::json(200, "for alpha").forBodyContaining("alpha"));
    s_service->enqueue("POST", "/pick", ScriptedReply::json(200, "for beta").forBodyContaining("beta"));
    s_service->enqueue("POST", "/pick", ScriptedReply::json(200, "for anyone"));
    const std::vector<std::pair<QByteArray, QByteArray>> expected{{R"({"q":"beta"})", "for beta"},
                                                                  {R"({"q":"gamma"})", "for anyone"},
                                                                  {R"({"q":"alpha"})", "for alpha"},
                                                                  {R"({"q":"alpha"})", "standing"}};
    for (const auto& [body, answer] : expected) {
        std::unique_ptr<QNetworkReply> reply(send("POST", "/pick", body));
        ASSERT_TRUE(finish(reply.get()));
        EXPECT_EQ(reply->readAll(), answer) << body.toStdString();
    }
}

TEST_F(FakeServiceTest, ParsesMultipartBodiesBack) {
    s_service->on("POST", "/upload", ScriptedReply::json(200, "{}"));
    const QByteArray body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a%22b%0Ac.png\"\r\n"
        "Content-Type: image/png\r\n\r\n\x89PNG\r\n\x1a\n\r\n--XyZ--\r\n";
    std::unique_ptr<QNetworkReply> reply(
        send("POST", "/upload", body, {{"Content-Type", "multipart/form-data; boundary=XyZ"}}));
    ASSERT_TRUE(finish(reply.get()));
    const auto recorded = s_service->lastRequest();
    ASSERT_TRUE(recorded.has_value());
    ASSERT_EQ(recorded->parts.size(), 2u);
    EXPECT_EQ(recorded->part("note")->content, QByteArray("hello"));
    EXPECT_EQ(recorded->part("file")->filename, QByteArray("a%22b%0Ac.png"));
    EXPECT_EQ(recorded->part("file")->contentType, QByteArray("image/png"));
    EXPECT_EQ(recorded->part("file")->content, QByteArray("\x89PNG\r\n\x1a\n"));
}

TEST_F(FakeServiceTest, CanDropTheConnectionMidAnswer) {
    ScriptedReply broken = ScriptedReply::json(200, "{}");
    broken.closeWithoutAnswer = true;
    s_service->on("GET", "/broken", broken);
    std::unique_ptr<QNetworkReply> reply(send("GET", "/broken"));
    ASSERT_TRUE(finish(reply.get()));
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
}

}  // namespace
