// Key to request from outside: the built app started as a user starts it (a fresh home, the
// tests' stand-in service over https on loopback as its base address, signed in with a session
// token in the key store), a window of another program (the tests' writer window) active,
// Super+Return sent through XTest, and the completion request timed where it arrives at the
// stand-in service. Prints each press with the steps the app marked (ORVANTA_PROBE_TRACE), the
// first and the median of the others.
// Run it on an X server with a window manager and a private keyring:
//   xvfb-run -a tests/support/with-keyring key_probe <path to TutorlensOverlay> [presses] [idle ms]
// `idle ms` is the time from the start to the first press (5000 by default: the recognition
// engines warm up once the window shows). The app's own requests trust the stand-in's
// certificate as they trust any other: Qt's OpenSSL backend (6.4) reads neither SSL_CERT_FILE nor
// SSL_CERT_DIR but looks trust anchors up by subject hash in /etc/ssl/certs, so the probe, run as
// root, puts a hash-named copy of the certificate there for its run and removes it afterwards.
// The web page's certificate is accepted through a Chromium switch, as start_probe does.
#include "AppProbe.h"
#include "BenchClock.h"
#include "appcore/AppSettings.h"
#include "appcore/KeyStore.h"

#include "FakeOrvantaService.h"
#include "Wait.h"
#include "WriterWindowProcess.h"
#include "X11TestDisplay.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QThread>

#include <openssl/x509.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A hash-named copy of the certificate among the system's trust anchors for as long as it lives.
class TrustedForTheRun {
public:
    explicit TrustedForTheRun(const QSslCertificate& certificate) {
        const QByteArray der = certificate.toDer();
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
        X509* x509 = d2i_X509(nullptr, &bytes, long(der.size()));
        if (!x509) return;
        // The name OpenSSL looks a trust anchor up by: its subject's hash, in hex.
        const QString name = QStringLiteral("%1").arg(X509_subject_name_hash(x509), 8, 16, QLatin1Char('0'));
        X509_free(x509);
        for (int i = 0; i < 10 && m_path.isEmpty(); ++i) {
            const QString path = QStringLiteral("/etc/ssl/certs/%1.%2").arg(name).arg(i);
            QFile file(path);
            if (file.exists() || !file.open(QIODevice::NewOnly | QIODevice::WriteOnly)) continue;
            if (file.write(certificate.toPem()) > 0)
                m_path = path;
            else
                file.remove();
        }
    }
    ~TrustedForTheRun() {
        if (!m_path.isEmpty()) QFile::remove(m_path);
    }
    TrustedForTheRun(const TrustedForTheRun&) = delete;
    TrustedForTheRun& operator=(const TrustedForTheRun&) = delete;
    [[nodiscard]] bool holds() const { return !m_path.isEmpty(); }

private:
    QString m_path;
};

void printAppErrors(QProcess& process) {
    const QByteArray errors = process.readAllStandardError();
    std::fprintf(stderr, "the app said:\n%s\n", errors.right(4000).constData());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: xvfb-run -a tests/support/with-keyring key_probe <path to TutorlensOverlay> "
                     "[presses] [idle ms]\n");
        return 2;
    }
    // The app's settings and the stand-in's address live in a home of the probe's own; the
    // keyring's daemon already runs on the session bus.
    QTemporaryDir home;
    bench::usePrivateHome(home.path());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication app(argc, argv);
    const QString program = QString::fromLocal8Bit(argv[1]);
    const int presses = argc > 2 ? std::max(2, std::atoi(argv[2])) : 5;
    const int idleMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 5000;

    if (!testsupport::x11::ensureWindowManager()) {
        std::fprintf(stderr, "no window manager could be started (run under xvfb-run)\n");
        return 1;
    }
    try {
        KeyStore::saveSessionToken(QStringLiteral("bench-session"));
    } catch (const KeyStoreError& e) {
        std::fprintf(stderr, "no keyring answered (run under tests/support/with-keyring): %s\n", e.what());
        return 1;
    }
    AppSettings::shared().setSpokenTipsEnabled(false);

    testsupport::FakeOrvantaService service;
    service.becomeBaseUrl();
    bench::serveStartPage(service);
    service.on("POST", QStringLiteral("/api/native/complete"),
               testsupport::ScriptedReply::events({bench::tipStream()}));
    const TrustedForTheRun trusted(service.certificate());
    if (!trusted.holds()) {
        std::fprintf(stderr, "cannot put the stand-in's certificate in /etc/ssl/certs (run as root)\n");
        return 1;
    }
    const QProcessEnvironment environment = bench::probedAppEnvironment();

    testsupport::WriterWindowProcess writer(QStringLiteral("libreoffice-writer"), QRect(80, 60, 1280, 860),
                                            QString::fromLatin1(bench::essay));
    if (writer.windowId == 0) {
        std::fprintf(stderr, "the writer window did not come up\n");
        return 1;
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    QProcess process;
    const std::optional<bench::Started> started =
        bench::startAndWatch(process, program, environment, service, c);
    if (!started) return 1;
    const Clock::time_point startAt = started->at;
    const double mapped = started->mapped;
    const double loaded = started->loaded;
    xcb_disconnect(c);
    std::printf("window mapped %.0f ms, page loaded %.0f ms after the start\n", mapped, loaded);
    // With a session the app trades it for the page's at the start, through Qt's own network
    // stack: the sign that its requests trust the stand-in.
    if (service.requests("POST", QStringLiteral("/api/native/web-session")).empty())
        std::printf("warning: the app asked for no web session at the start\n");
    testsupport::runEventLoopFor(idleMs - int(ms(startAt, Clock::now())));

    std::vector<double> totals;
    // The app marks each step of a check under this prefix; the probe prints the rest.
    constexpr QByteArrayView checkStep("check: ");
    // Per step: when it ended after the key press, for each press after the first.
    std::vector<std::pair<QByteArray, std::vector<double>>> steadySteps;
    process.readAllStandardError();
    for (int i = 0; i < presses; ++i) {
        // The shell window came up over the writer; a tip may have since.
        if (!testsupport::x11::activateWindowAndWait(writer.windowId) || !writer.waitUntilPageShown()) {
            std::fprintf(stderr, "the writer window could not be brought forward\n");
            return 1;
        }
        service.clearRequests();
        const Clock::time_point keyAt = Clock::now();
        testsupport::x11::pressChord({testsupport::x11::keySuperL, testsupport::x11::keyReturn});
        if (!testsupport::waitUntil(
                [&] { return !service.requests("POST", QStringLiteral("/api/native/complete")).empty(); },
                30000)) {
            std::fprintf(stderr, "press %d: no completion request came\n", i + 1);
            printAppErrors(process);
            return 1;
        }
        const double total =
            ms(keyAt, service.requests("POST", QStringLiteral("/api/native/complete")).front().receivedAt);
        totals.push_back(total);
        std::printf("press %d: %7.1f ms\n", i + 1, total);
        testsupport::runEventLoopFor(1500);  // the user reads the tip
        // The steps up to the request, each first time it was marked (the session is synced
        // twice in a check: before the capture and before the request).
        std::vector<QByteArray> seen;
        for (const bench::TraceMark& mark : bench::readTraceMarks(process, keyAt)) {
            if (!mark.step.startsWith(checkStep) || mark.at > total ||
                std::find(seen.begin(), seen.end(), mark.step) != seen.end())
                continue;
            seen.push_back(mark.step);
            std::printf("    %7.1f ms  %s\n", mark.at, mark.step.constData() + checkStep.size());
            if (i == 0) continue;
            auto step = std::find_if(steadySteps.begin(), steadySteps.end(),
                                     [&](const auto& entry) { return entry.first == mark.step; });
            if (step == steadySteps.end()) step = steadySteps.insert(steadySteps.end(), {mark.step, {}});
            step->second.push_back(mark.at);
        }
    }
    process.terminate();
    if (!process.waitForFinished(15000)) process.kill();
    process.waitForFinished(5000);

    const std::vector<double> steady(totals.begin() + 1, totals.end());
    std::printf("%d presses, %d threads, writer window 1280x860, first press %d ms after the start\n",
                presses, QThread::idealThreadCount(), idleMs);
    std::printf("first %.1f ms; steady median %.1f ms, spread %.1f to %.1f ms\n", totals.front(),
                bench::median(steady), *std::min_element(steady.begin(), steady.end()),
                *std::max_element(steady.begin(), steady.end()));
    std::printf("steady median of each step's end after the key:");
    for (const auto& [step, ends] : steadySteps)
        std::printf("  %s %.1f", step.constData() + checkStep.size(), bench::median(ends));
    std::printf("  request at the service %.1f ms\n", bench::median(steady));
    testsupport::x11::stopStartedWindowManager();
    return 0;
}
