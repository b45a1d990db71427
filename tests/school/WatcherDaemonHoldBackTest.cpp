// Portals that renew a sign-in cookie lasting only for the browser's session by other means than
// the page's own requests, each renewal ending the value it came with: the kept sign-in is still
// the one the portal holds, so nothing of the browser may reach the portal after the last take,
// and every answer the portal owes is waited for, however late it comes.
#include "WatcherDaemonFixture.h"

using namespace schooltest;

namespace {

class WatcherDaemonHoldBack : public WatcherDaemonScript {
protected:
    void SetUp() override {
        WatcherDaemonScript::SetUp();
        // Every page here is signed in: the page's and the check's own limits, which a loaded
        // machine can pass, would only count a slow look as a signed-out portal.
        qputenv("ORVANTA_WATCHER_PAGE_LIMIT_MS", "3600000");
        qputenv("ORVANTA_WATCHER_CHECK_LIMIT_MS", "3600000");
    }

    struct Shape {
        const char* name;
        SignInCookie cookie;
        std::chrono::milliseconds answerDelay;
    };

    // Connected through "Connect school" as the student does it, the portal finds the student
    // signed in at three checks in a row and at the first check of a daemon started again, and
    // after each of these the value the watcher keeps is the one the portal accepts.
    void staysSignedIn(const Shape& shape) {
        SCOPED_TRACE(shape.name);
        QDir(homePath(".orvanta")).removeRecursively();
        qunsetenv("ORVANTA_WATCHER_INTERVAL_MS");
        const auto connected = portalConnectedByDiscovery(shape.cookie, shape.answerDelay);
        ASSERT_TRUE(connected) << m_watcher->lastDiscoveryFailure().toStdString();
        const auto log = [] { return readFile(homePath(".orvanta/watcher/daemon.log")).toStdString(); };
        EXPECT_TRUE(connected->isLive(keptSignIn())) << "after the discovery";
        EXPECT_EQ(signedInByReport(reportsOfChecks(3)), (std::vector<bool>{true, true, true})) << log();
        EXPECT_TRUE(connected->isLive(keptSignIn())) << "after three checks\n" << log();
        EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{true}) << log();
        EXPECT_TRUE(connected->isLive(keptSignIn())) << "after a fresh daemon's check\n" << log();
    }
};

// Answered at once.
TEST_F(WatcherDaemonHoldBack, APortalThatRenewsTheSessionByItselfStaysSignedInCheckAfterCheck) {
    const Shape shapes[] = {
        {"a beacon from pagehide", SignInCookie::renewedByABeaconAsThePageHides, 0ms},
        {"a keepalive fetch from beforeunload", SignInCookie::renewedByAFetchBeforeUnload, 0ms},
        {"a service worker on its own timer", SignInCookie::renewedByAServiceWorker, 0ms},
        {"a value the page's script sets after the load", SignInCookie::handedToThePageScript, 0ms},
    };
    for (const Shape& shape : shapes) staysSignedIn(shape);
}

// The page and the windows it opens, each answer coming a while after the portal renewed.
TEST_F(WatcherDaemonHoldBack, APageWhoseRenewalsAreAnsweredLateStaysSignedIn) {
    const Shape shapes[] = {
        {"a page renewing all the time, answered after 0.2 s", SignInCookie::renewedByThePage, 200ms},
        {"a page renewing all the time, answered after 1 s", SignInCookie::renewedByThePage, 1000ms},
        {"one token refresh after the load, answered after 7 s", SignInCookie::refreshedOnceAfterTheLoad, 7000ms},
        {"a popup renewing every 300 ms, answered after 0.2 s", SignInCookie::renewedByAPopup, 200ms},
    };
    for (const Shape& shape : shapes) staysSignedIn(shape);
}

// What a page sends as it is left never reaches the portal once the cookies are taken for the last
// time, however late the portal would answer it.
TEST_F(WatcherDaemonHoldBack, APageThatRenewsAsItIsLeftStaysSignedInHoweverLateTheAnswer) {
    const Shape shapes[] = {
        {"a beacon from pagehide, answered after 0.2 s", SignInCookie::renewedByABeaconAsThePageHides, 200ms},
        {"a keepalive fetch from pagehide, answered after 1 s", SignInCookie::renewedByAKeepaliveFetchAsThePageHides,
         1000ms},
        {"a keepalive fetch from beforeunload, answered after 1 s", SignInCookie::renewedByAFetchBeforeUnload, 1000ms},
        {"a beacon once the page is hidden, answered after 1 s", SignInCookie::renewedByABeaconWhenHidden, 1000ms},
    };
    for (const Shape& shape : shapes) staysSignedIn(shape);
}

// Workers of every kind, on timers of their own, each answer coming a while after the renewal.
TEST_F(WatcherDaemonHoldBack, APortalWhoseWorkersRenewTheSessionStaysSignedIn) {
    const Shape shapes[] = {
        {"a dedicated worker, answered after 0.2 s", SignInCookie::renewedByADedicatedWorker, 200ms},
        {"a shared worker, answered after 0.2 s", SignInCookie::renewedByASharedWorker, 200ms},
        {"a service worker, answered after 0.2 s", SignInCookie::renewedByAServiceWorker, 200ms},
    };
    for (const Shape& shape : shapes) staysSignedIn(shape);
}

// Stopped while a check's shared worker renews the sign-in, the watcher keeps the value the portal
// then holds: the worker is held back with everything else before the last take.
TEST_F(WatcherDaemonHoldBack, AStopWhileASharedWorkerRenewsKeepsTheLiveValue) {
    const auto connected = portalConnectedByDiscovery(SignInCookie::renewedByASharedWorker, 200ms);
    ASSERT_TRUE(connected) << m_watcher->lastDiscoveryFailure().toStdString();
    const int renewalsBefore = connected->renewals(0);
    m_session = QStringLiteral("session-abc");
    m_watcher->startIfAuthenticated();
    // The check's browser is on the portal, its worker renewing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return connected->renewals(0) >= renewalsBefore + 3; },
                                       untilTheRunEnds));
    stopTheDaemon();
    EXPECT_TRUE(connected->isLive(keptSignIn()))
        << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{true})
        << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
}

}  // namespace
