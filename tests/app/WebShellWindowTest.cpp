// The shell's window: the Edit menu in the page, and the page and its offline notice on a real
// screen.
#include "FocusWhenShown.h"
#include "WebShellFixture.h"

#include "brand/BrandFocusRing.h"

#include "ServiceTestSupport.h"
#include "X11TestDisplay.h"

namespace {

using namespace webshell;

// The Edit menu works in the page: the keyboard sits in the engine's inner widget, so the
// commands go to the page itself.
TEST_F(WebShell, EditMenuCommandsReachTheWebPage) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    QMenu* edit = nullptr;
    for (QMenu* menu : m_delegate->shellWindow()->menuBar()->findChildren<QMenu*>()) {
        if (menu->title() == QStringLiteral("Edit")) edit = menu;
    }
    ASSERT_NE(edit, nullptr);
    const auto run = [edit](const char* text) {
        for (QAction* action : edit->actions()) {
            if (action->text() == QLatin1String(text)) return action->trigger();
        }
        FAIL() << "no Edit item " << text;
    };
    evaluate(QStringLiteral(
        "document.body.insertAdjacentHTML('beforeend', '<input id=\"field\" value=\"hello\">');"
        "document.getElementById('field').focus()"));
    m_delegate->shellWindow()->activateWindow();
    QApplication::setActiveWindow(m_delegate->shellWindow());
    ASSERT_TRUE(testsupport::focusWhenShown(m_view->webView()->focusProxy(), {}, Qt::OtherFocusReason));
    const auto value = [&] {
        return evaluate(QStringLiteral("document.getElementById('field').value")).toString();
    };

    QGuiApplication::clipboard()->clear();
    run("Select All");
    run("Copy");
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == QStringLiteral("hello"); }));
    run("Cut");
    ASSERT_TRUE(waitUntil([&] { return value().isEmpty(); }));
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    run("Paste");
    ASSERT_TRUE(waitUntil([&] { return value() == QStringLiteral("pasted"); }));
    run("Undo");
    ASSERT_TRUE(waitUntil([&] { return value().isEmpty(); }));
    run("Redo");
    ASSERT_TRUE(waitUntil([&] { return value() == QStringLiteral("pasted"); }));
}

// The server takes the first page's request and never answers: the load ends like a failed one
// once the bound has passed, and Retry, once the server answers, shows the page.
TEST_F(WebShell, AFirstLoadThatNeverShowsAPageEndsLikeAFailedOneAndRetryLoadsIt) {
    const QByteArray html = page(m_foreign.baseUrl() + QStringLiteral("/frame"));
    auto held = std::make_shared<ReplyGate>();
    m_service.on("GET", QStringLiteral("/desktop-entry"), ScriptedReply::text(200, html, "text/html").heldBy(held));
    const std::chrono::milliseconds limit = ShellWebCoordinator::stallLimit();
    const auto restore = qScopeGuard([limit] { ShellWebCoordinator::setStallLimitForTesting(limit); });
    ShellWebCoordinator::setStallLimitForTesting(std::chrono::seconds(2));

    launch();
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    ASSERT_TRUE(waitUntil([&] { return m_view->offlineView()->isVisible(); })) << pageReport();
    EXPECT_TRUE(shell()->coordinator()->isOffline());
    EXPECT_FALSE(shell()->coordinator()->isLoading());

    // The retry has the whole usual bound, so no machine is too slow for it.
    ShellWebCoordinator::setStallLimitForTesting(limit);
    m_service.on("GET", QStringLiteral("/desktop-entry"), ScriptedReply::text(200, html, "text/html"));
    held->release();
    QTest::mouseClick(m_view->offlineView()->findChild<QPushButton*>(QStringLiteral("retryButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    EXPECT_FALSE(shell()->coordinator()->isOffline());
    EXPECT_FALSE(m_view->offlineView()->isVisible());
}

// A page that shows its document while a part of it never arrives is there, not offline: the
// bound only ends loads that show nothing.
TEST_F(WebShell, APageWhosePartNeverArrivesIsNotTakenForAStalledLoad) {
    auto held = std::make_shared<ReplyGate>();
    m_service.on("GET", QStringLiteral("/desktop-entry"),
                 ScriptedReply::text(200, "<!doctype html><p id=shown>shown</p><img src=\"/held.png\">", "text/html"));
    m_service.on("GET", QStringLiteral("/held.png"), ScriptedReply::text(200, "", "image/png").heldBy(held));

    launch();
    ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
    ASSERT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("document.getElementById('shown') !== null")) == true; }));
    ASSERT_TRUE(shell()->coordinator()->isLoading());
    // The bound passes while the picture is still held.
    shell()->coordinator()->checkForStallForTesting();
    EXPECT_TRUE(shell()->coordinator()->isLoading());
    EXPECT_FALSE(shell()->coordinator()->isOffline());
    EXPECT_FALSE(m_view->offlineView()->isVisible());
    held->release();
}

// Real windows under Xvfb: what the student sees.
class WebShellOnScreen : public WebShell {
protected:
    // The page and the window paint on their own time: grabs the shell window until the picture
    // `shows` what is expected (or the time is up), then keeps and saves the last grab.
    void captureUntil(const QString& name, const std::function<bool(const QImage&)>& shows) {
        QMainWindow* window = m_delegate->shellWindow();
        EXPECT_TRUE(waitUntil([&] {
            m_lastShot = window->screen()->grabWindow(window->winId()).toImage();
            return !m_lastShot.isNull() && shows(m_lastShot);
        })) << name.toStdString();
        m_lastShot.save(QDir::current().filePath(name));
    }
    QImage m_lastShot;
};

TEST_F(WebShellOnScreen, TheShellShowsThePageAndAfterAFailedLoadTheOfflineNoticeWithItsRetry) {
    launch();
    ASSERT_TRUE(waitUntil([&] { return m_delegate->shellWindow()->isVisible(); }));
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    // The test page's own dark ground, not the window's black.
    const QColor pageGround(0x0b, 0x0d, 0x0e);
    const auto nearCorner = [](const QImage& shot) {
        return shot.pixelColor(shot.width() - 30, shot.height() - 30);
    };
    captureUntil(QStringLiteral("shell-web-page.png"),
                 [&](const QImage& shot) { return nearCorner(shot) == pageGround; });
    ASSERT_FALSE(m_lastShot.isNull());
    EXPECT_EQ(nearCorner(m_lastShot), pageGround);
    EXPECT_FALSE(m_view->offlineView()->isVisible());

    // The service goes away: the next load fails and the notice covers the page.
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), QStringLiteral("https://127.0.0.1:2"));
    shell()->load(QStringLiteral("/chat"));
    ASSERT_TRUE(waitUntil([&] { return m_view->offlineView()->isVisible(); }));
    EXPECT_TRUE(shell()->coordinator()->isOffline());
    // Under the notice (96 % opaque) no error page of the engine's own shows through.
    const QString under = evaluate(QStringLiteral("document.documentElement.innerText")).toString();
    EXPECT_FALSE(under.contains(QLatin1String("ERR_"))) << under.toStdString();
    EXPECT_FALSE(under.contains(QLatin1String("site can"))) << under.toStdString();
    EXPECT_EQ(m_view->offlineView()->findChild<QLabel*>(QStringLiteral("offlineTextLabel"))->text(),
              QStringLiteral("Can't reach orvanta.com"));
    auto* retry = m_view->offlineView()->findChild<QPushButton*>(QStringLiteral("retryButton"));
    ASSERT_NE(retry, nullptr);
    const QPoint inRetry = retry->mapTo(m_delegate->shellWindow(), QPoint(6, retry->height() / 2));
    const QColor lime(180, 255, 57);
    captureUntil(QStringLiteral("shell-offline.png"),
                 [&](const QImage& shot) { return shot.pixelColor(inRetry) == lime; });
    ASSERT_FALSE(m_lastShot.isNull());
    EXPECT_EQ(m_lastShot.pixelColor(inRetry), lime);

    // While the workspace shows, the notice stays hidden; back in the web app it is there again.
    NativeWorkspaceNavigation::shared().openNativePath(QStringLiteral("/today"));
    EXPECT_FALSE(m_view->offlineView()->isVisible());
    NativeWorkspaceNavigation::shared().returnToWebApp();
    EXPECT_TRUE(m_view->offlineView()->isVisible());

    // The service is back: Retry loads the last path again and the notice goes.
    m_service.becomeBaseUrl();
    m_service.clearRequests();
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_view->offlineView()->isVisible(); }));
    ASSERT_TRUE(waitForPage(QStringLiteral("/chat")));
    EXPECT_EQ(webPage()->url().port(), m_service.port());
    EXPECT_EQ(m_service.requests("GET", QStringLiteral("/chat")).size(), 1u);
}

// How the page that Retry loads ends: in the web view, or with the native workspace it opens.
struct RetryLoadCase {
    const char* name;
    QByteArray page;
    const char* focused;  // the control that takes the focus; empty: the web page
    QStringList tabs;     // where Tab goes next, key by key
    bool opensTodayOnceLoaded = false;  // the page opens the native Today after its load ended
};

class WebShellOfflineFocus : public WebShellOnScreen {
protected:
    // A window manager for the keys, and the service's answers for the native Today page.
    void serveTheNativeToday() {
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
        m_service.on("GET", QStringLiteral("/api/native/bootstrap/today"),
                     ScriptedReply::json(200, "{\"today\": " + servicetest::todayModelJson() + "}"));
        m_service.on("GET", QStringLiteral("/api/native/me"),
                     ScriptedReply::json(200, R"({"user": {"id": "u-1", "email": "ada@example.org"}})"));
    }

    // The first page stalls into the offline notice in the active window; the student presses
    // Retry with Return and the page loads.
    void retryByKeys(const RetryLoadCase& row) {
        ASSERT_NO_FATAL_FAILURE(serveTheNativeToday());
        const std::chrono::milliseconds limit = ShellWebCoordinator::stallLimit();
        const auto restore = qScopeGuard([limit] { ShellWebCoordinator::setStallLimitForTesting(limit); });
        auto held = std::make_shared<ReplyGate>();
        m_service.on("GET", QStringLiteral("/desktop-entry"),
                     ScriptedReply::text(200, row.page, "text/html").heldBy(held));
        ShellWebCoordinator::setStallLimitForTesting(std::chrono::seconds(2));
        launch();
        QMainWindow* window = m_delegate->shellWindow();
        ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
        ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(window->winId())));
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
        ASSERT_TRUE(waitUntil([&] { return held->isWaiting(); }));
        ASSERT_TRUE(waitUntil([&] { return m_view->offlineView()->isVisible(); })) << pageReport();

        // The notice takes the focus as it comes: Return presses Retry.
        auto* retry = m_view->offlineView()->findChild<QPushButton*>(QStringLiteral("retryButton"));
        testsupport::settle();
        EXPECT_EQ(QApplication::focusWidget(), retry) << focusName();
        EXPECT_EQ(BrandFocusRing::target(), retry);
        keepPictures(QStringLiteral("shell-offline-") + QString::fromLatin1(row.name));
        if (QApplication::focusWidget() != retry) {
            // One Tab would bring the student there.
            ASSERT_TRUE(testsupport::focusWhenShown(retry));
        }
        ShellWebCoordinator::setStallLimitForTesting(limit);
        // Signed in meanwhile, so a native page has what it shows.
        KeyStore::saveSessionToken(QStringLiteral("session-123"));
        m_service.on("GET", QStringLiteral("/desktop-entry"), ScriptedReply::text(200, row.page, "text/html"));
        held->release();
        testsupport::x11::pressChord({testsupport::x11::keyReturn});

        ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
        ASSERT_TRUE(waitUntil([&] { return !m_view->offlineView()->isVisible(); }));
        if (row.opensTodayOnceLoaded) {
            // The focus went to the page with its load; the page hands the student on.
            EXPECT_EQ(QApplication::focusWidget(), m_view->webView()->focusProxy()) << focusName();
            post(QStringLiteral("openNativeStudentFeature"), QStringLiteral("'/today'"));
        }
        const bool native = *row.focused != '\0';
        if (native) {
            ASSERT_TRUE(waitUntil([&] { return NativeWorkspaceNavigation::shared().isShowing(); }));
        }
        // The focus is where the student sees it, never on the hidden Retry.
        QWidget* expected = native ? window->findChild<QWidget*>(QString::fromLatin1(row.focused))
                                   : m_view->webView()->focusProxy();
        ASSERT_NE(expected, nullptr);
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == expected; })) << focusName();
        testsupport::settle();
        EXPECT_EQ(QApplication::focusWidget(), expected) << focusName();
        EXPECT_TRUE(expected->isVisible());
        EXPECT_FALSE(expected->size().isEmpty());
        EXPECT_EQ(QApplication::activeWindow(), window);
        if (native) {
            EXPECT_EQ(BrandFocusRing::target(), expected);
        }
        // The student sees the page's controls before pressing Tab.
        for (const QString& next : row.tabs) {
            EXPECT_TRUE(waitUntil([&] {
                auto* control = window->findChild<QWidget*>(next);
                return control && control->isVisible() && control->isEnabled();
            })) << next.toStdString();
        }
        for (const QString& next : row.tabs) {
            testsupport::x11::pressChord({testsupport::x11::keyTab});
            EXPECT_TRUE(waitUntil([&] {
                return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == next;
            })) << "Tab to " << next.toStdString() << ": " << focusName();
        }
        keepPictures(QStringLiteral("shell-after-retry-") + QString::fromLatin1(row.name));
    }

    // With ORVANTA_SCREENSHOT_DIR set, the window as the screen shows it, at 1366 × 768 and at its
    // smallest, then back at its size.
    void keepPictures(const QString& name) {
        const QString folder = qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR");
        if (folder.isEmpty()) return;
        QMainWindow* window = m_delegate->shellWindow();
        const QSize size = window->size();
        for (const QSize shown : {QSize(1366, 768), window->minimumSize()}) {
            window->resize(shown);
            EXPECT_TRUE(waitUntil([&] { return window->size() == shown; }));
            testsupport::settle();
            // The web page paints on its own time, after the window has its size.
            testsupport::runEventLoopFor(500);
            QDir().mkpath(folder);
            window->screen()->grabWindow(window->winId()).save(
                QDir(folder).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(shown.width()).arg(shown.height())));
        }
        window->resize(size);
        EXPECT_TRUE(waitUntil([&] { return window->size() == size; }));
    }

    static std::string focusName() {
        QWidget* focused = QApplication::focusWidget();
        if (!focused) return "nothing focused";
        return (focused->objectName() + u' ' + QString::fromLatin1(focused->metaObject()->className())).toStdString();
    }
};

TEST_F(WebShellOfflineFocus, RetryThatLoadsAWebPageHandsTheFocusToThePage) {
    retryByKeys({"web-page", page(m_foreign.baseUrl() + QStringLiteral("/frame")), "", {}});
}

TEST_F(WebShellOfflineFocus, RetryThatOpensANativePageHandsTheFocusToItsFirstControlAndTabGoesOnFromThere) {
    retryByKeys({"native-page",
                 "<!doctype html><body style=\"background:#0b0d0e\"><script>"
                 "window.webkit.messageHandlers.openNativeStudentFeature.postMessage('/today')</script></body>",
                 "backToAppButton",
                 {QStringLiteral("refreshButton"), QStringLiteral("addReminderButton")}});
}

TEST_F(WebShellOfflineFocus, RetryThatLoadsAPageWhichThenOpensANativePageHandsTheFocusOnToItsFirstControl) {
    retryByKeys({"page-then-native-page", page(m_foreign.baseUrl() + QStringLiteral("/frame")), "backToAppButton",
                 {QStringLiteral("refreshButton"), QStringLiteral("addReminderButton")}, true});
}

// Keys only: a button of the web page opens a native page, Back to Orvanta goes back to the web
// page, and the same button opens the native page again. Each time the focus is on a control the
// student sees: the native page's first, the web page's, then the native page's first again.
TEST_F(WebShellOfflineFocus, GoingBetweenTheWebPageAndANativePageByKeysAlwaysLeavesTheFocusOnAControl) {
    ASSERT_NO_FATAL_FAILURE(serveTheNativeToday());
    m_service.on(
        "GET", QStringLiteral("/desktop-entry"),
        ScriptedReply::text(200,
                            "<!doctype html><body style=\"background:#0b0d0e\"><button id=\"go\" autofocus "
                            "onclick=\"window.webkit.messageHandlers.openNativeStudentFeature."
                            "postMessage('/today')\">Today</button></body>",
                            "text/html"));
    KeyStore::saveSessionToken(QStringLiteral("session-123"));
    launch();
    QMainWindow* window = m_delegate->shellWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(window->winId())));
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    NativeWorkspaceNavigation& navigation = NativeWorkspaceNavigation::shared();
    // The student clicks into the page once.
    ASSERT_TRUE(testsupport::focusWhenShown(m_view->webView(), {}, Qt::MouseFocusReason));
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        // On the web page, its button focused: Return opens the native page.
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_view->webView()->focusProxy(); }))
            << focusName();
        ASSERT_TRUE(waitUntil(
            [&] { return evaluate(QStringLiteral("document.activeElement.id")).toString() == "go"; }));
        testsupport::x11::pressChord({testsupport::x11::keyReturn});
        ASSERT_TRUE(waitUntil([&] { return navigation.isShowing() && m_view->workspaceView(); }));
        QWidget* back = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            back = m_view->workspaceView()->findChild<QWidget*>(QStringLiteral("backToAppButton"));
            return back && QApplication::focusWidget() == back;
        })) << focusName();
        testsupport::settle();
        EXPECT_EQ(BrandFocusRing::target(), back);
        // Return on Back to Orvanta: the web page again, with the focus in it.
        testsupport::x11::pressChord({testsupport::x11::keyReturn});
        ASSERT_TRUE(waitUntil([&] { return !navigation.isShowing() && m_view->webView()->isVisible(); }));
        testsupport::settle();
    }
}

}  // namespace

namespace {

// The web page stays alive under the native workspace; while it is hidden it can neither take the
// keyboard focus (its own script focusing a field) nor be reached by Tab.
TEST_F(WebShellOfflineFocus, AHiddenWebPageNeverTakesTheFocusNorATab) {
    ASSERT_NO_FATAL_FAILURE(serveTheNativeToday());
    KeyStore::saveSessionToken(QStringLiteral("session-123"));
    launch();
    QMainWindow* window = m_delegate->shellWindow();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(window->winId())));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    evaluate(QStringLiteral("document.body.insertAdjacentHTML('beforeend', "
                            "'<input id=\"one\"><input id=\"two\"><a href=\"#\" id=\"three\">three</a>');"));
    NativeWorkspaceNavigation::shared().openNativePath(QStringLiteral("/today"));
    QWidget* first = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        first = window->findChild<QWidget*>(QStringLiteral("backToAppButton"));
        return first && first->isVisible();
    }));
    ASSERT_TRUE(testsupport::focusWhenShown(first));
    QWebEngineView* web = m_view->webView();
    const auto inWebView = [&] {
        QWidget* focused = QApplication::focusWidget();
        return focused && (focused == web || web->isAncestorOf(focused) || focused == web->focusProxy());
    };

    // The engine gives its own widget the focus (as it does for a page that asks for it): the
    // hidden view takes none.
    web->focusProxy()->setFocus(Qt::OtherFocusReason);
    testsupport::settle();
    EXPECT_EQ(QApplication::focusWidget(), first) << focusName();

    // Tab after Tab goes through the native page's controls, never into the hidden page (once the
    // student sees them: a Tab before leaves the focus where it is).
    ASSERT_TRUE(waitUntil([&] {
        auto* control = window->findChild<QWidget*>(QStringLiteral("addReminderButton"));
        return control && control->isVisible() && control->isEnabled();
    }));
    for (int step = 0; step < 12; ++step) {
        QWidget* before = QApplication::focusWidget();
        testsupport::x11::pressChord({testsupport::x11::keyTab});
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() != before || inWebView(); }));
        EXPECT_FALSE(inWebView()) << "Tab " << step << ": " << focusName();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_TRUE(QApplication::focusWidget()->isVisible()) << focusName();
    }
    // The hidden page's own script focuses its field: the focus stays where the student is. (The
    // engine's request comes on its own time; the step above makes the same request at once.)
    QWidget* kept = QApplication::focusWidget();
    evaluate(QStringLiteral("document.getElementById('one').focus(); document.activeElement.id"));
    evaluate(QStringLiteral("document.activeElement.id"));
    testsupport::settle();
    EXPECT_EQ(QApplication::focusWidget(), kept) << focusName();
    // Back in the web app, the page takes the focus and its keys again.
    NativeWorkspaceNavigation::shared().returnToWebApp();
    EXPECT_TRUE(waitUntil([&] { return web->isVisible() && web->isEnabled(); }));
}

}  // namespace
