// The student's analytics consent, as a cookie and in the page's storage.
#include "app/ShellController.h"

#include "app/ShellPageScript.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

void ShellController::setAnalyticsConsent(bool granted) {
    const QUrl origin = base();
    const QString value = granted ? QStringLiteral("granted") : QStringLiteral("denied");
    QNetworkCookie cookie(consentCookieName, value.toUtf8());
    cookie.setPath(QStringLiteral("/"));
    // A Secure cookie is not sent over plain http, so the flag follows the scheme of the base URL.
    cookie.setSecure(origin.scheme() == QLatin1String("https"));
    // 31536000 seconds are 365 days of 86400; a refusal is kept as long as a consent.
    cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(31536000));
    writeConsent(cookie, value);
}

QCoro::Task<void> ShellController::writeConsent(QNetworkCookie cookie, QString value) {
    profile()->cookieStore()->setCookie(cookie, base());
    // The value is one of two fixed words, so it can stand in the script's quotes unescaped. The
    // event tells the open page, which gets no storage event for its own change; if setItem
    // throws, it is not sent.
    co_await ShellPageScript::evaluate(
        QPointer<QWebEnginePage>(m_page.get()),
        QStringLiteral("try { localStorage.setItem('%1', '%2'); "
                       "window.dispatchEvent(new Event('orvanta-analytics-consent-change')); } catch {}")
            .arg(QLatin1String(consentStorageKey), value));
}
