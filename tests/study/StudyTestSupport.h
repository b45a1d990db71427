#pragma once

#include "common/Clock.h"

#include "ServiceTest.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace studytest {

// The app pointed at the fake service with a session, and a monotonic clock that stands
// still, so only the tests move the pages' clocks.
class StudyTest : public servicetest::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        common::Clock::setMonotonicForTesting([] { return qint64(1'000'000); });
    }
    void TearDown() override {
        common::Clock::resetForTesting();
        ServiceTest::TearDown();
    }

    static void signOut() { signOutLocally(); }
    static void signIn() { KeyStore::saveSessionToken(servicetest::sessionToken); }

    // The requests so far to one method and path.
    [[nodiscard]] size_t count(const QByteArray& method, const QString& path) {
        return service().requests(method, path).size();
    }
    [[nodiscard]] QJsonObject lastBody(const QByteArray& method, const QString& path) {
        const auto requests = service().requests(method, path);
        if (requests.empty()) return {};
        return QJsonDocument::fromJson(requests.back().body).object();
    }
    // Waits until the service has seen `n` requests to the method and path.
    [[nodiscard]] bool waitForRequests(const QByteArray& method, const QString& path, size_t n) {
        return testsupport::waitUntil([&] { return count(method, path) >= n; });
    }
};

using servicetest::jsonObject;

inline std::shared_ptr<testsupport::ReplyGate> gate() {
    return std::make_shared<testsupport::ReplyGate>();
}

}  // namespace studytest
