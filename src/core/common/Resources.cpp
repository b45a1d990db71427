/*
 * Derives resource paths from the executable's folder: /opt/x/bin gives /opt/x/share/orvanta, the
 * ".." folded away as text.
 */
#include "common/Resources.h"

#include <QCoreApplication>
#include <QDir>

namespace common {

QString Resources::directory() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/orvanta"));
}

QString Resources::path(const QString& relativePath) {
    return directory() + QLatin1Char('/') + relativePath;
}

}  // namespace common
