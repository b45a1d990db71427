#pragma once

// What the probes that start the built app share: its environment, the stand-in's start page,
// and how its shell window is found on the X server.
#include "BenchClock.h"
#include "FakeOrvantaService.h"
#include "X11TestDisplay.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>

#include <xcb/xcb.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace bench {

// The app's environment: on X, with its start-up marks, the web page's certificate accepted
// through a Chromium switch given to this app only.
inline QProcessEnvironment probedAppEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("ORVANTA_PROBE_TRACE"), QStringLiteral("1"));
    // Flags given to the probe go to the app as well.
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                       (QStringLiteral("--ignore-certificate-errors ") +
                        environment.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
                           .trimmed());
    if (geteuid() == 0)
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return environment;
}

// A start page that reports its load at "/page-loaded".
inline void serveStartPage(testsupport::FakeOrvantaService& service) {
    const QByteArray page =
        "<!doctype html><html><head><title>Orvanta</title></head><body><h1>Orvanta</h1>"
        "<script>addEventListener('load', () => fetch('/page-loaded'));</script></body></html>";
    service.on("GET", QStringLiteral("/desktop-entry"),
               testsupport::ScriptedReply::text(200, page, "text/html"));
    service.on("GET", QStringLiteral("/page-loaded"), testsupport::ScriptedReply::empty(204));
}

// The writer window's text: a few paragraphs of a pupil's report.
inline const char* const essay =
    "When light passes from air into water it slows down and changes direction. This bending, called "
    "refraction, explains why a straight pencil looks broken where it enters a glass of water. In this "
    "investigation I measured the angle of refraction for six angles of incidence and used the results to "
    "estimate the refractive index of tap water.\n\n"
    "A ray box and a semicircular tank were placed on a sheet of polar graph paper. For each angle of "
    "incidence between 10 and 60 degrees, I marked the path of the ray on both sides of the flat surface "
    "and measured the angle of the refracted ray with a protractor. Every reading was repeated three times "
    "and the mean value was recorded in the table.\n\n"
    "The graph of sin i against sin r is a straight line through the origin, which supports Snell's law. "
    "Its gradient gives a refractive index of 1.32, close to the accepted value of 1.33.";

// One tip, streamed as the completion service streams it.
inline QByteArray tipStream() {
    return "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":"
           "\"{\\\"problem\\\":\\\"The method is clear.\\\",\\\"section\\\":\\\"Method\\\","
           "\\\"fix\\\":\\\"Give the uncertainty of each angle.\\\"}\"}}\n\ndata: [DONE]\n\n";
}

inline QByteArray windowProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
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
inline bool shellWindowMapped(xcb_connection_t* c) {
    const auto atom = [c](const char* name) { return xcb_atom_t(testsupport::x11::atom(c, name)); };
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const QByteArray list = windowProperty(c, root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    const auto* ids = reinterpret_cast<const xcb_window_t*>(list.constData());
    for (qsizetype i = 0; i < list.size() / qsizetype(sizeof(xcb_window_t)); ++i) {
        const QList<QByteArray> wmClass =
            windowProperty(c, ids[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
        if (wmClass.size() < 2 || wmClass.at(1) != "com.orvanta.TutorlensOverlay") continue;
        if (windowProperty(c, ids[i], atom("_NET_WM_NAME"), atom("UTF8_STRING")) != "Orvanta") continue;
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, ids[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable) return true;
    }
    return false;
}

struct Started {
    std::chrono::steady_clock::time_point at;
    double mapped = -1, loaded = -1;  // ms after the start; -1 when it did not happen in 30 s
};

// Starts the app and waits until its shell window is mapped and the start page loaded.
inline std::optional<Started> startAndWatch(QProcess& process, const QString& program,
                                            const QProcessEnvironment& environment,
                                            const testsupport::FakeOrvantaService& service,
                                            xcb_connection_t* c) {
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    };
    Started started{Clock::now()};
    process.start();
    if (!process.waitForStarted(10000)) {
        std::fprintf(stderr, "the app did not start\n");
        return std::nullopt;
    }
    while (ms(started.at, Clock::now()) < 30000 && (started.mapped < 0 || started.loaded < 0)) {
        if (started.mapped < 0 && shellWindowMapped(c)) started.mapped = ms(started.at, Clock::now());
        if (started.loaded < 0) {
            const auto loads = service.requests("GET", QStringLiteral("/page-loaded"));
            if (!loads.empty()) started.loaded = ms(started.at, loads.front().receivedAt);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(2);
    }
    return started;
}

struct TraceMark {
    double at = 0;  // ms after `since`
    QByteArray step;
};

// The marks the app has written to standard error since the last call (ORVANTA_PROBE_TRACE=1),
// timed from `since`: both clocks are the system's monotonic one.
inline std::vector<TraceMark> readTraceMarks(QProcess& process, std::chrono::steady_clock::time_point since) {
    const double sinceMs = std::chrono::duration<double, std::milli>(since.time_since_epoch()).count();
    std::vector<TraceMark> marks;
    constexpr QByteArrayView prefix("probe-trace ");
    for (const QByteArray& line : process.readAllStandardError().split('\n')) {
        if (!line.startsWith(prefix)) continue;
        const qsizetype stepAt = line.indexOf(' ', prefix.size());
        if (stepAt < 0) continue;
        marks.push_back(
            {line.mid(prefix.size(), stepAt - prefix.size()).toDouble() - sinceMs, line.mid(stepAt + 1)});
    }
    return marks;
}

}  // namespace bench
