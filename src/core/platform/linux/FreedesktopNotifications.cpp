/*
 * Sends desktop notifications over the D-Bus session bus and reports clicks on them. post() makes
 * an asynchronous call and, once the daemon replies with an id, files the request's user data
 * under that id in m_userInfo. The daemon's signals later look the id up, either to emit activated
 * or to drop the entry. authorization() asks the bus itself whether a daemon is running or could
 * be started, so nothing is shown to the user.
 */
#include "platform/Notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QPointer>

#include <qcorodbuspendingcall.h>

namespace platform {

namespace {

constexpr const char* notificationsService = "org.freedesktop.Notifications";
constexpr const char* objectPath = "/org/freedesktop/Notifications";
constexpr const char* interface = "org.freedesktop.Notifications";
constexpr const char* defaultAction = "default";
constexpr int callTimeoutMs = 5000;

// The receiver is the bus itself, not the notification daemon, so asking does not start a daemon.
QDBusMessage busCall(const char* method) {
    return QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
}

// Errors, timeouts included, arrive as another message type. The check for arguments is what lets
// callers use first() on them.
bool isAnswer(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

class FreedesktopNotifications final : public Notifications {
    Q_OBJECT
public:
    FreedesktopNotifications() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        // Slots given through SLOT() are looked up by their text signature at run time: renaming
        // one or changing its parameters still compiles, but the signal is lost.
        bus.connect(QString::fromLatin1(notificationsService), QString::fromLatin1(objectPath),
                    QString::fromLatin1(interface), QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(QString::fromLatin1(notificationsService), QString::fromLatin1(objectPath),
                    QString::fromLatin1(interface), QStringLiteral("NotificationClosed"), this,
                    SLOT(onClosed(uint, uint)));
    }

    void post(const NotificationRequest& request) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(notificationsService), QString::fromLatin1(objectPath),
            QString::fromLatin1(interface), QStringLiteral("Notify"));
        // Actions travel as pairs of key and label: "default" is the key that comes back in
        // ActionInvoked, "Open" is its text.
        const QStringList actions{QString::fromLatin1(defaultAction), QStringLiteral("Open")};
        // Shown as a banner with sound even while the app is in front.
        const QVariantMap hints{
            {QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
            {QStringLiteral("desktop-entry"), QStringLiteral("com.orvanta.TutorlensOverlay")},
            {QStringLiteral("urgency"), QVariant::fromValue<uchar>(1)}};
        // Order and types must match Notify's signature: 0u replaces no earlier notification, the
        // empty string is the icon, and -1 leaves the expiry time to the daemon.
        call << QStringLiteral("Orvanta") << 0u << QString() << request.title << request.body << actions
             << hints << -1;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMs), this);
        // Copied because the reply arrives after post() has returned, when the caller's request
        // may be gone.
        const QVariantMap userInfo = request.userInfo;
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, userInfo](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    const QDBusPendingReply<uint> reply = *w;
                    if (reply.isError()) return;  // no daemon: the notification is lost, nothing else
                    m_userInfo.insert(reply.value(), userInfo);
                });
    }

    QCoro::Task<NotificationAuthorization> authorization() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) co_return NotificationAuthorization::denied;
        // The two questions run one after the other, so with 5000 ms each the answer can take
        // about 10 seconds.
        const QDBusMessage owned = co_await bus.asyncCall(
            busCall("NameHasOwner") << QString::fromLatin1(notificationsService), callTimeoutMs);
        if (!isAnswer(owned)) co_return NotificationAuthorization::unknown;
        if (owned.arguments().first().toBool()) co_return NotificationAuthorization::authorized;
        // Many notification daemons (dunst, mako, xfce4-notifyd) start on their first call.
        const QDBusMessage startable = co_await bus.asyncCall(busCall("ListActivatableNames"), callTimeoutMs);
        if (!isAnswer(startable)) co_return NotificationAuthorization::unknown;
        co_return startable.arguments().first().toStringList().contains(
            QString::fromLatin1(notificationsService))
            ? NotificationAuthorization::authorized
            : NotificationAuthorization::denied;
    }

private slots:
    void onActionInvoked(uint id, const QString& actionKey) {
        const auto found = m_userInfo.constFind(id);
        if (found == m_userInfo.constEnd()) return;  // another app's notification
        if (actionKey == QLatin1String(defaultAction)) emit activated(found.value());
    }

    // Ids that were not filed here are ignored, since removing a missing key does nothing.
    void onClosed(uint id, uint) { m_userInfo.remove(id); }

private:
    QHash<uint, QVariantMap> m_userInfo;
};

}  // namespace

// What an implementation reports when it does not override this.
QCoro::Task<NotificationAuthorization> Notifications::authorization() {
    co_return NotificationAuthorization::authorized;
}

std::unique_ptr<Notifications> makeFreedesktopNotifications() {
    return std::make_unique<FreedesktopNotifications>();
}

}  // namespace platform

#include "FreedesktopNotifications.moc"
