/*
 * Checks how the application starts, meets an instance that is already running, and ends. Some
 * tests work on the classes inside the test program; others launch the real binary or the
 * quit_probe helper and watch it from outside, through its socket, its files, its output and its
 * exit status. A launched program that is to be ended is first waited for until it shows it is up,
 * since a SIGTERM that arrives before the handler is in place would simply kill it. Environment
 * variables and the autostart file are shared by the whole test process, so the tests that change
 * them in place clear them first.
 */
#include "AppProcess.h"
#include "FakeOrvantaService.h"
#include "OddFiles.h"
#include "Wait.h"
#include "app/AppDelegate.h"
#include "app/QuitSteps.h"
#include "app/SingleInstance.h"
#include "platform/Rendering.h"
#include "platform/Sandbox.h"
#include "platform/TerminationSignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qcorotimer.h>

#include <chrono>
#include <optional>
#include <vector>
#include <csignal>

#include <unistd.h>

namespace {

using testsupport::waitUntil;

using apptest::appBinary;
using apptest::childEnvironment;

TEST(AppLifecycle, LoginItemIsWrittenOnceAndLeftAloneWhenPresent) {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/autostart/com.orvanta.TutorlensOverlay.desktop");
    // A leftover from an earlier run would turn the first registerLoginItem() into a call that
    // changes nothing, and the checks below would read old content.
    QFile::remove(path);
    const auto live = AppDelegate::Collaborators::live();
    live.registerLoginItem();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(written.readAll());
    // The same QFile is opened again further down, and open() fails on a file that is still open.
    written.close();
    // The expected text includes both quotes around the program path, so that a path with a space
    // in it stays one argument of the Exec key.
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"") + QCoreApplication::applicationFilePath() + "\""))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("Type=Application")));

    // The user turned it off in their desktop's settings: that choice stays.
    ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // This text has Hidden=true and no Exec line, unlike the entry written above, so the
    // byte-for-byte comparison at the end notices a rewrite as well as an addition.
    written.write("[Desktop Entry]\nType=Application\nHidden=true\n");
    // Closing flushes QFile's buffer; before that, registerLoginItem() could find an empty file on
    // disk.
    written.close();
    live.registerLoginItem();
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("[Desktop Entry]\nType=Application\nHidden=true\n"));
}

// The test program plays the running app here: `running` owns the socket, and the launched binary
// has to find it, deliver "show" and exit with 0 instead of starting up.
TEST(AppLifecycle, ASecondStartAsksTheRunningAppToShowItsShellAndExits) {
    SingleInstance running;
    ASSERT_TRUE(running.listen());
    // Made before the child starts, because a QSignalSpy records only what is emitted after its
    // construction.
    QSignalSpy messages(&running, &SingleInstance::messageReceived);
    // A stranger's stale socket or a second listener must not take over.
    SingleInstance another;
    EXPECT_FALSE(another.listen());

    QTemporaryDir home;
    // The child gets a home of its own but this process's XDG_RUNTIME_DIR, the shared place
    // through which it can reach the socket of `running`.
    QProcess second;
    second.setProcessEnvironment(
        childEnvironment(home.path(), QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"))));
    second.start(appBinary(), {});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The child's exit does not prove that its message has been delivered on this side, so the
    // message gets a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return messages.count() >= 1; }));
    EXPECT_EQ(messages.last().at(0).toString(), QStringLiteral("show"));
}

TEST(AppLifecycle, SigtermEndsTheAppThroughItsOrderlyShutdown) {
    QTemporaryDir home;
    const QString runtime = home.path() + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    // The XDG Base Directory specification asks for a runtime directory that only its owner can
    // access, and mkpath() alone leaves the mode to the umask.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess app;
    app.setProcessEnvironment(childEnvironment(home.path(), runtime));
    app.start(appBinary(), {});
    // The runtime directory is new for this test, so a socket in it can only come from the child,
    // and the child finds no other instance to hand over to.
    const QString socket = runtime + QStringLiteral("/com.orvanta.TutorlensOverlay.socket");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }, 60000)) << "the app never started listening";
    // Launched: the login item is the launch's third step.
    ASSERT_TRUE(waitUntil(
        [&] {
            return QFile::exists(home.path() +
                                 QStringLiteral("/.config/autostart/com.orvanta.TutorlensOverlay.desktop"));
        },
        60000));
    app.terminate();  // SIGTERM
    ASSERT_TRUE(waitUntil([&] { return app.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);  // not killed by the signal
    EXPECT_EQ(app.exitCode(), 0);
}

// However long a loaded machine takes: CTest's limit ends a run that hangs.
constexpr int untilTheAppAnswers = -1;

// Earlier versions took a lock file beside the settings for every write, the one at start
// included: a FIFO there held the app before its first window. It starts, saves its settings and
// answers its termination signal, and never opens the FIFO.
TEST(AppLifecycle, AFifoBesideTheSettingsNeitherHoldsTheStartNorIsOpened) {
    QTemporaryDir home;
    const QString runtime = home.path() + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QProcessEnvironment environment = childEnvironment(home.path(), runtime);
    const QString settings = home.path() + QStringLiteral("/.config/Orvanta/TutorlensOverlay.ini");
    testsupport::Fifo fifo;
    ASSERT_TRUE(fifo.made());
    // Put in place before the app starts, so that even the first write of the settings would meet
    // it. Opening a FIFO normally blocks until its other end is opened too, which is how a lock
    // file at this path would stall the start.
    ASSERT_TRUE(fifo.placeAt(settings + QStringLiteral(".lock")));

    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(appBinary(), {});
    const QString socket = runtime + QStringLiteral("/com.orvanta.TutorlensOverlay.socket");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }, untilTheAppAnswers))
        << "the app never started listening";
    // Launched, its settings written at start.
    ASSERT_TRUE(waitUntil(
        [&] {
            // A new QFile for each poll reads the settings as they are at that moment. The &&
            // chain opens them only once the login item exists, and a file that cannot be opened
            // yet just means another round.
            QFile written(settings);
            return QFile::exists(home.path() +
                                 QStringLiteral("/.config/autostart/com.orvanta.TutorlensOverlay.desktop")) &&
                   written.open(QIODevice::ReadOnly) && written.readAll().contains("llmProvider=hosted");
        },
        untilTheAppAnswers));
    // This covers the start alone; the same check after the exit covers the shutdown as well.
    EXPECT_FALSE(fifo.wasOpenedForReading());
    app.terminate();  // SIGTERM
    ASSERT_TRUE(waitUntil([&] { return app.state() == QProcess::NotRunning; }, untilTheAppAnswers));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_FALSE(fifo.wasOpenedForReading());
    // The entry must still be there: an app that deleted it could pass the checks above without
    // having left the path alone.
    EXPECT_TRUE(QFileInfo(settings + QStringLiteral(".lock")).exists());
}

// Chromium aborts the whole process when it runs as root with its sandbox on; the app says
// why and exits instead. (As another user the app simply starts, as every other test shows.)
TEST(AppLifecycle, AsRootWithoutTheSandboxSwitchTheAppExplainsAndExits) {
    // The effective user id decides which half runs: another user checks only that the predicate
    // stays false, and root goes on to launch the binary.
    if (::geteuid() != 0) {
        EXPECT_FALSE(platform::webEngineWouldRefuseRoot());
        return;
    }
    QTemporaryDir home;
    const QString runtime = home.path() + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = childEnvironment(home.path(), runtime);
    // Either variable could switch the sandbox off, the second by carrying --no-sandbox, and the
    // refusal would then not take place.
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(appBinary(), {});
    ASSERT_TRUE(waitUntil([&] { return app.state() == QProcess::NotRunning; }, 60000));
    // An abort inside Chromium would show up as CrashExit, so a normal exit with code 1 means that
    // the app itself chose to stop.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_TRUE(app.readAllStandardError().contains("QTWEBENGINE_DISABLE_SANDBOX=1"));
    // Nothing was started: no socket, no login item.
    EXPECT_FALSE(QFile::exists(runtime + QStringLiteral("/com.orvanta.TutorlensOverlay.socket")));
}

// Without a render node the app draws without OpenGL, unless the user chose a renderer; with
// one, nothing changes.
TEST(AppLifecycle, WithoutAGpuTheAppDrawsWithoutOpenGL) {
    // Each row lists all three variables in `expected`, so a change to one that should have been
    // left alone is caught too.
    struct Row {
        const char* name;
        bool renderNode;
        std::vector<std::pair<const char*, const char*>> given;
        std::vector<std::pair<const char*, const char*>> expected;  // nullptr: unset
    };
    const char* const gl = "QT_XCB_GL_INTEGRATION";
    const char* const quick = "QT_QUICK_BACKEND";
    const char* const flags = "QTWEBENGINE_CHROMIUM_FLAGS";
    // A choice in one variable holds back all the changes: with QT_QUICK_BACKEND=rhi the other two
    // stay unset. Flags count as a choice only when they concern the GPU, so --no-sandbox is kept
    // and extended to "--no-sandbox --disable-gpu", while --ignore-gpu-blocklist stays as it is.
    const std::vector<Row> rows = {
        {"noGpu", false, {}, {{gl, "none"}, {quick, "software"}, {flags, "--disable-gpu"}}},
        {"noGpuWithFlags",
         false,
         {{flags, "--no-sandbox"}},
         {{gl, "none"}, {quick, "software"}, {flags, "--no-sandbox --disable-gpu"}}},
        {"gpu", true, {}, {{gl, nullptr}, {quick, nullptr}, {flags, nullptr}}},
        {"chosenQuickBackend", false, {{quick, "rhi"}}, {{gl, nullptr}, {quick, "rhi"}, {flags, nullptr}}},
        {"chosenGlIntegration",
         false,
         {{gl, "xcb_egl"}},
         {{gl, "xcb_egl"}, {quick, nullptr}, {flags, nullptr}}},
        {"chosenGpuFlag",
         false,
         {{flags, "--ignore-gpu-blocklist"}},
         {{gl, nullptr}, {quick, nullptr}, {flags, "--ignore-gpu-blocklist"}}},
    };
    // The optional tells a variable that was unset from one that was set to nothing, which
    // qgetenv() alone cannot do and the restore at the end needs.
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved;
    for (const char* name : {gl, quick, flags}) {
        saved.emplace_back(name,
                           qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    for (const Row& row : rows) {
        // An empty directory takes the place of the device directory. The render node put into it
        // is a plain file, so a row with a GPU depends on the entry's name and not on its being a
        // device.
        QTemporaryDir devices;
        if (row.renderNode) {
            QFile node(devices.path() + QStringLiteral("/renderD128"));
            ASSERT_TRUE(node.open(QIODevice::WriteOnly));
        }
        // Without this, the "none" and "software" set during the first row would look like the
        // user's own choice in the next one.
        for (const char* name : {gl, quick, flags}) qunsetenv(name);
        for (const auto& [name, value] : row.given) qputenv(name, value);
        platform::preferSoftwareRenderingWithoutGpu(devices.path());
        for (const auto& [name, value] : row.expected) {
            if (value) {
                EXPECT_EQ(qgetenv(name), QByteArray(value)) << row.name << " " << name;
            } else {
                EXPECT_FALSE(qEnvironmentVariableIsSet(name)) << row.name << " " << name;
            }
        }
    }
    // The variables belong to the process, and programs launched by later tests can inherit them.
    for (const auto& [name, value] : saved) {
        if (value) {
            qputenv(name.constData(), *value);
        } else {
            qunsetenv(name.constData());
        }
    }
}

TEST(AppLifecycle, TerminationSignalsArriveOnTheEventLoop) {
    platform::TerminationSignals signalsObject;
    QSignalSpy requested(&signalsObject, &platform::TerminationSignals::terminationRequested);
    // The object above must have taken SIGTERM over by now; with the default action this call
    // would end the test program.
    std::raise(SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return requested.count() == 1; }));
    EXPECT_EQ(requested.first().at(0).toInt(), SIGTERM);
}

// ---- quit steps

TEST(QuitStepsRun, AwaitsEachStepBeforeTheNextAndRunsOnce) {
    QuitSteps steps;
    QStringList log;
    steps.add(QStringLiteral("first"), [&]() -> QCoro::Task<void> {
        log << QStringLiteral("first started");
        // Suspends the step, so a run() that did not await it would log "failing" before "first
        // ended".
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        log << QStringLiteral("first ended");
    });
    steps.add(QStringLiteral("failing"), [&]() -> QCoro::Task<void> {
        log << QStringLiteral("failing");
        throw std::runtime_error("no network");
        // Not reached, but it makes the lambda a coroutine: the exception is then kept in the task
        // and comes out where the task is awaited, not at the call.
        co_return;
    });
    steps.add(QStringLiteral("last"), [&]() -> QCoro::Task<void> {
        log << QStringLiteral("last");
        co_return;
    });
    EXPECT_EQ(steps.names(), (QStringList{"first", "failing", "last"}));

    testsupport::Running running(steps.run());
    EXPECT_FALSE(running.isFinished());  // the first step is still waiting: the event loop has to turn
    running.result();
    // The exception ends only its own step: "last" still runs.
    EXPECT_EQ(log, (QStringList{"first started", "first ended", "failing", "last"}));

    bool again = false;
    // No event loop turns between this call and the check of `again`, so the second run() has to
    // complete without suspending. The log stays at 4 entries because no step ran again.
    [&]() -> QCoro::Task<void> {
        co_await steps.run();
        again = true;
    }();
    EXPECT_TRUE(again);
    EXPECT_EQ(log.size(), 4);
}

TEST(QuitStepsRun, AStepThatNeverEndsHoldsTheQuitForTheTimeLimitOnly) {
    QuitSteps steps;
    bool laterStepRan = false;
    // Sleeps far longer than the run is waited for below, so only the time limit can let run()
    // finish.
    steps.add(QStringLiteral("stuck"),
              []() -> QCoro::Task<void> { co_await QCoro::sleepFor(std::chrono::seconds(60)); });
    steps.add(QStringLiteral("later"), [&]() -> QCoro::Task<void> {
        laterStepRan = true;
        co_return;
    });
    QElapsedTimer clock;
    clock.start();
    testsupport::Running(steps.run()).result(30000);
    EXPECT_GE(clock.elapsed(), QuitSteps::timeLimit.count() * 9 / 10);  // coarse timers may fire 5 % early
    // The limit covers the run as a whole: once the stuck step has used it up, the steps behind it
    // are dropped, not started late.
    EXPECT_FALSE(laterStepRan);
}

// The whole road in a process of its own: SIGTERM runs the quit steps while the event loop
// still turns, the request a step starts reaches the service, and a step that never ends
// holds the process for the time limit only.
TEST(AppLifecycle, SigtermRunsTheQuitStepsAndTheRequestTheyStartIsSent) {
    testsupport::FakeOrvantaService service;
    const QString path = QStringLiteral("/api/native/dispatch");
    service.on("POST", path, testsupport::ScriptedReply::json(200, "{}"));
    for (const char* mode : {"", "hang"}) {
        // The service outlives both rounds, and the count of one request below must belong to this
        // round only.
        service.clearRequests();
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        probe.setProcessEnvironment(env);
        probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quit_probe"),
                    {service.baseUrl() + path, QString::fromLatin1(mode)});
        ASSERT_TRUE(waitUntil([&] { return probe.readAllStandardOutput().contains("ready"); }, 60000))
            << mode;
        // Started after the probe is up, so its start-up time cannot hide a quit that ended before
        // the limit.
        QElapsedTimer clock;
        clock.start();
        probe.terminate();  // SIGTERM
        ASSERT_TRUE(waitUntil([&] { return probe.state() == QProcess::NotRunning; }, 60000)) << mode;
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << mode;
        EXPECT_EQ(probe.exitCode(), 0) << mode;
        const auto posted = service.requests("POST", path);
        // Exactly one: none would mean the process ended before the request was out, two that the
        // steps ran twice. The ASSERT also protects the access to posted[0].
        ASSERT_EQ(posted.size(), 1u) << mode;
        EXPECT_EQ(posted[0].body, QByteArray(R"({"action":"offline"})"));
        // The stuck step (60 s) was left behind at the time limit.
        if (QByteArray(mode) == "hang") {
            EXPECT_GE(clock.elapsed(), QuitSteps::timeLimit.count() * 9 / 10);  // coarse timers may fire 5 % early
        }
    }
}

}  // namespace
