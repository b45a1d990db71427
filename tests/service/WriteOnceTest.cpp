/*
 * Drives writes into a scripted service that hangs up before answering, then checks that the
 * request arrived one time and that the caller got an error saying whether the change may have
 * been made. Two groups call RestNetwork::send directly, with and without a body; the last goes
 * through the NativeAPIClient calls. These cases script the hang-up first, await the send, then
 * count the recorded requests for that method and path. One test instead aims at a port where no
 * connection forms, to pin the error for a write that never left.
 */
#include "service/MultipartForm.h"
#include "service/NativeAPIClient.h"
#include "service/NativeAPIClientError.h"
#include "service/RestNetwork.h"
#include "service/ServiceRequest.h"

#include "ServiceTestSupport.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <optional>

namespace {

using namespace servicetest;
using testsupport::await;
using testsupport::Hangup;
using testsupport::ScriptedReply;
using service::RestNetwork;
using service::ServiceRequest;

// Qt's HTTP layer gives each connection a few repeats, used up by earlier failures on it: every
// case starts on connections of its own.
class FreshConnections : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        RestNetwork::manager().clearConnectionCache();
    }
};

// A connection that closes before the answer: Qt's HTTP layer would open a new one and send the
// request again (three more times), whatever its method.
struct DropCase {
    // Also becomes the last segment of the request path, so it has to be Latin-1 text that fits in
    // a URL.
    const char* name;
    QByteArray method;
    // Both moments must lead to the same error: the client only sees a closed connection and
    // cannot tell whether the service had already read the request.
    Hangup when;
    bool streamed;  // the body from a device, as uploads send it
};

class WriteOnce : public FreshConnections, public ::testing::WithParamInterface<DropCase> {};

TEST_P(WriteOnce, ArrivesOnceAndFailsAsAnswerLost) {
    const DropCase& row = GetParam();
    const QString path = QStringLiteral("/api/test/write-once/") + QString::fromLatin1(row.name);
    service().on(row.method, path, ScriptedReply::hangUp(row.when));

    const QNetworkRequest request = ServiceRequest(sessionToken).to(ServiceRequest::below(path));
    QBuffer streamed;
    // The content goes in before open, since QBuffer ignores setData once it is open. The buffer
    // lives outside the try block so that it outlasts the send that reads from it.
    streamed.setData(R"({"answer": "mitochondria"})");
    streamed.open(QIODevice::ReadOnly);
    // Carries the error out of the catch block so that the checks run after it. If the send
    // returns normally it stays empty, and the ASSERT below stops the test before the value is
    // dereferenced.
    std::optional<service::TransportError> failure;
    try {
        (void)await(row.streamed ? RestNetwork::send(request, row.method, &streamed)
                                 : RestNetwork::send(request, row.method, QByteArray(R"({"answer": "x"})")));
    } catch (const service::TransportError& error) {
        failure = error;
    }
    ASSERT_TRUE(failure.has_value()) << "the dropped connection fails the request";
    EXPECT_EQ(failure->code(), QNetworkReply::RemoteHostClosedError) << failure->systemText().toStdString();
    EXPECT_TRUE(failure->mayHaveWritten());
    EXPECT_EQ(failure->description().toStdString(),
              "The connection to Orvanta was lost before it answered, so the change may have been made. Check what "
              "is shown before trying again.");
    EXPECT_EQ(service().requests(row.method, path).size(), 1u) << "one arrival per call";
}

// Four methods times two hang-up moments give eight rows; two more repeat POST with the body read
// from a device.
INSTANTIATE_TEST_SUITE_P(
    Methods, WriteOnce,
    ::testing::Values(DropCase{"postBeforeWork", "POST", Hangup::beforeReading, false},
                      DropCase{"postAfterWork", "POST", Hangup::afterReading, false},
                      DropCase{"putBeforeWork", "PUT", Hangup::beforeReading, false},
                      DropCase{"putAfterWork", "PUT", Hangup::afterReading, false},
                      DropCase{"patchBeforeWork", "PATCH", Hangup::beforeReading, false},
                      DropCase{"patchAfterWork", "PATCH", Hangup::afterReading, false},
                      DropCase{"deleteBeforeWork", "DELETE", Hangup::beforeReading, false},
                      DropCase{"deleteAfterWork", "DELETE", Hangup::afterReading, false},
                      DropCase{"streamedPostBeforeWork", "POST", Hangup::beforeReading, true},
                      DropCase{"streamedPostAfterWork", "POST", Hangup::afterReading, true}),
    testsupport::CaseName());

using WriteOnceWithoutBody = FreshConnections;

TEST_F(WriteOnceWithoutBody, BodilessWritesArriveOnce) {
    for (const QByteArray& method : {QByteArray("POST"), QByteArray("DELETE")}) {
        // SetUp clears the cache once per test, but this test makes two drops, so the DELETE pass
        // needs its own clearing after the POST pass.
        RestNetwork::manager().clearConnectionCache();
        const QString path = QStringLiteral("/api/test/write-once-bodiless/") + QString::fromLatin1(method);
        service().on(method, path, ScriptedReply::hangUp(Hangup::afterReading));
        const QNetworkRequest request = ServiceRequest(sessionToken).to(ServiceRequest::below(path));
        try {
            (void)await(RestNetwork::send(request, method, std::nullopt));
            ADD_FAILURE() << "the dropped connection fails the request";
        } catch (const service::TransportError& error) {
            EXPECT_TRUE(error.mayHaveWritten()) << method.constData() << ": the service did the work";
        }
        const auto arrivals = service().requests(method, path);
        // Has to be an ASSERT, because front() on an empty list is undefined.
        ASSERT_EQ(arrivals.size(), 1u) << method.constData();
        // With std::nullopt as the body, the request must still declare a length of zero, for
        // DELETE as well as for POST.
        EXPECT_EQ(arrivals.front().header("Content-Length"), QByteArray("0"));
    }
}

using WriteNotSent = ServiceTest;

// The counterpart to a lost answer: when the connection itself fails, mayHaveWritten is false and
// the description is exactly what studentText gives for the error code.
TEST_F(WriteNotSent, AWriteRefusedBeforeSendingSaysNothingWasMade) {
    // Nothing listens on the discard port of loopback: nothing went out.
    const QNetworkRequest request = ServiceRequest(sessionToken).to(QUrl(QStringLiteral("https://127.0.0.1:9/x")));
    try {
        (void)await(RestNetwork::send(request, "POST", QByteArray("{}")));
        ADD_FAILURE() << "no connection, no answer";
    } catch (const service::TransportError& error) {
        EXPECT_FALSE(error.mayHaveWritten());
        EXPECT_EQ(error.description().toStdString(), service::TransportError::studentText(error.code()).toStdString());
    }
}

// The service's writes behind the pages' buttons, each through its own client call.
struct ButtonWrite {
    const char* name;
    QByteArray method;
    // The route the client call is expected to use. A call that went elsewhere would leave the
    // count for this path at 0 and fail the test.
    const char* path;
    // A function that makes the task, not a task: a QCoro task starts running when it is created,
    // so one stored in the table would send its request while the tests are being registered,
    // before any reply is scripted.
    std::function<QCoro::Task<void>()> press;
};

class ButtonWriteOnce : public FreshConnections, public ::testing::WithParamInterface<ButtonWrite> {};

TEST_P(ButtonWriteOnce, OneArrivalWhenTheAnswerIsLost) {
    const ButtonWrite& row = GetParam();
    const QString path = QString::fromLatin1(row.path);
    service().enqueue(row.method, path, ScriptedReply::hangUp(Hangup::afterReading));
    try {
        await(row.press());
    } catch (const std::exception&) {
        // Failing is the page's business; only the count matters here.
    }
    EXPECT_EQ(service().requests(row.method, path).size(), 1u);
}

// Turns a task with a result into the Task<void> that press must return. The task is taken by
// value so that it lives in this coroutine's frame until it finishes, and an exception from it
// passes through to the caller.
template <typename T>
QCoro::Task<void> ignoring(QCoro::Task<T> task) {
    (void)co_await std::move(task);
}

// Calls that already return Task<void> are handed over as they are; those with a result go through
// ignoring.
INSTANTIATE_TEST_SUITE_P(
    Buttons, ButtonWriteOnce,
    ::testing::Values(
        ButtonWrite{"saveUsername", "POST", "/api/native/username",
                    [] { return NativeAPIClient::claimUsername(QStringLiteral("dave")); }},
        ButtonWrite{"saveSubjects", "PUT", "/api/native/subjects",
                    [] { return ignoring(NativeAPIClient::saveSubjects({QStringLiteral("biology")})); }},
        ButtonWrite{"allow", "POST", "/api/sync/decide",
                    [] {
                        return ignoring(NativeAPIClient::decideDeviceSync(
                            NativeSyncStarted{"r", "t", "signin", "K7Q2MX", "q", 60}, true));
                    }},
        ButtonWrite{"showANewCode", "POST", "/api/sync/start",
                    [] { return ignoring(NativeAPIClient::startDeviceSync()); }},
        ButtonWrite{"deletePermanently", "DELETE", "/api/native/account/delete",
                    [] { return NativeAPIClient::deleteAccount(); }},
        ButtonWrite{"signOut", "POST", "/api/auth/logout", [] { return NativeAPIClient::signOut(); }}),
    testsupport::CaseName());

}  // namespace
