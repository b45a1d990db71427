#pragma once

#include "app/KeyableOverlayWindow.h"
#include "app/QuitSteps.h"

#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppSettings;
class DispatchModeService;
class FeedbackEngine;
class QAction;
class QMenuBar;

namespace platform {
class DesktopEvents;
}

// The composition root: it brings the app up in a fixed order, owns the three windows for the
// whole run, moves them around for the other subsystems, and shuts the services down at quit.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The calls the launch and the shutdown make into other subsystems. Tests replace them to
    // record the order; `live()` makes the real ones.
    struct Collaborators {
        std::function<void()> migrateKeyStore;
        std::function<void()> installBrowserBridge;
        std::function<void()> registerLoginItem;
        std::function<void()> ensureRuntimeInstalled;
        std::function<void()> startSchoolWatcher;
        std::function<void()> startSchoolNotifications;
        // Removes, off the UI thread, what earlier runs that ended mid-work left of the school
        // documents (conversion folders, staging folders and files of the store).
        std::function<void()> removeLeftovers;
        std::function<void()> startEngine;
        std::function<void()> startDispatch;
        // Quit steps (see QuitSteps): awaited in this order, all within its time limit.
        std::function<QCoro::Task<void>()> stopDispatch;
        // Returns once the school watcher's tokens are revoked, or after 2 s.
        std::function<QCoro::Task<void>()> stopSchoolWatcher;
        std::function<void()> cancelSchoolMonitor;
        // Ends the event loop once the quit steps are done.
        std::function<void()> exitApp;
        // Copies the web view's session into the key store before the overlay opens.
        std::function<QCoro::Task<void>()> syncWebSession;
        // How long the launch's later work waits for the shell window to be reported on screen.
        std::chrono::milliseconds firstWindowLimit{3000};

        static Collaborators live();
    };

    explicit AppDelegate(Collaborators collaborators = Collaborators::live());
    ~AppDelegate() override;

    // The running delegate; null before launch and after it is gone.
    static AppDelegate* shared();

    void applicationDidFinishLaunching();
    // The termination steps; runs once, however many ways the app is asked to quit.
    QCoro::Task<void> applicationWillTerminate();
    // Every way of quitting comes here (the Quit action, a termination signal, the session's
    // end): the quit steps run while the event loop still turns, then the loop ends.
    void requestQuit();
    // The ordered, bounded steps run at quit; subsystems add theirs at start-up.
    [[nodiscard]] QuitSteps& quitSteps() { return *m_quitSteps; }

    // Installed on the application: a Quit event (the session manager's end of the session,
    // QCoreApplication::quit()) goes through requestQuit() instead of ending the loop at once.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Work of a launch step that does not draw the first window: it runs once the shell window
    // is on screen, one piece per turn of the event loop, in the order it was handed in (at
    // once, in order, when that has happened already). Work the user waits on (the web page)
    // goes ahead of what is queued. Once the quit steps have begun, none of it starts any more.
    enum class FirstWindowTurn { inOrder, ahead };
    void afterFirstWindow(std::function<void()> work, FirstWindowTurn turn = FirstWindowTurn::inOrder);

    // The one feedback engine of the run, made on first use.
    FeedbackEngine& engine();
    // Copies the web view's session into the key store (before checks and overlay launches).
    QCoro::Task<void> syncWebSession();

    void launchOverlay();
    void showOverlay();
    void hideOverlay();
    void showShell();
    void showDispatch();
    // Applies the demo-recording setting to the overlay's visibility in our own captures.
    void updateOverlayCaptureVisibility();

    // A request from a second start of the app: "show", or a link to open.
    void handleInstanceMessage(const QString& message);
    // orvanta:// links handed to the app, one after the other in the given order.
    void openURLs(const QStringList& links);
    // One orvanta:// link as given: "overlay", "open" or "auth"; anything else is ignored.
    void handleAuthCallback(const QString& link);
    // A tapped local notification, with the user info it was posted with.
    void handleNotificationResponse(const QVariantMap& userInfo);
    // Routes the taps on the desktop's notifications here; part of the launch.
    void observeNotifications();

    [[nodiscard]] QMainWindow* shellWindow() const { return m_shellWindow; }
    [[nodiscard]] QMainWindow* dashboardWindow() const { return m_dashboardWindow; }
    [[nodiscard]] KeyableOverlayWindow* overlayWindow() const { return m_overlayWindow; }
    [[nodiscard]] QAction* quitAction() const { return m_quitAction; }
    [[nodiscard]] QAction* showShellAction() const { return m_showShellAction; }
    [[nodiscard]] QAction* showDispatchAction() const { return m_showDispatchAction; }
    [[nodiscard]] QAction* showOverlayAction() const { return m_showOverlayAction; }

signals:
    // The overlay launch has finished all of its steps.
    void overlayLaunched();

private:
    void connectServices();
    void applyLimeDockTile();
    void registerLaunchAtLoginIfNeeded();
    void setupMenu();
    QMenuBar* makeMenuBar(QWidget* window);
    void setupDashboardWindow();
    void setupOverlayWindow();
    void setupShellWindow();
    void focusOverlay();
    QCoro::Task<void> runOverlayLaunch();
    void startDispatch();
    void reassertOverlay();
    void onApplicationStateChanged(Qt::ApplicationState state);
    void firstWindowShown();
    void runNextAfterFirstWindow();

    Collaborators m_collaborators;
    AppSettings& m_settings;
    DispatchModeService& m_dispatch;

    QPointer<QMainWindow> m_dashboardWindow;
    QPointer<KeyableOverlayWindow> m_overlayWindow;
    QPointer<QMainWindow> m_shellWindow;
    std::unique_ptr<platform::DesktopEvents> m_desktopEvents;
    std::unique_ptr<FeedbackEngine> m_engine;

    QList<QAction*> m_applicationActions;
    QList<QAction*> m_editActions;
    QList<QAction*> m_windowActions;
    QAction* m_quitAction = nullptr;
    QAction* m_showShellAction = nullptr;
    QAction* m_showDispatchAction = nullptr;
    QAction* m_showOverlayAction = nullptr;
    QuitSteps* m_quitSteps = nullptr;
    bool m_quitRequested = false;
    bool m_firstWindowShown = false;
    std::vector<std::function<void()>> m_afterFirstWindow;
};
