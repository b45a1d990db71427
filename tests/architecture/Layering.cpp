#include "Layering.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace layering {

const std::vector<Layer>& layers() {
    static const std::vector<Layer> table{
        {QStringLiteral("entry points"), {QString(), QStringLiteral("bridge")}},
        {QStringLiteral("composition"), {QStringLiteral("core/app")}},
        {QStringLiteral("pages"),
         {QStringLiteral("core/workspace"), QStringLiteral("core/dashboard"), QStringLiteral("core/study"),
          QStringLiteral("core/tools"), QStringLiteral("core/profile"), QStringLiteral("core/schoolpages")}},
        {QStringLiteral("subsystems"),
         {QStringLiteral("core/overlay"), QStringLiteral("core/dispatch"), QStringLiteral("core/school"),
          QStringLiteral("core/service")}},
        {QStringLiteral("app core and brand kit"), {QStringLiteral("core/appcore"), QStringLiteral("core/brand")}},
        {QStringLiteral("platform"), {QStringLiteral("core/platform")}},
        {QStringLiteral("common"), {QStringLiteral("core/common")}},
    };
    return table;
}

namespace {

struct Edge {
    QString file;
    int line = 0;
};

// The folder a file of src/ belongs to, as the layer table names folders.
QString folderOf(const QString& relativePath) {
    const int slash = relativePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : relativePath.left(slash);
}

// Includes are written from src/core ("overlay/X.h"); a folder-less name is the including
// file's own folder.
QString includedFolder(const QString& include, const QString& ownFolder) {
    const int slash = include.lastIndexOf(u'/');
    if (slash < 0) return ownFolder;
    return QStringLiteral("core/") + include.left(slash);
}

}  // namespace

QStringList violations(const QString& sourceRoot, const std::vector<Layer>& table) {
    std::map<QString, int> layerOf;
    for (int index = 0; index < int(table.size()); ++index) {
        for (const QString& folder : table[size_t(index)].folders) layerOf[folder] = index;
    }
    auto layerName = [&](int index) { return table[size_t(index)].name; };

    static const QRegularExpression includeLine(QStringLiteral(R"(^\s*#\s*include\s*"([^"]+)\")"));
    QStringList problems;
    // folder -> folder it includes -> the first include that makes the edge
    std::map<QString, std::map<QString, Edge>> graph;
    QStringList files;
    QDirIterator it(sourceRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next().mid(sourceRoot.size() + 1);
    files.sort();

    for (const QString& path : files) {
        const QString folder = folderOf(path);
        const auto own = layerOf.find(folder);
        if (own == layerOf.end()) {
            problems << QStringLiteral("%1:1: folder \"%2\" is in no layer; add it to the layer table").arg(path, folder);
            continue;
        }
        QFile file(sourceRoot + u'/' + path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            problems << QStringLiteral("%1:1: cannot be read").arg(path);
            continue;
        }
        int lineNumber = 0;
        while (!file.atEnd()) {
            ++lineNumber;
            const QString line = QString::fromUtf8(file.readLine());
            const QRegularExpressionMatch match = includeLine.match(line);
            if (!match.hasMatch()) continue;
            const QString target = includedFolder(match.captured(1), folder);
            if (target == folder) continue;
            const auto theirs = layerOf.find(target);
            if (theirs == layerOf.end()) {
                problems << QStringLiteral("%1:%2: includes \"%3\" from folder \"%4\", which is in no layer")
                                .arg(path)
                                .arg(lineNumber)
                                .arg(match.captured(1), target);
                continue;
            }
            if (theirs->second < own->second) {
                problems << QStringLiteral("%1:%2: includes \"%3\" upward: %4 (%5) is above %6 (%7)")
                                .arg(path)
                                .arg(lineNumber)
                                .arg(match.captured(1), target, layerName(theirs->second), folder,
                                     layerName(own->second));
                continue;
            }
            graph[folder].try_emplace(target, Edge{path, lineNumber});
        }
    }

    // Cycles among folders (only same-layer edges can still form one): a depth-first search that
    // reports each cycle once, through the include that closes it and the ones along it.
    std::map<QString, int> state;  // 0 unseen, 1 on the path, 2 done
    std::vector<QString> path;
    std::function<void(const QString&)> visit = [&](const QString& folder) {
        state[folder] = 1;
        path.push_back(folder);
        for (const auto& [target, edge] : graph[folder]) {
            if (state[target] == 1) {
                QStringList ring;
                auto start = std::find(path.begin(), path.end(), target);
                for (auto at = start; at != path.end(); ++at) {
                    const QString next = (at + 1 == path.end()) ? target : *(at + 1);
                    const Edge& step = graph[*at][next];
                    ring << QStringLiteral("%1 -> %2 (%3:%4)").arg(*at, next, step.file).arg(step.line);
                }
                problems << QStringLiteral("%1:%2: closes a cycle between folders: %3")
                                .arg(edge.file)
                                .arg(edge.line)
                                .arg(ring.join(QStringLiteral(", ")));
            } else if (state[target] == 0) {
                visit(target);
            }
        }
        path.pop_back();
        state[folder] = 2;
    };
    for (const auto& [folder, targets] : graph) {
        if (state[folder] == 0) visit(folder);
    }
    return problems;
}

}  // namespace layering
