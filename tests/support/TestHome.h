#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// The temporary HOME (with XDG folders inside it) that every test process runs in.
[[nodiscard]] QString testHome();
// Removes the user defaults file, so the next reads see a first start.
void resetUserDefaults();
// Writes a file into a folder of the temporary home (made when missing); its path.
QString writeHomeFile(const QString& folder, const QString& name, const QByteArray& content);

}  // namespace testsupport
