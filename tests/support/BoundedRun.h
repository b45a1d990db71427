#pragma once

// A run of a helper program that meets files it must not wait on or read without end: the test
// waits for the run to end, as the app's quit waits for its work, and ends a run that fills the
// memory instead of letting it take the machine.
#include "Wait.h"
#include "platform/ChildProcess.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace testsupport {

struct BoundedRun {
    bool ended = false;       // on its own, not killed
    bool overMemory = false;  // killed once its resident memory passed the bound
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs `program` until it ends. A run whose resident memory passes `residentBound` is killed
// there: one that reads a device without end passes any bound, however fast or slow the machine.
// `timeoutMs` is a safety net only: whatever a run may wait on must let it go by construction
// (testsupport::Fifo does).
inline BoundedRun runWithinMemory(const QString& program, const QStringList& arguments,
                                  const QProcessEnvironment& environment, qint64 residentBound,
                                  int timeoutMs = 180000) {
    BoundedRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted()) return run;
    const qint64 pid = process.processId();
    const bool settled = waitUntil(
        [&] {
            // Read as it comes, so a full pipe never holds the run.
            run.output += process.readAllStandardOutput();
            run.errors += process.readAllStandardError();
            if (process.state() == QProcess::NotRunning) return true;
            run.overMemory = platform::ChildProcess::residentBytes({pid}) > residentBound;
            return run.overMemory;
        },
        timeoutMs);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    run.output += process.readAllStandardOutput();
    run.errors += process.readAllStandardError();
    run.ended = settled && !run.overMemory && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    return run;
}

}  // namespace testsupport
