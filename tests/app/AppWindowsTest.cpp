// Real windows on the xcb platform under Xvfb with openbox (see CMakeLists.txt).
#include "CaseName.h"
#include "FakeOrvantaService.h"
#include "Wait.h"
#include "X11TestDisplay.h"
#include "app/AppDelegate.h"
#include "app/KeyableOverlayWindow.h"
#include "appcore/AppNotifications.h"
#include "appcore/AppSettings.h"
#include "common/UserDefaults.h"
#include "dispatch/DispatchModeService.h"
#include "platform/WindowHints.h"
#include "service/RestNetwork.h"

#include <qcorofuture.h>
#include <qcoronetworkreply.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <chrono>
#include <functional>
#include <memory>

namespace {

using testsupport::waitUntil;

struct Recorder {
    QStringList steps;
    AppDelegate* delegate = nullptr;
    // Extra work of the first quit step, and what the end of the event loop would see.
    std::function<QCoro::Task<void>()> stopDispatchWork;
    std::function<void()> onExit;

    AppDelegate::Collaborators collaborators() {
        AppDelegate::Collaborators c;
        const auto record = [this](const char* name) {
            return [this, name] { steps << QString::fromLatin1(name); };
        };
        c.migrateKeyStore = [this] {
            // The delegate is reachable from the very first step on.
            steps << (AppDelegate::shared() == delegate ? QStringLiteral("migrateKeyStore")
                                                        : QStringLiteral("migrateKeyStore-without-shared"));
        };
        c.installBrowserBridge = record("installBrowserBridge");
        c.registerLoginItem = record("registerLoginItem");
        c.ensureRuntimeInstalled = record("ensureRuntimeInstalled");
        c.startSchoolWatcher = record("startSchoolWatcher");
        c.startSchoolNotifications = [this] {
            steps << (delegate->shellWindow() ? QStringLiteral("startSchoolNotifications-after-windows")
                                              : QStringLiteral("startSchoolNotifications"));
        };
        c.startEngine = [this] {
            const bool built =
                delegate->shellWindow() && delegate->overlayWindow() && delegate->dashboardWindow();
            steps << (built ? QStringLiteral("startEngine") : QStringLiteral("startEngine-before-windows"));
        };
        c.startDispatch = record("startDispatch");
        const auto recordStep = [this](const char* name) {
            return [this, name]() -> QCoro::Task<void> {
                steps << QString::fromLatin1(name);
                co_return;
            };
        };
        c.stopDispatch = [this]() -> QCoro::Task<void> {
            steps << QStringLiteral("stopDispatch");
            if (stopDispatchWork) co_await stopDispatchWork();
        };
        c.stopSchoolWatcher = recordStep("stopSchoolWatcher");
        c.exitApp = [this] {
            steps << QStringLiteral("exitApp");
            if (onExit) onExit();
        };
        c.cancelSchoolMonitor = record("cancelSchoolMonitor");
        c.syncWebSession = [this]() -> QCoro::Task<void> {
            steps << QStringLiteral("syncWebSession");
            co_return;
        };
        return c;
    }
};

// Counts the paint events a widget receives; the window's flush follows each at once.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

class AppWindows : public ::testing::Test {
protected:
    // Placement, stacking hints and activation are the window manager's: one runs before any
    // window is made (the test script starts openbox beside the tests, which may still be coming up).
    static void SetUpTestSuite() {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    }
    static void TearDownTestSuite() { testsupport::x11::stopStartedWindowManager(); }

    void SetUp() override {
        // The shell's web view loads from a service on this computer that is not there.
        common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"),
                                  QStringLiteral("https://127.0.0.1:2"));
        m_delegate = std::make_unique<AppDelegate>(m_recorder.collaborators());
        m_recorder.delegate = m_delegate.get();
        m_delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(waitUntil([&] { return m_delegate->shellWindow()->isVisible(); }));
        // Keyboard shortcuts reach an active window only.
        ASSERT_TRUE(waitUntil([&] { return m_delegate->shellWindow()->isActiveWindow(); }));
    }
    void TearDown() override {
        DispatchModeService::shared().setScrivaneVisible(false);
        m_delegate.reset();
    }

    static void saveScreenshot(QWidget* window, const QString& name) {
        testsupport::runEventLoopFor(400);  // let the window paint
        const QPixmap shot = window->screen()->grabWindow(window->winId());
        shot.save(QDir::current().filePath(name));
    }

    Recorder m_recorder;
    std::unique_ptr<AppDelegate> m_delegate;
};

TEST_F(AppWindows, LaunchRunsItsStepsInOrderAndShowsOnlyTheShell) {
    EXPECT_EQ(m_recorder.steps, (QStringList{"migrateKeyStore", "installBrowserBridge", "registerLoginItem",
                                             "ensureRuntimeInstalled", "startSchoolWatcher",
                                             "startSchoolNotifications", "startEngine"}));
    QMainWindow* shell = m_delegate->shellWindow();
    EXPECT_EQ(shell->windowTitle(), QStringLiteral("Orvanta"));
    EXPECT_EQ(shell->size(), QSize(1160, 760));
    EXPECT_EQ(shell->minimumSize(), QSize(820, 560));
    EXPECT_EQ(m_delegate->dashboardWindow()->minimumSize(), QSize(360, 620));
    EXPECT_EQ(m_delegate->overlayWindow()->minimumSize(), QSize(320, 360));
    EXPECT_FALSE(m_delegate->overlayWindow()->isVisible());
    EXPECT_FALSE(m_delegate->dashboardWindow()->isVisible());
    EXPECT_FALSE(DispatchModeService::shared().scrivaneVisible());
    EXPECT_EQ(platform::windowClass(shell),
              QStringLiteral("com.orvanta.TutorlensOverlay,com.orvanta.TutorlensOverlay"));
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());

    // The menu, with Ctrl in place of the command key.
    EXPECT_TRUE(shell->menuBar()->isVisible())
        << shell->menuBar()->isNativeMenuBar() << " h=" << shell->menuBar()->height();
    const QList<QAction*> menus = shell->menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("Orvanta"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Edit"));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("Window"));
    QStringList windowItems;
    for (QAction* item : menus[2]->menu()->actions()) {
        windowItems << item->text() + QLatin1Char(' ') + item->shortcut().toString();
    }
    EXPECT_EQ(windowItems, (QStringList{"Orvanta Ctrl+0", "Dispatch Ctrl+1", "Overlay Ctrl+2"}));
    const QList<QAction*> appItems = menus[0]->menu()->actions();
    ASSERT_EQ(appItems.size(), 4);
    EXPECT_FALSE(appItems[0]->isEnabled());  // About has no action
    EXPECT_TRUE(appItems[1]->isSeparator() && appItems[2]->isSeparator());
    EXPECT_EQ(appItems[3]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    // With the service out of reach, the offline notice covers the web view in the ground colour
    // at 96 % (the engine's own error page, white, shows through by 4 %).
    auto* view = shell->findChild<QWidget*>(QStringLiteral("offlineView"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));
    // A fresh paint of the notice, flushed to the window with the web view under it.
    PaintCounter painted(view);
    view->update();
    ASSERT_TRUE(waitUntil([&] { return painted.count > 0; }));
    const QImage shot = shell->screen()->grabWindow(shell->winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    const QColor corner = shot.pixelColor(20, shot.height() - 20);
    EXPECT_LE(std::max({corner.red(), corner.green(), corner.blue()}), 11) << corner.name().toStdString();
    saveScreenshot(shell, QStringLiteral("shell-window.png"));
}

// On an X server of its own with a 1366 x 768 screen (see CMakeLists.txt): the first window, framed
// by the window manager, lies whole on the screen.
using AppOnASmallScreen = AppWindows;

TEST_F(AppOnASmallScreen, TheFirstWindowFitsTheScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry().size(), QSize(1366, 768));
    QMainWindow* shell = m_delegate->shellWindow();
    // Framed (the decoration the window manager drew around it is known), and whole on the
    // screen: openbox's frame is not the one assumed before it was drawn.
    ASSERT_TRUE(waitUntil([&] { return shell->frameGeometry() != shell->geometry(); }));
    EXPECT_TRUE(waitUntil([&] { return screen->availableGeometry().contains(shell->frameGeometry()); }))
        << shell->frameGeometry().x() << "," << shell->frameGeometry().y() << " "
        << shell->frameGeometry().width() << "x" << shell->frameGeometry().height();
    EXPECT_EQ(shell->width(), 1160);
    EXPECT_LT(shell->height(), 760);
    EXPECT_GE(shell->height(), shell->minimumHeight());
    saveScreenshot(shell, QStringLiteral("shell-window-1366x768.png"));
}

TEST_F(AppWindows, OverlayFromTheWindowMenuFloatsAtTheRightEdgeThenHides) {
    QSignalSpy launched(m_delegate.get(), &AppDelegate::overlayLaunched);
    QTest::keyClick(m_delegate->shellWindow(), Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 1; }));
    KeyableOverlayWindow* overlay = m_delegate->overlayWindow();
    ASSERT_TRUE(waitUntil([&] { return overlay->isVisible(); }));
    EXPECT_EQ(m_recorder.steps.mid(m_recorder.steps.size() - 2),
              (QStringList{"syncWebSession", "startDispatch"}));
    EXPECT_FALSE(m_delegate->dashboardWindow()->isVisible());
    EXPECT_TRUE(DispatchModeService::shared().scrivaneVisible());

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect expected(area.right() + 1 - 360 - 28, area.top() + area.height() / 2 - 220, 360, 440);
    EXPECT_TRUE(waitUntil([&] { return overlay->geometry() == expected; }))
        << overlay->geometry().x() << "," << overlay->geometry().y();

    // The window manager confirms what it was asked for. Openbox shows "sticky" as the
    // all-desktops value of _NET_WM_DESKTOP rather than as a state atom.
    EXPECT_TRUE(waitUntil([&] { return platform::windowStateAtoms(overlay).size() >= 3; }))
        << platform::windowStateAtoms(overlay).join(' ').toStdString();
    const QStringList states = platform::windowStateAtoms(overlay);
    for (const char* state :
         {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        EXPECT_TRUE(states.contains(QLatin1String(state)))
            << state << " in " << states.join(' ').toStdString();
    }
    EXPECT_EQ(platform::windowDesktop(overlay), 0xFFFFFFFFLL);
    saveScreenshot(overlay, QStringLiteral("overlay-window.png"));

    m_delegate->hideOverlay();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(DispatchModeService::shared().scrivaneVisible());

    // Shown again, the hints are back although the window manager dropped them on hide.
    m_delegate->launchOverlay();
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 2 && overlay->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] {
        return platform::windowStateAtoms(overlay).contains(QStringLiteral("_NET_WM_STATE_ABOVE")) &&
               platform::windowDesktop(overlay) == 0xFFFFFFFFLL;
    }));
}

// The panel's close button and the paired phone's show and hide reach the delegate only
// through the connections the delegate makes at launch.
TEST_F(AppWindows, ThePanelsCloseButtonAndThePhoneShowAndHideTheOverlay) {
    QSignalSpy launched(m_delegate.get(), &AppDelegate::overlayLaunched);
    KeyableOverlayWindow* overlay = m_delegate->overlayWindow();
    m_delegate->launchOverlay();
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 1 && overlay->isVisible(); }));
    auto* close = overlay->findChild<QToolButton*>(QStringLiteral("closeButton"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(DispatchModeService::shared().scrivaneVisible());

    emit DispatchModeService::shared().overlayLaunchRequested();
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 2 && overlay->isVisible(); }));
    EXPECT_TRUE(DispatchModeService::shared().scrivaneVisible());
    emit DispatchModeService::shared().overlayHideRequested();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(DispatchModeService::shared().scrivaneVisible());
}

TEST_F(AppWindows, TwoQuickLaunchesLandInOnePlaceAndTellThePhoneOnce) {
    int stateMessages = 0;
    QObject context;
    QObject::connect(&DispatchModeService::shared(), &DispatchModeService::stateChanged, &context,
                     [&] { ++stateMessages; });
    QSignalSpy launched(m_delegate.get(), &AppDelegate::overlayLaunched);
    m_delegate->launchOverlay();
    m_delegate->launchOverlay();
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 2; }));
    EXPECT_EQ(stateMessages, 1);
    EXPECT_EQ(m_recorder.steps.count(QStringLiteral("startDispatch")), 2);
}

TEST_F(AppWindows, OverlayPostsBecameKeyEachTimeItIsFocused) {
    QSignalSpy becameKey(&AppNotifications::center(), &AppNotifications::overlayDidBecomeKey);
    m_delegate->launchOverlay();
    ASSERT_TRUE(waitUntil([&] { return becameKey.count() >= 1; }));
    m_delegate->showShell();
    ASSERT_TRUE(waitUntil([&] { return m_delegate->shellWindow()->isActiveWindow(); }));
    const int before = static_cast<int>(becameKey.count());
    m_delegate->launchOverlay();
    EXPECT_TRUE(waitUntil([&] { return becameKey.count() > before; }));
}

TEST_F(AppWindows, DispatchFromTheWindowMenuShowsANewPanelEachTime) {
    QTest::keyClick(m_delegate->shellWindow(), Qt::Key_1, Qt::ControlModifier);
    QMainWindow* dashboard = m_delegate->dashboardWindow();
    ASSERT_TRUE(waitUntil([&] { return dashboard->isVisible(); }));
    EXPECT_EQ(dashboard->windowTitle(), QStringLiteral("Dispatch"));
    // As the window manager shows it: Qt alone would add " — Orvanta".
    EXPECT_TRUE(waitUntil([&] { return platform::windowName(dashboard) == QStringLiteral("Dispatch"); }))
        << platform::windowName(dashboard).toStdString();
    EXPECT_EQ(platform::windowName(m_delegate->shellWindow()), QStringLiteral("Orvanta"));
    QWidget* first = dashboard->centralWidget();
    ASSERT_EQ(first->objectName(), QStringLiteral("dispatchPanel"));
    auto* code = first->findChild<QLabel*>(QStringLiteral("pairingCodeLabel"));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->text(), DispatchModeService::shared().pairingCode());
    EXPECT_EQ(m_recorder.steps.count(QStringLiteral("startDispatch")), 1);
    saveScreenshot(dashboard, QStringLiteral("dispatch-window.png"));

    QPointer<QWidget> old(first);
    m_delegate->showDispatch();
    EXPECT_NE(dashboard->centralWidget(), first);
    EXPECT_EQ(dashboard->windowTitle(), QStringLiteral("Dispatch"));
    EXPECT_EQ(platform::windowName(dashboard), QStringLiteral("Dispatch"));
    EXPECT_TRUE(waitUntil([&] { return old.isNull(); }));
}

TEST_F(AppWindows, ClosingTheShellOnlyHidesItAndCtrlZeroBringsItBack) {
    QMainWindow* shell = m_delegate->shellWindow();
    QWidget* content = shell->centralWidget();
    shell->close();
    EXPECT_FALSE(shell->isVisible());
    m_delegate->showDispatch();
    ASSERT_TRUE(waitUntil([&] { return m_delegate->dashboardWindow()->isActiveWindow(); }));
    QTest::keyClick(m_delegate->dashboardWindow(), Qt::Key_0, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return shell->isVisible(); }));
    EXPECT_EQ(shell->centralWidget(), content);
}

TEST_F(AppWindows, DemoRecordingDecidesWhetherOurCapturesMayHoldTheOverlay) {
    AppSettings& settings = AppSettings::shared();
    const bool original = settings.demoRecordingModeEnabled();
    settings.setDemoRecordingModeEnabled(false);
    EXPECT_FALSE(m_delegate->overlayWindow()->isCaptureVisible());
    settings.setDemoRecordingModeEnabled(true);
    EXPECT_TRUE(m_delegate->overlayWindow()->isCaptureVisible());
    settings.setDemoRecordingModeEnabled(original);
}

TEST_F(AppWindows, TerminationStepsRunOnceInOrder) {
    m_recorder.steps.clear();
    // Named, not a temporary: the closure holds the captures across the suspensions.
    const auto terminateTwice = [&]() -> QCoro::Task<void> {
        co_await m_delegate->applicationWillTerminate();
        co_await m_delegate->applicationWillTerminate();
    };
    testsupport::Running(terminateTwice()).result();
    EXPECT_EQ(m_recorder.steps, (QStringList{"stopDispatch", "stopSchoolWatcher", "cancelSchoolMonitor"}));
}

// Ctrl+Q: the quit steps run while the event loop still turns, so the request the first one
// starts reaches the service before the loop is told to end.
TEST_F(AppWindows, CtrlQRunsTheQuitStepsAndTheirRequestIsSentBeforeTheLoopEnds) {
    testsupport::FakeOrvantaService fake;
    fake.trustInQtDefaultConfiguration();
    const QString path = QStringLiteral("/api/native/dispatch");
    fake.on("POST", path, testsupport::ScriptedReply::json(200, "{}"));
    m_recorder.stopDispatchWork = [&]() -> QCoro::Task<void> {
        QNetworkReply* reply = service::RestNetwork::manager().post(
            QNetworkRequest(QUrl(fake.baseUrl() + path)), QByteArrayLiteral(R"({"action":"offline"})"));
        co_await reply;
        reply->deleteLater();
    };
    size_t sentAtExit = 0;
    m_recorder.onExit = [&] { sentAtExit = fake.requests("POST", path).size(); };
    m_recorder.steps.clear();

    QTest::keyClick(m_delegate->shellWindow(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return m_recorder.steps.contains(QStringLiteral("exitApp")); }));
    EXPECT_EQ(m_recorder.steps,
              (QStringList{"stopDispatch", "stopSchoolWatcher", "cancelSchoolMonitor", "exitApp"}));
    EXPECT_EQ(sentAtExit, 1u);
    // Asked again, nothing runs twice.
    m_delegate->quitAction()->trigger();
    testsupport::runEventLoopFor(100);
    EXPECT_EQ(m_recorder.steps.count(QStringLiteral("exitApp")), 1);
}

// The end of the desktop session arrives as a Quit event: it goes through the same steps
// instead of ending the loop at once.
TEST_F(AppWindows, TheSessionsQuitEventGoesThroughTheQuitSteps) {
    m_recorder.steps.clear();
    qApp->installEventFilter(m_delegate.get());
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    qApp->removeEventFilter(m_delegate.get());
    ASSERT_TRUE(waitUntil([&] { return m_recorder.steps.contains(QStringLiteral("exitApp")); }));
    EXPECT_EQ(m_recorder.steps,
              (QStringList{"stopDispatch", "stopSchoolWatcher", "cancelSchoolMonitor", "exitApp"}));
}

// True once the event loop has turned `turns` times after this call: work that was posted
// before it and goes on one piece per turn has had that many pieces.
bool afterTurnsOfTheLoop(int turns) {
    auto left = std::make_shared<int>(turns);
    auto hop = std::make_shared<std::function<void()>>();
    *hop = [left, weakHop = std::weak_ptr<std::function<void()>>(hop)] {
        if (--*left > 0) {
            if (auto next = weakHop.lock()) QTimer::singleShot(0, *next);
        }
    };
    QTimer::singleShot(0, *hop);
    return waitUntil([&] { return *left <= 0; });
}

// Once the quit has told the phone and the service "offline", nothing listens again: not an
// overlay launch (a check that ends, the tray, the phone), not the Dispatch window.
TEST_F(AppWindows, NothingStartsDispatchOnceTheQuitHasBegun) {
    QPromise<void> endFirstStep;
    endFirstStep.start();
    auto firstStepEnded = std::make_shared<bool>(false);
    m_recorder.stopDispatchWork = [&endFirstStep, firstStepEnded]() -> QCoro::Task<void> {
        const std::shared_ptr<bool> ended = firstStepEnded;
        co_await endFirstStep.future();
        *ended = true;
    };
    QSignalSpy launched(m_delegate.get(), &AppDelegate::overlayLaunched);
    m_recorder.steps.clear();
    m_delegate->requestQuit();
    ASSERT_EQ(m_recorder.steps, QStringList{"stopDispatch"});

    m_delegate->showOverlayAction()->trigger();
    emit DispatchModeService::shared().overlayLaunchRequested();
    m_delegate->showDispatchAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 2; }));
    endFirstStep.finish();
    ASSERT_TRUE(waitUntil([&] { return m_recorder.steps.contains(QStringLiteral("exitApp")); }));
    ASSERT_TRUE(afterTurnsOfTheLoop(30));
    EXPECT_EQ(m_recorder.steps.count(QStringLiteral("startDispatch")), 0) << m_recorder.steps.join(u' ').toStdString();
}

struct QuitDuringStartCase {
    const char* name;
    bool waitForTheWindow;  // else the fallback fires at once
    std::chrono::milliseconds firstWindowLimit;
};

// Quit right after the launch, before the shell window is on screen: the work that waited for
// the window (the web page, the school watcher, the runtime install) does not start while the
// quit steps run, neither when the window comes on screen nor when the fallback fires.
class AppQuitDuringStart : public ::testing::TestWithParam<QuitDuringStartCase> {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    }
    static void TearDownTestSuite() { testsupport::x11::stopStartedWindowManager(); }
};

TEST_P(AppQuitDuringStart, TheWorkThatWaitedForTheWindowNeverStarts) {
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), QStringLiteral("https://127.0.0.1:2"));
    Recorder recorder;
    // The first quit step lasts until the test ends it.
    QPromise<void> endFirstStep;
    endFirstStep.start();
    // Shared: a test that fails early leaves the step to end after it.
    auto firstStepEnded = std::make_shared<bool>(false);
    recorder.stopDispatchWork = [&endFirstStep, firstStepEnded]() -> QCoro::Task<void> {
        const std::shared_ptr<bool> ended = firstStepEnded;
        co_await endFirstStep.future();
        *ended = true;
    };
    AppDelegate::Collaborators c = recorder.collaborators();
    // Deferred as the live ones are.
    const auto deferred = [&recorder](const char* name) {
        return [&recorder, name] {
            recorder.delegate->afterFirstWindow(
                [&recorder, name] { recorder.steps << QString::fromLatin1(name); });
        };
    };
    c.ensureRuntimeInstalled = deferred("runtimeInstallStarted");
    c.startSchoolWatcher = deferred("schoolWatcherStarted");
    c.firstWindowLimit = GetParam().firstWindowLimit;
    auto delegate = std::make_unique<AppDelegate>(c);
    recorder.delegate = delegate.get();

    delegate->applicationDidFinishLaunching();
    delegate->requestQuit();
    ASSERT_TRUE(recorder.steps.contains(QStringLiteral("stopDispatch")));
    QWindow* shell = delegate->shellWindow()->windowHandle();
    if (GetParam().waitForTheWindow) {
        ASSERT_TRUE(waitUntil([&] { return shell->isExposed(); }));
    }
    // Far more turns than the queued work would need.
    ASSERT_TRUE(afterTurnsOfTheLoop(30));
    const auto nothingStarted = [&] {
        EXPECT_FALSE(recorder.steps.contains(QStringLiteral("runtimeInstallStarted")))
            << recorder.steps.join(u' ').toStdString();
        EXPECT_FALSE(recorder.steps.contains(QStringLiteral("schoolWatcherStarted")))
            << recorder.steps.join(u' ').toStdString();
        EXPECT_EQ(delegate->shellWindow()->findChild<QWidget*>(QStringLiteral("shellWebView")), nullptr)
            << "the web page was made";
    };
    nothingStarted();

    endFirstStep.finish();
    ASSERT_TRUE(
        waitUntil([&] { return *firstStepEnded && recorder.steps.contains(QStringLiteral("exitApp")); }));
    ASSERT_TRUE(afterTurnsOfTheLoop(30));
    nothingStarted();
    delegate.reset();
    common::UserDefaults::remove(QStringLiteral("ShellBaseURLOverride"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppQuitDuringStart,
    ::testing::Values(QuitDuringStartCase{"windowOnScreen", true, std::chrono::minutes(10)},
                      QuitDuringStartCase{"fallbackFires", false, std::chrono::milliseconds(0)}),
    testsupport::CaseName());

}  // namespace
