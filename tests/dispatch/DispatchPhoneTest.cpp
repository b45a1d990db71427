// A phone over loopback TLS driving the real Dispatch Mode service: pairing, the back-off after
// wrong codes, the overlay, feedback events, the sleep lock on a fake logind, the limits of the
// link, and the status reports that reach the fake Orvanta service.
#include "CaseName.h"
#include "DispatchPhoneFixture.h"
#include "TestHome.h"
#include "TestPhone.h"
#include "Wait.h"
#include "app/AppDelegate.h"
#include "appcore/KeyStore.h"
#include "common/Clock.h"
#include "common/UserDefaults.h"
#include "dispatch/DispatchModeService.h"
#include "dispatch/DispatchTransport.h"
#include "platform/Services.h"
#include "platform/SleepInhibitor.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

namespace {

using dispatchtest::TestPhone;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

using DispatchPhone = dispatchtest::DispatchPhoneFixture;

TEST_F(DispatchPhone, StartAdvertisesTheLinkAndReportsOnline) {
    ASSERT_EQ(m_advertiser.starts.size(), 1);
    const platform::ServiceAdvertisement& ad = m_advertiser.starts.constFirst();
    EXPECT_EQ(ad.type, QStringLiteral("_orvanta-dsp._tcp"));
    EXPECT_EQ(ad.port, m_dispatch->port());
    EXPECT_EQ(ad.txt, QByteArrayList{"version=1"});
    EXPECT_EQ(ad.name, QStringLiteral("Anna's Computer"));
    ASSERT_TRUE(waitUntil([&] { return sameReports(QStringList{"online"}); }));

    const auto request = m_fake.requests("POST", QStringLiteral("/api/native/dispatch")).front();
    EXPECT_EQ(request.header("authorization"), QByteArray("Bearer session-token"));
    EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
    EXPECT_FALSE(request.hasHeader("origin"));
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
              (QJsonObject{{"action", "online"}, {"macName", "Anna's Computer"}, {"source", "mac"}}));

    // The certificate the phone meets is the one kept, privately, in the identity folder.
    TestPhone phone;
    ASSERT_TRUE(phone.connectTo(m_dispatch->port()));
    QFile stored(testsupport::testHome() + QStringLiteral("/dispatch-identity/certificate.pem"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(phone.serverCertificate(), QSslCertificate(stored.readAll()));
    for (const char* file : {"key.pem", "certificate.pem"}) {
        EXPECT_EQ(QFile::permissions(testsupport::testHome() + QStringLiteral("/dispatch-identity/") +
                                     QLatin1String(file)),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser)
            << file;
    }
}

TEST_F(DispatchPhone, APhonePairsDrivesTheComputerAndUnpairs) {
    TestPhone phone;
    ASSERT_TRUE(phone.join(m_dispatch->port(), QStringLiteral("Anna's phone")));
    ASSERT_TRUE(waitUntil([&] { return m_dispatch->isConnected(); }));
    EXPECT_EQ(m_dispatch->phoneName(), QStringLiteral("No phone connected"));

    phone.sendJson(pair(wrongCode()));
    const QJsonObject refused = phone.next(QStringLiteral("pair_result"));
    EXPECT_EQ(
        refused,
        (QJsonObject{{"type", "pair_result"}, {"detail", "Pairing code did not match."}, {"paired", false}}));
    EXPECT_FALSE(m_dispatch->isPaired());

    m_now += DispatchModeService::firstBackoffMs;
    phone.sendJson(pair(m_dispatch->pairingCode()));
    const QJsonObject paired = phone.next(QStringLiteral("state"));
    EXPECT_EQ(paired, (QJsonObject{{"type", "state"},
                                   {"active", false},
                                   {"paired", true},
                                   {"lastEvent", "No Scrivane event forwarded"},
                                   {"scrivaneVisible", false}}));
    EXPECT_TRUE(m_dispatch->isPaired());
    EXPECT_EQ(m_dispatch->phoneName(), QStringLiteral("Anna's phone"));
    ASSERT_TRUE(waitUntil([&] {
        return sameReports(QStringList{"online", "paired"});
    })) << reports().join(",").toStdString();

    // Keeping awake takes logind's idle-sleep lock and tells the phone once it is held.
    phone.sendJson(command("start"));
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("active"), true);
    ASSERT_EQ(m_login1->calls.size(), 1);
    EXPECT_EQ(m_login1->calls.constFirst(),
              (QStringList{"idle:sleep", "Orvanta", "Orvanta Dispatch Mode", "block"}));
    EXPECT_EQ(m_login1->heldLocks(), 1);
    EXPECT_TRUE(m_dispatch->isActive());

    phone.sendJson(command("scrivane_show"));
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("scrivaneVisible"), true);
    EXPECT_EQ(m_overlayLaunches, 1);

    m_dispatch->publishEvent(QStringLiteral("  Feedback ready\n"),
                             QStringLiteral("Scrivane finished a feedback check for LibreOffice Writer."));
    EXPECT_EQ(phone.next(QStringLiteral("event")),
              (QJsonObject{{"type", "event"},
                           {"title", "Feedback ready"},
                           {"detail", "Scrivane finished a feedback check for LibreOffice Writer."},
                           {"active", true},
                           {"paired", true},
                           {"lastEvent", "Feedback ready"}}));
    EXPECT_EQ(m_dispatch->lastEvent(), QStringLiteral("Feedback ready"));

    phone.sendJson(command("scrivane_hide"));
    const QJsonObject hidden = phone.next(QStringLiteral("state"));
    EXPECT_EQ(hidden.value("scrivaneVisible"), false);
    EXPECT_EQ(hidden.value("lastEvent"), QStringLiteral("Feedback ready"));
    EXPECT_EQ(m_overlayHides, 1);

    phone.sendJson(command("stop"));
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("active"), false);
    EXPECT_TRUE(waitUntil([&] { return m_login1->heldLocks() == 0; }));

    phone.sendJson(command("unpair"));
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("paired"), false);
    EXPECT_FALSE(m_dispatch->isPaired());
    EXPECT_EQ(m_dispatch->phoneName(),
              QStringLiteral("Anna's phone"));  // the name stays after the phone's own unpair
    EXPECT_TRUE(phone.isConnected());
    EXPECT_TRUE(waitUntil([&] { return sameReports(QStringList{"online", "paired", "unpaired"}); }));

    // Unpaired, its commands count for nothing and get no answer.
    phone.sendJson(command("start"));
    phone.sendJson(command("status"));
    TestPhone other;
    pairPhone(other, QStringLiteral("Ben's phone"));
    EXPECT_FALSE(phone.hasUnread());
    EXPECT_EQ(m_login1->calls.size(), 1);
}

TEST_F(DispatchPhone, ASecondPhoneIsRefusedWhileOneIsPaired) {
    TestPhone first;
    TestPhone second;
    ASSERT_EQ(pairPhone(first, QStringLiteral("Anna's phone")).value("paired"), true);
    ASSERT_TRUE(second.join(m_dispatch->port(), QStringLiteral("Ben's phone")));
    second.sendJson(pair(m_dispatch->pairingCode()));
    EXPECT_EQ(second.next(QStringLiteral("pair_result")).value("detail"),
              QStringLiteral("This Mac is already paired. Unpair it before connecting another phone."));
    EXPECT_EQ(m_dispatch->phoneName(), QStringLiteral("Anna's phone"));

    // Commands from the refused phone are ignored without an answer.
    second.sendJson(command("start"));
    second.sendJson(command("scrivane_show"));
    first.sendJson(command("status"));
    EXPECT_EQ(first.next(QStringLiteral("state")).value("active"), false);
    EXPECT_FALSE(second.hasUnread());
    EXPECT_TRUE(m_login1->calls.isEmpty());
    EXPECT_EQ(m_overlayLaunches, 0);

    // The panel's "Disconnect phone" drops both and reports "unpaired"; advertising goes on.
    m_dispatch->disconnectPhone();
    EXPECT_TRUE(first.waitUntilDisconnected());
    EXPECT_TRUE(second.waitUntilDisconnected());
    EXPECT_FALSE(m_dispatch->isConnected());
    EXPECT_EQ(m_dispatch->phoneName(), QStringLiteral("No phone connected"));
    // Reports go one at a time, and a newer status takes the place of one still waiting: the
    // service may never hear of the short pairing, but it ends with the latest state.
    EXPECT_TRUE(waitUntil([&] { return !reports().isEmpty() && reports().constLast() == "unpaired"; }));
    EXPECT_EQ(reports().constFirst(), QStringLiteral("online"));
    EXPECT_EQ(m_advertiser.stops, 0);
}

TEST_F(DispatchPhone, AStrangersWrongCodesSlowDownItsOwnAddressAndNeverRefuseAPhoneOnAnother) {
    const QString stranger = QStringLiteral("127.0.0.2");
    const QString code = m_dispatch->pairingCode();
    const QString tooSoon = QStringLiteral("Too many wrong codes. Wait a moment, then try again.");
    TestPhone guesser(stranger);
    ASSERT_TRUE(guesser.join(m_dispatch->port(), QStringLiteral("Guesser")));

    // The stranger sends a wrong code the moment each wait ends. After its n-th, nothing from
    // its address is looked at for 2^(n-1) seconds, over any connection.
    for (int n = 1; n <= 6; ++n) {
        guesser.sendJson(pair(wrongCode()));
        ASSERT_EQ(guesser.next(QStringLiteral("pair_result")).value("detail"),
                  QStringLiteral("Pairing code did not match."))
            << n;
        const qint64 wait = DispatchModeService::firstBackoffMs << (n - 1);
        m_now += wait - 1;
        TestPhone reconnected(stranger);
        ASSERT_TRUE(reconnected.join(m_dispatch->port(), QStringLiteral("Same guesser")));
        reconnected.sendJson(pair(code));
        EXPECT_EQ(reconnected.next(QStringLiteral("pair_result")).value("detail"), tooSoon) << n;
        EXPECT_FALSE(m_dispatch->isPaired());
        ASSERT_TRUE(reconnected.leave());
        m_now += 1;
    }
    // A run of wrong codes leaves the code the student reads as it is.
    EXPECT_EQ(m_dispatch->pairingCode(), code);
    EXPECT_EQ(m_dispatch->wrongCodeCount(), 6);

    // The phone on its own address pairs with that code while the stranger waits.
    guesser.sendJson(pair(wrongCode()));
    ASSERT_FALSE(guesser.next(QStringLiteral("pair_result")).isEmpty());
    TestPhone phone(QStringLiteral("127.0.0.3"));
    EXPECT_EQ(pairPhone(phone, QStringLiteral("Anna's phone")).value("paired"), true);
    EXPECT_EQ(m_dispatch->wrongCodeCount(), 0);
    // The stranger's address still waits out its own run.
    guesser.sendJson(pair(code));
    EXPECT_EQ(guesser.next(QStringLiteral("pair_result")).value("detail"),
              QStringLiteral("This Mac is already paired. Unpair it before connecting another phone."));
}

TEST_F(DispatchPhone, WhileCodesFromManyAddressesHoldTheBoundAPhonesCodeWaitsForACheckAfterTheCodesBeforeIt) {
    // As many addresses as the bound lets through at once, one wrong code each.
    std::vector<std::unique_ptr<TestPhone>> guessers;
    for (int i = 0; i < DispatchPairing::checkBurst; ++i) {
        guessers.push_back(std::make_unique<TestPhone>(QStringLiteral("127.0.1.%1").arg(i + 1)));
        ASSERT_TRUE(guessers.back()->join(m_dispatch->port(), QStringLiteral("Guesser")));
        guessers.back()->sendJson(pair(wrongCode()));
        ASSERT_EQ(guessers.back()->next(QStringLiteral("pair_result")).value("detail"),
                  QStringLiteral("Pairing code did not match."))
            << i;
    }
    EXPECT_FALSE(m_dispatch->isPaired());
    // Now every code waits for a check, and the panel knows until when. Fresh addresses guess;
    // the phone's code comes after theirs.
    ASSERT_TRUE(m_dispatch->checksResumeAt().has_value());
    m_now += DispatchModeService::firstBackoffMs;
    const int before = 3;
    std::vector<std::unique_ptr<TestPhone>> fresh;
    for (int i = 0; i < before; ++i) {
        fresh.push_back(std::make_unique<TestPhone>(QStringLiteral("127.0.2.%1").arg(i + 1)));
        ASSERT_TRUE(fresh.back()->join(m_dispatch->port(), QStringLiteral("Guesser")));
        fresh.back()->sendJson(pair(wrongCode()));
        ASSERT_TRUE(waitUntil([&] { return m_dispatch->waitingCodeCount() == i + 1; }));
    }
    TestPhone phone(QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(phone.join(m_dispatch->port(), QStringLiteral("Anna's phone")));
    phone.sendJson(pair(m_dispatch->pairingCode()));
    ASSERT_TRUE(waitUntil([&] { return m_dispatch->waitingCodeCount() == before + 1; }));
    EXPECT_FALSE(phone.hasUnread());
    // Each time a check is due, one of the first guessers tries again and so makes the computer
    // look at the codes that wait: those of the fresh addresses, in the order they came, before
    // the phone's; the first guessers' come after it, as their addresses sent a wrong code before
    // and came after it.
    for (int i = 0; i < before; ++i) {
        m_now += DispatchPairing::checkIntervalMs;
        guessers[size_t(i)]->sendJson(pair(wrongCode()));
        EXPECT_EQ(fresh[size_t(i)]->next(QStringLiteral("pair_result")).value("detail"),
                  QStringLiteral("Pairing code did not match."))
            << i;
        EXPECT_FALSE(phone.hasUnread()) << i;
    }
    m_now += DispatchPairing::checkIntervalMs;
    guessers[size_t(before)]->sendJson(pair(wrongCode()));
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
    EXPECT_TRUE(phone.inbox().isEmpty());
    // The codes that came after it are told another phone is paired.
    for (size_t i = 0; i <= before; ++i) {
        EXPECT_EQ(guessers[i]->next(QStringLiteral("pair_result")).value("detail"),
                  QStringLiteral("This Mac is already paired. Unpair it before connecting another phone."))
            << i;
    }
    EXPECT_EQ(m_dispatch->waitingCodeCount(), 0);
}

TEST_F(DispatchPhone, AlwaysOnKeepsTheComputerAwakeThroughStopUnpairAndANewCode) {
    // Awaited, the switch is settled: the lock is held when it returns.
    testsupport::await(m_dispatch->setAlwaysOn(true));
    ASSERT_TRUE(m_dispatch->isActive());
    EXPECT_EQ(m_login1->heldLocks(), 1);

    TestPhone phone;
    EXPECT_EQ(pairPhone(phone, QStringLiteral("Anna's phone")).value("active"), true);
    phone.sendJson(command("stop"));
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("active"), true);
    phone.sendJson(command("unpair"));
    const QJsonObject unpaired = phone.next(QStringLiteral("state"));
    EXPECT_EQ(unpaired.value("active"), true);
    EXPECT_EQ(unpaired.value("paired"), false);

    phone.sendJson(pair(m_dispatch->pairingCode()));
    ASSERT_FALSE(phone.next(QStringLiteral("state")).isEmpty());
    m_dispatch->regeneratePairingCode();
    const QJsonObject afterNewCode = phone.next(QStringLiteral("state"));
    EXPECT_EQ(afterNewCode.value("paired"), false);
    EXPECT_EQ(afterNewCode.value("active"), true);
    EXPECT_TRUE(m_dispatch->isActive());
    EXPECT_EQ(m_login1->heldLocks(), 1);

    // Only the switch itself lets the computer sleep again.
    m_dispatch->setAlwaysOn(false);
    EXPECT_FALSE(m_dispatch->isActive());
    EXPECT_TRUE(waitUntil([&] { return m_login1->heldLocks() == 0; }));
    EXPECT_EQ(common::UserDefaults::storedBoolean(QStringLiteral("dispatchAlwaysOn")), false);
}

TEST_F(DispatchPhone, WithoutAlwaysOnANewCodeAndTheLossOfThePhoneLetTheComputerSleep) {
    auto phone = std::make_unique<TestPhone>();
    pairPhone(*phone, QStringLiteral("Anna's phone"));
    phone->sendJson(command("start"));
    ASSERT_FALSE(phone->next(QStringLiteral("state")).isEmpty());
    m_dispatch->regeneratePairingCode();
    EXPECT_EQ(phone->next(QStringLiteral("state")), (QJsonObject{{"type", "state"},
                                                                 {"active", false},
                                                                 {"paired", false},
                                                                 {"lastEvent", "No Scrivane event forwarded"},
                                                                 {"scrivaneVisible", false}}));
    EXPECT_TRUE(waitUntil([&] { return m_login1->heldLocks() == 0; }));

    phone->sendJson(pair(m_dispatch->pairingCode()));
    ASSERT_FALSE(phone->next(QStringLiteral("state")).isEmpty());
    phone->sendJson(command("start"));
    ASSERT_FALSE(phone->next(QStringLiteral("state")).isEmpty());
    ASSERT_EQ(m_login1->heldLocks(), 1);
    // The loss's report is the latest status, so it goes out whatever waited before it.
    const qsizetype unpairedBefore = reports().count(QStringLiteral("unpaired"));
    phone.reset();  // gone without a word
    ASSERT_TRUE(waitUntil([&] { return !m_dispatch->isPaired(); }));
    EXPECT_FALSE(m_dispatch->isActive());
    EXPECT_FALSE(m_dispatch->isConnected());
    EXPECT_EQ(m_dispatch->phoneName(), QStringLiteral("No phone connected"));
    EXPECT_TRUE(waitUntil([&] { return m_login1->heldLocks() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return reports().count(QStringLiteral("unpaired")) == unpairedBefore + 1; }));
}

TEST_F(DispatchPhone, ARefusedSleepLockLeavesTheComputerOffAndThePhoneIsToldSo) {
    m_login1->refuse = true;
    TestPhone phone;
    pairPhone(phone, QStringLiteral("Anna's phone"));
    phone.sendJson(command("start"));
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("active"), false);
    EXPECT_EQ(m_login1->calls.size(), 1);
    EXPECT_FALSE(m_dispatch->isActive());
}

TEST_F(DispatchPhone, OversizedFramesJunkAndUnknownMessagesNeverHurtTheService) {
    // A line over the limit ends that connection, whether or not its newline ever comes.
    TestPhone flooder;
    ASSERT_TRUE(flooder.join(m_dispatch->port(), QStringLiteral("Flooder")));
    flooder.sendRaw(QByteArray(platform::DispatchTransport::maxLineBytes + 1, 'x'));
    EXPECT_TRUE(flooder.waitUntilDisconnected());

    // A connection must say hello first.
    TestPhone rude;
    ASSERT_TRUE(rude.connectTo(m_dispatch->port()));
    rude.sendJson(pair(m_dispatch->pairingCode()));
    EXPECT_TRUE(rude.waitUntilDisconnected());
    EXPECT_FALSE(m_dispatch->isPaired());

    // Invalid JSON, a missing or mistyped field and unknown types are dropped without an answer.
    TestPhone phone;
    ASSERT_TRUE(phone.join(m_dispatch->port(), QStringLiteral("Anna's phone")));
    phone.sendRaw("{not json\n");
    phone.sendRaw("[1,2,3]\n");
    phone.sendJson({{"code", m_dispatch->pairingCode()}});
    phone.sendJson({{"type", "pair"}, {"code", m_dispatch->pairingCode().toInt()}});
    phone.sendJson({{"type", "pair"}, {"code", m_dispatch->pairingCode()}, {"active", "yes"}});
    phone.sendJson({{"type", "dance"}});
    phone.sendJson(
        {{"type", "pair"}, {"code", m_dispatch->pairingCode()}, {"title", QJsonValue::Null}, {"x", 1}});
    const QJsonObject paired = phone.next(QStringLiteral("state"));
    EXPECT_EQ(paired.value("paired"), true);
    EXPECT_FALSE(phone.hasUnread());
    phone.sendJson({{"type", "dance"}});
    phone.sendJson(command("status"));
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
    EXPECT_FALSE(phone.hasUnread());
}

TEST_F(DispatchPhone, AConnectionThatNeverSaysHelloLosesItsPlaceAfterTheTimeLimit) {
    TestPhone silent;
    // Started before the connect, so no later than the moment the app counts from.
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(silent.connectTo(m_dispatch->port()));
    EXPECT_TRUE(silent.waitUntilDisconnected());
    EXPECT_GE(waited.elapsed(), platform::DispatchTransport::helloTimeoutMs);
}

TEST_F(DispatchPhone, StopReportsOfflineBeforeItEndsAndDropsThePhone) {
    TestPhone phone;
    pairPhone(phone, QStringLiteral("Anna's phone"));
    phone.sendJson(command("start"));
    ASSERT_FALSE(phone.next(QStringLiteral("state")).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return reports().size() == 2; }));

    testsupport::await(m_dispatch->stop());
    // Awaited: the report has reached the service by the time stop() ends.
    ASSERT_EQ(reports().size(), 3);
    EXPECT_EQ(reports().constLast(), QStringLiteral("offline"));
    EXPECT_EQ(m_advertiser.stops, 1);
    EXPECT_FALSE(m_dispatch->isPaired());
    EXPECT_FALSE(m_dispatch->isActive());
    EXPECT_EQ(m_dispatch->phoneName(), QStringLiteral("No phone connected"));
    EXPECT_EQ(m_dispatch->port(), 0);
    EXPECT_TRUE(phone.waitUntilDisconnected());
    EXPECT_TRUE(waitUntil([&] { return m_login1->heldLocks() == 0; }));

    // A run in which no report read a token says nothing at quit.
    m_fake.clearRequests();
    KeyStore::deleteSessionToken();
    auto quiet = makeService();
    testsupport::await(quiet->stop());
    EXPECT_TRUE(reports().isEmpty());
}

// What keeps the report that is on its way when the quit comes.
enum class HeldBy { service, keyring };

struct OfflineCase {
    const char* name;
    HeldBy heldBy;
};

class DispatchOfflineAtQuit : public dispatchtest::DispatchPhoneFixture,
                              public ::testing::WithParamInterface<OfflineCase> {};

// "offline" leaves at once, whatever report is on its way: it does not wait for the service's
// answer to the earlier one (the quit wait is short), and the status that waited never goes.
TEST_P(DispatchOfflineAtQuit, LeavesWithoutWaitingForTheReportOnItsWay) {
    const QString path = QStringLiteral("/api/native/dispatch");
    ASSERT_TRUE(waitUntil([&] { return reports() == QStringList{"online"}; }));
    auto gate = std::make_shared<testsupport::ReplyGate>();
    QStringList before{"online"};
    if (GetParam().heldBy == HeldBy::service) {
        m_fake.enqueue("POST", path, ScriptedReply::json(200, "{}").heldBy(gate));
        m_dispatch->start();
        ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
        before << "online";
    } else {
        // The next report reads the keyring again, and the keyring does not answer.
        KeyStore::invalidateSessionToken();
        m_secrets->holdNextLookup();
        m_dispatch->start();
        ASSERT_TRUE(waitUntil([&] { return m_secrets->waitForHeldLookup(std::chrono::milliseconds(0)); }));
    }
    m_dispatch->start();  // waits behind the one on its way

    testsupport::await(m_dispatch->stop());
    EXPECT_TRUE(waitUntil([&] { return reports().contains(QStringLiteral("offline")); }))
        << "\"offline\" waited for the report on its way";
    EXPECT_EQ(reports(), before + QStringList{"offline"});
    const auto offline = m_fake.requests("POST", path).back();
    EXPECT_EQ(offline.header("authorization"), QByteArray("Bearer session-token"));
    if (GetParam().heldBy == HeldBy::service) {
        EXPECT_TRUE(gate->isWaiting()) << "the earlier one was answered";
    }

    // Once the held one ends, neither it nor the status that waited goes after "offline".
    gate->release();
    m_secrets->releaseLookup();
    m_dispatch->start();
    ASSERT_TRUE(waitUntil([&] { return reports().size() == before.size() + 2; }));
    testsupport::runEventLoopFor(200);
    EXPECT_EQ(reports(), before + QStringList({"offline", "online"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, DispatchOfflineAtQuit,
                         ::testing::Values(OfflineCase{"answerHeldByTheService", HeldBy::service},
                                           OfflineCase{"sessionReadHeldByTheKeyring", HeldBy::keyring}),
                         testsupport::CaseName());

TEST_F(DispatchPhone, TheOfflineReportAtQuitReachesTheFakeService) {
    // The app's own service, stopped by the app's own termination steps.
    DispatchModeService::shared().start();
    ASSERT_TRUE(waitUntil([&] { return reports().count(QStringLiteral("online")) == 2; }));
    AppDelegate::Collaborators c;
    c.stopDispatch = AppDelegate::Collaborators::live().stopDispatch;
    c.stopSchoolWatcher = []() -> QCoro::Task<void> { co_return; };
    c.cancelSchoolMonitor = [] {};
    AppDelegate delegate(c);
    // The quit steps run while the event loop turns; the report has arrived once they end.
    testsupport::await(delegate.applicationWillTerminate());
    EXPECT_EQ(reports().count(QStringLiteral("offline")), 1);
    const auto offline = m_fake.requests("POST", QStringLiteral("/api/native/dispatch")).back();
    EXPECT_EQ(QJsonDocument::fromJson(offline.body).object().value("action"), QStringLiteral("offline"));
    EXPECT_EQ(offline.header("authorization"), QByteArray("Bearer session-token"));
}

TEST_F(DispatchPhone, AStartAfterStopListensAndAdvertisesAgain) {
    const quint16 port = m_dispatch->port();
    testsupport::await(m_dispatch->stop());
    m_dispatch->start();
    EXPECT_EQ(m_dispatch->port(), port);
    ASSERT_EQ(m_advertiser.starts.size(), 2);
    TestPhone phone;
    EXPECT_EQ(pairPhone(phone, QStringLiteral("Anna's phone")).value("paired"), true);
}

}  // namespace
