/*
 * Looks for a DRM render node and, finding none, sets environment variables that Qt and Chromium
 * read when they start.
 */
#include "platform/Rendering.h"

#include <QDir>
#include <QStringList>

namespace platform {

void preferSoftwareRenderingWithoutGpu(const QString& deviceFolder) {
    if (!QDir(deviceFolder).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files).isEmpty())
        return;
    // The user's own choice of renderer stands.
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        return;
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Any flag text containing gpu, whether it turns something on or off, leaves all three
    // variables alone.
    if (flags.contains("gpu")) return;
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    qputenv("QT_QUICK_BACKEND", "software");
    // With no earlier flags, trimmed() drops the leading space.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").trimmed());
}

}  // namespace platform
