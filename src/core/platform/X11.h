#pragma once

// Internal helpers shared by the X11 backends.
#include <xcb/xcb.h>

#include <QByteArray>

namespace platform::x11 {

// The application's X connection, or null when Qt runs on another platform.
[[nodiscard]] xcb_connection_t* connection();
[[nodiscard]] xcb_window_t rootWindow();
[[nodiscard]] xcb_atom_t atom(const char* name);
[[nodiscard]] QByteArray atomName(xcb_atom_t atom);

}  // namespace platform::x11
