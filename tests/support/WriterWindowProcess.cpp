#include "WriterWindowProcess.h"

#include "Wait.h"

#include <QCoreApplication>

namespace testsupport {

WriterWindowProcess::WriterWindowProcess(const QString& windowClass, const QRect& geometry,
                                         const QString& text) {
    m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/writer_window"));
    m_process.setArguments({windowClass, QString::number(geometry.x()), QString::number(geometry.y()),
                            QString::number(geometry.width()), QString::number(geometry.height()),
                            QStringLiteral("--"), text});
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    waitUntil([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; });
    const QByteArray line = m_process.readLine().trimmed();
    if (line.startsWith("window ")) windowId = line.mid(7).toUInt();
}

WriterWindowProcess::~WriterWindowProcess() {
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) m_process.kill();
}

}  // namespace testsupport
