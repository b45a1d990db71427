// The shell's window: the Edit menu in the page, and the page and its offline notice on a real
// screen.
#include "WebShellFixture.h"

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
    m_view->webView()->focusProxy()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_view->webView()->focusProxy(); }));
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

}  // namespace
