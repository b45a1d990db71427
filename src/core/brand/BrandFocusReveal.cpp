#include "brand/BrandFocusReveal.h"

#include "brand/BrandFocusRing.h"

#include <QApplication>
#include <QFocusEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {

BrandFocusReveal* theFocusReveal = nullptr;

constexpr int revealMargin = 16;
const char* const revealFollowsProperty = "brandFollowsFocus";
// Set while the page shows a result it brought into view itself.
const char* const revealYieldedProperty = "brandFocusYielded";

}  // namespace

BrandFocusReveal::BrandFocusReveal() : QObject(qApp) {
    qApp->installEventFilter(this);
}

void BrandFocusReveal::install() {
    if (theFocusReveal) return;
    theFocusReveal = new BrandFocusReveal();
}

void BrandFocusReveal::follow(QScrollArea* area) {
    area->setProperty(revealFollowsProperty, true);
}

void BrandFocusReveal::yield(QScrollArea* area) {
    area->setProperty(revealYieldedProperty, true);
    if (theFocusReveal && theFocusReveal->m_area == area) theFocusReveal->m_following = false;
}

void BrandFocusReveal::recheck(QScrollArea* area) {
    if (theFocusReveal && theFocusReveal->m_area == area && theFocusReveal->m_following)
        theFocusReveal->check();
}

int BrandFocusReveal::margin() {
    return revealMargin;
}

QScrollArea* BrandFocusReveal::areaOf(QWidget* widget) {
    for (QWidget* step = widget ? widget->parentWidget() : nullptr; step && !step->isWindow();
         step = step->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(step);
        if (area && area->property(revealFollowsProperty).toBool() && area->widget() &&
            area->widget()->isAncestorOf(widget))
            return area;
    }
    return nullptr;
}

bool BrandFocusReveal::inView(QScrollArea* area, QWidget* widget, int outset) {
    if (!area || !widget || !widget->isVisible() || !area->viewport()->isAncestorOf(widget)) return false;
    const QRect place(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
    const QRect view = area->viewport()->rect();
    return place.top() - outset >= view.top() && place.bottom() + outset <= view.bottom();
}

void BrandFocusReveal::reveal(QScrollArea* area, QWidget* widget) {
    if (!widget->isVisible() || inView(area, widget, BrandFocusRing::outset())) return;
    QScrollBar* bar = area->verticalScrollBar();
    const int room = revealMargin + BrandFocusRing::outset();
    const QRect place(widget->mapTo(area->widget(), QPoint(0, 0)), widget->size());
    const int height = area->viewport()->height();
    if (place.height() + 2 * room > height) {
        // Taller than the view: its top (a title, the first line) is what the student reads first.
        bar->setValue(place.top() - room);
    } else if (place.top() - room < bar->value()) {
        bar->setValue(place.top() - room);
    } else {
        bar->setValue(place.bottom() + 1 + room - height);
    }
}

void BrandFocusReveal::unwatch() {
    m_watched.clear();
    disconnect(m_scrolled);
    m_target = nullptr;
    m_area = nullptr;
    m_following = false;
}

void BrandFocusReveal::focusArrived(QWidget* widget, Qt::FocusReason reason) {
    const QPointer<QScrollArea> previousArea = m_area;
    const bool wasFollowing = m_following;
    unwatch();
    QScrollArea* area = areaOf(widget);
    if (area && !(widget->focusPolicy() & Qt::TabFocus)) {
        // A place holder keeps the focus while a control is rebuilt: no control to show, but
        // the control that comes back is followed as the one that left was (a clicked one
        // stays where it is).
        if (area == previousArea) {
            m_carriedArea = area;
            m_carriedFollowing = wasFollowing;
        } else if (area != m_carriedArea) {
            m_carriedArea = nullptr;
        }
        return;
    }
    const bool carried = area && area == m_carriedArea && reason == Qt::OtherFocusReason;
    const bool carriedFollowing = carried && m_carriedFollowing;
    m_carriedArea = nullptr;
    if (!area) return;
    m_target = widget;
    m_area = area;
    // The control and each container up to the page's canvas move when a layout change pushes
    // it; the canvas itself moves when the view scrolls.
    for (QWidget* step = widget; step && step != area->widget(); step = step->parentWidget())
        m_watched.append(step);
    m_watched.append(area->widget());
    m_watched.append(area->viewport());
    // The student scrolling (wheel, bar): follow the control only while it stays in view.
    m_scrolled = connect(area->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        if (m_area) m_area->setProperty(revealYieldedProperty, false);
        QMetaObject::invokeMethod(
            this, [this] { m_following = inView(m_area, m_target, 0); }, Qt::QueuedConnection);
    });
    const bool byStudent =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    if (byStudent) area->setProperty(revealYieldedProperty, false);
    const bool stays = reason == Qt::MouseFocusReason || reason == Qt::ActiveWindowFocusReason ||
                       reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason ||
                       (!byStudent && area->property(revealYieldedProperty).toBool()) ||
                       (carried && !carriedFollowing);
    if (stays) {
        // Clicked, the window came back, or the page shows a result it brought into view: the
        // view stays where it is.
        m_following = inView(area, widget, 0);
        return;
    }
    m_following = true;
    reveal(area, widget);
    // A control just added is laid out a moment later.
    scheduleCheck();
}

void BrandFocusReveal::scheduleCheck() {
    if (m_checkQueued) return;
    m_checkQueued = true;
    QMetaObject::invokeMethod(this, &BrandFocusReveal::check, Qt::QueuedConnection);
}

void BrandFocusReveal::check() {
    m_checkQueued = false;
    if (!m_following || !m_target || !m_area || !m_target->isVisible()) return;
    // The layouts still queued (each level posts the next) decide where the control ends up.
    for (int level = 0; level < 4; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (m_target && m_area && m_following) reveal(m_area, m_target);
}

// An application filter: it sees the focus arrive anywhere, and the moves of the watched widgets.
bool BrandFocusReveal::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusIn:
            if (watched->isWidgetType() && watched == QApplication::focusWidget())
                focusArrived(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
            break;
        case QEvent::Move:
            // The canvas moves when the view scrolls: no layout change.
            if (m_area && watched != m_area->widget() && m_watched.contains(watched)) scheduleCheck();
            break;
        case QEvent::Resize:
            if (m_area && m_watched.contains(watched)) scheduleCheck();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}
