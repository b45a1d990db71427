#include "appcore/KeyStore.h"
#include "common/UserDefaults.h"
#include "overlay/LLMClient.h"
#include "platform/Services.h"
#include "service/RestNetwork.h"

#include "CaseName.h"
#include "FakeOrvantaService.h"
#include "FakeSecretStore.h"
#include "ForgettingRelay.h"
#include "Http2Front.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTcpServer>

#include <functional>

using namespace std::chrono_literals;
using testsupport::FakeOrvantaService;
using testsupport::ScriptedReply;

namespace {

const QString completePath = QStringLiteral("/api/native/complete");

QByteArray data(const QByteArray& json) {
    return "data: " + json + "\n\n";
}

QByteArray textEvent(const QString& text) {
    const QJsonObject event{{"type", "content_block_delta"},
                            {"index", 0},
                            {"delta", QJsonObject{{"type", "text_delta"}, {"text", text}}}};
    return data(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

QByteArray messageStart(int input, int output) {
    return data(
        QStringLiteral(
            R"({"type":"message_start","message":{"id":"m","usage":{"input_tokens":%1,"output_tokens":%2}}})")
            .arg(input)
            .arg(output)
            .toUtf8());
}

QByteArray messageDelta(int output) {
    return data(
        QStringLiteral(
            R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":%1}})")
            .arg(output)
            .toUtf8());
}

const QByteArray done = "data: [DONE]\n\n";

ScriptedReply goodStream(const QString& text = QStringLiteral("Fine.")) {
    return ScriptedReply::events({messageStart(10, 1), textEvent(text), messageDelta(3), done});
}

// One service for the whole run: certificates made apart share their subject, and TLS
// would only ever try the first one it trusted. It keeps idle connections as long as a test
// may take between two requests on a busy machine, so a warmed connection is still there.
FakeOrvantaService& sharedService() {
    static FakeOrvantaService* service =
        new FakeOrvantaService(QStringLiteral("127.0.0.1"), std::chrono::seconds(600));
    return *service;
}

class CompletionClient : public ::testing::Test {
protected:
    void SetUp() override {
        service.trustInQtDefaultConfiguration();
        service.becomeBaseUrl();
        service.clearRequests();
    }
    void TearDown() override { common::UserDefaults::remove(QStringLiteral("ShellBaseURLOverride")); }

    LLMClient client(CoachingSubject subject = CoachingSubject::general, const QString& instructions = {}) {
        LLMClient made(instructions, subject);
        made.sleeper = [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            waits.push_back(wait);
            co_return;
        };
        return made;
    }

    LLMStreamResult tip(const LLMClient& made, std::vector<QString>* deltas = nullptr,
                        const QString& token = QStringLiteral("tok-1")) {
        return testsupport::await(
            made.streamTip(QStringLiteral("My essay."), token, [deltas](const QString& text) {
                if (deltas) deltas->push_back(text);
            }));
    }

    // Runs a tip request that must fail and hands back its error.
    template <class Error>
    Error failingTip(const LLMClient& made, const QString& token = QStringLiteral("tok-1")) {
        try {
            tip(made, nullptr, token);
        } catch (const Error& error) {
            return error;
        }
        throw std::runtime_error("the request did not fail as expected");
    }

    QJsonObject sentBody(size_t index = 0) {
        const auto requests = service.requests("POST", completePath);
        return QJsonDocument::fromJson(requests.at(index).body).object();
    }

    FakeOrvantaService& service = sharedService();
    std::vector<std::chrono::milliseconds> waits;
};

TEST_F(CompletionClient, TipRequestCarriesPromptsLimitAndOnlyTheTwoHeaders) {
    auto* store = new testsupport::FakeSecretStore;
    store->put({KeyStore::service, KeyStore::account}, "session-from-keyring");
    platform::Services::instance().setSecretStore(std::unique_ptr<platform::SecretStore>(store));
    const auto token = KeyStore::loadSessionToken();
    ASSERT_TRUE(token.has_value());

    service.on("POST", completePath, goodStream());
    const LLMClient made = client();
    const LLMStreamResult result = tip(made, nullptr, *token);
    EXPECT_EQ(result.text, QStringLiteral("Fine."));

    const auto requests = service.requests("POST", completePath);
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("authorization"), "Bearer session-from-keyring");
    EXPECT_FALSE(request.hasHeader("origin"));
    EXPECT_FALSE(request.hasHeader("accept"));
    EXPECT_FALSE(request.hasHeader("cookie"));

    const QJsonObject body = sentBody();
    EXPECT_EQ(body.keys(), (QStringList{"maxTokens", "messages", "system"}));
    EXPECT_EQ(body.value("system").toString(), LLMClient::systemPrompt());
    EXPECT_EQ(body.value("maxTokens").toInt(), 500);
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).toObject(),
              (QJsonObject{{"role", "user"}, {"content", made.tipUserMessage(QStringLiteral("My essay."))}}));
    platform::Services::instance().setSecretStore(nullptr);
}

// The service's web host offers HTTP/2 and ends each connection with its answer (a graceful
// GOAWAY): the next tip still answers (Qt 6.4's HTTP/2 left it waiting for its whole time-out),
// also on the connection warmed before the hot key.
TEST_F(CompletionClient, TipsBehindAHostThatEndsEachConnectionAnswerOverHttp1) {
    testsupport::Http2Front front(service);
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), front.baseUrl());
    service.on("POST", completePath, goodStream());
    const LLMClient made = client();
    EXPECT_EQ(tip(made).text, QStringLiteral("Fine."));
    front.endEachConnection();
    for (int round = 0; round < 3; ++round) {
        LLMClient::warmConnection();
        const LLMStreamResult result = testsupport::await(
            made.streamTip(QStringLiteral("My essay."), QStringLiteral("tok-1"), [](const QString&) {}), 20000);
        EXPECT_EQ(result.text, QStringLiteral("Fine.")) << round;
    }
    EXPECT_EQ(service.requests("POST", completePath).size(), 4u);
    for (const QByteArray& version : front.versions()) EXPECT_EQ(version, QByteArray("1.1"));
}

// The connection opened before the hot key is the one the tip goes out on.
TEST_F(CompletionClient, TheTipGoesOutOnTheWarmedConnection) {
    testsupport::ForgettingRelay relay(service.port());
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), relay.baseUrl());
    service.on("POST", completePath, goodStream());
    bool warmed = false;
    QObject context;
    QObject::connect(&LLMClient::network(), &QNetworkAccessManager::finished, &context,
                     [&](QNetworkReply* reply) { warmed = warmed || reply->url().port() == relay.port(); });
    LLMClient::warmConnection();
    // A tip sent while the connection was still being made would take one of its own.
    ASSERT_TRUE(testsupport::waitUntil([&] { return warmed; }));
    QObject::disconnect(&LLMClient::network(), nullptr, &context, nullptr);
    EXPECT_EQ(tip(client()).text, QStringLiteral("Fine."));
    EXPECT_EQ(relay.accepted(), 1u);
}

TEST_F(CompletionClient, ChatRequestSendsEveryTurnWithItsRoleAndTheChatPrompt) {
    service.on("POST", completePath, goodStream(QStringLiteral("Because.")));
    const LLMClient made = client(CoachingSubject::history, QStringLiteral("Be brief."));
    const std::vector<ChatTurn> turns{ChatTurn::make(ChatTurn::Role::assistant, QStringLiteral("Tip text")),
                                      ChatTurn::make(ChatTurn::Role::user, QStringLiteral("Why?")),
                                      ChatTurn::make(ChatTurn::Role::assistant, QStringLiteral("It helps.")),
                                      ChatTurn::make(ChatTurn::Role::user, QStringLiteral("How?"))};
    const LLMStreamResult result = testsupport::await(made.streamChat(turns, QStringLiteral("Doc\n\ntext"),
                                                                      QStringLiteral("{\"problem\":\"p\"}"),
                                                                      QStringLiteral("tok-2"), {}));
    EXPECT_EQ(result.text, QStringLiteral("Because."));

    const QJsonObject body = sentBody();
    EXPECT_EQ(body.value("maxTokens").toInt(), 512);
    EXPECT_EQ(body.value("system").toString(),
              made.chatSystemPrompt(QStringLiteral("Doc\n\ntext"), QStringLiteral("{\"problem\":\"p\"}")));
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 4);
    const char* roles[] = {"assistant", "user", "assistant", "user"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(messages.at(i).toObject().value("role").toString(), QLatin1String(roles[i]));
        EXPECT_EQ(messages.at(i).toObject().value("content").toString(),
                  turns[static_cast<size_t>(i)].content);
    }
    EXPECT_EQ(service.lastRequest()->header("authorization"), "Bearer tok-2");
}

TEST_F(CompletionClient, EmptySessionFailsBeforeAnythingIsSent) {
    const auto error = failingTip<LLMClientError>(client(), QString());
    EXPECT_EQ(error.kind(), LLMClientError::Kind::missingSession);
    EXPECT_STREQ(error.what(), "Couldn't reach Orvanta. Try Check again in a moment.");
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(CompletionClient, ATokenThatCouldSplitTheHeaderIsNoSession) {
    const QString nul = QStringLiteral("tok") + QChar(0) + QStringLiteral("x");
    for (const QString& token : {QStringLiteral("tok\r\nX-Injected: yes"), QStringLiteral("tok\n"), nul}) {
        const auto error = failingTip<LLMClientError>(client(), token);
        EXPECT_EQ(error.kind(), LLMClientError::Kind::missingSession);
    }
    EXPECT_EQ(service.requestCount(), 0u);
}

// One line may hold 1 MiB; a longer one ends the attempt (never retried) instead of growing
// the buffer without bound. Lines just under the cap, sent in small pieces, still read.
TEST_F(CompletionClient, ALineLongerThanTheCapFailsTheAttemptAsATransferError) {
    const QByteArray padding(LLMClient::lineLimit - 200, 'x');
    const QByteArray longEvent =
        "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"ok\"},\"pad\":\"" + padding +
        "\"}\n\n";
    ASSERT_LE(longEvent.size() - 2, LLMClient::lineLimit);
    std::vector<QByteArray> pieces;
    for (qsizetype at = 0; at < longEvent.size(); at += 16 * 1024)
        pieces.push_back(longEvent.mid(at, 16 * 1024));
    pieces.push_back(done);
    service.enqueue("POST", completePath, ScriptedReply::events(pieces));
    EXPECT_EQ(tip(client()).text, QStringLiteral("ok"));

    service.clearRequests();
    const QByteArray tooLong = "data: " + QByteArray(LLMClient::lineLimit, 'y');
    service.enqueue("POST", completePath, ScriptedReply::events({tooLong, tooLong, "\n", done}));
    const auto error = failingTip<LLMNetworkError>(client());
    EXPECT_EQ(error.code(), LLMNetworkError::Code::other);
    EXPECT_EQ(service.requests("POST", completePath).size(), 1u);
    EXPECT_TRUE(waits.empty());
}

TEST_F(CompletionClient, HandsOverTheGrowingAnswerWhileTheStreamIsStillOpen) {
    auto gate = std::make_shared<testsupport::ReplyGate>();
    service.on(
        "POST", completePath,
        ScriptedReply::events({textEvent("A"), textEvent("B"), textEvent("C"), done}).chunkHeldBy(1, gate));
    std::vector<QString> deltas;
    const LLMClient made = client();
    std::optional<LLMStreamResult> result;
    // The closure must outlive its coroutine, which reaches the captures through it.
    auto stream = [&]() -> QCoro::Task<void> {
        result = co_await made.streamTip(QStringLiteral("x"), QStringLiteral("t"),
                                         [&](const QString& text) { deltas.push_back(text); });
    };
    testsupport::Running running(stream());
    ASSERT_TRUE(running.waitUntil([&] { return !deltas.empty(); }));
    EXPECT_EQ(deltas, std::vector<QString>{"A"});
    EXPECT_FALSE(result.has_value());
    gate->release();
    running.result();
    EXPECT_EQ(deltas, (std::vector<QString>{"A", "AB", "ABC"}));
    EXPECT_EQ(result->text, QStringLiteral("ABC"));
}

TEST_F(CompletionClient, TwoRequestsSideBySideKeepTheirOwnAnswers) {
    service.enqueue("POST", completePath,
                    ScriptedReply::events({textEvent("one-"), textEvent("a"), textEvent("b"), done}, 20));
    service.enqueue("POST", completePath,
                    ScriptedReply::events({textEvent("two-"), textEvent("c"), textEvent("d"), done}, 20));
    const LLMClient made = client();
    std::vector<QString> tipDeltas;
    std::vector<QString> chatDeltas;
    std::optional<LLMStreamResult> tipResult;
    std::optional<LLMStreamResult> chatResult;
    auto tipStream = [&]() -> QCoro::Task<void> {
        tipResult = co_await made.streamTip(QStringLiteral("x"), QStringLiteral("t"),
                                            [&](const QString& text) { tipDeltas.push_back(text); });
    };
    const std::vector<ChatTurn> question{ChatTurn::make(ChatTurn::Role::user, QStringLiteral("q"))};
    auto chatStream = [&]() -> QCoro::Task<void> {
        chatResult = co_await made.streamChat(question, QString(), QString(), QStringLiteral("t"),
                                              [&](const QString& text) { chatDeltas.push_back(text); });
    };
    testsupport::Running tipTask(tipStream());
    testsupport::Running chatTask(chatStream());
    tipTask.result();
    chatTask.result();
    // Whichever answer each got, every partial is a prefix of its own final answer.
    EXPECT_NE(tipResult->text, chatResult->text);
    for (const QString& partial : tipDeltas)
        EXPECT_TRUE(tipResult->text.startsWith(partial)) << partial.toStdString();
    for (const QString& partial : chatDeltas)
        EXPECT_TRUE(chatResult->text.startsWith(partial)) << partial.toStdString();
    EXPECT_EQ(tipDeltas.size(), 3u);
    EXPECT_EQ(chatDeltas.size(), 3u);
}

// ---- reading the stream

struct StreamCase {
    const char* name;
    std::vector<QByteArray> chunks;
    std::optional<QString> text;  // none: emptyResponse
    std::optional<LLMTokenUsage> usage;
    std::vector<QString> deltas;
};

class CompletionStream : public CompletionClient, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(CompletionStream, ReadsEventsLineByLine) {
    const StreamCase& c = GetParam();
    service.on("POST", completePath, ScriptedReply::events(c.chunks));
    std::vector<QString> deltas;
    if (!c.text) {
        const auto error = failingTip<LLMClientError>(client());
        EXPECT_EQ(error.kind(), LLMClientError::Kind::emptyResponse);
        EXPECT_STREQ(error.what(), "The model returned an empty response.");
        return;
    }
    const LLMStreamResult result = tip(client(), &deltas);
    EXPECT_EQ(result.text, *c.text);
    EXPECT_EQ(result.usage, c.usage);
    if (!c.deltas.empty()) {
        EXPECT_EQ(deltas, c.deltas);
    }
}

const QByteArray splitEvent = textEvent("split");

INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionStream,
    ::testing::Values(
        StreamCase{"usageMerged",
                   {messageStart(120, 1), textEvent("Hi"), textEvent(" there"), messageDelta(57), done},
                   "Hi there",
                   LLMTokenUsage{120, 57},
                   {"Hi", "Hi there"}},
        StreamCase{"lastPositiveOutputWins",
                   {messageStart(0, 0), textEvent("x"), messageDelta(9), messageDelta(0), messageDelta(12)},
                   "x",
                   LLMTokenUsage{0, 12},
                   {}},
        StreamCase{"noUsage", {textEvent("x"), done}, "x", std::nullopt, {}},
        StreamCase{
            "nonIntegerCountsAreZero",
            {data(
                 R"({"type":"message_start","message":{"usage":{"input_tokens":"120","output_tokens":1.5}}})"),
             textEvent("x"), done},
            "x",
            std::nullopt,
            {}},
        StreamCase{"linesSplitAcrossChunks",
                   {splitEvent.left(9), splitEvent.mid(9, 20), splitEvent.mid(29), "data: [DO", "NE]\n\n"},
                   "split",
                   std::nullopt,
                   {"split"}},
        StreamCase{
            "crlfSplitBetweenItsTwoBytes",
            {textEvent("a").replace("\n\n", "\r"), "\n\r\n", textEvent("b").replace("\n", "\r\n"), done},
            "ab",
            std::nullopt,
            {"a", "ab"}},
        StreamCase{"doneEndsReading", {textEvent("A"), done, textEvent("B")}, "A", std::nullopt, {"A"}},
        StreamCase{
            "endWithoutDoneKeepsText", {textEvent("A"), textEvent("B")}, "AB", std::nullopt, {"A", "AB"}},
        StreamCase{"lastLineWithoutLineFeed",
                   {"data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"z\"}}"},
                   "z",
                   std::nullopt,
                   {"z"}},
        StreamCase{"badDataLinesSkipped",
                   {"data:{\"type\":\"content_block_delta\",\"delta\":{\"text\":\"nospace\"}}\n",
                    "data: not json\n", "data: [1,2]\n", "data: \"text\"\n", "event: content_block_delta\n",
                    ": keep-alive\n", "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":7}}\n",
                    "data: {\"type\":\"content_block_start\",\"delta\":{\"text\":\"wrong type\"}}\n",
                    textEvent("good"), done},
                   "good",
                   std::nullopt,
                   {"good"}},
        StreamCase{"untrimmedAnswer", {textEvent(" spaced \n"), done}, " spaced \n", std::nullopt, {}},
        StreamCase{"usageWithoutTextIsEmpty",
                   {messageStart(120, 1), messageDelta(57), done},
                   std::nullopt,
                   std::nullopt,
                   {}},
        StreamCase{"nothingAtAll", {done}, std::nullopt, std::nullopt, {}},
        // Counts are range-checked before they become integers: out of range reads as 0.
        StreamCase{
            "countsOutOfRangeAreZero",
            {data(
                 R"({"type":"message_start","message":{"usage":{"input_tokens":5e55,"output_tokens":-1e300}}})"),
             data(R"({"type":"message_delta","usage":{"output_tokens":9223372036854775808}})"),
             textEvent("x"), done},
            "x",
            std::nullopt,
            {}},
        StreamCase{
            "largestCountsStayExact",
            {data(
                 R"({"type":"message_start","message":{"usage":{"input_tokens":9223372036854775807,"output_tokens":1}}})"),
             data(R"({"type":"message_delta","usage":{"output_tokens":9007199254740993}})"), textEvent("x"),
             done},
            "x",
            LLMTokenUsage{9223372036854775807LL, 9007199254740993LL},
            {}},
        // Events are standard JSON; a lenient parser's extras are skipped like any bad line.
        StreamCase{"nonStandardEventSkipped",
                   {data(R"({"type":"content_block_delta","delta":{"text":"lenient"},"n":.5})"),
                    textEvent("strict"), done},
                   "strict",
                   std::nullopt,
                   {"strict"}}),
    testsupport::CaseName());

// ---- retries

struct RetryCase {
    const char* name;
    std::vector<int> statuses;  // one per attempt; 200 is a good stream
    size_t attempts;
    std::vector<std::chrono::milliseconds> waits;
    std::optional<int> finalStatus;  // none: success
};

class CompletionRetry : public CompletionClient, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(CompletionRetry, RetriesOnlyTransientStatusesAtMostThreeTimes) {
    const RetryCase& c = GetParam();
    for (const int status : c.statuses) {
        service.enqueue("POST", completePath,
                        status == 200 ? goodStream() : ScriptedReply::json(status, R"({"error":"busy"})"));
    }
    service.on("POST", completePath, goodStream(QStringLiteral("unexpected attempt")));
    if (c.finalStatus) {
        const auto error = failingTip<LLMClientError>(client());
        EXPECT_EQ(error.kind(), LLMClientError::Kind::httpError);
        EXPECT_EQ(error.statusCode(), *c.finalStatus);
    } else {
        EXPECT_EQ(tip(client()).text, QStringLiteral("Fine."));
    }
    EXPECT_EQ(service.requests("POST", completePath).size(), c.attempts);
    EXPECT_EQ(waits, c.waits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionRetry,
    ::testing::Values(RetryCase{"twice503ThenGood", {503, 503, 200}, 3, {400ms, 800ms}, std::nullopt},
                      RetryCase{"thrice503", {503, 503, 503}, 3, {400ms, 800ms}, 503},
                      RetryCase{"rateLimited", {429, 200}, 2, {400ms}, std::nullopt},
                      RetryCase{"each5xx", {500, 502, 504}, 3, {400ms, 800ms}, 504},
                      RetryCase{"unauthorizedIsFinal", {401}, 1, {}, 401},
                      RetryCase{"notImplementedIsFinal", {501}, 1, {}, 501},
                      RetryCase{"forbiddenIsFinal", {403}, 1, {}, 403},
                      RetryCase{"retryThenUnauthorized", {503, 401}, 2, {400ms}, 401}),
    testsupport::CaseName());

TEST_F(CompletionClient, ATimedOutAttemptIsRetriedAndTheNewAnswerStartsFromEmpty) {
    auto stalled = std::make_shared<testsupport::ReplyGate>();
    service.enqueue(
        "POST", completePath,
        ScriptedReply::events({textEvent("Old"), textEvent("never"), done}).chunkHeldBy(1, stalled));
    service.enqueue("POST", completePath, goodStream(QStringLiteral("New")));
    LLMClient made = client();
    // Idle time includes the connection and the TLS handshake: room for a busy machine.
    made.transferTimeoutMs = 1000;
    std::vector<QString> deltas;
    const LLMStreamResult result = tip(made, &deltas);
    EXPECT_EQ(result.text, QStringLiteral("New"));
    EXPECT_EQ(deltas, (std::vector<QString>{"Old", "New"}));
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{400ms});
    stalled->release();
}

TEST_F(CompletionClient, TimeOutsExhaustThreeAttempts) {
    auto stalled = std::make_shared<testsupport::ReplyGate>();
    service.on("POST", completePath, goodStream().heldBy(stalled));
    LLMClient made = client();
    // Each attempt must reach the service before it times out, handshake included.
    made.transferTimeoutMs = 1000;
    const auto error = failingTip<LLMNetworkError>(made);
    EXPECT_EQ(error.code(), LLMNetworkError::Code::timedOut);
    EXPECT_STREQ(error.what(), "The request timed out.");
    // The last attempt reached the service before it timed out; the service may record it late.
    EXPECT_TRUE(testsupport::waitUntil([&] { return service.requests("POST", completePath).size() >= 3; }));
    EXPECT_EQ(service.requests("POST", completePath).size(), 3u);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{400ms, 800ms}));
    stalled->release();
}

TEST_F(CompletionClient, RefusedConnectionIsFinal) {
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"),
                              QStringLiteral("https://127.0.0.1:%1").arg(closedPort));
    const auto error = failingTip<LLMNetworkError>(client());
    EXPECT_EQ(error.code(), LLMNetworkError::Code::cannotConnectToHost);
    EXPECT_TRUE(waits.empty());
}

TEST_F(CompletionClient, ConnectionClosedByThePeerIsFinal) {
    ScriptedReply dropped;
    dropped.closeWithoutAnswer = true;
    service.on("POST", completePath, dropped);
    const auto error = failingTip<LLMNetworkError>(client());
    EXPECT_EQ(error.code(), LLMNetworkError::Code::networkConnectionLost);
    EXPECT_EQ(service.requests("POST", completePath).size(), 1u);
    EXPECT_TRUE(waits.empty());
}

// A service that reads the whole request and closes the connection before answering (a restart
// mid-request): Qt's HTTP layer would send the request again by itself, three more times, each a
// completion the service may run and count. It reaches the service once, and fails as a lost
// connection.
TEST_F(CompletionClient, ARequestWhoseConnectionClosesBeforeTheAnswerReachesTheServiceOnce) {
    service.on("POST", completePath, ScriptedReply::hangUp(testsupport::Hangup::afterReading));
    const LLMClient made = client();
    const std::vector<ChatTurn> turns{ChatTurn::make(ChatTurn::Role::user, QStringLiteral("Why?"))};
    const LLMClient::DeltaHandler ignored = [](const QString&) {};
    const struct {
        const char* name;
        std::function<QCoro::Task<LLMStreamResult>()> send;
    } rows[] = {
        {"tip",
         [&] { return made.streamTip(QStringLiteral("My essay."), QStringLiteral("tok-1"), ignored); }},
        {"chat",
         [&] {
             return made.streamChat(turns, QStringLiteral("My essay."), QStringLiteral("Tip"),
                                    QStringLiteral("tok-1"), ignored);
         }},
    };
    for (const auto& row : rows) {
        service.clearRequests();
        try {
            (void)testsupport::await(row.send());
            ADD_FAILURE() << row.name << ": the closed connection fails the request";
        } catch (const LLMNetworkError& error) {
            EXPECT_EQ(error.code(), LLMNetworkError::Code::networkConnectionLost) << row.name;
            EXPECT_STREQ(error.what(), "The network connection was lost.") << row.name;
        }
        EXPECT_EQ(service.requests("POST", completePath).size(), 1u)
            << row.name << ": one arrival per request";
    }
    EXPECT_TRUE(waits.empty());
}

TEST_F(CompletionClient, FailedNameLookupIsRetried) {
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"),
                              QStringLiteral("https://orvanta-test.invalid"));
    const auto error = failingTip<LLMNetworkError>(client());
    EXPECT_EQ(error.code(), LLMNetworkError::Code::hostLookupFailed);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{400ms, 800ms}));
}

TEST_F(CompletionClient, ErrorBodyIsCollectedWithoutLineBreaksUpToFiveHundredAndOneCharacters) {
    const QByteArray longLine(700, 'x');
    service.enqueue("POST", completePath, ScriptedReply::text(418, longLine));
    const auto whole = failingTip<LLMClientError>(client());
    EXPECT_EQ(whole.body(), QString::fromLatin1(longLine));
    EXPECT_EQ(whole.errorDescription(), QStringLiteral("API error 418: ") + QString(180, QLatin1Char('x')));

    QByteArray lines;
    for (int i = 0; i < 10; ++i) lines += QByteArray(100, static_cast<char>('a' + i)) + "\n";
    service.enqueue("POST", completePath, ScriptedReply::text(418, lines));
    const auto cut = failingTip<LLMClientError>(client());
    EXPECT_EQ(cut.body().size(), 600);
    EXPECT_TRUE(cut.body().endsWith(QString(100, QLatin1Char('f'))));
    EXPECT_FALSE(cut.body().contains(QLatin1Char('\n')));
}

// ---- messages

struct MessageCase {
    const char* name;
    int status;
    QString body;
    QString expected;
};

class CompletionErrorMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(CompletionErrorMessage, NamesTheFailureForTheStudent) {
    const MessageCase& c = GetParam();
    EXPECT_EQ(LLMClientError::friendlyHTTPMessage(c.status, c.body), c.expected);
    EXPECT_EQ(LLMClientError::httpError(c.status, c.body).what(), c.expected.toStdString());
}

const QString hostedDown = QStringLiteral("Hosted AI is unavailable. Check the server AI configuration.");
const QString reach = QStringLiteral("Couldn't reach Orvanta. Try Check again in a moment.");
const QString busy = QStringLiteral("Hosted AI is temporarily unavailable. Try again in a moment.");

INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionErrorMessage,
    ::testing::Values(
        MessageCase{"unauthorizedProviderError", 401, R"({"error":"provider_error"})", hostedDown},
        MessageCase{"unauthorizedHostedAiAnyCase", 401, "  hosted ai key missing", hostedDown},
        MessageCase{"unauthorizedMarkerPast180", 401, QString(181, QLatin1Char('x')) + "provider_error",
                    reach},
        MessageCase{"unauthorizedPlain", 401, R"({"error":"unauthorized"})", reach},
        MessageCase{
            "consent", 403, R"({"error":"AI_CONSENT_REQUIRED"})",
            "AI processing permission is required. Open Orvanta, review the AI processing notice, then try "
            "again."},
        MessageCase{"forbiddenOther", 403, " nope \n", "API error 403: nope"},
        MessageCase{"rateLimited", 429, "", "Too many requests. Wait a moment and try again."},
        MessageCase{"internal", 500, "x", busy}, MessageCase{"badGateway", 502, "", busy},
        MessageCase{"unavailable", 503, "", busy}, MessageCase{"gatewayTimeout", 504, "", busy},
        MessageCase{"notImplemented", 501, "not here", "API error 501: not here"},
        MessageCase{"emptyDetail", 418, " \n ", "API error 418."}),
    testsupport::CaseName());

TEST(CompletionErrors, DescriptionsAndRetryClasses) {
    EXPECT_STREQ(LLMClientError::parseError("no HTTP response").what(),
                 "Couldn't parse API response: no HTTP response");
    EXPECT_STREQ(LLMClientError::invalidURL().what(), "Invalid API URL.");
    using Code = LLMNetworkError::Code;
    for (const Code code : {Code::timedOut, Code::cannotConnectToHost, Code::networkConnectionLost,
                            Code::hostLookupFailed, Code::notConnectedToInternet}) {
        EXPECT_TRUE(LLMClientError::isRetryable(LLMNetworkError(code, "x")));
    }
    EXPECT_FALSE(LLMClientError::isRetryable(LLMNetworkError(Code::other, "TLS handshake failed")));
    EXPECT_FALSE(LLMClientError::isRetryable(LLMClientError::emptyResponse()));
    EXPECT_FALSE(LLMClientError::isRetryable(LLMClientError::httpError(501, "")));
    EXPECT_TRUE(LLMClientError::isRetryable(LLMClientError::httpError(429, "")));
    EXPECT_FALSE(LLMClientError::isRetryable(std::runtime_error("other")));
}

TEST(CompletionNetwork, OnePerThreadApartFromTheRestClientsWithCookiesInMemoryAndGoneWithItsThread) {
    QNetworkAccessManager& main = LLMClient::network();
    EXPECT_EQ(&main, &LLMClient::network());
    EXPECT_NE(&main, &service::RestNetwork::manager());
    EXPECT_EQ(main.transferTimeout(), 0) << "each attempt sets its own";
    EXPECT_EQ(main.redirectPolicy(), QNetworkRequest::SameOriginRedirectPolicy);
    EXPECT_EQ(main.parent(), QCoreApplication::instance());
    EXPECT_TRUE(main.cookieJar()->setCookiesFromUrl({QNetworkCookie("seen", "1")},
                                                    QUrl(QStringLiteral("https://example.org/"))));

    QPointer<QNetworkAccessManager> other;
    std::unique_ptr<QThread> worker(QThread::create([&] { other = &LLMClient::network(); }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_TRUE(other.isNull()) << "a thread's manager goes when the thread ends";
}

}  // namespace
