#pragma once

#include <QString>
#include <QStringList>

class QWidget;
class QWindow;

namespace platform {

// Window-manager hints for the floating overlay: above other windows, on every workspace,
// left out of the taskbar and pager. Window managers drop these when a window is hidden,
// so they are applied again before every show. Does nothing without X11.
void applyFloatingPanelHints(QWidget* window);

// Asks the window manager to raise and focus a window of ours.
void activateWindow(QWidget* window);

// The window's _NET_WM_STATE atoms by name ("_NET_WM_STATE_ABOVE", …) and its desktop
// (0xFFFFFFFF means every desktop); empty / -1 without X11.
[[nodiscard]] QStringList windowStateAtoms(QWidget* window);
[[nodiscard]] qint64 windowDesktop(QWidget* window);
// Sets WM_CLASS now and again whenever the native window is made anew (a web view turns its
// top-level window into a GL window, which recreates it).
void keepWindowClass(QWidget* window, const QString& id);
// The window's WM_CLASS as "instance,class".
[[nodiscard]] QString windowClass(QWidget* window);

// Qt adds the application's name to every window title it hands the window manager; this
// window's title goes to it exactly as set (a window titled "Dispatch" reads "Dispatch").
void keepExactWindowTitle(QWidget* window);
// The window's _NET_WM_NAME, as the window manager shows it.
[[nodiscard]] QString windowName(QWidget* window);

// Whether a compositing manager runs, so translucent windows really are translucent.
[[nodiscard]] bool isCompositing();

// Whether the application talks to an X11 display.
[[nodiscard]] bool hasX11();

}  // namespace platform

namespace platform {

// Sets WM_CLASS to (id, id), so the desktop matches the window to its desktop entry.
void setWindowClass(QWidget* window, const QString& id);

}  // namespace platform
