/*
 * Checks how a window looks, in two separate ways. For colours, picture() renders the window once
 * its pending work is done, strokeColor() takes a widget's brightest pixel from that image, and
 * near() compares it with the expected colour. For layout, outOfReach() reads the live geometry of
 * the widgets and returns one text for each fault, so an empty list means that it found none.
 */
#include "Look.h"

#include "Wait.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include <cstdlib>

namespace look {

QImage picture(QWidget* window) {
    QApplication::processEvents();
    testsupport::settle();
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QColor strokeColor(const QImage& picture, QWidget* window, QWidget* widget) {
    const qreal ratio = picture.devicePixelRatio();
    const QRect area = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // Widgets are measured in logical pixels, the image in device pixels: at a ratio of 2, a
    // widget at (10, 5) of 40 x 20 covers 80 x 40 pixels from (20, 10). The intersection keeps
    // pixelColor() inside the image.
    const QRect pixels = QRect((area.topLeft() * ratio), (area.size() * ratio)).intersected(picture.rect());
    // Brightness is the sum of the three channels, so this finds a light stroke on a darker
    // ground. Black is also the result when the widget lies wholly outside the picture.
    QColor best = Qt::black;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() > best.red() + best.green() + best.blue()) best = c;
        }
    }
    return best;
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    // Each channel must be within the tolerance by itself: with 10, (100, 100, 100) matches (110,
    // 90, 100) but not (111, 100, 100).
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

namespace {

bool isControl(QWidget* widget) {
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
           qobject_cast<QComboBox*>(widget) || qobject_cast<QLabel*>(widget);
}

QString describe(QWidget* widget) {
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    return widget->objectName() + QStringLiteral(" \"") + text.left(40) + u'"';
}

}  // namespace

QStringList outOfReach(QWidget* root) {
    QApplication::processEvents();
    QStringList faults;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // isVisibleTo() asks whether the widget would show if `root` did, so the root itself need
        // not be on screen. Widgets without an object name are not checked.
        if (widget->objectName().isEmpty() || !isControl(widget) || !widget->isVisibleTo(root)) continue;
        if (widget->width() <= 0 || widget->height() <= 0) {
            faults << describe(widget) + QStringLiteral(" has no room");
            continue;
        }
        // Every ancestor up to the root clips it, except that a scroll area's viewport lets its
        // content run past it vertically (it scrolls), never sideways.
        // Every ancestor clips it, up to the first scroll area's viewport: that one lets its
        // content run past it vertically (it scrolls), never sideways, and what lies above it
        // holds the scroll area, not the control.
        for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
            const QRect inParent(widget->mapTo(parent, QPoint(0, 0)), widget->size());
            auto* scroll = qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
            const bool viewport = scroll && scroll->viewport() == parent;
            // QRect::right() is left + width - 1, so a control 100 wide at 0 ends at 99 and still
            // fits a viewport 100 wide.
            const bool inside = viewport ? inParent.left() >= 0 && inParent.right() < parent->width()
                                         : QRect(QPoint(0, 0), parent->size()).contains(inParent);
            if (!inside) {
                faults << describe(widget) + QStringLiteral(" leaves ") + parent->objectName() +
                              QStringLiteral(" (%1,%2 %3x%4 in %5x%6)")
                                  .arg(inParent.x())
                                  .arg(inParent.y())
                                  .arg(inParent.width())
                                  .arg(inParent.height())
                                  .arg(parent->width())
                                  .arg(parent->height());
                // One such fault is enough for a control: the nearest ancestor that cuts it is the
                // one named.
                break;
            }
            if (viewport || parent == root) break;
        }
        // Text cut without a word: a wrapping label shorter than its text, or a one-line label
        // narrower than its text.
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty() && !label->pixmap()) {
            const QMargins m = label->contentsMargins();
            const int inner = label->width() - m.left() - m.right();
            if (label->wordWrap()) {
                // One pixel of slack for rounding. A label with a maximum height of its own is
                // left out, as its height is limited on purpose.
                if (label->height() + 1 < label->heightForWidth(label->width()) &&
                    label->maximumHeight() >= QWIDGETSIZE_MAX) {
                    faults << describe(widget) + QStringLiteral(" is cut (height %1 of %2)")
                                                     .arg(label->height())
                                                     .arg(label->heightForWidth(label->width()));
                }
            } else {
                // Measured in a rectangle far larger than any label, so that the bounds do not
                // limit the text; with line breaks in it, the widest line counts.
                const int needed =
                    label->fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), 0, label->text()).width();
                // With 80 pixels inside the margins, a text of 81 passes and one of 82 is
                // reported.
                if (needed > inner + 1) {
                    faults << describe(widget) + QStringLiteral(" is cut (width %1 of %2)").arg(inner).arg(needed);
                }
            }
        }
    }
    return faults;
}

void scrollTo(QWidget* widget) {
    // Goes on past the first scroll area, from the inside out, so that a widget in nested areas is
    // brought into view in each of them.
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(parent)) scroll->ensureWidgetVisible(widget, 0, 0);
    }
    QApplication::processEvents();
}

}  // namespace look
