#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The name people know an application by: the Name of its desktop entry in the given locale,
// for the entry whose StartupWMClass or file name (without ".desktop") matches the window class,
// case aside. Entries are looked for in the folders in order, so the user's own come first.
[[nodiscard]] std::optional<QString> desktopEntryName(const QString& windowClass, const QStringList& folders,
                                                      const QLocale& locale);

// The same over the desktop's application folders in the current locale, remembered per class.
[[nodiscard]] std::optional<QString> desktopEntryName(const QString& windowClass);

}  // namespace platform
