// Key to request: the time from Super+Return to the completion request leaving, for a check on
// a writer window, with its parts (the session checks, the capture, the recognition, the prose
// extraction). Runs the real engine, key grab, capture and recogniser on an X server with a
// window manager (under Xvfb: xvfb-run -a check_bench); the request itself goes to a closed
// port on loopback, so nothing leaves the machine.
// Usage: check_bench [runs] [idle ms before the first check]; pin cores with taskset.
#include "BenchClock.h"
#include "app/AppSettings.h"
#include "app/KeyStore.h"
#include "common/UserDefaults.h"
#include "overlay/FeedbackEngine.h"
#include "overlay/UsageStore.h"
#include "platform/OpenMP.h"

#include "Wait.h"
#include "WriterWindowProcess.h"
#include "X11TestDisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

const char* const essay =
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

// Milliseconds spent in each part of one check.
struct Parts {
    double total = 0, session = 0, capture = 0, recognition = 0, extraction = 0;
    double cpu = 0;  // of this process from key to request, every thread
};

double ms(const QElapsedTimer& clock, qint64 sinceNs) {
    return double(clock.nsecsElapsed() - sinceNs) / 1e6;
}

void print(const char* label, const Parts& p) {
    std::printf(
        "%-22s key to request %7.1f ms | session %6.1f  capture %6.1f  recognition %6.1f  "
        "extraction %5.1f  rest %6.1f | cpu %7.1f\n",
        label, p.total, p.session, p.capture, p.recognition, p.extraction,
        p.total - p.session - p.capture - p.recognition - p.extraction, p.cpu);
}

}  // namespace

int main(int argc, char** argv) {
    platform::ensureSingleThreadedOpenMP(argc, argv);
    // A private home: the bench's settings and usage never mix with the user's.
    QTemporaryDir home;
    setenv("HOME", qPrintable(home.path()), 1);
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        unsetenv(variable);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int idleMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 1000;

    if (!testsupport::x11::ensureWindowManager()) {
        std::fprintf(stderr, "no window manager could be started (run under xvfb-run)\n");
        return 1;
    }
    testsupport::WriterWindowProcess writer(QStringLiteral("libreoffice-writer"), QRect(80, 60, 1280, 860),
                                            QString::fromLatin1(essay));
    if (writer.windowId == 0 || !testsupport::x11::activateWindowAndWait(writer.windowId) ||
        !writer.waitUntilPageShown()) {
        std::fprintf(stderr, "the writer window did not come up\n");
        return 1;
    }
    // A closed port: the request fails at once, after it has left.
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), QStringLiteral("https://127.0.0.1:9"));

    QElapsedTimer clock;
    clock.start();
    Parts current;
    qint64 keyAt = 0;
    double cpuAtKey = 0;
    bool requestLeft = false;
    FeedbackEngine::Collaborators c = FeedbackEngine::Collaborators::live();
    const auto timed = [&](double& part, qint64 since) { part += ms(clock, since); };
    {
        auto sync = c.syncWebSession;
        c.syncWebSession = [&, sync]() -> QCoro::Task<void> {
            const qint64 since = clock.nsecsElapsed();
            co_await sync();
            timed(current.session, since);
        };
        // The real key store when a keyring answers (run under tests/support/with-keyring), else a
        // fixed token and no keyring time.
        bool keyring = true;
        try {
            KeyStore::saveSessionToken(QStringLiteral("bench-session"));
        } catch (const KeyStoreError&) {
            keyring = false;
        }
        std::printf("session token from %s\n", keyring ? "the keyring" : "memory (no keyring answered)");
        auto load = c.loadSessionToken;
        c.loadSessionToken = [&, load, keyring] {
            const qint64 since = clock.nsecsElapsed();
            std::optional<QString> token =
                keyring ? load() : std::optional<QString>(QStringLiteral("bench-session"));
            timed(current.session, since);
            return token;
        };
        auto capture = c.capture;
        c.capture = [&, capture](bool preferDisplay, std::optional<qint64> pid,
                                 std::optional<quint32> windowId) -> QCoro::Task<std::optional<QImage>> {
            const qint64 since = clock.nsecsElapsed();
            std::optional<QImage> image = co_await capture(preferDisplay, pid, windowId);
            timed(current.capture, since);
            co_return image;
        };
        auto recognize = c.recognizeText;
        c.recognizeText = [&, recognize](QImage image) -> QCoro::Task<QString> {
            const qint64 since = clock.nsecsElapsed();
            QString text = co_await recognize(std::move(image));
            timed(current.recognition, since);
            co_return text;
        };
        auto clean = c.cleanText;
        c.cleanText = [&, clean](const QString& text) {
            const qint64 since = clock.nsecsElapsed();
            QString cleaned = clean(text);
            timed(current.extraction, since);
            return cleaned;
        };
        auto prose = c.looksLikeProse;
        c.looksLikeProse = [&, prose](const QString& text) {
            const qint64 since = clock.nsecsElapsed();
            const bool answer = prose(text);
            timed(current.extraction, since);
            return answer;
        };
        c.launchOverlay = [&] {
            // Called right before the completion request goes out.
            current.total = ms(clock, keyAt);
            current.cpu = bench::processCpuMs() - cpuAtKey;
            requestLeft = true;
        };
        c.speak = [](const QString&, const QString&, int) {};
        c.resetSpeech = [] {};
        c.publishEvent = [](const QString&, const QString&) {};
    }
    FeedbackEngine engine(AppSettings::shared(), UsageStore::shared(), c);
    bool finished = false;
    QObject::connect(&engine, &FeedbackEngine::checkFinished, [&] { finished = true; });
    engine.start();
    testsupport::waitUntil([] { return false; }, idleMs);

    std::vector<Parts> checks;
    for (int i = 0; i < runs; ++i) {
        current = Parts{};
        finished = requestLeft = false;
        keyAt = clock.nsecsElapsed();
        cpuAtKey = bench::processCpuMs();
        testsupport::x11::pressChord({testsupport::x11::keySuperL, testsupport::x11::keyReturn});
        if (!testsupport::waitUntil([&] { return finished; }, 60000) || !requestLeft) {
            std::fprintf(stderr, "check %d did not reach the request (stage %d)\n", i + 1,
                         int(engine.stage().kind));
            return 1;
        }
        checks.push_back(current);
        testsupport::waitUntil([] { return false; }, 200);  // the user reads the tip
    }
    std::printf("%d checks, %d threads, writer window 1280x860, first check %d ms after start\n", runs,
                QThread::idealThreadCount(), idleMs);
    print("first check", checks.front());
    if (checks.size() > 1) {
        Parts steady;
        const auto column = [&](double Parts::*part) {
            std::vector<double> values;
            for (size_t i = 1; i < checks.size(); ++i) values.push_back(checks[i].*part);
            return bench::median(values);
        };
        steady.total = column(&Parts::total);
        steady.session = column(&Parts::session);
        steady.capture = column(&Parts::capture);
        steady.recognition = column(&Parts::recognition);
        steady.extraction = column(&Parts::extraction);
        steady.cpu = column(&Parts::cpu);
        print("steady (median)", steady);
    }
    testsupport::x11::stopStartedWindowManager();
    return 0;
}
