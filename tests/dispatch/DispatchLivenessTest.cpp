// A paired phone that drops off the network without a word: the phone sits in a network
// namespace of its own, linked to ours by a veth pair, and the test takes its link down, so
// that nothing (no FIN, no RST) ever reaches the computer again.
#include "DispatchPhoneFixture.h"
#include "IsolatedNetwork.h"

namespace {

using dispatchtest::TestPhone;
using testsupport::waitUntil;
using Limits = platform::DispatchTransport::Limits;

using DispatchLiveness = dispatchtest::DispatchPhoneFixture;

TEST_F(DispatchLiveness, APairedPhoneWhoseLinkIsCutIsLetGoAndPairsAgainWhenItComesBack) {
    dispatchtest::IsolatedNetwork network;
    if (!network.ready()) GTEST_SKIP() << "skipped: no network namespace for the phone: " << network.error().toStdString();
    // The app notices within a minute; the same rule with a few seconds here.
    restartWith(Limits{.keepAliveIdleMs = 1000, .keepAliveIntervalMs = 1000, .keepAliveProbes = 3, .userTimeoutMs = 3000});

    const auto joinFromInside = [&](TestPhone& phone) {
        const int fd = network.connectFromInside(m_dispatch->port());
        if (fd < 0 || !phone.adopt(fd)) return false;
        phone.sendJson({{"type", "hello"}, {"name", "Anna's phone"}});
        return true;
    };
    auto phone = std::make_unique<TestPhone>();
    ASSERT_TRUE(joinFromInside(*phone));
    phone->sendJson(pair(m_dispatch->pairingCode()));
    ASSERT_EQ(phone->next(QStringLiteral("state")).value("paired"), true);
    phone->sendJson(command("start"));
    ASSERT_EQ(phone->next(QStringLiteral("state")).value("active"), true);
    ASSERT_EQ(m_login1->heldLocks(), 1);

    // Silent but alive: the probes are answered and the phone stays, well past the figures.
    testsupport::runEventLoopFor(5000);
    phone->sendJson(command("status"));
    ASSERT_EQ(phone->next(QStringLiteral("state")).value("paired"), true);
    EXPECT_TRUE(m_dispatch->isPaired());

    const qsizetype unpairedBefore = reports().count(QStringLiteral("unpaired"));
    ASSERT_TRUE(network.cut()) << network.error().toStdString();
    // Gone without a word: the computer lets it go as when the phone disconnects.
    ASSERT_TRUE(waitUntil([&] { return !m_dispatch->isPaired(); }, 60'000)) << "the lost phone was never let go";
    EXPECT_FALSE(m_dispatch->isConnected());
    EXPECT_FALSE(m_dispatch->isActive());
    EXPECT_EQ(m_dispatch->phoneName(), QStringLiteral("No phone connected"));
    EXPECT_TRUE(waitUntil([&] { return m_login1->heldLocks() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return reports().count(QStringLiteral("unpaired")) == unpairedBefore + 1; }));

    // Back on the network, the phone pairs with the code.
    ASSERT_TRUE(network.mend()) << network.error().toStdString();
    TestPhone returning;
    ASSERT_TRUE(waitUntil([&] { return joinFromInside(returning); }));
    returning.sendJson(pair(m_dispatch->pairingCode()));
    EXPECT_EQ(returning.next(QStringLiteral("state")).value("paired"), true);
    phone.reset();
}

}  // namespace
