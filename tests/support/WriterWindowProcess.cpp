/*
 * Starts the helper program as a child process, learns its window id from the first line it
 * prints, and later judges by screen pixels whether its page is visible. The constructor blocks on
 * the event loop until that line arrives or the child ends, so windowId is settled before the page
 * can be waited for. A zero id marks a failed start and makes the page wait fail at once.
 */
#include "WriterWindowProcess.h"

#include "Wait.h"
#include "X11TestDisplay.h"

#include <QCoreApplication>

#include <algorithm>

namespace testsupport {

WriterWindowProcess::WriterWindowProcess(const QString& windowClass, const QRect& geometry,
                                         const QString& text, Look look, bool withProcessId) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (look == Look::terminal)
        environment.insert(QStringLiteral("WRITER_WINDOW_LOOK"), QStringLiteral("terminal"));
    if (!withProcessId) environment.insert(QStringLiteral("WRITER_WINDOW_NO_PID"), QStringLiteral("1"));
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/writer_window"));
    m_process.setArguments({windowClass, QString::number(geometry.x()), QString::number(geometry.y()),
                            QString::number(geometry.width()), QString::number(geometry.height()),
                            QStringLiteral("--"), text});
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    // A generous limit: a loaded machine may take seconds to start a Qt program.
    if (!waitUntil([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
                   60000))
        return;  // windowId stays zero: the caller checks it
    // A line "window 4194307" loses its first 7 characters and parses to 4194307. A child that
    // exited without printing gives an empty line, and text that is no number parses to 0, so both
    // leave the id at zero.
    const QByteArray line = m_process.readLine().trimmed();
    if (line.startsWith("window ")) windowId = line.mid(7).toUInt();
}

namespace {

// Judges by the spread between the strongest and weakest channel: (200, 150, 130) spreads 70 and
// counts, while any grey spreads 0.
bool coloured(QRgb pixel) {
    const int high = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
    const int low = std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
    return high - low > 60;
}

}  // namespace

bool WriterWindowProcess::waitUntilPageShown(int timeoutMs) const {
    if (windowId == 0) return false;
    // Shares are taken over every second pixel both ways: a 400 × 300 window gives 30000 samples,
    // so it needs over 24000 white, over 60 dark and fewer than 30 coloured ones.
    return x11::waitUntilScreenShows(
        windowId,
        [](const QImage& screen) {
            // White paper with dark text on it, and nothing else.
            return !screen.isNull() &&
                   x11::shareOfPixels(screen, [](QRgb pixel) { return qGray(pixel) > 245; }) > 0.8 &&
                   x11::shareOfPixels(
                       screen, [](QRgb pixel) { return qGray(pixel) < 128 && !coloured(pixel); }) > 0.002 &&
                   x11::shareOfPixels(screen, coloured) < 0.001;
        },
        timeoutMs);
}

WriterWindowProcess::~WriterWindowProcess() {
    m_process.terminate();
    // A child that ignores the polite request for 5 seconds is killed, so teardown cannot hang on
    // it.
    if (!m_process.waitForFinished(5000)) m_process.kill();
}

}  // namespace testsupport
