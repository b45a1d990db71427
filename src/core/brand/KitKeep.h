#pragma once

#include <initializer_list>
#include <utility>

class QWidget;

// Pages keep their controls and update them in place; these are the few steps for the parts
// that do come and go (a state's card, a row of a list).
namespace Kit {

// Whether the focus of `container`'s window is on `container` or a control inside it, or waits
// for one of them (it hid or disabled itself while it had the focus). Active window or not: a
// window a file dialog has just left gives the focus back to the control it holds.
[[nodiscard]] bool holdsFocusIn(const QWidget* container);
// Moves the focus to `to` when `from` holds it (see holdsFocusIn), before `from` hides or is
// retired (KitRows.h): the focus never passes through another control or nothing on the way.
void handFocus(const QWidget* from, QWidget* to);
// Shows the parts marked shown and hides the others; the focus on a part that hides goes to
// `focusTo` first (what comes in takes the focus from what goes).
void showParts(std::initializer_list<std::pair<QWidget*, bool>> parts, QWidget* focusTo);
// Tab goes through the controls in the order given (null ones left out), whenever each was made.
void chainTabs(std::initializer_list<QWidget*> controls);

}  // namespace Kit
