#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>

#include <vector>

namespace dispatchtest {

// logind's Manager.Inhibit on the private bus that the test uses as its system bus. Each lock
// handed out is the write end of a pipe; the lock is held while some copy of it is open.
class FakeLogin1 : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Registers on its own connection to the bus at `address`.
    explicit FakeLogin1(const QString& address);
    ~FakeLogin1() override;

    [[nodiscard]] bool registered() const { return m_registered; }
    // The arguments of every Inhibit call: what, who, why, mode.
    QList<QStringList> calls;
    // Answers Inhibit with an error instead of a lock.
    bool refuse = false;
    // Locks handed out whose holders have not all closed them.
    [[nodiscard]] int heldLocks() const;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    std::vector<int> m_readEnds;
};

}  // namespace dispatchtest
