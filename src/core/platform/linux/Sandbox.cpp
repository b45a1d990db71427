/*
 * Inspects a marker file, the effective user and the environment to tell which sandbox conditions
 * the process runs under.
 */
#include "platform/Sandbox.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <unistd.h>

#include <QFileInfo>

namespace platform {

bool isSandboxed() {
    return QFileInfo::exists(QStringLiteral("/.flatpak-info"));
}

}  // namespace platform

namespace platform {

bool webEngineWouldRefuseRoot() {
    if (::geteuid() != 0) return false;
    if (!qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) return false;
    // Only a whole space-separated word counts: "--no-sandbox=1" would not match.
    return !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS")
                .split(QLatin1Char(' '))
                .contains(QStringLiteral("--no-sandbox"));
}

}  // namespace platform
