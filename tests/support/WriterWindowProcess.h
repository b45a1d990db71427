#pragma once

#include <QProcess>
#include <QRect>
#include <QString>

namespace testsupport {

// A stand-in writing application in a child process (the writer_window helper): one window
// of the given class and place, showing `text` on white paper, or as a terminal would.
class WriterWindowProcess {
public:
    enum class Look { page, terminal };
    // `withProcessId` false: the window carries no _NET_WM_PID.
    WriterWindowProcess(const QString& windowClass, const QRect& geometry, const QString& text,
                        Look look = Look::page, bool withProcessId = true);
    ~WriterWindowProcess();
    WriterWindowProcess(const WriterWindowProcess&) = delete;
    WriterWindowProcess& operator=(const WriterWindowProcess&) = delete;

    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    // Waits until the screen shows the page with its text where the window is, with nothing
    // over it (X11 only): raised or uncovered, the writer repaints in its own time.
    [[nodiscard]] bool waitUntilPageShown(int timeoutMs = 30000) const;
    // Zero when the window never came up.
    quint32 windowId = 0;

private:
    QProcess m_process;
};

}  // namespace testsupport
