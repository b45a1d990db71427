#include "app/ShellWindowPlacement.h"

#include <QtGlobal>

namespace ShellWindowPlacement {

QRect clientGeometry(const QRect& available, const QMargins& frame) {
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const QSize size(qMax(minimumSize.width(), qMin(preferredSize.width(), available.width() - frameWidth)),
                     qMax(minimumSize.height(), qMin(preferredSize.height(), available.height() - frameHeight)));
    // The usual offset from the corner while the framed window still fits after it.
    const int x = qBound(0, preferredOffset.x(), qMax(0, available.width() - size.width() - frameWidth));
    const int y = qBound(0, preferredOffset.y(), qMax(0, available.height() - size.height() - frameHeight));
    return {QPoint(available.left() + x + frame.left(), available.top() + y + frame.top()), size};
}

}  // namespace ShellWindowPlacement
