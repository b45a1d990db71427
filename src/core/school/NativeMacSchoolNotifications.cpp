#include "school/NativeMacSchoolNotifications.h"

#include "common/UserDefaults.h"

// The school-change monitor needs the school connection, which this build does not run yet.
void NativeMacSchoolNotifications::startIfEnabled() {}

QCoro::Task<NativeMacSchoolNotifications::State> NativeMacSchoolNotifications::currentState() {
    co_return State{false, std::nullopt};
}

QCoro::Task<NativeMacSchoolNotifications::State> NativeMacSchoolNotifications::setEnabled(bool enabled) {
    common::UserDefaults::set(QString::fromLatin1(enabledKey), false);
    if (!enabled) {
        common::UserDefaults::remove(QString::fromLatin1(signatureKey));
        cancelMonitor();
        co_return State{false, QStringLiteral("Off for this computer")};
    }
    co_return State{false, QStringLiteral("Could not enable notifications")};
}

void NativeMacSchoolNotifications::cancelMonitor() {}

bool NativeMacSchoolNotifications::isMonitoring() {
    return false;
}
