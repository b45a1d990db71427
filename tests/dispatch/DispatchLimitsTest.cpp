// The limits of the phone link against a stranger on the network, each against the real
// transport over loopback: connections that close during the handshake, a handshake dribbled
// byte by byte, connections that said hello and never pair, a peer that never reads, the line
// length, and the status reports a pairing loop causes.
#include "CaseName.h"
#include "DispatchPhoneFixture.h"
#include "TestHome.h"
#include "TlsStranger.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <numeric>
#include <optional>
#include <vector>

namespace {

using dispatchtest::TestPhone;
using testsupport::waitUntil;
using Limits = platform::DispatchTransport::Limits;

class DispatchLimits : public dispatchtest::DispatchPhoneFixture {
protected:
    // A plain TCP connection to the computer's port, once it is open (or already closed again,
    // when every place was taken).
    std::unique_ptr<QTcpSocket> openTcp(const QString& source = QStringLiteral("127.0.0.1")) {
        auto socket = std::make_unique<QTcpSocket>();
        EXPECT_TRUE(socket->bind(QHostAddress(source)));
        socket->connectToHost(QStringLiteral("127.0.0.1"), m_dispatch->port());
        EXPECT_TRUE(waitUntil([&] {
            return socket->state() == QAbstractSocket::ConnectedState ||
                   socket->state() == QAbstractSocket::UnconnectedState;
        }));
        return socket;
    }
};

TEST_F(DispatchLimits, ThirtyConnectionsClosedByTheirClientsLeaveRoomForARealPhoneAtOnce) {
    // Time limits far off: only dropping the closed ones at once can make room.
    restartWith(Limits{.handshakeMs = 600'000, .helloMs = 600'000, .unpairedMs = 600'000});
    const QByteArray hello = dispatchtest::clientHello();
    ASSERT_GT(hello.size(), 10);
    std::vector<std::unique_ptr<QTcpSocket>> strangers;
    for (int i = 0; i < 30; ++i) strangers.push_back(openTcp(QStringLiteral("127.0.3.%1").arg(1 + i % 10)));
    // Closed as a script ends: some before a byte, some in the middle of their ClientHello,
    // some torn down at once.
    for (int i = 0; i < 30; ++i) {
        QTcpSocket& socket = *strangers[static_cast<size_t>(i)];
        if (i % 3 == 1) socket.write(hello.left(hello.size() / 2));
        if (i % 3 == 2) {
            socket.abort();
        } else {
            socket.disconnectFromHost();
        }
    }
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(strangers.begin(), strangers.end(),
                           [](auto& s) { return s->state() == QAbstractSocket::UnconnectedState; });
    }));

    TestPhone phone;
    EXPECT_EQ(pairPhone(phone, QStringLiteral("Anna's phone")).value("paired"), true);
    EXPECT_TRUE(m_dispatch->isPaired());
}

TEST_F(DispatchLimits, StrangersThatSaidHelloAndKeepTalkingLeaveAfterTheUnpairedLimit) {
    // Two minutes in the app; a few seconds here, with the same rule.
    const int unpairedMs = 4000;
    restartWith(Limits{.unpairedMs = unpairedMs});
    // Each stranger's limit starts when the computer reads its hello, after the time noted here;
    // a drop is noted when the test sees it, after it happened. So every noted stay is at least
    // the limit, however slowly the machine runs (Qt's coarse timers may fire 5 % early).
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<TestPhone>> strangers;
    std::vector<qint64> joinedAt;
    std::vector<std::optional<qint64>> leftAt;
    for (int i = 0; i < 4; ++i) {
        strangers.push_back(std::make_unique<TestPhone>(QStringLiteral("127.0.0.%1").arg(2 + i)));
        joinedAt.push_back(clock.elapsed());
        leftAt.emplace_back();
        ASSERT_TRUE(strangers.back()->join(m_dispatch->port(), QStringLiteral("Stranger %1").arg(i)));
    }
    const auto noteDrops = [&] {
        for (size_t i = 0; i < strangers.size(); ++i) {
            if (!leftAt[i] && !strangers[i]->isConnected()) leftAt[i] = clock.elapsed();
        }
    };
    // Noise that never pairs: junk, unknown types, commands for the paired phone only.
    QTimer noise;
    QObject::connect(&noise, &QTimer::timeout, [&] {
        noteDrops();
        for (auto& stranger : strangers) {
            if (!stranger->isConnected()) continue;
            stranger->sendRaw("{not json\n");
            stranger->sendJson({{"type", "dance"}});
            stranger->sendJson(command("status"));
        }
    });
    noise.start(100);

    // A phone pairs meanwhile: strangers on other addresses hold no place of its own.
    TestPhone phone;
    EXPECT_EQ(pairPhone(phone, QStringLiteral("Anna's phone")).value("paired"), true);
    ASSERT_TRUE(waitUntil([&] {
        noteDrops();
        return std::all_of(leftAt.begin(), leftAt.end(), [](const auto& at) { return at.has_value(); });
    }));
    noise.stop();
    for (size_t i = 0; i < strangers.size(); ++i) {
        EXPECT_GE(*leftAt[i] - joinedAt[i], unpairedMs * 95 / 100) << "stranger " << i << " left early";
    }

    // The paired phone keeps its connection past the limit.
    testsupport::runEventLoopFor(2 * unpairedMs);
    phone.sendJson(command("status"));
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
    EXPECT_TRUE(phone.isConnected());
}

TEST_F(DispatchLimits, ACodeThatWaitsForItsCheckKeepsItsConnectionPastTheUnpairedLimitUntilItsAnswer) {
    // Two minutes in the app; a second and a half here, with the same rule.
    const int unpairedMs = 1500;
    const int graceMs = 1000;
    restartWith(Limits{.unpairedMs = unpairedMs, .pairGraceMs = graceMs});
    std::vector<std::unique_ptr<TestPhone>> spenders;
    for (int i = 0; i < DispatchPairing::checkBurst; ++i) {
        spenders.push_back(std::make_unique<TestPhone>(QStringLiteral("127.0.1.%1").arg(i + 1)));
        ASSERT_TRUE(spenders.back()->join(m_dispatch->port(), QStringLiteral("Guesser")));
        spenders.back()->sendJson(pair(wrongCode()));
        ASSERT_FALSE(spenders.back()->next(QStringLiteral("pair_result")).isEmpty()) << i;
    }
    ASSERT_TRUE(m_dispatch->checksResumeAt().has_value());
    // Every code waits now: a stranger's wrong one, then the phone's. Beside them a connection
    // that only said hello.
    QElapsedTimer clock;
    clock.start();
    TestPhone idle(QStringLiteral("127.0.0.5"));
    ASSERT_TRUE(idle.join(m_dispatch->port(), QStringLiteral("Idle")));
    TestPhone stranger(QStringLiteral("127.0.0.4"));
    ASSERT_TRUE(stranger.join(m_dispatch->port(), QStringLiteral("Stranger")));
    stranger.sendJson(pair(wrongCode()));
    ASSERT_TRUE(waitUntil([&] { return m_dispatch->waitingCodeCount() == 1; }));
    TestPhone phone(QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(phone.join(m_dispatch->port(), QStringLiteral("Anna's phone")));
    phone.sendJson(pair(m_dispatch->pairingCode()));
    ASSERT_TRUE(waitUntil([&] { return m_dispatch->waitingCodeCount() == 2; }));
    // The limit ends the one without a code, and twice the limit later the two that wait are
    // still there.
    ASSERT_TRUE(idle.waitUntilDisconnected());
    EXPECT_GE(clock.elapsed(), unpairedMs * 95 / 100);
    testsupport::runEventLoopFor(2 * unpairedMs);
    ASSERT_TRUE(stranger.isConnected());
    ASSERT_TRUE(phone.isConnected());
    EXPECT_FALSE(phone.hasUnread());
    // What the computer's timer does when the next check is due.
    const auto checksDue = [&] {
        for (DispatchPairing* pairing : m_dispatch->findChildren<DispatchPairing*>()) emit pairing->checksDue();
    };
    m_now += DispatchPairing::checkIntervalMs;
    // Started before the answer is sent, so a late read of it can only lengthen what is measured.
    QElapsedTimer sinceAnswer;
    sinceAnswer.start();
    checksDue();
    EXPECT_EQ(stranger.next(QStringLiteral("pair_result")).value("detail").toString(),
              QStringLiteral("Pairing code did not match."));
    // Its answer came: what was left of its time runs on, at least the time to send "pair".
    ASSERT_TRUE(stranger.waitUntilDisconnected());
    EXPECT_GE(sinceAnswer.elapsed(), graceMs * 95 / 100);
    EXPECT_TRUE(phone.isConnected());
    m_now += DispatchPairing::checkIntervalMs;
    checksDue();
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
    // The paired phone keeps its connection.
    testsupport::runEventLoopFor(2 * unpairedMs);
    EXPECT_TRUE(phone.isConnected());
}

TEST_F(DispatchLimits, AHandshakeDribbledByteByByteIsClosedTenSecondsAfterTheAccept) {
    // The app's own limits, in real time.
    const QByteArray hello = dispatchtest::clientHello();
    // Started before the connect: the app counts from its accept, which a loaded machine may
    // make well before this side sees the connection up.
    QElapsedTimer sinceConnect;
    sinceConnect.start();
    auto socket = openTcp();
    ASSERT_EQ(socket->state(), QAbstractSocket::ConnectedState);
    qsizetype sent = 0;
    const bool closed = waitUntil(
        [&] {
            if (socket->state() == QAbstractSocket::UnconnectedState) return true;
            if (sent < hello.size() && sinceConnect.elapsed() >= sent * 1000) {
                socket->write(hello.mid(sent++, 1));
                socket->flush();
            }
            return false;
        },
        20'000);
    const qint64 elapsed = sinceConnect.elapsed();
    ASSERT_TRUE(closed);
    std::cout << "dribbled handshake closed after " << elapsed << " ms, " << sent << " bytes sent" << std::endl;
    EXPECT_GE(elapsed, platform::DispatchTransport::handshakeTimeoutMs);
    // Closed while bytes still came: the bytes did not keep it open. (How late after the limit
    // depends on the machine's load; the wait's bound of twice the limit is the upper one.)
    EXPECT_LT(sent, hello.size());
}

TEST_F(DispatchLimits, APeerThatNeverReadsIsClosedAtTheOutputLimit) {
    // A paired phone (whose input has no allowance) asks for its state again and again and
    // reads none of the answers.
    const QByteArray hello = R"({"type":"hello","name":"Flooder"})" "\n" +
                             QJsonDocument(pair(m_dispatch->pairingCode())).toJson(QJsonDocument::Compact) + '\n';
    const QByteArray status = R"({"type":"status"})" "\n";
    const qint64 before = dispatchtest::memoryInUse();
    qint64 peak = before;
    dispatchtest::Flooder flooder(m_dispatch->port(), hello, status);
    const bool ended = waitUntil(
        [&] {
            peak = std::max(peak, dispatchtest::memoryInUse());
            return flooder.finished();
        },
        60'000);
    const qint64 growth = peak - before;
    std::cout << "flood: " << flooder.bytesSent() << " bytes sent before the close; memory in use grew by "
              << growth / 1024 << " KiB" << std::endl;
    ASSERT_TRUE(ended) << "the flooder was never closed";
    EXPECT_TRUE(flooder.closedByPeer());
    EXPECT_LT(growth, 20 * 1024 * 1024);

    // The service is as it was: a real phone pairs.
    m_now += DispatchModeService::maxBackoffMs;
    TestPhone phone;
    EXPECT_EQ(pairPhone(phone, QStringLiteral("Anna's phone")).value("paired"), true);
}

enum class Outcome { answered, dropped, closed };

struct LineCase {
    const char* name;
    bool paired;          // sent by the paired phone, else by a phone that has not paired yet
    qsizetype lineBytes;  // without its ending
    QByteArray ending;
    Outcome outcome;
};

class DispatchLineLimit : public DispatchLimits, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DispatchLineLimit, TheLineLengthAPhoneMaySendDependsOnWhetherItHasPaired) {
    const LineCase& c = GetParam();
    TestPhone phone;
    if (c.paired) {
        ASSERT_EQ(pairPhone(phone, QStringLiteral("Anna's phone")).value("paired"), true);
    } else {
        ASSERT_TRUE(phone.join(m_dispatch->port(), QStringLiteral("Anna's phone")));
    }
    // A message that is answered with a "state", padded with an unknown key to the exact length.
    const QByteArray head = c.paired ? QByteArray(R"({"type":"status","pad":")")
                                     : R"({"type":"pair","code":")" + m_dispatch->pairingCode().toUtf8() +
                                           R"(","pad":")";
    const QByteArray tail = R"("})";
    QByteArray line = head + QByteArray(c.lineBytes - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(line.size(), c.lineBytes);
    phone.sendRaw(line + c.ending);
    switch (c.outcome) {
    case Outcome::answered:
        EXPECT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
        EXPECT_TRUE(phone.isConnected());
        break;
    case Outcome::dropped:
        // Not read at all: no answer, no pairing, and the connection stays for a proper "pair".
        phone.sendJson(command("dance"));
        phone.sendJson(pair(m_dispatch->pairingCode()));
        EXPECT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
        EXPECT_FALSE(phone.hasUnread());
        break;
    case Outcome::closed:
        EXPECT_TRUE(phone.waitUntilDisconnected());
        EXPECT_FALSE(m_dispatch->isPaired());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DispatchLineLimit,
    ::testing::Values(LineCase{"unpairedAtLimit", false, 256, "\n", Outcome::answered},
                      LineCase{"unpairedAtLimitWithCarriageReturn", false, 256, "\r\n", Outcome::answered},
                      LineCase{"unpairedOverLimit", false, 257, "\n", Outcome::dropped},
                      LineCase{"unpairedLong", false, 16'384, "\n", Outcome::dropped},
                      LineCase{"unpairedOverFrameLimit", false, 16'385, "\n", Outcome::closed},
                      LineCase{"pairedAtLimit", true, 16'384, "\n", Outcome::answered},
                      LineCase{"pairedAtLimitWithCarriageReturn", true, 16'384, "\r\n", Outcome::answered},
                      LineCase{"pairedOverLimit", true, 16'385, "\n", Outcome::closed},
                      LineCase{"pairedOverLimitWithCarriageReturn", true, 16'385, "\r\n", Outcome::closed},
                      LineCase{"pairedOverLimitWithoutEnding", true, 16'385, "", Outcome::closed}),
    testsupport::CaseName());

TEST_F(DispatchLimits, APeerThatHasNotPairedIsClosedPastItsInputAllowanceAndThePairedPhoneIsNot) {
    const Limits limits;
    const qint64 allowance = limits.unpairedBytesPerSecond * limits.unpairedInputWindowMs / 1000;
    // Short legal lines, each dropped unanswered: only their amount counts.
    const QByteArray line = R"({"type":"dance"})" "\n";
    const QByteArray burst = line.repeated(allowance / line.size() + 1);
    TestPhone phone(QStringLiteral("127.0.0.3"));
    ASSERT_EQ(pairPhone(phone, QStringLiteral("Anna's phone")).value("paired"), true);
    TestPhone stranger(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(stranger.join(m_dispatch->port(), QStringLiteral("Stranger")));
    stranger.sendRaw(burst.left(allowance / 2));
    phone.sendRaw(burst);
    phone.sendJson(command("status"));
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
    EXPECT_TRUE(stranger.isConnected());
    // The stranger's allowance refills with time: half the window later, half of it is back.
    m_now += limits.unpairedInputWindowMs / 2;
    stranger.sendRaw(burst.left(allowance / 2));
    stranger.sendJson(command("status"));
    phone.sendJson(command("status"));
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
    EXPECT_TRUE(stranger.isConnected());
    // More than the allowance at once ends the connection.
    m_now += limits.unpairedInputWindowMs;
    stranger.sendRaw(burst + burst);
    EXPECT_TRUE(stranger.waitUntilDisconnected());
    EXPECT_TRUE(phone.isConnected());
}

TEST_F(DispatchLimits, StrangersFloodingLongLinesAtFullSpeedAreClosedAndMemoryStaysFlat) {
    const QByteArray hello = R"({"type":"hello","name":"Flooder"})" "\n";
    const QByteArray line = R"({"type":"dance","pad":")" + QByteArray(16'000, 'x') + "\"}\n";
    TestPhone phone(QStringLiteral("127.0.0.3"));
    ASSERT_EQ(pairPhone(phone, QStringLiteral("Anna's phone")).value("paired"), true);
    const qint64 before = dispatchtest::memoryInUse();
    qint64 peak = before;
    std::vector<std::unique_ptr<dispatchtest::Flooder>> flooders;
    for (int i = 0; i < 4; ++i) {
        flooders.push_back(std::make_unique<dispatchtest::Flooder>(m_dispatch->port(), hello, line,
                                                                   QByteArray("127.0.2.") + QByteArray::number(i + 1)));
    }
    const bool ended = waitUntil(
        [&] {
            peak = std::max(peak, dispatchtest::memoryInUse());
            return std::all_of(flooders.begin(), flooders.end(), [](auto& f) { return f->finished(); });
        },
        60'000);
    std::cout << "long-line flood: memory in use grew by " << (peak - before) / 1024 << " KiB" << std::endl;
    ASSERT_TRUE(ended) << "a flooder was never closed";
    for (auto& flooder : flooders) EXPECT_TRUE(flooder->closedByPeer());
    EXPECT_LT(peak - before, 20 * 1024 * 1024);
    phone.sendJson(command("status"));
    EXPECT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
}

// One connection's lines reach the app a bounded number at a time: whatever a peer sends, the
// event loop (and with it every other peer) has its turn in between.
TEST(DispatchTransportTurns, AConnectionsLinesAreHandedUpABoundedNumberPerTurnOfTheEventLoop) {
    platform::DispatchTransport transport(testsupport::testHome() + QStringLiteral("/turns-identity"));
    ASSERT_TRUE(transport.listen());
    std::vector<int> perTurn;
    bool turnOpen = false;
    QObject::connect(&transport, &platform::DispatchTransport::lineReceived, [&](quint64, const QByteArray&) {
        if (!turnOpen) {
            turnOpen = true;
            perTurn.push_back(0);
            // Runs once the event loop has its next turn.
            QTimer::singleShot(0, [&] { turnOpen = false; });
        }
        ++perTurn.back();
    });
    TestPhone phone;
    ASSERT_TRUE(phone.join(transport.port(), QStringLiteral("Anna's phone")));
    // Short lines, within what a peer that has not paired may send at once.
    const int lines = 600;
    QByteArray many;
    for (int i = 0; i < lines; ++i) many += R"({"type":"dance","n":)" + QByteArray::number(i) + "}\n";
    phone.sendRaw(many);
    ASSERT_TRUE(waitUntil([&] { return std::accumulate(perTurn.begin(), perTurn.end(), 0) == lines; }));
    const int most = *std::max_element(perTurn.begin(), perTurn.end());
    std::cout << lines << " lines in " << perTurn.size() << " turns, at most " << most << " in one" << std::endl;
    EXPECT_LE(most, platform::DispatchTransport::Limits{}.linesPerTurn);
}

TEST_F(DispatchLimits, APairingLoopSendsOneReportAtATimeAndTheLatestStateLast) {
    ASSERT_TRUE(waitUntil([&] { return sameReports(QStringList{"online"}); }));
    const QString path = QStringLiteral("/api/native/dispatch");
    const int lookups = m_secrets->lookups;
    // The first report of the loop is held by the service until the loop is over.
    auto gate = std::make_shared<testsupport::ReplyGate>();
    m_fake.enqueue("POST", path, testsupport::ScriptedReply::json(200, "{}").heldBy(gate));

    TestPhone phone;
    pairPhone(phone, QStringLiteral("Anna's phone"));
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));
    for (int i = 0; i < 50; ++i) {
        phone.sendJson(command("unpair"));
        ASSERT_EQ(phone.next(QStringLiteral("state")).value("paired"), false);
        phone.sendJson(pair(m_dispatch->pairingCode()));
        ASSERT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
    }
    phone.sendJson(command("unpair"));
    ASSERT_FALSE(phone.next(QStringLiteral("state")).isEmpty());
    EXPECT_EQ(reports(), (QStringList{"online", "paired"}));

    // Once it is answered, the one that waited goes: the latest state.
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return reports().size() == 3; }));
    testsupport::runEventLoopFor(500);
    EXPECT_EQ(reports(), (QStringList{"online", "paired", "unpaired"}));
    // The token came from the key store's memory, not from the keyring.
    EXPECT_EQ(m_secrets->lookups, lookups);
}

}  // namespace
