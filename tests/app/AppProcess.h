// The real app started as a process of its own, in a home of its own.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace apptest {

inline QString appBinary() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/TutorlensOverlay");
}

// The app's web shell loads from a service on this computer that is not there, so a started
// app never reaches out to the network.
inline void pointAtAbsentLocalService(const QString& home) {
    QDir().mkpath(home + QStringLiteral("/.config/Orvanta"));
    QFile settings(home + QStringLiteral("/.config/Orvanta/TutorlensOverlay.ini"));
    if (settings.open(QIODevice::WriteOnly))
        settings.write("[General]\nShellBaseURLOverride=https://127.0.0.1:2\n");
}

inline QProcessEnvironment childEnvironment(const QString& home, const QString& runtimeFolder) {
    pointAtAbsentLocalService(home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/orvanta-no-bus"));
    return env;
}

}  // namespace apptest
