/*
 * Moves the focus ahead of visibility changes, so parts can come and go in place. For each part
 * about to hide, showParts calls handFocus, which acts only when holdsFocusIn finds the focus, or
 * a wait for it, inside that part.
 */
#include "brand/KitKeep.h"

#include "brand/BrandKeyboard.h"

#include <QWidget>

namespace Kit {

bool holdsFocusIn(const QWidget* container) {
    if (!container) return false;
    const QWidget* focused = container->window()->focusWidget();
    if (focused && (focused == container || container->isAncestorOf(focused))) return true;
    if (BrandKeyboard::isWaitingFor(container)) return true;
    for (const QWidget* inside : container->findChildren<QWidget*>()) {
        if (BrandKeyboard::isWaitingFor(inside)) return true;
    }
    return false;
}

void handFocus(const QWidget* from, QWidget* to) {
    if (!to || from == to || !holdsFocusIn(from)) return;
    BrandKeyboard::focusNow(to);
}

void showParts(std::initializer_list<std::pair<QWidget*, bool>> parts, QWidget* focusTo) {
    // Showing comes first, so a focusTo inside an incoming part is already shown when it gets the
    // focus.
    for (const auto& [part, shown] : parts) {
        if (shown) part->show();
    }
    // Hidden only once the focus left them: a hidden control with the focus hands it to the window.
    for (const auto& [part, shown] : parts) {
        if (shown || part->isHidden()) continue;
        handFocus(part, focusTo);
        part->hide();
    }
}

void chainTabs(std::initializer_list<QWidget*> controls) {
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        if (!control) continue;
        // Links neighbours pairwise: A, null, C links A to C.
        if (previous) QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

}  // namespace Kit
