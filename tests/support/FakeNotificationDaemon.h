#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace testsupport {

// org.freedesktop.Notifications as a desktop serves it, enough for the app's notifications: it
// records every Notify call and lets the test send the daemon's signals. Tests run it on their
// own connection to a private session bus.
class FakeNotificationDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName, summary, body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0;
    };
    QList<Call> calls;

    // Exports the daemon on `bus` and takes the well-known name (again, after a test gave it up).
    bool serve(QDBusConnection bus) {
        const QString path = QStringLiteral("/org/freedesktop/Notifications");
        const bool exported =
            bus.objectRegisteredAt(path) == this ||
            bus.registerObject(path, this,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        return exported && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

public slots:
    uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int) {
        const uint id = static_cast<uint>(calls.size()) + 41;
        calls << Call{appName, summary, body, actions, hints, id};
        return id;
    }

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);
};

}  // namespace testsupport
