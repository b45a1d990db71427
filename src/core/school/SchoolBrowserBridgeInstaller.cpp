/*
 * Writes a native-messaging manifest, a small JSON file, into the configuration folder of each
 * supported browser the user has. The launch entry point works out the helper's path beside the
 * executable and passes it on; the manifest is built once and the same bytes go to every browser.
 * Failures are not reported as errors: a folder that could not be written is simply absent from
 * the returned list.
 */
#include "school/SchoolBrowserBridgeInstaller.h"

#include "appcore/BuiltIn.h"
#include "common/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

// Profile folders of Google Chrome, Microsoft Edge and Chromium.
const char* const browserFolders[] = {"google-chrome", "microsoft-edge", "chromium"};

}  // namespace

QStringList SchoolBrowserBridgeInstaller::hostFolders() {
    // Usually ~/.config, but it follows XDG_CONFIG_HOME when that is set.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QStringList folders;
    for (const char* browser : browserFolders) {
        folders << config + QLatin1Char('/') + QLatin1String(browser) +
                       QStringLiteral("/NativeMessagingHosts");
    }
    return folders;
}

QByteArray SchoolBrowserBridgeInstaller::manifest(const QString& bridgePath) {
    // The browser lets only the listed origins start the helper, and the trailing slash is part of
    // the origin's form.
    const QString origin =
        QStringLiteral("chrome-extension://%1/").arg(QLatin1String(BuiltIn::schoolBridgeExtensionId));
    const QJsonObject object{{QStringLiteral("name"), QLatin1String(hostName)},
                             {QStringLiteral("description"), QStringLiteral("Orvanta school portal bridge")},
                             {QStringLiteral("path"), bridgePath},
                             {QStringLiteral("type"), QStringLiteral("stdio")},
                             {QStringLiteral("allowed_origins"), QJsonArray{origin}}};
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

void SchoolBrowserBridgeInstaller::installIfPossible() {
    installFor(QCoreApplication::applicationDirPath() + QStringLiteral("/OrvantaSchoolBridge"));
}

QStringList SchoolBrowserBridgeInstaller::installFor(const QString& bridgePath) {
    const QFileInfo bridge(bridgePath);
    // Without a runnable helper nothing is written, and manifests from earlier launches stay as
    // they are.
    if (!bridge.isFile() || !bridge.isExecutable()) return {};
    // Browsers on Linux require an absolute path in the manifest, so a relative `bridgePath` is
    // resolved here.
    const QByteArray content = manifest(bridge.absoluteFilePath());
    QStringList written;
    // The parent of ".../chromium/NativeMessagingHosts" is ".../chromium". It must be tested
    // before mkpath(), which would otherwise create a profile folder for a browser the user does
    // not have.
    for (const QString& folder : hostFolders()) {
        // Only browsers this user has: their profile folder exists.
        if (!QFileInfo(QFileInfo(folder).path()).isDir()) continue;
        if (!QDir().mkpath(folder)) continue;
        // Browsers read it as the same user; nothing in it is private.
        if (!common::AtomicFile::write(folder + QLatin1Char('/') + QLatin1String(hostName) + QStringLiteral(".json"),
                                       content, common::AtomicFile::readableFile))
            continue;
        written << folder;
    }
    return written;
}
