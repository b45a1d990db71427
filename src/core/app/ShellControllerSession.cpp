// The shell's session: its copy of the profile's cookies, the page's session cookie moving into
// the key store, and a session taken over from sign-in.
#include "app/ShellController.h"

#include "app/SignedInSession.h"
#include "appcore/BuiltIn.h"
#include "appcore/KeyStore.h"
#include "appcore/ServiceBaseURL.h"
#include "common/LogCategories.h"
#include "common/Text.h"
#include "school/SchoolWatcherService.h"

#include <QHostAddress>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {

bool isPreviewHost(const QString& host) {
    return host.toLower().endsWith(QLatin1String(BuiltIn::previewHostSuffix));
}

}  // namespace

void ShellController::mirrorCookies(QWebEngineCookieStore* store) {
    // Cookies: the store only reports changes, so the controller keeps its own copy.
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& cookie) {
        m_cookies.removeIf([&](const QNetworkCookie& known) { return known.hasSameIdentifier(cookie); });
        m_cookies.append(cookie);
        // The page's own sign-in may land after its load finished.
        if (cookie.name() == sessionCookieName) syncWebsiteSessionIntoKeyStore();
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& cookie) {
        m_cookies.removeIf([&](const QNetworkCookie& known) { return known.hasSameIdentifier(cookie); });
        // The key store's copy in memory is read again from the keyring on its next use, so it
        // never outlives a session the page dropped or replaced. A sign-out has set it already.
        if (cookie.name() == sessionCookieName && !m_signingOut &&
            cookieDomainMatches(cookie.domain(), sessionHost()))
            KeyStore::invalidateSessionToken();
    });
    store->loadAllCookies();
}

bool ShellController::cookieDomainMatches(const QString& cookieDomain, const QString& host) {
    const QString lowerHost = host.toLower();
    QString domain = cookieDomain.toLower();
    if (domain.isEmpty() || lowerHost.isEmpty()) return false;
    const bool hostOnly = !domain.startsWith(QLatin1Char('.'));
    if (!hostOnly) domain.remove(0, 1);
    if (lowerHost == domain) return true;
    if (hostOnly) return false;
    if (!QHostAddress(lowerHost).isNull()) return false;  // an IP address has no subdomains
    return lowerHost.endsWith(QLatin1Char('.') + domain);
}

QString ShellController::sessionHost() {
    const QUrl parsed(ServiceBaseURL::resolved(), QUrl::StrictMode);
    const QString host = parsed.isValid() ? parsed.host() : QString();
    return host.isEmpty() ? QString::fromLatin1(BuiltIn::publicWebsiteHost) : host;
}

std::optional<QString> ShellController::webSessionToken() const {
    const QString host = sessionHost();
    for (const QNetworkCookie& cookie : std::as_const(m_cookies)) {
        if (cookie.name() != sessionCookieName || cookie.value().isEmpty()) continue;
        if (cookieDomainMatches(cookie.domain(), host)) return QString::fromUtf8(cookie.value());
    }
    return std::nullopt;
}

void ShellController::syncWebsiteSessionIntoKeyStore() {
    if (m_signingOut) return;
    const QUrl parsed(ServiceBaseURL::resolved(), QUrl::StrictMode);
    if (parsed.isValid() && isPreviewHost(parsed.host())) return;
    const std::optional<QString> token = webSessionToken();
    if (!token) return;
    // Every cookie change reaches the key store as it happens (see the cookie store's
    // signals), so the same session again is nothing new: no keyring write, no restart.
    if (KeyStore::sessionToken() == common::trimmed(*token)) return;
    try {
        KeyStore::saveSessionToken(*token);
    } catch (const KeyStoreError&) {
        qCWarning(common::lcApp) << "the website's session could not be saved to the keyring";
    }
    SchoolWatcherService::shared().restartWithCurrentSession();
}

void ShellController::adoptSession(const QString& token, bool needsSetup, bool onboarding) {
    // Such a token would reach the cookie store and the service's headers unchecked.
    if (!KeyStore::isAcceptableToken(common::trimmed(token))) return;
    keepSignedInSession(token);
    openSession(token, needsSetup, onboarding);
}

void ShellController::openSession(const QString& token, bool needsSetup, bool onboarding) {
    if (!KeyStore::isAcceptableToken(common::trimmed(token))) return;
    const QUrl origin = base();
    QNetworkCookie cookie(sessionCookieName, token.toUtf8());
    cookie.setPath(QStringLiteral("/"));
    cookie.setSecure(origin.scheme() == QLatin1String("https"));
    profile()->cookieStore()->setCookie(cookie, origin);
    load(onboarding   ? QStringLiteral("/onboarding")
         : needsSetup ? QStringLiteral("/profile/setup")
                      : QStringLiteral("/chat"));
}
