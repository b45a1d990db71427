#pragma once

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <optional>
#include <vector>

// The application's own X connection (through Qt's xcb native interface) and small helpers
// shared by the X11 backends. libxcb is thread-safe, so workers may use the connection too.
namespace platform::x11 {

// None when the app does not run on the xcb platform.
[[nodiscard]] xcb_connection_t* connection();
[[nodiscard]] xcb_window_t rootWindow(xcb_connection_t* c);
[[nodiscard]] xcb_atom_t atom(xcb_connection_t* c, const char* name);
[[nodiscard]] QByteArray atomName(xcb_connection_t* c, xcb_atom_t atom);

// A property of a window as 32-bit values (WINDOW, ATOM, CARDINAL lists); none when absent.
[[nodiscard]] std::optional<std::vector<quint32>> cardinals(xcb_connection_t* c, xcb_window_t window,
                                                            xcb_atom_t property, xcb_atom_t type);
// A property as raw bytes (STRING and the like); none when absent.
[[nodiscard]] std::optional<QByteArray> bytes(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                              xcb_atom_t type);

}  // namespace platform::x11
