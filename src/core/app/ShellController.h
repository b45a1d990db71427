#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include <qcorotask.h>

class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineCookieStore;
class ImageTextHandler;
class SchoolNotificationsHandler;
class SchoolDocHandler;
class ShellBridge;
class ShellMessageHandler;
class ShellWebCoordinator;
struct SchoolPlatformConnection;

// The web shell: the one page that shows the service's web application, the session moving
// between the key store and the page's cookies, sign-out and session adoption, and the
// events the page hears from the app. Created by ShellView; what the page asks of the app it
// passes on by signals.
class ShellController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY hasAccountChanged)

public:
    static constexpr const char* sessionCookieName = "ov_session";
    static constexpr const char* appModeCookieName = "ov_app";
    static constexpr const char* consentCookieName = "ov_analytics_consent";
    static constexpr const char* welcomeSeenStorageKey = "orvanta:desktop-welcome-seen-v1";
    static constexpr const char* consentStorageKey = "orvanta:analytics-consent-v1";

    explicit ShellController(QObject* parent = nullptr);
    ~ShellController() override;

    // The most recently created controller; null before the shell view exists.
    static ShellController* shared();
    // Runs work on the shared controller: at once when it has started its first load, else once
    // it has (the shell makes its web page after the first window), unless context is gone by then.
    static void whenReady(QObject* context, std::function<void(ShellController&)> work);
    // The first load has started: held work runs, in the order it came.
    void releaseHeldWork();

    // Set when the shell opened the sign-in flow in the default browser; the orvanta://auth
    // callback reads and clears it.
    static bool awaitingOAuthCallback();
    static void setAwaitingOAuthCallback(bool awaiting);

    // The web engine profile of the shell: named and persistent, one per process. It outlives
    // every page.
    static QWebEngineProfile* profile();

    [[nodiscard]] QWebEnginePage* page() const;
    [[nodiscard]] ShellWebCoordinator* coordinator() const { return m_coordinator; }
    [[nodiscard]] ShellBridge* bridge() const { return m_bridge; }
    [[nodiscard]] bool hasAccount() const { return m_hasAccount; }
    [[nodiscard]] const QString& lastPath() const { return m_lastPath; }
    // The cookies of the profile as its store last reported them, in the order it added them.
    [[nodiscard]] const QList<QNetworkCookie>& cookies() const { return m_cookies; }

    // Opens a path: natively when the workspace has a page for it, else in the web view,
    // through the web-session exchange when a session exists. Returns at once.
    void load(const QString& path);
    // Takes a session from sign-in: key store and watcher (keepSignedInSession), then openSession.
    void adoptSession(const QString& token, bool needsSetup, bool onboarding);
    // Shows a session the key store already holds: page cookie, then the page the flags select.
    void openSession(const QString& token, bool needsSetup, bool onboarding);
    // Copies the page's "ov_session" cookie into the key store when it differs from the session
    // the key store holds (never on preview deployments, never while signing out). Runs on every
    // change of that cookie, so callers before a request find it done.
    void syncWebsiteSessionIntoKeyStore();
    // The value of the page's "ov_session" cookie for the service's host, if it has one.
    [[nodiscard]] std::optional<QString> webSessionToken() const;
    // Sign-out: watcher, key store, the session and app-mode cookies and the welcome-seen
    // flag, then the welcome page. Returns at once.
    void clearSessionAndShowWelcome();
    void setAnalyticsConsent(bool granted);
    void showSchoolConnection(const SchoolPlatformConnection& connection);

    void emitSchoolPlatformStatus();
    void emitSchoolRuntimeStatus();
    void emitDispatchStatus();
    void emitSchoolBrowserConnected(const SchoolPlatformConnection& connection);
    void emitSchoolBrowserOpened();
    void emitSchoolBrowserOpenFailed();

    // A domain match by RFC 6265: a host-only cookie matches its own host, a domain cookie
    // its domain and the names below it (never for an IP address).
    [[nodiscard]] static bool cookieDomainMatches(const QString& cookieDomain, const QString& host);

signals:
    void hasAccountChanged();
    // The welcome page was asked for at the end of a sign-out.
    void signedOut();
    // The page or its navigation asks for the overlay or for Dispatch.
    void overlayRequested();
    void dispatchRequested();

private:
    // The base URL every web load resolves against; the built-in one when the resolved string
    // does not parse.
    [[nodiscard]] static QUrl base();
    QCoro::Task<void> performLoad(QString path);
    void installAppModeCookie();
    QCoro::Task<void> signOut();
    QCoro::Task<void> writeConsent(QNetworkCookie cookie, QString value);
    void emitEvent(const QString& event, const QByteArray& detailJson);
    void emitPlainEvent(const QString& event);
    void setHasAccount(bool hasAccount);
    // Keeps the copy of the store's cookies, and the key store, in step with the store.
    void mirrorCookies(QWebEngineCookieStore* store);
    // The host whose "ov_session" cookie is the desktop's session.
    [[nodiscard]] static QString sessionHost();

    ShellWebCoordinator* m_coordinator = nullptr;
    std::unique_ptr<QWebEnginePage> m_page;
    QWebChannel* m_channel = nullptr;
    ShellBridge* m_bridge = nullptr;
    ShellMessageHandler* m_messageHandler = nullptr;
    ImageTextHandler* m_imageTextHandler = nullptr;
    SchoolDocHandler* m_schoolDocHandler = nullptr;
    SchoolNotificationsHandler* m_schoolNotificationsHandler = nullptr;
    QList<QNetworkCookie> m_cookies;
    QString m_lastPath = QStringLiteral("/chat");
    bool m_hasAccount = false;
    bool m_signingOut = false;
    quint64 m_signOutGeneration = 0;
    quint64 m_loadGeneration = 0;
};
