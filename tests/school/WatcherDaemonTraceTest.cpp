// The files the watcher daemon and its browser touch in the user's folders, found by tracing a
// real check: the daemon script under the runtime's node, driving the runtime's Chromium.
#include "WatcherDaemonFixture.h"

#include "OpenedFiles.h"

using namespace schooltest;

namespace {

using testsupport::KnownFiles;
using testsupport::OpenedFiles;

// Everything one check touches under the home, as the README lists it (section "The app's
// files"); a file the watcher starts to use goes into both.
const std::vector<KnownFiles>& checkFiles() {
    static const std::vector<KnownFiles> files = testsupport::withDesktopLibraryFiles({
        // The watcher's own.
        {QStringLiteral(".orvanta/watcher/daemon.log"), "the log"},
        {QStringLiteral(".orvanta/watcher/heartbeat.json"), "the heartbeat"},
        {QStringLiteral(".orvanta/watcher/heartbeat.json.*"), "the heartbeat's new copy, renamed over it"},
        {QStringLiteral(".orvanta/watcher/profiles/testportal/"), "the portal's browser profile, with the kept cookies"},
        {QStringLiteral(".orvanta/watcher/profiles/.write-probe-*"),
         "an empty file made and removed at once: whether the profiles can be written"},
        {QStringLiteral(".orvanta/watcher/connection.json"), "the connection"},
        {QStringLiteral(".orvanta/school/status.json"), "the status"},
        {QStringLiteral(".orvanta/school/status.json.*"), "the status's new copy, renamed over it"},
        {QStringLiteral(".orvanta/school/learning.json"), "the app's request to learn the site"},
        // node's: the global module folders it looks in.
        {QStringLiteral(".node_modules/"), "node's global modules"},
        {QStringLiteral(".node_libraries/"), "node's global modules"},
        // The browser's, outside its profile.
        {QStringLiteral(".pki/nssdb/"), "the certificate database (NSS), which trusts the test portal"},
        {QStringLiteral(".config/chromium/"), "Chromium's crash reports, kept there whatever the profile"},
        {QStringLiteral(".local/lib/libwidevinecdm.so"), "a Widevine module"},
        {QStringLiteral(".config/dconf/"), "the desktop's settings (dconf)"},
        {QStringLiteral(".local/share/glib-2.0/"), "GLib's settings schemas"},
        {QStringLiteral(".config/vulkan/"), "the Vulkan loader"},
        {QStringLiteral(".local/share/vulkan/"), "the Vulkan loader"},
        {QStringLiteral(":/"), "the Vulkan loader (a search path it joins to the home)"},
        {QStringLiteral(".runtime/"), "XDG_RUNTIME_DIR, which the tests keep in their home: dconf's, the display's"},
    });
    return files;
}

class WatcherDaemonTrace : public WatcherDaemonRun {};

// One check of a connected portal, with the daemon started as the app starts it and stopped as
// the app stops it (SIGTERM), traced with every process it starts.
TEST_F(WatcherDaemonTrace, ACheckTouchesOnlyTheFilesTheReadmeNames) {
    saveConnection(m_portal.origin());
    QFile::remove(homePath(".orvanta/watcher/heartbeat.json"));
    testsupport::TracedRun run;
    run.start(nodeProgram(), scriptArguments({QStringLiteral("--token-stdin"), base()}),
              runEnvironment(QProcessEnvironment::systemEnvironment()), QDir::homePath());
    run.tracer().write("session-abc\n");
    run.tracer().closeWriteChannel();
    QByteArray log;
    const auto checked = [&] {
        log += run.tracer().readAllStandardError();
        const QJsonObject heartbeat = readObject(homePath(".orvanta/watcher/heartbeat.json"));
        return (heartbeat["pid"].toInteger() == run.programPid() && heartbeat["checks"].toInteger() >= 1) ||
               run.tracer().state() == QProcess::NotRunning;
    };
    ASSERT_TRUE(testsupport::waitUntil(checked, untilTheRunEnds));
    ASSERT_EQ(run.tracer().state(), QProcess::Running) << log.toStdString();
    run.terminate();
    ASSERT_TRUE(run.tracer().waitForFinished(untilTheRunEnds));
    EXPECT_EQ(run.tracer().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.tracer().exitCode(), 0) << log.toStdString();
    const std::optional<SchoolPlatformStatus> status = SchoolPlatformStatus::load();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->connected) << readFile(homePath(".orvanta/watcher/daemon.log")).toStdString();

    const OpenedFiles files = run.filesUnder(QDir::homePath());
    // The trace was read: the connection, which the check reads first.
    EXPECT_TRUE(files.opened.count(QStringLiteral(".orvanta/watcher/connection.json")));
    const QStringList unknown = testsupport::unknownPaths(files.all(), checkFiles());
    EXPECT_TRUE(unknown.isEmpty()) << "touched, but not on the list:\n" << files.describe(unknown).toStdString();
}

}  // namespace
