#include "app/ShellController.h"

#include "app/ShellBridge.h"
#include "app/ShellWebCoordinator.h"
#include "app/SignedInSession.h"
#include "appcore/BuiltIn.h"
#include "appcore/KeyStore.h"
#include "appcore/ServiceBaseURL.h"
#include "common/LogCategories.h"
#include "common/Text.h"
#include "dispatch/DispatchModeService.h"
#include "school/SchoolDocHandler.h"
#include "school/SchoolPlatformStatus.h"
#include "school/SchoolWatcherService.h"
#include "school/WatcherRuntimeInstaller.h"
#include "service/RestNetwork.h"
#include "service/ServiceRequest.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <qcoronetworkreply.h>
#include <qcorosignal.h>

#include <chrono>
#include <utility>
#include <vector>

namespace {

QPointer<ShellController> sharedController;
// The controller that has started its first load, and the work waiting for one.
QPointer<ShellController> readyController;
std::vector<std::pair<QPointer<QObject>, std::function<void(ShellController&)>>> heldWork;
bool awaitingOAuth = false;

constexpr auto cookieDeletionLimit = std::chrono::milliseconds(5000);

// The base URL every web load resolves against; the built-in one when the resolved string
// does not parse.
QUrl base() {
    return service::RestNetwork::baseURL();
}

// Query values escaped whole, "+", "&" and "=" included.
QString queryPair(const QString& name, const QString& value) {
    return name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool isPreviewHost(const QString& host) {
    return host.toLower().endsWith(QLatin1String(BuiltIn::previewHostSuffix));
}

QByteArray compactJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The page's script result, awaited.
class ScriptResult : public QObject {
    Q_OBJECT
signals:
    void done();
};

QCoro::Task<void> evaluate(QPointer<QWebEnginePage> page, QString script) {
    if (!page) co_return;
    auto* result = new ScriptResult();
    QPointer<ScriptResult> guarded(result);
    // A page that goes away answers no more scripts; the time limit lets the caller go on.
    QTimer::singleShot(5000, result, [guarded] {
        if (guarded) emit guarded->done();
    });
    page->runJavaScript(script, QWebEngineScript::MainWorld, [guarded](const QVariant&) {
        if (guarded) emit guarded->done();
    });
    co_await qCoro(result, &ScriptResult::done);
    result->deleteLater();
}

}  // namespace

ShellController::ShellController(QObject* parent) : QObject(parent) {
    m_coordinator = new ShellWebCoordinator(this);
    QWebEngineProfile* webProfile = profile();

    auto* page = new ShellWebPage(webProfile, m_coordinator);
    m_page.reset(page);
    page->setBackgroundColor(QColor(10, 12, 13));

    // The bridge: reply handlers, one-way messages, and the scripts that define them.
    QPointer<QWebEnginePage> guardedPage(page);
    m_bridge = new ShellBridge([guardedPage] { return guardedPage ? guardedPage->url() : QUrl(); }, this);
    m_imageTextHandler = new ImageTextHandler(this);
    m_schoolDocHandler = new SchoolDocHandler(this);
    m_schoolNotificationsHandler = new SchoolNotificationsHandler(this);
    m_bridge->addReplyHandler(
        QStringLiteral("recognizeImageText"),
        [handler = QPointer(m_imageTextHandler)](const QJsonValue& body, ShellBridge::Reply reply) {
            if (handler) handler->handle(body, std::move(reply));
        });
    m_bridge->addReplyHandler(
        QStringLiteral("schoolDoc"),
        [handler = QPointer(m_schoolDocHandler)](const QJsonValue& body, ShellBridge::Reply reply) {
            if (handler) handler->handle(body, std::move(reply));
        });
    m_bridge->addReplyHandler(
        QStringLiteral("setSchoolNotifications"),
        [handler = QPointer(m_schoolNotificationsHandler)](const QJsonValue& body, ShellBridge::Reply reply) {
            if (handler) handler->handle(body, std::move(reply));
        });
    m_bridge->setMessageHandler(ShellMessageHandler::names(),
                                [](const QString& name, const QJsonValue& body) {
                                    ShellMessageHandler::shared().receive(name, body);
                                });
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QString::fromLatin1(ShellBridge::channelName), m_bridge);
    page->setWebChannel(m_channel, QWebEngineScript::MainWorld);

    QWebEngineScript bridgeScript;
    bridgeScript.setName(QStringLiteral("orvanta-bridge"));
    bridgeScript.setSourceCode(m_bridge->bridgeScriptSource());
    bridgeScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridgeScript.setWorldId(QWebEngineScript::MainWorld);
    bridgeScript.setRunsOnSubFrames(false);
    page->scripts().insert(bridgeScript);

    QWebEngineScript routeScript;
    routeScript.setName(QStringLiteral("orvanta-routes"));
    routeScript.setSourceCode(ShellBridge::routeInterceptionScriptSource());
    routeScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    routeScript.setWorldId(QWebEngineScript::MainWorld);
    routeScript.setRunsOnSubFrames(false);
    page->scripts().insert(routeScript);

    // Cookies: the store only reports changes, so the controller keeps its own copy.
    QWebEngineCookieStore* store = webProfile->cookieStore();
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

    m_hasAccount = KeyStore::loadSessionToken().has_value();
    sharedController = this;
}

ShellController::~ShellController() {
    // The page goes before the channel and the bridge it talks to.
    m_page.reset();
}

ShellController* ShellController::shared() {
    return sharedController.data();
}

void ShellController::whenReady(QObject* context, std::function<void(ShellController&)> work) {
    if (readyController && readyController == sharedController) {
        work(*readyController);
        return;
    }
    heldWork.emplace_back(context, std::move(work));
}

void ShellController::releaseHeldWork() {
    readyController = this;
    auto work = std::exchange(heldWork, {});
    for (auto& [context, step] : work) {
        if (context && sharedController == this) step(*this);
    }
}

bool ShellController::awaitingOAuthCallback() {
    return awaitingOAuth;
}

void ShellController::setAwaitingOAuthCallback(bool awaiting) {
    awaitingOAuth = awaiting;
}

QWebEngineProfile* ShellController::profile() {
    // Owned by the application object, so it goes after every page of the run.
    static QPointer<QWebEngineProfile> shellProfile;
    if (!shellProfile) {
        shellProfile = new QWebEngineProfile(QStringLiteral("Orvanta"), QCoreApplication::instance());
        shellProfile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        // A scheme the engine cannot load reaches the page's navigation policy only from a
        // click, and the engine opens it on the desktop only when the policy accepts it, which
        // the policy never does (it opens mailto: and tel: itself). Refusing such schemes
        // outright would skip the policy and lose mail and phone links, so the engine's
        // click-only rule stays, set here so that no default can widen it.
        // A failed load shows the app's own offline notice; the engine's error page would
        // show through it.
        shellProfile->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        shellProfile->settings()->setUnknownUrlSchemePolicy(
            QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
    }
    return shellProfile;
}

QWebEnginePage* ShellController::page() const {
    return m_page.get();
}

void ShellController::setHasAccount(bool hasAccount) {
    if (m_hasAccount == hasAccount) return;
    m_hasAccount = hasAccount;
    emit hasAccountChanged();
}

void ShellController::load(const QString& path) {
    if (NativeWorkspaceNavigation::route(path)) {
        QPointer<ShellController> self(this);
        QTimer::singleShot(0, this, [self, path] {
            if (!self) return;
            self->syncWebsiteSessionIntoKeyStore();
            NativeWorkspaceNavigation::shared().openNativePath(path);
        });
        return;
    }
    NativeWorkspaceNavigation& navigation = NativeWorkspaceNavigation::shared();
    navigation.setHistory({});
    navigation.setShowing(false);
    m_lastPath = path;
    performLoad(path);
}

QCoro::Task<void> ShellController::performLoad(QString path) {
    QPointer<ShellController> self(this);
    const quint64 generation = m_signOutGeneration;
    const QUrl baseUrl = base();
    const QString absolute = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    const QUrl target = baseUrl.resolved(QUrl(absolute));
    if (!target.isValid() || target.isRelative()) co_return;
    // A later load wins over this one while this one waits for its session exchange.
    const quint64 load = ++m_loadGeneration;

    installAppModeCookie();
    const auto loadDirectly = [this, target] { m_page->load(target); };

    const service::ServiceRequest session(KeyStore::loadSessionToken());
    if (!session.hasSession()) {
        loadDirectly();
        co_return;
    }

    const QNetworkRequest request =
        session.to(service::ServiceRequest::below(baseUrl, QStringLiteral("api/native/web-session")));
    QNetworkReply* reply = service::RestNetwork::manager().sendCustomRequest(request, "POST");
    co_await reply;
    reply->deleteLater();
    if (!self || generation != m_signOutGeneration) co_return;  // a sign-out came in between
    if (load != m_loadGeneration) co_return;

    // Any answer with a string "code" counts, whatever its status.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    const QJsonDocument body = QJsonDocument::fromJson(answered ? reply->readAll() : QByteArray());
    const QJsonValue code = body.isObject() ? body.object().value(QStringLiteral("code")) : QJsonValue();
    if (!code.isString()) {
        loadDirectly();
        co_return;
    }
    QUrl exchange = service::ServiceRequest::below(baseUrl, QStringLiteral("native-session"));
    exchange.setQuery(queryPair(QStringLiteral("code"), code.toString()) + QLatin1Char('&') +
                          queryPair(QStringLiteral("next"), path),
                      QUrl::StrictMode);
    m_page->load(exchange);
}

void ShellController::installAppModeCookie() {
    const QUrl origin = base();
    QNetworkCookie cookie(appModeCookieName, "mac");
    cookie.setPath(QStringLiteral("/"));
    profile()->cookieStore()->setCookie(cookie, origin);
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
    co_await evaluate(
        QPointer<QWebEnginePage>(m_page.get()),
        QStringLiteral("localStorage.removeItem('%1')").arg(QLatin1String(welcomeSeenStorageKey)));
    if (!self) co_return;
    m_signingOut = false;
    load(QStringLiteral("/desktop-entry?welcome=1"));
    emit signedOut();
}

void ShellController::setAnalyticsConsent(bool granted) {
    const QUrl origin = base();
    const QString value = granted ? QStringLiteral("granted") : QStringLiteral("denied");
    QNetworkCookie cookie(consentCookieName, value.toUtf8());
    cookie.setPath(QStringLiteral("/"));
    cookie.setSecure(origin.scheme() == QLatin1String("https"));
    cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(31536000));
    writeConsent(cookie, value);
}

QCoro::Task<void> ShellController::writeConsent(QNetworkCookie cookie, QString value) {
    profile()->cookieStore()->setCookie(cookie, base());
    co_await evaluate(
        QPointer<QWebEnginePage>(m_page.get()),
        QStringLiteral("try { localStorage.setItem('%1', '%2'); "
                       "window.dispatchEvent(new Event('orvanta-analytics-consent-change')); } catch {}")
            .arg(QLatin1String(consentStorageKey), value));
}

void ShellController::showSchoolConnection(const SchoolPlatformConnection& connection) {
    QString text = queryPair(QStringLiteral("view"), QStringLiteral("dispatch")) + QLatin1Char('&') +
                   queryPair(QStringLiteral("schoolPlatform"), connection.platformLabel);
    if (connection.schoolLabel && !connection.schoolLabel->isEmpty()) {
        text += QLatin1Char('&') + queryPair(QStringLiteral("schoolName"), *connection.schoolLabel);
    }
    load(QStringLiteral("/dashboard?") + text);
}

void ShellController::emitEvent(const QString& event, const QByteArray& detailJson) {
    const QString script = QStringLiteral("window.dispatchEvent(new CustomEvent('") + event +
                           QStringLiteral("',{detail:") + QString::fromUtf8(detailJson) +
                           QStringLiteral("}));");
    m_page->runJavaScript(script, QWebEngineScript::MainWorld);
}

void ShellController::emitPlainEvent(const QString& event) {
    m_page->runJavaScript(
        QStringLiteral("window.dispatchEvent(new CustomEvent('") + event + QStringLiteral("'));"),
        QWebEngineScript::MainWorld);
}

void ShellController::emitSchoolPlatformStatus() {
    QByteArray detail = "null";
    QFile file(SchoolPlatformStatus::filePath());
    if (file.open(QIODevice::ReadOnly)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            try {
                detail = compactJson(SchoolPlatformStatus::decode(document.object()).toJson());
            } catch (const std::exception&) {
                qCInfo(common::lcApp) << "the school status file does not decode; the page gets none";
            }
        }
    }
    emitEvent(QStringLiteral("orvanta:school-platform-status"), detail);
}

void ShellController::emitSchoolRuntimeStatus() {
    const QJsonObject payload =
        QJsonObject::fromVariantMap(WatcherRuntimeInstaller::shared().state().bridgePayload());
    emitEvent(QStringLiteral("orvanta:school-runtime-status"), compactJson(payload));
}

void ShellController::emitDispatchStatus() {
    const DispatchModeService& dispatch = DispatchModeService::shared();
    emitEvent(QStringLiteral("orvanta:dispatch-status"),
              compactJson({{QStringLiteral("isActive"), dispatch.isActive()},
                           {QStringLiteral("isPaired"), dispatch.isPaired()},
                           {QStringLiteral("alwaysOn"), dispatch.alwaysOn()},
                           {QStringLiteral("phoneName"), dispatch.phoneName()}}));
}

void ShellController::emitSchoolBrowserConnected(const SchoolPlatformConnection& connection) {
    QJsonObject detail{{QStringLiteral("platformLabel"), connection.platformLabel},
                       {QStringLiteral("connectedAt"), connection.connectedAt}};
    if (connection.schoolLabel && !connection.schoolLabel->isEmpty()) {
        detail.insert(QStringLiteral("schoolLabel"), *connection.schoolLabel);
    }
    emitEvent(QStringLiteral("orvanta:school-browser-connected"), compactJson(detail));
}

void ShellController::emitSchoolBrowserOpened() {
    emitPlainEvent(QStringLiteral("orvanta:school-browser-opened"));
}

void ShellController::emitSchoolBrowserOpenFailed() {
    emitPlainEvent(QStringLiteral("orvanta:school-browser-open-failed"));
}

#include "ShellController.moc"
