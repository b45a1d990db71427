#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QString>

#include <memory>

namespace platform {

// One DNS-SD service of this computer on the local network.
struct ServiceAdvertisement {
    QString name;  // the instance name people see
    QString type;  // "_orvanta-dsp._tcp"
    quint16 port = 0;
    QByteArrayList txt;  // "key=value" entries
};

// Makes one service visible to the local network. Main thread only.
class ServiceAdvertiser : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ServiceAdvertiser() override = default;

    // Starts advertising, or advertises again with these values when already started.
    virtual void start(const ServiceAdvertisement& advertisement) = 0;
    virtual void stop() = 0;

signals:
    // The network knows the service, under `name` (another when the first one was taken).
    void established(const QString& name);
    // Advertising could not start or ended; `reason` is technical, not for the user.
    void failed(const QString& reason);
};

// avahi-daemon through its D-Bus API on the system bus. Without the daemon, start() ends in
// failed(); once a daemon appears on the bus again, the service is advertised anew.
[[nodiscard]] std::unique_ptr<ServiceAdvertiser> makeAvahiServiceAdvertiser();

}  // namespace platform
