/*
 * Small synchronous wrappers over xcb that use the connection Qt has already opened; without one
 * they answer XCB_NONE or an empty array, so a caller on another platform gets "nothing" rather
 * than a crash.
 */
#include "platform/X11.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

namespace platform::x11 {

xcb_connection_t* connection() {
    auto* application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return application ? application->connection() : nullptr;
}

xcb_window_t rootWindow() {
    xcb_connection_t* c = connection();
    if (!c) return XCB_NONE;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    return screens.rem ? screens.data->root : XCB_NONE;
}

xcb_atom_t atom(const char* name) {
    xcb_connection_t* c = connection();
    if (!c) return XCB_NONE;
    // The 0 is only_if_exists: the server creates a missing atom, so XCB_NONE from here means a
    // failed request, not an unknown name.
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

QByteArray atomName(xcb_atom_t value) {
    xcb_connection_t* c = connection();
    if (!c) return {};
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, value), nullptr);
    if (!reply) return {};
    // The reply's name has no terminating zero, hence the explicit length.
    QByteArray name(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    std::free(reply);
    return name;
}

}  // namespace platform::x11
