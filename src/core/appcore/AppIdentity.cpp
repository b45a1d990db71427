/*
 * Copies the shared identity constants into Qt's application-wide names, from which Qt derives
 * such things as default settings and data paths.
 */
#include "appcore/AppIdentity.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace AppIdentity {

void apply() {
    QCoreApplication::setOrganizationName(QString::fromLatin1(organizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(applicationName));
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(displayName));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(appId));
}

}  // namespace AppIdentity
