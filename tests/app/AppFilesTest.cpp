// The files a run touches in the user's folders, found by tracing the real processes: the reader
// of the trace, and a run of the real app in a home of its own.
#include "AppProcess.h"
#include "FakeOrvantaService.h"
#include "OpenedFiles.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>


namespace {

using testsupport::KnownFiles;
using testsupport::OpenedFiles;
using testsupport::waitUntil;

// What strace writes for several processes at once: a call cut by another process's and
// resumed, names with escapes, relative names against a directory and the working folder, a
// file removed by the time of its call, and a call that names nothing.
TEST(OpenedFilesTrace, TheRecordIsReadAsTheKernelSawTheCalls) {
    const QByteArray trace =
        "100 openat(AT_FDCWD</h>, \"/h/a\\\"b\\\\c \\303\\251\", O_RDONLY|O_CLOEXEC <unfinished ...>\n"
        "101 newfstatat(AT_FDCWD</h/sub>, \"rel\", 0x7ffe, 0) = -1 ENOENT (No such file or directory)\n"
        "100 <... openat resumed>) = 3</h/a\\\"b\\\\c \\303\\251>\n"
        "101 --- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_EXITED, si_pid=7} ---\n"
        "101 openat(4</h/d,e>, \"x\\ny\", O_WRONLY|O_CREAT|O_TRUNC, 0666) = 5</h/d,e/x\\ny>\n"
        "103 openat2(AT_FDCWD</h>, \"/h/two\", {flags=O_RDWR|O_CLOEXEC, resolve=RESOLVE_NO_SYMLINKS}, 24) = 3\n"
        "101 stat(\"here\", 0x7ffe) = 0\n"
        "102 stat(\"started\", 0x7ffe) = 0\n"
        "100 fchmod(8</h/gone>(deleted), 0600) = 0\n"
        "100 fchmod(9</h/kept>, 0600) = 0\n"
        "100 renameat2(AT_FDCWD</h>, \"\\x2fh/old\", AT_FDCWD</h>, \"new\", RENAME_NOREPLACE) = 0\n"
        "100 unlink(\"/h/removed\") = 0\n"
        "100 mkdirat(3</h>, \"made\", 0700) = 0\n"
        "100 newfstatat(3</h/made>, \"\", {st_mode=S_IFDIR|0700, ...}, AT_EMPTY_PATH) = 0\n"
        "100 openat(AT_FDCWD</h>, \"/elsewhere/h/a\", O_RDONLY) = 3\n"
        "100 access(0x1234, F_OK) = -1 EFAULT (Bad address)\n"
        "100 readlink(\"/h/../h/./link\", ";  // the process ended in the middle of the call
    const OpenedFiles files = testsupport::openedFilesUnder(trace, QStringLiteral("/h/"), QStringLiteral("/h/start"));
    const QString accented = QStringLiteral("a\"b\\c \u00e9");
    EXPECT_EQ(files.opened, (std::set<QString>{accented, QStringLiteral("d,e/x\ny"), QStringLiteral("two")}));
    EXPECT_EQ(files.written, (std::set<QString>{QStringLiteral("d,e/x\ny"), QStringLiteral("two")}));
    EXPECT_EQ(files.examined, (std::set<QString>{QStringLiteral("sub/rel"), QStringLiteral("sub/here"),
                                                 QStringLiteral("start/started"), QStringLiteral("made"),
                                                 QStringLiteral("link")}));
    EXPECT_EQ(files.changedMode, (std::set<QString>{QStringLiteral("kept")}));
    EXPECT_EQ(files.renamed, (std::set<QString>{QStringLiteral("old"), QStringLiteral("new")}));
    EXPECT_EQ(files.removed, (std::set<QString>{QStringLiteral("removed")}));
    EXPECT_EQ(files.made, (std::set<QString>{QStringLiteral("made")}));
    EXPECT_EQ(files.describe(accented), QStringLiteral("openat O_RDONLY|O_CLOEXEC"));
    EXPECT_EQ(files.describe(QStringLiteral("sub/rel")), QStringLiteral("newfstatat 0 (failed)"));

    const std::vector<KnownFiles> known{{QStringLiteral("d,e/"), "a folder"},
                                        {QStringLiteral("st*/started"), "a name"},
                                        {QStringLiteral("sub/*/"), "folders in a folder"}};
    EXPECT_EQ(testsupport::unknownPaths({QStringLiteral("."), QStringLiteral("d,e"), QStringLiteral("d,e/x\ny"),
                                         QStringLiteral("start"), QStringLiteral("start/started"),
                                         QStringLiteral("start/other"), QStringLiteral("sub"),
                                         QStringLiteral("sub/f/g"), QStringLiteral("sub/rel"), QStringLiteral("subway"),
                                         QStringLiteral("d")},
                                        known),
              (QStringList{"d", "start/other", "subway"}));
}

// The same through a real run of several processes: what each did under the folder, relative
// names included, and nothing outside it.
TEST(OpenedFilesTrace, ARealRunOfSeveralProcessesIsRead) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("sub")));
    const QString odd = QStringLiteral("sub/q\"b\\s \u00e9\nx");
    QFile file(folder.filePath(odd));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    testsupport::TracedRun run;
    run.start(QStringLiteral("/bin/sh"),
              {QStringLiteral("-c"),
               QStringLiteral("cd sub && cat ./q* >/dev/null && echo x > written && mv written moved && "
                              "chmod 600 moved && mkdir made && ln -s moved link && rm link")},
              QProcessEnvironment::systemEnvironment(), folder.path());
    ASSERT_TRUE(run.tracer().waitForFinished(-1));
    ASSERT_EQ(run.tracer().exitCode(), 0) << run.tracer().readAllStandardError().toStdString();
    const OpenedFiles files = run.filesUnder(folder.path());
    const std::set<QString> all = files.all();
    EXPECT_TRUE(files.opened.count(odd)) << files.describe(QStringList(all.begin(), all.end())).toStdString();
    EXPECT_TRUE(files.written.count(QStringLiteral("sub/written")));
    EXPECT_EQ(files.renamed, (std::set<QString>{QStringLiteral("sub/written"), QStringLiteral("sub/moved")}));
    EXPECT_TRUE(files.changedMode.count(QStringLiteral("sub/moved")));
    EXPECT_TRUE(files.made.count(QStringLiteral("sub/made")));
    EXPECT_TRUE(files.removed.count(QStringLiteral("sub/link")));
    const QStringList unknown = testsupport::unknownPaths(all, {{QStringLiteral("sub/"), "the run's"}});
    EXPECT_TRUE(unknown.isEmpty()) << files.describe(unknown).toStdString();
}

// Everything a run of the app touches in the user's folders, as the README lists it (section
// "The app's files"); a file the app starts to use goes into both.
const std::vector<KnownFiles>& appFiles() {
    static const std::vector<KnownFiles> files = testsupport::withDesktopLibraryFiles({
        // The app's own.
        {QStringLiteral(".config/Orvanta/TutorlensOverlay.ini"), "the settings"},
        {QStringLiteral(".config/Orvanta/.new-*"), "the settings' new copy, renamed over them"},
        {QStringLiteral(".config/autostart/com.orvanta.TutorlensOverlay.desktop"), "the login item"},
        {QStringLiteral(".config/autostart/.new-*"), "the login item's new copy, renamed over it"},
        {QStringLiteral(".local/share/Orvanta/api-keys.json"), "the old key file, removed once"},
        {QStringLiteral(".local/share/applications/"), "desktop entries: the name of the application in front"},
        {QStringLiteral(".cache/Orvanta/TutorlensOverlay/tmp/"), "the private temporary folder"},
        {QStringLiteral(".orvanta/school-docs/"), "the school documents, what ended runs left"},
        {QStringLiteral("runtime/com.orvanta.TutorlensOverlay.socket"), "the single-instance socket"},
        {QStringLiteral("runtime/.*/"), "the socket's folder while it is made (Qt)"},
        {QStringLiteral("runtime/flatpak-info"), "the sandbox test"},
        // Browsers the school bridge registers with, when their folder exists (the web engine looks
        // for a Widevine module in the first two as well).
        {QStringLiteral(".config/google-chrome/"), "Google Chrome"},
        {QStringLiteral(".config/chromium/"), "Chromium"},
        {QStringLiteral(".config/microsoft-edge/"), "Microsoft Edge"},
        {QStringLiteral(".mozilla/"), "Firefox"},
        // The web engine's.
        {QStringLiteral(".local/share/Orvanta/TutorlensOverlay/QtWebEngine/"), "the web engine's profile"},
        {QStringLiteral(".cache/Orvanta/TutorlensOverlay/QtWebEngine/"), "the web engine's cache"},
        {QStringLiteral(".pki/nssdb/"), "the certificate database (NSS)"},
        // Qt's and the desktop's.
        {QStringLiteral(".config/QtProject/qtlogging.ini"), "Qt's logging rules"},
        {QStringLiteral(".local/share/icons/"), "icon and cursor themes"},
        {QStringLiteral(".icons/"), "icon and cursor themes"},
        {QStringLiteral(".Xdefaults"), "X resources (libX11)"},
        {QStringLiteral(".Xdefaults-*"), "X resources of this computer (libX11)"},
        {QStringLiteral(".Xauthority"), "the X server's key, without XAUTHORITY"},
    });
    return files;
}

// A whole run of the real app, traced: started in a fresh home, its window shown and its page's
// load ended (the service's certificate is one the web engine does not trust, so the window shows
// its offline notice after a real TLS handshake), then ended with SIGTERM. Whatever it touched
// under the home is on the list above.
TEST(AppFiles, ARunTouchesOnlyTheFilesTheReadmeNames) {
    testsupport::FakeOrvantaService service;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = apptest::childEnvironment(home.path(), runtime);
    QFile settings(home.filePath(QStringLiteral(".config/Orvanta/TutorlensOverlay.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write("[General]\nShellBaseURLOverride=" + service.baseUrl().toUtf8() + "\n");
    settings.close();
    // On the X server where the tests have one: the files of a desktop session too.
    if (qgetenv("ORVANTA_TEST_PLATFORM") == "xcb") environment.insert(QStringLiteral("QT_QPA_PLATFORM"), "xcb");

    testsupport::TracedRun run;
    run.start(apptest::appBinary(), {}, environment, home.path());
    // The offline notice shows once the load failed, or once it showed nothing within the app's own
    // limit for a stalled load.
    QByteArray log;
    const auto offlineNoticeShown = [&] {
        return log.contains("A page's load failed") || log.contains("The page's load showed nothing within");
    };
    const auto pageAnswered = [&] {
        log += run.tracer().readAllStandardError();
        return offlineNoticeShown() || run.tracer().state() == QProcess::NotRunning;
    };
    ASSERT_TRUE(waitUntil(pageAnswered, 600000)) << log.toStdString();
    ASSERT_TRUE(offlineNoticeShown()) << log.toStdString();
    EXPECT_TRUE(QFile::exists(runtime + QStringLiteral("/com.orvanta.TutorlensOverlay.socket")));
    run.terminate();
    ASSERT_TRUE(waitUntil([&] { return run.tracer().state() == QProcess::NotRunning; }, 600000));
    EXPECT_EQ(run.tracer().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.tracer().exitCode(), 0) << run.tracer().readAllStandardError().toStdString();

    const OpenedFiles files = run.filesUnder(home.path());
    // The trace was read: the settings file, which the app reads first.
    EXPECT_TRUE(files.opened.count(QStringLiteral(".config/Orvanta/TutorlensOverlay.ini")));
    const QStringList unknown = testsupport::unknownPaths(files.all(), appFiles());
    EXPECT_TRUE(unknown.isEmpty()) << "touched, but not on the list:\n" << files.describe(unknown).toStdString();
}

}  // namespace
