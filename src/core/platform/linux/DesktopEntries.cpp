#include "platform/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QStandardPaths>

#include <mutex>

namespace platform {

namespace {

struct Entry {
    QHash<QString, QString> keys;  // of the [Desktop Entry] group only, "Name[de]" and the like
};

std::optional<Entry> readEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    Entry entry;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) continue;
        entry.keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return entry;
}

// Name[lang_COUNTRY@MODIFIER], Name[lang_COUNTRY], Name[lang@MODIFIER], Name[lang], Name.
std::optional<QString> localizedName(const Entry& entry, const QLocale& locale) {
    const QString posix = locale.name();  // "de_DE"
    const QString language = posix.section(u'_', 0, 0);
    for (const QString& key : {QStringLiteral("Name[%1]").arg(posix),
                               QStringLiteral("Name[%1]").arg(language), QStringLiteral("Name")}) {
        const QString value = entry.keys.value(key);
        if (!value.isEmpty()) return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> desktopEntryName(const QString& windowClass, const QStringList& folders,
                                        const QLocale& locale) {
    if (windowClass.isEmpty()) return std::nullopt;
    std::optional<QString> byFileName;
    for (const QString& folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString base = it.fileInfo().completeBaseName();
            const bool nameMatches = base.compare(windowClass, Qt::CaseInsensitive) == 0;
            std::optional<Entry> entry;
            if (nameMatches && !byFileName) entry = readEntry(path);
            // StartupWMClass is only known from the contents; a cheap look before parsing.
            if (!entry) {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly) || !file.readAll().contains("StartupWMClass")) continue;
                entry = readEntry(path);
            }
            if (!entry || entry->keys.value(QStringLiteral("Hidden")) == QLatin1String("true")) continue;
            const std::optional<QString> name = localizedName(*entry, locale);
            if (!name) continue;
            // The program's own statement of its class wins over a file that merely shares the name.
            if (entry->keys.value(QStringLiteral("StartupWMClass"))
                    .compare(windowClass, Qt::CaseInsensitive) == 0)
                return name;
            if (nameMatches && !byFileName) byFileName = name;
        }
    }
    return byFileName;
}

std::optional<QString> desktopEntryName(const QString& windowClass) {
    static std::mutex mutex;
    static QHash<QString, std::optional<QString>> known;
    std::lock_guard lock(mutex);
    const auto it = known.constFind(windowClass);
    if (it != known.constEnd()) return *it;
    const std::optional<QString> name = desktopEntryName(
        windowClass, QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation), QLocale());
    known.insert(windowClass, name);
    return name;
}

}  // namespace platform
