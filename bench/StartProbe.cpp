// Start-up as the user meets it: from starting the app to its shell window mapped, to the web
// page loaded, and the memory of the app and its web processes 15 s after the start (the sum of
// their PSS). Starts the built app in a fresh home against the tests' stand-in service over
// https on loopback (the page's certificate is accepted through a Chromium switch given to the
// probe's app only), on an X server with a window manager: xvfb-run -a start_probe <app> [runs].
// With the app's start-up marks (ORVANTA_STARTUP_TRACE) the first run also shows where the time
// before the window went.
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

double monotonicMs(Clock::time_point at) {
    return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    return testsupport::x11::atom(c, name);
}

QByteArray property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 4096), nullptr);
    QByteArray value;
    if (reply) {
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    }
    std::free(reply);
    return value;
}

// Whether the app's shell window ("Orvanta", of the app's class) is mapped and managed.
bool shellWindowMapped(xcb_connection_t* c) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const QByteArray list = property(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    const auto* ids = reinterpret_cast<const xcb_window_t*>(list.constData());
    for (qsizetype i = 0; i < list.size() / qsizetype(sizeof(xcb_window_t)); ++i) {
        const QList<QByteArray> wmClass = property(c, ids[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
        if (wmClass.size() < 2 || wmClass.at(1) != "com.orvanta.TutorlensOverlay") continue;
        if (property(c, ids[i], atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING")) != "Orvanta") continue;
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, ids[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable) return true;
    }
    return false;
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
    const QByteArray page =
        "<!doctype html><html><head><title>Orvanta</title></head><body><h1>Orvanta</h1>"
        "<script>addEventListener('load', () => fetch('/page-loaded'));</script></body></html>";
    service.on("GET", QStringLiteral("/desktop-entry"),
               testsupport::ScriptedReply::text(200, page, "text/html"));
    service.on("GET", QStringLiteral("/page-loaded"), testsupport::ScriptedReply::empty(204));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("ORVANTA_STARTUP_TRACE"), QStringLiteral("1"));
    // Flags given to the probe go to the app as well.
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                       (QStringLiteral("--ignore-certificate-errors ") +
                        environment.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
                           .trimmed());
    if (geteuid() == 0)
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));

    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) {
        service.clearRequests();
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProgram(program);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        const Clock::time_point startAt = Clock::now();
        process.start();
        if (!process.waitForStarted(10000)) {
            std::fprintf(stderr, "the app did not start\n");
            return 1;
        }
        Run run;
        while (ms(startAt, Clock::now()) < 30000 && (run.mapped < 0 || run.loaded < 0)) {
            if (run.mapped < 0 && shellWindowMapped(c)) run.mapped = ms(startAt, Clock::now());
            if (run.loaded < 0) {
                const auto loads = service.requests("GET", QStringLiteral("/page-loaded"));
                if (!loads.empty()) run.loaded = ms(startAt, loads.front().receivedAt);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QThread::msleep(2);
        }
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
            for (const QByteArray& line : process.readAllStandardError().split('\n')) {
                if (!line.startsWith("startup-trace ")) continue;
                const QList<QByteArray> fields = line.split(' ');
                const double at = fields.at(1).toDouble() - monotonicMs(startAt);
                std::printf("    %7.1f ms  (+%6.1f)  %s\n", at, at - previous,
                            line.mid(line.indexOf(' ', 14) + 1).constData());
                previous = at;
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
