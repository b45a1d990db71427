#include "school/SchoolWidgets.h"

#include "app/BrandTheme.h"

#include <QFrame>
#include <QPainter>

SchoolStatusDot::SchoolStatusDot(int size, const QColor& color, QWidget* parent)
    : QWidget(parent), m_color(color) {
    setFixedSize(size, size);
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
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Brand::hairline);
    line->setPalette(palette);
    return line;
}
