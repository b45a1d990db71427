/*
 * Turns property changes on the X root window into Qt signals for the active workspace and the
 * active window. The constructor looks up the two atoms, subscribes to the root window's property
 * events and installs the object as the application's native event filter, where the events are
 * matched. Without an X connection nothing is installed and no signal comes.
 */
#include "platform/DesktopEvents.h"

#include "platform/linux/X11Connection.h"

#include <QCoreApplication>

#include <cstdlib>

namespace platform {

DesktopEvents::DesktopEvents(QObject* parent) : QObject(parent) {
    xcb_connection_t* c = x11::connection();
    if (!c) return;
    m_currentDesktopAtom = x11::atom(c, "_NET_CURRENT_DESKTOP");
    m_activeWindowAtom = x11::atom(c, "_NET_ACTIVE_WINDOW");
    // Add property-change events to whatever the root window already reports to us.
    const xcb_window_t root = x11::rootWindow(c);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (attributes) {
        // The new mask replaces this client's old one, and the connection is shared with Qt:
        // leaving these bits out would cut off Qt's own root events.
        mask |= attributes->your_event_mask;
        std::free(attributes);
    }
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

DesktopEvents::~DesktopEvents() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool DesktopEvents::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client: 0x9c & 0x7f is 28, PropertyNotify.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
    xcb_connection_t* c = x11::connection();
    if (!c || property->window != x11::rootWindow(c)) return false;
    if (property->atom == m_currentDesktopAtom) emit activeWorkspaceChanged();
    if (property->atom == m_activeWindowAtom) emit activeWindowChanged();
    return false;
}

}  // namespace platform
