/*
 * Builds the overlay's rounded dark body and settles how its corners disappear. The factory asks
 * the platform once whether a compositor runs, and the view keeps that answer for life: painting
 * picks alpha 225 or full opacity by it, and an opaque view cuts its window to shape at each
 * resize.
 */
#include "brand/GlassBackground.h"

#include "brand/BrandTheme.h"
#include "platform/WindowHints.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

GlassView::GlassView(qreal cornerRadius, bool translucent, QWidget* parent)
    : QWidget(parent), m_cornerRadius(cornerRadius), m_translucent(translucent) {
    setObjectName(QStringLiteral("glassView"));
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setAutoFillBackground(false);
}

void GlassView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    // A dark, HUD-like body; the hairline keeps the edge visible over dark windows.
    painter.fillPath(body, m_translucent ? QColor(18, 21, 21, 225) : QColor(18, 21, 21));
    painter.setPen(QPen(Brand::withAlpha(Qt::white, 0.10), 1));
    painter.drawPath(body);
}

void GlassView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_translucent) return;
    // Without a compositor the corners cannot be transparent, so they are cut away.
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    const QRegion shape(body.toFillPolygon().toPolygon());
    // The mask applies to the whole window, so it is set only when this view is the window or has
    // its exact size; from a smaller child it would cut away the rest.
    if (window() == this || window()->size() == size()) window()->setMask(shape);
}

GlassView* GlassBackground::makeGlassView(qreal cornerRadius, QWidget* parent) {
    return new GlassView(cornerRadius, platform::isCompositing(), parent);
}
