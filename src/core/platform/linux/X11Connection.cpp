/*
 * Lends out the X connection Qt already holds and wraps blocking xcb requests, so that callers get
 * plain values instead of replies they must free. The two property readers share one private
 * helper that fetches the reply, then accept it only in the format they can convert. Atoms are
 * kept in a process-wide cache under a mutex, so a name costs a round trip at first and a hash
 * lookup afterwards.
 */
#include "platform/linux/X11Connection.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QHash>

#include <cstdlib>
#include <mutex>

namespace platform::x11 {

xcb_connection_t* connection() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    static std::mutex mutex;
    static QHash<QByteArray, xcb_atom_t> cache;
    const QByteArray key(name);
    {
        std::lock_guard lock(mutex);
        const auto it = cache.constFind(key);
        if (it != cache.constEnd()) return *it;
    }
    // The lock is not held during the round trip. Two threads may intern the same name at once,
    // which is harmless because the server gives both the same atom. A failed request is not
    // cached, so the next call asks again.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(key.size()), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    std::lock_guard lock(mutex);
    cache.insert(key, value);
    return value;
}

QByteArray atomName(xcb_connection_t* c, xcb_atom_t value) {
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, value), nullptr);
    if (!reply) return {};
    QByteArray name(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    std::free(reply);
    return name;
}

namespace {

xcb_get_property_reply_t* property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                   xcb_atom_t type) {
    if (property == XCB_ATOM_NONE) return nullptr;
    // The length counts 32-bit units, so at most 65536 * 4 = 262144 bytes are read. When the
    // property has another type than the one asked for, the server still replies, with the real
    // type and no data, so callers can receive an empty value.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1 << 16), nullptr);
    if (reply && reply->type == XCB_ATOM_NONE) {
        std::free(reply);
        return nullptr;
    }
    return reply;
}

}  // namespace

std::optional<std::vector<quint32>> cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t prop,
                                              xcb_atom_t type) {
    xcb_get_property_reply_t* reply = property(c, window, prop, type);
    if (!reply) return std::nullopt;
    std::optional<std::vector<quint32>> values;
    if (reply->format == 32) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        values.emplace(data, data + count);
    }
    std::free(reply);
    return values;
}

std::optional<QByteArray> bytes(xcb_connection_t* c, xcb_window_t window, xcb_atom_t prop, xcb_atom_t type) {
    xcb_get_property_reply_t* reply = property(c, window, prop, type);
    if (!reply) return std::nullopt;
    std::optional<QByteArray> value;
    if (reply->format == 8) {
        value.emplace(static_cast<const char*>(xcb_get_property_value(reply)),
                      xcb_get_property_value_length(reply));
    }
    std::free(reply);
    return value;
}

}  // namespace platform::x11
