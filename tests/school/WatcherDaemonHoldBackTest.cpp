// Portals that renew a sign-in cookie lasting only for the browser's session by other means than
// the page's own requests, each renewal ending the value it came with: the kept sign-in is still
// the one the portal holds, so nothing of the browser may reach the portal after the last take.
#include "WatcherDaemonFixture.h"

using namespace schooltest;

namespace {

class WatcherDaemonHoldBack : public WatcherDaemonScript {};

// Connected through "Connect school" as the student does it, each such portal finds the student
// signed in at three checks in a row, and at the first check of a daemon started again.
TEST_F(WatcherDaemonHoldBack, APortalThatRenewsTheSessionByItselfStaysSignedInCheckAfterCheck) {
    struct Case {
        const char* name;
        SignInCookie cookie;
    };
    const Case cases[] = {
        {"a beacon from pagehide", SignInCookie::renewedByABeaconAsThePageHides},
        {"a keepalive fetch from beforeunload", SignInCookie::renewedByAFetchBeforeUnload},
        {"a service worker on its own timer", SignInCookie::renewedByAServiceWorker},
        {"a value the page's script sets after the load", SignInCookie::handedToThePageScript},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(homePath(".orvanta")).removeRecursively();
        qunsetenv("ORVANTA_WATCHER_INTERVAL_MS");
        const auto connected = portalConnectedByDiscovery(c.cookie);
        ASSERT_TRUE(connected) << m_watcher->lastDiscoveryFailure().toStdString();
        EXPECT_EQ(signedInByReport(reportsOfChecks(3)), (std::vector<bool>{true, true, true}))
            << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
        EXPECT_GE(connected->renewals(0), 3) << "the portal did not renew the cookie at each check";
        EXPECT_EQ(signedInByReport(reportsOfTheFirstCheck()), std::vector<bool>{true})
            << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();
    }
}

}  // namespace
