#include "school/SchoolStatusWatch.h"

#include "common/LogCategories.h"
#include "common/StateFile.h"
#include "school/SchoolFiles.h"
#include "school/SchoolPlatformStatus.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace {

// A file refused as no status counts as none, as the page's own read does.
std::optional<QByteArray> statusBytes() {
    return common::StateFile::read(SchoolPlatformStatus::filePath(), SchoolPlatformStatus::maximumFileBytes,
                                   common::lcSchool())
        .content();
}

}  // namespace

SchoolStatusWatch::SchoolStatusWatch(QObject* parent) : QObject(parent) {}

SchoolStatusWatch::~SchoolStatusWatch() = default;

void SchoolStatusWatch::start() {
    if (m_watcher) return;
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &SchoolStatusWatch::look);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &SchoolStatusWatch::look);
    look();
}

void SchoolStatusWatch::stop() {
    if (!m_watcher) return;
    m_watcher->disconnect(this);
    m_watcher->deleteLater();
    m_watcher = nullptr;
}

void SchoolStatusWatch::look() {
    if (!m_watcher) return;
    // Armed before the file is read: whatever changes after the read is told by a later event.
    arm();
    std::optional<QByteArray> now = statusBytes();
    const bool first = !m_looked;
    m_looked = true;
    if (!first && now == m_seen) return;
    m_seen = std::move(now);
    if (!first) emit changed();
}

void SchoolStatusWatch::arm() {
    // The daemon makes ~/.orvanta and its school folder at its first check; until then the
    // nearest one above tells when they come.
    QString folder;
    for (const QString& candidate :
         {SchoolFiles::schoolFolder(), SchoolFiles::orvantaFolder(), QDir::homePath()}) {
        if (QFileInfo(candidate).isDir()) {
            folder = candidate;
            break;
        }
    }
    for (const QString& watched : m_watcher->directories()) {
        if (watched != folder) m_watcher->removePath(watched);
    }
    if (!folder.isEmpty() && !m_watcher->directories().contains(folder)) m_watcher->addPath(folder);
    // A file's watch follows the file it was set on, which a rename has replaced: set afresh.
    const QStringList files = m_watcher->files();
    if (!files.isEmpty()) m_watcher->removePaths(files);
    const QString status = SchoolPlatformStatus::filePath();
    if (QFileInfo(status).isFile()) m_watcher->addPath(status);
}
