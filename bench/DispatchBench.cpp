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
//     wrong codes spent;
//  6. the handshakes a second this process sustains, every limit on them lifted, against clients
//     in a child process on the other cores (run it under taskset -c N for one core);
//  7. a phone that had retried 12 times in the last minute, retrying every 2 s, while 400 IPv4
//     addresses each make a TLS connection, say hello and close every 8 s (50 a second);
//  8. a phone that mistyped once while a stranger sends each wrong code from a fresh address,
//     the next once the last was answered and at least 12 s later, the bound spent before;
//  9. a phone that had retried 12 times in the last minute and waits 3 s between its hello and
//     "pair" (retrying when dropped) while 200 IPv4 addresses each hold one connection that said
//     hello, renewed 10 s after it ends.
// Cases 7 to 9 report how many runs paired and the worst time to pair.
//  f. a stranger with the few addresses one computer holds (in a network namespace; skipped without
//     root): 16 IPv4 addresses, then 16 IPv4 and 16 IPv6 addresses of one /64, each keeping one
//     wrong code waiting and sending it again from a new connection before the app closes the one
//     it waits on, the next once it is answered and its back-off is over, up to four codes an
//     address; 15 s after the stranger's start a phone of its own IPv4 address sends the right code
//     once and waits (tries again 1 s after its connection is closed unanswered), or first a wrong
//     one. The app's clock runs `fewAddressTimeScale` times as fast as the real one (see
//     ScaledClock), so a run of half an hour takes a minute and a half; the times are the app's.
//  g. a stranger on one computer, each computer behind a veth of its own on a bridge (in network
//     namespaces; skipped without root), each of its addresses keeping wrong codes waiting as long
//     as the run lasts: 16 and 64 addresses of the phone's /64, 6 of them that also fill the /64's
//     8 places with bare connections 0.5 s before each check, 80 IPv4 addresses, and 16 IPv4
//     addresses with one wrong code from each of 15 more; the phone, on a computer of its own,
//     as in case f but a minute after the stranger's start, against 30 minutes of the app's time.
//  h. a stranger on a computer that routes 40 /64s of its own to the app's computer (it reaches
//     them through the router's link-local address, as after the router's advertisements), each
//     /64 keeping wrong codes waiting, against a phone on a computer of its own, as in case g;
//  i. a phone behind one repeater with a stranger (all on one computer, one link-layer address):
//     8 of the stranger's addresses keep wrong codes waiting and 8 more fill the computer's 8
//     places 0.5 s before each check, so the app ends the phone's connection before each check;
//     then 16 addresses keeping codes waiting and no filling;
//  j. a phone that starts over on a new connection every 30 s while its code waits, behind codes
//     kept waiting from 34 computers of one address each: from the same address, then from its
//     IPv4 and IPv6 addresses by turns;
//  k. the CPU one look-up of a peer's link-layer address takes, on the link and behind a router,
//     with a small neighbour table and with 12,000 more entries of each family;
//  l. a stranger behind the phone's repeater (proxy ARP: the app sees both at the repeater's
//     link-layer address): 5 of its addresses keep wrong codes waiting, and 10 spare ones send a
//     "pair" with another wrong code every 0.5 s by turns, each connection closed once the app has
//     taken the code, so one comes from another address of the phone's link-layer address within
//     0.5 s whenever the phone starts over (the stranger's codes are never the phone's); the
//     phone, from its own address, starts over with the same code every 30 s while it waits, a
//     minute after the stranger's start (its tries on the 20 s beat of the checks), then 5 s later;
//  m. a stranger on a computer that reaches the app's over a tunnel (a point-to-point link without
//     link-layer addresses), a wrong code kept waiting from each of 40 of its addresses, only 8 of
//     which may hold a connection at once; the phone on a computer of its own, as in case h;
//  n. the same stranger on the app's computer itself, from 40 addresses of 127.0.9.0/24 over
//     loopback, against the real routes and neighbour table; the phone as in case m.
//  p. a phone that shares its group with a stranger flooding it with bare TCP connections, 140 a
//     second from 145 addresses (each at the one a second an address may open, each connection
//     held until its address's next), far more than the 4 a second the group gets: over the
//     phone's own tunnel, then behind the phone's own repeater (in network namespaces; skipped
//     without root). The phone tries again a second after its connection is closed; five
//     pairings in a row on one app, on the real clock.
//  r. a phone on a tunnel it shares with a stranger's 40 addresses while another computer on the
//     link floods from 6,000 addresses of networks it routes to this one (in network namespaces;
//     skipped without root), the phone trying again 3 s after its connection is closed: three
//     pairings in a row; then the main thread's share of a core at
//     1,500 bare connections a second from that computer with a short line and with 6,000 and
//     12,000 addresses waiting.
//  o. the main thread's time of one check that passes 1,024 to 4,096 (the most the app keeps)
//     places kept for addresses that never came back, ahead of the next code that waits.
//  q. the CPU one accept spends at the connection gate (on its own clock) while another computer's
//     addresses wait in its line: 50, 4,096 and the most the line holds, each address trying
//     again before its place lapses; then, with the line full, a try from an address never seen
//     of that computer and of another one. Then the full line lapsed at once: the worst single
//     accept, and the worst piece of what is left to forget. Memory of the full line.
//  t. only when named: a stranger computer on the link fills this computer's neighbour table
//     (1,300 IPv6 addresses, each again every 3 s, for 15 s; in network namespaces, under
//     tests/support/with-own-network): what the service's log says, when the panel's sentence
//     shows and goes, and whether a phone never seen before connects during the flood and after.
// Usage: dispatch_bench [pairing runs] [round trips] [cases, e.g. "25"; all when absent]; pin cores
// with taskset for steadier figures.
#include "BenchClock.h"
#include "common/Clock.h"
#include "dispatch/DispatchModeService.h"
#include "dispatch/DispatchTransport.h"
#include "platform/NeighbourTable.h"
#include "platform/Services.h"

#include "FakeAdvertiser.h"
#include "FakeSecretStore.h"
#include "IsolatedNetwork.h"
#include "TestPhone.h"
#include "TlsStranger.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QDateTime>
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
#include <optional>
#include <vector>

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <malloc.h>
#include <poll.h>
#include <sched.h>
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
                                                 const QString& folder, const Transport::Limits& limits = {}) {
    DispatchModeService::Collaborators c;
    c.advertiser = &advertiser;
    c.neighbours = &platform::Services::instance().neighbourTable();
    c.identityFolder = folder;
    c.transportLimits = limits;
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

// A wrong code that is neither the right one nor the one a phone mistypes (wrongCodeFor): a
// stranger cannot read what a phone sent, so it does not send the phone's code by chance.
QString strangersOwnCodeFor(const DispatchModeService& dispatch) {
    return dispatch.pairingCode() == QLatin1String("333333") ? QStringLiteral("444444")
                                                             : QStringLiteral("333333");
}

// A child's threads run on the cores the parent was not pinned to, so the parent's core is the
// computer's alone.
void leaveParentsCores() {
    cpu_set_t parent;
    CPU_ZERO(&parent);
    if (sched_getaffinity(0, sizeof parent, &parent) != 0) return;
    cpu_set_t others;
    CPU_ZERO(&others);
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (int i = 0; i < cores; ++i) {
        if (!CPU_ISSET(i, &parent)) CPU_SET(i, &others);
    }
    if (CPU_COUNT(&others) > 0) sched_setaffinity(0, sizeof others, &others);
}

// Every place floods: one connection from each of `places` addresses, each back (at most twice
// a second: its address may connect once a second) when it was closed. The paced half sends just
// under what an unpaired peer may send, so it keeps its place; the rest sends as fast as it can.
// Runs until standard input ends, then prints how many connections it made.
int floodEveryPlace(quint16 port, int places) {
    leaveParentsCores();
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

// Whether standard input has ended: the parent closed it to stop a child.
bool inputEnded(int waitMs) {
    pollfd input{0, POLLIN, 0};
    char byte;
    return ::poll(&input, 1, waitMs) > 0 && ::read(0, &byte, 1) <= 0;
}

// One TLS connection from `source`: the handshake, `hello` when not empty, then, when `hold`,
// reads until the computer ends it or `stop` is set. Whether the handshake finished.
bool tlsVisit(SSL_CTX* context, const QByteArray& source, quint16 port, const QByteArray& hello, bool hold,
              const std::atomic<bool>& stop) {
    const int fd = dispatchtest::connectFrom(source, port, 200);
    if (fd < 0) return false;
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    const auto retrying = [&](int result) {
        const int error = SSL_get_error(ssl, result);
        return result <= 0 && !stop && (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE);
    };
    int result;
    while (retrying(result = SSL_connect(ssl))) {
    }
    const bool handshake = result == 1;
    if (handshake && !hello.isEmpty()) (void)SSL_write(ssl, hello.constData(), int(hello.size()));
    char buffer[256];
    while (handshake && hold && !stop) {
        result = SSL_read(ssl, buffer, sizeof buffer);
        if (result <= 0 && !retrying(result)) break;
    }
    SSL_free(ssl);
    ::close(fd);
    return handshake;
}

// Child: `count` TLS clients on threads of their own, each running `client(index, context, stop)`
// (which returns the handshakes it finished) until standard input ends; prints their sum.
int childClients(int count, const std::function<int(int, SSL_CTX*, const std::atomic<bool>&)>& client) {
    std::signal(SIGPIPE, SIG_IGN);
    leaveParentsCores();
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    std::atomic<bool> stop = false;
    std::atomic<int> done = 0;
    std::vector<std::thread> clients;
    for (int i = 0; i < count; ++i) clients.emplace_back([&, i] { done += client(i, context, stop); });
    while (!inputEnded(500)) {
    }
    stop = true;
    for (auto& thread : clients) thread.join();
    SSL_CTX_free(context);
    std::printf("%d\n", done.load());
    return 0;
}

// Child: handshakes as fast as `threads` clients can make them, each from addresses of its own.
int handshakeClients(quint16 port, int threads) {
    return childClients(threads, [port, threads](int t, SSL_CTX* context, const std::atomic<bool>& stop) {
        int done = 0;
        // Many addresses, so no address's own allowance is what limits them.
        for (int i = 0; !stop; ++i) {
            const QByteArray source = address(70 + t % 10, 1 + (i * threads + t) % 250);
            if (tlsVisit(context, source, port, {}, false, stop)) ++done;
        }
        return done;
    });
}

// Child: `addresses` IPv4 addresses, one thread each. With `hold` false, each makes a TLS
// connection, says hello and closes it every `periodMs` (staggered); with `hold`, each keeps one
// connection that said hello and renews it `periodMs` after it ended.
int addressStrangers(quint16 port, int addresses, int periodMs, bool hold) {
    return childClients(addresses, [=](int i, SSL_CTX* context, const std::atomic<bool>& stop) {
        using Clock = std::chrono::steady_clock;
        const QByteArray hello = R"({"type":"hello","name":"Stranger"})"
                                 "\n";
        const QByteArray source = address(80 + i / 250, 1 + i % 250);
        auto due = Clock::now() + std::chrono::milliseconds(qint64(periodMs) * i / addresses);
        int done = 0;
        while (!stop) {
            while (!stop && Clock::now() < due) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (stop) break;
            if (tlsVisit(context, source, port, hello, hold, stop)) ++done;
            due = hold ? Clock::now() + std::chrono::milliseconds(periodMs)
                       : std::max(due + std::chrono::milliseconds(periodMs), Clock::now());
        }
        return done;
    });
}

// Strangers in a child process, started with `arguments` and stopped on destruction.
class ChildStrangers {
public:
    explicit ChildStrangers(const QStringList& arguments) {
        m_process.start(QCoreApplication::applicationFilePath(), arguments);
        if (!m_process.waitForStarted()) {
            std::fprintf(stderr, "the strangers did not start\n");
            std::exit(1);
        }
    }
    // Stops them; how many handshakes they finished.
    int stop() {
        if (m_process.state() == QProcess::NotRunning) return m_count;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(60'000)) m_process.kill();
        m_count = m_process.readAllStandardOutput().trimmed().toInt();
        return m_count;
    }
    ~ChildStrangers() { (void)stop(); }

private:
    QProcess m_process;
    int m_count = 0;
};

// What a scenario of runs gives: how many paired, and the worst time to pair.
struct Pairings {
    std::vector<double> times;
    int runs = 0;
    void print(const char* note) const {
        std::printf("   paired %zu of %d, median %.1f s, worst %.1f s%s\n", times.size(), runs,
                    bench::median(times) / 1e3,
                    times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()) / 1e3, note);
    }
};

// `runs` runs against `stranger` of a phone that sends the right code once, then of one that
// mistyped once; `run` gives the app's milliseconds until the phone paired, or -1.
void measureBothPhones(const char* stranger, int runs, const std::function<double(bool mistypes, int run)>& run) {
    for (const bool mistypes : {false, true}) {
        std::printf("  %s; the phone %s:\n", stranger, mistypes ? "mistyped once" : "sends the right code once");
        Pairings pairings;
        for (int i = 0; i < runs; ++i) {
            ++pairings.runs;
            const double ms = run(mistypes, i);
            if (ms >= 0) pairings.times.push_back(ms);
        }
        pairings.print("");
    }
}

// The phone had tried a dozen times in the last minute, once a second.
void triedBefore(DispatchModeService& dispatch, const QString& source) {
    for (int i = 0; i < 12; ++i) {
        TestPhone earlier(source);
        if (earlier.join(dispatch.port(), QStringLiteral("Anna's phone"))) (void)earlier.leave();
        testsupport::runEventLoopFor(1000);
    }
}

// A phone from `source` that joins, waits `typingMs`, sends the right code and takes the first
// answer; again every 2 s (from the previous try's start) until paired or `limitMs` passed.
// The time from its first try until it paired, or -1.
double retryingPhone(DispatchModeService& dispatch, const QString& source, int typingMs, qint64 limitMs,
                     int& tries) {
    QElapsedTimer since;
    since.start();
    tries = 0;
    while (since.elapsed() < limitMs) {
        const qint64 started = since.elapsed();
        ++tries;
        TestPhone phone(source);
        if (phone.join(dispatch.port(), QStringLiteral("Anna's phone"))) {
            if (typingMs > 0) {
                QElapsedTimer typing;
                typing.start();
                (void)testsupport::waitUntil(
                    [&] { return !phone.isConnected() || typing.elapsed() >= typingMs; }, typingMs + 1000);
            }
            if (phone.isConnected()) {
                phone.sendJson(pairMessage(dispatch.pairingCode()));
                if (answerTo(phone).value("paired") == true) {
                    const double ms = double(since.nsecsElapsed()) / 1e6;
                    phone.sendJson({{"type", "unpair"}});
                    (void)phone.next(QStringLiteral("state"));
                    (void)phone.leave();
                    return ms;
                }
            }
        }
        testsupport::runEventLoopFor(int(std::max<qint64>(0, started + 2000 - since.elapsed())));
    }
    return -1;
}

// Case 8's stranger, on the main thread: each wrong code from a fresh address, the next once the
// last was answered (or its connection ended) and at least `gapMs` after it was sent.
class FreshAddressGuesser {
public:
    FreshAddressGuesser(DispatchModeService& dispatch, int firstAddress, int gapMs)
        : m_dispatch(dispatch), m_next(firstAddress), m_gapMs(gapMs) {}

    void tick() {
        if (m_phone && m_phone->isConnected() && !m_phone->hasUnread()) return;
        if (m_phone) {
            if (m_phone->hasUnread()) ++m_answered;
            (void)m_phone->leave();
            m_phone.reset();
        }
        if (m_sent.isValid() && m_sent.elapsed() < m_gapMs) return;
        m_phone =
            std::make_unique<TestPhone>(QString::fromLatin1(address(90 + m_next / 250, 1 + m_next % 250)));
        ++m_next;
        if (!m_phone->join(m_dispatch.port(), QStringLiteral("Guesser"))) {
            m_phone.reset();
            return;
        }
        m_phone->sendJson(pairMessage(wrongCodeFor(m_dispatch)));
        m_sent.start();
        ++m_codes;
    }
    [[nodiscard]] int codes() const { return m_codes; }
    [[nodiscard]] int answered() const { return m_answered; }

private:
    DispatchModeService& m_dispatch;
    int m_next;
    int m_gapMs;
    std::unique_ptr<TestPhone> m_phone;
    QElapsedTimer m_sent;
    int m_codes = 0;
    int m_answered = 0;
};

// Case 8's phone: a wrong code, then once that is answered the right one (on a new connection
// when the first ended), until paired or `limitMs` passed. The time from its first "pair".
double mistypingPhone(DispatchModeService& dispatch, const QString& source, qint64 limitMs,
                      const std::function<void()>& tick) {
    QElapsedTimer since;
    since.start();
    bool mistyped = false;
    while (since.elapsed() < limitMs) {
        TestPhone phone(source);
        if (!phone.join(dispatch.port(), QStringLiteral("Anna's phone"))) {
            testsupport::runEventLoopFor(2000);
            continue;
        }
        while (phone.isConnected() && since.elapsed() < limitMs) {
            phone.sendJson(pairMessage(mistyped ? dispatch.pairingCode() : wrongCodeFor(dispatch)));
            mistyped = true;
            while (phone.isConnected() && !phone.hasUnread() && since.elapsed() < limitMs) {
                tick();
                testsupport::runEventLoopFor(20);
            }
            if (!phone.hasUnread()) break;
            const QJsonObject answer = phone.inbox().constFirst();
            (void)phone.next(answer.value("type").toString(), 0);
            if (answer.value("paired") == true) {
                const double ms = double(since.nsecsElapsed()) / 1e6;
                phone.sendJson({{"type", "unpair"}});
                (void)phone.next(QStringLiteral("state"));
                (void)phone.leave();
                return ms;
            }
            // The student reads the answer and types the code again.
            QElapsedTimer typing;
            typing.start();
            while (typing.elapsed() < 2000) {
                tick();
                testsupport::runEventLoopFor(20);
            }
        }
    }
    return -1;
}

// Case f runs on a clock this many times as fast as the real one.
constexpr int fewAddressTimeScale = 20;

// While it lives, the app's monotonic clock (back-off, the bound on wrong codes, the stranger's
// and the phone's own rhythm) runs `scale` times as fast as the real one. The app's time limits on
// connections are real timers: limits() gives them divided by the scale. The pairing's own timer,
// which wakes the codes that wait when the next check is due, waits in real milliseconds too: a
// poke every 10 ms (0.2 s of the app's time) stands in for it (see poke()).
class ScaledClock {
public:
    explicit ScaledClock(int scale) : m_scale(scale) {
        m_real.start();
        common::Clock::setMonotonicForTesting(
            [this] { return m_base + m_real.nsecsElapsed() * m_scale / 1'000'000; });
    }
    ~ScaledClock() { common::Clock::setMonotonicForTesting({}); }
    ScaledClock(const ScaledClock&) = delete;
    ScaledClock& operator=(const ScaledClock&) = delete;

    [[nodiscard]] static qint64 now() { return common::Clock::monotonicMilliseconds(); }
    [[nodiscard]] double realSeconds() const { return double(m_real.elapsed()) / 1e3; }
    [[nodiscard]] Transport::Limits limits() const {
        Transport::Limits limits;
        limits.handshakeMs /= m_scale;
        limits.helloMs /= m_scale;
        limits.unpairedMs /= m_scale;
        return limits;
    }
    // What the pairing's timer does when the next check is due: the codes that wait are checked
    // as far as the bound allows (nothing happens while none is due).
    static void poke(DispatchModeService& dispatch) {
        for (DispatchPairing* pairing : dispatch.findChildren<DispatchPairing*>()) emit pairing->checksDue();
    }

private:
    QElapsedTimer m_real;
    qint64 m_base = 1'000'000'000;
    int m_scale;
};

// One address of case f's stranger. It keeps one wrong code waiting: sends it, and when the
// connection it waits on nears the app's 2 minutes after its hello, sends it again from a new
// connection (the new one takes its place in line); once it is answered and the address's
// back-off is over, it sends the next, up to `codesPerAddress` wrong codes answered. A code whose
// connection was closed before its answer is sent again on a new one.
class PatientGuesser {
public:
    static constexpr qint64 resendAfterMs = 100'000;  // before the app's 120 s

    explicit PatientGuesser(std::function<int()> connect, int codesPerAddress = 4)
        : m_connect(std::move(connect)), m_codesPerAddress(codesPerAddress) {}

    void tick(qint64 now, const QString& wrong) {
        // The connection its code left, once the app answered it there ("Too many wrong codes") or closed it.
        if (m_replaced && (m_replaced->hasUnread() || !m_replaced->isConnected())) m_replaced.reset();
        if (m_phone) {
            while (m_phone->hasUnread()) {
                const QJsonObject answer = m_phone->inbox().constFirst();
                (void)m_phone->next(answer.value("type").toString(), 0);
                m_waiting = false;
                if (answer.value("detail") == QLatin1String("Pairing code did not match.")) {
                    ++m_answered;
                    m_mayTryAt = now + DispatchPairing::backoffAfter(m_answered);
                } else {
                    m_mayTryAt = now + 1000;
                }
            }
            if (!m_phone->isConnected()) {
                m_phone.reset();
                if (m_waiting) ++m_lost;
                m_waiting = false;
            }
        }
        if (m_waiting) {
            if (now - m_helloAt >= resendAfterMs && !m_replaced) {
                std::unique_ptr<TestPhone> previous = std::move(m_phone);
                if (join(now)) {
                    m_phone->sendJson(pairMessage(m_code));
                    m_replaced = std::move(previous);
                    ++m_resent;
                } else {
                    m_phone = std::move(previous);
                }
            }
            return;
        }
        if (m_answered >= m_codesPerAddress || now < m_mayTryAt) return;
        if (!m_phone && !join(now)) return;
        m_code = wrong;
        m_phone->sendJson(pairMessage(m_code));
        m_waiting = true;
    }
    [[nodiscard]] int answered() const { return m_answered; }
    [[nodiscard]] int resent() const { return m_resent; }
    [[nodiscard]] int lost() const { return m_lost; }

private:
    bool join(qint64 now) {
        auto phone = std::make_unique<TestPhone>();
        const int fd = m_connect();
        if (fd < 0 || !phone->adopt(fd)) {
            m_mayTryAt = now + 1000;
            return false;
        }
        phone->sendJson({{"type", "hello"}, {"name", "Stranger"}});
        m_phone = std::move(phone);
        m_helloAt = now;
        return true;
    }

    std::function<int()> m_connect;
    int m_codesPerAddress;
    std::unique_ptr<TestPhone> m_phone;
    std::unique_ptr<TestPhone> m_replaced;
    QString m_code;
    qint64 m_helloAt = 0;
    qint64 m_mayTryAt = 0;
    bool m_waiting = false;
    int m_answered = 0;
    int m_resent = 0;
    int m_lost = 0;
};

// Case f's phone: sends the right code (after a wrong one, when it `mistypes`, and the right one
// once that is answered and a second has passed) and waits for the answer; when its connection is
// closed unanswered it tries again a second later. A code answered "did not match" that was meant
// to be right (a new code was drawn meanwhile) is typed again from the screen.
class WaitingPhone {
public:
    WaitingPhone(std::function<int()> connect, bool mistypes) : m_connect(std::move(connect)), m_mistypes(mistypes) {}

    // While its code waits, the phone app starts over every `everyMs` on a new connection, from
    // `other` and its first address by turns (its other address family, say), with the same code.
    void retryFrom(std::function<int()> other, qint64 everyMs) {
        m_other = std::move(other);
        m_retryEveryMs = everyMs;
    }

    // How long it waits to connect again once its connection is closed.
    void reconnectAfter(qint64 ms) { m_reconnectAfterMs = ms; }

    void tick(qint64 now, const DispatchModeService& dispatch) {
        if (m_pairedAt) return;
        if (!m_firstTryAt) m_firstTryAt = now;
        if (m_phone) {
            while (m_phone->hasUnread()) {
                const QJsonObject answer = m_phone->inbox().constFirst();
                (void)m_phone->next(answer.value("type").toString(), 0);
                m_pending = false;
                if (answer.value("type") == QLatin1String("state") && answer.value("paired") == true) {
                    m_pairedAt = now;
                    (void)m_phone->leave();
                    return;
                }
                if (answer.value("detail") == QLatin1String("Pairing code did not match.")) {
                    if (m_sentRight) ++m_redrawn;
                    m_sendAt = now + DispatchPairing::backoffAfter(1);
                } else {
                    m_sendAt = now + 1000;
                }
            }
            if (!m_phone->isConnected()) {
                if (m_pending) ++m_closedUnanswered;
                m_phone.reset();
                m_pending = false;
                m_sendAt = now + m_reconnectAfterMs;
            }
        }
        if (m_pending && m_other && m_phone && now - m_sentAt >= m_retryEveryMs) {
            (void)m_phone->leave();
            m_phone.reset();
            std::swap(m_connect, m_other);
            m_pending = false;
            m_sameCodeAgain = true;
            ++m_retries;
        }
        if (m_pending || now < m_sendAt) return;
        if (!m_phone) {
            ++m_tries;
            auto phone = std::make_unique<TestPhone>();
            const int fd = m_connect();
            if (fd < 0 || !phone->adopt(fd)) {
                m_sendAt = now + m_reconnectAfterMs;
                return;
            }
            phone->sendJson({{"type", "hello"}, {"name", "Anna's phone"}});
            m_phone = std::move(phone);
        }
        // Starting over, the phone app sends the code the student typed again, a wrong one too.
        if (!m_sameCodeAgain) {
            const bool wrong = m_mistypes && !m_mistyped;
            m_mistyped = m_mistyped || wrong;
            m_sentRight = !wrong;
            m_code = wrong ? wrongCodeFor(dispatch) : dispatch.pairingCode();
        }
        m_sameCodeAgain = false;
        m_phone->sendJson(pairMessage(m_code));
        m_pending = true;
        m_sentAt = now;
    }
    [[nodiscard]] int retries() const { return m_retries; }
    [[nodiscard]] std::optional<qint64> pairedAfter() const {
        return m_pairedAt ? std::optional(*m_pairedAt - *m_firstTryAt) : std::nullopt;
    }
    [[nodiscard]] int tries() const { return m_tries; }
    [[nodiscard]] int closedUnanswered() const { return m_closedUnanswered; }
    [[nodiscard]] int redrawn() const { return m_redrawn; }

private:
    std::function<int()> m_connect;
    std::function<int()> m_other;
    qint64 m_retryEveryMs = 0;
    qint64 m_reconnectAfterMs = 1000;
    qint64 m_sentAt = 0;
    int m_retries = 0;
    bool m_mistypes;
    bool m_sameCodeAgain = false;
    QString m_code;
    std::unique_ptr<TestPhone> m_phone;
    std::optional<qint64> m_firstTryAt;
    std::optional<qint64> m_pairedAt;
    qint64 m_sendAt = 0;
    bool m_pending = false;
    bool m_mistyped = false;
    bool m_sentRight = false;
    int m_tries = 0;
    int m_closedUnanswered = 0;
    int m_redrawn = 0;
};

// One run of case f on a fresh service: the stranger on 16 IPv4 addresses and `ipv6` IPv6
// addresses of one /64, the phone 15 s after its start. The app's seconds until the phone paired,
// from its first try, or -1 after 50 minutes of it.
double fewAddressRun(dispatchtest::FakeAdvertiser& advertiser, const QString& folder,
                     const dispatchtest::IsolatedNetwork& network, int ipv6, bool mistypes, int run) {
    const qint64 limitMs = 3000'000;
    ScaledClock clock(fewAddressTimeScale);
    auto fresh = makeService(advertiser, folder, clock.limits());
    const quint16 port = fresh->port();
    const QString firstCode = fresh->pairingCode();
    const auto from = [&network, port](const QString& host) {
        return [&network, port, host] { return network.connectFromInside(port, host); };
    };
    std::vector<std::unique_ptr<PatientGuesser>> stranger;
    for (int i = 1; i <= 16; ++i) stranger.push_back(std::make_unique<PatientGuesser>(from(network.ipv4Hosts()[i])));
    for (int i = 0; i < ipv6; ++i) stranger.push_back(std::make_unique<PatientGuesser>(from(network.ipv6Hosts()[i])));
    WaitingPhone phone(from(network.ipv4Hosts()[0]), mistypes);
    const qint64 start = clock.now();
    const double cpuBefore = bench::processCpuMs();
    while (!phone.pairedAfter() && clock.now() - start < limitMs) {
        const qint64 now = clock.now();
        const QString wrong = wrongCodeFor(*fresh);
        for (auto& guesser : stranger) guesser->tick(now, wrong);
        if (now - start >= 15'000) phone.tick(now, *fresh);
        ScaledClock::poke(*fresh);
        testsupport::runEventLoopFor(1);
    }
    const std::optional<qint64> pairedAfter = phone.pairedAfter();
    int codes = 0;
    int resent = 0;
    int lost = 0;
    for (auto& guesser : stranger) {
        codes += guesser->answered();
        resent += guesser->resent();
        lost += guesser->lost();
    }
    std::printf(
        "  run %d: %s %.0f s; %d tries, %d closed unanswered%s; the stranger's wrong codes answered %d, sent "
        "again %d, lost with their connection %d; %.0f s real, %.1f%% of a core\n",
        run + 1, pairedAfter ? "paired after" : "NOT paired in", double(pairedAfter.value_or(limitMs)) / 1e3,
        phone.tries(), phone.closedUnanswered(),
        fresh->pairingCode() != firstCode ? ", a new code was drawn meanwhile" : "", codes, resent, lost,
        clock.realSeconds(), (bench::processCpuMs() - cpuBefore) / (clock.realSeconds() * 10));
    stranger.clear();
    return pairedAfter ? double(*pairedAfter) : -1;
}

// Case g's strangers, all on one computer (one link-layer address) beside the phone's own.
struct OneComputerStranger {
    const char* name;
    int ipv6;     // addresses of the phone's /64, each keeping a wrong code waiting
    int ipv4;     // IPv4 addresses of the subnet, each keeping a wrong code waiting
    int oneOff;   // IPv4 addresses that each send one wrong code, early on
    int filling;  // addresses of the /64 that fill its places with bare connections before each check
    bool phoneOnIPv6;
};

// Opens `count` bare TCP connections, round the addresses of `connect`, shortly before each check
// the app announces; closes them a second later.
class PlaceFiller {
public:
    static constexpr qint64 aheadMs = 500;

    PlaceFiller(std::vector<std::function<int()>> connect, int count) : m_connect(std::move(connect)), m_count(count) {}

    void tick(qint64 now, const DispatchModeService& dispatch) {
        // The next check on the app's clock, from the wall-clock time the panel shows.
        if (const auto resume = dispatch.checksResumeAt(); resume && resume != m_shown) {
            m_shown = resume;
            m_checkAt = now + common::Clock::now().msecsTo(*resume);
        }
        if (now >= m_closeAt) {
            for (const int fd : m_open) ::close(fd);
            m_open.clear();
        }
        if (m_connect.empty() || !m_checkAt || now < *m_checkAt - aheadMs || m_filledFor == *m_checkAt) return;
        m_filledFor = *m_checkAt;
        for (int i = 0; i < m_count; ++i) {
            const int fd = m_connect[size_t(i) % m_connect.size()]();
            if (fd >= 0) m_open.push_back(fd);
        }
        m_closeAt = now + 1000;
        ++m_fills;
    }
    ~PlaceFiller() {
        for (const int fd : m_open) ::close(fd);
    }
    [[nodiscard]] int fills() const { return m_fills; }

private:
    std::vector<std::function<int()>> m_connect;
    int m_count;
    std::optional<QDateTime> m_shown;
    std::optional<qint64> m_checkAt;
    qint64 m_filledFor = -1;
    qint64 m_closeAt = 0;
    std::vector<int> m_open;
    int m_fills = 0;
};

// Case l's stranger beside its codes that wait: a "pair" with a wrong code every `everyMs` from
// its spare addresses by turns, each connection closed once the app has taken the code (answered
// it, or one more code waits). Its places in line are kept with nobody there, and one of them
// comes from another address of the phone's link-layer address whenever the phone starts over.
class PlaceTaker {
public:
    PlaceTaker(std::vector<std::function<int()>> connect = {}, qint64 everyMs = 500)
        : m_connect(std::move(connect)), m_everyMs(everyMs) {}

    void tick(qint64 now, const DispatchModeService& dispatch) {
        if (m_phone) {
            if (m_phone->hasUnread() &&
                m_phone->inbox().constFirst().value("detail") == QLatin1String("Pairing code did not match."))
                ++m_answered;
            if (m_phone->hasUnread() || !m_phone->isConnected() ||
                dispatch.waitingCodeCount() > m_waitingBefore || now - m_sentAt >= m_everyMs)
                m_phone.reset();
        }
        if (m_connect.empty() || now < m_nextAt) return;
        m_nextAt = now + m_everyMs;
        m_phone.reset();
        auto phone = std::make_unique<TestPhone>();
        const int fd = m_connect[m_next++ % m_connect.size()]();
        if (fd < 0 || !phone->adopt(fd)) {
            ++m_failed;
            return;
        }
        phone->sendJson({{"type", "hello"}, {"name", "Stranger"}});
        phone->sendJson(pairMessage(strangersOwnCodeFor(dispatch)));
        // Nothing of it is read before the next turn of the event loop.
        m_waitingBefore = dispatch.waitingCodeCount();
        m_phone = std::move(phone);
        m_sentAt = now;
        ++m_sent;
    }
    [[nodiscard]] int sent() const { return m_sent; }
    [[nodiscard]] int answered() const { return m_answered; }
    [[nodiscard]] int failed() const { return m_failed; }

private:
    std::vector<std::function<int()>> m_connect;
    qint64 m_everyMs;
    size_t m_next = 0;
    qint64 m_nextAt = 0;
    qint64 m_sentAt = 0;
    int m_waitingBefore = 0;
    std::unique_ptr<TestPhone> m_phone;
    int m_sent = 0;
    int m_answered = 0;
    int m_failed = 0;
};

// Moves the stranger, the filler, the taker and, a minute in (once the stranger's codes wait), the
// phone on the app's clock until the phone paired or `limitMs` of its tries went by; the app's
// milliseconds until it paired, from its first try. The stranger sends the phone's wrong code too
// unless `ownCode`.
std::optional<qint64> runUntilPaired(ScaledClock& clock, DispatchModeService& dispatch,
                                     std::vector<std::unique_ptr<PatientGuesser>>& stranger,
                                     PlaceFiller& filler, WaitingPhone& phone, qint64 limitMs,
                                     PlaceTaker* taker = nullptr, bool ownCode = false,
                                     qint64 phoneAfterMs = 60'000) {
    const qint64 start = clock.now();
    while (!phone.pairedAfter() && clock.now() - start < limitMs + phoneAfterMs) {
        const qint64 now = clock.now();
        const QString wrong = ownCode ? strangersOwnCodeFor(dispatch) : wrongCodeFor(dispatch);
        for (auto& guesser : stranger) guesser->tick(now, wrong);
        filler.tick(now, dispatch);
        if (taker) taker->tick(now, dispatch);
        if (now - start >= phoneAfterMs) phone.tick(now, dispatch);
        ScaledClock::poke(dispatch);
        testsupport::runEventLoopFor(1);
    }
    return phone.pairedAfter();
}

// One run of case g on a fresh service, the phone a minute after the stranger's start, once its
// codes wait: the app's
// milliseconds until the phone paired, from its first try, or -1 after 30 minutes of it.
double oneComputerRun(dispatchtest::FakeAdvertiser& advertiser, const QString& folder,
                      const dispatchtest::IsolatedNetwork& network, const OneComputerStranger& c, bool mistypes,
                      int run) {
    const qint64 limitMs = 1800'000;
    ScaledClock clock(fewAddressTimeScale);
    auto fresh = makeService(advertiser, folder, clock.limits());
    const quint16 port = fresh->port();
    const auto from = [&network, port](const QString& host) {
        return std::function<int()>([&network, port, host] { return network.connectFromInside(port, host); });
    };
    // Codes kept waiting as long as the run lasts: the bound stays spent.
    const int codes = 1000;
    std::vector<std::unique_ptr<PatientGuesser>> stranger;
    for (int i = 1; i <= c.ipv6; ++i) stranger.push_back(std::make_unique<PatientGuesser>(from(network.ipv6Hosts()[i]), codes));
    for (int i = 1; i <= c.ipv4; ++i) stranger.push_back(std::make_unique<PatientGuesser>(from(network.ipv4Hosts()[i]), codes));
    for (int i = 0; i < c.oneOff; ++i) {
        stranger.push_back(std::make_unique<PatientGuesser>(from(network.ipv4Hosts()[c.ipv4 + 1 + i]), 1));
    }
    std::vector<std::function<int()>> fillFrom;
    for (int i = 1; i <= c.filling; ++i) fillFrom.push_back(from(network.ipv6Hosts()[i]));
    PlaceFiller filler(fillFrom, Transport::maxUntrustedPerGroup);
    WaitingPhone phone(from(c.phoneOnIPv6 ? network.ipv6Hosts()[0] : network.ipv4Hosts()[0]), mistypes);
    const std::optional<qint64> pairedAfter = runUntilPaired(clock, *fresh, stranger, filler, phone, limitMs);
    int answered = 0;
    for (auto& guesser : stranger) answered += guesser->answered();
    std::printf("  run %d: %s %.0f s; %d tries, %d closed unanswered, %d new codes typed; the stranger's wrong codes "
                "answered %d, places filled %d times; %.0f s real\n",
                run + 1, pairedAfter ? "paired after" : "NOT paired in", double(pairedAfter.value_or(limitMs)) / 1e3,
                phone.tries(), phone.closedUnanswered(), phone.redrawn(), answered, filler.fills(),
                clock.realSeconds());
    stranger.clear();
    return pairedAfter ? double(*pairedAfter) : -1;
}

// Cases h to n: strangers on `guessers` (each keeping wrong codes waiting as long as the run
// lasts), `fillers` filling the places of their group 0.5 s before each check, `takers` sending
// a "pair" every 0.5 s by turns, against `phone` a minute after the stranger's start, once its
// codes wait. Addresses of 127.0.0.0/8 connect over loopback, the others from the network's
// computers. The app's milliseconds until the phone paired, from its first try, or -1 after 30
// minutes of it.
struct LinkRun {
    QStringList guessers;
    QStringList fillers;
    QString phone;
    QString phoneRetry;  // when given: the phone starts over from it every 30 s, and back
    QStringList takers{};
    // When the phone comes: a minute in, its tries fall on the checks' 20 s beat.
    qint64 phoneAfterMs = 60'000;
};

double linkRun(dispatchtest::FakeAdvertiser& advertiser, const QString& folder,
               const dispatchtest::IsolatedNetwork& network, const LinkRun& c, bool mistypes, int run) {
    const qint64 limitMs = 1800'000;
    ScaledClock clock(fewAddressTimeScale);
    auto fresh = makeService(advertiser, folder, clock.limits());
    const quint16 port = fresh->port();
    const auto from = [&network, port](const QString& host) {
        if (host.startsWith(QLatin1String("127.")))
            return std::function<int()>(
                [port, host] { return dispatchtest::connectFrom(host.toLatin1(), port, 0); });
        return std::function<int()>([&network, port, host] { return network.connectFromInside(port, host); });
    };
    std::vector<std::unique_ptr<PatientGuesser>> stranger;
    for (const QString& host : c.guessers) stranger.push_back(std::make_unique<PatientGuesser>(from(host), 1000));
    std::vector<std::function<int()>> fillFrom;
    for (const QString& host : c.fillers) fillFrom.push_back(from(host));
    PlaceFiller filler(fillFrom, Transport::maxUntrustedPerGroup);
    std::vector<std::function<int()>> takeFrom;
    for (const QString& host : c.takers) takeFrom.push_back(from(host));
    PlaceTaker taker(takeFrom, 500);
    WaitingPhone phone(from(c.phone), mistypes);
    if (!c.phoneRetry.isEmpty()) phone.retryFrom(from(c.phoneRetry), 30'000);
    // Beside a taker, the stranger's codes are its own: it cannot read the phone's.
    const std::optional<qint64> pairedAfter = runUntilPaired(clock, *fresh, stranger, filler, phone, limitMs,
                                                             &taker, !c.takers.isEmpty(), c.phoneAfterMs);
    int answered = 0;
    int lost = 0;
    for (auto& guesser : stranger) {
        answered += guesser->answered();
        lost += guesser->lost();
    }
    std::printf(
        "  run %d: %s %.1f s; %d tries, %d closed unanswered, %d started over, %d new codes typed; the "
        "stranger's wrong codes answered %d, lost with their connection %d, places filled %d times",
        run + 1, pairedAfter ? "paired after" : "NOT paired in", double(pairedAfter.value_or(limitMs)) / 1e3,
        phone.tries(), phone.closedUnanswered(), phone.retries(), phone.redrawn(), answered, lost,
        filler.fills());
    if (!c.takers.isEmpty())
        std::printf(", \"pair\" from spare addresses %d (%d answered wrong, %d not connected)", taker.sent(),
                    taker.answered(), taker.failed());
    std::printf("; %.0f s real\n", clock.realSeconds());
    stranger.clear();
    return pairedAfter ? double(*pairedAfter) : -1;
}

// Case p's stranger: bare TCP connections from `hosts` by turns on a thread of its own,
// `perSecond` of them a second, each held until its host's next one.
class BareFlood {
public:
    BareFlood(std::function<int(const QString&)> connect, QStringList hosts, int perSecond)
        : m_connect(std::move(connect)), m_hosts(std::move(hosts)), m_thread([this, perSecond] { run(perSecond); }) {}
    ~BareFlood() {
        m_stop = true;
        m_thread.join();
    }
    BareFlood(const BareFlood&) = delete;
    BareFlood& operator=(const BareFlood&) = delete;

    [[nodiscard]] int connects() const { return m_connects; }

private:
    void run(int perSecond) {
        using Clock = std::chrono::steady_clock;
        std::vector<int> held(size_t(m_hosts.size()), -1);
        auto due = Clock::now();
        for (size_t next = 0; !m_stop; next = (next + 1) % held.size()) {
            std::this_thread::sleep_until(due);
            due += std::chrono::microseconds(1'000'000 / perSecond);
            if (held[next] >= 0) ::close(held[next]);
            held[next] = m_connect(m_hosts[qsizetype(next)]);
            if (held[next] >= 0) ++m_connects;
        }
        for (const int fd : held) {
            if (fd >= 0) ::close(fd);
        }
    }

    std::function<int(const QString&)> m_connect;
    QStringList m_hosts;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_connects = 0;
    std::thread m_thread;
};

// Cases p and r: bare connections from `hosts`, `perSecond` of them a second.
struct FloodOf {
    QStringList hosts;
    int perSecond = 0;
};

// Cases p and r: `runs` pairings in a row of a phone from `phone` while `floods` go on; each
// from the phone's first try, or not within `limitMs`.
void pairingsThroughFloods(dispatchtest::FakeAdvertiser& advertiser, const QString& folder,
                           const dispatchtest::IsolatedNetwork& network, const QString& phoneHost,
                           const std::vector<FloodOf>& floods, int runs, qint64 limitMs = 300'000,
                           qint64 reconnectAfterMs = 1000) {
    auto fresh = makeService(advertiser, folder);
    const quint16 port = fresh->port();
    std::vector<std::unique_ptr<BareFlood>> flooding;
    for (const FloodOf& flood : floods) {
        flooding.push_back(std::make_unique<BareFlood>(
            [&network, port](const QString& host) { return network.connectFromInside(port, host, 1000); },
            flood.hosts, flood.perSecond));
    }
    const auto connects = [&flooding] {
        int all = 0;
        for (const auto& flood : flooding) all += flood->connects();
        return all;
    };
    // The floods have spent what their groups may open at once and filled their lines.
    testsupport::runEventLoopFor(15'000);
    Pairings pairings;
    for (int run = 0; run < runs; ++run) {
        ++pairings.runs;
        WaitingPhone phone([&network, port, phoneHost] { return network.connectFromInside(port, phoneHost); }, false);
        phone.reconnectAfter(reconnectAfterMs);
        const int connectsBefore = connects();
        QElapsedTimer since;
        since.start();
        while (!phone.pairedAfter() && since.elapsed() < limitMs) {
            phone.tick(common::Clock::monotonicMilliseconds(), *fresh);
            testsupport::runEventLoopFor(5);
        }
        const std::optional<qint64> pairedAfter = phone.pairedAfter();
        std::printf("  run %d: %s %.1f s; %d tries, %d closed unanswered; the strangers connected %d times "
                    "meanwhile (%.0f a second)\n",
                    run + 1, pairedAfter ? "paired after" : "NOT paired in",
                    double(pairedAfter.value_or(limitMs)) / 1e3, phone.tries(), phone.closedUnanswered(),
                    connects() - connectsBefore, (connects() - connectsBefore) * 1e3 / std::max<qint64>(1, since.elapsed()));
        if (pairedAfter) pairings.times.push_back(double(*pairedAfter));
        // The phone has left; it comes back a few seconds later for the next pairing.
        testsupport::runEventLoopFor(3000);
    }
    pairings.print("");
}

// Case r: the main thread's share of a core while `flood` goes on, measured over `seconds` once
// its line has filled.
void mainThreadShareBeside(dispatchtest::FakeAdvertiser& advertiser, const QString& folder,
                           const dispatchtest::IsolatedNetwork& network, const FloodOf& flood, int seconds) {
    auto fresh = makeService(advertiser, folder);
    const quint16 port = fresh->port();
    BareFlood flooding([&network, port](const QString& host) { return network.connectFromInside(port, host, 1000); },
                       flood.hosts, flood.perSecond);
    testsupport::runEventLoopFor(15'000);
    const int connectsBefore = flooding.connects();
    const double cpuBefore = threadCpuMs();
    QElapsedTimer since;
    since.start();
    testsupport::runEventLoopFor(seconds * 1000);
    const double elapsedMs = double(since.elapsed());
    std::printf("   %lld addresses, %.0f connections a second: the main thread %.0f%% of a core\n",
                qlonglong(flood.hosts.size()), (flooding.connects() - connectsBefore) * 1e3 / elapsedMs,
                (threadCpuMs() - cpuBefore) * 100 / elapsedMs);
}

// Case o: the milliseconds one check takes that passes `kept` places nobody came back for, each
// from a computer of its own, before the code that waits after them, on a clock the case moves.
double checkPastKeptPlaces(int kept) {
    qint64 now = 1'000'000'000;
    common::Clock::setMonotonicForTesting([&now] { return now; });
    double ms = -1;
    {
        DispatchPairing pairing;
        const QString wrong = pairing.code() == QLatin1String("111111") ? QStringLiteral("222222")
                                                                        : QStringLiteral("111111");
        const auto request = [](DispatchPairing::PeerId peer, const QByteArray& source, const QString& code) {
            return DispatchPairing::Request{peer, source, code, source};
        };
        // The bound is spent, so every later code waits.
        for (int i = 0; i < DispatchPairing::checkBurst; ++i)
            (void)pairing.judge(request(DispatchPairing::PeerId(1 + i), "4:spent" + QByteArray::number(i), wrong),
                                std::nullopt);
        for (int i = 0; i < kept; ++i) {
            const auto peer = DispatchPairing::PeerId(100 + i);
            (void)pairing.judge(request(peer, "4:gone" + QByteArray::number(i), wrong), std::nullopt);
            pairing.forget(peer);
        }
        const auto phone = DispatchPairing::PeerId(100 + kept);
        (void)pairing.judge(request(phone, "4:phone", pairing.code()), std::nullopt);
        now += DispatchPairing::checkIntervalMs;
        const double before = threadCpuMs();
        const QList<DispatchPairing::Decision> decisions = pairing.checkWaiting(std::nullopt);
        ms = threadCpuMs() - before;
        if (decisions.size() != 1 || decisions[0].peer != phone ||
            decisions[0].judgement.verdict != DispatchPairing::Verdict::paired) {
            std::fprintf(stderr, "the check past %d kept places did not pair the phone\n", kept);
            std::exit(1);
        }
    }
    common::Clock::setMonotonicForTesting({});
    return ms;
}

// Case q: a gate with the transport's figures in which `waiting` addresses of one computer hold
// places, each having tried again within half its hold; `now` is where its clock stands.
struct FilledGate {
    explicit FilledGate(int waiting) : gate(limits()) {
        flood.reserve(size_t(waiting));
        for (int i = 0; i < waiting; ++i) flood.push_back("4:flood" + QByteArray::number(i));
        // Tries a millisecond: the whole line within half the hold, and at least the 1,500 a
        // second of a busy flood.
        perMs = std::max(1.5, double(waiting) * 2 / Transport::Limits{}.groupTurnHoldMs);
        for (int round = 0; round < 2; ++round) {
            for (const QByteArray& address : flood) {
                (void)gate.admit(address, "l2:flood", now);
                tick();
            }
        }
    }
    static platform::DispatchConnectionGate::Limits limits() {
        const Transport::Limits l;
        return {l.sourceConnectIntervalMs, l.sourceConnectBurst, l.groupConnectIntervalMs, l.groupConnectBurst,
                l.groupTurnHoldMs};
    }
    void tick() {
        tries += 1;
        while (tries >= perMs) {
            tries -= perMs;
            ++now;
        }
    }

    platform::DispatchConnectionGate gate;
    std::vector<QByteArray> flood;
    double perMs = 1.5;
    double tries = 0;
    qint64 now = 1'000'000;
};

// Case q: the microseconds of CPU one accept spends at the gate while `waiting` addresses of one
// computer hold places and keep trying; with `fresh`, the measured tries come from addresses never
// seen instead, of that computer or (`elsewhere`) of another one, few enough that no place lapses
// meanwhile.
double gateAcceptMicroseconds(int waiting, bool fresh, bool elsewhere) {
    FilledGate filled(waiting);
    const int measured = fresh ? 4000 : std::max(20'000, waiting * 2);
    std::vector<QByteArray> newcomers;
    if (fresh) {
        for (int i = 0; i < measured; ++i) newcomers.push_back("4:new" + QByteArray::number(i));
    }
    const QByteArray newcomersGroup = elsewhere ? "if:tun0" : "l2:flood";
    size_t next = 0;
    const double before = threadCpuMs();
    for (int i = 0; i < measured; ++i) {
        if (fresh) {
            (void)filled.gate.admit(newcomers[size_t(i)], newcomersGroup, filled.now);
        } else {
            (void)filled.gate.admit(filled.flood[next], "l2:flood", filled.now);
            next = (next + 1) % filled.flood.size();
        }
        filled.tick();
    }
    return (threadCpuMs() - before) * 1e3 / measured;
}

// Case q: a full line whose every place lapsed at once (the computer stopped), then accepts of
// fresh addresses of another computer, each followed by a piece of forgetRest as the transport's
// timer takes it: the microseconds of CPU of the worst single accept, of the worst piece, and of
// all the forgetting together; and how many pieces the rest took.
struct LapseFigures {
    double firstAcceptUs = 0;
    double worstAcceptUs = 0;
    double worstPieceUs = 0;
    double totalMs = 0;
    int pieces = 0;
};

LapseFigures gateAfterAFullLineLapsed() {
    FilledGate filled(platform::DispatchConnectionGate::maxWaiting);
    filled.now += Transport::Limits{}.groupTurnHoldMs + Transport::Limits{}.sourceConnectIntervalMs *
                                                            Transport::Limits{}.sourceConnectBurst;
    LapseFigures figures;
    const double start = threadCpuMs();
    for (int i = 0; filled.gate.hasLapsed(filled.now); ++i) {
        const double before = threadCpuMs();
        (void)filled.gate.admit("4:after" + QByteArray::number(i), "if:tun0", filled.now);
        const double accept = (threadCpuMs() - before) * 1e3;
        if (i == 0) figures.firstAcceptUs = accept;
        figures.worstAcceptUs = std::max(figures.worstAcceptUs, accept);
        const double piece = threadCpuMs();
        (void)filled.gate.forgetRest(filled.now);
        figures.worstPieceUs = std::max(figures.worstPieceUs, (threadCpuMs() - piece) * 1e3);
        ++figures.pieces;
    }
    figures.totalMs = threadCpuMs() - start;
    return figures;
}

// Case q: the heap a gate takes with `waiting` addresses in its line, in bytes.
double gateBytes(int waiting) {
    const size_t before = mallinfo2().uordblks;
    FilledGate filled(waiting);
    // The addresses' text counts: in the app the gate's copies are all that keep it.
    return double(mallinfo2().uordblks - before - filled.flood.capacity() * sizeof(QByteArray));
}

// Case k: the microseconds of CPU one look-up of `peer`'s link-layer address takes.
double lookupMicroseconds(platform::NeighbourTable& table, const QHostAddress& peer, bool& found) {
    const int lookups = 2000;
    const double before = threadCpuMs();
    for (int i = 0; i < lookups; ++i) found = table.firstHopOf(peer).has_value();
    return (threadCpuMs() - before) * 1e3 / lookups;
}

}  // namespace

// Case t: what the service's log says, with the seconds since `start`.
std::atomic<int> neighbourLines{0};
QElapsedTimer* logClock = nullptr;

void printLog(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("neighbour table"))) ++neighbourLines;
    std::printf("   [%6.1f s] %s: %s\n", logClock ? double(logClock->elapsed()) / 1000 : 0.0, context.category,
                qPrintable(text));
}

// Case t: a stranger computer that makes bare connections from `addresses` IPv6 addresses of the
// link's /64, each again every `everyMs`, for `floodMs`; a phone on a computer of its own, never
// seen before, tries once in the middle of it and once after the panel's sentence went.
void fillTheNeighbourTable(dispatchtest::FakeAdvertiser& advertiser, const QString& folder) {
    const int addresses = 1300;
    const int everyMs = 3000;
    const int floodMs = 15'000;
    const dispatchtest::IsolatedNetwork network(addresses + 1);
    if (!network.ready()) {
        std::printf("   skipped: %s\n", qPrintable(network.error()));
        return;
    }
    const auto service = makeService(advertiser, folder);
    const quint16 port = service->port();
    const QString phone = network.ipv6Hosts()[0];
    QElapsedTimer clock;
    clock.start();
    logClock = &clock;
    const QtMessageHandler previous = qInstallMessageHandler(printLog);
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::atomic<int> failed{0};
    // Enough threads that connections the computer never answers (100 ms each) keep the pace.
    const int threads = 48;
    std::vector<std::thread> flood;
    for (int t = 0; t < threads; ++t) {
        flood.emplace_back([&, t] {
            for (qint64 round = 0; !stop; ++round) {
                for (int i = 1 + t; i <= addresses && !stop; i += threads) {
                    const qint64 due = round * everyMs + qint64(i) * everyMs / addresses;
                    while (!stop && clock.elapsed() < due) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    const int fd = network.connectFromInside(port, network.ipv6Hosts()[i], 100);
                    ++(fd >= 0 ? made : failed);
                    if (fd >= 0) ::close(fd);
                }
            }
        });
    }
    // The phone's try, from a thread of its own, as the event loop must go on meanwhile.
    const auto phoneTries = [&](const char* when) {
        std::atomic<int> result{-2};
        std::thread attempt([&] { result = network.connectFromInside(port, phone, 5000); });
        (void)testsupport::waitUntil([&] { return result != -2; }, 20'000);
        attempt.join();
        std::printf("   [%6.1f s] the phone's TCP connection %s: %s\n", double(clock.elapsed()) / 1000, when,
                    result >= 0 ? "made" : "not made within 5 s");
        if (result >= 0) ::close(result);
    };
    std::optional<qint64> shownAt;
    const auto watch = [&](qint64 untilMs) {
        while (clock.elapsed() < untilMs) {
            testsupport::runEventLoopFor(50);
            if (!shownAt && service->neighbourTableFull()) shownAt = clock.elapsed();
        }
    };
    watch(floodMs / 2);
    phoneTries("during the flood");
    watch(floodMs);
    stop = true;
    for (std::thread& thread : flood) thread.join();
    const qint64 floodEnded = clock.elapsed();
    std::printf("   [%6.1f s] the flood stopped: %d connections made, %d not\n", double(floodEnded) / 1000,
                made.load(), failed.load());
    (void)testsupport::waitUntil([&] { return !service->neighbourTableFull(); }, 120'000);
    const qint64 goneAt = clock.elapsed();
    phoneTries("after the sentence went");
    qInstallMessageHandler(previous);
    logClock = nullptr;
    std::printf("   the panel's sentence: %s%s, gone %.1f s after the flood stopped; log lines naming the "
                "neighbour table: %d\n",
                shownAt ? "shown at " : "never shown", shownAt ? qPrintable(QString::number(*shownAt / 1000.0, 'f', 1) + " s") : "",
                double(goneAt - floodEnded) / 1000, neighbourLines.load());
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--flood") == 0)
        return floodEveryPlace(quint16(std::atoi(argv[2])), std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "--handshakes") == 0)
        return handshakeClients(quint16(std::atoi(argv[2])), std::atoi(argv[3]));
    if (argc == 6 && std::strcmp(argv[1], "--addresses") == 0)
        return addressStrangers(quint16(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]),
                                std::strcmp(argv[5], "hold") == 0);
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
    // Only by hand, by name: it fills the whole machine's neighbour table for a while. Before the
    // other cases' service starts, so that only its own service watches the table.
    if (argc > 3 && std::strchr(argv[3], 't') != nullptr) {
        std::printf(
            "t. a stranger computer makes bare connections from 1,300 IPv6 addresses of the link's /64, each "
            "again every 3 s, for 15 s (in network namespaces; skipped without root; run under "
            "tests/support/with-own-network, briefly: the neighbour table is the whole machine's)\n");
        fillTheNeighbourTable(advertiser, home.path() + QStringLiteral("/dispatch-t"));
    }
    DispatchModeService::Collaborators c;
    c.advertiser = &advertiser;
    c.neighbours = &platform::Services::instance().neighbourTable();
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
            "(goal: one check per code that came before the phone's, within its connection's 2 minutes)\n");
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

    if (wanted('6')) {
        std::printf("6. TLS handshakes a second, every limit on them lifted\n");
        Transport::Limits unlimited;
        unlimited.handshakeIntervalMs = 0;
        unlimited.handshakesPerTurn = 1000;
        unlimited.sourceConnectBurst = 1'000'000;
        unlimited.groupConnectBurst = 1'000'000;
        unlimited.maxUntrusted = 1000;
        Transport transport(home.path() + QStringLiteral("/dispatch"), unlimited);
        if (!transport.listen()) return 1;
        for (const int threads : {4, 16}) {
            ChildStrangers clients({QStringLiteral("--handshakes"), QString::number(transport.port()),
                                    QString::number(threads)});
            testsupport::runEventLoopFor(1000);  // the clients are under way
            const double cpuBefore = bench::processCpuMs();
            QElapsedTimer timer;
            timer.start();
            testsupport::runEventLoopFor(5000);
            const double seconds = double(timer.elapsed()) / 1e3;
            const double cpu = bench::processCpuMs() - cpuBefore;
            const int handshakes = clients.stop();
            std::printf(
                "   %2d clients: %.0f handshakes a second (counting the first second), %.0f%% of a core, "
                "%.2f ms of CPU each\n",
                threads, double(handshakes) / (seconds + 1), cpu / (seconds * 10),
                cpu * (seconds + 1) / seconds / std::max(1, handshakes));
        }
    }

    const auto scenario = [&](char which, const char* title,
                              const std::function<double(DispatchModeService&, int)>& run) {
        if (!wanted(which)) return;
        std::printf("%s\n", title);
        Pairings pairings;
        for (int i = 0; i < runs; ++i) {
            auto fresh = makeService(advertiser, home.path() + QStringLiteral("/dispatch"));
            ++pairings.runs;
            const double ms = run(*fresh, i);
            if (ms >= 0) pairings.times.push_back(ms);
        }
        pairings.print("");
    };

    // Cases 7 and 9: strangers from the child process, then a phone that had tried before and
    // now tries every 2 s, typing its code for `typingMs` each time.
    const auto amongStrangers = [&](DispatchModeService& fresh, int run, const QStringList& strangersDo,
                                    int phoneGroup, int settleMs, int typingMs) {
        QStringList arguments{QStringLiteral("--addresses"), QString::number(fresh.port())};
        ChildStrangers strangers(arguments + strangersDo);
        const QString source = QString::fromLatin1(address(phoneGroup, 1 + run));
        triedBefore(fresh, source);
        testsupport::runEventLoopFor(settleMs);
        int tries = 0;
        const double ms = retryingPhone(fresh, source, typingMs, 120'000, tries);
        std::printf("  run %d: %s %.1f s, %d tries; the strangers made %d handshakes\n", run + 1,
                    ms >= 0 ? "paired after" : "NOT paired in", ms >= 0 ? ms / 1e3 : 120.0, tries,
                    strangers.stop());
        return ms;
    };

    scenario('7', "7. a retrying phone while 400 IPv4 addresses connect every 8 s each",
             [&](DispatchModeService& fresh, int run) {
                 return amongStrangers(
                     fresh, run, {QStringLiteral("400"), QStringLiteral("8000"), QStringLiteral("visit")}, 23,
                     0, 0);
             });

    scenario('8', "8. a phone that mistyped once while a stranger sends each wrong code from a fresh address",
             [&](DispatchModeService& fresh, int run) {
                 // The bound is spent first, by thirty addresses at once.
                 std::vector<std::unique_ptr<TestPhone>> spenders;
                 for (int i = 0; i < DispatchPairing::checkBurst; ++i) {
                     spenders.push_back(std::make_unique<TestPhone>(QString::fromLatin1(address(24, 1 + i))));
                     if (spenders.back()->join(fresh.port(), QStringLiteral("Guesser")))
                         spenders.back()->sendJson(pairMessage(wrongCodeFor(fresh)));
                 }
                 (void)testsupport::waitUntil([&] { return fresh.checksResumeAt().has_value(); });
                 spenders.clear();
                 FreshAddressGuesser guesser(fresh, 1000 * run, 12'000);
                 QElapsedTimer lead;
                 lead.start();
                 while (lead.elapsed() < 45'000) {
                     guesser.tick();
                     testsupport::runEventLoopFor(20);
                 }
                 const double ms = mistypingPhone(fresh, QString::fromLatin1(address(25, 1 + run)), 240'000,
                                                  [&] { guesser.tick(); });
                 std::printf("  run %d: %s %.1f s; the stranger sent %d codes, %d answered\n", run + 1,
                             ms >= 0 ? "paired after" : "NOT paired in", ms >= 0 ? ms / 1e3 : 240.0,
                             guesser.codes(), guesser.answered());
                 return ms;
             });

    scenario('9',
             "9. a phone that retried and waits 3 s before \"pair\" while 200 IPv4 addresses hold places",
             [&](DispatchModeService& fresh, int run) {
                 // Every place is taken before the phone comes.
                 return amongStrangers(
                     fresh, run, {QStringLiteral("200"), QStringLiteral("10000"), QStringLiteral("hold")}, 26,
                     3000, 3000);
             });

    if (wanted('f')) {
        std::printf(
            "f. a stranger of few addresses, each keeping one wrong code waiting (up to four an address), "
            "against a phone that waits; the app's time, its clock %d times as fast as the real one "
            "(goal: within 150 s)\n",
            fewAddressTimeScale);
        const dispatchtest::IsolatedNetwork network(16, 17);
        if (!network.ready()) {
            std::printf("   skipped: no network namespace: %s\n", qPrintable(network.error()));
        } else {
            for (const int ipv6 : {0, 16}) {
                measureBothPhones(ipv6 ? "16 IPv4 and 16 IPv6 /64 addresses" : "16 IPv4 addresses", runs,
                                  [&](bool mistypes, int run) {
                                      return fewAddressRun(advertiser, home.path() + QStringLiteral("/dispatch"),
                                                           network, ipv6, mistypes, run);
                                  });
            }
        }
    }
    if (wanted('g')) {
        std::printf(
            "g. a stranger on one computer (a link-layer address of its own), each address keeping wrong codes "
            "waiting, against a phone on a computer of its own that waits; the app's time, its clock %d times as "
            "fast (goal: within 40 s; mistyped once: within 90 s)\n",
            fewAddressTimeScale);
        const dispatchtest::IsolatedNetwork network(65, 81);
        if (!network.ready()) {
            std::printf("   skipped: no network namespace: %s\n", qPrintable(network.error()));
        } else {
            const OneComputerStranger strangers[] = {
                {"16 addresses of the phone's /64", 16, 0, 0, 0, true},
                {"64 addresses of the phone's /64", 64, 0, 0, 0, true},
                {"6 addresses of the phone's /64 filling its 8 places 0.5 s before each check", 6, 0, 0, 6, true},
                {"80 IPv4 addresses", 0, 80, 0, 0, false},
                {"16 IPv4 addresses and one wrong code from each of 15 more", 0, 16, 15, 0, false},
            };
            for (const OneComputerStranger& stranger : strangers) {
                measureBothPhones(stranger.name, runs, [&](bool mistypes, int run) {
                    return oneComputerRun(advertiser, home.path() + QStringLiteral("/dispatch"), network, stranger,
                                          mistypes, run);
                });
            }
        }
    }
    const auto linkCase = [&](const dispatchtest::IsolatedNetwork& network, const char* name, const LinkRun& strangers) {
        measureBothPhones(name, runs, [&](bool mistypes, int run) {
            return linkRun(advertiser, home.path() + QStringLiteral("/dispatch"), network, strangers, mistypes, run);
        });
    };
    if (wanted('h')) {
        std::printf(
            "h. a stranger on a computer that routes 40 /64s of its own to the app's (in network namespaces; "
            "skipped without root), a wrong code kept waiting from each, against a phone on a computer of its own; "
            "the app's time, its clock %d times as fast (goal: within 40 s; mistyped once: within 90 s)\n",
            fewAddressTimeScale);
        dispatchtest::IsolatedNetwork network(1);
        const QStringList routed = network.ready() ? network.routeNetworks(40) : QStringList();
        if (routed.isEmpty()) {
            std::printf("   skipped: no network namespace: %s\n", qPrintable(network.error()));
        } else {
            linkCase(network, "40 routed /64s", LinkRun{routed, {}, network.ipv6Hosts()[0], {}});
        }
    }
    if (wanted('i')) {
        std::printf(
            "i. a phone behind one repeater with a stranger (one computer, one link-layer address; in a network "
            "namespace, skipped without root): 8 of the stranger's addresses each keep a wrong code waiting and 8 "
            "more fill the 8 places 0.5 s before each check; the app's time, its clock %d times as fast (goal: 20 s "
            "for each of the stranger's addresses, 160 s; mistyped once: 40 s each, 320 s)\n",
            fewAddressTimeScale);
        const dispatchtest::IsolatedNetwork network(17, 0, dispatchtest::IsolatedNetwork::Computers::oneComputer);
        if (!network.ready()) {
            std::printf("   skipped: no network namespace: %s\n", qPrintable(network.error()));
        } else {
            const QStringList hosts = network.ipv6Hosts();
            linkCase(network, "8 addresses keeping codes waiting, 8 filling", LinkRun{hosts.mid(1, 8), hosts.mid(9, 8), hosts[0], {}});
            linkCase(network, "16 addresses keeping codes waiting", LinkRun{hosts.mid(1, 16), {}, hosts[0], {}});
        }
    }
    if (wanted('j')) {
        std::printf(
            "j. a phone that starts over every 30 s while its code waits, behind codes kept waiting from 34 "
            "computers of one address each (in network namespaces, skipped without root): from the same address, "
            "from its other address family by turns; the app's time, its clock %d times as fast (goal: the same)\n",
            fewAddressTimeScale);
        const dispatchtest::IsolatedNetwork network(1, 35, dispatchtest::IsolatedNetwork::Computers::onePerHost);
        if (!network.ready()) {
            std::printf("   skipped: no network namespace: %s\n", qPrintable(network.error()));
        } else {
            const QStringList strangers = network.ipv4Hosts().mid(1);
            const QString ipv4 = network.ipv4Hosts()[0];
            linkCase(network, "34 computers, the phone from the same address", LinkRun{strangers, {}, ipv4, ipv4});
            linkCase(network, "34 computers, the phone from IPv4 and IPv6 by turns",
                     LinkRun{strangers, {}, ipv4, network.ipv6Hosts()[0]});
        }
    }
    if (wanted('k')) {
        std::printf(
            "k. one look-up of a peer's link-layer address (on the link, behind a router) with a small neighbour "
            "table and with 12,000 more entries of each family (in network namespaces; skipped without root)\n");
        dispatchtest::IsolatedNetwork network(1, 1);
        const QStringList routed = network.ready() ? network.routeNetworks(1) : QStringList();
        if (routed.isEmpty()) {
            std::printf("   skipped: no network namespace: %s\n", qPrintable(network.error()));
        } else {
            // Connections resolve the entries the look-ups find.
            for (const QString& host : {network.ipv4Hosts()[0], network.ipv6Hosts()[0], routed[0]}) {
                const int fd = network.connectFromInside(dispatch.port(), host);
                if (fd >= 0) ::close(fd);
            }
            platform::NeighbourTable& table = platform::Services::instance().neighbourTable();
            for (const bool large : {false, true}) {
                if (large && !network.fillNeighbourTable(12'000)) {
                    std::printf("   no large table: %s\n", qPrintable(network.error()));
                    break;
                }
                for (const QString& host : {network.ipv4Hosts()[0], network.ipv6Hosts()[0], routed[0]}) {
                    bool found = false;
                    const double us = lookupMicroseconds(table, QHostAddress(host), found);
                    std::printf("   %s table, %s: %.1f us of CPU a look-up, %s\n", large ? "large" : "small",
                                qPrintable(host), us, found ? "found" : "NOT found");
                }
            }
        }
    }
    if (wanted('l')) {
        std::printf(
            "l. a phone behind one repeater with a stranger (proxy ARP; in network namespaces, skipped "
            "without root): 5 of the stranger's addresses each keep a wrong code waiting, 10 more send a "
            "\"pair\" every 0.5 s by turns and leave once it is taken; the phone starts over every 30 s from "
            "its own address; the app's time, its clock %d times as fast (goal: 20 s for each of the 5 "
            "addresses and at most one check more, 120 s; mistyped once: 40 s each, 220 s)\n",
            fewAddressTimeScale);
        const dispatchtest::IsolatedNetwork network(
            0, 16, dispatchtest::IsolatedNetwork::Computers::behindOneRepeater);
        if (!network.ready()) {
            std::printf("   skipped: no network namespace: %s\n", qPrintable(network.error()));
        } else {
            const QStringList hosts = network.ipv4Hosts();
            const LinkRun run{hosts.mid(1, 5), {}, hosts[0], hosts[0], hosts.mid(6, 10)};
            linkCase(network, "5 addresses keeping codes waiting, 10 taking places", run);
            // Its tries, and so its departures when it starts over, between the checks.
            LinkRun offBeat = run;
            offBeat.phoneAfterMs = 65'000;
            linkCase(network, "the same, the phone 5 s later", offBeat);
        }
    }
    if (wanted('m')) {
        std::printf(
            "m. a stranger over a tunnel (one point-to-point interface; in network namespaces, skipped "
            "without root), a wrong code kept waiting from each of 40 of its addresses, against a phone on a "
            "computer of its own; the app's time, its clock %d times as fast (goal: within 40 s; mistyped "
            "once: within 90 s)\n",
            fewAddressTimeScale);
        dispatchtest::IsolatedNetwork network(1);
        const QStringList tunnel = network.ready() ? network.tunnelHosts(40) : QStringList();
        if (tunnel.isEmpty()) {
            std::printf("   skipped: no tunnel: %s\n", qPrintable(network.error()));
        } else {
            linkCase(network, "40 addresses over a tunnel", LinkRun{tunnel, {}, network.ipv6Hosts()[0], {}});
        }
    }
    if (wanted('n')) {
        std::printf(
            "n. a stranger on this computer itself, a wrong code kept waiting from each of 40 addresses of "
            "127.0.9.0/24, against a phone on a computer of its own (in a network namespace, skipped without "
            "root); the app's time, its clock %d times as fast (goal: within 40 s; mistyped once: "
            "within 90 s)\n",
            fewAddressTimeScale);
        const dispatchtest::IsolatedNetwork network(1);
        if (!network.ready()) {
            std::printf("   skipped: no network namespace: %s\n", qPrintable(network.error()));
        } else {
            QStringList local;
            for (int i = 1; i <= 40; ++i) local.append(QString::fromLatin1(address(9, i)));
            linkCase(network, "40 addresses of this computer",
                     LinkRun{local, {}, network.ipv6Hosts()[0], {}});
        }
    }
    if (wanted('p')) {
        std::printf(
            "p. a phone that shares its group with a stranger making 140 bare connections a second from 145 "
            "addresses (in network namespaces; skipped without root); five pairings in a row, each from the "
            "phone's first try (goal: within 60 s each; bound about 145 / 4 s and the phone's next try)\n");
        {
            dispatchtest::IsolatedNetwork network(1);
            const QStringList tunnel = network.ready() ? network.tunnelHosts(146) : QStringList();
            if (tunnel.isEmpty()) {
                std::printf("   skipped: no tunnel: %s\n", qPrintable(network.error()));
            } else {
                std::printf("  over the phone's own tunnel:\n");
                pairingsThroughFloods(advertiser, home.path() + QStringLiteral("/dispatch"), network, tunnel[0],
                                      {{tunnel.mid(1), 140}}, runs);
            }
        }
        {
            const dispatchtest::IsolatedNetwork network(
                0, 146, dispatchtest::IsolatedNetwork::Computers::behindOneRepeater);
            if (!network.ready()) {
                std::printf("   skipped: no network namespace: %s\n", qPrintable(network.error()));
            } else {
                std::printf("  behind the phone's own repeater:\n");
                const QStringList hosts = network.ipv4Hosts();
                pairingsThroughFloods(advertiser, home.path() + QStringLiteral("/dispatch"), network, hosts[0],
                                      {{hosts.mid(1), 140}}, runs);
            }
        }
    }
    if (wanted('q')) {
        std::printf(
            "q. one accept at the connection gate while another computer's addresses wait in its line, "
            "each trying again before its place lapses (goal: with the line full, within 4 times the cost "
            "with 50 waiting)\n");
        const auto measure = [runs](int waiting, bool fresh, bool elsewhere) {
            std::vector<double> times;
            for (int run = 0; run < runs; ++run) times.push_back(gateAcceptMicroseconds(waiting, fresh, elsewhere));
            return bench::median(times);
        };
        const double few = measure(50, false, false);
        std::printf("   50 waiting: %.2f us of CPU\n", few);
        for (const int waiting : {4096, platform::DispatchConnectionGate::maxWaiting}) {
            const double us = measure(waiting, false, false);
            std::printf("   %d waiting: %.2f us%s\n", waiting, us, us > 4 * few ? " (GOAL MISSED)" : "");
        }
        const int full = platform::DispatchConnectionGate::maxWaiting;
        std::printf("   line full (%d), an address never seen of the same computer: %.2f us; of another "
                    "computer: %.2f us\n",
                    full, measure(full, true, false), measure(full, true, true));
        std::vector<LapseFigures> lapses;
        for (int run = 0; run < runs; ++run) lapses.push_back(gateAfterAFullLineLapsed());
        const auto of = [&lapses](double LapseFigures::*figure) {
            std::vector<double> values;
            for (const LapseFigures& lapse : lapses) values.push_back(lapse.*figure);
            return std::make_pair(*std::min_element(values.begin(), values.end()),
                                  *std::max_element(values.begin(), values.end()));
        };
        std::printf("   after the full line lapsed at once (%d runs, least-most): the first accept %.1f-%.1f us, "
                    "the worst accept %.1f-%.1f us, the worst piece of the rest %.1f-%.1f us, all the "
                    "forgetting %.1f-%.1f ms in %d pieces (goal: the first accept within 100 us, the worst within 1 ms)\n",
                    runs, of(&LapseFigures::firstAcceptUs).first, of(&LapseFigures::firstAcceptUs).second,
                    of(&LapseFigures::worstAcceptUs).first, of(&LapseFigures::worstAcceptUs).second,
                    of(&LapseFigures::worstPieceUs).first, of(&LapseFigures::worstPieceUs).second,
                    of(&LapseFigures::totalMs).first, of(&LapseFigures::totalMs).second, lapses.front().pieces);
        std::printf("   memory of the line: %.1f MB with %d waiting (%.0f bytes each), %.2f MB with 4096\n",
                    gateBytes(full) / 1e6, full, gateBytes(full) / full, gateBytes(4096) / 1e6);
    }
    if (wanted('r')) {
        std::printf(
            "r. a phone on a tunnel it shares with a stranger's 40 addresses (40 bare connections a second), "
            "while another computer on the link makes 1,500 bare connections a second from 6,000 addresses of "
            "networks it routes to this one (in network namespaces; skipped without root); the phone tries "
            "again 3 s after its connection is closed; three pairings in a row, each from the phone's first "
            "try (goal: within 14 s each; bound 40 / 4 s and the phone's next try)\n");
        dispatchtest::IsolatedNetwork network(1);
        const QStringList tunnel = network.ready() ? network.tunnelHosts(41) : QStringList();
        const QStringList routed = tunnel.isEmpty() ? QStringList() : network.routeNetworks(12'000);
        if (routed.isEmpty()) {
            std::printf("   skipped: no tunnel or routed networks: %s\n", qPrintable(network.error()));
        } else {
            const QString folder = home.path() + QStringLiteral("/dispatch");
            pairingsThroughFloods(advertiser, folder, network, tunnel[0],
                                  {{tunnel.mid(1), 40}, {routed.mid(0, 6000), 1500}}, std::min(runs, 3), 90'000, 3000);
            std::printf("  the main thread beside 1,500 bare connections a second from that computer, from few "
                        "addresses (a short line) and from as many as keep places (as many waiting):\n");
            for (const int addresses : {50, 6000, 12'000})
                mainThreadShareBeside(advertiser, folder, network, {routed.mid(0, addresses), 1500}, 20);
        }
    }
    if (wanted('o')) {
        std::printf(
            "o. one check past places kept for addresses that never came back, ahead of the next code "
            "(goal: under 5 ms of the main thread at the 4,096 the app keeps)\n");
        for (const int kept : {1024, 2048, DispatchPairing::maxKeptPlaces}) {
            std::vector<double> times;
            for (int run = 0; run < runs; ++run) times.push_back(checkPastKeptPlaces(kept));
            const double worst = *std::max_element(times.begin(), times.end());
            std::printf("   %d kept places: median %.2f ms, worst %.2f ms of CPU%s\n", kept, bench::median(times),
                        worst, kept == DispatchPairing::maxKeptPlaces && worst >= 5 ? " (GOAL MISSED)" : "");
        }
    }
    return 0;
}
