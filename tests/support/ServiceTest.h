#pragma once

#include "appcore/KeyStore.h"
#include "common/JsonReader.h"
#include "common/UserDefaults.h"
#include "platform/Services.h"
#include "service/NativeAPIClientError.h"

#include "FakeOrvantaService.h"
#include "FakeSecretStore.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

// Readable failures for errors compared with EXPECT_EQ.
inline void PrintTo(const NativeAPIClientError& error, std::ostream* os) {
    *os << "NativeAPIClientError(" << static_cast<int>(error.kind()) << ", \"" << error.what() << "\")";
}

namespace servicetest {

inline const QString sessionToken = QStringLiteral("session-123");
inline const QByteArray testTimeZone = "Etc/GMT+5";

// One fake service for the whole run: a stopping server waits out the keep-alive
// connections that are still open (ServiceEnvironment.cpp).
testsupport::FakeOrvantaService& sharedService();

// The app pointed at the fake service, a session in an in-memory keyring and a fixed
// system time zone.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousTimeZone = qgetenv("TZ");
        qputenv("TZ", testTimeZone);
        platform::Services::instance().setSecretStore(std::make_unique<testsupport::FakeSecretStore>());
        KeyStore::invalidateSessionToken();
        m_service = &sharedService();
        m_service->clearRequests();
        m_service->trustInQtDefaultConfiguration();
        m_service->becomeBaseUrl();
        KeyStore::saveSessionToken(sessionToken);
    }
    void TearDown() override {
        common::UserDefaults::remove(QStringLiteral("ShellBaseURLOverride"));
        if (m_previousTimeZone.isNull()) {
            qunsetenv("TZ");
        } else {
            qputenv("TZ", m_previousTimeZone);
        }
    }

    [[nodiscard]] testsupport::FakeOrvantaService& service() { return *m_service; }
    static void signOutLocally() { KeyStore::deleteSessionToken(); }
    [[nodiscard]] QByteArray origin() const { return m_service->baseUrl().toUtf8(); }

    // The one request the fake got.
    [[nodiscard]] testsupport::RecordedRequest onlyRequest() const {
        const auto requests = m_service->requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? testsupport::RecordedRequest{} : requests.front();
    }

private:
    testsupport::FakeOrvantaService* m_service = nullptr;
    QByteArray m_previousTimeZone;
};

inline QJsonObject jsonObject(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

template <class T>
T decoded(const QByteArray& json) {
    return T::decode(common::JsonReader::fromDocument(json));
}

// Runs the task and answers the NativeAPIClientError it threw.
template <class T>
std::optional<NativeAPIClientError> clientErrorOf(QCoro::Task<T> task) {
    try {
        (void)testsupport::await(std::move(task));
    } catch (const NativeAPIClientError& error) {
        return error;
    }
    return std::nullopt;
}
inline std::optional<NativeAPIClientError> clientErrorOf(QCoro::Task<void> task) {
    try {
        testsupport::await(std::move(task));
    } catch (const NativeAPIClientError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace servicetest
