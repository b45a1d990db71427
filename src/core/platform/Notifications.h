#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <qcorotask.h>

#include <memory>

namespace platform {

// One local notification. `userInfo` comes back unchanged when the user taps it.
struct NotificationRequest {
    QString title;
    QString body;
    QVariantMap userInfo;
};

// Whether notifications can be shown. "unknown": the desktop could not be asked.
enum class NotificationAuthorization { authorized, denied, unknown };

// The desktop's notification centre. Notifications show as a banner with sound, also while
// the app is in front; a tap (the default action) reports the notification's user info.
class Notifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Notifications() override = default;

    virtual void post(const NotificationRequest& request) = 0;
    // A centre that can always show its notifications keeps this answer.
    [[nodiscard]] virtual QCoro::Task<NotificationAuthorization> authorization();

signals:
    void activated(const QVariantMap& userInfo);
};

// org.freedesktop.Notifications on the session bus; without a bus or a notification daemon
// a post goes nowhere and the app carries on. Notifications count as authorised while a
// notification server owns that name, or the bus can start one; there is no permission to ask.
[[nodiscard]] std::unique_ptr<Notifications> makeFreedesktopNotifications();

}  // namespace platform
