#pragma once

#include "platform/ScreenGrabber.h"
#include "platform/WindowSystem.h"

#include <QImage>

#include <qcorotask.h>

#include <optional>
#include <vector>

// The screenshot a feedback check reads: the writing application's window, or the main
// display without this app's own windows. Holds no state; every call asks the window server.
class ScreenCapture {
public:
    ScreenCapture() = delete;

    using OwnWindows = platform::ScreenGrabber::OwnWindows;

    // The window attempt (preferDisplay false) or the display attempt. `targetPID` is the writing
    // application's process, if any, and `targetWindow` the window it was last seen in, if any:
    // that window is read first while it is open. None without permission or when nothing could
    // be read. `own` says whether this app's windows may show (the demo-recording setting).
    [[nodiscard]] static QCoro::Task<std::optional<QImage>> capture(
        bool preferDisplay, std::optional<qint64> targetPID, OwnWindows own = OwnWindows::hidden,
        std::optional<quint32> targetWindow = std::nullopt);

    // An empty-looking image: nothing but near-black in a 64×64 sample.
    [[nodiscard]] static bool isLikelyBlank(const QImage& image);

    // The frontmost window of the process that passes the size filter.
    [[nodiscard]] static std::optional<quint32> windowIDOwned(
        const std::vector<platform::WindowInfo>& windows, qint64 pid);
    // The frontmost window that passes the size filter, of any program but this one (by process
    // or window class) and but the terminals, editors and other programs that never hold the
    // student's document.
    [[nodiscard]] static std::optional<quint32> frontmostWindowID(
        const std::vector<platform::WindowInfo>& windows, qint64 excludingPID);
    // Whether the frontmost-window fallback passes over the window: ours, or a program that
    // never holds the document.
    [[nodiscard]] static bool isOwnOrNonDocumentWindow(const platform::WindowInfo& window, qint64 ownPID);
    // An ordinary window, not known to be off screen, at least 120 × 120.
    [[nodiscard]] static bool windowPassesSize(const platform::WindowInfo& window);

private:
    static QCoro::Task<std::optional<QImage>> captureChosenWindow(bool preferDisplay,
                                                                  std::optional<qint64> targetPID,
                                                                  std::optional<quint32> targetWindow,
                                                                  OwnWindows own);
    static QCoro::Task<std::optional<QImage>> captureWindowLegacy(std::optional<qint64> ownedBy,
                                                                  std::optional<quint32> targetWindow,
                                                                  OwnWindows own);
    // The target's window while it is open and passes the size filter.
    static std::optional<quint32> openTargetWindow(std::optional<quint32> targetWindow);
};
