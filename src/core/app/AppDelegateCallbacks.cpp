// The app delegate's answers to orvanta:// links and to tapped notifications.
#include "app/AppDelegate.h"

#include "app/ShellController.h"
#include "app/SignedInSession.h"
#include "app/SingleInstance.h"
#include "appcore/AppNotifications.h"
#include "dispatch/DispatchModeService.h"
#include "overlay/FeedbackEngine.h"
#include "platform/Notifications.h"
#include "platform/Services.h"
#include "platform/WindowHints.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QStringDecoder>
#include <QTimer>

namespace {

constexpr const char* urlScheme = "orvanta";
// Serves both as the only notification destination accepted and as the native path then opened.
constexpr const char* schoolConnectionPath = "/school-connection";

// The query's items, percent-decoded; nothing when one of them is not UTF-8 (a token of such
// bytes would otherwise arrive with U+FFFD in it).
std::optional<QList<std::pair<QString, QString>>> queryItems(const QUrl& url) {
    QList<std::pair<QString, QString>> items;
    if (!url.hasQuery()) return items;
    // Splitting works on the still-encoded query, so an escaped separator stays inside its value:
    // "token=a%26b" gives one item whose value is "a&b". Decoding first would cut it in two.
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray& item : query.split('&')) {
        // Only the first '=' divides an item: "token=a=b" gives the value "a=b". Without any '=',
        // the whole item is the name and the value is a null string. A '+' stays a plus sign.
        const qsizetype equals = item.indexOf('=');
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name =
            decoder.decode(QByteArray::fromPercentEncoding(item.left(equals < 0 ? item.size() : equals)));
        const QString value =
            equals < 0 ? QString() : decoder.decode(QByteArray::fromPercentEncoding(item.mid(equals + 1)));
        // Checked after both conversions, since one decoder serves the name and the value. A bad
        // item anywhere discards the whole query, even if the token itself decoded well.
        if (decoder.hasError()) return std::nullopt;
        items.append({name, value});
    }
    return items;
}

// The value of the first query item with this name, if there is one.
std::optional<QString> firstItem(const QList<std::pair<QString, QString>>& items, const QString& name) {
    // With duplicates the earliest wins: "token=a&token=b" yields "a".
    for (const auto& item : items) {
        if (item.first == name) return item.second;
    }
    return std::nullopt;
}

}  // namespace

void AppDelegate::handleInstanceMessage(const QString& message) {
    if (message == QLatin1String(SingleInstance::showMessage)) {
        showShell();
    } else if (const std::optional<QString> link = SingleInstance::urlOfMessage(message)) {
        openURLs({*link});
    }
}

void AppDelegate::openURLs(const QStringList& links) {
    for (const QString& link : links) handleAuthCallback(link);
}

void AppDelegate::handleAuthCallback(const QString& link) {
    // Scheme and host compare exactly as written: QUrl would lower-case both.
    const QString prefix = QLatin1String(urlScheme) + QLatin1String("://");
    if (!link.startsWith(prefix)) return;
    qsizetype hostEnd = prefix.size();
    while (hostEnd < link.size() && !QStringLiteral("/?#").contains(link.at(hostEnd))) ++hostEnd;
    const QString host = link.mid(prefix.size(), hostEnd - prefix.size());
    const QUrl url(link);
    if (host.isEmpty() || !url.isValid()) return;

    if (host == QLatin1String("overlay")) {
        launchOverlay();
        return;
    }
    if (host == QLatin1String("open")) {
        ShellController::whenReady(
            this, [](ShellController& shell) { shell.load(QStringLiteral("/desktop-entry")); });
        return;
    }
    if (host != QLatin1String("auth")) return;

    const std::optional<QList<std::pair<QString, QString>>> decoded = queryItems(url);
    if (!decoded) return;
    const QList<std::pair<QString, QString>>& items = *decoded;
    const std::optional<QString> token = firstItem(items, QStringLiteral("token"));
    // Returns before any state changes, so a link without a usable token leaves the shell's
    // awaiting flag as it was.
    if (!token || token->isEmpty()) return;
    // An absent item compares unequal, and the match is exact: "setup=1" is true, "setup=true" is
    // false.
    const bool needsSetup = firstItem(items, QStringLiteral("setup")) == QStringLiteral("1");
    const bool onboarding = firstItem(items, QStringLiteral("onboarding")) == QStringLiteral("1");

    // Must be read before the reset below; the last line needs the old value to decide whether the
    // overlay opens.
    const bool shellStartedSignIn = ShellController::awaitingOAuthCallback();
    ShellController::setAwaitingOAuthCallback(false);

    // Queued ahead of the early return below, so the shell gets the session even when keeping it
    // fails. The token is captured by value because the decoded items are gone when the timer
    // fires.
    QTimer::singleShot(0, this, [this, token = *token, needsSetup, onboarding] {
        ShellController::whenReady(this, [token, needsSetup, onboarding](ShellController& shell) {
            shell.openSession(token, needsSetup, onboarding);
        });
    });

    if (!keepSignedInSession(*token)) return;  // the web view still takes the session above
    m_dispatch.publishServerStatus(
        m_dispatch.isPaired() ? QStringLiteral("paired") : QStringLiteral("online"), true);
    emit AppNotifications::center().nativeAuthDidChange();
    engine().setStage(FeedbackStage::idle());
    if (!shellStartedSignIn) launchOverlay();
}

void AppDelegate::observeNotifications() {
    // A repeated call adds no second connection, so one tap is not handled twice. Qt can detect
    // the duplicate only for a member function, not for a lambda.
    connect(&platform::Services::instance().notifications(), &platform::Notifications::activated, this,
            &AppDelegate::handleNotificationResponse, Qt::UniqueConnection);
}

void AppDelegate::handleNotificationResponse(const QVariantMap& userInfo) {
    // A missing key gives an invalid variant, which fails the type test. Checking the type also
    // turns away values that toString() would merely convert.
    const QVariant destination = userInfo.value(QStringLiteral("destination"));
    if (destination.typeId() != QMetaType::QString ||
        destination.toString() != QLatin1String(schoolConnectionPath)) {
        return;
    }
    // The timer's context drops the call if the delegate is gone before it fires; this pointer
    // covers the delegate going away while the path is being opened.
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(0, this, [self] {
        NativeWorkspaceNavigation::shared().openNativePath(QString::fromLatin1(schoolConnectionPath));
        if (self) self->showShell();
    });
}
