#include "Screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

namespace testsupport {

void saveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    // Let pending layouts and repaints land first.
    QCoreApplication::processEvents();
    widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

}  // namespace testsupport
