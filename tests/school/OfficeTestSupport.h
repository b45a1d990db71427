#pragma once

#include "common/TemporaryFolder.h"
#include "school/SchoolDocError.h"

#include "Processes.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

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
