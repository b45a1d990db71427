/*
 * Paints a filled circle as a fixed-size widget and forwards hairline creation to the shared kit.
 */
#include "school/SchoolWidgets.h"

#include "app/BrandTheme.h"
#include "workspace/kit/KitPainting.h"

#include <QFrame>
#include <QPainter>

SchoolStatusDot::SchoolStatusDot(int size, const QColor& color, QWidget* parent)
    : QWidget(parent), m_color(color) {
    setFixedSize(size, size);
    // Only exposes the colour to outside readers; painting uses m_color, so changing this property
    // recolours nothing.
    setProperty("dotColor", color);
}

void SchoolStatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(rect());
}

QFrame* schoolHairline(QWidget* parent) {
    return Kit::hairline(parent);
}
