/*
 * Checks how a session token and a base URL become a request. The table test sends each built
 * request through RestNetwork to the fake service and inspects the path and headers that arrived.
 * The other test only builds a request, and counts keyring lookups to show that the token came
 * from the caller.
 */
#include "service/RestNetwork.h"
#include "service/ServiceRequest.h"

#include "ServiceTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace servicetest;
using service::ServiceRequest;
using testsupport::await;
using testsupport::ScriptedReply;

struct BuilderRow {
    const char* name;
    std::optional<QString> token;
    // Joined with exactly one slash, and a trailing slash on the path is dropped: "/edge/" and
    // "api/native/probe/" arrive as "/edge/api/native/probe".
    QString basePath;  // after the fake service's origin in the base URL override
    QString path;
    QString expectedPath;
    std::optional<QByteArray> authorization;  // none: no header at all
};

class ServiceRequestBuilder : public ServiceTest {};

// Each row sends one request the builder made to the fake service and reads what arrived.
TEST_F(ServiceRequestBuilder, AddsTheSessionAndTheBaseURL) {
    const std::vector<BuilderRow> rows{
        {"signedIn", sessionToken, "", "/api/native/probe", "/api/native/probe", "Bearer session-123"},
        {"baseWithAPrefix", sessionToken, "/edge/", "api/native/probe/", "/edge/api/native/probe",
         "Bearer session-123"},
        {"signedOut", std::nullopt, "", "/api/native/probe", "/api/native/probe", std::nullopt},
        {"tokenThatWouldSplitTheHeader", QStringLiteral("bad\r\nX-Injected: yes"), "", "/api/native/probe",
         "/api/native/probe", std::nullopt},
    };
    for (const BuilderRow& row : rows) {
        // The rows share one fixture, and onlyRequest() below expects a single recorded request,
        // so those of the previous row have to go first.
        service().clearRequests();
        common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), service().baseUrl() + row.basePath);
        service().on("GET", row.expectedPath, ScriptedReply::json(200, "{}"));

        const ServiceRequest session(row.token);
        // A token with a line break counts as no session at all: hasSession() is false and no
        // Authorization header goes out, rather than a shortened or escaped one.
        EXPECT_EQ(session.hasSession(), row.authorization.has_value()) << row.name;
        const service::HttpAnswer answer = await(
            service::RestNetwork::send(session.to(ServiceRequest::below(row.path)), "GET", std::nullopt));
        EXPECT_EQ(answer.status, 200) << row.name;

        const testsupport::RecordedRequest request = onlyRequest();
        EXPECT_EQ(request.path, row.expectedPath) << row.name;
        EXPECT_EQ(request.headers.count("x-injected"), 0u) << row.name;
        if (row.authorization) {
            EXPECT_EQ(request.header("authorization"), *row.authorization) << row.name;
        } else {
            EXPECT_EQ(request.headers.count("authorization"), 0u) << row.name;
        }
    }
}

// Reading the keyring is the caller's: the builder only carries what it was handed.
TEST_F(ServiceRequestBuilder, ReadsNoKeyring) {
    auto store = std::make_unique<testsupport::FakeSecretStore>();
    // Ownership moves to Services on the next line. The raw pointer is kept to read the counter
    // and is valid only while that store stays installed.
    testsupport::FakeSecretStore* keyring = store.get();
    platform::Services::instance().setSecretStore(std::move(store));
    // A token remembered from earlier could otherwise hide a read from the lookup count.
    KeyStore::invalidateSessionToken();
    const ServiceRequest session(QStringLiteral("handed-token"));
    const QNetworkRequest request = session.to(ServiceRequest::below(QStringLiteral("/api/native/probe")));
    EXPECT_EQ(request.rawHeader("Authorization"), QByteArray("Bearer handed-token"));
    EXPECT_EQ(keyring->lookups, 0);
}

}  // namespace
