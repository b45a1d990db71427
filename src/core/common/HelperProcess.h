#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QProcess;

namespace common {

// One run of a helper program of the app (OrvantaImageDecoder, OrvantaHtmlReader), driven
// synchronously from a worker thread: its input handed over at the start, its output read as it
// comes, every wait within one time limit from the start. A helper given up on (late, or its
// answer refused) is killed and reaped before the call returns; so is one still running when this
// object goes. The helper limits its own memory and processor time (common/HelperMain.h); the
// time limit here is the net for one that waits instead of computing.
class HelperProcess {
public:
    HelperProcess(QString program, QStringList arguments, std::chrono::milliseconds timeLimit);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // A helper beside the app's executable; empty without an application object.
    [[nodiscard]] static QString besideApp(const QString& name);
    // Logs that the helper at `path` cannot start and why, once per path and run of the app:
    // nothing that needs it works then, and every later attempt would only say so again.
    static void reportUnstartable(const QString& path, const QString& reason);

    // Starts the helper and hands it `input` on its standard input, which is then closed; a
    // helper that cannot start is reported (reportUnstartable).
    [[nodiscard]] bool start(const QByteArray& input);
    // Exactly `size` bytes of its output; false when it ends or the time is up first.
    [[nodiscard]] bool read(char* into, qint64 size);
    // Its output to the end; nothing when that is more than `limit` bytes or the time is up first.
    [[nodiscard]] std::optional<QByteArray> readToEnd(qint64 limit);
    // Its exit status once it has ended by itself; nothing when it was ended by a signal (its own
    // limits) or was still running at the time limit.
    [[nodiscard]] std::optional<int> exitCode();
    // Once exitCode() has answered nothing: whether it was stopped here at the time limit.
    [[nodiscard]] bool stoppedAtTimeLimit() const { return m_stoppedAtTimeLimit; }
    // Once exitCode() has answered nothing and it was not stopped here: the signal that ended it.
    [[nodiscard]] int endingSignal() const;
    // Ends it now, if it still runs, and waits for its end.
    void kill();

private:
    QString m_program;
    QStringList m_arguments;
    QDeadlineTimer m_deadline;
    std::unique_ptr<QProcess> m_process;
    bool m_stoppedAtTimeLimit = false;
};

}  // namespace common
