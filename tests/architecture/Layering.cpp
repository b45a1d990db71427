/*
 * Checks a source tree against a table of layers and a few call rules, and returns the problems as
 * lines of text. The header and source files are listed and sorted, then each quoted include is
 * weighed by the folder it comes from and the folder it names, and the file's code is scanned for
 * calls and catches out of place there. Only findings that carry a Rule can be let through by the
 * allow-list; upward includes and unknown folders are reported outright. Includes that do not
 * point up feed one graph of folders, searched for cycles once the files are read.
 */
#include "Layering.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace layering {

// The position in this table is the rank: violations takes a smaller index as the higher layer, so
// moving a row changes which includes are allowed. Folders are looked up by their full name, which
// is why core/platform/linux has its own entry beside core/platform.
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
        {QStringLiteral("app core and brand kit"),
         {QStringLiteral("core/appcore"), QStringLiteral("core/brand")}},
        {QStringLiteral("platform"),
         {QStringLiteral("core/platform"), QStringLiteral("core/platform/linux")}},
        {QStringLiteral("common"), {QStringLiteral("core/common")}},
    };
    return table;
}

// An entry covers one rule in one file, on whatever lines that file breaks it; the file's other
// rules stay in force.
const std::vector<Allowance>& allowances() {
    // Files let past a rule, each with its reason. A file that no longer needs its entry fails
    // the test until the entry goes.
    static const std::vector<Allowance> list{
        // Reading a photographed page is no service call: the recogniser's failure is caught to
        // tell which page could not be read.
        {QStringLiteral("core/tools/NativeCameraFeedbackPageModel.cpp"), Rule::pageCatchesError},
    };
    return list;
}

namespace {

// Words for the stale-entry message only; findingWhat words the findings themselves. A new Rule
// needs a case in both, or its text comes out empty.
QString ruleName(Rule rule) {
    switch (rule) {
        case Rule::pageErrorText:
            return QStringLiteral("calls to pageErrorDescription");
        case Rule::pageCatchesError:
            return QStringLiteral("catches of named errors");
        case Rule::rootSingletonCall:
            return QStringLiteral("calls to AppDelegate::shared() or ShellController::shared()");
        case Rule::backendIncluded:
            return QStringLiteral("includes of a Linux backend");
    }
    return {};
}

// The lines with comments and the insides of string and character literals blanked, so a
// comment that names a call is no call.
QStringList codeOnly(const QStringList& lines) {
    QStringList code;
    bool inBlockComment = false;
    // A copy, since the line is blanked in place. The open quote starts afresh with each line,
    // while a block comment carries over to the next.
    for (QString line : lines) {
        QChar quote;
        for (qsizetype at = 0; at < line.size(); ++at) {
            const QChar here = line[at];
            const QChar next = at + 1 < line.size() ? line[at + 1] : QChar();
            if (inBlockComment) {
                if (here == u'*' && next == u'/') {
                    inBlockComment = false;
                    line[at + 1] = u' ';
                }
                line[at] = u' ';
            } else if (!quote.isNull()) {
                // An escaped character is skipped together with its backslash, so \" does not end
                // the literal.
                if (here == u'\\' && at + 1 < line.size()) {
                    line[at] = line[at + 1] = u' ';
                    ++at;
                } else if (here == quote) {
                    quote = QChar();
                } else {
                    line[at] = u' ';
                }
            } else if (here == u'/' && next == u'/') {
                line.truncate(at);
            } else if (here == u'/' && next == u'*') {
                inBlockComment = true;
                line[at] = line[at + 1] = u' ';
                ++at;
            } else if (here == u'"' || here == u'\'') {
                quote = here;
            }
        }
        code << line;
    }
    return code;
}

struct Finding {
    int line = 0;
    Rule rule;
    // The name the pattern captured, such as NativeAPIClientError or ShellController; empty for
    // pageErrorText, whose message has no place for it.
    QString detail;
};

// The calls a file of src/ must not make where it is.
std::vector<Finding> ruleFindings(const QString& path, const QStringList& lines) {
    static const QRegularExpression errorText(QStringLiteral(R"(\bpageErrorDescription\s*\()"));
    // Takes a type whose name ends in Error, with its namespaces: platform::TextRecognitionError
    // is captured whole, while std::exception does not match.
    static const QRegularExpression namedCatch(
        QStringLiteral(R"(\bcatch\s*\(\s*(?:const\s+)?((?:\w+::)*\w*Error)\b)"));
    static const QRegularExpression rootCall(
        QStringLiteral(R"(\b(AppDelegate|ShellController)::shared\s*\()"));
    // A definition such as "ShellController* ShellController::shared() {" also looks like a call
    // to rootCall. It is told apart by the return type and star at the start of the line and by
    // nothing but a brace after the parentheses.
    static const QRegularExpression rootDefinition(QStringLiteral(
        R"(^\s*(?:static\s+)?\w+\s*\*\s*(?:AppDelegate|ShellController)::shared\s*\(\s*\)\s*(?:\{|$))"));
    const bool pageModel = path.endsWith(QLatin1String("PageModel.cpp"));
    const bool root =
        path == QLatin1String("core/app/App.cpp") || path == QLatin1String("core/app/AppDelegate.cpp");
    std::vector<Finding> findings;
    const QStringList code = codeOnly(lines);
    for (qsizetype index = 0; index < code.size(); ++index) {
        const QString& line = code[index];
        const int number = int(index) + 1;
        if (pageModel) {
            if (line.contains(errorText)) findings.push_back({number, Rule::pageErrorText, {}});
            // One match is taken per line, so two such catches on one line make a single finding.
            if (const QRegularExpressionMatch match = namedCatch.match(line); match.hasMatch())
                findings.push_back({number, Rule::pageCatchesError, match.captured(1)});
        }
        if (!root && !line.contains(rootDefinition)) {
            if (const QRegularExpressionMatch match = rootCall.match(line); match.hasMatch())
                findings.push_back({number, Rule::rootSingletonCall, match.captured(1)});
        }
    }
    return findings;
}

// What the rule says about a finding, after "path:line: ".
QString findingWhat(const Finding& finding) {
    switch (finding.rule) {
        case Rule::pageErrorText:
            return QStringLiteral(
                "calls pageErrorDescription; a page model's calls go through runPageCall, which gives the "
                "page its text");
        case Rule::pageCatchesError:
            return QStringLiteral("catches %1; a page model leaves a service's failures to runPageCall")
                .arg(finding.detail);
        case Rule::rootSingletonCall:
            return QStringLiteral(
                       "calls %1::shared(); only app/App.cpp and app/AppDelegate.cpp reach the root, others "
                       "emit a signal that AppDelegate::connectServices connects")
                .arg(finding.detail);
        case Rule::backendIncluded:
            return QStringLiteral(
                       "includes \"%1\", a Linux backend; outside platform/ it is reached through "
                       "platform::Services")
                .arg(finding.detail);
    }
    return {};
}

struct Edge {
    QString file;
    int line = 0;
};

// The folder a file of src/ belongs to, as the layer table names folders.
QString folderOf(const QString& relativePath) {
    // "core/app/App.cpp" gives "core/app", and a file at the top of the tree gives the empty name
    // that the entry points layer lists.
    const int slash = relativePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : relativePath.left(slash);
}

// Includes are written from src/core ("overlay/X.h"); a folder-less name is the including
// file's own folder.
QString includedFolder(const QString& include, const QString& ownFolder) {
    const int slash = include.lastIndexOf(u'/');
    if (slash < 0) return ownFolder;
    // "platform/linux/X11Connection.h" becomes "core/platform/linux".
    return QStringLiteral("core/") + include.left(slash);
}

}  // namespace

QStringList violations(const QString& sourceRoot, const std::vector<Layer>& table,
                       const std::vector<Allowance>& allowed) {
    std::map<QString, int> layerOf;
    for (int index = 0; index < int(table.size()); ++index) {
        // A folder named in two layers would keep the later, lower one.
        for (const QString& folder : table[size_t(index)].folders) layerOf[folder] = index;
    }
    auto layerName = [&](int index) { return table[size_t(index)].name; };
    std::vector<bool> allowanceUsed(allowed.size(), false);
    const auto isAllowed = [&](const QString& path, Rule rule) {
        bool any = false;
        for (size_t index = 0; index < allowed.size(); ++index) {
            if (allowed[index].path != path || allowed[index].rule != rule) continue;
            // No early return, so a duplicate entry is marked as used too and is not reported as
            // stale.
            allowanceUsed[index] = true;
            any = true;
        }
        return any;
    };

    // Matched against the raw lines, because codeOnly would blank the path between the quotes.
    // Includes in angle brackets do not match.
    static const QRegularExpression includeLine(QStringLiteral(R"(^\s*#\s*include\s*"([^"]+)\")"));
    QStringList problems;
    // folder -> folder it includes -> the first include that makes the edge
    std::map<QString, std::map<QString, Edge>> graph;
    QStringList files;
    QDirIterator it(sourceRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next().mid(sourceRoot.size() + 1);
    // The iterator promises no order. Sorting fixes the order of the problems and which include is
    // kept as the first of an edge.
    files.sort();

    for (const QString& path : files) {
        const QString folder = folderOf(path);
        const auto own = layerOf.find(folder);
        if (own == layerOf.end()) {
            problems << QStringLiteral("%1:1: folder \"%2\" is in no layer; add it to the layer table")
                            .arg(path, folder);
            continue;
        }
        QFile file(sourceRoot + u'/' + path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            problems << QStringLiteral("%1:1: cannot be read").arg(path);
            continue;
        }
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        std::vector<Finding> findings;
        for (qsizetype index = 0; index < lines.size(); ++index) {
            const int lineNumber = int(index) + 1;
            const QString& line = lines[index];
            const QRegularExpressionMatch match = includeLine.match(line);
            if (!match.hasMatch()) continue;
            const QString target = includedFolder(match.captured(1), folder);
            if (target.startsWith(QLatin1String("core/platform/linux")) &&
                !folder.startsWith(QLatin1String("core/platform"))) {
                // Kept as a finding so that the allow-list can let it through. The layer check
                // below still runs, for the same include may also need an edge.
                findings.push_back({lineNumber, Rule::backendIncluded, match.captured(1)});
            }
            // An edge from a folder to itself would be reported as a cycle.
            if (target == folder) continue;
            const auto theirs = layerOf.find(target);
            if (theirs == layerOf.end()) {
                problems << QStringLiteral("%1:%2: includes \"%3\" from folder \"%4\", which is in no layer")
                                .arg(path)
                                .arg(lineNumber)
                                .arg(match.captured(1), target);
                continue;
            }
            // core/service has index 3 and core/app index 1, so a service file that includes app/
            // points up. Such an include makes no edge, which keeps it from being reported a
            // second time as part of a cycle.
            if (theirs->second < own->second) {
                problems << QStringLiteral("%1:%2: includes \"%3\" upward: %4 (%5) is above %6 (%7)")
                                .arg(path)
                                .arg(lineNumber)
                                .arg(match.captured(1), target, layerName(theirs->second), folder,
                                     layerName(own->second));
                continue;
            }
            // Does nothing when the edge is already there, so the first include stays as its
            // witness.
            graph[folder].try_emplace(target, Edge{path, lineNumber});
        }
        for (Finding& finding : ruleFindings(path, lines)) findings.push_back(std::move(finding));
        // The backend findings were added before the call findings, so the two are merged by line;
        // on the same line the backend one stays first.
        std::stable_sort(findings.begin(), findings.end(),
                         [](const Finding& a, const Finding& b) { return a.line < b.line; });
        for (const Finding& finding : findings) {
            if (!isAllowed(path, finding.rule))
                problems << QStringLiteral("%1:%2: %3").arg(path).arg(finding.line).arg(findingWhat(finding));
        }
    }
    // Runs after the files, when each finding has had its chance to mark an entry. An entry for a
    // file that does not exist ends up here as well.
    for (size_t index = 0; index < allowed.size(); ++index) {
        if (allowanceUsed[index]) continue;
        problems << QStringLiteral(
                        "%1:1: is on the allow-list for %2 but has none left: take it off the list")
                        .arg(allowed[index].path, ruleName(allowed[index].rule));
    }

    // Cycles among folders (only same-layer edges can still form one): a depth-first search that
    // reports each cycle once, through the include that closes it and the ones along it.
    std::map<QString, int> state;  // 0 unseen, 1 on the path, 2 done
    std::vector<QString> path;
    // A std::function, so that the lambda can call itself. graph[folder] may add an empty entry
    // for a folder without edges while loops over the map are under way; std::map keeps their
    // iterators valid.
    std::function<void(const QString&)> visit = [&](const QString& folder) {
        state[folder] = 1;
        path.push_back(folder);
        for (const auto& [target, edge] : graph[folder]) {
            // The target is on the current path, so the stretch from it to the end is a ring. With
            // dispatch and overlay including each other, the path is dispatch, overlay when
            // overlay's edge back to dispatch is met, and the ring reads dispatch -> overlay,
            // overlay -> dispatch.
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
        // Marked done only after its targets, so a folder reached again by another way is not
        // searched twice.
        state[folder] = 2;
    };
    for (const auto& [folder, targets] : graph) {
        if (state[folder] == 0) visit(folder);
    }
    return problems;
}

}  // namespace layering
