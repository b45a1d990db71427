/*
 * Paints two profile widgets by hand: a bar filled in proportion to a fraction, and a link row
 * drawn as a rounded card. Both pick their colours and sizes at paint time, so a change of state
 * shows only after a repaint.
 */
#include "profile/NativeProfileWidgets.h"

#include "brand/BrandTheme.h"
#include "brand/Symbols.h"
#include "profile/NativeSettingsRows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

NativeProfileBar::NativeProfileBar(int height, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("progressBar"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NativeProfileBar::setFraction(double fraction) {
    // NaN and the infinities become 0, so a ratio such as 0/0 draws an empty bar; 1.4 is held at
    // 1.
    m_fraction = std::isfinite(fraction) ? qBound(0.0, fraction, 1.0) : 0.0;
    update();
}

void NativeProfileBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(track, Brand::active);
    // A bar 200 px wide gets a 50 px fill at 0.25, and at 0 only the track is drawn.
    if (m_fraction > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(0, 0, width() * m_fraction, height()), radius, radius);
        painter.fillPath(fill, Brand::accent);
    }
}

NativeProfileLinkRow::NativeProfileLinkRow(const QString& title, const QString& note, const QString& symbol,
                                           std::function<void()> action, QWidget* parent)
    : NativeSettingsLinkRow(title, note, symbol, std::move(action), parent) {
    setObjectName(QStringLiteral("profileLinkRow"));
    // Asks Qt for a repaint on enter and leave, which the hover colour in paintEvent() depends on.
    setAttribute(Qt::WA_Hover);
    layout()->setContentsMargins(14, 14, 14, 14);
}

void NativeProfileLinkRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel in on each side, the 1 px outline lies wholly inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, isDown()       ? Brand::active
                            : underMouse() ? Brand::withAlpha(Brand::active, 0.6)
                                           : Brand::card);
    painter.setPen(QPen(Brand::hairline, 1));
    painter.drawPath(shape);
}
