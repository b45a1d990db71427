/*
 * Paints a rounded card in two layers: the panel fills the body beneath its children, and an
 * outline child draws the border above them. Resizing and adding children both put the outline
 * back on top.
 */
#include "workspace/kit/NativeProfileSettingsPanel.h"

#include "app/BrandTheme.h"

#include <QChildEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal radius = 8;

QPainterPath cardShape(const QRect& bounds) {
    QPainterPath path;
    // Half a pixel of inset keeps a 1 px pen within the bounds: its stroke runs from 0 to 1.
    path.addRoundedRect(QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    return path;
}

// The hairline, on top of every child and blind to the mouse.
class Outline : public QWidget {
public:
    explicit Outline(QWidget* parent) : QWidget(parent) {
        // The outline covers the whole panel and would otherwise take the clicks meant for the
        // content.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Brand::hairline, 1));
        painter.drawPath(cardShape(rect()));
    }
};

}  // namespace

NativeProfileSettingsPanel::NativeProfileSettingsPanel(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("profileSettingsPanel"));
    m_outline = new Outline(this);
}

void NativeProfileSettingsPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(cardShape(rect()), Brand::card);
}

void NativeProfileSettingsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_outline->setGeometry(rect());
    m_outline->raise();
}

void NativeProfileSettingsPanel::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // Creating the outline triggers this event before m_outline is assigned, hence the null test.
    if (event->added() && m_outline && event->child() != m_outline) m_outline->raise();
}
