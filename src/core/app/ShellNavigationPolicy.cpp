/*
 * Turns navigations, responses, pop-ups, media requests and load results into plain decision
 * values, without carrying any of them out. A navigation is sorted by scheme first, then by frame,
 * then by host; main-frame pages on internal hosts go on to path rules that may swap the load for
 * a native screen, the overlay or a browser sign-in. Pop-ups and media use the narrower trusted
 * hosts instead. Load results become events, which are folded one at a time into a state the
 * caller keeps.
 */
#include "app/ShellNavigationPolicy.h"

#include "app/NativeRoutes.h"
#include "app/ShellHosts.h"
#include "appcore/BuiltIn.h"

#include <QUrlQuery>

namespace ShellNavigationPolicy {

namespace {

using Decision = ShellNavigationDecision;
using Verdict = ShellNavigationDecision::Verdict;
using Effect = ShellNavigationDecision::Effect;

// Chromium's net::ERR_ABORTED: the load was cancelled, replaced or became a download.
constexpr int abortedErrorCode = -3;

// A default-built decision already means allow with no effect.
Decision allow() {
    return {};
}

// Every effect travels with a cancel: the app does something in place of the load, never besides
// it.
Decision cancel(Effect effect = Effect::none, QString path = {}, QUrl url = {}) {
    return {Verdict::cancel, effect, std::move(path), std::move(url)};
}

Decision openExternally(const QUrl& url) {
    return cancel(Effect::openExternally, {}, url);
}

bool isWebScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Engines give every http(s) URL at least the root path.
QString pathOf(const QUrl& url) {
    const QString path = url.path(QUrl::FullyDecoded);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// The added slash stops at whole segments: /support and /support/faq match, /supporters does not.
bool isPathOrBelow(const QString& path, QLatin1String root) {
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// The order matters, as the first match wins: native features, Dispatch and the overlay come
// before the sign-in and blocked-path rules, so a path that fits several gets the earliest.
Decision decideInternal(const QUrl& url) {
    const QString path = pathOf(url);
    if (NativeRoutes::isNativeStudentFeatureRoute(url)) {
        QString target = path;
        if (url.hasQuery()) target += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
        return cancel(Effect::loadPath, target);
    }
    if (NativeRoutes::isDispatchRoute(url)) return cancel(Effect::showDispatch);
    if (isPathOrBelow(path, QLatin1String("/tools/tutorlens")) ||
        path == QLatin1String("/wearables/digital")) {
        return cancel(Effect::launchOverlay);
    }
    // The start of a sign-in leaves for the browser, but its callback path falls through to the
    // rules below.
    if (path.startsWith(QLatin1String("/api/auth/oauth/")) && !path.contains(QLatin1String("/callback"))) {
        const std::optional<QUrl> signIn = nativeSignInURL(url);
        // With no usable sign-in address the load is still cancelled, with nothing in its place.
        if (!signIn) return cancel();
        return cancel(Effect::startSignIn, {}, *signIn);
    }
    if (NativeRoutes::isOAuthHost(url.host())) return allow();
    if (NativeRoutes::isBlocked(path)) {
        // A blocked root is sent to another path inside the shell; other blocked paths open in the
        // browser.
        if (path == QLatin1String("/")) return cancel(Effect::loadPath, NativeRoutes::rootIntentPath(url));
        return openExternally(url);
    }
    return allow();
}

}  // namespace

Decision decideAction(const ShellNavigationAction& action) {
    // Tested before the URL, so a download link is not held to the scheme and host rules.
    if (action.isDownload) return {Verdict::download, Effect::none, {}, {}};
    const QUrl& url = action.url;
    if (url.isEmpty()) return allow();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("orvanta") && url.host() == QLatin1String("overlay")) {
        return cancel(Effect::launchOverlay);
    }
    if (!isWebScheme(scheme) && !viewCanShowScheme(scheme)) {
        // Allowing such a navigation makes the engine hand it to the desktop itself; only a
        // page's own mail and phone links may go there.
        if (action.targetsMainFrame && mayLeaveForDesktop(scheme)) return openExternally(url);
        return cancel();
    }
    // Sub-frames may load web pages from other hosts; the host rules below are for the main frame
    // alone.
    if (!action.targetsMainFrame) return allow();
    if (!isWebScheme(scheme)) return allow();
    if (ShellHosts::isInternal(url.host())) return decideInternal(url);
    if (NativeRoutes::isOAuthHost(url.host())) return allow();
    return openExternally(url);
}

// An attachment header wins even over a type the view could show; without one, the type decides.
Verdict decideResponse(const std::optional<QString>& contentDisposition, bool canShowMimeType) {
    if (contentDisposition && contentDisposition->toLower().startsWith(QLatin1String("attachment"))) {
        return Verdict::download;
    }
    return canShowMimeType ? Verdict::allow : Verdict::download;
}

ShellPopupDecision decidePopup(const QUrl& url, bool userInitiated) {
    const ShellPopupDecision external{ShellPopupDecision::Kind::openExternally, url};
    const ShellPopupDecision drop{ShellPopupDecision::Kind::drop, {}};
    const QString scheme = url.scheme().toLower();
    if (isWebScheme(scheme) && !url.host().isEmpty()) {
        // A preview host is internal but not trusted, so its pop-ups go to the browser, and only
        // after a click or key.
        if (!ShellHosts::isTrusted(url.host())) return userInitiated ? external : drop;
        if (isPathOrBelow(pathOf(url), QLatin1String("/support"))) return external;
        return {};
    }
    // Scripts open windows without a click; anything but the service's own pages needs one.
    if (!userInitiated) return drop;
    if (url.isEmpty() || scheme.isEmpty() || viewCanShowScheme(scheme)) return {};
    // A new-window link to mailto: or tel: would otherwise open an empty window.
    return mayLeaveForDesktop(scheme) ? external : drop;
}

// A request for camera and microphone together is refused whole, not cut down to the microphone.
bool grantsMedia(const QUrl& securityOrigin, ShellMediaRequest request) {
    return request == ShellMediaRequest::microphone && ShellHosts::isTrusted(securityOrigin.host());
}

std::optional<QUrl> nativeSignInURL(const QUrl& startURL) {
    if (!startURL.isValid()) return std::nullopt;
    QUrl url = startURL;
    QUrlQuery query(startURL);
    if (!query.hasQueryItem(QStringLiteral("native"))) {
        query.addQueryItem(QStringLiteral("native"), QStringLiteral("1"));
        url.setQuery(query);
    }
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromLatin1(BuiltIn::publicWebsiteHost));
    // A development server's port means nothing on the public website.
    url.setPort(-1);
    if (!url.isValid()) return std::nullopt;
    return url;
}

bool viewCanShowScheme(const QString& scheme) {
    static const QStringList shown{
        QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("about"),
        QStringLiteral("data"), QStringLiteral("blob"),  QStringLiteral("javascript"),
    };
    return shown.contains(scheme.toLower());
}

bool mayLeaveForDesktop(const QString& scheme) {
    return scheme.compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("tel"), Qt::CaseInsensitive) == 0;
}

// The error domain is checked before the code, so an HTTP 503 counts as finished, while code -3
// outside that domain counts as stopped.
ShellLoadEvent loadEventFor(QWebEngineLoadingInfo::LoadStatus status,
                            QWebEngineLoadingInfo::ErrorDomain domain, int errorCode) {
    switch (status) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            return ShellLoadEvent::started;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            return ShellLoadEvent::finished;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            return ShellLoadEvent::stopped;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            break;
    }
    // The service answered with an error page: the page is there, the app is not offline.
    if (domain == QWebEngineLoadingInfo::HttpStatusCodeDomain) return ShellLoadEvent::finished;
    if (errorCode == abortedErrorCode) return ShellLoadEvent::stopped;
    return ShellLoadEvent::failed;
}

// Only finished clears isOffline. After a failure, a retry goes from offline to loading and
// offline, and a stopped retry ends offline again, so the notice does not flicker away before a
// page has arrived.
ShellLoadState nextLoadState(ShellLoadState state, ShellLoadEvent event) {
    switch (event) {
        case ShellLoadEvent::started:
            state.isLoading = true;
            break;
        case ShellLoadEvent::finished:
            state.isLoading = false;
            state.isOffline = false;
            break;
        case ShellLoadEvent::stopped:
            state.isLoading = false;
            break;
        case ShellLoadEvent::failed:
            state.isLoading = false;
            state.isOffline = true;
            break;
    }
    return state;
}

}  // namespace ShellNavigationPolicy
