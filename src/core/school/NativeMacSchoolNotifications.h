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

    static void startIfEnabled();
    static QCoro::Task<State> setEnabled(bool enabled);
    // Stops the school-change monitor, if one runs (at quit).
    static void cancelMonitor();
    [[nodiscard]] static bool isMonitoring();
};
