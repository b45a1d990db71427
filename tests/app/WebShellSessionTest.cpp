// The web shell and the session: the web-session exchange, sign-in links and callbacks, sign-out, and
// the session cookie a check reads.
#include "WebShellFixture.h"

namespace {

using namespace webshell;

// The stored token is sent to the service by POST, the answer brings a code, and the web view then
// loads "/native-session" with that code and the path to go on to. The session cookie the page
// gets from this replaces the token in the key store.
TEST_F(WebShell, WithASessionTheFirstLoadGoesThroughTheWebSessionExchangeAndTheCookieComesBack) {
    // The session must be in the keyring before the launch, because the first load already depends
    // on it.
    s_keyring->put(sessionKey(), "desk-token");
    launch();
    EXPECT_TRUE(shell()->hasAccount());
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));

    const auto mints = m_service.requests("POST", QStringLiteral("/api/native/web-session"));
    ASSERT_EQ(mints.size(), 1u);
    EXPECT_EQ(mints[0].header("authorization"), QByteArray("Bearer desk-token"));
    // The request comes from the app and not from a page, so it names no origin; the bearer token
    // is all it carries.
    EXPECT_FALSE(mints[0].hasHeader("origin"));
    EXPECT_TRUE(mints[0].body.isEmpty());
    const auto exchanges = m_service.requests("GET", QStringLiteral("/native-session"));
    ASSERT_EQ(exchanges.size(), 1u);
    // The path is escaped as a query value: "/desktop-entry" becomes "%2Fdesktop-entry".
    EXPECT_EQ(exchanges[0].rawQuery, QByteArray("code=mint-code-1&next=%2Fdesktop-entry"));
    // The app-mode cookie went with it.
    EXPECT_TRUE(exchanges[0].header("cookie").contains("ov_app=mac"));

    // The page's own session cookie lands in the key store.
    ASSERT_TRUE(waitUntil([&] { return storedToken() == QStringLiteral("web-token"); }));
    EXPECT_TRUE(hasCookie("ov_app"));
    // lastPath() holds the path that was asked for, not the exchange address the view passed
    // through on the way.
    EXPECT_EQ(shell()->lastPath(), QStringLiteral("/desktop-entry"));
}

// Whether the exchange is used depends on two things: a stored session, without which the service
// is not even asked, and a code in the answer, without which the path is loaded as if there were
// no session.
TEST_F(WebShell, WithoutASessionThePathLoadsDirectlyAndAFailedExchangeFallsBackToIt) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    EXPECT_TRUE(m_service.requests("POST", QStringLiteral("/api/native/web-session")).empty());
    EXPECT_FALSE(shell()->hasAccount());

    // A path without its slash; the exchange answers no code (a 401 with a code would count).
    s_keyring->put(sessionKey(), "desk-token");
    m_service.enqueue("POST", QStringLiteral("/api/native/web-session"),
                      ScriptedReply::json(500, R"({"error":"x"})"));
    shell()->load(QStringLiteral("chat"));
    // lastPath() keeps the path as it was given, without a slash, while the page that loads is
    // "/chat".
    EXPECT_EQ(shell()->lastPath(), QStringLiteral("chat"));
    ASSERT_TRUE(waitForPage(QStringLiteral("/chat")));
    // Without a code there is nothing to exchange, so the view must not have gone to
    // "/native-session" at all.
    EXPECT_TRUE(m_service.requests("GET", QStringLiteral("/native-session")).empty());

    m_service.enqueue("POST", QStringLiteral("/api/native/web-session"),
                      ScriptedReply::json(401, R"({"code":"late-code"})"));
    // The answer's body decides and not its status: this 401 brings a code, so the exchange goes
    // ahead.
    shell()->load(QStringLiteral("reports"));
    ASSERT_TRUE(
        waitUntil([&] { return !m_service.requests("GET", QStringLiteral("/native-session")).empty(); }));
    // The first entry is this load's, since neither load before it reached "/native-session". The
    // path goes on as given, so "reports" has no escaped slash in front.
    EXPECT_EQ(m_service.requests("GET", QStringLiteral("/native-session"))[0].rawQuery,
              QByteArray("code=late-code&next=reports"));
}

TEST_F(WebShell, TheWorkspaceLoadsTheSignedInAccountAndReloadsItAfterASignIn) {
    s_keyring->put(sessionKey(), "desk-token");
    // The gate holds back the account reply, so that the time between asking and knowing can be
    // looked at. Without it the account might be there before the first check.
    auto meGate = std::make_shared<ReplyGate>();
    m_service.on(
        "GET", QStringLiteral("/api/native/me"),
        ScriptedReply::json(200, R"({"user":{"id":"u1","email":"ada@example.org","username":"ada"}})")
            .heldBy(meGate));
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    // The page's session cookie reaches the app on its own time; the account is asked for with it.
    ASSERT_TRUE(waitUntil([&] { return storedToken() == QStringLiteral("web-token"); }));
    // Requests from the launch are dropped here, so the single account request counted below
    // belongs to the showing of the workspace.
    m_service.clearRequests();

    shell()->load(QStringLiteral("/today"));
    ASSERT_TRUE(waitUntil([&] { return m_view->workspaceView() != nullptr; }));
    NativeStudentFeaturesView* workspace = m_view->workspaceView();
    // A waiting gate proves that the request has arrived, so the missing account means "not
    // answered yet" and not "never asked".
    ASSERT_TRUE(waitUntil([&] { return meGate->isWaiting(); }));
    EXPECT_FALSE(workspace->account().has_value());  // each showing starts without one
    meGate->release();
    ASSERT_TRUE(waitUntil([&] { return workspace->account().has_value(); }));
    EXPECT_EQ(workspace->account()->email, QStringLiteral("ada@example.org"));
    const auto asked = m_service.requests("GET", QStringLiteral("/api/native/me"));
    ASSERT_EQ(asked.size(), 1u);
    // The account is asked for with the page's token; desk-token, which the launch began with, is
    // no longer used.
    EXPECT_EQ(asked[0].header("authorization"), QByteArray("Bearer web-token"));

    // A sign-in through the app's link reloads it; a failed reload leaves none.
    m_service.on("GET", QStringLiteral("/api/native/me"), ScriptedReply::json(401, R"({"error":"expired"})"));
    // The spy is set up after the first account has come in, so a count of one stands for the
    // reload alone.
    QSignalSpy changed(workspace, &NativeStudentFeaturesView::accountChanged);
    emit AppNotifications::center().nativeAuthDidChange();
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    // The refused reload must clear the account and not leave the earlier one standing.
    EXPECT_FALSE(workspace->account().has_value());

    // Gone with the workspace; a notification then reaches nothing of it.
    NativeWorkspaceNavigation::shared().returnToWebApp();
    EXPECT_EQ(m_view->workspaceView(), nullptr);
    emit AppNotifications::center().nativeAuthDidChange();
    // The loop runs on so that a late reply or a connection left behind would still meet the
    // destroyed workspace within this test.
    testsupport::runEventLoopFor(300);
}

// The test first fills each place that a sign-out touches, then signs out from the page. The
// session and the welcome mark have to go, while the choice about analytics stays.
TEST_F(WebShell, SignOutEndsOnTheWelcomePageWithNoSessionLeft) {
    s_keyring->put(sessionKey(), "desk-token");
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    // Both the stored token and the cookie must have arrived first, or finding them gone after the
    // sign-out would prove nothing.
    ASSERT_TRUE(
        waitUntil([&] { return storedToken() == QStringLiteral("web-token") && hasCookie("ov_session"); }));
    shell()->setAnalyticsConsent(false);
    ASSERT_TRUE(waitUntil([&] { return hasCookie("ov_analytics_consent"); }));
    // The choice reaches the page in three ways: as a cookie, as an event, and as a value in its
    // local storage.
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta-analytics-consent-change")));
    EXPECT_EQ(evaluate(QStringLiteral("localStorage.getItem('orvanta:analytics-consent-v1')")).toString(),
              QStringLiteral("denied"));
    for (const QNetworkCookie& cookie : shell()->cookies()) {
        if (cookie.name() == "ov_analytics_consent") {
            EXPECT_EQ(cookie.value(), QByteArray("denied"));
            EXPECT_TRUE(cookie.isSecure());
        }
    }
    // The mark is set by hand, so that the sign-out has something to remove.
    evaluate(QStringLiteral("localStorage.setItem('orvanta:desktop-welcome-seen-v1', '1')"));
    // The list is emptied just before the sign-out, so the first entry request found afterwards is
    // the one for the welcome page.
    m_service.clearRequests();

    QSignalSpy signedOut(shell(), &ShellController::signedOut);
    post(QStringLiteral("clearNativeSession"), QStringLiteral("null"));
    ASSERT_TRUE(waitUntil([&] { return signedOut.count() == 1; }));
    // These follow the signal without another wait: by the time the sign-out is announced, the
    // token, the account and the cookie must already be gone.
    EXPECT_FALSE(storedToken().has_value());
    EXPECT_FALSE(shell()->hasAccount());
    EXPECT_FALSE(hasCookie("ov_session"));
    // The query tells this page from the entry page of the launch, which has the same path and
    // would satisfy the wait at once.
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry"), QStringLiteral("welcome=1")));
    EXPECT_TRUE(evaluate(QStringLiteral("localStorage.getItem('orvanta:desktop-welcome-seen-v1')")).isNull());
    // The welcome page loaded without the old session: no exchange, no session cookie sent.
    EXPECT_TRUE(m_service.requests("POST", QStringLiteral("/api/native/web-session")).empty());
    const auto welcome = m_service.requests("GET", QStringLiteral("/desktop-entry"));
    ASSERT_FALSE(welcome.empty());
    EXPECT_FALSE(welcome[0].header("cookie").contains("ov_session"));
    EXPECT_TRUE(welcome[0].header("cookie").contains("ov_analytics_consent=denied"));
    EXPECT_TRUE(hasCookie("ov_analytics_consent"));
    // The token is looked at again after the load, since a session cookie set along the way would
    // have been copied back into the store.
    EXPECT_FALSE(storedToken().has_value());
}

// A check takes the session from the key store's copy in memory, which the page's cookie keeps
// true: no keyring round trip, the page's new session at once, none right after a sign-out.
TEST_F(WebShell, AChecksSessionFollowsThePagesCookieAndASignOutSendsNoStaleToken) {
    // The sequence follows one session through four states: the page's own, a new one, one changed
    // from outside, and none. After each change a check shows which token it sends.
    s_keyring->put(sessionKey(), "desk-token");
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    ASSERT_TRUE(waitUntil([&] { return storedToken() == QStringLiteral("web-token"); }));
    m_service.on("POST", QStringLiteral("/api/native/complete"),
                 ScriptedReply::events({"data: {\"type\":\"content_block_delta\",\"delta\":"
                                        "{\"type\":\"text_delta\",\"text\":\"Good.\"}}\n\n",
                                        "data: [DONE]\n\n"}));

    AppSettings::shared().setSpokenTipsEnabled(false);
    // The engine keeps the app's own collaborators for the session and the requests. The ones
    // replaced below would reach for the hotkey, the screen, the text recognition or the overlay.
    FeedbackEngine::Collaborators c = liveFeedbackCollaborators(m_delegate.get());
    c.startHotkey = [](QObject*, std::function<void()>) {};
    c.frontmostApp = [] { return std::optional<RunningApp>(); };
    // The picture is blank, since the text comes from the replaced recognition below. These
    // coroutines capture nothing, so a suspended one does not depend on its lambda still being
    // there.
    c.capture = [](bool, std::optional<qint64>,
                   std::optional<quint32>) -> QCoro::Task<std::optional<QImage>> {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::white);
        co_return image;
    };
    c.recognizeText = [](QImage) -> QCoro::Task<QString> {
        co_return QStringLiteral(
            "The printing press changed how ideas travelled across Europe in the fifteenth century.\n"
            "This essay argues that cheaper books widened literacy, although access stayed uneven.");
    };
    c.launchOverlay = [] {};
    c.publishEvent = [](const QString&, const QString&) {};
    FeedbackEngine engine(AppSettings::shared(), UsageStore::shared(), c);
    // The connection is made before checkNow(), because a check may finish at once. The context is
    // destroyed before the flag it guards, so a later check cannot write to a flag that is gone.
    const auto check = [&] {
        bool finished = false;
        QObject context;
        QObject::connect(&engine, &FeedbackEngine::checkFinished, &context, [&] { finished = true; });
        engine.checkNow();
        return waitUntil([&] { return finished; }, 30000);
    };
    // An empty result means that no request was sent, which no bearer header can be mistaken for.
    const auto lastBearer = [&] {
        const auto requests = m_service.requests("POST", QStringLiteral("/api/native/complete"));
        return requests.empty() ? QByteArray() : requests.back().header("authorization");
    };

    // The counters are noted after the launch has settled, so any difference would come from the
    // check itself.
    const int lookups = s_keyring->lookups;
    const int writes = s_keyring->writes;
    ASSERT_TRUE(check());
    EXPECT_EQ(lastBearer(), QByteArray("Bearer web-token"));
    EXPECT_EQ(s_keyring->lookups, lookups);
    EXPECT_EQ(s_keyring->writes, writes);

    // The page signs in anew: the check right after sends the new session.
    QNetworkCookie second("ov_session", "second-token");
    second.setPath(QStringLiteral("/"));
    second.setSecure(true);
    second.setHttpOnly(true);
    // The cookie is put straight into the profile's store, in place of a sign-in on the page, and
    // the app hears of it as it would from the page.
    ShellController::profile()->cookieStore()->setCookie(second, QUrl(m_service.baseUrl()));
    ASSERT_TRUE(waitUntil([&] { return storedToken() == QStringLiteral("second-token"); }));
    ASSERT_TRUE(check());
    EXPECT_EQ(lastBearer(), QByteArray("Bearer second-token"));

    // The page drops its cookie while another program changed the keyring: read again.
    s_keyring->put(sessionKey(), "outside-token");
    // The same cookie object names what to delete, by its name, path and address.
    ShellController::profile()->cookieStore()->deleteCookie(second, QUrl(m_service.baseUrl()));
    ASSERT_TRUE(waitUntil([&] { return !hasCookie("ov_session"); }));
    ASSERT_TRUE(check());
    // Had the copy in memory outlived the cookie, second-token would be sent here; the outside
    // token shows that the keyring was read again.
    EXPECT_EQ(lastBearer(), QByteArray("Bearer outside-token"));

    // Sign-out from the page, and a check as soon as the app has heard of it.
    post(QStringLiteral("clearNativeSession"), QStringLiteral("null"));
    // The account flag is the first sign of the sign-out, and the check starts right on it without
    // waiting for the rest to finish.
    ASSERT_TRUE(waitUntil([&] { return !shell()->hasAccount(); }));
    m_service.clearRequests();
    ASSERT_TRUE(check());
    EXPECT_TRUE(m_service.requests("POST", QStringLiteral("/api/native/complete")).empty());
    // The check ends by itself with the message for a missing session and sends nothing, not even
    // a request without a token.
    EXPECT_EQ(engine.stage(), FeedbackStage::error(QString::fromLatin1(FeedbackEngine::noSessionMessage)));
}

TEST_F(WebShell, AnAuthCallbackAdoptsTheSessionAndOpensTheOverlayUnlessTheShellStartedTheSignIn) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    QSignalSpy authChanged(&AppNotifications::center(), &AppNotifications::nativeAuthDidChange);
    QSignalSpy launched(m_delegate.get(), &AppDelegate::overlayLaunched);

    // Three links that must do nothing: the first has an empty token, the second the wrong host,
    // the third the wrong scheme.
    m_delegate->handleAuthCallback(QStringLiteral("orvanta://auth?token=&setup=1"));
    m_delegate->handleAuthCallback(QStringLiteral("orvanta://elsewhere?token=x"));
    m_delegate->handleAuthCallback(QStringLiteral("https://auth?token=x"));
    testsupport::runEventLoopFor(200);
    EXPECT_EQ(authChanged.count(), 0);
    EXPECT_FALSE(storedToken().has_value());

    ShellController::setAwaitingOAuthCallback(true);
    // An error left from before the sign-in is set on purpose: the callback has to put the engine
    // back to idle.
    m_delegate->engine().setStage(FeedbackStage::error(QStringLiteral("Couldn't reach Orvanta.")));
    m_delegate->handleAuthCallback(QStringLiteral("orvanta://auth?token=oauth-token&setup=1"));
    EXPECT_EQ(m_delegate->engine().stage(), FeedbackStage::idle());
    EXPECT_EQ(storedToken(), QStringLiteral("oauth-token"));
    EXPECT_EQ(authChanged.count(), 1);
    // The flag serves one callback. It is cleared here, and that is why the next callback opens
    // the overlay.
    EXPECT_FALSE(ShellController::awaitingOAuthCallback());
    // The shell adopts it and shows the setup page; the overlay stays closed.
    ASSERT_TRUE(waitForPage(QStringLiteral("/profile/setup")));
    EXPECT_EQ(launched.count(), 0);
    EXPECT_TRUE(waitUntil([&] { return hasCookie("ov_session"); }));

    // The same callback again, not started by the shell: the overlay opens.
    m_delegate->handleAuthCallback(QStringLiteral("orvanta://auth?token=oauth-token&onboarding=1&setup=yes"));
    // The overlay opens even though the token is the one already stored: what counts is who
    // started the sign-in.
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 1; }));
    EXPECT_EQ(authChanged.count(), 2);
    // With onboarding=1 and setup=yes in the link the page is "/onboarding", not the setup page of
    // the first callback.
    ASSERT_TRUE(waitForPage(QStringLiteral("/onboarding")));

    // "overlay" opens the overlay; "open" loads the entry page.
    m_delegate->handleAuthCallback(QStringLiteral("orvanta://overlay"));
    // The count includes the launch by the callback above, so this link makes it two.
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 2; }));
    EXPECT_TRUE(m_delegate->overlayWindow()->isVisible());
    m_delegate->handleAuthCallback(QStringLiteral("orvanta://open"));
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
}

// The delegate and the shell both take part in a sign-in link; the keyring and the school
// watcher hear of it once.
TEST_F(WebShell, ASignInLinkSavesTheSessionOnceAndBringsTheWatcherOntoItOnce) {
    // The web app keeps the session it is handed: no cookie of its own to copy back.
    m_service.on("GET", QStringLiteral("/native-session"),
                 ScriptedReply::text(200,
                                     "<script>location.replace(new URLSearchParams(location.search)"
                                     ".get('next').replace(/^(?!\\/)/, '/'))</script>",
                                     "text/html"));
    s_keyring->put(sessionKey(), "earlier-token");  // so one save is one keyring write
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    ShellController::setAwaitingOAuthCallback(true);  // the overlay stays closed
    const QString mintPath = QStringLiteral("/api/native/school/watcher-token");
    m_service.clearRequests();
    // The launch may write to the keyring itself, so only the difference from here on is counted.
    const int writesBefore = s_keyring->writes;

    m_delegate->handleAuthCallback(QStringLiteral("orvanta://auth?token=link-token&setup=1"));
    ASSERT_TRUE(waitForPage(QStringLiteral("/profile/setup")));
    ASSERT_TRUE(waitUntil([&] { return hasCookie("ov_session"); }));
    // The watcher's request is not tied to the page load, so it is waited for on its own before
    // the counts are compared.
    ASSERT_TRUE(waitUntil([&] { return !m_service.requests("POST", mintPath).empty(); }));

    EXPECT_EQ(storedToken(), QStringLiteral("link-token"));
    // Two parts handle the link, but the second must find the token already stored and not write
    // it again.
    EXPECT_EQ(s_keyring->writes - writesBefore, 1);
    const auto mints = m_service.requests("POST", mintPath);
    ASSERT_EQ(mints.size(), 1u);
    // The watcher has to ask with the link's token; earlier-token here would mean that it asked
    // before the new one was saved.
    EXPECT_EQ(mints.front().header("authorization"), QByteArray("Bearer link-token"));
}


// Decoded, %0D and %0A are the line breaks that end a header line, so the first link would add a
// header of its own to each request. %00 is a null character, and %FF and a lone %C3 are not valid
// UTF-8. The last two links are refused for their capitals in the scheme or host, although a
// second start passes such links on.
TEST_F(WebShell, ASignInLinkWhoseTokenCouldSplitAHeaderChangesNothing) {
    s_keyring->put(sessionKey(), "desk-token");
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    ASSERT_TRUE(waitUntil([&] { return storedToken() == QStringLiteral("web-token"); }));
    QSignalSpy authChanged(&AppNotifications::center(), &AppNotifications::nativeAuthDidChange);
    QSignalSpy launched(m_delegate.get(), &AppDelegate::overlayLaunched);

    for (const char* link :
         {"orvanta://auth?token=bad%0D%0AX-Injected:%20yes", "orvanta://auth?token=bad%0Atoken",
          "orvanta://auth?token=bad%0Dtoken", "orvanta://auth?token=bad%00token",
          "orvanta://auth?token=bad%FFtoken", "orvanta://auth?token=%C3", "ORVANTA://AUTH?token=good-token",
          "orvanta://Auth?token=good-token"}) {
        m_delegate->handleAuthCallback(QString::fromLatin1(link));
        // The store is checked after each link and not once at the end, so a failure names the
        // link that got through.
        EXPECT_EQ(storedToken(), QStringLiteral("web-token")) << link;
    }
    // Later requests carry the stored session and nothing else.
    m_service.clearRequests();
    // With a session stored, this load goes through the web-session exchange, so the recorded
    // requests include one with an authorization header.
    shell()->load(QStringLiteral("/chat"));
    ASSERT_TRUE(waitForPage(QStringLiteral("/chat")));
    EXPECT_EQ(authChanged.count(), 0);
    EXPECT_EQ(launched.count(), 0);
    const auto requests = m_service.requests();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request.headers.count("x-injected"), 0u) << request.path.toStdString();
        EXPECT_FALSE(request.header("authorization").contains("bad")) << request.path.toStdString();
        EXPECT_FALSE(request.header("cookie").contains("bad")) << request.path.toStdString();
    }
}

// A leading dot lets a domain match the host itself and the hosts below it; without the dot the
// two must be equal. Letter case does not matter, and an empty domain matches nothing.
TEST(ShellCookies, TheSessionCookieCountsOnlyForTheServiceHostByDomainMatch) {
    struct Row {
        const char* domain;
        const char* host;
        bool matches;
    };
    // A match must begin at a dot: "app.orvanta.com" ends in "pp.orvanta.com" as text, yet that
    // row is false. ".0.0.1" fails too, because an address has no parent domains and matches only
    // as a whole. ".com" is true, since this compares names and knows no list of public suffixes.
    for (const Row& row : std::initializer_list<Row>{
             {".orvanta.com", "app.orvanta.com", true},
             {"orvanta.com", "orvanta.com", true},
             {".orvanta.com", "orvanta.com", true},
             {"app.orvanta.com", "app.orvanta.com", true},
             {"APP.orvanta.com", "app.Orvanta.com", true},
             {"orvanta.com", "app.orvanta.com", false},  // host-only for the bare domain
             {".evilorvanta.com", "app.orvanta.com", false},
             {".app.orvanta.com.evil.example", "app.orvanta.com", false},
             {".com", "app.orvanta.com", true},
             {"pp.orvanta.com", "app.orvanta.com", false},
             {".0.0.1", "127.0.0.1", false},
             {"127.0.0.1", "127.0.0.1", true},
             {"", "app.orvanta.com", false},
         }) {
        EXPECT_EQ(ShellController::cookieDomainMatches(QString::fromLatin1(row.domain),
                                                       QString::fromLatin1(row.host)),
                  row.matches)
            << row.domain << " / " << row.host;
    }
}

}  // namespace
