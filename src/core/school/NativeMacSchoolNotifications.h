#pragma once

#include "service/NativeDispatchSnapshot.h"

#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class WatcherTimers;

// School-update notifications on this computer: while the switch is on, the desktop can show
// notifications and a session exists, the school-change monitor fingerprints the service's
// school records at once and then a minute after each check, and posts one "School update"
// whenever the fingerprint differs from the stored one. Main thread only.
class NativeMacSchoolNotifications {
public:
    struct State {
        bool on = false;
        std::optional<QString> note;
        bool operator==(const State&) const = default;
    };

    static constexpr const char* enabledKey = "orvanta:school-updates-enabled-mac-v1";
    static constexpr const char* signatureKey = "orvanta:school-updates-signature-mac-v1";
    // Where a tap on the notification leads (the app routes it).
    static constexpr const char* destination = "/school-connection";
    // From the end of one check to the start of the next, suspended time included.
    static constexpr std::chrono::milliseconds checkInterval{60000};

    // At launch: with the switch on, looks at the desktop's notification service and starts the
    // monitor when it may.
    static void startIfEnabled();
    // The switch as it stands, after checking that notifications can still be shown.
    static QCoro::Task<State> currentState();
    static QCoro::Task<State> setEnabled(bool enabled);
    // Stops the school-change monitor, if one runs (at quit).
    static void cancelMonitor();
    [[nodiscard]] static bool isMonitoring();

    // The fingerprint of the records: SHA-256 over their sorted "source|kind|id|revision"
    // lines, as 64 lower-case hexadecimal digits. Order and other fields do not count.
    [[nodiscard]] static QString signature(const std::vector<NativeDispatchRecord>& records);

    // The timers the monitor waits on; empty restores the real ones.
    static void setTimersForTesting(std::shared_ptr<WatcherTimers> timers);
};
