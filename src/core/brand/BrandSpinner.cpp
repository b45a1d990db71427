/*
 * Turns an accent arc over a faint full ring, repainting on a timer that runs from the show event
 * to the hide event. The angle is kept while hidden, so the arc goes on from where it stopped.
 */
#include "brand/BrandSpinner.h"

#include "brand/BrandTheme.h"

#include <QPainter>

BrandSpinner::BrandSpinner(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(diameter, diameter);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 12 degrees every 16 ms makes a full turn in 30 ticks, about half a second.
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void BrandSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(Brand::withAlpha(Brand::accent, 0.25), 1.5));
    painter.drawEllipse(circle);
    painter.setPen(QPen(Brand::accent, 1.5, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts sixteenths of a degree counter-clockwise, so the negated angle turns the arc
    // clockwise.
    painter.drawArc(circle, -m_angle * 16, 100 * 16);
}

void BrandSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void BrandSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}
