/*
 * Finds the temporary home through the HOME variable, puts files into it and clears the stored
 * user defaults between tests.
 */
#include "TestHome.h"

#include "common/UserDefaults.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace testsupport {

QString testHome() {
    return QString::fromLocal8Bit(std::getenv("HOME"));
}

void resetUserDefaults() {
    QFile::remove(common::UserDefaults::filePath());
}

QString writeHomeFile(const QString& folder, const QString& name, const QByteArray& content) {
    const QString directory = QDir::homePath() + QLatin1Char('/') + folder;
    QDir().mkpath(directory);
    const QString path = directory + QLatin1Char('/') + name;
    // An existing file is replaced; the path is returned even when the file cannot be opened.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
    return path;
}

}  // namespace testsupport
