/*
 * Checks how a failed, unusable or absent HTTP answer becomes an exception, and with which text. A
 * table row names a client, a scripted answer and the expected outcome; one parameterised test
 * plays the answer, makes the call and compares. The two clients differ in two places: the text
 * for a 401, and a 204, which the native call cannot decode but the tools helper returns as empty
 * bytes. Two further tests cover the fixed error texts and a port where nothing listens.
 */
#include "service/NativeAPIClient.h"
#include "service/ToolsAPI.h"

#include "ServiceTestSupport.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <QTcpServer>

namespace {

using namespace servicetest;
using testsupport::await;
using testsupport::ScriptedReply;

enum class Client { native, tools };

// server and decoding are failures after a whole answer, transport means that none came.
// emptySuccess is a 2xx without a body, which the caller gets as empty bytes.
enum class Outcome { server, decoding, transport, emptySuccess };

struct ErrorCase {
    const char* name;
    Client client;
    ScriptedReply reply;
    Outcome outcome;
    // Read for Outcome::server alone; the default lets the other rows leave it out.
    QString message = {};
};

// gtest would otherwise print the struct's raw bytes when a row fails.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ErrorMapping : public ServiceTest, public ::testing::WithParamInterface<ErrorCase> {};

// The native client is driven through an endpoint that decodes a model, the tools helper
// through a plain request; both read the same scripted answer.
TEST_P(ErrorMapping, TurnsTheAnswerIntoTheRightError) {
    const ErrorCase& c = GetParam();
    const QString path = QStringLiteral("/api/native/work-days");
    service().on("GET", path, c.reply);
    // Both branches return a QByteArray so that the lambda has one return type. The decoded model
    // of the native call is dropped, as these rows look at the error. run() is called inside the
    // switch, so that an exception rises where it is expected.
    const auto run = [&] {
        if (c.client == Client::native) {
            (void)await(NativeAPIClient::workDays());
            return QByteArray();
        }
        return await(ToolsAPI::request(path));
    };
    switch (c.outcome) {
        case Outcome::server:
            // Caught by hand, since EXPECT_THROW would check the type but not the kind and the
            // text. If run() returns, ADD_FAILURE reports it; an exception of another type leaves
            // the test and is reported by gtest.
            try {
                run();
                ADD_FAILURE() << "no error";
            } catch (const NativeAPIClientError& error) {
                EXPECT_EQ(error.kind(), NativeAPIClientError::Kind::server);
                EXPECT_EQ(error.description(), c.message);
                EXPECT_EQ(QString::fromUtf8(error.what()), c.message);
            }
            break;
        case Outcome::decoding:
            EXPECT_THROW(run(), common::JsonDecodeError);
            break;
        case Outcome::transport:
            EXPECT_THROW(run(), service::TransportError);
            break;
        case Outcome::emptySuccess:
            EXPECT_EQ(run(), QByteArray());
            break;
    }
    // The scripted answer stands for repeated requests too, so a retry would be answered and raise
    // this count. The check holds for the dropped connections as well.
    EXPECT_EQ(service().requestCount(), 1u) << "no retries";
}

// The 200 and its body are filler: closeWithoutAnswer ends the connection before they are sent,
// which gives Outcome::transport.
ScriptedReply dropped() {
    ScriptedReply reply = ScriptedReply::json(200, "{}");
    reply.closeWithoutAnswer = true;
    return reply;
}

const QString signIn = QStringLiteral("Sign in to use this feature.");

// Many rows pair up to send the same answer to both clients: for a 401 with "Token expired",
// native shows signIn and tools the service's text. A member that is not a string is passed over,
// so {"message": 12, "error": "No such task"} gives "No such task". A text is kept as sent, spaces
// included. A failure other than 401 with neither member gives the status, as in "Request failed
// (500)."
INSTANTIATE_TEST_SUITE_P(
    Rows, ErrorMapping,
    ::testing::Values(
        // 401: the sign-in text always wins for the native client, only as a fallback for tools.
        ErrorCase{"native401WithMessage", Client::native,
                  ScriptedReply::json(401, R"({"message": "Token expired"})"), Outcome::server, signIn},
        ErrorCase{"tools401WithMessage", Client::tools,
                  ScriptedReply::json(401, R"({"message": "Token expired"})"), Outcome::server,
                  "Token expired"},
        ErrorCase{"native401WithError", Client::native,
                  ScriptedReply::json(401, R"({"error": "unauthorized"})"), Outcome::server, signIn},
        ErrorCase{"tools401WithError", Client::tools,
                  ScriptedReply::json(401, R"({"error": "unauthorized"})"), Outcome::server, "unauthorized"},
        ErrorCase{"native401Plain", Client::native, ScriptedReply::text(401, "nope"), Outcome::server,
                  signIn},
        ErrorCase{"tools401Plain", Client::tools, ScriptedReply::text(401, "nope"), Outcome::server, signIn},
        ErrorCase{"tools401NeitherMemberAString", Client::tools,
                  ScriptedReply::json(401, R"({"message": 4, "error": null})"), Outcome::server, signIn},
        ErrorCase{"tools401WithAuthenticateHeader", Client::tools,
                  ScriptedReply::json(401, R"({"message": "Session ended"})")
                      .withHeader("WWW-Authenticate", "Bearer"),
                  Outcome::server, "Session ended"},
        // Other failures: "message", then "error", then the status.
        ErrorCase{"native500OnlyError", Client::native,
                  ScriptedReply::json(500, R"({"error": "Database down"})"), Outcome::server,
                  "Database down"},
        ErrorCase{"tools500OnlyError", Client::tools,
                  ScriptedReply::json(500, R"({"error": "Database down"})"), Outcome::server,
                  "Database down"},
        ErrorCase{"native404MessageNotAString", Client::native,
                  ScriptedReply::json(404, R"({"message": 12, "error": "No such task"})"), Outcome::server,
                  "No such task"},
        ErrorCase{"tools404MessageNotAString", Client::tools,
                  ScriptedReply::json(404, R"({"message": 12, "error": "No such task"})"), Outcome::server,
                  "No such task"},
        ErrorCase{"native422MessageWins", Client::native,
                  ScriptedReply::json(422, R"({"message": " Too long. ", "error": "invalid"})"),
                  Outcome::server, " Too long. "},
        ErrorCase{"native500Html", Client::native,
                  ScriptedReply::text(500, "<!DOCTYPE html><h1>Internal Server Error</h1>", "text/html"),
                  Outcome::server, "Request failed (500)."},
        ErrorCase{"tools500Html", Client::tools,
                  ScriptedReply::text(500, "<!DOCTYPE html><h1>Internal Server Error</h1>", "text/html"),
                  Outcome::server, "Request failed (500)."},
        ErrorCase{"native502Html", Client::native,
                  ScriptedReply::text(502, "<html><body>Bad gateway</body></html>", "text/html"),
                  Outcome::server, "Request failed (502)."},
        ErrorCase{"tools502Html", Client::tools,
                  ScriptedReply::text(502, "<html><body>Bad gateway</body></html>", "text/html"),
                  Outcome::server, "Request failed (502)."},
        ErrorCase{"native400Array", Client::native, ScriptedReply::json(400, R"([{"message": "x"}])"),
                  Outcome::server, "Request failed (400)."},
        ErrorCase{"tools400Array", Client::tools, ScriptedReply::json(400, R"([{"message": "x"}])"),
                  Outcome::server, "Request failed (400)."},
        ErrorCase{"native503Empty", Client::native, ScriptedReply::empty(503), Outcome::server,
                  "Request failed (503)."},
        ErrorCase{"tools409Empty", Client::tools, ScriptedReply::empty(409), Outcome::server,
                  "Request failed (409)."},
        // A 2xx that is not what the caller needs.
        ErrorCase{"native204WhereABodyIsNeeded", Client::native, ScriptedReply::empty(204),
                  Outcome::decoding},
        ErrorCase{"tools204IsEmptyBytes", Client::tools, ScriptedReply::empty(204), Outcome::emptySuccess},
        ErrorCase{"native200Html", Client::native, ScriptedReply::text(200, "<html></html>", "text/html"),
                  Outcome::decoding},
        // No whole HTTP answer.
        ErrorCase{"nativeDroppedConnection", Client::native, dropped(), Outcome::transport},
        ErrorCase{"toolsDroppedConnection", Client::tools, dropped(), Outcome::transport}),
    testsupport::CaseName());

// server() passes its text through unchanged, while the other two have fixed texts. what() has to
// agree with description(), so that a handler for std::exception shows the same words.
TEST(NativeAPIClientErrorText, DescriptionsAreWhatPagesShow) {
    EXPECT_EQ(NativeAPIClientError::missingSession().description(),
              QStringLiteral("Sign in to use this feature."));
    EXPECT_EQ(NativeAPIClientError::invalidURL().description(),
              QStringLiteral("The Orvanta service URL is invalid."));
    EXPECT_EQ(NativeAPIClientError::server(QStringLiteral("Kaputt")).description(), QStringLiteral("Kaputt"));
    EXPECT_STREQ(NativeAPIClientError::invalidURL().what(), "The Orvanta service URL is invalid.");
}

using ConnectionRefused = ServiceTest;

TEST_F(ConnectionRefused, NoServiceIsATransportErrorForBothClients) {
    // A port that was free a moment ago and has no listener now.
    QTcpServer probe;
    // Listening without a port number lets the system choose a free one. The port has to be read
    // before close(), since a closed server reports 0.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString deadBase = QStringLiteral("https://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), deadBase);
    EXPECT_THROW((void)await(NativeAPIClient::workDays()), service::TransportError);
    EXPECT_THROW((void)await(ToolsAPI::request(QStringLiteral("/api/x"))), service::TransportError);
}

}  // namespace
