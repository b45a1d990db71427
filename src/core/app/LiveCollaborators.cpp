#include "app/LiveCollaborators.h"

#include "app/AppDelegate.h"
#include "app/ProbeTrace.h"
#include "appcore/KeyStore.h"
#include "dispatch/DispatchModeService.h"
#include "overlay/AccessibilityTextExtractor.h"
#include "overlay/DocumentBody.h"
#include "overlay/HotkeyMonitor.h"
#include "overlay/LLMClient.h"
#include "overlay/OCR.h"
#include "overlay/ScreenCapture.h"
#include "overlay/TipSpeaker.h"
#include "platform/Services.h"
#include "platform/TextRecognizer.h"
#include "platform/WindowSystem.h"
#include "school/SchoolWatcherService.h"

#include <QCoreApplication>

namespace {

// A step of a check, marked for the key probe when it ends.
template <typename T>
QCoro::Task<T> marked(QCoro::Task<T> step, const char* name) {
    T result = co_await std::move(step);
    ProbeTrace::mark(name);
    co_return result;
}

QCoro::Task<void> marked(QCoro::Task<void> step, const char* name) {
    co_await std::move(step);
    ProbeTrace::mark(name);
}

}  // namespace

FeedbackEngine::Collaborators liveFeedbackCollaborators(AppDelegate* root) {
    const QPointer<AppDelegate> delegate(root);
    FeedbackEngine::Collaborators c;
    c.startHotkey = [delegate](QObject* owner, std::function<void()> onTrigger) {
        auto* monitor = owner->findChild<HotkeyMonitor*>(QString(), Qt::FindDirectChildrenOnly);
        if (!monitor) monitor = new HotkeyMonitor(owner);
        monitor->onTrigger = [onTrigger = std::move(onTrigger)] {
            ProbeTrace::mark("check: hot key");
            onTrigger();
        };
        monitor->start();
        // Warm engines make the first check as quick as the later ones; they warm up once the
        // app's first window is on screen, not while it is being drawn.
        const auto prepare = [] { platform::Services::instance().textRecognizer().prepare(); };
        if (delegate) {
            delegate->afterFirstWindow(prepare);
        } else {
            prepare();
        }
    };
    // X11 asks no permission to read other windows.
    c.accessibilityTrusted = [] { return true; };
    c.frontmostApp = [] { return platform::Services::instance().windowSystem().frontmostApplication(); };
    c.ownPid = [] { return QCoreApplication::applicationPid(); };
    c.isRunning = [](const RunningApp& app) {
        platform::WindowSystem& windows = platform::Services::instance().windowSystem();
        if (app.pid) return windows.isProcessRunning(*app.pid);
        // X may give a closed window's id to a new one: the class must still be the same.
        const std::optional<platform::WindowInfo> window = windows.openWindow(app.windowId);
        return window && window->windowClass == app.localizedName;
    };
    c.observeActivation = [](QObject* context, std::function<void(const RunningApp&)> handler) {
        QObject::connect(&platform::Services::instance().windowSystem(),
                         &platform::WindowSystem::applicationActivated, context, std::move(handler));
    };
    // Not coroutines: what they need of the delegate is read before the first suspension.
    c.capture = [delegate](bool preferDisplay, std::optional<qint64> pid,
                           std::optional<quint32> windowId) -> QCoro::Task<std::optional<QImage>> {
        ProbeTrace::mark("check: capture began");
        const bool overlayMayShow =
            delegate && delegate->overlayWindow() && delegate->overlayWindow()->isCaptureVisible();
        return marked(ScreenCapture::capture(preferDisplay, pid,
                                             overlayMayShow ? ScreenCapture::OwnWindows::shown
                                                            : ScreenCapture::OwnWindows::hidden,
                                             windowId),
                      "check: captured");
    };
    c.followWindow = [](std::optional<quint32> windowId) {
        platform::Services::instance().screenGrabber().followWindow(windowId);
    };
    c.isLikelyBlank = [](const QImage& image) { return ScreenCapture::isLikelyBlank(image); };
    // Block by block, so a panel beside the essay cannot split its run of prose.
    c.recognizeText = [](QImage image) {
        ProbeTrace::mark("check: recognition began");
        return marked(OCR::recognizeTextByColumn(std::move(image)), "check: recognized");
    };
    c.cleanText = [](const QString& text) { return DocumentBody::clean(text); };
    c.looksLikeProse = [](const QString& text) { return AccessibilityTextExtractor::looksLikeProse(text); };
    c.isBrowser = [](const std::optional<RunningApp>& app) { return DocumentBody::isBrowser(app); };
    c.prepareRequest = [] { LLMClient::warmConnection(); };
    c.syncWebSession = [delegate]() -> QCoro::Task<void> {
        if (delegate) return marked(delegate->syncWebSession(), "check: session synced");
        return []() -> QCoro::Task<void> { co_return; }();
    };
    // The key store's copy in memory, kept true by its writers and by the web view's cookie
    // changes: no keyring round trip on a check.
    c.loadSessionToken = [] { return KeyStore::sessionToken(); };
    c.launchOverlay = [delegate] {
        if (delegate) delegate->launchOverlay();
    };
    c.resetSpeech = [] { TipSpeaker::shared().reset(); };
    c.speak = [](const QString& text, const QString& voice, int rate) {
        TipSpeaker::shared().speak(text, voice, rate);
    };
    c.isSystemAudioSilent = [] { return TipSpeaker::shared().isSystemAudioSilent(); };
    c.publishEvent = [](const QString& title, const QString& detail) {
        DispatchModeService::shared().publishEvent(title, detail);
    };
    return c;
}

SchoolConnectionActions liveSchoolConnectionActions() {
    SchoolConnectionActions actions;
    actions.openDiscovery = [](SchoolConnectionActions::DiscoveryEnd done) {
        SchoolWatcherService::shared().openDiscovery(
            [done = std::move(done)](std::optional<SchoolPlatformConnection> connection) {
                done(std::move(connection), SchoolWatcherService::shared().lastDiscoveryFailure());
            });
    };
    actions.openReconnect = [](auto done) { SchoolWatcherService::shared().openReconnect(std::move(done)); };
    actions.openLearning = [] { SchoolWatcherService::shared().openLearning(); };
    actions.disconnect = [] { return SchoolWatcherService::shared().disconnectSchool(); };
    actions.watcher = &SchoolWatcherService::shared();
    return actions;
}
