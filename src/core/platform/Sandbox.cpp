/*
 * Detects Flatpak by the info file it places in each sandbox's root.
 */
#include "platform/Sandbox.h"

#include <QFileInfo>

namespace platform {

bool isSandboxed() {
    return QFileInfo::exists(QStringLiteral("/.flatpak-info"));
}

}  // namespace platform
