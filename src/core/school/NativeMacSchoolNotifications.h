#pragma once

#include <QString>

#include <qcorotask.h>

#include <optional>

// School-update notifications on this computer.
class NativeMacSchoolNotifications {
public:
    struct State {
        bool on = false;
        std::optional<QString> note;
    };

    static constexpr const char* enabledKey = "orvanta:school-updates-enabled-mac-v1";
    static constexpr const char* signatureKey = "orvanta:school-updates-signature-mac-v1";

    static void startIfEnabled();
    // Whether the updates are on now. Without the school-change monitor they cannot be, so a
    // stored switch that is on reads as off and stays stored.
    static QCoro::Task<State> currentState();
    static QCoro::Task<State> setEnabled(bool enabled);
    // Stops the school-change monitor, if one runs (at quit).
    static void cancelMonitor();
    [[nodiscard]] static bool isMonitoring();
};
