// Sign-out: the watcher, the key store, the session's cookies and the welcome-seen flag, then
// the welcome page.
#include "app/ShellController.h"

#include "app/ShellPageScript.h"
#include "appcore/KeyStore.h"
#include "school/SchoolWatcherService.h"

#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <qcorosignal.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr auto cookieDeletionLimit = std::chrono::milliseconds(5000);

}  // namespace

void ShellController::clearSessionAndShowWelcome() {
    // The revocation request is on its way before the session is deleted; nothing here
    // depends on its answer, so the sign-out goes on at once.
    SchoolWatcherService::shared().stop();
    KeyStore::deleteSessionToken();
    setHasAccount(false);
    ++m_signOutGeneration;
    m_signingOut = true;
    signOut();
}

QCoro::Task<void> ShellController::signOut() {
    QPointer<ShellController> self(this);
    QWebEngineCookieStore* store = profile()->cookieStore();
    const auto isSessionOrAppMode = [](const QNetworkCookie& cookie) {
        return cookie.name() == sessionCookieName || cookie.name() == appModeCookieName;
    };
    for (const QNetworkCookie& cookie : std::as_const(m_cookies)) {
        if (isSessionOrAppMode(cookie)) store->deleteCookie(cookie);
    }
    // The store confirms each deletion; the welcome page must not carry the old session.
    const auto deadline = std::chrono::steady_clock::now() + cookieDeletionLimit;
    while (self && std::any_of(m_cookies.cbegin(), m_cookies.cend(), isSessionOrAppMode)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        co_await qCoro(store, &QWebEngineCookieStore::cookieRemoved, left);
    }
    if (!self) co_return;
    co_await ShellPageScript::evaluate(
        QPointer<QWebEnginePage>(m_page.get()),
        QStringLiteral("localStorage.removeItem('%1')").arg(QLatin1String(welcomeSeenStorageKey)));
    if (!self) co_return;
    m_signingOut = false;
    load(QStringLiteral("/desktop-entry?welcome=1"));
    emit signedOut();
}
