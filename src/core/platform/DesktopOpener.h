#pragma once

#include <QString>

#include <qcorotask.h>

#include <memory>

namespace platform {

// Hands a file to the desktop's default application for its type, or shows it in the file
// manager.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // True only when an application for `mimeType` exists and the file was handed to it.
    // Main thread only.
    [[nodiscard]] virtual QCoro::Task<bool> openFile(QString path, QString mimeType) = 0;
    // Shows the file in a file-manager window, selected where the file manager can; otherwise
    // opens the folder that holds it. Returns at once; main thread only.
    virtual void revealFile(const QString& path) = 0;
};

// xdg-mime asks whether the desktop has an application for the type before xdg-open (through
// QDesktopServices) is started: xdg-open itself reports success as soon as it runs.
// Reveal goes through org.freedesktop.FileManager1.ShowItems on the session bus and falls back to
// opening the folder when no file manager answers there.
std::unique_ptr<DesktopOpener> makeXdgDesktopOpener();

}  // namespace platform
