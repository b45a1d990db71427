/*
 * Reads and writes X11 window properties directly, next to what Qt does for the same widgets.
 * Writers replace a property on the window or send a client message to the root window, then
 * flush. Both they and the readers need an X connection and an existing native window; without
 * these no X request is made for the widget. Because Qt can replace the native window or write its
 * own values, two event filters owned by the widget write the class and the title again after such
 * events.
 */
#include "platform/WindowHints.h"

#include "platform/linux/X11Connection.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

constexpr uint32_t allDesktops = 0xFFFFFFFF;
constexpr uint32_t netWmStateAdd = 1;

// The handle is tested first because winId() would otherwise create a native window as a side
// effect. Null and a widget without a window handle both give XCB_NONE.
xcb_window_t windowId(QWidget* window) {
    return window && window->windowHandle() ? static_cast<xcb_window_t>(window->winId()) : XCB_NONE;
}

// The message names the window but goes to the root with the substructure masks, which is where a
// window manager listens. At most five values fit; those not given stay zero from the initializer.
// Callers check the connection before and flush after.
void sendRootMessage(xcb_window_t window, const char* type, const std::vector<uint32_t>& data) {
    xcb_connection_t* c = x11::connection();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = x11::atom(c, type);
    for (size_t i = 0; i < data.size() && i < 5; ++i) event.data.data32[i] = data[i];
    xcb_send_event(c, 0, x11::rootWindow(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// No connection, no window and an unreadable property all come back as an empty list.
std::vector<quint32> cardinalProperty(xcb_window_t window, const char* name, xcb_atom_t type) {
    xcb_connection_t* c = x11::connection();
    if (!c || window == XCB_NONE) return {};
    return x11::cardinals(c, window, x11::atom(c, name), type).value_or(std::vector<quint32>{});
}

}  // namespace

bool hasX11() {
    return x11::connection() != nullptr;
}

void applyFloatingPanelHints(QWidget* window) {
    xcb_connection_t* c = x11::connection();
    const xcb_window_t id = windowId(window);
    if (!c || id == XCB_NONE) return;

    // Read at map time by the window manager...
    const std::vector<xcb_atom_t> states{
        x11::atom(c, "_NET_WM_STATE_ABOVE"), x11::atom(c, "_NET_WM_STATE_STICKY"),
        x11::atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), x11::atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    // Replace mode drops state atoms already in the property, leaving just these four.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, x11::atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, x11::atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32,
                        1, &allDesktops);
    // ...and asked for again while mapped, where only client messages count.
    if (window->isVisible()) {
        // One state message holds two atoms, so the four states take two messages. The 1 after
        // them marks the request as coming from a normal application.
        sendRootMessage(id, "_NET_WM_STATE", {netWmStateAdd, states[0], states[1], 1, 0});
        sendRootMessage(id, "_NET_WM_STATE", {netWmStateAdd, states[2], states[3], 1, 0});
        sendRootMessage(id, "_NET_WM_DESKTOP", {allDesktops, 1, 0, 0, 0});
    }
    xcb_flush(c);
}

// The window must not be null: Qt's own activation runs before the checks. The X request follows
// only for a visible native window.
void activateWindow(QWidget* window) {
    window->raise();
    window->activateWindow();
    xcb_connection_t* c = x11::connection();
    const xcb_window_t id = windowId(window);
    if (!c || id == XCB_NONE || !window->isVisible()) return;
    // Source 2: a pager-like request, which window managers honour over focus-stealing rules.
    sendRootMessage(id, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0, 0, 0});
    xcb_flush(c);
}

QStringList windowStateAtoms(QWidget* window) {
    QStringList names;
    for (uint32_t value : cardinalProperty(windowId(window), "_NET_WM_STATE", XCB_ATOM_ATOM)) {
        names << QString::fromLatin1(x11::atomName(x11::connection(), value));
    }
    return names;
}

// The value is unsigned, so a window on all desktops gives 4294967295 and stays distinct from -1,
// which means no answer.
qint64 windowDesktop(QWidget* window) {
    const auto values = cardinalProperty(windowId(window), "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
    return values.empty() ? -1 : static_cast<qint64>(values.front());
}

QString windowClass(QWidget* window) {
    xcb_connection_t* c = x11::connection();
    const xcb_window_t id = windowId(window);
    if (!c || id == XCB_NONE) return {};
    // The property holds two strings, each ended by a null byte: "app\0app\0" splits into "app",
    // "app" and an empty part, giving "app,app". A missing property splits into a single part and
    // gives an empty string.
    const QList<QByteArray> parts =
        x11::bytes(c, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).value_or(QByteArray()).split('\0');
    return parts.size() >= 2 ? QString::fromLatin1(parts[0] + ',' + parts[1]) : QString();
}

bool isCompositing() {
    xcb_connection_t* c = x11::connection();
    if (!c) return false;
    // A compositing manager for screen 0 owns this selection while it runs, so having an owner is
    // the test.
    const auto cookie = xcb_get_selection_owner(c, x11::atom(c, "_NET_WM_CM_S0"));
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, cookie, nullptr);
    if (!reply) return false;
    const bool owned = reply->owner != XCB_NONE;
    // XCB allocates replies with malloc and leaves freeing them to the caller.
    std::free(reply);
    return owned;
}

}  // namespace platform

namespace platform {

void setWindowClass(QWidget* window, const QString& id) {
    xcb_connection_t* c = x11::connection();
    const xcb_window_t xid = windowId(window);
    if (!c || xid == XCB_NONE) return;
    const QByteArray name = id.toLatin1();
    // Instance and class get the same name, each with the terminating null byte the property
    // format requires.
    const QByteArray value = name + '\0' + name + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xid, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(value.size()), value.constData());
    xcb_flush(c);
}

namespace {

// Being a child of the window, the filter is deleted with it.
class WindowClassKeeper : public QObject {
public:
    WindowClassKeeper(QWidget* window, QString id) : QObject(window), m_id(std::move(id)) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A new native window starts without the property written to the old one, hence the
        // rewrite when the id changes.
        if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) {
            setWindowClass(static_cast<QWidget*>(watched), m_id);
        }
        return false;
    }

private:
    QString m_id;
};

}  // namespace

void keepWindowClass(QWidget* window, const QString& id) {
    setWindowClass(window, id);
    new WindowClassKeeper(window, id);
}

}  // namespace platform

namespace platform {

namespace {

// An empty title returns early, so the name already on the window stays.
void writeWindowName(QWidget* window) {
    xcb_connection_t* c = x11::connection();
    const xcb_window_t xid = windowId(window);
    const QString title = window->windowTitle();
    if (!c || xid == XCB_NONE || title.isEmpty()) return;
    const QByteArray utf8 = title.toUtf8();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xid, x11::atom(c, "_NET_WM_NAME"),
                        x11::atom(c, "UTF8_STRING"), 8, static_cast<uint32_t>(utf8.size()), utf8.constData());
    // The older property gets the same UTF-8 bytes, for readers that don't look at _NET_WM_NAME.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xid, XCB_ATOM_WM_NAME, x11::atom(c, "UTF8_STRING"), 8,
                        static_cast<uint32_t>(utf8.size()), utf8.constData());
    xcb_flush(c);
}

class WindowNameKeeper : public QObject {
public:
    explicit WindowNameKeeper(QWidget* window) : QObject(window) { window->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt has just written its own form of the title ("Dispatch — Orvanta"); ours follows.
        if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::WinIdChange ||
            event->type() == QEvent::Show) {
            // This changes X properties only, not Qt's title, so it causes no further title event.
            writeWindowName(static_cast<QWidget*>(watched));
        }
        return false;
    }
};

}  // namespace

void keepExactWindowTitle(QWidget* window) {
    // Covers a native window that already exists; one created later gets its name through the
    // filter.
    writeWindowName(window);
    new WindowNameKeeper(window);
}

QString windowName(QWidget* window) {
    xcb_connection_t* c = x11::connection();
    const xcb_window_t id = windowId(window);
    if (!c || id == XCB_NONE) return {};
    return QString::fromUtf8(
        x11::bytes(c, id, x11::atom(c, "_NET_WM_NAME"), x11::atom(c, "UTF8_STRING")).value_or(QByteArray()));
}

}  // namespace platform
