#pragma once

#include <QImage>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace platform {

// Screenshots of one window or of the main display. Start them on the main thread; the pixels
// are read on a worker thread.
class ScreenGrabber {
public:
    // Whether this app's own windows may appear in a screenshot.
    enum class OwnWindows { hidden, shown };

    virtual ~ScreenGrabber() = default;
    // Whether the user lets this app read the screen.
    [[nodiscard]] virtual bool hasPermission() = 0;
    // The window's content, without decorations (nor client-side shadows); none when it is gone
    // or cannot be read.
    [[nodiscard]] virtual QCoro::Task<std::optional<QImage>> grabWindow(quint32 windowId, OwnWindows own) = 0;
    // The primary screen.
    [[nodiscard]] virtual QCoro::Task<std::optional<QImage>> grabDisplay(OwnWindows own) = 0;
    // Keeps the window's own pixels current from now on, so a later grabWindow() reads them
    // whatever lies over it; none (or another window) releases the one kept before.
    virtual void followWindow(std::optional<quint32> windowId) { (void)windowId; }
    // Whether grabWindow() reads the window's own pixels rather than the screen where it is.
    [[nodiscard]] virtual bool readsCoveredWindows() const { return false; }
};

// Reads the X screen; off X11 every grab gives none.
[[nodiscard]] std::unique_ptr<ScreenGrabber> makeScreenGrabber();

}  // namespace platform
