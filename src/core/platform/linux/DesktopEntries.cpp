#include "platform/DesktopEntries.h"

#include "common/LogCategories.h"
#include "common/StateFile.h"

#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QStandardPaths>
#include <QThreadPool>

#include <mutex>

namespace platform {

namespace {

// The entries looked through for the classes they declare; a desktop has a few hundred.
constexpr int maximumIndexedEntries = 4096;

struct Entry {
    QHash<QString, QString> keys;  // of the [Desktop Entry] group only, "Name[de]" and the like
};

std::optional<Entry> readEntry(const QString& path) {
    const std::optional<QByteArray> bytes =
        common::StateFile::read(path, maximumDesktopEntryBytes, common::lcPlatform()).content();
    if (!bytes) return std::nullopt;
    Entry entry;
    bool inMainGroup = false;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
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

bool isHidden(const Entry& entry) {
    // Hidden entries are deleted ones.
    return entry.keys.value(QStringLiteral("Hidden")) == QLatin1String("true");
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

std::optional<QString> nameAt(const QString& path, const QLocale& locale) {
    const std::optional<Entry> entry = readEntry(path);
    if (!entry || isHidden(*entry)) return std::nullopt;
    return localizedName(*entry, locale);
}

// What only the entries' contents and sub-folders tell, in lower case, the first in the folders'
// order for each.
struct Index {
    QHash<QString, QString> declaring;  // StartupWMClass → the entry's path
    QHash<QString, QString> named;      // file name without ".desktop" → the entry's path
};

Index buildIndex(const QStringList& folders) {
    Index index;
    int looked = 0;
    for (const QString& folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (looked == maximumIndexedEntries) {
                qCInfo(common::lcPlatform)
                    << "only the first" << maximumIndexedEntries
                    << "desktop entries are looked through for the window classes they declare";
                return index;
            }
            ++looked;
            const QString path = it.next();
            const QString name = it.fileInfo().completeBaseName().toLower();
            if (!index.named.contains(name)) index.named.insert(name, path);
            const std::optional<Entry> entry = readEntry(path);
            if (!entry || isHidden(*entry)) continue;
            const QString declared = entry->keys.value(QStringLiteral("StartupWMClass")).toLower();
            if (!declared.isEmpty() && !index.declaring.contains(declared))
                index.declaring.insert(declared, path);
        }
    }
    return index;
}

// The file names an entry for the class has, as desktops derive them: the class as it is, in
// lower case, and with blanks as "-". A class is the window's own word: one that is no file name
// names no entry.
QStringList entryFileNames(const QString& windowClass) {
    if (windowClass.contains(u'/') || windowClass.contains(QChar(0))) return {};
    QStringList names;
    for (const QString& id :
         {windowClass, windowClass.toLower(), windowClass.toLower().replace(u' ', u'-')}) {
        const QString name = id + QStringLiteral(".desktop");
        if (!names.contains(name)) names.append(name);
    }
    return names;
}

std::optional<QString> lookUp(const QString& windowClass, const QStringList& folders, const QLocale& locale,
                              const Index* index) {
    if (windowClass.isEmpty()) return std::nullopt;
    const QString lower = windowClass.toLower();
    // The program's own statement of its class wins over a file that merely shares the name.
    if (index) {
        const auto declaring = index->declaring.constFind(lower);
        if (declaring != index->declaring.constEnd()) {
            if (std::optional<QString> name = nameAt(*declaring, locale)) return name;
        }
    }
    const QStringList fileNames = entryFileNames(windowClass);
    for (const QString& folder : folders) {
        for (const QString& fileName : fileNames) {
            if (std::optional<QString> name = nameAt(folder + u'/' + fileName, locale)) return name;
        }
    }
    // Entries in sub-folders, or named in another case.
    if (index) {
        const auto named = index->named.constFind(lower);
        if (named != index->named.constEnd()) return nameAt(*named, locale);
    }
    return std::nullopt;
}

// The desktop's application folders, the index of them once it is built, and the answers given
// with it.
class LiveNames {
public:
    std::optional<QString> name(const QString& windowClass) {
        std::unique_lock lock(m_mutex);
        startLocked();
        const auto known = m_known.constFind(windowClass);
        if (known != m_known.constEnd()) return *known;
        const QStringList folders = m_folders;
        const std::optional<Index> index = m_index;
        lock.unlock();
        std::optional<QString> name = lookUp(windowClass, folders, QLocale(), index ? &*index : nullptr);
        // An answer without the index may change once it is there.
        if (index) {
            lock.lock();
            m_known.insert(windowClass, name);
        }
        return name;
    }

    void start() {
        const std::lock_guard lock(m_mutex);
        startLocked();
    }

private:
    void startLocked() {
        if (m_started) return;
        m_started = true;
        m_folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
        // The pool of the application object, which waits for it before the process's statics go.
        QThreadPool::globalInstance()->start([this, folders = m_folders] {
            Index index = buildIndex(folders);
            const std::lock_guard lock(m_mutex);
            m_index = std::move(index);
        });
    }

    std::mutex m_mutex;
    bool m_started = false;
    QStringList m_folders;
    std::optional<Index> m_index;
    QHash<QString, std::optional<QString>> m_known;
};

LiveNames& liveNames() {
    static LiveNames names;
    return names;
}

}  // namespace

std::optional<QString> desktopEntryName(const QString& windowClass, const QStringList& folders,
                                        const QLocale& locale) {
    if (windowClass.isEmpty()) return std::nullopt;
    const Index index = buildIndex(folders);
    return lookUp(windowClass, folders, locale, &index);
}

std::optional<QString> desktopEntryName(const QString& windowClass) {
    return liveNames().name(windowClass);
}

void prepareDesktopEntryNames() {
    liveNames().start();
}

}  // namespace platform
