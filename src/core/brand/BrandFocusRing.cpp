/*
 * Keeps one ring widget around the focused control. Each focus change runs follow(), which drops
 * the old event filters, picks a host ancestor, puts the ring there and watches the widgets from
 * the control up to that host. eventFilter() then has place() recompute the geometry when
 * something on that path moves or resizes. The ring is a child of its host and is destroyed with
 * it; m_ring then reads null and the next follow() that needs a ring makes a new one.
 */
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

// The ring sits this far outside the control: a gap of the page's colour, then the accent
// line, so it shows on filled (accent) controls too and changes no control's size or padding.
constexpr int ringGap = 2;
constexpr int ringWidth = 2;
constexpr int ringOutset = ringGap + ringWidth;

// Drawn over the control by an ancestor, so it reaches outside the control and no sibling or
// card covers it.
class Ring : public QWidget {
public:
    explicit Ring(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focusRing"));
        // The ring lies over the control, so mouse events must pass through it to what is beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        setProperty("brandFocusRing", false);
    }
    void setControlRadius(qreal radius) { m_radius = radius; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so each rectangle is inset to the middle of its line: with
        // both widths 2, the accent path lies 1 in from the edge and the gap path 3 in.
        const QRectF outer = QRectF(rect()).adjusted(ringWidth / 2.0, ringWidth / 2.0, -ringWidth / 2.0,
                                                     -ringWidth / 2.0);
        const QRectF gap = QRectF(rect()).adjusted(ringWidth + ringGap / 2.0, ringWidth + ringGap / 2.0,
                                                   -ringWidth - ringGap / 2.0, -ringWidth - ringGap / 2.0);
        // The corners stay concentric with the control's: radius 6 gives 7 for the gap and 9 for
        // the accent line, capped at half the height.
        const qreal gapRadius = qMin<qreal>(m_radius + ringGap / 2.0, gap.height() / 2);
        const qreal outerRadius = qMin<qreal>(m_radius + ringOutset - ringWidth / 2.0, outer.height() / 2);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Brand::ground, ringGap));
        painter.drawRoundedRect(gap, gapRadius, gapRadius);
        painter.setPen(QPen(Brand::accent, ringWidth));
        painter.drawRoundedRect(outer, outerRadius, outerRadius);
    }

private:
    qreal m_radius = 6;
};

// The ancestor that draws the ring: the content of the scroll area the control is in (so the
// ring scrolls with it and stays inside the viewport), or the window.
QWidget* ringHost(QWidget* target) {
    QWidget* host = target->parentWidget();
    // A control without a parent hosts its own ring.
    if (!host) return target;
    while (!host->isWindow()) {
        QWidget* up = host->parentWidget();
        // Qt gives a scroll area's viewport this object name, so host is the scrolled content
        // here.
        if (up && up->objectName() == QLatin1String("qt_scrollarea_viewport")) break;
        host = up;
    }
    return host;
}

Ring* ringOf(const QPointer<QWidget>& ring) {
    // The cast holds because follow() stores nothing but a Ring in m_ring.
    return static_cast<Ring*>(ring.data());
}

}  // namespace

BrandFocusRing::BrandFocusRing() : QObject(qApp) {
    // The new focus widget is null when no widget has the focus; follow() then hides the ring.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
}

void BrandFocusRing::install() {
    if (instance) return;
    instance = new BrandFocusRing();
}

QWidget* BrandFocusRing::target() {
    return instance && instance->m_ring && instance->m_ring->isVisible() ? instance->m_target.data() : nullptr;
}

int BrandFocusRing::outset() {
    return ringOutset;
}

bool BrandFocusRing::wantsRing(const QWidget* widget) {
    if (!widget || !(widget->focusPolicy() & Qt::TabFocus)) return false;
    // A property that is set wins over the type list below, but not over the Tab focus test above.
    const QVariant chosen = widget->property("brandFocusRing");
    if (chosen.isValid()) return chosen.toBool();
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

void BrandFocusRing::follow(QWidget* now) {
    for (const QPointer<QWidget>& watched : std::as_const(m_watched)) {
        if (watched) watched->removeEventFilter(this);
    }
    m_watched.clear();
    m_target = wantsRing(now) ? now : nullptr;
    if (!m_target) {
        if (m_ring) m_ring->hide();
        return;
    }
    QWidget* host = ringHost(m_target);
    if (!m_ring) m_ring = new Ring(host);
    // setParent() hides the widget, so the show() at the end is needed even if the ring was
    // visible before.
    if (m_ring->parentWidget() != host) m_ring->setParent(host);
    // Its place follows the control and every container between it and the ring's host.
    for (QWidget* step = m_target; step && step != host; step = step->parentWidget()) {
        step->installEventFilter(this);
        m_watched.append(step);
    }
    // Rows added to the host later must not cover it.
    host->installEventFilter(this);
    m_watched.append(host);
    const QVariant radius = m_target->property("brandFocusRadius");
    ringOf(m_ring)->setControlRadius(radius.isValid() ? radius.toReal() : 6);
    place();
    m_ring->show();
}

void BrandFocusRing::place() {
    if (!m_ring || !m_target) return;
    QWidget* host = m_ring->parentWidget();
    // In host coordinates: a 100 by 30 control at (20, 10) gets a ring of 108 by 38 at (16, 6).
    const QRect control(m_target->mapTo(host, QPoint(0, 0)), m_target->size());
    m_ring->setGeometry(control.adjusted(-ringOutset, -ringOutset, ringOutset, ringOutset));
    m_ring->raise();
}

bool BrandFocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (m_ring && m_target) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::LayoutRequest:
                // The host's own move or resize does not shift the control within it; a child that
                // moves as a result sends its own event.
                if (watched != m_ring->parentWidget() || event->type() == QEvent::LayoutRequest) place();
                break;
            case QEvent::ChildAdded:
                if (watched == m_ring->parentWidget()) m_ring->raise();
                break;
            case QEvent::Hide:
                if (watched != m_target) m_ring->hide();
                break;
            case QEvent::Show:
                // A container can be shown while the control itself stays hidden, so the ring
                // waits until the control is really visible.
                if (m_target->isVisible()) {
                    place();
                    m_ring->show();
                }
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}
