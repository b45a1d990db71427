/*
 * Asks systemd-hostnamed over the system bus for the computer's human-readable name and,
 * separately, gives the plain network host name. A name that is unset or cannot be fetched comes
 * back as nullopt, so the caller can choose a fallback.
 */
#include "platform/ComputerName.h"

#include <qcorodbuspendingcall.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSysInfo>

namespace platform {

QCoro::Task<std::optional<QString>> prettyComputerName() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) co_return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    const QDBusMessage reply = co_await bus.asyncCall(call, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return std::nullopt;
    // Properties.Get wraps its value in a D-Bus variant, which has to be unwrapped before the
    // string can be read.
    const QString name = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toString();
    if (name.isEmpty()) co_return std::nullopt;
    co_return name;
}

QString hostName() {
    return QSysInfo::machineHostName();
}

}  // namespace platform
