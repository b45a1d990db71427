#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineLoadingInfo>

#include <optional>

// The decisions of the shell's web view, as plain values: the web page glue asks, then carries
// out the answer. Nothing here touches a window, the web view or the app.

// One navigation the web view is about to make.
struct ShellNavigationAction {
    QUrl url;                      // the request's URL; empty when it has none
    bool targetsMainFrame = true;  // false for navigations of a sub-frame
    bool isDownload = false;       // the link asked to be downloaded
};

struct ShellNavigationDecision {
    enum class Verdict { allow, cancel, download };
    enum class Effect {
        none,
        // ShellController::load(path), after answering.
        loadPath,
        // AppDelegate::showDispatch(), before answering.
        showDispatch,
        // The app delegate's overlay launch, after answering.
        launchOverlay,
        // Hand `url` to the desktop (its default browser or the scheme's handler), before answering.
        openExternally,
        // Set ShellController's awaitingOAuthCallback, then hand `url` to the default browser,
        // before answering.
        startSignIn,
    };

    Verdict verdict = Verdict::allow;
    Effect effect = Effect::none;
    QString path;  // loadPath
    QUrl url;      // openExternally, startSignIn

    // The app's own work must not run inside the engine's navigation callback.
    [[nodiscard]] bool runsAfterAnswer() const {
        return effect == Effect::loadPath || effect == Effect::launchOverlay;
    }
    bool operator==(const ShellNavigationDecision&) const = default;
};

// What to do with a window the page asks to open.
struct ShellPopupDecision {
    // drop: no window, nothing handed anywhere.
    enum class Kind { openWindow, openExternally, drop };
    Kind kind = Kind::openWindow;
    QUrl url;  // openExternally
    bool operator==(const ShellPopupDecision&) const = default;
};

enum class ShellMediaRequest { microphone, camera, cameraAndMicrophone, other };

// The flags the shell view shows its offline notice from.
struct ShellLoadState {
    bool isLoading = false;
    bool isOffline = false;
    bool operator==(const ShellLoadState&) const = default;
};

enum class ShellLoadEvent {
    started,   // a main-frame navigation began
    finished,  // it finished (an HTTP error page counts: the service answered)
    stopped,   // it was cancelled or aborted: by the policy, the user, a newer load or a download
    failed,    // the service could not be reached
};

namespace ShellNavigationPolicy {

// Allow, cancel or download, and the one thing to do besides.
[[nodiscard]] ShellNavigationDecision decideAction(const ShellNavigationAction& action);

// `contentDisposition` is the header of an HTTP response (none for other responses).
[[nodiscard]] ShellNavigationDecision::Verdict decideResponse(
    const std::optional<QString>& contentDisposition, bool canShowMimeType);

// `userInitiated`: the page asked in answer to a click or a key. Without one, only the
// service's own pages open.
[[nodiscard]] ShellPopupDecision decidePopup(const QUrl& url, bool userInitiated);

[[nodiscard]] bool grantsMedia(const QUrl& securityOrigin, ShellMediaRequest request);

// The sign-in start moved to the public website, marked as coming from the desktop app.
[[nodiscard]] std::optional<QUrl> nativeSignInURL(const QUrl& startURL);

// Schemes the web view shows itself (never file:, which would open this computer's files to
// the page).
[[nodiscard]] bool viewCanShowScheme(const QString& scheme);
// The schemes web content may hand to the desktop: mailto: and tel:. Never the app's own
// orvanta:, file: or a scheme some other program registered.
[[nodiscard]] bool mayLeaveForDesktop(const QString& scheme);

[[nodiscard]] ShellLoadEvent loadEventFor(QWebEngineLoadingInfo::LoadStatus status,
                                          QWebEngineLoadingInfo::ErrorDomain domain, int errorCode);
[[nodiscard]] ShellLoadState nextLoadState(ShellLoadState state, ShellLoadEvent event);

}  // namespace ShellNavigationPolicy
