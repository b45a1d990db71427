#include "common/UserDefaults.h"

#include <QSettings>
#include <QStringList>

namespace common {

namespace {

QString textOf(const QVariant& value) {
    // An unquoted value with commas comes back from an INI file as a list.
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

}  // namespace

static QSettings openSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvanta"),
                     QStringLiteral("TutorlensOverlay"));
}

QString UserDefaults::filePath() {
    return openSettings().fileName();
}

QVariant UserDefaults::object(const QString& key) {
    QSettings settings = openSettings();
    return settings.value(key);
}

bool UserDefaults::contains(const QString& key) {
    return openSettings().contains(key);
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
    QSettings settings = openSettings();
    settings.setValue(key, value);
    settings.sync();
}

void UserDefaults::remove(const QString& key) {
    QSettings settings = openSettings();
    settings.remove(key);
    settings.sync();
}

}  // namespace common
