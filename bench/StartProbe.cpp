// Start-up as the user meets it: from starting the app to its shell window mapped, to the web
// page loaded, and the memory of the app and its web processes 15 s after the start (the sum of
// their PSS). Starts the built app in a fresh home against the tests' stand-in service over
// https on loopback (the page's certificate is accepted through a Chromium switch given to the
// probe's app only), on an X server with a window manager: xvfb-run -a start_probe <app> [runs].
// With the app's start-up marks (ORVANTA_PROBE_TRACE) the first run also shows where the time
// before the window went.
#include "AppProbe.h"
#include "BenchClock.h"
#include "FakeOrvantaService.h"
#include "Wait.h"
#include "X11TestDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The process and every process below it.
std::vector<pid_t> processTree(pid_t top) {
    std::vector<pid_t> tree{top};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = pid_t(entry.toInt(&number));
            if (!number || std::find(tree.begin(), tree.end(), pid) != tree.end()) continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray text = stat.readAll();
            // "pid (name) state ppid ...": the name may hold spaces, so read after its ")".
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 &&
                std::find(tree.begin(), tree.end(), pid_t(fields.at(1).toInt())) != tree.end()) {
                tree.push_back(pid);
                grew = true;
            }
        }
    }
    return tree;
}

// Proportional set size in MiB, from smaps_rollup.
double pssMiB(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Pss:")) return line.mid(4).trimmed().split(' ').at(0).toDouble() / 1024.0;
    }
    return 0;
}

// The largest items of a process's PSS in MiB, by what is mapped: a file, or the kind of
// anonymous memory.
std::vector<std::pair<double, QByteArray>> pssByMapping(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    std::vector<std::pair<double, QByteArray>> items;
    if (!file.open(QIODevice::ReadOnly)) return items;
    QHash<QByteArray, double> sizes;
    QByteArray name;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.at(0).contains('-') && !fields.at(0).endsWith(':')) {
            name = fields.size() >= 6 ? fields.at(5) : QByteArray("[anonymous]");
        } else if (line.startsWith("Pss:") && fields.size() >= 2) {
            sizes[name] += fields.at(1).toDouble() / 1024.0;
        }
    }
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) items.emplace_back(it.value(), it.key());
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return items;
}

struct Run {
    double mapped = -1, loaded = -1, pss = 0, mainPss = 0;
    int processes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: start_probe <path to TutorlensOverlay> [runs]\n");
        return 2;
    }
    QTemporaryDir home;
    bench::usePrivateHome(home.path());
    QCoreApplication app(argc, argv);
    const QString program = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (!testsupport::x11::ensureWindowManager()) {
        std::fprintf(stderr, "no window manager could be started (run under xvfb-run)\n");
        return 1;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);

    testsupport::FakeOrvantaService service;
    service.becomeBaseUrl();
    bench::serveStartPage(service);
    const QProcessEnvironment environment = bench::probedAppEnvironment();

    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) {
        service.clearRequests();
        QProcess process;
        const std::optional<bench::Started> started =
            bench::startAndWatch(process, program, environment, service, c);
        if (!started) return 1;
        const Clock::time_point startAt = started->at;
        Run run;
        run.mapped = started->mapped;
        run.loaded = started->loaded;
        // Memory once the start has settled.
        testsupport::runEventLoopFor(15000 - int(ms(startAt, Clock::now())));
        const std::vector<pid_t> tree = processTree(pid_t(process.processId()));
        run.processes = int(tree.size());
        for (const pid_t pid : tree) {
            run.pss += pssMiB(pid);
            if (i == 0) {
                QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
                QByteArray kind = "app";
                if (commandLine.open(QIODevice::ReadOnly)) {
                    for (const QByteArray& argument : commandLine.readAll().split('\0')) {
                        if (argument.startsWith("--type=")) kind = argument.mid(7);
                    }
                }
                std::printf("    process %-10s PSS %5.0f MiB\n", kind.constData(), pssMiB(pid));
            }
        }
        run.mainPss = pssMiB(pid_t(process.processId()));
        if (i == 0) {
            const auto items = pssByMapping(pid_t(process.processId()));
            for (std::size_t k = 0; k < std::min<std::size_t>(items.size(), 12); ++k)
                std::printf("      app %6.1f MiB  %s\n", items[k].first, items[k].second.constData());
        }
        process.terminate();
        if (!process.waitForFinished(15000)) process.kill();
        process.waitForFinished(5000);
        std::printf(
            "run %d: window mapped %6.0f ms, page loaded %6.0f ms, PSS %5.0f MiB (app %4.0f MiB, %d "
            "processes)\n",
            i + 1, run.mapped, run.loaded, run.pss, run.mainPss, run.processes);
        if (i == 0) {
            // Where the time before the window went, as the app marked it.
            double previous = 0;
            for (const bench::TraceMark& mark : bench::readTraceMarks(process, startAt)) {
                std::printf("    %7.1f ms  (+%6.1f)  %s\n", mark.at, mark.at - previous,
                            mark.step.constData());
                previous = mark.at;
            }
        }
        results.push_back(run);
    }
    const auto column = [&](double Run::*field) {
        std::vector<double> values;
        for (const Run& run : results) values.push_back(run.*field);
        return bench::median(values);
    };
    std::printf("%d runs, %d threads: median window mapped %.0f ms, page loaded %.0f ms, PSS %.0f MiB\n",
                runs, QThread::idealThreadCount(), column(&Run::mapped), column(&Run::loaded),
                column(&Run::pss));
    xcb_disconnect(c);
    testsupport::x11::stopStartedWindowManager();
    return 0;
}
