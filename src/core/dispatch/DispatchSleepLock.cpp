/*
 * Asks the inhibitor for the lock in a coroutine and mirrors the outcome in m_isActive, signalling
 * only when that flag changes.
 */
#include "dispatch/DispatchSleepLock.h"

#include "platform/SleepInhibitor.h"

#include <QPointer>

namespace {

const QString wakeLockReason = QStringLiteral("Orvanta Dispatch Mode");

}  // namespace

DispatchSleepLock::DispatchSleepLock(platform::SleepInhibitor* inhibitor, QObject* parent)
    : QObject(parent), m_inhibitor(inhibitor) {}

DispatchSleepLock::~DispatchSleepLock() {
    if (m_inhibitor) m_inhibitor->release();
}

QCoro::Task<void> DispatchSleepLock::acquire() {
    if (!m_inhibitor) co_return;
    // This object may be destroyed during the co_await; the pointer then turns null, before any
    // member is touched.
    QPointer<DispatchSleepLock> self(this);
    const bool held = co_await m_inhibitor->acquire(wakeLockReason);
    if (!self || !held) co_return;  // refused, or released while the system answered
    if (!m_isActive) {
        m_isActive = true;
        emit activeChanged();
    }
}

void DispatchSleepLock::release() {
    // Called even while inactive, because an acquire may still be awaiting its answer.
    if (m_inhibitor) m_inhibitor->release();
    if (m_isActive) {
        m_isActive = false;
        emit activeChanged();
    }
}
