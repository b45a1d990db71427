/*
 * Publishes one service on the local network through avahi-daemon on the system bus. A start
 * stores the advertisement and runs a chain of coroutines that creates an entry group, adds the
 * service and commits it. The daemon then reports the outcome by the group's StateChanged signal,
 * which leads to established, to failed, or to a new name and another commit. An await returns to
 * the event loop, so a start, a stop or the destructor can run in between; a generation counter
 * and a QPointer tell the resumed coroutine that it is outdated.
 */
#include "platform/ServiceAdvertiser.h"

#include <qcorodbuspendingcall.h>
#include <qcorotask.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QPointer>

#include <optional>

namespace platform {

namespace {

const QString avahiService = QStringLiteral("org.freedesktop.Avahi");
const QString serverInterface = QStringLiteral("org.freedesktop.Avahi.Server");
const QString groupInterface = QStringLiteral("org.freedesktop.Avahi.EntryGroup");
constexpr int callTimeoutMs = 5000;
// Avahi reads -1 as "unspecified": the service is not tied to one network interface or IP version.
constexpr int anyInterface = -1;
constexpr int anyProtocol = -1;

// EntryGroup states (avahi-common/defs.h).
enum GroupState {
    groupUncommitted = 0,
    groupRegistering = 1,
    groupEstablished = 2,
    groupCollision = 3,
    groupFailure = 4
};

class AvahiServiceAdvertiser final : public ServiceAdvertiser {
    Q_OBJECT
public:
    AvahiServiceAdvertiser() {
        qDBusRegisterMetaType<QByteArrayList>();  // the TXT record goes out as "aay"
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return;
        // A daemon that starts (or restarts) after us learns the service again.
        m_watcher =
            new QDBusServiceWatcher(avahiService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    // The group went away with the daemon that owned it. With the path cleared
                    // first, freeGroup() inside registerService() does not send the new daemon a
                    // Free for a group it never made.
                    m_groupPath.clear();
                    if (!m_advertisement) return;
                    if (newOwner.isEmpty()) {
                        emit failed(QStringLiteral("avahi-daemon left the bus"));
                    } else {
                        registerService();
                    }
                });
    }

    ~AvahiServiceAdvertiser() override { freeGroup(); }

    void start(const ServiceAdvertisement& advertisement) override {
        // Asked again for what the network already knows: nothing to do.
        if (m_established && m_advertisement && m_advertisement->name == advertisement.name &&
            m_advertisement->type == advertisement.type && m_advertisement->port == advertisement.port &&
            m_advertisement->txt == advertisement.txt)
            return;
        // While a registration is still under way m_established is false, so the same
        // advertisement gets past the check above and starts over.
        m_advertisement = advertisement;
        m_currentName = advertisement.name;
        registerService();
    }

    void stop() override {
        m_advertisement.reset();
        m_established = false;
        // Makes a registration that is waiting for a reply give up at its next check. Otherwise it
        // would go on to addAndCommit(), which dereferences the advertisement just reset.
        ++m_generation;
        freeGroup();
    }

private slots:
    void onStateChanged(int state, const QString& error) {
        // A state signal still queued when stop() ran is dropped here.
        if (!m_advertisement) return;
        switch (state) {
            case groupEstablished:
                m_established = true;
                emit established(m_currentName);
                break;
            case groupCollision:
                m_established = false;
                renameAfterCollision();
                break;
            case groupFailure:
                m_established = false;
                emit failed(QStringLiteral("avahi-daemon: ") + error);
                break;
            default:
                break;
        }
    }

private:
    static QDBusMessage call(const QString& path, const QString& interface, const QString& method) {
        return QDBusMessage::createMethodCall(avahiService, path, interface, method);
    }

    static QString errorText(const QDBusMessage& reply) {
        return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    }

    // Disconnects from the group before freeing it and forgets its path, so a second call does
    // nothing. The reply to Free is not awaited, which lets the destructor use this too.
    void freeGroup() {
        if (m_groupPath.isEmpty()) return;
        QDBusConnection bus = QDBusConnection::systemBus();
        // These arguments must match the connect() in registerService(), or the signal stays
        // connected.
        bus.disconnect(avahiService, m_groupPath, groupInterface, QStringLiteral("StateChanged"), this,
                       SLOT(onStateChanged(int, QString)));
        // The daemon also frees the group when our connection closes; this ends it now.
        bus.asyncCall(call(m_groupPath, groupInterface, QStringLiteral("Free")), callTimeoutMs);
        m_groupPath.clear();
    }

    // Starts the registration; a newer start or a stop makes this one give up.
    QCoro::Task<void> registerService() {
        // With two quick starts the first runs as generation 1 and the second as 2. When the first
        // one's reply arrives, 1 is no longer m_generation and it returns without touching
        // m_groupPath.
        const quint64 generation = ++m_generation;
        m_established = false;
        QPointer<AvahiServiceAdvertiser> self(this);
        freeGroup();
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            emit failed(QStringLiteral("no system bus"));
            co_return;
        }
        const QDBusMessage created = co_await bus.asyncCall(
            call(QStringLiteral("/"), serverInterface, QStringLiteral("EntryGroupNew")), callTimeoutMs);
        // The order matters: m_generation may be read only while the object still exists.
        if (!self || generation != m_generation) co_return;
        if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty()) {
            emit failed(errorText(created));
            co_return;
        }
        m_groupPath = qvariant_cast<QDBusObjectPath>(created.arguments().constFirst()).path();
        // Connected before Commit, so that no state the commit brings about is missed.
        bus.connect(avahiService, m_groupPath, groupInterface, QStringLiteral("StateChanged"), this,
                    SLOT(onStateChanged(int, QString)));
        co_await addAndCommit(generation);
    }

    // Needs m_advertisement set and m_groupPath naming a group with no services in it, either new
    // or just reset. A successful Commit emits nothing here: it only means the daemon took the
    // request, and the result comes later through onStateChanged().
    QCoro::Task<void> addAndCommit(quint64 generation) {
        QPointer<AvahiServiceAdvertiser> self(this);
        QDBusConnection bus = QDBusConnection::systemBus();
        QDBusMessage add = call(m_groupPath, groupInterface, QStringLiteral("AddService"));
        // The arguments must marshal to exactly "iiussssqaay". 0u makes the flags unsigned, and
        // the explicit quint16 sends the port as "q", where a plain int would go out as "i" and
        // match no method.
        add << anyInterface << anyProtocol << 0u << m_currentName << m_advertisement->type << QString()
            << QString() << QVariant::fromValue<quint16>(m_advertisement->port)
            << QVariant::fromValue(m_advertisement->txt);
        const QDBusMessage added = co_await bus.asyncCall(add, callTimeoutMs);
        if (!self || generation != m_generation) co_return;
        if (added.type() != QDBusMessage::ReplyMessage) {
            emit failed(errorText(added));
            co_return;
        }
        const QDBusMessage committed = co_await bus.asyncCall(
            call(m_groupPath, groupInterface, QStringLiteral("Commit")), callTimeoutMs);
        if (!self || generation != m_generation) co_return;
        if (committed.type() != QDBusMessage::ReplyMessage) emit failed(errorText(committed));
    }

    // Another host on the network uses the name: take the daemon's next one ("Name #2").
    QCoro::Task<void> renameAfterCollision() {
        // Read, not incremented: a rename continues the current registration, and a newer start or
        // a stop still ends it.
        const quint64 generation = m_generation;
        QPointer<AvahiServiceAdvertiser> self(this);
        QDBusConnection bus = QDBusConnection::systemBus();
        QDBusMessage ask =
            call(QStringLiteral("/"), serverInterface, QStringLiteral("GetAlternativeServiceName"));
        ask << m_currentName;
        const QDBusMessage answer = co_await bus.asyncCall(ask, callTimeoutMs);
        if (!self || generation != m_generation) co_return;
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
            emit failed(errorText(answer));
            co_return;
        }
        m_currentName = answer.arguments().constFirst().toString();
        // Reset empties the group but keeps its path and our signal connection, so the service can
        // be added again under the new name.
        co_await bus.asyncCall(call(m_groupPath, groupInterface, QStringLiteral("Reset")), callTimeoutMs);
        if (!self || generation != m_generation) co_return;
        co_await addAndCommit(generation);
    }

    QDBusServiceWatcher* m_watcher = nullptr;
    // Set from start() until stop(); empty means that nothing is to be advertised.
    std::optional<ServiceAdvertisement> m_advertisement;
    // The name in use, which may differ from the one asked for. If "Desk" collides and becomes
    // "Desk #2", established() reports "Desk #2", while start() still compares with "Desk".
    QString m_currentName;
    QString m_groupPath;
    quint64 m_generation = 0;
    bool m_established = false;
};

}  // namespace

std::unique_ptr<ServiceAdvertiser> makeAvahiServiceAdvertiser() {
    return std::make_unique<AvahiServiceAdvertiser>();
}

}  // namespace platform

#include "AvahiServiceAdvertiser.moc"
