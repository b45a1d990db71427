#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace platform {

// One local notification. `userInfo` comes back unchanged when the user taps it.
struct NotificationRequest {
    QString title;
    QString body;
    QVariantMap userInfo;
};

// The desktop's notification centre. Notifications show as a banner with sound, also while
// the app is in front; a tap (the default action) reports the notification's user info.
class Notifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Notifications() override = default;

    virtual void post(const NotificationRequest& request) = 0;

signals:
    void activated(const QVariantMap& userInfo);
};

// org.freedesktop.Notifications on the session bus; without a bus or a notification daemon
// a post goes nowhere and the app carries on.
[[nodiscard]] std::unique_ptr<Notifications> makeFreedesktopNotifications();

}  // namespace platform
