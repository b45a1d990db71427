#pragma once

#include <QString>

#include <qcorotask.h>

#include <memory>

namespace platform {

// Hands a file to the desktop's default application for its type.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // True only when an application for `mimeType` exists and the file was handed to it.
    // Main thread only.
    [[nodiscard]] virtual QCoro::Task<bool> openFile(QString path, QString mimeType) = 0;
};

// xdg-mime asks whether the desktop has an application for the type before xdg-open (through
// QDesktopServices) is started: xdg-open itself reports success as soon as it runs.
std::unique_ptr<DesktopOpener> makeXdgDesktopOpener();

}  // namespace platform
