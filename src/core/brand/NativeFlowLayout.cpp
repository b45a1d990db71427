/*
 * Flows layout items into rows that wrap at the available width. One pass, arrange, both measures
 * and places: heightForWidth runs it without touching the items, setGeometry runs it to move them,
 * so the promised height and the real placement follow the same wrapping.
 */
#include "brand/NativeFlowLayout.h"

#include <QWidget>

NativeFlowLayout::NativeFlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_horizontal(horizontalSpacing), m_vertical(verticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and takeAt returning null on an empty list ends the loop.
NativeFlowLayout::~NativeFlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void NativeFlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

int NativeFlowLayout::count() const {
    return static_cast<int>(m_items.size());
}

QLayoutItem* NativeFlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* NativeFlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations NativeFlowLayout::expandingDirections() const {
    return {};
}

bool NativeFlowLayout::hasHeightForWidth() const {
    return true;
}

int NativeFlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize NativeFlowLayout::minimumSize() const {
    // As narrow as the widest item: the rest goes to further rows.
    QSize size;
    for (const QLayoutItem* item : m_items) size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize NativeFlowLayout::sizeHint() const {
    // One row when there is room for it.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (width > 0) width += m_horizontal;
        width += item->sizeHint().width();
        height = qMax(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void NativeFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int NativeFlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        // An item wider than the area is narrowed to it, since wrapping alone could not make it
        // fit.
        const QSize size = item->sizeHint().boundedTo(QSize(qMax(1, area.width()), QWIDGETSIZE_MAX));
        // The first item of a row never wraps, so no empty row appears. With width 100, spacing 8
        // and items 40, 40 and 30 wide, the second ends at 88 and stays; the third would end at
        // 126 and starts a new row.
        if (x > area.x() && x + size.width() > area.x() + area.width()) {
            x = area.x();
            y += rowHeight + m_vertical;
            rowHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + m_horizontal;
        rowHeight = qMax(rowHeight, size.height());
    }
    // y already includes the top margin; subtracting rect.y() makes the height independent of
    // where the layout stands.
    return y + rowHeight - rect.y() + margins.bottom();
}
