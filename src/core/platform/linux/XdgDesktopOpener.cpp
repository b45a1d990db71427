/*
 * Opens files and reveals them in their folder on a Linux desktop. Opening first asks xdg-mime
 * whether the type has a default handler, and only then hands the file to Qt. Revealing asks the
 * file manager over the session bus and falls back to opening the containing folder: at once
 * without a bus, or later when the call fails.
 */
#include "platform/DesktopOpener.h"
#include "platform/Shell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace platform {

namespace {

// Past this wait the D-Bus call counts as an error, which opens the folder instead.
constexpr int showItemsTimeoutMs = 5000;

void openFolderOf(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

class XdgDesktopOpener final : public DesktopOpener {
public:
    QCoro::Task<bool> openFile(QString path, QString mimeType) override {
        const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        // Without xdg-utils there is no xdg-open either: nothing could take the file.
        if (xdgMime.isEmpty()) co_return false;
        const QStringList arguments{QStringLiteral("query"), QStringLiteral("default"), mimeType};
        const std::optional<QByteArray> answer =
            co_await Shell::stdoutOf(xdgMime, arguments, std::chrono::milliseconds(10000));
        // A type without a default handler gives blank output, so the file is opened only when
        // some handler is named.
        if (!answer || answer->trimmed().isEmpty()) co_return false;
        co_return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }

    void revealFile(const QString& path) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            openFolderOf(path);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // ShowItems takes URIs, so the path is fully encoded: "my file.txt" goes out as
        // "my%20file.txt".
        call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
        // A file manager that is not running is started by the bus; with none installed the call
        // fails and the folder opens in whatever handles folders.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, showItemsTimeoutMs));
        // The reply arrives after this method has returned, so the lambda keeps its own copy of
        // the path.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [path](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             if (finished->isError()) openFolderOf(path);
                         });
    }
};

}  // namespace

std::unique_ptr<DesktopOpener> makeXdgDesktopOpener() {
    return std::make_unique<XdgDesktopOpener>();
}

}  // namespace platform
