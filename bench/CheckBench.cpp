// Key to request: the time from Super+Return to the completion request arriving at the service,
// for a check on a writer window, with its parts (hot key delivery, session sync, token read,
// capture, recognition, prose extraction, request set-up, the TLS handshake still to wait for).
// Runs the real engine, key grab, capture, recogniser and network stack on an X server with a
// window manager (under Xvfb: xvfb-run -a check_bench), against the tests' stand-in service over
// https on loopback, in this process; nothing leaves the machine. No web view runs here, so the
// session sync is the engine's call with no shell to ask.
// Usage: check_bench [presses] [idle ms before the first check] [idle]; pin cores with taskset.
// With "idle", the recogniser's idle spell is shortened to 300 ms, so the first check meets the
// pool as it is after minutes without a check (idle engines gone, those kept warm left).
#include "AppProbe.h"
#include "BenchClock.h"
#include "app/LiveCollaborators.h"
#include "appcore/AppSettings.h"
#include "appcore/KeyStore.h"
#include "common/UserDefaults.h"
#include "overlay/FeedbackEngine.h"
#include "overlay/LLMClient.h"
#include "overlay/UsageStore.h"
#include "platform/OpenMP.h"
#include "platform/Services.h"
#include "platform/TextRecognizer.h"

#include "FakeOrvantaService.h"
#include "Wait.h"
#include "WriterWindowProcess.h"
#include "X11TestDisplay.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>

#include <qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Milliseconds spent in each part of one check.
struct Parts {
    double total = 0;  // key press to the request at the service
    double hotkey = 0, sync = 0, token = 0, capture = 0, recognition = 0, extraction = 0;
    double setup = 0;  // the engine's hand-over to the completion client until the request is in
    double tls = 0;    // of that, waiting for a handshake that had not finished
    double cpu = 0;    // of this process from key to the hand-over, every thread
};

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void print(const char* label, const Parts& p) {
    const double rest =
        p.total - p.hotkey - p.sync - p.token - p.capture - p.recognition - p.extraction - p.setup;
    std::printf(
        "%-16s %7.1f ms | hot key %5.1f  sync %5.1f  token %5.1f  capture %6.1f  recognition %6.1f  "
        "extraction %5.1f  request %6.1f (tls %5.1f)  rest %5.1f | cpu %7.1f\n",
        label, p.total, p.hotkey, p.sync, p.token, p.capture, p.recognition, p.extraction, p.setup, p.tls,
        rest, p.cpu);
}

}  // namespace

int main(int argc, char** argv) {
    // A private home: the bench's settings and usage never mix with the user's.
    QTemporaryDir home;
    bench::usePrivateHome(home.path());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int idleMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 1000;
    const bool afterIdleSpell = argc > 3 && std::strcmp(argv[3], "idle") == 0;

    if (!testsupport::x11::ensureWindowManager()) {
        std::fprintf(stderr, "no window manager could be started (run under xvfb-run)\n");
        return 1;
    }
    testsupport::WriterWindowProcess writer(QStringLiteral("libreoffice-writer"), QRect(80, 60, 1280, 860),
                                            QString::fromLatin1(bench::essay));
    if (writer.windowId == 0 || !testsupport::x11::activateWindowAndWait(writer.windowId) ||
        !writer.waitUntilPageShown()) {
        std::fprintf(stderr, "the writer window did not come up\n");
        return 1;
    }
    testsupport::FakeOrvantaService service;
    service.trustInQtDefaultConfiguration();
    service.becomeBaseUrl();
    service.on("POST", QStringLiteral("/api/native/complete"),
               testsupport::ScriptedReply::events({bench::tipStream()}));
    AppSettings::shared().setSpokenTipsEnabled(false);

    Parts current;
    Clock::time_point keyAt;
    Clock::time_point launchAt;
    Clock::time_point encryptedAt;
    double cpuAtKey = 0;
    bool requestLeft = false;
    QObject::connect(&LLMClient::network(), &QNetworkAccessManager::encrypted, &app,
                     [&](QNetworkReply*) { encryptedAt = Clock::now(); });
    FeedbackEngine::Collaborators c = liveFeedbackCollaborators();
    const auto timed = [&](double& part, Clock::time_point since) { part += ms(since, Clock::now()); };
    {
        auto startHotkey = c.startHotkey;
        c.startHotkey = [&, startHotkey](QObject* owner, std::function<void()> onTrigger) {
            startHotkey(owner, [&, onTrigger] {
                current.hotkey = ms(keyAt, Clock::now());
                onTrigger();
            });
        };
        auto sync = c.syncWebSession;
        c.syncWebSession = [&, sync]() -> QCoro::Task<void> {
            const Clock::time_point since = Clock::now();
            co_await sync();
            timed(current.sync, since);
        };
        // The real key store when a keyring answers (run under tests/support/with-keyring), else a
        // fixed token and no keyring at all.
        bool keyring = true;
        try {
            KeyStore::saveSessionToken(QStringLiteral("bench-session"));
        } catch (const KeyStoreError&) {
            keyring = false;
        }
        std::printf("session token from %s\n", keyring ? "the key store" : "memory (no keyring answered)");
        auto load = c.loadSessionToken;
        c.loadSessionToken = [&, load, keyring] {
            const Clock::time_point since = Clock::now();
            std::optional<QString> token =
                keyring ? load() : std::optional<QString>(QStringLiteral("bench-session"));
            timed(current.token, since);
            // The last read of a check comes right before the engine hands the text to the
            // completion client.
            launchAt = Clock::now();
            current.cpu = bench::processCpuMs() - cpuAtKey;
            return token;
        };
        auto capture = c.capture;
        c.capture = [&, capture](bool preferDisplay, std::optional<qint64> pid,
                                 std::optional<quint32> windowId) -> QCoro::Task<std::optional<QImage>> {
            const Clock::time_point since = Clock::now();
            std::optional<QImage> image = co_await capture(preferDisplay, pid, windowId);
            timed(current.capture, since);
            co_return image;
        };
        auto recognize = c.recognizeText;
        c.recognizeText = [&, recognize](QImage image) -> QCoro::Task<QString> {
            const Clock::time_point since = Clock::now();
            QString text = co_await recognize(std::move(image));
            timed(current.recognition, since);
            co_return text;
        };
        auto clean = c.cleanText;
        c.cleanText = [&, clean](const QString& text) {
            const Clock::time_point since = Clock::now();
            QString cleaned = clean(text);
            timed(current.extraction, since);
            return cleaned;
        };
        auto prose = c.looksLikeProse;
        c.looksLikeProse = [&, prose](const QString& text) {
            const Clock::time_point since = Clock::now();
            const bool answer = prose(text);
            timed(current.extraction, since);
            return answer;
        };
        c.launchOverlay = [&] { requestLeft = true; };
        c.speak = [](const QString&, const QString&, int) {};
        c.resetSpeech = [] {};
        c.publishEvent = [](const QString&, const QString&) {};
    }
    FeedbackEngine engine(AppSettings::shared(), UsageStore::shared(), c);
    bool finished = false;
    QObject::connect(&engine, &FeedbackEngine::checkFinished, [&] { finished = true; });
    engine.start();
    platform::TextRecognizer& recognizer = platform::Services::instance().textRecognizer();
    if (afterIdleSpell) recognizer.setIdleRelease(std::chrono::milliseconds(300), 3);
    testsupport::runEventLoopFor(idleMs);
    std::printf("%d recognition engines warm before the first press (%d started, %d at most)\n",
                recognizer.warmEngineCount(), recognizer.engineCount(), recognizer.engineLimit());
    if (afterIdleSpell) recognizer.setIdleRelease(std::chrono::minutes(10), 3);

    std::vector<Parts> checks;
    for (int i = 0; i < runs; ++i) {
        current = Parts{};
        finished = requestLeft = false;
        service.clearRequests();
        keyAt = Clock::now();
        cpuAtKey = bench::processCpuMs();
        testsupport::x11::pressChord({testsupport::x11::keySuperL, testsupport::x11::keyReturn});
        if (!testsupport::waitUntil([&] { return finished; }, 60000) || !requestLeft) {
            std::fprintf(stderr, "check %d did not reach the request (stage %d)\n", i + 1,
                         int(engine.stage().kind));
            return 1;
        }
        const auto requests = service.requests("POST", QStringLiteral("/api/native/complete"));
        if (requests.size() != 1 || engine.stage().kind != FeedbackStage::Kind::tip) {
            std::fprintf(stderr, "check %d: %zu requests, stage %d\n", i + 1, requests.size(),
                         int(engine.stage().kind));
            return 1;
        }
        const Clock::time_point receivedAt = requests.front().receivedAt;
        current.total = ms(keyAt, receivedAt);
        current.setup = ms(launchAt, receivedAt);
        current.tls = encryptedAt > launchAt ? ms(launchAt, encryptedAt) : 0;
        checks.push_back(current);
        char label[32];
        std::snprintf(label, sizeof label, "press %d", i + 1);
        print(label, current);
        testsupport::runEventLoopFor(200);  // the user reads the tip
    }
    std::printf("%d presses, %d threads, writer window 1280x860, first press %d ms after start\n", runs,
                QThread::idealThreadCount(), idleMs);
    if (checks.size() > 1) {
        std::vector<double> steady;
        for (size_t i = 1; i < checks.size(); ++i) steady.push_back(checks[i].total);
        std::printf("first %.1f ms; steady median %.1f ms, spread %.1f to %.1f ms\n", checks.front().total,
                    bench::median(steady), *std::min_element(steady.begin(), steady.end()),
                    *std::max_element(steady.begin(), steady.end()));
    }
    testsupport::x11::stopStartedWindowManager();
    // The backends hold the application's X connection: they go before it does.
    platform::Services::instance().shutdown();
    return 0;
}
