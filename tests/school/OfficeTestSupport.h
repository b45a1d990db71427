#pragma once

#include "common/TemporaryFolder.h"
#include "school/LibreOffice.h"
#include "school/SchoolDocError.h"

#include "LogRecorder.h"
#include "Processes.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <unistd.h>

#include <iostream>
#include <optional>

namespace officetest {

// Conversion folders (work folders and suite profiles) still in the app's temporary folder.
inline QStringList leftoverFolders() {
    QStringList left;
    const QStringList entries = QDir(common::TemporaryFolder::path())
                                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.startsWith(QLatin1String("orvanta-open-")) ||
            entry.startsWith(QLatin1String("orvanta-lo-")))
            left.append(entry);
    }
    return left;
}

// The paths of the Unix sockets these processes hold, as the kernel lists them for each.
inline QStringList heldSockets(const QList<qint64>& processes) {
    QStringList paths;
    for (const qint64 pid : processes) {
        QSet<QByteArray> inodes;
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const ssize_t length =
                ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), target, sizeof target - 1);
            const QByteArray link(target, length > 0 ? length : 0);
            if (link.startsWith("socket:[")) inodes.insert(link.mid(8).chopped(1));
        }
        // "Num RefCount Protocol Flags Type St Inode Path"
        QFile table(QStringLiteral("/proc/%1/net/unix").arg(pid));
        if (!table.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() == 8 && inodes.contains(fields[6]) && fields[7].startsWith('/'))
                paths.append(QFile::decodeName(fields[7]));
        }
    }
    return paths;
}

// The profile folders that a launcher recorded (writeLauncher), in the order of their runs.
inline QStringList recordedProfiles(const QString& record) {
    QFile file(record);
    QStringList profiles;
    if (!file.open(QIODevice::ReadOnly)) return profiles;
    const QByteArray prefix = "-env:UserInstallation=";
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith(prefix)) continue;
        QString folder = QUrl(QString::fromUtf8(line.mid(prefix.size()))).toLocalFile();
        while (folder.endsWith(u'/')) folder.chop(1);
        profiles.append(folder);
    }
    return profiles;
}

// The single-instance sockets of those runs that are still there.
inline QStringList socketsLeftBy(const QStringList& profiles) {
    QStringList left;
    for (const QString& profile : profiles) {
        for (const QString& socket : LibreOffice::singleInstanceSockets(profile)) {
            if (QFileInfo::exists(socket)) left.append(socket);
        }
    }
    return left;
}

// Holds what the app logs during a test and prints it when the test has failed, so that a
// failure seen once can be read: which step of a conversion failed, and what the suite said.
class LogOnFailure {
public:
    LogOnFailure() = default;
    ~LogOnFailure() {
        if (::testing::Test::HasFailure())
            std::cout << "The app's log during the test:\n" << testsupport::LogRecorder::text().toStdString();
    }
    LogOnFailure(const LogOnFailure&) = delete;
    LogOnFailure& operator=(const LogOnFailure&) = delete;

private:
    testsupport::LogRecorder m_recorder;
};

using testsupport::isLive;
using testsupport::processesMentioning;

// One entry of a zip archive (a Word document's parts).
inline QByteArray unzipped(const QString& archive, const QString& entry) {
    QProcess bsdtar;
    bsdtar.start(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), archive, entry});
    bsdtar.waitForFinished(60000);
    return bsdtar.readAllStandardOutput();
}

// The kind of SchoolDocError a task ends with; nothing when it succeeds. Other failures throw.
template <class T>
std::optional<SchoolDocError::Kind> failureOf(QCoro::Task<T> task, int timeoutMs = 60000) {
    try {
        testsupport::await(std::move(task), timeoutMs);
    } catch (const SchoolDocError& error) {
        return error.kind();
    }
    return std::nullopt;
}

}  // namespace officetest
