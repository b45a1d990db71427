#include "TestHome.h"

#include "common/UserDefaults.h"

#include <QFile>

#include <cstdlib>

namespace testsupport {

QString testHome() { return QString::fromLocal8Bit(std::getenv("HOME")); }

void resetUserDefaults() { QFile::remove(common::UserDefaults::filePath()); }

}  // namespace testsupport
