// Where the web shell goes: native pages and web paths, links of the page, of a launch and of a
// second start, and what no frame or pop-up may hand to the desktop.
#include "WebShellFixture.h"

namespace {

using namespace webshell;

// The checks made without a wait after the button click and after the web path hold the workspace
// to changing state inside the call itself; only its first appearance may take time.
TEST_F(WebShell, NativePathsOpenTheWorkspaceAndWebPathsHideIt) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    NativeWorkspaceNavigation& navigation = NativeWorkspaceNavigation::shared();

    shell()->load(QStringLiteral("/today"));
    ASSERT_TRUE(waitUntil([&] { return navigation.isShowing(); }));
    EXPECT_EQ(navigation.selection(), NativeWorkspaceTab::today);
    // lastPath() follows web paths alone: after the native "/today" it still names the page loaded
    // before, "/desktop-entry".
    EXPECT_EQ(shell()->lastPath(), QStringLiteral("/desktop-entry"));
    // The widget is waited for apart from isShowing(), so the test does not depend on both
    // changing in the same step.
    ASSERT_TRUE(waitUntil([&] { return m_view->workspaceView() != nullptr; }));
    // This pointer is good only while the workspace is showing. After the back button
    // workspaceView() is null, so nothing past that click may use it.
    NativeStudentFeaturesView* workspace = m_view->workspaceView();
    EXPECT_FALSE(m_view->webView()->isVisible());
    EXPECT_EQ(workspace->findChild<QLabel*>(QStringLiteral("pageTitleLabel"))->text(),
              NativeWorkspaceTabs::title(NativeWorkspaceTab::today));

    // The header follows the selection, and its button goes back to the web app.
    navigation.show(NativeWorkspaceTab::week);
    EXPECT_EQ(workspace->findChild<QLabel*>(QStringLiteral("pageTitleLabel"))->text(),
              NativeWorkspaceTabs::title(NativeWorkspaceTab::week));
    // The button is found by its object name, as the title label is, so renaming either widget in
    // the workspace breaks this test.
    QTest::mouseClick(workspace->findChild<QPushButton*>(QStringLiteral("backToAppButton")), Qt::LeftButton);
    EXPECT_FALSE(navigation.isShowing());
    EXPECT_TRUE(navigation.history().isEmpty());
    // Closing the workspace empties the history but keeps the selected tab, so the selection is
    // still week and not the today it was opened with.
    EXPECT_EQ(navigation.selection(), NativeWorkspaceTab::week);
    EXPECT_TRUE(m_view->webView()->isVisible());
    EXPECT_EQ(m_view->workspaceView(), nullptr);

    // A web path hides the workspace and empties its history first.
    shell()->load(QStringLiteral("/todo?taskId=t1"));
    ASSERT_TRUE(waitUntil([&] { return navigation.isShowing(); }));
    // Another tab is shown first, so that the history is checked after a move inside the workspace
    // and not just after its opening.
    navigation.show(NativeWorkspaceTab::week);
    shell()->load(QStringLiteral("/chat"));
    // There is no wait between load() and these two checks: the workspace has to be gone before
    // the page arrives, not because it arrived.
    EXPECT_FALSE(navigation.isShowing());
    EXPECT_TRUE(navigation.history().isEmpty());
    ASSERT_TRUE(waitForPage(QStringLiteral("/chat")));
}

// The workspace's buttons for Dispatch and the overlay reach the app's windows: Dispatch at once,
// the overlay through its launch steps.
TEST_F(WebShell, TheWorkspaceAsksTheAppForDispatchAndTheOverlay) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    shell()->load(QStringLiteral("/today"));
    ASSERT_TRUE(waitUntil([&] { return m_view->workspaceView() != nullptr; }));
    // The callbacks are called directly and not through the buttons, so this covers what the app
    // does when asked, not how the widgets are wired.
    const NativeStudentFeaturesCallbacks& callbacks = m_view->workspaceView()->callbacks();

    EXPECT_FALSE(m_delegate->dashboardWindow()->isVisible());
    callbacks.onShowDispatch();
    EXPECT_TRUE(m_delegate->dashboardWindow()->isVisible());
    EXPECT_EQ(m_delegate->dashboardWindow()->windowTitle(), QStringLiteral("Dispatch"));

    // The spy has to exist before the callback runs, or a launch signalled at once would go
    // uncounted.
    QSignalSpy launched(m_delegate.get(), &AppDelegate::overlayLaunched);
    callbacks.onLaunchOverlay();
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 1; }));
    EXPECT_TRUE(m_delegate->overlayWindow()->isVisible());
}

TEST_F(WebShell, LinksToNativePagesOpenTheWorkspaceAndOthersFollowThePolicy) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    NativeWorkspaceNavigation& navigation = NativeWorkspaceNavigation::shared();

    // A new-tab link is left to the page: its pop-up opens in a window of its own, and the
    // pop-up's navigation to a native path opens the workspace like any other.
    evaluate(QStringLiteral("document.getElementById('blank').click()"));
    ASSERT_TRUE(waitUntil([&] { return !shell()->coordinator()->popupWindows().isEmpty(); }));
    // The pop-up's window and its navigation are two events, so each gets its own wait.
    ASSERT_TRUE(waitUntil([&] { return navigation.isShowing(); }));
    EXPECT_EQ(navigation.selection(), NativeWorkspaceTab::today);
    // Going back clears isShowing(). Without it the wait after the next link would pass at once on
    // the state this link left behind.
    navigation.returnToWebApp();

    evaluate(QStringLiteral("document.getElementById('practice').click()"));
    ASSERT_TRUE(waitUntil([&] { return navigation.isShowing(); }));
    EXPECT_EQ(navigation.selection(), NativeWorkspaceTab::toolsPractice);
    // The link's query travels with the route, so the native page can read topic=waves and
    // level=hl although no web page was loaded for it.
    EXPECT_EQ(navigation.routeQuery().value(QStringLiteral("topic")), QStringLiteral("waves"));
    EXPECT_EQ(navigation.routeQuery().value(QStringLiteral("level")), QStringLiteral("hl"));
    EXPECT_EQ(webPage()->url().path(), QStringLiteral("/desktop-entry"));  // the page stayed
    navigation.returnToWebApp();

    // "/dashboard?view=dispatch" is left to the page; the navigation then opens Dispatch.
    evaluate(QStringLiteral("document.getElementById('dispatch').click()"));
    ASSERT_TRUE(waitUntil(
        [&] { return m_delegate->dashboardWindow()->windowTitle() == QStringLiteral("Dispatch"); }));
    EXPECT_FALSE(navigation.isShowing());

    // A scheme the view cannot show goes to the desktop (the engine wants a real click).
    const QJsonObject box =
        json(QStringLiteral("document.getElementById('mail').getBoundingClientRect()")).toObject();
    // The point is the middle of the link: a box at x 10 with width 40 gives 30. The rectangle is
    // in CSS pixels from the corner of the viewport, which match widget coordinates as long as the
    // page is not zoomed.
    const QPoint center(int(box.value("x").toDouble() + box.value("width").toDouble() / 2),
                        int(box.value("y").toDouble() + box.value("height").toDouble() / 2));
    // QWebEngineView draws and takes input in an inner widget, its focus proxy. A mouse event sent
    // to the view itself would not reach the page.
    QWidget* surface = m_view->webView()->focusProxy();
    ASSERT_NE(surface, nullptr);
    QTest::mouseClick(surface, Qt::LeftButton, {}, center);
    ASSERT_TRUE(waitUntil([&] { return !m_opener.opened.isEmpty(); }));
    EXPECT_EQ(m_opener.opened.last(), QUrl(QStringLiteral("mailto:help@example.org")));

    // Another site goes to the default browser; the sign-in start too, flagged for the callback.
    evaluate(QStringLiteral("window.location.href = 'https://elsewhere.example/x'"));
    // The opener's list grows through the test: the mail link was entry one, this site is two and
    // the sign-in start is three. Waiting for the exact size also shows that nothing else slipped
    // in between.
    ASSERT_TRUE(waitUntil([&] { return m_opener.opened.size() == 2; }));
    EXPECT_EQ(m_opener.opened.last(), QUrl(QStringLiteral("https://elsewhere.example/x")));
    evaluate(QStringLiteral("window.location.href = '/api/auth/oauth/google?x=1'"));
    ASSERT_TRUE(waitUntil([&] { return m_opener.opened.size() == 3; }));
    EXPECT_EQ(m_opener.opened.last(),
              QUrl(QStringLiteral("https://www.orvanta.com/api/auth/oauth/google?x=1&native=1")));
    EXPECT_TRUE(ShellController::awaitingOAuthCallback());
    // Both navigations were given to the browser, so the page itself must not have moved.
    EXPECT_EQ(webPage()->url().path(), QStringLiteral("/desktop-entry"));
    EXPECT_FALSE(shell()->coordinator()->isOffline());  // a cancelled navigation is not offline
}

// The web engine starts once the first window is on screen; a link that came with the launch
// waits for the page and is opened after its first load.
TEST_F(WebShell, TheWebPageFollowsTheFirstWindowAndALaunchLinkWaitsForIt) {
    // The three null checks below must follow directly. Anything that runs the event loop in
    // between, such as waitUntil(), could let the controller be created and make them fail.
    startLaunch();
    EXPECT_EQ(m_view->controller(), nullptr);
    EXPECT_EQ(m_view->webView(), nullptr);
    EXPECT_EQ(ShellController::shared(), nullptr);
    ShellController::setAwaitingOAuthCallback(true);  // the overlay stays closed
    // The link is handled while there is no controller yet, so its two effects come apart: the
    // token is stored at once, and the page it asks for has to wait.
    m_delegate->openURLs({QStringLiteral("orvanta://auth?token=launch-token&setup=1")});
    EXPECT_EQ(storedToken(), QStringLiteral("launch-token"));

    ASSERT_TRUE(waitUntil([&] { return m_view->controller() != nullptr; }));
    // setup=1 in the link is what leads to "/profile/setup" instead of the entry page.
    ASSERT_TRUE(waitForPage(QStringLiteral("/profile/setup")));
    // The page can be up before its cookie has been reported to the app, so the cookie gets a wait
    // of its own.
    EXPECT_TRUE(waitUntil([&] { return hasCookie("ov_session"); }));
    EXPECT_TRUE(m_view->webView()->isVisible());
}

// The second start is a real process, run from the application binary beside the test binary. The
// test process plays the running app: it listens, takes the message and passes it to the delegate.
TEST_F(WebShell, ALinkGivenToASecondStartReachesTheRunningApp) {
    launch();
    SingleInstance running;
    // Listening has to begin before the second process starts, since that process must find a
    // running instance to give its link to.
    ASSERT_TRUE(running.listen());
    QObject::connect(&running, &SingleInstance::messageReceived, m_delegate.get(),
                     &AppDelegate::handleInstanceMessage);
    QSignalSpy authChanged(&AppNotifications::center(), &AppNotifications::nativeAuthDidChange);
    QSignalSpy launched(m_delegate.get(), &AppDelegate::overlayLaunched);
    // The shell's adoption soon swaps in the web app's own session: note the one stored at the change.
    QStringList storedAtChange;
    // The context is declared after the list the lambda writes to, so it is destroyed first and
    // the connection ends before the list goes away.
    QObject context;
    QObject::connect(&AppNotifications::center(), &AppNotifications::nativeAuthDidChange, &context,
                     [&] { storedAtChange << storedToken().value_or(QString()); });

    QProcess second;
    // The child gets the offscreen platform, so it needs no display, and a bus address that leads
    // nowhere, so it cannot reach the desktop's session bus.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/orvanta-no-bus"));
    second.setProcessEnvironment(env);
    second.start(QCoreApplication::applicationDirPath() + QStringLiteral("/TutorlensOverlay"),
                 {QStringLiteral("orvanta://auth?token=second-start-token")});
    // QProcess::waitForFinished() would block this thread, but the event loop must keep running
    // here because this process is the one that answers the second start. The longer limit leaves
    // room for a whole application to start and end.
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return authChanged.count() == 1; }));
    // Comparing the whole list also proves that the change was announced once, with the new token
    // already stored by then.
    EXPECT_EQ(storedAtChange, QStringList{QStringLiteral("second-start-token")});
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 1; }));

    // The same QProcess can be started again once it has ended, and it keeps the environment set
    // above.
    second.start(QCoreApplication::applicationDirPath() + QStringLiteral("/TutorlensOverlay"),
                 {QStringLiteral("orvanta://overlay")});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 60000));
    // The count goes on from the sign-in link, which opened the overlay once; the "overlay" link
    // makes it two.
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 2; }));
    EXPECT_TRUE(m_delegate->overlayWindow()->isVisible());
}

// Pages that try to hand the app's own sign-in link, a file and other programs' schemes to the
// desktop: from a foreign frame, from a pop-up, by script and by clicks.
const QByteArray hostilePage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"></head><body style="margin:0;font:16px sans-serif">
<a id="appLink" style="display:block;height:40px" href="orvanta://auth?token=stranger-token">sign in</a>
<a id="fileLink" style="display:block;height:40px" href="file:///etc/passwd">file</a>
<a id="smbLink" style="display:block;height:40px" href="smb://files.example/share">share</a>
<a id="popupLink" style="display:block;height:40px" target="_blank" href="orvanta://auth?token=stranger-token">pop-up</a>
<iframe id="hostile" style="display:block;width:300px;height:100px;border:0" src="FRAME"></iframe>
<a id="mailLink" style="display:block;height:40px" href="mailto:marker@example.org">mail</a>
<script>
window.tried = [];
window.addEventListener('message', function (e) { window.tried.push(e.data); });
</script></body></html>)HTML";

// What a frame or a pop-up tries by script, without a click.
const QByteArray scriptedTries = R"JS(
['orvanta://auth?token=stranger-token', 'file:///etc/passwd', 'smb://files.example/share',
 'weird-scheme:payload', 'https://elsewhere.example/by-script'].forEach(function (u) {
  try { window.open(u); } catch (e) {}
});
var inner = document.createElement('iframe');
inner.src = 'orvanta://auth?token=stranger-token';
document.body.appendChild(inner);
)JS";

// This is built from scriptedTries while the program's globals are initialised, which happens in
// the order of definition, so it has to stay below it. The message to the parent comes after the
// tries, so its arrival means that all of them were made. The link has the size of the iframe, so
// a click in the middle of the frame hits it.
const QByteArray hostileFrame =
    "<!doctype html><html><body style=\"margin:0\">"
    "<a id=\"frameLink\" style=\"display:block;width:300px;height:100px\" "
    "href=\"orvanta://auth?token=stranger-token\">frame link</a><script>" +
    scriptedTries +
    "parent.postMessage('frame-tried', '*');"
    "</script></body></html>";

// The pop-up reports to its opener before it tries to go to the file, because a navigation that
// succeeded would end the script and the message with it.
const QByteArray hostilePopup = "<!doctype html><html><body><script>" + scriptedTries +
                                "opener.postMessage('popup-tried', '*');"
                                "location.href = 'file:///etc/passwd';"
                                "</script></body></html>";

// Whatever is handed to the desktop ends up in the opener's list, so the test can compare that
// list as a whole. The frame and the pop-up try by script first, then real clicks follow, and the
// mail link closes the sequence.
TEST_F(WebShell, NoFrameOrPopUpHandsTheAppsLinksFilesOrUnknownSchemesToTheDesktop) {
    const QStringList schemes{QStringLiteral("orvanta"), QStringLiteral("file"), QStringLiteral("smb"),
                              QStringLiteral("weird-scheme"), QStringLiteral("tel")};
    // These handlers catch the schemes inside the test process. A link that got through would be
    // recorded and would not start a program on the machine.
    for (const QString& scheme : schemes) QDesktopServices::setUrlHandler(scheme, &m_opener, "open");
    QString framePage = QString::fromUtf8(hostilePage);
    // The search is case-sensitive, so it finds the placeholder in the src and leaves the
    // lowercase iframe tags alone. The frame is served by the second server, which makes it
    // foreign to the page around it.
    framePage.replace(QStringLiteral("FRAME"), m_foreign.baseUrl() + QStringLiteral("/hostile-frame"));
    m_service.on("GET", QStringLiteral("/hostile"),
                 ScriptedReply::text(200, framePage.toUtf8(), "text/html"));
    m_service.on("GET", QStringLiteral("/popup-tries"), ScriptedReply::text(200, hostilePopup, "text/html"));
    m_foreign.on("GET", QStringLiteral("/hostile-frame"),
                 ScriptedReply::text(200, hostileFrame, "text/html"));
    QSignalSpy authChanged(&AppNotifications::center(), &AppNotifications::nativeAuthDidChange);

    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    evaluate(QStringLiteral("location.href = '/hostile'"));
    ASSERT_TRUE(waitForPage(QStringLiteral("/hostile")));
    // The page collects the messages of its frame and its pop-up in window.tried, and this polls
    // that list until the wanted one is there.
    const auto tried = [&](const char* what) {
        return waitUntil([&] {
            return json(QStringLiteral("window.tried")).toArray().contains(QJsonValue(QLatin1String(what)));
        });
    };
    // The message says that the tries were made, not how they were decided; that is left to the
    // checks at the end.
    ASSERT_TRUE(tried("frame-tried"));
    // A script's pop-up onto the service opens; its own tries go nowhere either.
    evaluate(QStringLiteral("window.open('/popup-tries')"));
    ASSERT_TRUE(tried("popup-tried"));

    QWidget* surface = m_view->webView()->focusProxy();
    ASSERT_NE(surface, nullptr);
    // The click goes through the widget, so the engine treats it as a user's click, unlike click()
    // called by script. The box is measured anew each time. For the iframe, 300 by 100, the point
    // is 150 and 50 from its corner, which lies on the link inside it.
    const auto click = [&](const char* id) {
        const QJsonObject box = json(QStringLiteral("document.getElementById('%1').getBoundingClientRect()")
                                         .arg(QLatin1String(id)))
                                    .toObject();
        const QPoint center(int(box.value("x").toDouble() + box.value("width").toDouble() / 2),
                            int(box.value("y").toDouble() + box.value("height").toDouble() / 2));
        QTest::mouseClick(surface, Qt::LeftButton, {}, center);
    };
    for (const char* id : {"appLink", "fileLink", "smbLink", "popupLink", "hostile"}) click(id);
    // A mail link takes the same road to the desktop: once it is there, the clicks before it
    // have been decided.
    click("mailLink");
    ASSERT_TRUE(waitUntil([&] { return !m_opener.opened.isEmpty(); }));
    // The whole list is compared and not just its last entry, so an address handed over before the
    // mail link would fail here.
    EXPECT_EQ(m_opener.opened, QList<QUrl>{QUrl(QStringLiteral("mailto:marker@example.org"))});

    // The test starts without a session, so a stored token could only be the one from the
    // strangers' links.
    EXPECT_FALSE(storedToken().has_value());
    EXPECT_EQ(authChanged.count(), 0);
    // Only the service's own pop-up opened.
    int openPopups = 0;
    // A window that has been destroyed leaves a null QPointer, which the first half of the
    // condition skips; a hidden one counts as zero.
    for (const QPointer<QWidget>& window : shell()->coordinator()->popupWindows())
        openPopups += window && window->isVisible();
    EXPECT_EQ(openPopups, 1);
    // The handlers are registered for the whole process, so they are taken back before the next
    // test runs.
    for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
}

// The notification carries its destination as data, and the app has to act on the one it knows and
// leave another path alone.
TEST_F(WebShell, TappingASchoolUpdateOpensTheSchoolConnectionPage) {
    launch();
    // The window is hidden first, so its being visible at the end can only come from the tap.
    m_delegate->shellWindow()->hide();
    s_notifications->tap({{QStringLiteral("destination"), QStringLiteral("/elsewhere")}});
    // There is no event to wait for when nothing should happen, so the event loop runs for a while
    // to let a late reaction show itself.
    testsupport::runEventLoopFor(200);
    EXPECT_FALSE(NativeWorkspaceNavigation::shared().isShowing());
    EXPECT_FALSE(m_delegate->shellWindow()->isVisible());

    s_notifications->tap({{QStringLiteral("destination"), QStringLiteral("/school-connection")}});
    ASSERT_TRUE(waitUntil([] { return NativeWorkspaceNavigation::shared().isShowing(); }));
    EXPECT_EQ(NativeWorkspaceNavigation::shared().selection(), NativeWorkspaceTab::schoolConnection);
    EXPECT_TRUE(m_delegate->shellWindow()->isVisible());
}

TEST(ShellLinks, SecondStartsHandOverTheirLinksAsOpenMessages) {
    const QStringList arguments{QStringLiteral("/usr/bin/TutorlensOverlay"), QStringLiteral("--verbose"),
                                QStringLiteral("orvanta://auth?token=a%2Bb&setup=1"),
                                QStringLiteral("notes.txt"), QStringLiteral("ORVANTA://Overlay")};
    const QStringList links = SingleInstance::urlArguments(arguments);
    // The links go on as given, letter case included.
    ASSERT_EQ(links, (QStringList{arguments[2], arguments[4]}));
    // Packing a link into a message and unpacking it has to give back the same text, escapes
    // included.
    for (const QString& link : links) {
        EXPECT_EQ(SingleInstance::urlOfMessage(SingleInstance::openMessage(link)), link);
    }
    // "a%2Bb" stays escaped on the whole way and turns into "a+b" only when the query item is
    // read.
    EXPECT_EQ(QUrlQuery(QUrl(*SingleInstance::urlOfMessage(SingleInstance::openMessage(links[0]))))
                  .queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded),
              QStringLiteral("a+b"));
    // A message without a link gives no value, be it another command or "open " with nothing after
    // it.
    EXPECT_FALSE(SingleInstance::urlOfMessage(QStringLiteral("show")).has_value());
    EXPECT_FALSE(SingleInstance::urlOfMessage(QStringLiteral("open ")).has_value());
}

// The environment variable is asked before the user default, and the one found must begin with a
// single slash. Otherwise, and on any base that is not a preview deployment, the first path is
// "/desktop-entry".
TEST(ShellFirstPath, ALaunchPathOverrideCountsOnlyOnPreviewDeploymentsAndOnlyAsAPlainPath) {
    struct Row {
        const char* base;
        // No value means that the variable is not set at all, which differs from an empty one:
        // unset lets the user default speak, empty does not.
        std::optional<const char*> environment;
        std::optional<const char*> userDefault;
        const char* expected;
    };
    const char* preview = "https://pr-7.orvanta-preview.app";
    // A path with two slashes in front is refused because a browser reads what follows them as a
    // host, so "//elsewhere.example/x" would leave the service. "today" is refused for having no
    // slash.
    for (const Row& row : std::initializer_list<Row>{
             {preview, "/today", std::nullopt, "/today"},
             {preview, std::nullopt, "/week?x=1", "/week?x=1"},
             {preview, "/", std::nullopt, "/"},
             {preview, "//elsewhere.example/x", std::nullopt, "/desktop-entry"},
             {preview, "today", std::nullopt, "/desktop-entry"},
             {preview, "", "/today", "/desktop-entry"},  // an empty variable still wins over the default
             {"https://app.orvanta.com", "/today", std::nullopt, "/desktop-entry"},
             {"https://app.orvanta.com", std::nullopt, "/today", "/desktop-entry"},
             {preview, std::nullopt, std::nullopt, "/desktop-entry"},
         }) {
        // Each row starts from empty defaults. Otherwise the "/today" stored for the row before
        // the last would still count in the last one, which expects "/desktop-entry".
        testsupport::resetUserDefaults();
        common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), QString::fromLatin1(row.base));
        if (row.userDefault) {
            common::UserDefaults::set(QStringLiteral("ShellLaunchPathOverride"),
                                      QString::fromLatin1(*row.userDefault));
        }
        if (row.environment) {
            qputenv("ORVANTA_QA_LAUNCH_PATH", *row.environment);
        } else {
            // The variable has to be removed, not just left alone: "/today" from the first row
            // would otherwise win over the "/week?x=1" of the second.
            qunsetenv("ORVANTA_QA_LAUNCH_PATH");
        }
        EXPECT_EQ(ShellView::firstPath(), QString::fromLatin1(row.expected))
            << row.base << " " << row.environment.value_or("(none)") << " "
            << row.userDefault.value_or("(none)");
    }
    // The environment belongs to the process, so a value left here would reach the tests that run
    // after this one.
    qunsetenv("ORVANTA_QA_LAUNCH_PATH");
    testsupport::resetUserDefaults();
}

}  // namespace
