/*
 * Answers Inhibit calls over D-Bus with the write end of a fresh pipe and keeps the read end in
 * m_readEnds. Because the kernel reports a hang-up once the last write end is closed, heldLocks()
 * can count open locks without any message from their holders.
 */
#include "FakeLogin1.h"

#include <QDBusError>

#include <poll.h>
#include <unistd.h>

namespace dispatchtest {

FakeLogin1::FakeLogin1(const QString& address)
    : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("fake-login1"))) {
    // The object is exported before the name is claimed, so a caller that sees the name can
    // already reach it. The first failing step skips the rest.
    m_registered = m_bus.isConnected() &&
                   m_bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                                        QDBusConnection::ExportAllSlots) &&
                   m_bus.registerService(QStringLiteral("org.freedesktop.login1"));
}

FakeLogin1::~FakeLogin1() {
    m_bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-login1"));
    for (int fd : m_readEnds) ::close(fd);
}

QDBusUnixFileDescriptor FakeLogin1::Inhibit(const QString& what, const QString& who, const QString& why,
                                            const QString& mode) {
    calls.append({what, who, why, mode});
    if (refuse) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Permission denied"));
        return {};
    }
    int ends[2];
    if (::pipe(ends) != 0) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("pipe"));
        return {};
    }
    QDBusUnixFileDescriptor lock(ends[1]);  // keeps a duplicate
    ::close(ends[1]);
    m_readEnds.push_back(ends[0]);
    return lock;
}

// The zero timeout makes this a snapshot: with three locks handed out and one closed everywhere,
// it returns 2.
int FakeLogin1::heldLocks() const {
    int held = 0;
    for (int fd : m_readEnds) {
        pollfd probe{fd, POLLIN, 0};
        // Every write end closed: the read end reports a hang-up.
        if (::poll(&probe, 1, 0) == 0 || !(probe.revents & POLLHUP)) ++held;
    }
    return held;
}

}  // namespace dispatchtest
