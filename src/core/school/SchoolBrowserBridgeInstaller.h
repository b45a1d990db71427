#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Registers the school-bridge helper, OrvantaSchoolBridge beside the app's executable, as
// the native-messaging host of the Chromium-based browsers that this user has, so the
// browser extension for school portals can reach the app. Rewritten at every launch, so the
// registration follows the running copy of the app.
class SchoolBrowserBridgeInstaller {
public:
    static constexpr const char* hostName = "com.orvanta.school_bridge";

    static void installIfPossible();
    // The same, for a given helper path; the folders it wrote to.
    static QStringList installFor(const QString& bridgePath);

    // The browsers' NativeMessagingHosts folders, each under its profile folder in ~/.config.
    [[nodiscard]] static QStringList hostFolders();
    [[nodiscard]] static QByteArray manifest(const QString& bridgePath);
};
