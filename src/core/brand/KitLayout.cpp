/*
 * Makes the bare stacks that pages are laid out with, and repairs the Tab order when rows are
 * rebuilt around a kept widget.
 */
#include "brand/KitLayout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace Kit {

QWidget* column(int spacing, const QString& objectName) {
    auto* widget = new QWidget;
    if (!objectName.isEmpty()) widget->setObjectName(objectName);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

QVBoxLayout* columnLayout(QWidget* column) {
    // The cast is unchecked: it holds only for a widget made by column().
    return static_cast<QVBoxLayout*>(column->layout());
}

QHBoxLayout* row(int spacing) {
    // Has no owner until it is given to a widget or to another layout.
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* rowWidget(QHBoxLayout* layout) {
    auto* widget = new QWidget;
    widget->setLayout(layout);
    return widget;
}

void tabAfterRowsAbove(const QBoxLayout* rows, const QWidget* row, QWidget* widget) {
    // Nearest row first: for a row at 3 it tries 2, 1, 0, passing rows without a Tab stop. A row
    // not in the layout gives -1, so nothing happens.
    for (int index = rows->indexOf(row) - 1; index >= 0; --index) {
        QWidget* above = rows->itemAt(index)->widget();
        if (!above) continue;
        QWidget* last = (above->focusPolicy() & Qt::TabFocus) ? above : nullptr;
        for (QWidget* inside : above->findChildren<QWidget*>()) {
            if (inside->focusPolicy() & Qt::TabFocus) last = inside;
        }
        if (last) {
            QWidget::setTabOrder(last, widget);
            return;
        }
    }
}

}  // namespace Kit
