#pragma once

#include <QList>

class QAbstractButton;

// What assistive technology reads of the kit's controls, beyond Qt's own interfaces:
// - a combo box is named from its label (its accessible name, or the label whose buddy it is)
//   and gives its chosen entry as its value and as its text; Qt on Linux names it by that entry;
// - a push button or a face-painted button reports when it is busy (its request runs), and then
//   says in its name that it works unless its caption already does ("Saving…");
// - options of which one is chosen read as radio buttons, and Tab stops at the chosen one only
//   (the arrow keys move between them, as Qt's own radio buttons do).
// The toolkit's own dialogs (the file dialog) keep Qt's interfaces for their controls.
namespace BrandAccessibility {

// Installs the interfaces; once per run.
void install();
// Makes `options` one group of radio buttons, checked as chosen.
void radioGroup(const QList<QAbstractButton*>& options);
// Tells assistive technology that `button` started or stopped being busy.
void busyChanged(QAbstractButton* button);

}  // namespace BrandAccessibility
