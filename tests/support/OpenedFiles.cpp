/*
 * Turns strace's record of a run into sets of paths under one folder. TracedRun starts the program
 * under strace with the record going to a temporary file, and filesUnder hands that text to
 * openedFilesUnder once the run is over. There a Reader joins calls that strace split in two, cuts
 * each call into arguments, finds the absolute path each one names and files it by kind. The table
 * in calls() drives this: it says which argument holds the directory, the path and the flags.
 * withDesktopLibraryFiles and unknownPaths then compare the paths found with the patterns a test
 * expects.
 */
#include "OpenedFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <optional>

namespace testsupport {

namespace {

// The calls that name a path: where the names stand among their arguments.
enum class Kind { open, create, examine, changeMode, rename, remove, make };
// Positions count from 0 in what splitArguments returns. For openat, {0, 1, 2} means that the
// directory is first, the name second and the flags third.
struct Call {
    Kind kind;
    int directory;  // the argument that holds the directory a relative path starts from; -1: none
    int path;       // the path's argument; -1: the directory's own file is meant (fchmod)
    int flags;      // the argument that holds the flags worth keeping; -1: none
    // Used by Kind::rename alone. For renameat the old name is argument 1 under directory 0, and
    // the new one argument 3 under directory 2.
    int secondDirectory = -1;  // a rename's new name and its directory
    int second = -1;
};

// A call missing here is skipped by readCall, and one missing from the trace= list in
// TracedRun::start never reaches the record, so a new call has to be added in both places.
const std::map<QString, Call>& calls() {
    static const std::map<QString, Call> table{
        {"open", {Kind::open, -1, 0, 1}},
        {"openat", {Kind::open, 0, 1, 2}},
        {"openat2", {Kind::open, 0, 1, 2}},
        {"creat", {Kind::create, -1, 0, -1}},
        {"stat", {Kind::examine, -1, 0, -1}},
        {"lstat", {Kind::examine, -1, 0, -1}},
        {"newfstatat", {Kind::examine, 0, 1, 3}},
        {"statx", {Kind::examine, 0, 1, 2}},
        {"access", {Kind::examine, -1, 0, -1}},
        {"faccessat", {Kind::examine, 0, 1, -1}},
        {"faccessat2", {Kind::examine, 0, 1, 3}},
        {"readlink", {Kind::examine, -1, 0, -1}},
        {"readlinkat", {Kind::examine, 0, 1, -1}},
        {"chmod", {Kind::changeMode, -1, 0, -1}},
        {"fchmod", {Kind::changeMode, 0, -1, -1}},
        {"fchmodat", {Kind::changeMode, 0, 1, -1}},
        {"chown", {Kind::changeMode, -1, 0, -1}},
        {"lchown", {Kind::changeMode, -1, 0, -1}},
        {"fchown", {Kind::changeMode, 0, -1, -1}},
        {"fchownat", {Kind::changeMode, 0, 1, 4}},
        {"rename", {Kind::rename, -1, 0, -1, -1, 1}},
        {"renameat", {Kind::rename, 0, 1, -1, 2, 3}},
        {"renameat2", {Kind::rename, 0, 1, 4, 2, 3}},
        {"unlink", {Kind::remove, -1, 0, -1}},
        {"unlinkat", {Kind::remove, 0, 1, 2}},
        {"rmdir", {Kind::remove, -1, 0, -1}},
        {"mkdir", {Kind::make, -1, 0, -1}},
        {"mkdirat", {Kind::make, 0, 1, -1}},
    };
    return table;
}

// strace's text of a string (without its quotes) back to its bytes: C escapes, octal and hex.
QByteArray unescape(QByteArrayView text) {
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash that ends the text has nothing to escape and stays as it is.
        if (c != '\\' || i + 1 == text.size()) {
            bytes += c;
            continue;
        }
        const char e = text[++i];
        switch (e) {
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case 'r': bytes += '\r'; break;
            case 'v': bytes += '\v'; break;
            case 'f': bytes += '\f'; break;
            case 'a': bytes += '\a'; break;
            case 'b': bytes += '\b'; break;
            case 'x': {
                int value = 0;
                int digits = 0;
                // At most two hex digits belong to the escape; a third one is an ordinary
                // character of the name.
                while (digits < 2 && i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
                    value = value * 16 + QByteArray(1, text[++i]).toInt(nullptr, 16);
                    ++digits;
                }
                bytes += static_cast<char>(value);
                break;
            }
            default:
                // One to three octal digits, the first already in `e`. For \303 the value goes 3,
                // 3*8+0 = 24, 24*8+3 = 195, the byte 0xC3. Names outside ASCII come back byte by
                // byte this way, and are decoded only when the path is complete.
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    for (int digits = 1; digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
                         ++digits) {
                        value = value * 8 + (text[++i] - '0');
                    }
                    bytes += static_cast<char>(value);
                } else {
                    bytes += e;  // \" \\ and what else strace escapes by itself
                }
        }
    }
    return bytes;
}

// The top-level arguments of a call's text from just after its "(" to its ")"; strings, structures,
// arrays and the file names strace adds to descriptors ("3</home/a>") stay whole. `end` gets the
// position just after the ")".
std::vector<QByteArray> splitArguments(const QByteArray& text, qsizetype start, qsizetype* end) {
    // For `creat("a", 0600) = 3` with `start` at 6, the result is `"a"` and `0600`, and `end` is
    // 16, so the rest of the line is the call's result. The list has at least one entry, an empty
    // one for "()".
    std::vector<QByteArray> arguments;
    int depth = 0;
    bool quoted = false;
    qsizetype from = start;
    for (qsizetype i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Skips the escaped character too, so that \" inside a name does not end the string.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                quoted = false;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '(' || c == '[' || c == '{' || c == '<') {
            ++depth;
        } else if ((c == ']' || c == '}' || c == '>') && depth > 0) {
            // Depth must not fall below 0: a comma separates arguments only at exactly 0, so one
            // unmatched closer would join all that follow.
            --depth;
        } else if (c == ')') {
            // This closes an inner pair, such as makedev(0x8, 0x1) in a stat structure, and not
            // the call itself.
            if (depth > 0) {
                --depth;
                continue;
            }
            arguments.push_back(text.mid(from, i - from).trimmed());
            *end = i + 1;
            return arguments;
        } else if (c == ',' && depth == 0) {
            arguments.push_back(text.mid(from, i - from).trimmed());
            from = i + 1;
        }
    }
    *end = -1;  // cut off: the process ended inside the call
    arguments.push_back(text.mid(from).trimmed());
    return arguments;
}

// A quoted string argument's bytes; none for anything else (NULL, an address strace could not read).
std::optional<QByteArray> stringArgument(const QByteArray& argument) {
    if (!argument.startsWith('"')) return std::nullopt;
    qsizetype close = 1;
    while (close < argument.size() && argument[close] != '"') close += argument[close] == '\\' ? 2 : 1;
    // The loop steps over two characters at a backslash, so it can end one past the text. Whatever
    // stands after the closing quote is ignored.
    close = std::min(close, argument.size());  // cut off where the process ended
    return unescape(QByteArrayView(argument).sliced(1, close - 1));
}

// The file strace names for a descriptor argument ("3</home/a>", "AT_FDCWD</home>"); none for one
// without a name or one that is no file (a socket, a pipe).
std::optional<QByteArray> descriptorPath(const QByteArray& argument) {
    // In "3</home/a>" the "<" is at 1 and the length is 10, so 10 - 1 - 2 = 7 characters from
    // position 2 give "/home/a". A socket's text, "socket:[123]", has no leading slash and gives
    // none.
    const qsizetype open = argument.indexOf('<');
    // A file already removed ("3</home/a>(deleted)", an unnamed temporary file among them) has no
    // name left to look at: its call is on the file that its open named.
    if (open < 0 || !argument.endsWith('>')) return std::nullopt;
    QByteArray path = unescape(QByteArrayView(argument).sliced(open + 1, argument.size() - open - 2));
    if (!path.startsWith('/')) return std::nullopt;
    return path;
}

// The flags of an argument: itself, or the "flags=" member of openat2's structure.
QString flagsOf(const QByteArray& argument) {
    // "{flags=O_RDWR|O_CREAT, mode=0600}" gives "O_RDWR|O_CREAT"; a structure without the member
    // gives an empty string.
    if (!argument.startsWith('{')) return QString::fromLatin1(argument);
    static const QRegularExpression member(QStringLiteral("flags=([^,}]*)"));
    return member.match(QString::fromLatin1(argument)).captured(1);
}

// One of these flags is enough, so O_RDONLY|O_TRUNC counts as writing too. The word boundaries
// keep a flag from matching inside a longer name.
bool opensForWriting(const QString& flags) {
    static const QRegularExpression writing(QStringLiteral("\\b(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_TMPFILE)\\b"));
    return writing.match(flags).hasMatch();
}

// One call's line, whole: "openat(AT_FDCWD</h>, "a", O_RDONLY) = 3</h/a>".
struct Line {
    QByteArray pid;
    QByteArray text;
};

// Carries each process's working folder from line to line, so the record must be read in its own
// order. One Reader serves one folder and one record.
class Reader {
public:
    Reader(const QString& folder, const QString& startFolder)
        : m_folder(QDir::cleanPath(folder)), m_startFolder(QFile::encodeName(QDir::cleanPath(startFolder))) {}

    void read(const QByteArray& trace) {
        // A process (with -f, each thread has its own number) is inside one call at a time, so one
        // first part for each is enough. Parts still here at the end belong to calls that never
        // resumed, and go unrecorded.
        std::map<QByteArray, QByteArray> unfinished;  // by process: the first part of a call
        for (const QByteArray& raw : trace.split('\n')) {
            QByteArray line = raw;
            QByteArray pid;
            qsizetype digits = 0;
            while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
            // The number counts as a process id only with a space after it. strace may pad it with
            // more spaces, which trimmed() takes off so that the call's name starts the line.
            if (digits > 0 && digits < line.size() && line[digits] == ' ') {
                pid = line.left(digits);
                line = line.mid(digits).trimmed();
            }
            if (line.startsWith("<... ")) {
                const qsizetype resumed = line.indexOf(" resumed>");
                if (resumed < 0) continue;
                const auto first = unfinished.find(pid);
                if (first == unfinished.end()) continue;
                // `newfstatat(3</h>, "a", <unfinished ...>` and a later `<... newfstatat
                // resumed>{...}, 0) = 0` become one line again. The 9 is the length of "
                // resumed>", and the 17 below that of " <unfinished ...>".
                line = first->second + line.mid(resumed + 9);
                unfinished.erase(first);
            } else if (line.endsWith(" <unfinished ...>")) {
                unfinished[pid] = line.left(line.size() - 17);
                continue;
            }
            readCall(pid, line);
        }
    }

    // Moves the collected files out, so it is to be called once, after read().
    OpenedFiles result() { return std::move(m_files); }

private:
    void readCall(const QByteArray& pid, const QByteArray& line) {
        const qsizetype open = line.indexOf('(');
        if (open <= 0) return;  // a signal, an exit, strace's own notes
        const auto call = calls().find(QString::fromLatin1(line.left(open)));
        if (call == calls().end()) return;
        qsizetype end = -1;
        const std::vector<QByteArray> arguments = splitArguments(line, open + 1, &end);
        // Where the record shows the process's working folder, later relative names of its own
        // start there.
        for (const QByteArray& argument : arguments) {
            // Calls such as stat("a") carry no directory, so they rely on the folder last seen
            // here for the same process. A later AT_FDCWD with another folder replaces it, which
            // follows a chdir without tracing it.
            if (argument.startsWith("AT_FDCWD<")) {
                if (const auto cwd = descriptorPath(argument)) m_workingFolders[pid] = *cwd;
            }
        }
        // A call cut off before its ")" has no result to read and does not count as failed.
        const bool failed = end >= 0 && line.mid(end).trimmed().startsWith("= -1");
        const Call& c = call->second;
        // A call cut short may have fewer arguments than the table expects, hence the check
        // against the list's size.
        const QString flags = c.flags >= 0 && std::size_t(c.flags) < arguments.size() ? flagsOf(arguments[c.flags]) : QString();
        const FileAccess access{call->first, flags, failed};
        note(c.kind, resolve(pid, arguments, c.directory, c.path), access);
        // Both names of a rename get the same access, each under its own path; one of them may lie
        // outside the folder and is then dropped by note().
        if (c.second >= 0) note(c.kind, resolve(pid, arguments, c.secondDirectory, c.second), access);
    }

    std::optional<QString> resolve(const QByteArray& pid, const std::vector<QByteArray>& arguments, int directory,
                                   int path) const {
        // Null for -1 as well as for an argument that the record does not hold.
        const auto argument = [&](int index) -> const QByteArray* {
            return index >= 0 && std::size_t(index) < arguments.size() ? &arguments[std::size_t(index)] : nullptr;
        };
        std::optional<QByteArray> base;
        if (const QByteArray* d = argument(directory)) base = descriptorPath(*d);
        if (path < 0) return base ? std::optional(QFile::decodeName(*base)) : std::nullopt;
        const QByteArray* p = argument(path);
        if (!p) return std::nullopt;
        const std::optional<QByteArray> name = stringArgument(*p);
        if (!name) return std::nullopt;
        // As in the kernel, an absolute name ignores the directory argument.
        if (name->startsWith('/')) return QFile::decodeName(*name);
        if (!base) {
            const auto known = m_workingFolders.find(pid);
            base = known != m_workingFolders.end() ? known->second : m_startFolder;
        }
        // An empty name with AT_EMPTY_PATH means the descriptor's own file.
        return QFile::decodeName(name->isEmpty() ? *base : *base + '/' + *name);
    }

    // Cleaning works on the text alone: "/h/a/../b" becomes "/h/b", and symbolic links are not
    // followed. The folder must therefore be spelled as the calls and strace's descriptor names
    // spell it.
    void note(Kind kind, const std::optional<QString>& absolute, const FileAccess& access) {
        if (!absolute) return;
        const QString path = QDir::cleanPath(*absolute);
        QString relative;
        if (path == m_folder) {
            // The slash in the next test keeps "/home/ab" from passing as a path under "/home/a".
            relative = QStringLiteral(".");
        } else if (path.startsWith(m_folder + QLatin1Char('/'))) {
            relative = path.mid(m_folder.size() + 1);
        } else {
            return;
        }
        // Done for every kind, so the keys of `accesses` cover all the sets filled below.
        m_files.accesses[relative].push_back(access);
        switch (kind) {
            case Kind::open:
                m_files.opened.insert(relative);
                if (opensForWriting(access.flags)) m_files.written.insert(relative);
                break;
            case Kind::create:
                m_files.opened.insert(relative);
                m_files.written.insert(relative);
                break;
            case Kind::examine: m_files.examined.insert(relative); break;
            case Kind::changeMode: m_files.changedMode.insert(relative); break;
            case Kind::rename: m_files.renamed.insert(relative); break;
            case Kind::remove: m_files.removed.insert(relative); break;
            case Kind::make: m_files.made.insert(relative); break;
        }
    }

    QString m_folder;
    // Kept as encoded bytes because it is joined to names taken raw from the record.
    QByteArray m_startFolder;
    std::map<QByteArray, QByteArray> m_workingFolders;
    OpenedFiles m_files;
};

// Whether `path` is what the pattern names (a whole folder "a/b/", or one name, "*" standing for
// any part of one name), or a folder on the way to it.
bool holds(const QString& pattern, const QString& path) {
    // With "a/b/", the paths "a", "a/b" and "a/b/c/d" all hold, since only the parts both sides
    // have are compared. With "a/b", the path "a/b/c" does not. "." has no parts and so holds for
    // every pattern.
    const bool folder = pattern.endsWith(QLatin1Char('/'));
    const QStringList wanted = (folder ? pattern.chopped(1) : pattern).split(QLatin1Char('/'));
    const QStringList names = path == QLatin1String(".") ? QStringList() : path.split(QLatin1Char('/'));
    if (names.size() > wanted.size() && !folder) return false;
    for (qsizetype i = 0; i < std::min(names.size(), wanted.size()); ++i) {
        // The expression is anchored, so it must match the whole name. "?" and "[...]" in a
        // pattern are wildcards as well.
        const QRegularExpression name(QRegularExpression::wildcardToRegularExpression(wanted[i]));
        if (!name.match(names[i]).hasMatch()) return false;
    }
    return true;
}

}  // namespace

std::set<QString> OpenedFiles::all() const {
    std::set<QString> paths;
    for (const auto& entry : accesses) paths.insert(entry.first);
    return paths;
}

QString OpenedFiles::describe(const QString& path) const {
    QStringList calls;
    const auto found = accesses.find(path);
    if (found == accesses.end()) return {};
    for (const FileAccess& access : found->second) {
        QString one = access.call;
        if (!access.flags.isEmpty()) one += QLatin1Char(' ') + access.flags;
        if (access.failed) one += QStringLiteral(" (failed)");
        // Repeated calls are listed once, in the order first seen; the same call with other flags
        // or another outcome stays separate.
        if (!calls.contains(one)) calls << one;
    }
    return calls.join(QStringLiteral(", "));
}

QString OpenedFiles::describe(const QStringList& paths) const {
    QString lines;
    for (const QString& path : paths) lines += QStringLiteral("  ") + path + QStringLiteral(": ") + describe(path) + '\n';
    return lines;
}

OpenedFiles openedFilesUnder(const QByteArray& trace, const QString& folder, const QString& startFolder) {
    Reader reader(folder, startFolder);
    reader.read(trace);
    return reader.result();
}

std::vector<KnownFiles> withDesktopLibraryFiles(std::vector<KnownFiles> own) {
    // `what` is a bare pointer, so its text must outlive the group, as these literals do. The
    // order of groups has no effect on unknownPaths, where one match is enough.
    own.insert(own.end(), {{QStringLiteral(".config/fontconfig/"), "fontconfig"},
                           {QStringLiteral(".fonts.conf"), "fontconfig"},
                           {QStringLiteral(".fonts.conf.d/"), "fontconfig"},
                           {QStringLiteral(".fonts/"), "fontconfig"},
                           {QStringLiteral(".local/share/fonts/"), "fontconfig"},
                           {QStringLiteral(".cache/fontconfig/"), "fontconfig's cache"},
                           {QStringLiteral(".fontconfig/"), "fontconfig's old cache"},
                           {QStringLiteral(".local/share/mime/"), "the MIME database (shared-mime-info)"},
                           {QStringLiteral(".config/user-dirs.dirs"), "the desktop's user folders"}});
    return own;
}

QStringList unknownPaths(const std::set<QString>& seen, const std::vector<KnownFiles>& known) {
    QStringList unknown;
    for (const QString& path : seen) {
        // With no known groups every path is unknown, "." included. The result is sorted because a
        // std::set is walked in order.
        if (std::none_of(known.begin(), known.end(), [&](const KnownFiles& group) { return holds(group.pattern, path); }))
            unknown << path;
    }
    return unknown;
}

TracedRun::TracedRun() {
    m_tracer.setProcessChannelMode(QProcess::SeparateChannels);
}

// Returns without waiting for the program. The record goes to its own file with -o, apart from
// what the program prints, and "--" keeps strace from taking the program's options as its own. The
// environment and folder are set on strace, and the program inherits them.
void TracedRun::start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                      const QString& workingFolder) {
    // filesUnder needs it later as the start folder for relative names.
    m_workingFolder = workingFolder;
    m_tracer.setProcessEnvironment(environment);
    m_tracer.setWorkingDirectory(workingFolder);
    // -y names each descriptor's file (and the working folder at AT_FDCWD), so relative names resolve.
    m_tracer.start(QStringLiteral("strace"),
                   QStringList{"-f", "-qq", "-y", "-e",
                               "trace=open,openat,openat2,creat,stat,lstat,newfstatat,statx,access,faccessat,"
                               "faccessat2,readlink,readlinkat,chmod,fchmod,fchmodat,chown,lchown,fchown,fchownat,"
                               "rename,renameat,renameat2,unlink,unlinkat,rmdir,mkdir,mkdirat",
                               "-o", m_record.filePath(QStringLiteral("trace")), "--", program} +
                       arguments);
}

qint64 TracedRun::programPid() const {
    const qint64 tracer = m_tracer.processId();
    if (tracer <= 0) return 0;
    // The kernel lists the child process ids here, separated by spaces, and the first is taken as
    // the program. An empty list converts to 0, the same answer as for a tracer that is not
    // running.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(tracer));
    if (!children.open(QIODevice::ReadOnly)) return 0;
    return children.readAll().split(' ').value(0).toLongLong();
}

void TracedRun::terminate() const {
    // The check matters: kill() with 0 would signal the caller's whole process group. The call
    // does not wait, so the tracer has to be waited for before the record is read.
    if (const qint64 pid = programPid(); pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
}

OpenedFiles TracedRun::filesUnder(const QString& folder) const {
    QFile record(m_record.filePath(QStringLiteral("trace")));
    // A record that cannot be opened gives the same empty result as a run that touched nothing.
    // The file is read anew on each call, so one run can be asked about several folders.
    if (!record.open(QIODevice::ReadOnly)) return {};
    return openedFilesUnder(record.readAll(), folder, m_workingFolder);
}

}  // namespace testsupport
