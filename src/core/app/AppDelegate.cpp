#include "app/AppDelegate.h"

#include "app/KeyableOverlayWindow.h"
#include "app/LiveCollaborators.h"
#include "app/ShellController.h"
#include "app/ShellView.h"
#include "app/ShellWindowPlacement.h"
#include "app/ProbeTrace.h"
#include "appcore/AppIdentity.h"
#include "appcore/AppNotifications.h"
#include "appcore/AppSettings.h"
#include "appcore/KeyStore.h"
#include "brand/BrandTheme.h"
#include "common/Resources.h"
#include "dispatch/DispatchModePanel.h"
#include "dispatch/DispatchModeService.h"
#include "overlay/FeedbackEngine.h"
#include "overlay/LLMClient.h"
#include "overlay/OverlayView.h"
#include "overlay/UsageStore.h"
#include "platform/DesktopEvents.h"
#include "platform/LoginItem.h"
#include "platform/WindowHints.h"
#include "school/BlockingWork.h"
#include "school/LibreOffice.h"
#include "school/NativeMacSchoolNotifications.h"
#include "school/SchoolBrowserBridgeInstaller.h"
#include "school/SchoolDocStore.h"
#include "school/SchoolWatcherService.h"
#include "school/WatcherRuntimeInstaller.h"
#include "tools/NativeAudioRecorder.h"

#include <qcorotask.h>
#include <qcorotimer.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <optional>

namespace {

QPointer<AppDelegate> sharedDelegate;

}  // namespace

namespace {

// The steps that do not draw the first window return at once; their work follows it.
void deferUntilFirstWindow(std::function<void()> work) {
    if (AppDelegate* delegate = AppDelegate::shared()) {
        delegate->afterFirstWindow(std::move(work));
    } else {
        work();
    }
}

}  // namespace

AppDelegate::Collaborators AppDelegate::Collaborators::live() {
    Collaborators c;
    // Leftovers of an earlier run: the legacy key file, and recordings that were never sent.
    c.migrateKeyStore = [] {
        deferUntilFirstWindow([] {
            KeyStore::migrateOnce();
            NativeAudioRecorder::sweepLeftoverRecordings();
        });
    };
    c.installBrowserBridge = [] {
        deferUntilFirstWindow([] { SchoolBrowserBridgeInstaller::installIfPossible(); });
    };
    c.registerLoginItem = [] {
        deferUntilFirstWindow([] {
            const platform::LoginItem item(QString::fromLatin1(AppIdentity::appId),
                                           QString::fromLatin1(AppIdentity::displayName),
                                           QCoreApplication::applicationFilePath());
            if (!item.isRegistered()) (void)item.registerItem();  // a failure waits for the next launch
        });
    };
    c.ensureRuntimeInstalled = [] {
        deferUntilFirstWindow([] { WatcherRuntimeInstaller::shared().ensureInstalled(); });
    };
    c.startSchoolWatcher = [] {
        deferUntilFirstWindow([] { SchoolWatcherService::shared().startIfAuthenticated(); });
    };
    c.startSchoolNotifications = [] {
        deferUntilFirstWindow([] { NativeMacSchoolNotifications::startIfEnabled(); });
    };
    c.removeLeftovers = [] {
        BlockingWork::pool().start([] {
            LibreOffice::removeLeftovers();
            SchoolDocStore::removeLeftovers();
        });
    };
    c.startEngine = [] {
        // The hot key and the tracking start with the window; the recogniser warms up after it.
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->engine().start();
    };
    c.startDispatch = [] { DispatchModeService::shared().start(); };
    c.stopDispatch = [] { return DispatchModeService::shared().stop(); };
    c.stopSchoolWatcher = [] { return SchoolWatcherService::shared().stop(); };
    c.cancelSchoolMonitor = [] { NativeMacSchoolNotifications::cancelMonitor(); };
    c.exitApp = [] { QCoreApplication::exit(0); };
    c.syncWebSession = []() -> QCoro::Task<void> {
        if (ShellController* shell = ShellController::shared()) shell->syncWebsiteSessionIntoKeyStore();
        co_return;
    };
    return c;
}

AppDelegate::AppDelegate(Collaborators collaborators)
    : m_collaborators(std::move(collaborators)),
      m_settings(AppSettings::shared()),
      m_dispatch(DispatchModeService::shared()),
      m_quitSteps(new QuitSteps(this)) {
    // The phone and the service learn of the quit before the school watcher goes.
    m_quitSteps->add(QStringLiteral("stopDispatch"), [this] { return m_collaborators.stopDispatch(); });
    m_quitSteps->add(QStringLiteral("stopSchoolWatcher"),
                     [this] { return m_collaborators.stopSchoolWatcher(); });
    m_quitSteps->add(QStringLiteral("cancelSchoolMonitor"), [this]() -> QCoro::Task<void> {
        m_collaborators.cancelSchoolMonitor();
        co_return;
    });
}

AppDelegate::~AppDelegate() {
    delete m_shellWindow;
    delete m_overlayWindow;
    delete m_dashboardWindow;
}

FeedbackEngine& AppDelegate::engine() {
    if (!m_engine)
        m_engine = std::make_unique<FeedbackEngine>(m_settings, UsageStore::shared(),
                                                    liveFeedbackCollaborators(this));
    return *m_engine;
}

QCoro::Task<void> AppDelegate::syncWebSession() {
    return m_collaborators.syncWebSession();
}

AppDelegate* AppDelegate::shared() {
    return sharedDelegate.data();
}

void AppDelegate::applicationDidFinishLaunching() {
    ProbeTrace::mark("launch");
    sharedDelegate = this;
    // The desktop's notification service is asked for only once the window is up.
    afterFirstWindow([this] { observeNotifications(); });
    applyLimeDockTile();
    m_collaborators.migrateKeyStore();
    m_collaborators.installBrowserBridge();
    registerLaunchAtLoginIfNeeded();
    m_collaborators.ensureRuntimeInstalled();
    m_collaborators.startSchoolWatcher();
    m_collaborators.startSchoolNotifications();
    if (m_collaborators.removeLeftovers) m_collaborators.removeLeftovers();
    ProbeTrace::mark("launch steps");
    setupMenu();
    setupDashboardWindow();
    setupOverlayWindow();
    ProbeTrace::mark("dashboard and overlay windows");
    setupShellWindow();
    ProbeTrace::mark("shell window");
    connectServices();
    m_collaborators.startEngine();
    ProbeTrace::mark("engine");

    m_dashboardWindow->hide();
    m_overlayWindow->hide();
    showShell();
    ProbeTrace::mark("shell shown");
    if (QWindow* handle = m_shellWindow->windowHandle()) handle->installEventFilter(this);
    // Without a window system that reports the window on screen, the work waits no longer.
    QTimer::singleShot(m_collaborators.firstWindowLimit, this, &AppDelegate::firstWindowShown);
}

void AppDelegate::connectServices() {
    // What the services and the windows below report and the app must act on; none of them
    // calls up itself. Nothing reports before the windows exist: the launch has not let the
    // event loop turn yet.
    connect(&m_settings, &AppSettings::demoRecordingModeEnabledChanged, this,
            &AppDelegate::updateOverlayCaptureVisibility);
    connect(&m_dispatch, &DispatchModeService::overlayLaunchRequested, this, &AppDelegate::launchOverlay);
    connect(&m_dispatch, &DispatchModeService::overlayHideRequested, this, &AppDelegate::hideOverlay);
    WatcherRuntimeInstaller& runtime = WatcherRuntimeInstaller::shared();
    connect(&runtime, &WatcherRuntimeInstaller::installed, this,
            [] { SchoolWatcherService::shared().startIfAuthenticated(); });
    connect(&runtime, &WatcherRuntimeInstaller::stateChanged, this, [] {
        if (ShellController* shell = ShellController::shared()) shell->emitSchoolRuntimeStatus();
    });
    if (auto* shell = qobject_cast<ShellView*>(m_shellWindow->centralWidget())) {
        // The web page comes after the first window, ahead of the other work waiting for it.
        shell->setWebContentDeferral([this](std::function<void()> work) {
            afterFirstWindow(std::move(work), FirstWindowTurn::ahead);
        });
        connect(shell, &ShellView::overlayRequested, this, &AppDelegate::launchOverlay);
        connect(shell, &ShellView::dispatchRequested, this, &AppDelegate::showDispatch);
    }
}

QCoro::Task<void> AppDelegate::applicationWillTerminate() {
    // The work that waited for the first window (the web page, the school watcher, the runtime
    // install) would only start now to be cut off by the quit.
    m_afterFirstWindow.clear();
    return m_quitSteps->run();
}

void AppDelegate::requestQuit() {
    if (m_quitRequested) return;
    m_quitRequested = true;
    [](QPointer<AppDelegate> self) -> QCoro::Task<void> {
        co_await self->applicationWillTerminate();
        if (self && self->m_collaborators.exitApp) self->m_collaborators.exitApp();
    }(QPointer<AppDelegate>(this));
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && m_shellWindow && watched == m_shellWindow->windowHandle() &&
        m_shellWindow->windowHandle()->isExposed()) {
        // After the window's own handling of the event, which paints its first frame.
        QTimer::singleShot(0, this, &AppDelegate::firstWindowShown);
        return false;
    }
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && !m_quitSteps->hasRun()) {
        event->ignore();
        requestQuit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::applyLimeDockTile() {
    const QPixmap image(common::Resources::path(QStringLiteral("icons/AppIconDock.png")));
    if (image.isNull()) return;  // the standard icon stays
    QApplication::setWindowIcon(QIcon(image));
}

void AppDelegate::registerLaunchAtLoginIfNeeded() {
    m_collaborators.registerLoginItem();
}

void AppDelegate::setupDashboardWindow() {
    auto* window = new QMainWindow();
    window->setObjectName(QStringLiteral("dashboardWindow"));
    window->setWindowTitle(QString());
    window->setMinimumSize(360, 620);
    window->resize(405, 720);
    Brand::fillBackground(window, Brand::ground);
    window->setMenuBar(makeMenuBar(window));
    window->setCentralWidget(new QWidget(window));
    window->winId();
    platform::setWindowClass(window, QString::fromLatin1(AppIdentity::appId));
    platform::keepExactWindowTitle(window);
    m_dashboardWindow = window;
}

void AppDelegate::setupOverlayWindow() {
    auto* panel = new KeyableOverlayWindow();
    auto* view = new OverlayView(m_settings, engine());
    connect(view, &OverlayView::closeRequested, this, &AppDelegate::hideOverlay);
    panel->setContent(view);
    panel->setGeometry(560, 140, KeyableOverlayWindow::defaultWidth, KeyableOverlayWindow::defaultHeight);
    panel->addActions({m_quitAction, m_showShellAction, m_showDispatchAction, m_showOverlayAction});
    connect(panel, &KeyableOverlayWindow::becameKey, &AppNotifications::center(),
            &AppNotifications::overlayDidBecomeKey);
    m_overlayWindow = panel;
    updateOverlayCaptureVisibility();

    // Workspace switches and other apps coming forward must not bury the panel.
    m_desktopEvents = std::make_unique<platform::DesktopEvents>();
    QPointer<AppDelegate> self(this);
    const auto reassert = [self] {
        QTimer::singleShot(0, self.data(), [self] {
            if (self) self->reassertOverlay();
        });
    };
    connect(m_desktopEvents.get(), &platform::DesktopEvents::activeWorkspaceChanged, this, reassert);
    connect(m_desktopEvents.get(), &platform::DesktopEvents::activeWindowChanged, this, reassert);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &AppDelegate::onApplicationStateChanged);
}

void AppDelegate::setupShellWindow() {
    auto* window = new QMainWindow();
    window->setObjectName(QStringLiteral("shellWindow"));
    window->setWindowTitle(QStringLiteral("Orvanta"));
    window->setMinimumSize(ShellWindowPlacement::minimumSize);
    // A small screen (1366 × 768 with a panel) gets a window within it, not one that runs off it.
    ShellWindowPlacement::placeFirstWindow(window);
    Brand::fillBackground(window, Brand::ground);
    window->setWindowOpacity(0.96);
    window->setMenuBar(makeMenuBar(window));
    window->setCentralWidget(new ShellView(window));
    window->winId();
    platform::keepWindowClass(window, QString::fromLatin1(AppIdentity::appId));
    m_shellWindow = window;
}

void AppDelegate::updateOverlayCaptureVisibility() {
    if (m_overlayWindow) m_overlayWindow->setCaptureVisible(m_settings.demoRecordingModeEnabled());
}

void AppDelegate::reassertOverlay() {
    if (!m_overlayWindow || !m_overlayWindow->isVisible()) return;
    updateOverlayCaptureVisibility();
    m_overlayWindow->reapplyHints();
    m_overlayWindow->raise();
}

void AppDelegate::onApplicationStateChanged(Qt::ApplicationState state) {
    // X11 asks no permission to read other windows, so the trust check always passes.
    if (state == Qt::ApplicationActive) engine().setAccessibilityTrusted(true);
    reassertOverlay();
}

void AppDelegate::focusOverlay() {
    if (!m_overlayWindow) return;
    updateOverlayCaptureVisibility();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const int x = area.x() + area.width() - KeyableOverlayWindow::defaultWidth - 28;
        const int y = area.y() + area.height() / 2 - KeyableOverlayWindow::defaultHeight / 2;
        m_overlayWindow->setGeometry(x, y, KeyableOverlayWindow::defaultWidth,
                                     KeyableOverlayWindow::defaultHeight);
    }
    m_overlayWindow->orderFront();
    platform::activateWindow(m_overlayWindow);
    m_dispatch.setScrivaneVisible(true);
    // A check from the overlay finds its connection to the service open.
    LLMClient::warmConnection();
}

void AppDelegate::launchOverlay() {
    // Callers get control back at once; the steps follow on the event loop.
    runOverlayLaunch();
}

QCoro::Task<void> AppDelegate::runOverlayLaunch() {
    QPointer<AppDelegate> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));  // callers get control back first
    if (!self) co_return;
    co_await m_collaborators.syncWebSession();
    if (!self) co_return;
    if (m_dashboardWindow) m_dashboardWindow->hide();
    startDispatch();
    focusOverlay();
    emit overlayLaunched();
}

void AppDelegate::showOverlay() {
    launchOverlay();
}

void AppDelegate::hideOverlay() {
    if (m_overlayWindow) m_overlayWindow->hide();
    m_dispatch.setScrivaneVisible(false);
}

void AppDelegate::showShell() {
    if (!m_shellWindow) return;
    if (m_shellWindow->isMinimized()) m_shellWindow->showNormal();
    m_shellWindow->show();
    platform::activateWindow(m_shellWindow);
}

void AppDelegate::startDispatch() {
    // The quit has told the phone and the service "offline": listening again would reopen the
    // port and report "online" after it.
    if (m_quitSteps->hasRun()) return;
    m_collaborators.startDispatch();
}

void AppDelegate::showDispatch() {
    if (!m_dashboardWindow) return;
    startDispatch();
    // Every call builds a fresh panel; the old one goes with setCentralWidget.
    m_dashboardWindow->setCentralWidget(new DispatchModePanel(m_dispatch, m_dashboardWindow));
    m_dashboardWindow->setWindowTitle(QStringLiteral("Dispatch"));
    m_dashboardWindow->show();
    platform::activateWindow(m_dashboardWindow);
}
