#include "school/NativeMacSchoolNotifications.h"

// The school-change monitor needs the school connection, which this build does not run yet.
void NativeMacSchoolNotifications::startIfEnabled() {}

QCoro::Task<NativeMacSchoolNotifications::State> NativeMacSchoolNotifications::setEnabled(bool) {
    co_return State{false, QStringLiteral("Could not enable notifications")};
}

void NativeMacSchoolNotifications::cancelMonitor() {}

bool NativeMacSchoolNotifications::isMonitoring() {
    return false;
}
