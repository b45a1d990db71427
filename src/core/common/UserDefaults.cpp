#include "common/UserDefaults.h"

#include "common/LogCategories.h"
#include "common/StateFile.h"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

namespace common {

namespace {

// Far more than the app's keys take; a larger file is none the app wrote.
constexpr qint64 maximumFileBytes = 16 * 1024 * 1024;

QString textOf(const QVariant& value) {
    // An unquoted value with commas comes back from an INI file as a list.
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// QSettings reads its file as it is made, with a plain open and read: a FIFO or device there
// would hold the thread for good. Such a file, or one far too large, reads as empty and takes no
// writes, so the file is left as it is. Only the app's own file is read, not the
// organisation-wide and system-wide ones QSettings would also open by name, which the app never
// writes.
std::unique_ptr<QSettings> openSettings() {
    const QString path = UserDefaults::filePath();
    if (StateFile::check(path, maximumFileBytes, lcApp()).outcome == StateFile::Outcome::refused)
        return nullptr;
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

}  // namespace

QString UserDefaults::filePath() {
    // Where QSettings puts the user's file of organisation "Orvanta", application
    // "TutorlensOverlay", found without opening it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Orvanta/TutorlensOverlay.ini");
}

QVariant UserDefaults::object(const QString& key) {
    const std::unique_ptr<QSettings> settings = openSettings();
    return settings ? settings->value(key) : QVariant();
}

bool UserDefaults::contains(const QString& key) {
    const std::unique_ptr<QSettings> settings = openSettings();
    return settings && settings->contains(key);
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
    const std::unique_ptr<QSettings> settings = openSettings();
    if (!settings) return;
    settings->setValue(key, value);
    settings->sync();
}

void UserDefaults::remove(const QString& key) {
    const std::unique_ptr<QSettings> settings = openSettings();
    if (!settings) return;
    settings->remove(key);
    settings->sync();
}

}  // namespace common
