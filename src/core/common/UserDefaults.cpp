#include "common/UserDefaults.h"

#include "common/AtomicFile.h"
#include "common/IniFormat.h"
#include "common/LogCategories.h"
#include "common/OwnerOnly.h"
#include "common/StateFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <mutex>
#include <optional>

namespace common {

namespace {

// Far more than the app's keys take; a larger file is none the app wrote.
constexpr qint64 maximumFileBytes = 16 * 1024 * 1024;

QString textOf(const QVariant& value) {
    // An unquoted value with commas comes back from an INI file as a list.
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// The app keeps its file itself, in the format QSettings gave it: QSettings guards its writes with
// a lock file beside the file, which it opens and reads as it finds it (a FIFO or a folder there
// held the app for good, a stale lock for half a minute), and writes through a link. The app runs
// once per desktop session and replaces the file whole in one rename, so it needs no lock.
// Only the app's own file is read, not the organisation-wide and system-wide ones QSettings
// would also have opened, which the app never writes.
//
// A file that is no plain file, or far too large, reads as empty and takes no writes, so it is
// left as it is (the reader logs it once). Nothing: read as empty.
std::optional<IniFormat::Entries> readEntries(const QString& path) {
    const StateFile::Result file = StateFile::read(path, maximumFileBytes, lcApp());
    if (file.outcome == StateFile::Outcome::refused) return std::nullopt;
    return IniFormat::read(file.bytes);
}

// Writes of this process one at a time, so that none undoes another's key.
std::mutex& writeMutex() {
    static std::mutex mutex;
    return mutex;
}

// The last reason a write failed, so a full disk or a read-only folder is logged once, not at
// every setting changed; a write that succeeds forgets it.
QString& lastFailure() {
    static QString failure;
    return failure;
}

template <class Change>
void change(const QString& key, Change&& apply) {
    const QString normalized = IniFormat::normalizedKey(key);
    if (normalized.isEmpty()) return;
    const QString path = UserDefaults::filePath();
    const std::lock_guard lock(writeMutex());
    const StateFile::Result file = StateFile::read(path, maximumFileBytes, lcApp());
    if (file.outcome == StateFile::Outcome::refused) return;
    IniFormat::Entries entries = IniFormat::read(file.bytes);
    apply(entries, normalized);
    const QByteArray content = IniFormat::write(entries);
    // Nothing changed (a missing file holds no bytes): the file is left as it is.
    if (content == file.bytes) return;
    QDir().mkpath(QFileInfo(path).path());
    QString error;
    // Made the owner's alone: it holds the pairing code.
    if (AtomicFile::write(path, content, AtomicFile::privateFile, &error)) {
        lastFailure().clear();
        return;
    }
    // Never the value: the settings hold the student's own text.
    if (error != lastFailure())
        qCWarning(lcApp).noquote() << "the settings are not saved:" << error;
    lastFailure() = error;
}

}  // namespace

QString UserDefaults::filePath() {
    // Where QSettings kept the user's file of organisation "Orvanta", application
    // "TutorlensOverlay".
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Orvanta/TutorlensOverlay.ini");
}

void UserDefaults::keepPrivate() {
    (void)OwnerOnly::file(filePath(), maximumFileBytes);
}

QVariant UserDefaults::object(const QString& key) {
    const std::optional<IniFormat::Entries> entries = readEntries(filePath());
    return entries ? entries->value(IniFormat::normalizedKey(key)) : QVariant();
}

bool UserDefaults::contains(const QString& key) {
    const std::optional<IniFormat::Entries> entries = readEntries(filePath());
    const QString normalized = IniFormat::normalizedKey(key);
    return entries && !normalized.isEmpty() && entries->contains(normalized);
}

std::optional<QString> UserDefaults::string(const QString& key) {
    const QVariant value = object(key);
    if (!value.isValid()) return std::nullopt;
    return textOf(value);
}

std::optional<bool> UserDefaults::storedBoolean(const QString& key) {
    const QVariant value = object(key);
    if (!value.isValid()) return std::nullopt;
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    const QString text = textOf(value);
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    return std::nullopt;
}

bool UserDefaults::boolean(const QString& key) {
    const QVariant value = object(key);
    if (!value.isValid()) return false;
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    const QString text = textOf(value).trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes")) return true;
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    return isNumber && number != 0.0;
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    change(key, [&](IniFormat::Entries& entries, const QString& normalized) { entries.insert(normalized, value); });
}

void UserDefaults::remove(const QString& key) {
    change(key, [](IniFormat::Entries& entries, const QString& normalized) {
        // With the keys under it, as QSettings removes a group.
        const QString below = normalized + u'/';
        entries.removeIf([&](const auto& entry) { return entry.key() == normalized || entry.key().startsWith(below); });
    });
}

}  // namespace common
