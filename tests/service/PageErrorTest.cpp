/*
 * Checks the message a page shows for each kind of failure, and which exceptions share the base
 * that marks them as fit for a page. A single table drives both tests: each row makes an exception
 * and names the text expected for it. The first test asks for the description twice, from the
 * exception pointer and from the rethrown exception. The second rethrows the same rows and uses
 * the expected text to decide whether the shared base should catch them, so a new row is tested in
 * both ways at once.
 */
#include "appcore/KeyStore.h"
#include "common/JsonReader.h"
#include "dashboard/DashboardAPI.h"
#include "platform/TextRecognizer.h"
#include "service/NativeAPIClientError.h"
#include "service/PageError.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

struct TextRow {
    const char* name;
    // A factory rather than a finished exception, so a row can also hold something that is no
    // std::exception, such as the int in the last row.
    std::function<std::exception_ptr()> make;
    QString text;
};

// Takes the error by value with its own static type, because make_exception_ptr stores a copy of
// exactly that type. Were E deduced as a base class, the derived part would be sliced off and the
// row would test the wrong kind.
template <class E>
std::function<std::exception_ptr()> thrown(E error) {
    return [error] { return std::make_exception_ptr(error); };
}

// Serves as text and as marker: the second test takes a row with this text to be an exception
// outside the page-facing family.
const QString generic = QStringLiteral("Something went wrong.");

const std::vector<TextRow>& rows() {
    static const std::vector<TextRow> table{
        {"serverMessage", thrown(NativeAPIClientError::server(QStringLiteral("That mission is gone."))),
         QStringLiteral("That mission is gone.")},
        {"missingSession", thrown(NativeAPIClientError::missingSession()),
         QStringLiteral("Sign in to use this feature.")},
        {"invalidURL", thrown(NativeAPIClientError::invalidURL()),
         QStringLiteral("The Orvanta service URL is invalid.")},
        // Qt's words never reach a page: each transport failure says what to do.
        {"transportRefused",
         thrown(service::TransportError(QNetworkReply::ConnectionRefusedError,
                                        QStringLiteral("Connection refused"))),
         QStringLiteral("Could not reach Orvanta. Check your connection and try again.")},
        {"transportHostNotFound",
         thrown(service::TransportError(QNetworkReply::HostNotFoundError,
                                        QStringLiteral("Host api.x not found"))),
         QStringLiteral("Could not reach Orvanta. Check your connection and try again.")},
        {"transportTimeout",
         thrown(service::TransportError(QNetworkReply::TimeoutError, QStringLiteral("Operation timed out"))),
         QStringLiteral("Orvanta took too long to answer. Check your connection and try again.")},
        {"transportTransferTimeout",
         thrown(service::TransportError(QNetworkReply::OperationCanceledError,
                                        QStringLiteral("Operation canceled"))),
         QStringLiteral("Orvanta took too long to answer. Check your connection and try again.")},
        {"transportDropped",
         thrown(service::TransportError(QNetworkReply::RemoteHostClosedError,
                                        QStringLiteral("Remote host closed"))),
         QStringLiteral("The connection to Orvanta was lost. Check your connection and try again.")},
        {"transportTls",
         thrown(service::TransportError(QNetworkReply::SslHandshakeFailedError,
                                        QStringLiteral("SSL handshake failed: certificate expired"))),
         QStringLiteral("Could not connect securely to Orvanta. Check your connection and that this "
                        "computer\u2019s date and time are right, then try again.")},
        {"transportProxy",
         thrown(
             service::TransportError(QNetworkReply::ProxyNotFoundError, QStringLiteral("Proxy not found"))),
         QStringLiteral(
             "Could not reach Orvanta through the proxy. Check your proxy settings and try again.")},
        {"transportOther",
         thrown(service::TransportError(QNetworkReply::UnknownNetworkError,
                                        QStringLiteral("Network unreachable"))),
         QStringLiteral("Could not reach Orvanta. Check your connection and try again.")},
        {"fileRead",
         thrown(service::FileReadError(QStringLiteral("/home/s/notes.m4a"), QStringLiteral("No such file"))),
         QStringLiteral("No such file")},
        {"jsonDecode",
         thrown(common::JsonDecodeError(QStringLiteral("mission.steps[2].id"), QStringLiteral("missing"))),
         QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.")},
        {"keyStore", thrown(KeyStoreError(QStringLiteral("the keyring is locked"))),
         QStringLiteral("Couldn't save sign-in session (the keyring is locked).")},
        {"textRecognition", thrown(platform::TextRecognitionError("The text recogniser could not start.")),
         QStringLiteral("The text recogniser could not start.")},
        {"dashboardHTTP", thrown(DashboardAPI::HTTPError(503, QStringLiteral("Request failed (503)."))),
         QStringLiteral("Request failed (503).")},
        {"otherException", thrown(std::runtime_error("internal detail")), generic},
        {"notAnException", [] { return std::make_exception_ptr(42); }, generic},
    };
    return table;
}

// Both ways in give the same text: the caught exception and the pointer a coroutine hands on.
TEST(PageError, EachFailureReachesThePageAsItsOwnText) {
    for (const TextRow& row : rows()) {
        const std::exception_ptr error = row.make();
        EXPECT_EQ(pageErrorDescription(error), row.text) << row.name;
        try {
            // The int row is no std::exception, so it ends in the catch-all and only its pointer
            // form is compared.
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            // Caught by const reference, so the overload still sees the derived type and can
            // choose the text by it.
            EXPECT_EQ(pageErrorDescription(caught), row.text) << row.name;
        } catch (...) {
        }
    }
}

// Every error of the service and its helpers is one kind for the page; other exceptions are not.
TEST(PageError, TheServiceErrorsShareOneBase) {
    for (const TextRow& row : rows()) {
        bool facing = false;
        try {
            std::rethrow_exception(row.make());
        } catch (const common::PageFacingError&) {
            facing = true;
        } catch (...) {
        }
        // For runtime_error the text is the generic one and the base does not match, so false
        // equals false. For a timeout both sides are true.
        EXPECT_EQ(facing, row.text != generic) << row.name;
    }
}

}  // namespace
