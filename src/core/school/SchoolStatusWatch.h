#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <optional>

class QFileSystemWatcher;

// Tells when the daemon's status file (school/status.json) has changed, appeared or gone, while
// started. The daemon replaces the file by renaming a new one over it, so its folder is watched
// (or, while that is missing, the nearest folder above it that exists), and the file itself as
// well for a writer that rewrites it in place. Folder events that leave the file as it was (the
// daemon's temporary file, its other files) tell nothing.
class SchoolStatusWatch : public QObject {
    Q_OBJECT
public:
    explicit SchoolStatusWatch(QObject* parent = nullptr);
    ~SchoolStatusWatch() override;

    // Watches from now on. A change made while stopped is told at once: the file is compared with
    // what the watch saw last, or, the first time, only remembered.
    void start();
    // Watches nothing until started again.
    void stop();

signals:
    void changed();

private:
    void look();
    void arm();

    // A child, let go with deleteLater(): its engine may still be telling of events when it is.
    QPointer<QFileSystemWatcher> m_watcher;
    bool m_looked = false;
    // The file's bytes when the watch last looked; none while it was missing or unreadable.
    std::optional<QByteArray> m_seen;
};
