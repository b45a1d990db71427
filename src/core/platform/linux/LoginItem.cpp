/*
 * Makes the program start at login by writing a desktop entry into the user's autostart directory.
 * The id gives both the file name and the icon name, and the existence of that file is the only
 * record of being registered.
 */
#include "platform/LoginItem.h"

#include "common/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

namespace {

// Exec= quoting of the desktop entry format.
QString quoteArgument(const QString& argument) {
    QString escaped = argument;
    // The backslash must come first: a$b becomes a\$b, and a later backslash pass would double the
    // one just added.
    for (const char* special : {"\\", "\"", "`", "$"}) {
        escaped.replace(QLatin1String(special), QLatin1Char('\\') + QLatin1String(special));
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

}  // namespace

LoginItem::LoginItem(QString id, QString displayName, QString command)
    : m_id(std::move(id)), m_displayName(std::move(displayName)), m_command(std::move(command)) {}

QString LoginItem::entryPath() const {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + m_id + QStringLiteral(".desktop");
}

bool LoginItem::isRegistered() const {
    return QFileInfo::exists(entryPath());
}

bool LoginItem::registerItem() const {
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    // The command is quoted as a single argument, so it must be a program without parameters.
    // Passing all three values to one arg() call keeps a "%2" inside the name from being replaced.
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=%1\n"
                              "Exec=%2\n"
                              "Icon=%3\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(m_displayName, quoteArgument(m_command), m_id);
    return common::AtomicFile::write(path, entry.toUtf8(), common::AtomicFile::readableFile);
}

}  // namespace platform
