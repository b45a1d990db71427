#pragma once

#include <QObject>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace platform {

// One entry of the window list. Values the window server does not report stay empty, so
// callers can tell a missing value from a present one.
struct WindowInfo {
    quint32 windowId = 0;
    std::optional<qint64> pid;     // the owning process (_NET_WM_PID)
    std::optional<int> layer;      // 0: an ordinary application window; docks, desktops, panels differ
    std::optional<bool> onScreen;  // mapped and not minimised
    std::optional<QRectF> bounds;  // in logical pixels, relative to the top-left of the screen
    QString windowClass = {};      // WM_CLASS class name as the program sets it
};

// A running application as seen through one of its windows.
struct RunningApplication {
    std::optional<qint64> pid;
    QString bundleIdentifier;  // WM_CLASS class name, lower case
    QString localizedName;     // WM_CLASS class name as the program sets it
    quint32 windowId = 0;
    QString displayName = {};  // its desktop entry's Name in the current locale, else the class name

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// The window server: the window list, the front application and its changes.
class WindowSystem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WindowSystem() override = default;

    // Ordinary windows, front to back.
    [[nodiscard]] virtual std::vector<WindowInfo> windowList() = 0;
    // The application of the active window; none when no window is active.
    [[nodiscard]] virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Whether the process still runs.
    [[nodiscard]] virtual bool isProcessRunning(qint64 pid) = 0;
    // The window while it exists and the window manager still lists it as a client; none once
    // it is gone (its id may then be given to another window, which is listed only when mapped).
    [[nodiscard]] virtual std::optional<WindowInfo> openWindow(quint32 windowId) = 0;

signals:
    // Another window became active; emitted on the main thread.
    void applicationActivated(const platform::RunningApplication& application);
};

// EWMH over the application's own X connection; falls back to an empty window system
// when the app does not run on X11.
[[nodiscard]] std::unique_ptr<WindowSystem> makeWindowSystem();

}  // namespace platform
