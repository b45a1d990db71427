#include "brand/BrandKeyboard.h"

#include "brand/BrandAccessibility.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QRadioButton>
#include <QWidget>

namespace {

BrandKeyboard* instance = nullptr;

const char* const busyProperty = "brandBusy";

bool canTakeFocus(const QWidget* widget) {
    return widget && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

// A busy button the focus comes back to takes it: its presses are dropped all the same.
bool canTakeFocusBack(QWidget* widget) {
    if (widget && !widget->isEnabled() && widget->isVisible() && widget->property(busyProperty).toBool())
        widget->setEnabled(true);
    return canTakeFocus(widget);
}

QString captionOf(const QWidget* widget) {
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    return button ? button->text() : QString();
}

// Added to a shown container but not shown yet: Qt shows such a child a moment later, unless
// it or a container on the way was hidden on purpose.
bool willShow(const QWidget* widget, const QWidget* scope) {
    for (const QWidget* step = widget; step && step != scope; step = step->parentWidget()) {
        if (step->isHidden() && step->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
    }
    return true;
}

// Buttons that act on Return as on Space; check boxes and radio buttons keep Return for the form.
bool actsOnReturn(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) && !qobject_cast<const QCheckBox*>(widget) &&
           !qobject_cast<const QRadioButton*>(widget);
}

// The button measures itself again: a push button keeps its size hint until its look changes.
void resized(QAbstractButton* button) {
    QEvent changed(QEvent::StyleChange);
    QCoreApplication::sendEvent(button, &changed);
    button->updateGeometry();
    button->update();
}

// What would press a button: the mouse, Space, Return.
bool presses(const QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const int key = static_cast<const QKeyEvent*>(event)->key();
            return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
        }
        default:
            return false;
    }
}

}  // namespace

BrandKeyboard::BrandKeyboard() : QObject(qApp) {
    connect(qApp, &QApplication::focusChanged, this, &BrandKeyboard::focusMoved);
    connect(&m_turnTimer, &QTimer::timeout, this, &BrandKeyboard::turnBusyMarks);
    qApp->installEventFilter(this);
}

void BrandKeyboard::install() {
    if (instance) return;
    instance = new BrandKeyboard();
}

BrandKeyboard::Memo BrandKeyboard::remember(QWidget* widget, QWidget* scope) {
    Memo memo;
    memo.widget = widget;
    memo.scope = scope;
    if (!widget) return memo;
    memo.name = widget->objectName();
    memo.caption = captionOf(widget);
    if (scope && !memo.name.isEmpty()) {
        memo.index = int(scope->findChildren<QWidget*>(memo.name).indexOf(widget));
    }
    if (scope && scope->isAncestorOf(widget)) memo.place = widget->mapTo(scope, QPoint(0, 0));
    return memo;
}

BrandKeyboard::Memo BrandKeyboard::rememberFocus(QWidget* scope) {
    QWidget* focused = QApplication::focusWidget();
    if (instance && instance->m_held && focused && focused == instance->m_held->mark) return instance->m_held->memo;
    return remember(focused, scope);
}

void BrandKeyboard::giveBack(const Memo& memo) {
    if (QWidget* target = replacement(memo)) {
        if (instance) {
            instance->release();
            instance->moveFocus(target);
        } else {
            target->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    if (!instance || !memo.scope || !memo.scope->isVisible()) return;
    instance->hold(memo, memo.scope, memo.place.value_or(QPoint()), memo.widget);
}

bool BrandKeyboard::isWaitingFor(const QWidget* widget) {
    return instance && instance->m_held && widget && instance->m_held->memo.widget == widget;
}

bool BrandKeyboard::holdsFocus(const QWidget* widget) {
    return widget && (widget->window()->focusWidget() == widget || isWaitingFor(widget));
}

bool BrandKeyboard::waitsForReplacement(const QWidget* widget) const {
    return m_held && m_held->memo.widget != widget && !m_held->memo.name.isEmpty() &&
           m_held->memo.name == widget->objectName() && m_held->memo.scope &&
           m_held->memo.scope->isAncestorOf(widget);
}

void BrandKeyboard::setBusy(QAbstractButton* button, bool busy, bool enabled) {
    if (!button) return;
    const bool wasBusy = isBusy(button);
    if (busy) {
        // Enabled while it holds the focus, so the focus stays (or comes back, as to any control
        // it waits for); the presses are dropped all the same.
        const bool keepsFocus = (wasBusy && button->isEnabled()) || holdsFocus(button) ||
                                (instance && instance->waitsForReplacement(button));
        button->setProperty(busyProperty, true);
        button->setEnabled(keepsFocus);
        if (!wasBusy) {
            // The style draws the work on the button, with room for it beside the caption.
            resized(button);
            if (instance) instance->turn(button);
            BrandAccessibility::busyChanged(button);
        }
        return;
    }
    if (wasBusy) {
        button->setProperty(busyProperty, false);
        resized(button);
        BrandAccessibility::busyChanged(button);
    }
    button->setEnabled(enabled);
}

void BrandKeyboard::turn(QAbstractButton* button) {
    m_turning.append(button);
    if (m_turnTimer.isActive()) return;
    m_turnTimer.setInterval(40);
    m_turnTimer.start();
}

void BrandKeyboard::turnBusyMarks() {
    m_turning.removeIf([](const QPointer<QAbstractButton>& button) { return !button || !isBusy(button); });
    for (const QPointer<QAbstractButton>& button : std::as_const(m_turning)) {
        if (button->isVisible()) button->update();
    }
    if (m_turning.isEmpty()) m_turnTimer.stop();
}

bool BrandKeyboard::isBusy(const QWidget* widget) {
    return widget && widget->property(busyProperty).toBool();
}

void BrandKeyboard::focusNow(QWidget* control) {
    if (!control || !control->window()->isVisible() || !willShow(control, control->window())) return;
    for (QWidget* step = control; step && !step->isVisible(); step = step->parentWidget()) step->show();
    control->setFocus(Qt::OtherFocusReason);
}

void BrandKeyboard::waitIn(QWidget* scope) {
    if (!instance || !scope || !scope->window()->isVisible() || !willShow(scope, scope->window())) return;
    for (QWidget* step = scope; step && !step->isVisible(); step = step->parentWidget()) step->show();
    // A memo of no control: nothing replaces it, so the focus stays until someone moves it.
    Memo memo;
    memo.scope = scope;
    instance->hold(std::move(memo), scope, QPoint(), nullptr);
}

bool BrandKeyboard::focusFirstIn(QWidget* scope) {
    if (!scope) return false;
    QWidget* window = scope->window();
    for (QWidget* step = window->nextInFocusChain(); step && step != window; step = step->nextInFocusChain()) {
        if (!scope->isAncestorOf(step) || !step->isEnabled() || !(step->focusPolicy() & Qt::TabFocus) ||
            !willShow(step, window))
            continue;
        focusNow(step);
        return window->focusWidget() == step;
    }
    return false;
}

QWidget* BrandKeyboard::replacement(const Memo& memo) {
    // Still shown: the focus waits for it while it is disabled, and goes to it once busy.
    if (memo.widget && memo.widget->isVisible())
        return canTakeFocusBack(memo.widget) ? memo.widget.data() : nullptr;
    if (!memo.scope) return nullptr;
    QList<QWidget*> named;
    if (!memo.name.isEmpty()) {
        for (QWidget* candidate : memo.scope->findChildren<QWidget*>(memo.name)) {
            // One being deleted is out of the tree already; one hidden with its old row does not
            // count. One just added shows a moment later (Qt shows new children queued).
            if (candidate == memo.widget) continue;
            if (!candidate->isVisible()) {
                if (willShow(candidate, memo.scope)) return nullptr;
                continue;
            }
            named.append(candidate);
        }
    }
    if (!named.isEmpty()) {
        // A replacement that is still disabled is waited for; a busy one takes the focus.
        QList<QWidget*> usable;
        for (QWidget* candidate : named) {
            if (canTakeFocusBack(candidate)) usable.append(candidate);
        }
        if (usable.isEmpty()) return nullptr;
        if (!memo.caption.isEmpty()) {
            for (QWidget* candidate : usable) {
                if (captionOf(candidate) == memo.caption) return candidate;
            }
        }
        if (memo.index >= 0 && memo.index < usable.size()) return usable.at(memo.index);
        return usable.constFirst();
    }
    return nextInReadingOrder(memo);
}

QWidget* BrandKeyboard::nextInReadingOrder(const Memo& memo) {
    if (!memo.place || !memo.scope) return nullptr;
    const QPoint from = *memo.place;
    QWidget* after = nullptr;
    QPoint afterAt;
    QWidget* before = nullptr;
    QPoint beforeAt;
    const auto readsBefore = [](QPoint a, QPoint b) { return a.y() < b.y() || (a.y() == b.y() && a.x() < b.x()); };
    for (QWidget* candidate : memo.scope->findChildren<QWidget*>()) {
        if (candidate == memo.widget || !canTakeFocus(candidate)) continue;
        const QPoint at = candidate->mapTo(memo.scope, QPoint(0, 0));
        if (!readsBefore(at, from)) {
            if (!after || readsBefore(at, afterAt)) {
                after = candidate;
                afterAt = at;
            }
        } else if (!before || readsBefore(beforeAt, at)) {
            before = candidate;
            beforeAt = at;
        }
    }
    return after ? after : before;
}

void BrandKeyboard::focusMoved(QWidget* old, QWidget* now) {
    if (m_moving) return;
    // Only a control that went away (hidden, disabled) while it had the focus pushes it on; a
    // focus cleared (deleted control, window left) is left to Qt.
    const bool pushedOn = old && now && old->window() == now->window() && !old->isWindow() &&
                          !(old->isVisible() && old->isEnabled());
    if (!pushedOn) {
        // Someone moved the focus on purpose (the student, or the page to a field it opened).
        if (m_held && now && now != m_held->mark) release();
        return;
    }
    holdFor(old);
}

void BrandKeyboard::hiddenInInactiveWindow(QWidget* widget) {
    // Qt moves the focus of a hidden control only in the active window; in another (one a file
    // dialog has just left) the focus would go with the control, and the window would give it
    // to its first control once active again.
    if (m_moving || widget->isWindow() || widget->isVisible() || !widget->window()->isVisible() ||
        widget->window()->isActiveWindow() ||
        widget->window()->focusWidget() != widget || (m_held && widget == m_held->mark))
        return;
    holdFor(widget);
}

bool BrandKeyboard::holdPushedFocus(QWidget* scope) {
    QWidget* focused = QApplication::focusWidget();
    if (!instance || instance->m_moving || !scope || !scope->isVisible() || !focused || focused == scope ||
        !scope->isAncestorOf(focused) || (focused->isVisible() && focused->isEnabled()))
        return false;
    return instance->holdFor(focused);
}

bool BrandKeyboard::holdFor(QWidget* old) {
    QWidget* spot = old->parentWidget();
    while (spot && !spot->isWindow() && !(spot->isVisible() && spot->isEnabled())) spot = spot->parentWidget();
    if (!spot || !spot->isVisible() || !spot->isEnabled()) {
        release();
        return false;
    }
    if (m_held && old == m_held->mark) {
        // The container it waited in went too: wait one level up, for the same control.
        Memo memo = m_held->memo;
        memo.scope = spot;
        hold(memo, spot, old->mapTo(spot, QPoint(0, 0)), old);
        return true;
    }
    hold(remember(old, spot), spot, old->mapTo(spot, QPoint(0, 0)), old);
    return true;
}

void BrandKeyboard::hold(Memo memo, QWidget* spot, QPoint at, QWidget* after) {
    QPointer<QWidget> previous = m_held ? m_held->mark : nullptr;
    // A mark where the control was takes the focus: no ring, nothing acts on Space, the view
    // does not scroll, and the next Tab goes on from the control's place in the order.
    auto* mark = new QWidget(spot);
    mark->setObjectName(QStringLiteral("focusMark"));
    mark->setFocusPolicy(Qt::ClickFocus);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setAttribute(Qt::WA_NoSystemBackground);
    mark->setGeometry(QRect(at, QSize(1, 1)).intersected(spot->rect()).isEmpty() ? QRect(0, 0, 1, 1)
                                                                                    : QRect(at, QSize(1, 1)));
    if (after && after->window() == spot->window()) QWidget::setTabOrder(after, mark);
    mark->show();
    m_held = Held{std::move(memo), spot, mark};
    m_moving = true;
    mark->setFocus(Qt::OtherFocusReason);
    m_moving = false;
    if (previous) previous->deleteLater();
    scheduleRestore();
}

void BrandKeyboard::scheduleRestore() {
    if (m_restoreQueued) return;
    m_restoreQueued = true;
    // Two turns: a page that rebuilds its rows adds the new ones after the old ones hid, and
    // Qt shows them on a call it queues then.
    QMetaObject::invokeMethod(
        this,
        [this] { QMetaObject::invokeMethod(this, &BrandKeyboard::restore, Qt::QueuedConnection); },
        Qt::QueuedConnection);
}

void BrandKeyboard::restore() {
    m_restoreQueued = false;
    if (!m_held) return;
    // The window's own focus, so a window left meanwhile still gets its control back.
    if (!m_held->mark || m_held->mark->window()->focusWidget() != m_held->mark) {
        release();
        return;
    }
    if (QWidget* target = replacement(m_held->memo)) {
        release();
        moveFocus(target);
    }
}

void BrandKeyboard::moveFocus(QWidget* target) {
    // Our own move: the control it leaves (a hidden mark or sheet) pushes nothing on.
    m_moving = true;
    target->setFocus(Qt::OtherFocusReason);
    m_moving = false;
}

void BrandKeyboard::release() {
    if (!m_held) return;
    QPointer<QWidget> mark = m_held->mark;
    m_held.reset();
    if (mark) mark->deleteLater();
}

bool BrandKeyboard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyRelease:
            if (presses(event) && watched->isWidgetType() && isBusy(static_cast<QWidget*>(watched))) return true;
            break;
        case QEvent::Hide:
            if (watched->isWidgetType()) hiddenInInactiveWindow(static_cast<QWidget*>(watched));
            break;
        case QEvent::KeyPress: {
            if (presses(event) && watched->isWidgetType() && isBusy(static_cast<QWidget*>(watched))) return true;
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat()) break;
            if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) break;
            auto* button = qobject_cast<QAbstractButton*>(watched);
            // In a sheet too: Return presses the button the ring is on, never another one.
            if (!button || button != QApplication::focusWidget() || !actsOnReturn(button)) break;
            if (button->isEnabled() && button->isVisible()) button->click();
            return true;
        }
        case QEvent::Show:
        case QEvent::EnabledChange:
            // A control that may be the one the focus waits for.
            if (m_held && watched->isWidgetType()) {
                auto* widget = static_cast<QWidget*>(watched);
                if (widget == m_held->memo.widget || (m_held->spot && m_held->spot->isAncestorOf(widget)))
                    scheduleRestore();
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}
