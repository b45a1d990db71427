#pragma once

#include "app/KeyStore.h"
#include "common/Clock.h"
#include "common/UserDefaults.h"
#include "platform/Services.h"

#include "FakeOrvantaService.h"
#include "FakeSecretStore.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace studytest {

// One fake service for the whole run (StudyEnvironment.cpp).
testsupport::FakeOrvantaService& sharedService();

// The app pointed at the fake service with a session in an in-memory keyring, and a
// monotonic clock that stands still, so only the tests move the pages' clocks.
class StudyTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Services::instance().setSecretStore(std::make_unique<testsupport::FakeSecretStore>());
        m_service = &sharedService();
        m_service->clearRequests();
        m_service->trustInQtDefaultConfiguration();
        m_service->becomeBaseUrl();
        KeyStore::saveSessionToken(QStringLiteral("session-study"));
        common::Clock::setMonotonicForTesting([] { return qint64(1'000'000); });
    }
    void TearDown() override {
        common::Clock::resetForTesting();
        common::UserDefaults::remove(QStringLiteral("ShellBaseURLOverride"));
    }

    [[nodiscard]] testsupport::FakeOrvantaService& service() { return *m_service; }
    static void signOut() { KeyStore::deleteSessionToken(); }

    // The requests so far to one method and path.
    [[nodiscard]] size_t count(const QByteArray& method, const QString& path) const {
        return m_service->requests(method, path).size();
    }
    [[nodiscard]] QJsonObject lastBody(const QByteArray& method, const QString& path) const {
        const auto requests = m_service->requests(method, path);
        if (requests.empty()) return {};
        return QJsonDocument::fromJson(requests.back().body).object();
    }
    // Waits until the service has seen `n` requests to the method and path.
    bool waitForRequests(const QByteArray& method, const QString& path, size_t n) {
        return testsupport::waitUntil([&] { return count(method, path) >= n; });
    }

private:
    testsupport::FakeOrvantaService* m_service = nullptr;
};

inline QJsonObject jsonObject(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

inline std::shared_ptr<testsupport::ReplyGate> gate() {
    return std::make_shared<testsupport::ReplyGate>();
}

}  // namespace studytest
