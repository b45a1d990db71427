#pragma once

#include "service/NativeCompletionCeremony.h"

#include <QWidget>

#include <functional>

// The short celebration after a finished mission: what changed, the streak, the sprint and a
// look at tomorrow, with one "DONE" button. The presenting page dismisses it in `onClose`.
class NativeCompletionCeremonyView : public QWidget {
    Q_OBJECT
public:
    NativeCompletionCeremonyView(const NativeCompletionCeremony& ceremony, std::function<void()> onClose,
                                 QWidget* parent = nullptr);

    // "3 → 4", or one number when the streak did not change.
    [[nodiscard]] static QString streakText(const NativeCompletionCeremony& ceremony);
    // "Tomorrow · Biology · ~25 min", or "Tomorrow currently looks clear.".
    [[nodiscard]] static QString tomorrowText(const NativeCompletionCeremony& ceremony);
};
