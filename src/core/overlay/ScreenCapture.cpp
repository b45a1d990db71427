/*
 * Picks a window or the display to photograph and returns the image, or none. `capture` first runs
 * `captureChosenWindow`, which tries the target window, then the target process, then the
 * frontmost acceptable window, and turns to the display when no window is found or its image looks
 * blank. If that yields nothing, `capture` grabs the display again or lets `captureWindowLegacy`
 * walk the window list. Both paths share the size filter and the blank test.
 */
#include "overlay/ScreenCapture.h"

#include "appcore/AppIdentity.h"
#include "overlay/NonDocumentApps.h"
#include "platform/Services.h"

#include <QCoreApplication>
#include <QPainter>

namespace {

constexpr double minimumWindowSide = 120;
constexpr int blankSampleSide = 64;

// Relies on the list running front to back, since the first match wins. A match with id 0 ends the
// search with none; it does not move on to a window further back.
template <class Accept>
std::optional<quint32> firstQualifying(const std::vector<platform::WindowInfo>& windows, Accept accept) {
    for (const platform::WindowInfo& window : windows) {
        if (!accept(window) || !ScreenCapture::windowPassesSize(window)) continue;
        if (window.windowId == 0) return std::nullopt;
        return window.windowId;
    }
    return std::nullopt;
}

}  // namespace

// Permission is checked before any grab. The last display grab is returned without a blank test,
// so a nearly black display that `captureChosenWindow` rejected can still be the result when
// `preferDisplay` is set.
QCoro::Task<std::optional<QImage>> ScreenCapture::capture(bool preferDisplay, std::optional<qint64> targetPID,
                                                          OwnWindows own,
                                                          std::optional<quint32> targetWindow) {
    platform::ScreenGrabber& grabber = platform::Services::instance().screenGrabber();
    if (!grabber.hasPermission()) co_return std::nullopt;
    if (std::optional<QImage> image =
            co_await captureChosenWindow(preferDisplay, targetPID, targetWindow, own))
        co_return image;
    if (preferDisplay) co_return co_await grabber.grabDisplay(own);
    co_return co_await captureWindowLegacy(targetPID, targetWindow, own);
}

// An id of 0 counts as no window. A remembered id is handed back only if the window system still
// reports the window and it passes the size filter, so callers can fall through to their next
// choice.
std::optional<quint32> ScreenCapture::openTargetWindow(std::optional<quint32> targetWindow) {
    if (!targetWindow || *targetWindow == 0) return std::nullopt;
    const std::optional<platform::WindowInfo> window =
        platform::Services::instance().windowSystem().openWindow(*targetWindow);
    if (!window || !windowPassesSize(*window)) return std::nullopt;
    return targetWindow;
}

QCoro::Task<std::optional<QImage>> ScreenCapture::captureChosenWindow(bool preferDisplay,
                                                                      std::optional<qint64> targetPID,
                                                                      std::optional<quint32> targetWindow,
                                                                      OwnWindows own) {
    platform::Services& services = platform::Services::instance();
    const qint64 ownPID = QCoreApplication::applicationPid();
    if (!preferDisplay) {
        // The writer's own window needs no window list; a program that sets no process id
        // (older X programs, some Java editors, remote ones) is found only this way.
        std::optional<quint32> windowId = openTargetWindow(targetWindow);
        if (!windowId) {
            const std::vector<platform::WindowInfo> windows = services.windowSystem().windowList();
            // The process comes before the frontmost window, so another program's window is picked
            // only when the target has no window that qualifies.
            if (targetPID) windowId = windowIDOwned(windows, *targetPID);
            if (!windowId) windowId = frontmostWindowID(windows, ownPID);
        }
        if (windowId) {
            std::optional<QImage> image = co_await services.screenGrabber().grabWindow(*windowId, own);
            // A window that cannot be read ends this path; the display is not tried.
            if (!image) co_return std::nullopt;
            // A blank image falls through to the display grab below, unlike a failed grab, which
            // has already returned.
            if (!isLikelyBlank(*image)) co_return image;
        }
    }
    std::optional<QImage> display = co_await services.screenGrabber().grabDisplay(own);
    if (!display || isLikelyBlank(*display)) co_return std::nullopt;
    co_return display;
}

// Unlike `captureChosenWindow`, this tries one candidate after another until an image is readable
// and not blank, and it never uses the display.
QCoro::Task<std::optional<QImage>> ScreenCapture::captureWindowLegacy(std::optional<qint64> ownedBy,
                                                                      std::optional<quint32> targetWindow,
                                                                      OwnWindows own) {
    platform::Services& services = platform::Services::instance();
    const qint64 ownPID = QCoreApplication::applicationPid();
    if (const std::optional<quint32> windowId = openTargetWindow(targetWindow)) {
        std::optional<QImage> image = co_await services.screenGrabber().grabWindow(*windowId, own);
        if (image && !isLikelyBlank(*image)) co_return image;
    }
    // A known writer without a process id has no other window to try.
    if (targetWindow && !ownedBy) co_return std::nullopt;
    const std::vector<platform::WindowInfo> windows = services.windowSystem().windowList();
    for (const platform::WindowInfo& window : windows) {
        // With a known process only its windows count, and the own-or-non-document test is not
        // applied. Without one, that test does the filtering.
        if (ownedBy ? window.pid != ownedBy : isOwnOrNonDocumentWindow(window, ownPID)) continue;
        // Id 0 is skipped here and the walk goes on, whereas `firstQualifying` would stop.
        if (!windowPassesSize(window) || !window.bounds || window.windowId == 0) continue;
        std::optional<QImage> image = co_await services.screenGrabber().grabWindow(window.windowId, own);
        if (image && !isLikelyBlank(*image)) co_return image;
    }
    co_return std::nullopt;
}

std::optional<quint32> ScreenCapture::windowIDOwned(const std::vector<platform::WindowInfo>& windows,
                                                    qint64 pid) {
    return firstQualifying(windows, [pid](const platform::WindowInfo& window) { return window.pid == pid; });
}

std::optional<quint32> ScreenCapture::frontmostWindowID(const std::vector<platform::WindowInfo>& windows,
                                                        qint64 excludingPID) {
    return firstQualifying(windows, [excludingPID](const platform::WindowInfo& window) {
        return !isOwnOrNonDocumentWindow(window, excludingPID);
    });
}

bool ScreenCapture::isOwnOrNonDocumentWindow(const platform::WindowInfo& window, qint64 ownPID) {
    if (window.pid == ownPID) return true;
    // Our windows carry our class whatever process draws them.
    if (window.windowClass.compare(QLatin1String(AppIdentity::appId), Qt::CaseInsensitive) == 0) return true;
    // A window carries no application record, so one is built from it: the class serves as both
    // identifier, in lower case, and display name.
    platform::RunningApplication app;
    app.pid = window.pid;
    app.bundleIdentifier = window.windowClass.toLower();
    app.localizedName = window.windowClass;
    app.windowId = window.windowId;
    return isNonDocumentApp(app);
}

// Missing facts are treated differently: an unknown layer or unknown bounds fails, an unknown
// on-screen state passes. Both sides must reach the minimum, so 120 × 120 passes and 119 × 500
// does not.
bool ScreenCapture::windowPassesSize(const platform::WindowInfo& window) {
    if (!window.layer || *window.layer != 0) return false;
    if (window.onScreen && !*window.onScreen) return false;
    if (!window.bounds) return false;
    return window.bounds->width() >= minimumWindowSide && window.bounds->height() >= minimumWindowSide;
}

bool ScreenCapture::isLikelyBlank(const QImage& image) {
    if (image.width() <= 0 || image.height() <= 0) return true;
    // Smaller images are sampled at their own size, never enlarged: 40 × 300 gives a 40 × 64
    // sample.
    const int w = std::min(image.width(), blankSampleSide);
    const int h = std::min(image.height(), blankSampleSide);
    QImage sample(w, h, QImage::Format_RGBA8888_Premultiplied);
    // If no sample can be made or painted, the image counts as not blank and is kept.
    if (sample.isNull()) return false;
    sample.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the sample's pixels are read.
        QPainter painter(&sample);
        if (!painter.isActive()) return false;
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(0, 0, w, h), image);
    }
    int largest = 0;
    qint64 total = 0;
    for (int y = 0; y < h; ++y) {
        // This format stores four bytes per pixel in the order red, green, blue, alpha. Alpha is
        // left out of the sum, and fully transparent pixels add 0, so they count as black.
        const uchar* pixel = sample.constScanLine(y);
        for (int x = 0; x < w; ++x, pixel += 4) {
            const int sum = pixel[0] + pixel[1] + pixel[2];
            largest = std::max(largest, sum);
            total += sum;
        }
    }
    // Both limits must hold, and the division drops the remainder. In a 64 × 64 sample, one pixel
    // of (5, 5, 5) sums to 15 and makes the image not blank. If each pixel is (2, 2, 2), the
    // largest sum is 6 but the average is also 6, so that is not blank either.
    return largest <= 14 && total / (qint64(w) * h) < 5;
}
