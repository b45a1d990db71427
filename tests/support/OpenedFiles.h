#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <set>
#include <vector>

// The files a run of a program touches under a folder, as the kernel saw its calls: the program
// runs under strace (every process it starts too), and its record is read afterwards.
namespace testsupport {

// One call that named a path.
struct FileAccess {
    QString call;   // as strace names it: "openat", "newfstatat", "renameat2", ...
    QString flags;  // the open flags, or the lookup flags of a stat ("O_RDONLY|O_CLOEXEC"); may be empty
    bool failed = false;
};

// What the calls of a run did under one folder; each path relative to that folder ("." for the
// folder itself), whatever the call's result.
struct OpenedFiles {
    std::map<QString, std::vector<FileAccess>> accesses;  // every path named, with each call
    std::set<QString> opened;       // open, openat, openat2, creat
    std::set<QString> written;      // opened for writing or creating, or created
    std::set<QString> examined;     // stat, access, readlink
    std::set<QString> changedMode;  // chmod, chown
    std::set<QString> renamed;      // either name of a rename
    std::set<QString> removed;      // unlink, rmdir
    std::set<QString> made;         // mkdir

    [[nodiscard]] std::set<QString> all() const;
    // The calls on one path, one line: "openat O_RDONLY|O_CLOEXEC, newfstatat (failed)".
    [[nodiscard]] QString describe(const QString& path) const;
    // The same for each path, a line each: "  path: calls".
    [[nodiscard]] QString describe(const QStringList& paths) const;
};

// Reads strace's record (`strace -f -y`): the paths under `folder`, relative ones resolved
// against the directory the call names or the process's working folder as the record shows it,
// `startFolder` where it shows none.
[[nodiscard]] OpenedFiles openedFilesUnder(const QByteArray& trace, const QString& folder,
                                           const QString& startFolder);

// A group of paths a run may touch: "folder/" is the folder and everything in it, anything else
// one name under which "*" stands for any part of one name.
struct KnownFiles {
    QString pattern;
    const char* what;
};

// `own` and the files that libraries of every desktop program look for in a home: fontconfig's, the
// MIME database and the user folders (which of them a run looks at may depend on its timing).
[[nodiscard]] std::vector<KnownFiles> withDesktopLibraryFiles(std::vector<KnownFiles> own);

// The paths of `seen` that no group holds, nor is a folder above a group's own path (looked at
// on the way to it), sorted.
[[nodiscard]] QStringList unknownPaths(const std::set<QString>& seen, const std::vector<KnownFiles>& known);

// A program run under strace. Ending the run with terminate() sends SIGTERM to the program
// itself, not to the tracer.
class TracedRun {
public:
    TracedRun();
    // The program as QProcess would start it, with this environment and working folder.
    void start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               const QString& workingFolder);
    QProcess& tracer() { return m_tracer; }
    // The program's process id, once the tracer has started it; 0 before.
    [[nodiscard]] qint64 programPid() const;
    void terminate() const;
    // The record read for `folder`; once the tracer has ended, it is whole.
    [[nodiscard]] OpenedFiles filesUnder(const QString& folder) const;

private:
    QTemporaryDir m_record;
    QString m_workingFolder;
    QProcess m_tracer;
};

}  // namespace testsupport
