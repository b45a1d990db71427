#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <string>

namespace testsupport {

// Whether a process runs (a zombie waiting for its reaper does not).
inline bool isLive(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.size() > close + 2 && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// Live processes whose command line mentions `text`.
inline QList<qint64> processesMentioning(const QString& text) {
    QList<qint64> found;
    const QByteArray needle = text.toUtf8();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!file.open(QIODevice::ReadOnly)) continue;
        if (file.readAll().contains(needle) && isLive(pid)) found.append(pid);
    }
    return found;
}

// The soft and the hard value of one of a process's limits as the kernel shows them
// ("536870912 536870912"), named as /proc/<pid>/limits names it ("Max data size").
inline std::string limitOf(qint64 pid, const QByteArray& name) {
    QFile file(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith(name)) continue;
        const QList<QByteArray> values = line.mid(name.size()).simplified().split(' ');
        return values.size() >= 2 ? (values[0] + ' ' + values[1]).toStdString() : std::string();
    }
    return {};
}

// The soft value of one of a process's limits as a number; -1 when none is shown ("unlimited").
inline qint64 softLimitOf(qint64 pid, const QByteArray& name) {
    const std::string values = limitOf(pid, name);
    bool number = false;
    const qint64 soft = QByteArray::fromStdString(values.substr(0, values.find(' '))).toLongLong(&number);
    return number ? soft : -1;
}

}  // namespace testsupport
