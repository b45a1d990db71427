#pragma once

#include <QObject>

// App-wide notifications that several subsystems post and observe.
class AppNotifications : public QObject {
    Q_OBJECT
public:
    static AppNotifications& center();

signals:
    // The overlay panel became the key (focused) window.
    void overlayDidBecomeKey();
    // A sign-in through the orvanta:// callback changed the session.
    void nativeAuthDidChange();

private:
    AppNotifications() = default;
};
