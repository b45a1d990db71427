/*
 * Installs a runtime from a manifest into a folder named after the manifest's key. Each part
 * passes through download, size and hash check, unpacking and placement, one part after another,
 * inside a random staging folder next to the final one. The finished tree is checked and then
 * moved into place by a rename, so a half-built runtime does not appear under the final name.
 * Failures travel as one exception type: a failed address leads to the next one, while a failure
 * at a later step ends the install and the staging folder is cleaned up on the way out.
 */
#include "school/WatcherRuntimeInstall.h"

#include "common/FileRemoval.h"
#include "common/LogCategories.h"
#include "platform/ChildProcess.h"
#include "school/RuntimePartPlacement.h"
#include "school/WatcherRuntimeInstaller.h"
#include "service/RestNetwork.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>
#include <qcoronetworkreply.h>
#include <qcorosignal.h>

#include <memory>

WatcherRuntimeInstallError::WatcherRuntimeInstallError(Kind kind, int status, QString detail)
    : m_kind(kind), m_status(status), m_detail(std::move(detail)) {
    // Set in the body because description() reads the other members, which must be initialised by
    // then.
    m_what = description().toStdString();
}

WatcherRuntimeInstallError WatcherRuntimeInstallError::badResponse(int status) {
    return {Kind::badResponse, status, {}};
}
WatcherRuntimeInstallError WatcherRuntimeInstallError::sizeMismatch(QString partName) {
    return {Kind::sizeMismatch, 0, std::move(partName)};
}
WatcherRuntimeInstallError WatcherRuntimeInstallError::checksumMismatch(QString partName) {
    return {Kind::checksumMismatch, 0, std::move(partName)};
}
WatcherRuntimeInstallError WatcherRuntimeInstallError::extractFailed(QString partName) {
    return {Kind::extractFailed, 0, std::move(partName)};
}
WatcherRuntimeInstallError WatcherRuntimeInstallError::notEnoughSpace() {
    return {Kind::notEnoughSpace, 0, {}};
}
WatcherRuntimeInstallError WatcherRuntimeInstallError::invalidLayout() {
    return {Kind::invalidLayout, 0, {}};
}
WatcherRuntimeInstallError WatcherRuntimeInstallError::system(QString description) {
    return {Kind::system, 0, std::move(description)};
}

QString WatcherRuntimeInstallError::description() const {
    switch (m_kind) {
        case Kind::badResponse:
            return QStringLiteral("Download failed (HTTP %1).").arg(m_status);
        case Kind::sizeMismatch:
        // The part name is left out of this text; it remains available through detail().
        case Kind::checksumMismatch:
            return QStringLiteral("A download was incomplete or damaged.");
        case Kind::extractFailed:
        case Kind::invalidLayout:
            return QStringLiteral("The school connection files could not be installed.");
        case Kind::notEnoughSpace:
            return QStringLiteral("Not enough free disk space to set up school connection.");
        case Kind::system:
            return m_detail;
    }
    return m_detail;
}

namespace {

using Error = WatcherRuntimeInstallError;

bool exists(const QString& path) {
    // QFileInfo::exists() follows links and is false for a dangling one, which would still occupy
    // the name, so links are tested separately.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

void makeFolder(const QString& path) {
    // mkpath() also succeeds when the folder is already there, so calling this again is harmless.
    if (!QDir().mkpath(path))
        throw Error::system(QStringLiteral("Could not create the folder %1.").arg(path));
}

// One plain GET streamed to `destination`, with the idle time-out and the minimum rate. Throws
// on any failure; an answer that announces or sends more than `limit` bytes is stopped at once
// (sizeMismatch), so a misbehaving mirror cannot fill the disk.
QCoro::Task<void> download(QNetworkAccessManager& network, QUrl url, QString destination,
                           std::function<void(qint64)> written, WatcherRuntimeInstall::Options options,
                           qint64 limit, QString partName) {
    QFile file(destination);
    // Truncating means every address starts from byte zero; nothing left by an earlier attempt is
    // resumed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw Error::system(file.errorString());
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(options.idleTimeout.count()));
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A part the service serves itself is fetched as every request to the service is; other
    // mirrors keep what they offer.
    if (service::RestNetwork::isServiceHost(url))
        request = service::RestNetwork::overHttp1(std::move(request));
    // Deletion is left to the event loop, also when an exception leaves this function, because the
    // reply may still be delivering signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        network.get(request), [](QNetworkReply* r) { r->deleteLater(); });
    qint64 total = 0;
    bool writeFailed = false;
    bool tooLarge = false;
    // The rate is judged window by window from the answer's start; a mirror that never answers
    // is the idle time-out's.
    qint64 received = 0;
    qint64 receivedBeforeWindow = 0;
    bool tooSlow = false;
    QElapsedTimer windowClock;
    QTimer rateCheck;
    rateCheck.setInterval(options.rateWindow);
    QObject::connect(&rateCheck, &QTimer::timeout, reply.get(), [&] {
        // The measured time is used rather than the nominal window, so a timer that fires late
        // does not distort the rate.
        const qint64 elapsedMs = std::max<qint64>(windowClock.restart(), 1);
        const qint64 got = received - receivedBeforeWindow;
        receivedBeforeWindow = received;
        // Multiplying both sides avoids rounding. With the defaults, a 60,000 ms window needs 4096
        // * 60 = 245,760 bytes; one byte less aborts the download.
        if (got * 1000 < options.minimumRate * elapsedMs) {
            tooSlow = true;
            reply->abort();
        }
    });
    const auto answerStarted = [&] {
        // Called for the headers and again for every chunk, but only the first call starts the
        // clock; restarting it each time would keep a window from ever ending.
        if (rateCheck.isActive()) return;
        windowClock.start();
        rateCheck.start();
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), answerStarted);
    // Only the body of a 200 answer is the archive; an error page is neither written nor counted.
    const auto isArchive = [&] {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        const QByteArray chunk = reply->readAll();
        answerStarted();
        // Counts every byte for the rate, even those of an error page, whereas total counts only
        // what was written to the file.
        received += chunk.size();
        if (writeFailed || tooLarge || tooSlow || !isArchive()) return;
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        // Checked before writing, so the file does not grow past the limit. With a limit of 100
        // and 90 written, a chunk of 10 fits and one of 11 stops the download; an announced length
        // of 101 stops it at the first chunk.
        if (total + chunk.size() > limit || (announced.isValid() && announced.toLongLong() > limit)) {
            tooLarge = true;
            // The flag is set before abort(), since the abort finishes the reply with a
            // cancellation error that would otherwise hide the real reason.
            reply->abort();
            return;
        }
        if (file.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        total += chunk.size();
        written(total);
    });
    co_await reply.get();
    rateCheck.stop();
    // Picks up bytes that were still buffered when the reply finished, under the same limits as
    // above. The isOpen() test avoids reading from a reply that an abort has closed.
    const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
    if (!rest.isEmpty() && !writeFailed && !tooLarge && !tooSlow && isArchive()) {
        tooLarge = total + rest.size() > limit;
        if (!tooLarge) {
            writeFailed = file.write(rest) != rest.size();
            total += rest.size();
            written(total);
        }
    }
    // The handlers refer to locals of this coroutine, while the reply lives on until its deferred
    // deletion. Disconnecting keeps a late signal from touching variables that are gone.
    reply->disconnect();
    file.close();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The order decides which reason is reported: our own aborts come first, as they also show up
    // as network errors. The HTTP status precedes the general error so that a 404 is reported with
    // its number.
    if (tooSlow) {
        throw Error::system(
            QStringLiteral("The download was too slow. Check the internet connection and try again."));
    }
    if (tooLarge) throw Error::sizeMismatch(partName);
    if (writeFailed) throw Error::system(file.errorString());
    if (status.isValid() && status.toInt() != 200) throw Error::badResponse(status.toInt());
    if (reply->error() != QNetworkReply::NoError) throw Error::system(reply->errorString());
    // Reached when a reply ends without an error but also without a status, as with an address
    // that is not HTTP.
    if (!status.isValid()) throw Error::system(QStringLiteral("The download got no HTTP answer."));
}

QCoro::Task<void> downloadVerified(QNetworkAccessManager& network, const WatcherRuntimeManifest::Part& part,
                                   QString destination, std::function<void(qint64)> written,
                                   WatcherRuntimeInstall::Options options) {
    // Thrown as it stands when the part lists no addresses; otherwise each failure replaces it, so
    // the caller sees the last one.
    std::optional<Error> last = Error::badResponse(0);
    for (const QString& url : part.urls) {
        try {
            QCoro::Task<void> fetched =
                download(network, QUrl(url), destination, written, options, part.size, part.name);
            co_await std::move(fetched);
            const QFileInfo info(destination);
            // The size on disk is compared before the costlier hash. This catches a body that
            // ended early as well as bytes that did not reach the file.
            if (!info.exists() || info.size() != part.size) throw Error::sizeMismatch(part.name);
            // Hashing runs on a pool thread so that a large archive does not block the event loop.
            // The path is captured by value, independent of this coroutine's frame.
            QFuture<std::optional<QString>> hashing =
                QtConcurrent::run([destination] { return WatcherRuntimeInstall::sha256Hex(destination); });
            const std::optional<QString> digest = co_await hashing;
            if (!digest) throw Error::system(QStringLiteral("The download could not be read."));
            // The comparison is exact and sha256Hex() yields lower-case hex, so the manifest's
            // digest has to be lower-case too.
            if (*digest != part.sha256) throw Error::checksumMismatch(part.name);
            co_return;
        } catch (const Error& error) {
            qCInfo(common::lcSchool).noquote()
                << "a runtime download from one address failed:" << error.description();
            last = error;
            // Removes the rejected file before the next address is tried. Only install errors get
            // here; any other exception skips the remaining addresses.
            QFile::remove(destination);
        }
    }
    throw *last;
}

QCoro::Task<void> extract(QString archive, WatcherRuntimeManifest::Part::Format format, QString target,
                          QString partName) {
    makeFolder(target);
    const bool tgz = format == WatcherRuntimeManifest::Part::Format::tgz;
    // Searching only these two folders keeps the PATH variable from deciding which tool is run.
    const QString tool =
        QStandardPaths::findExecutable(tgz ? QStringLiteral("tar") : QStringLiteral("bsdtar"),
                                       {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    if (tool.isEmpty()) throw Error::system(QStringLiteral("The unpacking tool is not installed."));
    platform::ChildProcess::Setup setup;
    setup.program = tool;
    // Ownership is the user's, whoever unpacks; modes and links come as the archive has them.
    setup.arguments = tgz ? QStringList{QStringLiteral("--no-same-owner"), QStringLiteral("-xzf"), archive,
                                        QStringLiteral("-C"), target}
                          : QStringList{QStringLiteral("--no-same-owner"), QStringLiteral("-xf"), archive,
                                        QStringLiteral("-C"), target};
    auto process = std::make_unique<platform::ChildProcess>(setup);
    if (const std::optional<QString> failure = process->start()) throw Error::system(*failure);
    // Waiting for the signal of a process that has already ended would never return, hence the
    // check first.
    if (process->isRunning()) co_await qCoro(process.get(), &platform::ChildProcess::finished);
    if (!process->exitedWithSuccess()) throw Error::extractFailed(partName);
}

}  // namespace

std::optional<QString> WatcherRuntimeInstall::sha256Hex(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    constexpr qint64 chunk = 4 * 1024 * 1024;
    for (;;) {
        const QByteArray data = file.read(chunk);
        // An empty read means either the end of the file or an error, and only the error state
        // tells them apart. A 10 MiB file is read as 4, 4 and 2 MiB, then empty; an empty file
        // yields the hash of no data.
        if (data.isEmpty()) {
            if (file.error() != QFileDevice::NoError) return std::nullopt;
            break;
        }
        hash.addData(data);
    }
    return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<QString> WatcherRuntimeInstall::install(WatcherRuntimeManifest manifest, QString base,
                                                    Progress progress, Options options) {
    makeFolder(base);
    const QString finalFolder = base + QLatin1Char('/') + manifest.key;
    // A usable runtime under this key ends the call at once, without any progress report.
    if (WatcherRuntimeInstaller::isUsableHeavyRuntime(finalFolder)) co_return finalFolder;

    const QDir baseDir(base);
    const auto entries = [&] {
        return baseDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    for (const QString& entry : entries()) {
        // Clears staging folders left by installs that ended without their cleanup. It would also
        // delete those of an install still running, so two installs must not work in the same base
        // at once.
        if (entry.startsWith(QLatin1String(".partial-"))) common::removeEntry(baseDir.filePath(entry));
    }

    qint64 declared = 0;
    for (const auto& part : manifest.parts) declared += part.size;
    QStorageInfo volume(base);
    // Asks for four times the declared size, as archives, unpacked files and the assembly share
    // the volume: parts of 150 MB need 600 MB free. Dividing the free space avoids overflowing the
    // product. An unknown volume skips the check.
    if (volume.isValid() && volume.bytesAvailable() >= 0 && volume.bytesAvailable() / 4 < declared) {
        throw Error::notEnoughSpace();
    }

    const QString stagingName =
        QStringLiteral(".partial-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString staging = baseDir.filePath(stagingName);
    // The staging folder goes however the install ends.
    const common::FolderRemoval removeStaging(staging);
    const QString assembly = staging + QStringLiteral("/runtime");
    makeFolder(assembly);

    const double total = std::max<double>(static_cast<double>(declared), 1.0);
    double highWater = 0;
    qint64 done = 0;
    // The app's long-lived manager: one made here would die with replies still winding down.
    QNetworkAccessManager& network = service::RestNetwork::manager();
    // One part at a time; the captured amount is the size of the parts finished before it. Part
    // names form the paths in the staging folder, so they have to differ.
    for (const auto& part : manifest.parts) {
        const QString archive = staging + QLatin1Char('/') + part.name + QStringLiteral(".download");
        QCoro::Task<void> fetched = downloadVerified(
            network, part, archive,
            [&, doneBefore = done](qint64 written) {
                const double fraction = std::min((static_cast<double>(doneBefore + written)) / total, 1.0);
                // A new address counts from zero again. If the first of two 50-byte parts fails at
                // 30 bytes, 0.3 was reported, and the retry stays silent until it passes 30.
                if (fraction <= highWater) return;
                highWater = fraction;
                progress(fraction, false);
            },
            options);
        co_await std::move(fetched);
        const QString unpacked = staging + QStringLiteral("/x-") + part.name;
        QCoro::Task<void> unpacking = extract(archive, part.format, unpacked, part.name);
        co_await std::move(unpacking);
        // The archive is no longer needed once unpacked; deleting it now keeps the peak disk use
        // down.
        QFile::remove(archive);

        if (const std::optional<RuntimePartPlacement::Failure> failure =
                RuntimePartPlacement::place(part, unpacked, assembly)) {
            throw failure->invalidLayout ? Error::invalidLayout() : Error::system(failure->description);
        }
        // Added only after placement, and by the declared size, which the verified download is
        // known to match.
        done += part.size;
    }

    progress(1.0, true);
    // Checked before the final name is touched, so an incomplete assembly does not displace what
    // is there.
    if (!WatcherRuntimeInstaller::isUsableHeavyRuntime(assembly)) throw Error::invalidLayout();
    if (exists(finalFolder)) {
        // Whatever holds this name was not a usable runtime when the install began. It has to go
        // because the rename does not replace an existing folder.
        common::removeEntry(finalFolder);
        if (exists(finalFolder))
            throw Error::system(QStringLiteral("Could not replace %1.").arg(finalFolder));
    }
    // Staging lies inside the base, so this is a rename between neighbours rather than a copy, and
    // it takes the assembly out of reach of the staging cleanup.
    if (!QDir().rename(assembly, finalFolder)) {
        throw Error::system(QStringLiteral("Could not move the runtime into %1.").arg(finalFolder));
    }
    for (const QString& entry : entries()) {
        // Runs only after a successful move and removes everything else in the base, such as
        // runtimes under other keys, so nothing unrelated may be kept there. The staging folder is
        // left to its own guard.
        if (entry != manifest.key && entry != stagingName) common::removeEntry(baseDir.filePath(entry));
    }
    co_return finalFolder;
}
