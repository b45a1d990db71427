#include "brand/BrandFocusRing.h"

#include "brand/BrandTheme.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

BrandFocusRing* instance = nullptr;

// Drawn as a child over the control, so no sibling or card can cover it and it moves with it.
class Ring : public QWidget {
public:
    explicit Ring(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setProperty("brandFocusRing", false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF edge = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = qMin<qreal>(6, edge.height() / 2);
        painter.setPen(QPen(Brand::accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(edge, radius, radius);
    }
};

}  // namespace

BrandFocusRing::BrandFocusRing() : QObject(qApp) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
}

void BrandFocusRing::install() {
    if (instance) return;
    instance = new BrandFocusRing();
}

QWidget* BrandFocusRing::target() {
    return instance && instance->m_ring && instance->m_ring->isVisible() ? instance->m_target.data() : nullptr;
}

bool BrandFocusRing::wantsRing(const QWidget* widget) {
    if (!widget || !(widget->focusPolicy() & Qt::TabFocus)) return false;
    const QVariant chosen = widget->property("brandFocusRing");
    if (chosen.isValid()) return chosen.toBool();
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

void BrandFocusRing::follow(QWidget* now) {
    if (m_target) m_target->removeEventFilter(this);
    m_target = wantsRing(now) ? now : nullptr;
    if (!m_target) {
        if (m_ring) m_ring->hide();
        return;
    }
    if (!m_ring) m_ring = new Ring(m_target);
    m_ring->setParent(m_target);
    m_ring->setGeometry(m_target->rect());
    m_ring->raise();
    m_ring->show();
    m_target->installEventFilter(this);
}

bool BrandFocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_target && m_ring) {
        if (event->type() == QEvent::Resize) m_ring->setGeometry(m_target->rect());
        // Children laid out later must not cover it.
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::LayoutRequest) m_ring->raise();
    }
    return QObject::eventFilter(watched, event);
}
