/*
 * Paints the round status dot and supplies the hairline and the destructive button style. The dot
 * draws from one stored colour, which setColor() replaces before it asks for a repaint; the button
 * style hands fixed metrics to its base class and overrides only the colours.
 */
#include "schoolpages/SchoolWidgets.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"

#include <QFrame>
#include <QPainter>

SchoolStatusDot::SchoolStatusDot(int size, const QColor& color, QWidget* parent)
    : QWidget(parent), m_color(color) {
    setFixedSize(size, size);
    setProperty("dotColor", color);
}

void SchoolStatusDot::setColor(const QColor& color) {
    // An unchanged colour causes no repaint.
    if (color == m_color) return;
    m_color = color;
    setProperty("dotColor", color);
    update();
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

const SchoolDestructiveButtonStyle& SchoolDestructiveButtonStyle::shared() {
    // Left allocated until the process ends, so no button can outlive its style.
    static auto* style = new SchoolDestructiveButtonStyle();  // shared by every such button of the run
    return *style;
}

SchoolDestructiveButtonStyle::SchoolDestructiveButtonStyle()
    : BrandButtonStyle({13, QFont::DemiBold, 0, 20, 10, false, true}) {}

BrandButtonStyle::Colors SchoolDestructiveButtonStyle::colors(bool enabled, bool pressed) const {
    // Disabled is tested before pressed, so it wins when both hold.
    const QColor fill = !enabled ? Brand::raised : pressed ? Brand::danger.darker(120) : Brand::danger;
    // Dark text: light text on the danger red reads poorly.
    return {enabled ? Brand::ground : Brand::secondary, fill, QColor()};
}
