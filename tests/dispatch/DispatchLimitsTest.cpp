// The limits of the phone link against a stranger on the network, each against the real
// transport over loopback: connections that close during the handshake, a handshake dribbled
// byte by byte, connections that said hello and never pair, a peer that never reads, the line
// length, and the status reports a pairing loop causes.
#include "CaseName.h"
#include "DispatchPhoneFixture.h"
#include "TlsStranger.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <iostream>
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
    std::unique_ptr<QTcpSocket> openTcp() {
        auto socket = std::make_unique<QTcpSocket>();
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
    for (int i = 0; i < 30; ++i) strangers.push_back(openTcp());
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
    for (int i = 0; i < platform::DispatchTransport::maxUntrustedConnections; ++i) {
        strangers.push_back(std::make_unique<TestPhone>());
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

    // Every place is taken: a newcomer is closed at once.
    TestPhone turnedAway;
    (void)turnedAway.connectTo(m_dispatch->port());  // refused: it may close before the handshake ends
    EXPECT_TRUE(turnedAway.waitUntilDisconnected());

    // A real phone keeps trying, as the app does, and gets in once a stranger's time is up: its
    // pairing is answered, where a phone turned away is closed.
    std::unique_ptr<TestPhone> phone;
    ASSERT_TRUE(waitUntil([&] {
        noteDrops();
        phone = std::make_unique<TestPhone>();
        if (!phone->join(m_dispatch->port(), QStringLiteral("Anna's phone"))) return false;
        phone->sendJson(pair(m_dispatch->pairingCode()));
        if (!waitUntil([&] { return phone->hasUnread() || !phone->isConnected(); })) return false;
        return phone->isConnected();
    }));
    EXPECT_EQ(phone->next(QStringLiteral("state")).value("paired"), true);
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
    phone->sendJson(command("status"));
    EXPECT_EQ(phone->next(QStringLiteral("state")).value("paired"), true);
    EXPECT_TRUE(phone->isConnected());
}

TEST_F(DispatchLimits, AHandshakeDribbledByteByByteIsClosedTenSecondsAfterTheAccept) {
    // The app's own limits, in real time.
    const QByteArray hello = dispatchtest::clientHello();
    auto socket = openTcp();
    ASSERT_EQ(socket->state(), QAbstractSocket::ConnectedState);
    QElapsedTimer sinceConnect;
    sinceConnect.start();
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
    // Measured from the client's connect, a moment before the accept.
    EXPECT_GE(elapsed, platform::DispatchTransport::handshakeTimeoutMs - 100);
    // Closed while bytes still came: the bytes did not keep it open. (How late after the limit
    // depends on the machine's load; the wait's bound of twice the limit is the upper one.)
    EXPECT_LT(sent, hello.size());
}

TEST_F(DispatchLimits, APeerThatNeverReadsIsClosedAtTheOutputLimit) {
    // Each wrong code gets an answer; the flooder reads none of them.
    const QByteArray hello = R"({"type":"hello","name":"Flooder"})" "\n";
    const QByteArray guess = QJsonDocument(pair(wrongCode())).toJson(QJsonDocument::Compact) + '\n';
    const qint64 before = dispatchtest::memoryInUse();
    qint64 peak = before;
    dispatchtest::Flooder flooder(m_dispatch->port(), hello, guess);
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

struct LineCase {
    const char* name;
    qsizetype lineBytes;  // without its ending
    QByteArray ending;
    bool accepted;
};

class DispatchLineLimit : public DispatchLimits, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DispatchLineLimit, ALineOfUpTo16KiBIsTakenAndALongerOneClosesTheConnection) {
    TestPhone phone;
    ASSERT_TRUE(phone.join(m_dispatch->port(), QStringLiteral("Anna's phone")));
    // A pairing message padded with an unknown key to the exact length.
    const QByteArray head = R"({"type":"pair","code":")" + m_dispatch->pairingCode().toUtf8() + R"(","pad":")";
    const QByteArray tail = R"("})";
    QByteArray line = head + QByteArray(GetParam().lineBytes - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(line.size(), GetParam().lineBytes);
    phone.sendRaw(line + GetParam().ending);
    if (GetParam().accepted) {
        EXPECT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
        EXPECT_TRUE(phone.isConnected());
    } else {
        EXPECT_TRUE(phone.waitUntilDisconnected());
        EXPECT_FALSE(m_dispatch->isPaired());
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, DispatchLineLimit,
                         ::testing::Values(LineCase{"limit", 16'384, "\n", true},
                                           LineCase{"limitWithCarriageReturn", 16'384, "\r\n", true},
                                           LineCase{"overLimit", 16'385, "\n", false},
                                           LineCase{"overLimitWithCarriageReturn", 16'385, "\r\n", false},
                                           LineCase{"overLimitWithoutEnding", 16'385, "", false}),
                         testsupport::CaseName());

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
