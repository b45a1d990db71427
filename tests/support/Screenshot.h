#pragma once

#include <QString>

class QWidget;

namespace testsupport {

// With ORVANTA_SCREENSHOT_DIR set, leaves a PNG of the widget there as "<name>.png", so a
// person can look at the page as a student sees it; otherwise does nothing.
void saveScreenshot(QWidget& widget, const QString& name);

}  // namespace testsupport
