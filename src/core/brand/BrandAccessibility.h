#pragma once

class QLabel;

// What assistive technology reads from the kit's widgets where Qt's own reading differs from
// what the student sees.
namespace BrandAccessibility {

// Starts reading the kit's labels as they show; once per run.
void install();

// `label` shows plain text and has no shortcut key: it is read exactly as it shows. Qt's own
// reading of a label drops every "&", taking it for a shortcut marker, so "Lang & Lit" would be
// read as "Lang  Lit".
void readAsShown(QLabel* label);

}  // namespace BrandAccessibility
