/*
 * Opens a local file in the desktop's default application, but first asks xdg-mime whether one is
 * set for the MIME type, so a type without a handler gives false and no launch is tried.
 */
#include "platform/DesktopOpener.h"
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>

namespace platform {

namespace {

class XdgDesktopOpener final : public DesktopOpener {
public:
    QCoro::Task<bool> openFile(QString path, QString mimeType) override {
        const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        // Without xdg-utils there is no xdg-open either: nothing could take the file.
        if (xdgMime.isEmpty()) co_return false;
        const QStringList arguments{QStringLiteral("query"), QStringLiteral("default"), mimeType};
        const std::optional<QByteArray> answer =
            co_await Shell::stdoutOf(xdgMime, arguments, std::chrono::milliseconds(10000));
        // xdg-mime prints nothing when no default is set; trimming keeps a bare newline from
        // passing as an answer.
        if (!answer || answer->trimmed().isEmpty()) co_return false;
        co_return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
};

}  // namespace

std::unique_ptr<DesktopOpener> makeXdgDesktopOpener() {
    return std::make_unique<XdgDesktopOpener>();
}

}  // namespace platform
