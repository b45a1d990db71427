#pragma once

// The real Dispatch Mode service on loopback, with a fake logind on the private bus, a fake
// keyring, the fake Orvanta service and a fake advertiser; phones connect over real TLS.
#include "FakeAdvertiser.h"
#include "FakeLogin1.h"
#include "FakeOrvantaService.h"
#include "FakeSecretStore.h"
#include "TestHome.h"
#include "TestPhone.h"
#include "Wait.h"
#include "appcore/KeyStore.h"
#include "common/Clock.h"
#include "common/UserDefaults.h"
#include "dispatch/DispatchModeService.h"
#include "dispatch/DispatchTransport.h"
#include "platform/NeighbourTable.h"
#include "platform/Services.h"
#include "platform/SleepInhibitor.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace dispatchtest {

using testsupport::ScriptedReply;
using testsupport::waitUntil;

// The kernel's tables, except that each address of this computer counts as a computer of its own
// whose link-layer address is not known: the tests' strangers and phones on loopback addresses
// stand for computers of their own, as those in a test's namespaces are.
class LoopbackAsComputers final : public platform::NeighbourTable {
public:
    std::optional<platform::FirstHop> firstHopOf(const QHostAddress& peer) override {
        std::optional<platform::FirstHop> hop = m_kernel->firstHopOf(peer);
        if (hop && hop->kind == platform::FirstHop::Kind::thisComputer) hop.reset();
        return hop;
    }

private:
    std::unique_ptr<platform::NeighbourTable> m_kernel = platform::makeNetlinkNeighbourTable();
};

class DispatchPhoneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::resetUserDefaults();
        common::Clock::setMonotonicForTesting([this] { return m_now; });
        auto secrets = std::make_unique<testsupport::FakeSecretStore>();
        m_secrets = secrets.get();
        platform::Services::instance().setSecretStore(std::move(secrets));
        KeyStore::invalidateSessionToken();
        m_fake.trustInQtDefaultConfiguration();
        m_fake.becomeBaseUrl();
        m_fake.on("POST", QStringLiteral("/api/native/dispatch"), ScriptedReply::json(200, "{}"));
        KeyStore::saveSessionToken(QStringLiteral("session-token"));

        m_login1 =
            std::make_unique<dispatchtest::FakeLogin1>(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"));
        ASSERT_TRUE(m_login1->registered()) << "run under a private bus that is also the system bus";
        m_inhibitor = platform::makeLogindSleepInhibitor();
        m_dispatch = makeService();
        m_dispatch->start();
        ASSERT_NE(m_dispatch->port(), 0);
    }

    void TearDown() override {
        m_dispatch.reset();
        m_inhibitor.reset();
        m_login1.reset();
        common::Clock::resetForTesting();
        platform::Services::instance().setSecretStore(nullptr);
    }

    std::unique_ptr<DispatchModeService> makeService(platform::DispatchTransport::Limits limits = {}) {
        DispatchModeService::Collaborators c;
        c.transportLimits = limits;
        c.advertiser = &m_advertiser;
        c.inhibitor = m_inhibitor.get();
        c.neighbours = m_neighbours.get();
        c.identityFolder = testsupport::testHome() + QStringLiteral("/dispatch-identity");
        c.prettyComputerName = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("  Anna's Computer ");
        };
        auto service = std::make_unique<DispatchModeService>(c);
        QObject::connect(service.get(), &DispatchModeService::overlayLaunchRequested,
                         [this] { ++m_overlayLaunches; });
        QObject::connect(service.get(), &DispatchModeService::overlayHideRequested,
                         [this] { ++m_overlayHides; });
        return service;
    }

    // The service again, started with these limits.
    void restartWith(platform::DispatchTransport::Limits limits) {
        m_dispatch.reset();
        m_dispatch = makeService(limits);
        m_dispatch->start();
        ASSERT_NE(m_dispatch->port(), 0);
    }

    QString wrongCode() const {
        return m_dispatch->pairingCode() == QLatin1String("111111") ? QStringLiteral("222222")
                                                                    : QStringLiteral("111111");
    }
    // A wrong code of its own: another stranger's guess.
    QString otherWrongCode() const {
        return m_dispatch->pairingCode() == QLatin1String("333333") ? QStringLiteral("444444")
                                                                    : QStringLiteral("333333");
    }

    static QJsonObject pair(const QString& code) { return {{"type", "pair"}, {"code", code}}; }
    static QJsonObject command(const char* type) { return {{"type", QString::fromLatin1(type)}}; }

    // Joins and pairs with the right code; the state message that confirms it.
    QJsonObject pairPhone(TestPhone& phone, const QString& name) {
        EXPECT_TRUE(phone.join(m_dispatch->port(), name));
        phone.sendJson(pair(m_dispatch->pairingCode()));
        QJsonObject state = phone.next(QStringLiteral("state"));
        EXPECT_FALSE(state.isEmpty()) << "no state came after pairing";
        return state;
    }

    // The actions of the status reports the service got, in order.
    QStringList reports() const {
        QStringList actions;
        for (const auto& request : m_fake.requests("POST", QStringLiteral("/api/native/dispatch")))
            actions << QJsonDocument::fromJson(request.body).object().value("action").toString();
        return actions;
    }

    // The reports, whatever their order.
    bool sameReports(QStringList expected) const {
        QStringList got = reports();
        got.sort();
        expected.sort();
        return got == expected;
    }

    qint64 m_now = 1'000'000;
    testsupport::FakeSecretStore* m_secrets = nullptr;
    testsupport::FakeOrvantaService m_fake;
    dispatchtest::FakeAdvertiser m_advertiser;
    std::unique_ptr<dispatchtest::FakeLogin1> m_login1;
    std::unique_ptr<platform::SleepInhibitor> m_inhibitor;
    // Loopback peers count by their address, peers in a test's namespaces by their link-layer one.
    std::unique_ptr<platform::NeighbourTable> m_neighbours = std::make_unique<LoopbackAsComputers>();
    std::unique_ptr<DispatchModeService> m_dispatch;
    int m_overlayLaunches = 0;
    int m_overlayHides = 0;
};

}  // namespace dispatchtest
