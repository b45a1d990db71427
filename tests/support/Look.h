#pragma once

// What a page looks like on screen, read from its pixels and geometry: the colour a label's
// strokes reach and the named controls a student could not reach or read.
#include <QColor>
#include <QImage>
#include <QStringList>

class QWidget;

namespace look {

// The window's pixels as drawn now (after pending layout and paint work).
[[nodiscard]] QImage picture(QWidget* window);
// The most luminous pixel over `widget` in `picture` of `window`: where text strokes on a dark
// ground reach their full colour. Black when the widget is not in the picture.
[[nodiscard]] QColor strokeColor(const QImage& picture, QWidget* window, QWidget* widget);
[[nodiscard]] bool near(const QColor& a, const QColor& b, int tolerance = 6);
// Every visible named control (buttons, fields, labels) of `root` that leaves the visible
// area: outside an ancestor that clips it, wider than its scroll area's viewport, or a label
// whose text needs more room than it has. One line per fault; empty when all fit.
[[nodiscard]] QStringList outOfReach(QWidget* root);
// Brings every scroll area of `root` to the widget, so its pixels are in the picture.
void scrollTo(QWidget* widget);

}  // namespace look
