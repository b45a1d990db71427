// Dispatch Mode against strangers on the local network, over loopback with the real service and
// TLS in this process (strangers on threads of their own, each from its own 127.0.x.y address):
//  1. pairing: strangers on more addresses than there are places reconnect the moment they are
//     dropped, and a phone tries every 2 s, as the phone app does; the time until it is paired;
//  2. the paired phone's "status" round trip while strangers flood every place (long lines, deep
//     JSON, short unknown messages; half at full loopback speed, reconnecting once closed, half
//     paced just under what an unpaired peer may send, so they keep their places), and the
//     resident memory meanwhile against the memory before the flood;
//  3. pairing beside strangers that hold one place from each of 32 addresses, reconnecting when
//     dropped, while the phone waits 2 s between its hello and "pair";
//  4. pairing from an address of a /64 that a stranger shares (another address of it, in a network
//     namespace; skipped without root): wrong codes timed to its back-off, 2 reconnecting
//     connections, 50 connects a second;
//  5. pairing while 30 addresses, each timed to its back-off, keep the computer-wide bound on
//     wrong codes spent.
// Usage: dispatch_bench [pairing runs] [round trips] [cases, e.g. "25"; all when absent]; pin cores
// with taskset for steadier figures.
#include "BenchClock.h"
#include "common/Clock.h"
#include "dispatch/DispatchModeService.h"
#include "dispatch/DispatchTransport.h"
#include "platform/Services.h"

#include "FakeAdvertiser.h"
#include "FakeSecretStore.h"
#include "IsolatedNetwork.h"
#include "TestPhone.h"
#include "TlsStranger.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

#include <malloc.h>
#include <poll.h>
#include <unistd.h>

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
    const QByteArray hello = R"({"type":"hello","name":"Stranger"})"
                             "\n";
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

// The first answer to a "pair", whatever its type; empty when the connection ended first.
QJsonObject answerTo(TestPhone& phone, int timeoutMs = 30'000) {
    (void)testsupport::waitUntil([&] { return phone.hasUnread() || !phone.isConnected(); }, timeoutMs);
    return phone.inbox().isEmpty() ? QJsonObject() : phone.inbox().constFirst();
}

std::unique_ptr<DispatchModeService> makeService(dispatchtest::FakeAdvertiser& advertiser,
                                                 const QString& folder) {
    DispatchModeService::Collaborators c;
    c.advertiser = &advertiser;
    c.identityFolder = folder;
    auto dispatch = std::make_unique<DispatchModeService>(c);
    dispatch->start();
    if (dispatch->port() == 0) {
        std::fprintf(stderr, "the service did not listen\n");
        std::exit(1);
    }
    return dispatch;
}

QString wrongCodeFor(const DispatchModeService& dispatch) {
    return dispatch.pairingCode() == QLatin1String("111111") ? QStringLiteral("222222")
                                                             : QStringLiteral("111111");
}

// Every place floods: one connection from each of `places` addresses, each back (at most twice
// a second: its address may connect once a second) when it was closed. The paced half sends just
// under what an unpaired peer may send, so it keeps its place; the rest sends as fast as it can.
// Runs until standard input ends, then prints how many connections it made.
int floodEveryPlace(quint16 port, int places) {
    const QByteArray hello = R"({"type":"hello","name":"Flooder"})" "\n";
    const QByteArray deep = QByteArray(120, '[') + QByteArray(120, ']') + "\n";
    const std::vector<QByteArray> lines = {
        R"({"type":"dance","pad":")" + QByteArray(16'000, 'x') + "\"}\n",  // long lines
        deep,                                                                 // deep JSON
        QByteArray(R"({"type":"x"})" "\n"),                                  // short unknown messages
    };
    const qint64 paced = platform::DispatchTransport::Limits{}.unpairedBytesPerSecond * 7 / 8;
    std::vector<std::unique_ptr<dispatchtest::Flooder>> flooders(static_cast<size_t>(places));
    int floods = 0;
    for (;;) {
        for (size_t i = 0; i < flooders.size(); ++i) {
            if (flooders[i] && !flooders[i]->finished()) continue;
            flooders[i] = std::make_unique<dispatchtest::Flooder>(port, hello, lines[i % lines.size()],
                                                                  address(30 + int(i) / 200, 1 + int(i) % 200),
                                                                  i % 2 ? paced : 0);
            ++floods;
        }
        pollfd input{0, POLLIN, 0};
        char byte;
        if (::poll(&input, 1, 500) > 0 && ::read(0, &byte, 1) <= 0) break;
    }
    flooders.clear();
    std::printf("%d\n", floods);
    return 0;
}

// Case 3: one bare connection from each of 32 addresses, back the moment it is dropped; the
// phone waits 2 s after its hello. Whether it paired.
bool pairAfterWaitingAmongOneConnectionAddresses(DispatchModeService& dispatch, int run) {
    std::vector<std::unique_ptr<dispatchtest::Reconnector>> strangers;
    for (int i = 0; i < 32; ++i)
        strangers.push_back(
            std::make_unique<dispatchtest::Reconnector>(dispatch.port(), address(40, 10 + i), QByteArray()));
    (void)testsupport::waitUntil(
        [&] {
            return std::all_of(strangers.begin(), strangers.end(),
                               [](auto& s) { return s->handshakes() > 0; });
        },
        60'000);
    const auto dropped = [&] {
        return std::accumulate(strangers.begin(), strangers.end(), 0,
                               [](int sum, auto& s) { return sum + s->dropped(); });
    };
    const int before = dropped();
    TestPhone phone(QString::fromLatin1(address(21, 1 + run % 200)));
    bool paired = false;
    if (phone.join(dispatch.port(), QStringLiteral("Anna's phone"))) {
        testsupport::runEventLoopFor(2000);
        phone.sendJson(pairMessage(dispatch.pairingCode()));
        paired = answerTo(phone).value("paired") == true;
    }
    std::printf("  run %d: %s; strangers dropped %d times meanwhile\n", run + 1,
                paired ? "paired" : "NOT paired", dropped() - before);
    strangers.clear();
    if (paired) dispatch.disconnectPhone();
    return paired;
}

// Case 4: tries of a phone from one address of a /64 while a stranger runs from another.
// Each try: connect, hello, pair, unpair, leave; a try a second. How many of `tries` paired.
int pairBesideANeighbour(DispatchModeService& dispatch, const dispatchtest::IsolatedNetwork& network,
                         const std::function<void()>& strangerTick, int tries) {
    int paired = 0;
    for (int i = 0; i < tries; ++i) {
        QElapsedTimer sinceTry;
        sinceTry.start();
        TestPhone phone;
        const int fd = network.connectFromInside(dispatch.port(), network.ipv6Hosts()[0]);
        if (fd >= 0 && phone.adopt(fd)) {
            phone.sendJson({{"type", "hello"}, {"name", "Anna's phone"}});
            phone.sendJson(pairMessage(dispatch.pairingCode()));
            if (answerTo(phone).value("paired") == true) {
                ++paired;
                phone.sendJson({{"type", "unpair"}});
                (void)phone.next(QStringLiteral("state"));
            }
            (void)phone.leave();
        }
        while (sinceTry.elapsed() < 1000) {
            strangerTick();
            testsupport::runEventLoopFor(20);
        }
    }
    return paired;
}

// A stranger on the main thread that sends a wrong code each time its address's wait ends.
class TimedGuesser {
public:
    TimedGuesser(DispatchModeService& dispatch, std::function<bool(TestPhone&)> join)
        : m_dispatch(dispatch), m_join(std::move(join)) {}

    // Guesses when due; reconnects when dropped.
    void tick() {
        if (!m_phone || !m_phone->isConnected()) {
            m_phone = std::make_unique<TestPhone>(m_source);
            if (!m_join(*m_phone)) m_phone.reset();
            m_waiting = false;
        }
        if (!m_phone) return;
        while (m_phone->hasUnread()) {
            const QJsonObject answer = m_phone->inbox().constFirst();
            (void)m_phone->next(answer.value("type").toString(), 0);
            m_waiting = false;
            if (answer.value("detail") == QLatin1String("Pairing code did not match.")) {
                m_dueAt.start();
                m_wait = DispatchPairing::backoffAfter(++m_wrongCodes);
            }
        }
        if (m_waiting || (m_dueAt.isValid() && m_dueAt.elapsed() < m_wait)) return;
        m_phone->sendJson(pairMessage(wrongCodeFor(m_dispatch)));
        m_waiting = true;
        ++m_sent;
    }
    void setSource(const QString& source) { m_source = source; }
    [[nodiscard]] int sent() const { return m_sent; }

private:
    DispatchModeService& m_dispatch;
    std::function<bool(TestPhone&)> m_join;
    QString m_source = QStringLiteral("127.0.0.1");
    std::unique_ptr<TestPhone> m_phone;
    QElapsedTimer m_dueAt;
    qint64 m_wait = 0;
    int m_wrongCodes = 0;
    bool m_waiting = false;
    int m_sent = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--flood") == 0)
        return floodEveryPlace(quint16(std::atoi(argv[2])), std::atoi(argv[3]));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes
    QTemporaryDir home;
    bench::usePrivateHome(home.path());
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int roundTrips = argc > 2 ? std::max(10, std::atoi(argv[2])) : 2000;
    const auto wanted = [&](char which) { return argc <= 3 || std::strchr(argv[3], which) != nullptr; };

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

    if (wanted('1')) {
        std::printf("1. pairing while strangers on many addresses reconnect at once (goal: within 10 s)\n");
        std::vector<double> pairing;
        for (int run = 0; run < runs; ++run) pairing.push_back(pairUnderReconnects(dispatch, run));
        std::printf("   median %.0f ms, worst %.0f ms\n", bench::median(pairing),
                    *std::max_element(pairing.begin(), pairing.end()));
    }

    if (wanted('2')) {
        std::printf(
            "2. the paired phone's round trip while strangers flood every place (%d; goal: p99 < 50 ms, "
            "memory within 20 MB)\n",
            Transport::maxUntrustedConnections);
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
        // What earlier cases freed goes back to the system first, so the growth is the flood's.
        malloc_trim(0);
        const qint64 before = dispatchtest::memoryInUse();
        qint64 peak = before;
        // The flooders run in a child process, so this one's memory is the computer's alone.
        QProcess flooders;
        flooders.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--flood"), QString::number(dispatch.port()),
                        QString::number(Transport::maxUntrustedConnections)});
        if (!flooders.waitForStarted()) {
            std::fprintf(stderr, "the flooders did not start\n");
            return 1;
        }
        std::vector<double> loaded;
        const double cpuBefore = bench::processCpuMs();
        QElapsedTimer flood;
        flood.start();
        for (int i = 0; i < roundTrips; ++i) {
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
        flooders.closeWriteChannel();  // the child ends when its input does
        if (!flooders.waitForFinished(30'000)) flooders.kill();
        const int floods = flooders.readAllStandardOutput().trimmed().toInt();
        std::printf("   quiet: median %.2f ms, p99 %.2f ms\n", bench::median(quiet), percentile(quiet, 0.99));
        std::printf(
            "   flood: %d flooder connections in %.1f s (%.0f%% of a core in this process); round trip "
            "median "
            "%.2f ms, p99 %.2f ms, worst %.2f ms over %d\n",
            floods, seconds, (bench::processCpuMs() - cpuBefore) / (seconds * 10), bench::median(loaded),
            percentile(loaded, 0.99), *std::max_element(loaded.begin(), loaded.end()), roundTrips);
        std::printf(
            "   main thread's own CPU time per round trip under the flood: median %.2f ms, p99 %.2f ms, "
            "worst "
            "%.2f ms\n",
            bench::median(mainThreadWork), percentile(mainThreadWork, 0.99),
            *std::max_element(mainThreadWork.begin(), mainThreadWork.end()));
        std::printf(
            "   memory: %.1f MB before the flood, peak %.1f MB (+%.1f MB)\n",
            double(before) / 1e6, double(peak) / 1e6, double(peak - before) / 1e6);
        phone.sendJson({{"type", "unpair"}});
        (void)phone.next(QStringLiteral("state"));
        (void)phone.leave();
    }

    if (wanted('3')) {
        std::printf(
            "3. pairing beside one bare connection from each of 32 addresses, the phone waiting 2 s before "
            "\"pair\" (goal: every run)\n");
        auto fresh = makeService(advertiser, home.path() + QStringLiteral("/dispatch"));
        int paired = 0;
        for (int run = 0; run < runs; ++run)
            paired += pairAfterWaitingAmongOneConnectionAddresses(*fresh, run) ? 1 : 0;
        std::printf("   paired %d of %d\n", paired, runs);
    }

    if (wanted('4')) {
        std::printf("4. pairing from the /64 of a stranger (goal: every try)\n");
        const dispatchtest::IsolatedNetwork network(2);
        if (!network.ready()) {
            std::printf("   skipped: no network namespace: %s\n", qPrintable(network.error()));
        } else {
            const int tries = 20;
            const QString strangerAddress = network.ipv6Hosts()[1];
            {
                auto fresh = makeService(advertiser, home.path() + QStringLiteral("/dispatch"));
                const quint16 port = fresh->port();
                TimedGuesser guesser(*fresh, [&](TestPhone& p) {
                    const int fd = network.connectFromInside(port, strangerAddress);
                    if (fd < 0 || !p.adopt(fd)) return false;
                    p.sendJson({{"type", "hello"}, {"name", "Guesser"}});
                    return true;
                });
                const int paired = pairBesideANeighbour(
                    *fresh, network, [&] { guesser.tick(); }, tries);
                std::printf("   wrong codes timed to its back-off (%d sent): paired %d of %d\n",
                            guesser.sent(), paired, tries);
            }
            {
                auto fresh = makeService(advertiser, home.path() + QStringLiteral("/dispatch"));
                const quint16 port = fresh->port();
                const auto connect = [&network, port, strangerAddress] {
                    return network.connectFromInside(port, strangerAddress, 100);
                };
                const QByteArray strangerHello = R"({"type":"hello","name":"Stranger"})"
                                                 "\n";
                dispatchtest::Reconnector first(connect, strangerHello);
                dispatchtest::Reconnector second(connect, strangerHello);
                testsupport::runEventLoopFor(500);
                const int paired = pairBesideANeighbour(
                    *fresh, network, [] {}, tries);
                std::printf("   2 reconnecting connections (dropped %d times): paired %d of %d\n",
                            first.dropped() + second.dropped(), paired, tries);
            }
            {
                auto fresh = makeService(advertiser, home.path() + QStringLiteral("/dispatch"));
                const quint16 port = fresh->port();
                dispatchtest::ConnectStorm storm([&network, port, strangerAddress] {
                    return network.connectFromInside(port, strangerAddress);
                });
                testsupport::runEventLoopFor(500);
                const int paired = pairBesideANeighbour(
                    *fresh, network, [] {}, tries);
                std::printf("   50 connects a second (%d made): paired %d of %d\n", storm.connects(), paired,
                            tries);
            }
        }
    }

    if (wanted('5')) {
        std::printf(
            "5. pairing while 30 addresses timed to their back-off keep the bound on wrong codes spent "
            "(goal: "
            "within a minute)\n");
        auto fresh = makeService(advertiser, home.path() + QStringLiteral("/dispatch"));
        const quint16 port = fresh->port();
        std::vector<std::unique_ptr<TimedGuesser>> guessers;
        for (int i = 0; i < 30; ++i) {
            guessers.push_back(std::make_unique<TimedGuesser>(
                *fresh, [port](TestPhone& p) { return p.join(port, QStringLiteral("Guesser")); }));
            guessers.back()->setSource(QString::fromLatin1(address(50, 1 + i)));
        }
        const auto tick = [&] {
            for (auto& g : guessers) g->tick();
            testsupport::runEventLoopFor(20);
        };
        QElapsedTimer spending;
        spending.start();
        while (!fresh->checksResumeAt() && spending.elapsed() < 60'000) tick();
        // A while into it, so that every address has a run of its own.
        while (spending.elapsed() < 30'000) tick();
        std::vector<double> times;
        for (int run = 0; run < std::min(runs, 3); ++run) {
            TestPhone student(QString::fromLatin1(address(22, 1 + run)));
            QElapsedTimer sinceCode;
            sinceCode.start();
            double pairedAfter = -1;
            bool held = false;
            if (student.join(port, QStringLiteral("Anna's phone"))) {
                held = fresh->checksResumeAt().has_value();
                student.sendJson(pairMessage(fresh->pairingCode()));
                while (sinceCode.elapsed() < 120'000 && student.isConnected() && !student.hasUnread()) tick();
                if (student.next(QStringLiteral("state"), 0).value("paired") == true)
                    pairedAfter = double(sinceCode.nsecsElapsed()) / 1e6;
            }
            std::printf("  run %d: %s after %.0f ms; when the code was sent, the bound %s\n", run + 1,
                        pairedAfter >= 0 ? "paired" : "NOT paired", double(sinceCode.elapsed()),
                        held ? "held" : "had room");
            if (pairedAfter >= 0) {
                times.push_back(pairedAfter);
                student.sendJson({{"type", "unpair"}});
                (void)student.next(QStringLiteral("state"));
            }
            (void)student.leave();
            // The strangers guess on, the bound spent again before the next run.
            QElapsedTimer between;
            between.start();
            while (between.elapsed() < 25'000) tick();
        }
        int sent = 0;
        for (auto& g : guessers) sent += g->sent();
        if (!times.empty())
            std::printf("   paired %zu of %d, median %.0f ms, worst %.0f ms; the strangers sent %d codes\n",
                        times.size(), std::min(runs, 3), bench::median(times),
                        *std::max_element(times.begin(), times.end()), sent);
    }
    return 0;
}
