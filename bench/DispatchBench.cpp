// Dispatch Mode against strangers on the local network, over loopback with the real service and
// TLS in this process (strangers on threads of their own, each from its own 127.0.x.y address):
//  1. pairing: strangers on more addresses than there are places reconnect the moment they are
//     dropped, and a phone tries every 2 s, as the phone app does; the time until it is paired;
//  2. the paired phone's "status" round trip while strangers flood at full loopback speed (long
//     lines, deep JSON, short unknown messages; each reconnects once it is closed), and the
//     resident memory meanwhile against the memory before the flood.
// Usage: dispatch_bench [pairing runs] [round trips]; pin cores with taskset for steadier figures.
#include "BenchClock.h"
#include "common/Clock.h"
#include "dispatch/DispatchModeService.h"
#include "dispatch/DispatchTransport.h"
#include "platform/Services.h"

#include "FakeAdvertiser.h"
#include "FakeSecretStore.h"
#include "TestPhone.h"
#include "TlsStranger.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using dispatchtest::TestPhone;
using Transport = platform::DispatchTransport;

QByteArray address(int group, int last) {
    return QByteArray("127.0.") + QByteArray::number(group) + '.' + QByteArray::number(last);
}

QJsonObject pairMessage(const QString& code) {
    return {{"type", "pair"}, {"code", code}};
}

// Turns the event loop without sleeping, so a round trip is measured to the microsecond.
void spin() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// The time from the phone's first try until it is paired, with strangers reconnecting meanwhile.
double pairUnderReconnects(DispatchModeService& dispatch, int run) {
    const QByteArray hello = R"({"type":"hello","name":"Stranger"})" "\n";
    std::vector<std::unique_ptr<dispatchtest::Reconnector>> strangers;
    const int sources = Transport::maxUntrustedConnections / Transport::maxUntrustedPerSource + 8;
    for (int i = 0; i < sources; ++i) {
        for (int j = 0; j < Transport::maxUntrustedPerSource + 1; ++j) {
            strangers.push_back(std::make_unique<dispatchtest::Reconnector>(
                dispatch.port(), address(10, 10 + i), i % 4 == 3 ? QByteArray() : hello));
        }
    }
    const auto dropped = [&] {
        return std::accumulate(strangers.begin(), strangers.end(), 0,
                               [](int sum, auto& s) { return sum + s->dropped(); });
    };
    if (!testsupport::waitUntil([&] { return dropped() > int(strangers.size()); }, 60'000)) {
        std::fprintf(stderr, "the strangers never filled the places\n");
        std::exit(1);
    }
    QElapsedTimer sinceFirstTry;
    sinceFirstTry.start();
    int tries = 0;
    const int before = dropped();
    double pairedAfter = -1;
    auto phone = std::make_unique<TestPhone>(QString::fromLatin1(address(20, 1 + run % 200)));
    while (pairedAfter < 0 && sinceFirstTry.elapsed() < 120'000) {
        const qint64 started = sinceFirstTry.elapsed();
        ++tries;
        phone = std::make_unique<TestPhone>(QString::fromLatin1(address(20, 1 + run % 200)));
        if (phone->join(dispatch.port(), QStringLiteral("Anna's phone"))) {
            phone->sendJson(pairMessage(dispatch.pairingCode()));
            // The answer, unless the connection is dropped first.
            (void)testsupport::waitUntil([&] { return phone->hasUnread() || !phone->isConnected(); });
            if (phone->next(QStringLiteral("state"), 0).value("paired") == true)
                pairedAfter = double(sinceFirstTry.nsecsElapsed()) / 1e6;
        }
        if (pairedAfter < 0) testsupport::runEventLoopFor(int(started + 2000 - sinceFirstTry.elapsed()));
    }
    std::printf("  run %d: paired after %.0f ms, %d tries, strangers dropped %d times meanwhile\n", run + 1,
                pairedAfter, tries, dropped() - before);
    strangers.clear();
    dispatch.disconnectPhone();
    return pairedAfter;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    bench::usePrivateHome(home.path());
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int roundTrips = argc > 2 ? std::max(10, std::atoi(argv[2])) : 2000;

    // No session: the status reports stay at home.
    platform::Services::instance().setSecretStore(std::make_unique<testsupport::FakeSecretStore>());
    dispatchtest::FakeAdvertiser advertiser;
    DispatchModeService::Collaborators c;
    c.advertiser = &advertiser;
    c.identityFolder = home.path() + QStringLiteral("/dispatch");
    DispatchModeService dispatch(c);
    dispatch.start();
    if (dispatch.port() == 0) {
        std::fprintf(stderr, "the service did not listen\n");
        return 1;
    }

    std::printf("1. pairing while strangers on many addresses reconnect at once (goal: within 10 s)\n");
    std::vector<double> pairing;
    for (int run = 0; run < runs; ++run) pairing.push_back(pairUnderReconnects(dispatch, run));
    std::printf("   median %.0f ms, worst %.0f ms\n", bench::median(pairing),
                *std::max_element(pairing.begin(), pairing.end()));

    std::printf("2. the paired phone's round trip while strangers flood at full speed (goal: p99 < 50 ms, "
                "memory within 20 MB)\n");
    TestPhone phone(QStringLiteral("127.0.20.250"));
    if (!phone.join(dispatch.port(), QStringLiteral("Anna's phone"))) return 1;
    phone.sendJson(pairMessage(dispatch.pairingCode()));
    if (phone.next(QStringLiteral("state")).value("paired") != true) {
        std::fprintf(stderr, "the phone did not pair\n");
        return 1;
    }
    // The main thread's own CPU time during each round trip: the work the event loop did
    // meanwhile, whatever share of the machine the scheduler gave it.
    std::vector<double> mainThreadWork;
    const auto roundTrip = [&] {
        QElapsedTimer timer;
        timer.start();
        const double cpuAt = threadCpuMs();
        phone.sendJson({{"type", "status"}});
        while (phone.next(QStringLiteral("state"), 0).isEmpty()) {
            if (timer.elapsed() > 30'000) return -1.0;
            spin();
        }
        mainThreadWork.push_back(threadCpuMs() - cpuAt);
        return double(timer.nsecsElapsed()) / 1e6;
    };
    std::vector<double> quiet;
    for (int i = 0; i < 200; ++i) quiet.push_back(roundTrip());
    mainThreadWork.clear();
    const QByteArray hello = R"({"type":"hello","name":"Flooder"})" "\n";
    const QByteArray deep = QByteArray(120, '[') + QByteArray(120, ']') + "\n";
    const std::vector<QByteArray> lines = {
        R"({"type":"dance","pad":")" + QByteArray(16'000, 'x') + "\"}\n",  // long lines
        deep,                                                                // deep JSON
        R"({"type":"x"})" "\n",                                              // short unknown messages
    };
    const qint64 before = dispatchtest::memoryInUse();
    qint64 peak = before;
    std::vector<std::unique_ptr<dispatchtest::Flooder>> flooders(9);
    int floods = 0;
    const auto keepFlooding = [&] {
        for (size_t i = 0; i < flooders.size(); ++i) {
            if (flooders[i] && !flooders[i]->finished()) continue;
            flooders[i] = std::make_unique<dispatchtest::Flooder>(dispatch.port(), hello, lines[i % lines.size()],
                                                                  address(30, int(i) + 1));
            ++floods;
        }
    };
    keepFlooding();
    std::vector<double> loaded;
    const double cpuBefore = bench::processCpuMs();
    QElapsedTimer flood;
    flood.start();
    for (int i = 0; i < roundTrips; ++i) {
        keepFlooding();
        const double ms = roundTrip();
        if (ms < 0) {
            std::fprintf(stderr, "a round trip never came back\n");
            return 1;
        }
        loaded.push_back(ms);
        peak = std::max(peak, dispatchtest::memoryInUse());
        // A phone asks now and then, not in a tight loop.
        const qint64 next = flood.elapsed() + 5;
        while (flood.elapsed() < next) spin();
    }
    const double seconds = double(flood.elapsed()) / 1e3;
    flooders.clear();
    std::printf("   quiet: median %.2f ms, p99 %.2f ms\n", bench::median(quiet), percentile(quiet, 0.99));
    std::printf("   flood: %d flooder connections in %.1f s (%.0f%% of a core in this process); round trip median "
                "%.2f ms, p99 %.2f ms, worst %.2f ms over %d\n",
                floods, seconds, (bench::processCpuMs() - cpuBefore) / (seconds * 10), bench::median(loaded),
                percentile(loaded, 0.99), *std::max_element(loaded.begin(), loaded.end()), roundTrips);
    std::printf("   main thread's own CPU time per round trip under the flood: median %.2f ms, p99 %.2f ms, worst "
                "%.2f ms\n",
                bench::median(mainThreadWork), percentile(mainThreadWork, 0.99),
                *std::max_element(mainThreadWork.begin(), mainThreadWork.end()));
    std::printf("   memory: %.1f MB before the flood, peak %.1f MB (+%.1f MB)\n", double(before) / 1e6,
                double(peak) / 1e6, double(peak - before) / 1e6);
    return 0;
}
