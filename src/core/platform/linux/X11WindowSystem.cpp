/*
 * Answers questions about windows and applications from the properties a window manager publishes
 * on the root window and on its clients, and announces when another window becomes active. Queries
 * ask the server afresh; the only window state kept between calls is the last active window, which
 * the event filter uses to tell real changes from repeated notices. Window lists and single
 * lookups are both built by describe(), while the frontmost application and the activation signal
 * share application(). Off X11 the factory returns an implementation that reports no windows but
 * can still check processes.
 */
#include "platform/DesktopEntries.h"
#include "platform/WindowSystem.h"
#include "platform/linux/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

bool processRunning(qint64 pid) {
    // Zero and negative values would make kill() address process groups instead of one process.
    // Signal 0 delivers nothing and only tests for existence; EPERM means that the process exists
    // but belongs to someone else.
    if (pid <= 0) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Used off X11: no windows, nothing in front.
class NullWindowSystem final : public WindowSystem {
public:
    std::vector<WindowInfo> windowList() override { return {}; }
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    bool isProcessRunning(qint64 pid) override { return processRunning(pid); }
    std::optional<WindowInfo> openWindow(quint32) override { return std::nullopt; }
};

class X11WindowSystem final : public WindowSystem, public QAbstractNativeEventFilter {
public:
    explicit X11WindowSystem(xcb_connection_t* c) : m_c(c), m_root(x11::rootWindow(c)) {
        m_activeWindowAtom = x11::atom(c, "_NET_ACTIVE_WINDOW");
        // Add property changes of the root window to whatever Qt already listens to there.
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_root), nullptr);
        // Setting the event mask replaces this client's whole selection on the window, so the bits
        // already selected must be included or Qt would stop receiving those events.
        const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        std::free(attributes);
        xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        // Read after property events were requested: a change just before this read may still send
        // a notice, but it then names the stored window and is ignored, while a later change is
        // reported.
        m_lastActive = activeWindow();
        // Which entries declare which window class is learnt off this thread, before the first
        // application comes to the front.
        prepareDesktopEntryNames();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~X11WindowSystem() override {
        if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    }

    std::vector<WindowInfo> windowList() override {
        std::optional<std::vector<quint32>> ids =
            x11::cardinals(m_c, m_root, x11::atom(m_c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
        // This list is in mapping order, oldest first, so the reversal below puts the newest
        // window first instead of the topmost.
        if (!ids) ids = x11::cardinals(m_c, m_root, x11::atom(m_c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        if (!ids) return {};
        // EWMH stacks bottom to top.
        std::reverse(ids->begin(), ids->end());
        std::vector<WindowInfo> list;
        list.reserve(ids->size());
        for (const quint32 id : *ids) list.push_back(describe(id));
        return list;
    }

    std::optional<RunningApplication> frontmostApplication() override {
        const xcb_window_t window = activeWindow();
        if (window == XCB_WINDOW_NONE) return std::nullopt;
        return application(window);
    }

    bool isProcessRunning(qint64 pid) override { return processRunning(pid); }

    std::optional<WindowInfo> openWindow(quint32 windowId) override {
        if (windowId == XCB_WINDOW_NONE) return std::nullopt;
        // Only windows managed as clients qualify, so an arbitrary id, such as that of a child
        // window, is turned away before it is described.
        const auto clients = x11::cardinals(m_c, m_root, x11::atom(m_c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        if (!clients || std::find(clients->begin(), clients->end(), windowId) == clients->end())
            return std::nullopt;
        WindowInfo info = describe(windowId);
        // No attributes: the window was destroyed after the list was read.
        if (!info.onScreen) return std::nullopt;
        return info;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
        if (notify->window != m_root || notify->atom != m_activeWindowAtom) return false;
        const xcb_window_t window = activeWindow();
        // Window managers may write the same value again, so only a different window counts.
        // Losing the active window is stored without a signal; going from A to none and back to A
        // therefore announces A again. Two windows of one application are announced separately.
        if (window == m_lastActive) return false;
        m_lastActive = window;
        if (window != XCB_WINDOW_NONE) emit applicationActivated(application(window));
        // The event is only observed, so Qt and other filters still get it.
        return false;
    }

private:
    xcb_window_t activeWindow() {
        const auto value = x11::cardinals(m_c, m_root, m_activeWindowAtom, XCB_ATOM_WINDOW);
        return value && !value->empty() ? xcb_window_t(value->front()) : xcb_window_t(XCB_WINDOW_NONE);
    }

    // WM_CLASS holds the instance and the class name, each ending in a zero byte.
    QString windowClass(xcb_window_t window) {
        const auto wmClass = x11::bytes(m_c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        if (!wmClass) return {};
        const QList<QByteArray> parts = wmClass->split('\0');
        // "term\0Term\0" splits into "term", "Term" and an empty part, and index 1 is the class. A
        // value without any zero byte yields one part and so an empty name.
        return parts.size() >= 2 ? QString::fromLocal8Bit(parts.at(1)) : QString();
    }

    RunningApplication application(xcb_window_t window) {
        RunningApplication app;
        app.windowId = window;
        const auto pid = x11::cardinals(m_c, window, x11::atom(m_c, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
        if (pid && !pid->empty()) app.pid = pid->front();
        app.localizedName = windowClass(window);
        app.bundleIdentifier = app.localizedName.toLower();
        // The class name serves as the key for the desktop entry and as the display name when no
        // entry matches.
        app.displayName = desktopEntryName(app.localizedName).value_or(app.localizedName);
        return app;
    }

    WindowInfo describe(xcb_window_t window) {
        WindowInfo info;
        info.windowId = window;
        // These three requests are sent ahead and answered while the property reads below make
        // their own round trips. Their replies are collected later, and each may be null if the
        // window has gone, which leaves the matching fields at their defaults.
        const auto geometryCookie = xcb_get_geometry(m_c, window);
        const auto attributesCookie = xcb_get_window_attributes(m_c, window);
        const auto translateCookie = xcb_translate_coordinates(m_c, window, m_root, 0, 0);

        const auto pid = x11::cardinals(m_c, window, x11::atom(m_c, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
        if (pid && !pid->empty()) info.pid = pid->front();
        info.windowClass = windowClass(window);

        const auto types = x11::cardinals(m_c, window, x11::atom(m_c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
        const auto states = x11::cardinals(m_c, window, x11::atom(m_c, "_NET_WM_STATE"), XCB_ATOM_ATOM);
        const auto hasState = [&](const char* name) {
            return states && std::find(states->begin(), states->end(), x11::atom(m_c, name)) != states->end();
        };
        info.layer = layerOf(types);
        // Only an ordinary window is raised by this state; desktop and dock windows keep their own
        // layers.
        if (info.layer == 0 && hasState("_NET_WM_STATE_ABOVE")) info.layer = floatingLayer;

        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(m_c, geometryCookie, nullptr);
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(m_c, attributesCookie, nullptr);
        xcb_translate_coordinates_reply_t* translated =
            xcb_translate_coordinates_reply(m_c, translateCookie, nullptr);
        if (attributes) {
            info.onScreen =
                attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hasState("_NET_WM_STATE_HIDDEN");
        }
        if (geometry && translated) {
            // The position comes from translating the window's origin to the root, because the x
            // and y of its geometry are relative to its parent, which may be a window manager's
            // frame.
            info.bounds = QRectF(translated->dst_x, translated->dst_y, geometry->width, geometry->height);
        }
        std::free(geometry);
        std::free(attributes);
        std::free(translated);
        return info;
    }

    // Layers in the spirit of the macOS window levels: 0 for documents and their dialogs.
    static constexpr int floatingLayer = 3;
    int layerOf(const std::optional<std::vector<quint32>>& types) {
        if (!types || types->empty()) return 0;
        // The first recognised type decides, as a window lists its types in order of preference. A
        // utility type followed by the normal type gives 0, and a utility type alone falls through
        // to floatingLayer, 3. A window that states no type counts as ordinary.
        for (const quint32 type : *types) {
            if (type == x11::atom(m_c, "_NET_WM_WINDOW_TYPE_NORMAL") ||
                type == x11::atom(m_c, "_NET_WM_WINDOW_TYPE_DIALOG"))
                return 0;
            if (type == x11::atom(m_c, "_NET_WM_WINDOW_TYPE_DESKTOP")) return -1;
            if (type == x11::atom(m_c, "_NET_WM_WINDOW_TYPE_DOCK")) return 20;
        }
        return floatingLayer;
    }

    xcb_connection_t* m_c;
    xcb_window_t m_root;
    xcb_atom_t m_activeWindowAtom = XCB_ATOM_NONE;
    xcb_window_t m_lastActive = XCB_WINDOW_NONE;
};

}  // namespace

std::unique_ptr<WindowSystem> makeWindowSystem() {
    if (xcb_connection_t* c = x11::connection()) return std::make_unique<X11WindowSystem>(c);
    return std::make_unique<NullWindowSystem>();
}

}  // namespace platform
