// Placing a part of the watcher runtime from an unpacked archive that may hold links to
// anywhere: nothing outside the install folder changes, and once the staging folder is removed
// nothing of it stays.
//
// Input: lines. "d PATH", "f PATH" and "l PATH TARGET" build the unpacked archive (TARGET "@"
// names the outside folder); "from X", "to X" and "marker X" describe the part.
#include "FuzzInput.h"
#include "common/FileRemoval.h"
#include "school/RuntimePartPlacement.h"
#include "school/WatcherRuntimeManifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>

namespace {

// Every entry below `root`: files with their content, links with their target, folders.
std::map<QString, QByteArray> tree(const QString& root) {
    std::map<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QByteArray what;
        if (info.isSymLink()) {
            what = "link " + info.symLinkTarget().toUtf8();
        } else if (info.isDir()) {
            what = "folder";
        } else {
            QFile file(path);
            what = file.open(QIODevice::ReadOnly) ? "file " + file.readAll() : "unreadable";
        }
        entries[path.mid(root.size())] = what;
    }
    return entries;
}

// Only relative paths below the unpack folder are made, and none through a link made earlier:
// an archive holds the link, not what writing through it would put outside.
bool plainRelative(const QString& unpacked, const QString& path) {
    if (!WatcherRuntimeManifest::isSafeRelativePath(path, false) || path.contains(QChar(0))) return false;
    QString at = unpacked;
    for (const QString& piece : path.split(u'/', Qt::SkipEmptyParts)) {
        at += u'/' + piece;
        if (QFileInfo(at).isSymLink()) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir scratch;
    const QString outside = scratch.path() + QStringLiteral("/outside");
    const QString base = scratch.path() + QStringLiteral("/base");
    QDir(outside).removeRecursively();
    QDir(base).removeRecursively();
    QDir().mkpath(outside + QStringLiteral("/node/bin"));
    QFile node(outside + QStringLiteral("/node/bin/node"));
    if (node.open(QIODevice::WriteOnly)) node.write("#!/bin/sh\n");
    node.close();
    QFile thesis(outside + QStringLiteral("/thesis.docx"));
    if (thesis.open(QIODevice::WriteOnly)) thesis.write("mine");
    thesis.close();
    const std::map<QString, QByteArray> before = tree(outside);

    const QString staging = base + QStringLiteral("/.partial-1");
    const QString unpacked = staging + QStringLiteral("/x-node");
    const QString assembly = staging + QStringLiteral("/runtime");
    QDir().mkpath(unpacked);
    QDir().mkpath(assembly);

    WatcherRuntimeManifest::Part part;
    part.name = QStringLiteral("node");
    part.from = QStringLiteral(".");
    part.to = QStringLiteral("node");
    std::vector<QString> markers;
    for (const QString& line : fuzz::text(data, size).split(u'\n')) {
        const QStringList words = line.split(u' ');
        if (words.size() < 2) continue;
        const QString& verb = words[0];
        const QString& path = words[1];
        if (verb == QLatin1String("from")) {
            part.from = path;
        } else if (verb == QLatin1String("to")) {
            part.to = path;
        } else if (verb == QLatin1String("marker")) {
            markers.push_back(path);
        } else if (!plainRelative(unpacked, path)) {
            continue;
        } else if (verb == QLatin1String("d")) {
            QDir().mkpath(unpacked + u'/' + path);
        } else if (verb == QLatin1String("f")) {
            QDir().mkpath(QFileInfo(unpacked + u'/' + path).path());
            QFile file(unpacked + u'/' + path);
            if (file.open(QIODevice::WriteOnly)) file.write("x");
        } else if (verb == QLatin1String("l") && words.size() >= 3) {
            QDir().mkpath(QFileInfo(unpacked + u'/' + path).path());
            const QString target = words[2] == QLatin1String("@") ? outside : words[2];
            QFile::link(target, unpacked + u'/' + path);
        }
    }
    if (!markers.empty()) part.markers = markers;
    // The manifest's own validation comes first in the app: only such parts are ever placed.
    bool valid = WatcherRuntimeManifest::isSafeRelativePath(part.from, true) &&
                 WatcherRuntimeManifest::isSafeRelativePath(part.to, false);
    for (const QString& marker : markers)
        valid = valid && WatcherRuntimeManifest::isSafeRelativePath(marker, false);
    if (valid) (void)RuntimePartPlacement::place(part, unpacked, assembly);

    common::removeEntry(staging);
    if (QFileInfo::exists(staging) || QFileInfo(staging).isSymLink()) __builtin_trap();
    if (!QDir(base)
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
             .isEmpty())
        __builtin_trap();
    if (tree(outside) != before) __builtin_trap();
    return 0;
}
