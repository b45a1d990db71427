#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The name people know an application by: the Name of its desktop entry in the given locale,
// for the entry whose StartupWMClass or file name (without ".desktop") matches the window class,
// case aside. Entries are looked for in the folders in order, so the user's own come first; an
// entry that declares the class wins over one that merely has its name.
//
// Other programs write these folders. An entry is read only when it is a plain file of at most
// maximumDesktopEntryBytes; anything else at its name (a FIFO, a device, also through a link)
// counts as no entry, and the log says so once.
inline constexpr qint64 maximumDesktopEntryBytes = 256 * 1024;

// Blocking: looks through every entry of the folders for the classes they declare.
[[nodiscard]] std::optional<QString> desktopEntryName(const QString& windowClass, const QStringList& folders,
                                                      const QLocale& locale);

// The same over the desktop's application folders in the current locale, remembered per class,
// for the thread that handles the windows: it reads only the entries named after the class and
// the one that declares it. Which entries declare which class is learnt once, on a thread of its
// own (prepareDesktopEntryNames() starts that early); until then only names count.
[[nodiscard]] std::optional<QString> desktopEntryName(const QString& windowClass);
void prepareDesktopEntryNames();

}  // namespace platform
