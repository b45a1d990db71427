#pragma once

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace common {

// Replaces a file so that it is at every moment either the old file or the complete new one.
// The new content goes to a file of its own beside the target (same folder, so the same file
// system), created with exactly the given permissions; every write, the fsync and the close are
// checked, and only then does one rename put it in place. On any failure the new file is removed
// and the target is left as it was. Plain blocking calls of any thread.
class AtomicFile {
public:
    static constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    static constexpr QFileDevice::Permissions readableFile =
        privateFile | QFileDevice::ReadGroup | QFileDevice::ReadOther;

    AtomicFile(QString path, QFileDevice::Permissions permissions);
    // Removes the new file unless it was committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the new file beside the target.
    [[nodiscard]] bool open();
    [[nodiscard]] bool write(QByteArrayView data);
    // Appends the whole content of another file.
    [[nodiscard]] bool copyFrom(const QString& source);
    // The content is on the disk (fsync), the file closed, the target not yet touched.
    [[nodiscard]] bool finish();
    // Finishes if need be, then renames the new file over the target.
    [[nodiscard]] bool commit();
    [[nodiscard]] QString errorString() const { return m_error; }

    // The whole replacement in one call.
    static bool write(const QString& path, QByteArrayView content, QFileDevice::Permissions permissions,
                      QString* error = nullptr);
    // Puts the file `source` in place of `path`: renamed when both are on one file system (after
    // its content reached the disk), else copied in beside `path` first and then renamed. Without
    // `permissions` the file keeps its own. `source` is gone after a success and kept after a
    // failure; a folder at `path` is never replaced.
    static bool moveInto(const QString& source, const QString& path,
                         std::optional<QFileDevice::Permissions> permissions, QString* error = nullptr);

    // Puts the folder `staging` in place of `path` (a folder, a file or nothing) in one step,
    // then removes what stood there. A failure leaves both as they were.
    static bool replaceFolder(const QString& staging, const QString& path, QString* error = nullptr);

private:
    bool fail(const QString& what, int code);
    void discard();

    QString m_path;
    QFileDevice::Permissions m_permissions;
    QByteArray m_temporary;  // the new file's name, encoded
    int m_fd = -1;
    bool m_finished = false;
    bool m_committed = false;
    QString m_error;
};

}  // namespace common
