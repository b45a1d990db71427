#include "platform/SleepInhibitor.h"

#include <qcorodbuspendingcall.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

namespace platform {

namespace {

constexpr int inhibitTimeoutMs = 5000;

class LogindSleepInhibitor final : public SleepInhibitor {
public:
    ~LogindSleepInhibitor() override { release(); }

    QCoro::Task<bool> acquire(QString why) override {
        if (m_lock.isValid()) co_return true;
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) co_return false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("idle:sleep") << QStringLiteral("Orvanta") << why << QStringLiteral("block");
        const quint64 generation = ++m_generation;
        // `alive` outlives this object, so the continuation can tell whether it still may touch it.
        const std::weak_ptr<bool> alive = m_alive;
        const QDBusMessage reply = co_await bus.asyncCall(call, inhibitTimeoutMs);
        if (alive.expired()) co_return false;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return false;
        const auto lock = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
        // A release (or another acquire) came in while logind answered: this lock is not wanted.
        if (generation != m_generation || m_lock.isValid()) co_return m_lock.isValid();
        if (!lock.isValid()) co_return false;
        m_lock = lock;
        co_return true;
    }

    void release() override {
        ++m_generation;
        // QDBusUnixFileDescriptor keeps a duplicate of the descriptor and closes it when the
        // last copy goes; logind ends the lock when every copy is closed.
        m_lock = QDBusUnixFileDescriptor();
    }

    [[nodiscard]] bool isHeld() const override { return m_lock.isValid(); }

private:
    QDBusUnixFileDescriptor m_lock;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<SleepInhibitor> makeLogindSleepInhibitor() {
    return std::make_unique<LogindSleepInhibitor>();
}

}  // namespace platform
