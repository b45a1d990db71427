#pragma once

#include "common/UserDefaults.h"
#include "school/SchoolWatcherService.h"
#include "school/WatcherRuntimeInstaller.h"
#include "school/WatcherTimers.h"

#include "FakeOrvantaService.h"
#include "ServiceTest.h"
#include "TestFiles.h"
#include "TestHome.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace schooltest {

// The run's one fake service.
inline testsupport::FakeOrvantaService& sharedService() {
    return servicetest::sharedService();
}

inline QString homePath(const QString& relative) {
    return QDir::homePath() + QLatin1Char('/') + relative;
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using testsupport::writeFile;

inline QJsonObject readObject(const QString& path) {
    return QJsonDocument::fromJson(readFile(path)).object();
}

// Time that moves only when the test says so: every delay the watcher asks for waits here
// until the test fires it.
class FakeTimers final : public WatcherTimers {
public:
    struct Entry {
        std::chrono::milliseconds delay;
        QPointer<QObject> context;
        std::function<void()> fire;
    };

    void schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> fire) override {
        m_entries.push_back({delay, context, std::move(fire)});
    }

    // The delays still waiting, in the order they were asked for (cancelled ones left out).
    [[nodiscard]] std::vector<long long> pending() const {
        std::vector<long long> delays;
        for (const Entry& entry : m_entries) {
            if (entry.context) delays.push_back(entry.delay.count());
        }
        return delays;
    }
    [[nodiscard]] bool has(std::chrono::milliseconds delay) const {
        return std::any_of(m_entries.begin(), m_entries.end(),
                           [&](const Entry& e) { return e.context && e.delay == delay; });
    }
    // Lets the first live timer of this delay run out; false when none waits.
    [[nodiscard]] bool fire(std::chrono::milliseconds delay) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->delay != delay || !it->context) continue;
            Entry entry = std::move(*it);
            m_entries.erase(it);
            entry.fire();
            return true;
        }
        return false;
    }

private:
    std::vector<Entry> m_entries;
};

// A runtime folder whose "node" is a shell script: it records its arguments, environment and
// standard input under `recordFolder()`, writes "fake node <mode>" to its standard output
// and error, and then behaves as the file "<mode>.behaviour" there says (mode: daemon,
// discover or login):
//   exit          ends at once
//   hang          runs until it is stopped, telling of no check
//   report-once   tells of one check in ~/.orvanta/watcher/heartbeat.json, then hangs
//   ignore-term   runs on through SIGTERM
//   result        prints a discovery result line and ends
//   flood         prints 200,000 bytes, then the result line, and ends
class FakeRuntime {
public:
    FakeRuntime() {
        const QString root = m_folder.path();
        writeFile(root + QStringLiteral("/watcher-daemon.cjs"), "// not run by the fake node\n");
        QDir().mkpath(root + QStringLiteral("/node_modules/playwright"));
        QDir().mkpath(root + QStringLiteral("/browsers"));
        QDir().mkpath(recordFolder());
        const QByteArray script =
            QByteArrayLiteral(
                "#!/bin/sh\n"
                "dir='") +
            recordFolder().toUtf8() +
            QByteArrayLiteral(
                "'\n"
                "mode=daemon\n"
                "for a in \"$@\"; do case \"$a\" in --discover) mode=discover;; --login=*) mode=login;; "
                "esac; done\n"
                "run=\"$dir/$(date +%s%N)-$$\"\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$run.args.tmp\"\n"
                "env > \"$run.env\"\n"
                "cat > \"$run.stdin\"\n"
                "echo $$ > \"$run.pid\"\n"
                "echo \"fake node $mode\"; echo \"fake node $mode\" >&2\n"
                "mv \"$run.args.tmp\" \"$run.$mode.args\"\n"
                "behaviour=$(cat \"$dir/$mode.behaviour\" 2>/dev/null || echo hang)\n"
                "line='ORVANTA_SCHOOL_CONNECTED\t{\"platformId\":\"canvas\",\"platformLabel\":\"Canvas\","
                "\"origin\":\"https://"
                "school.example\",\"profileKey\":\"canvas\",\"connectedAt\":\"2025-01-31T08:15:00Z\"}'\n"
                "case \"$behaviour\" in\n"
                "  exit) exit 0;;\n"
                "  result) printf 'looking\\n%s\\n' \"$line\"; exit 0;;\n"
                "  flood) head -c 200000 /dev/zero | tr '\\0' x; printf '\\n%s\\n' \"$line\"; exit 0;;\n"
                "  ignore-term) trap '' TERM; while :; do sleep 0.05; done;;\n"
                "  report-once) mkdir -p \"$HOME/.orvanta/watcher\"\n"
                "    printf '{\"pid\":%s,\"checks\":1}' $$ > \"$HOME/.orvanta/watcher/heartbeat.json.tmp\"\n"
                "    mv \"$HOME/.orvanta/watcher/heartbeat.json.tmp\" \"$HOME/.orvanta/watcher/heartbeat.json\"\n"
                "    while :; do sleep 0.05; done;;\n"
                "  *) while :; do sleep 0.05; done;;\n"
                "esac\n");
        writeFile(root + QStringLiteral("/node/bin/node"), script,
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WatcherRuntimeInstaller::setBundledRootForTesting(root);
    }
    ~FakeRuntime() { WatcherRuntimeInstaller::setBundledRootForTesting({}); }

    [[nodiscard]] QString root() const { return m_folder.path(); }
    [[nodiscard]] QString recordFolder() const { return m_folder.path() + QStringLiteral("/record"); }
    void setBehaviour(const char* mode, const char* behaviour) {
        writeFile(recordFolder() + QLatin1Char('/') + QLatin1String(mode) + QStringLiteral(".behaviour"),
                  behaviour);
    }

    struct Launch {
        QStringList arguments;
        QByteArray standardInput;
        QByteArray environment;
        qint64 pid = 0;
    };
    // Every start of one mode so far, oldest first.
    [[nodiscard]] std::vector<Launch> launches(const char* mode) const {
        QDir dir(recordFolder());
        std::vector<Launch> result;
        const QString suffix = QLatin1Char('.') + QLatin1String(mode) + QStringLiteral(".args");
        for (const QString& name : dir.entryList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Name)) {
            const QString run = dir.filePath(name.chopped(suffix.size()));
            Launch launch;
            launch.arguments =
                QString::fromUtf8(readFile(dir.filePath(name))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            launch.standardInput = readFile(run + QStringLiteral(".stdin"));
            launch.environment = readFile(run + QStringLiteral(".env"));
            launch.pid = readFile(run + QStringLiteral(".pid")).trimmed().toLongLong();
            result.push_back(launch);
        }
        return result;
    }

private:
    QTemporaryDir m_folder;
};

inline const QString watcherTokenPath = QStringLiteral("/api/native/school/watcher-token");
inline const QString watcherToken = QStringLiteral("owt_watcher_token_1");

// A watcher service of the test's own on a fake runtime, with hand-moved time, a session the
// test controls, and a fake service that mints `watcherToken` and accepts revocations.
class WatcherServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace std::chrono_literals;
        QDir(homePath(".orvanta")).removeRecursively();
        service().trustInQtDefaultConfiguration();
        service().becomeBaseUrl();
        service().clearRequests();
        service().on("POST", watcherTokenPath,
                     testsupport::ScriptedReply::json(
                         200, QJsonDocument(QJsonObject{{"token", watcherToken}}).toJson()));
        service().on("DELETE", watcherTokenPath, testsupport::ScriptedReply::empty(204));
        m_runtime.setBehaviour("daemon", "hang");
        SchoolWatcherService::Collaborators c;
        c.loadSessionToken = [this] { return m_session; };
        c.ensureRuntimeInstalled = [this] { ++m_installRequests; };
        c.timers = m_timers;
        c.killGrace = 300ms;
        c.runTimeout = 20min;
        m_watcher = std::make_unique<SchoolWatcherService>(c);
    }
    void TearDown() override {
        if (m_watcher) testsupport::await(m_watcher->stop());
        m_watcher.reset();
        common::UserDefaults::remove(QStringLiteral("ShellBaseURLOverride"));
        QDir(homePath(".orvanta")).removeRecursively();
    }

    static testsupport::FakeOrvantaService& service() { return sharedService(); }
    [[nodiscard]] size_t daemonStarts() const { return m_runtime.launches("daemon").size(); }
    [[nodiscard]] bool waitForDaemonStarts(size_t count) {
        return testsupport::waitUntil(
            [&] { return daemonStarts() >= count && m_watcher->isDaemonRunning(); });
    }

    FakeRuntime m_runtime;
    std::shared_ptr<FakeTimers> m_timers = std::make_shared<FakeTimers>();
    std::optional<QString> m_session = QStringLiteral("session-abc");
    int m_installRequests = 0;
    std::unique_ptr<SchoolWatcherService> m_watcher;
};

}  // namespace schooltest
