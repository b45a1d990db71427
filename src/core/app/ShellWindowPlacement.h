#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Where the shell window first opens: its own size and place where they fit the screen's
// available area (the screen without panels and docks), otherwise shrunk and moved to fit, but
// never below its minimum size. `frame` is the window manager's decoration around the client.
namespace ShellWindowPlacement {

inline constexpr QSize preferredSize{1160, 760};
inline constexpr QSize minimumSize{820, 560};
inline constexpr QPoint preferredOffset{80, 80};
// The decoration assumed before the window manager has framed the window.
inline constexpr QMargins assumedFrame{1, 30, 1, 1};

// The client rectangle, in the screen's coordinates.
[[nodiscard]] QRect clientGeometry(const QRect& available, const QMargins& frame);

// Places `window` by clientGeometry() with the assumed frame, then once more with the frame the
// window manager really draws (a bottom handle, a thicker title bar), as soon as it is known and
// only when the framed window would not fit; later moves are the student's.
void placeFirstWindow(QWidget* window);

}  // namespace ShellWindowPlacement
